"""The web viewer's state payload, client camera message and their Python shells."""
import math
import struct

import pytest

import kinevo
from kinevo._studio import state_payload as sp

HEADER = struct.Struct("<4sHHI")
SECTION = struct.Struct("<II")
CAMERA = struct.Struct("<4sIiiii3dddd")


@pytest.fixture
def model():
    return kinevo.load_model("sample")


def make_camera(type_=1, fixedcamid=-1, trackbodyid=3, orthographic=1,
                lookat=(1.0, -2.5, 0.5), distance=4.0, azimuth=90.0, elevation=-45.0):
    camera = kinevo.KvCamera()
    camera.type, camera.fixedcamid, camera.trackbodyid = type_, fixedcamid, trackbodyid
    camera.orthographic = orthographic
    camera.lookat[:] = lookat
    camera.distance, camera.azimuth, camera.elevation = distance, azimuth, elevation
    return camera


def make_geom(objid):
    geom = kinevo.KvGeom()
    geom.objid = objid
    return geom


def payload(model, state=b"", flags=(), geoms=(), viewer_input=None, camera=None):
    return sp.serialize_state_payload(
        model_crc32=0xDEADBEEF, physics_spec=-3, physics_state=state,
        camera=camera or make_camera(), perturb=kinevo.KvPerturb(),
        vis_options=kinevo.KvVisOption(), model=model, render_flags=list(flags),
        extra_geoms=geoms, viewer_input=viewer_input or sp.ViewerInputState())


def sections(data):
    """The payload's header and its sections as (type, body) pairs, checking the framing."""
    magic, version, count, crc = HEADER.unpack_from(data)
    pos, found = HEADER.size, []
    while pos < len(data):
        kind, length = SECTION.unpack_from(data, pos)
        pos += SECTION.size
        found.append((kind, data[pos:pos + length]))
        pos += length
    assert pos == len(data)
    assert count == len(found)
    return (magic, version, crc), found


def test_submodule_registers_its_names_in_order():
    assert sp.__doc__ == "Kinevo web viewer state payload serialization"
    names = ["ViewerInputState", "ClientCameraMessage", "parse_client_camera",
             "serialize_client_camera", "serialize_state_payload", "max_state_payload_size",
             "serialize_model_bundle", "parse_model_bundle", "MAX_EXTRA_GEOMS"]
    registered = [name for name in vars(sp) if name in names]
    assert registered == names
    assert sp.MAX_EXTRA_GEOMS == 1024


def test_payload_layout(model):
    state = bytes(range(10))
    camera = make_camera()
    data = payload(model, state=state, flags=[1, 0, 255], camera=camera,
                   viewer_input=sp.ViewerInputState(True, -1, True, 5))
    assert len(data) == len(state) + 1368
    (magic, version, crc), found = sections(data)
    assert (magic, version, crc) == (b"KVWS", 1, 0xDEADBEEF)
    assert [kind for kind, _ in found] == [1, 2, 4]

    physics, viewer, viewer_input = (body for _, body in found)
    assert physics == struct.pack("<i", -3) + state
    assert len(viewer) == 1312
    assert viewer[:64] == CAMERA.pack(b"KVCC", 0, 1, -1, 3, 1, 1.0, -2.5, 0.5, 4.0, 90.0,
                                      -45.0)[8:]
    assert struct.unpack_from("<d", viewer, 308)[0] == model.opt.timestep
    assert viewer[1300:] == bytes([1, 0, 255] + [0] * 9)
    assert viewer_input == bytes.fromhex("01000000 ffffffff 01000000 05000000")


def test_viewer_input_state_wire_form(model):
    def wire(state):
        return sections(payload(model, viewer_input=state))[1][-1][1]

    assert wire(sp.ViewerInputState()) == bytes(16)
    state = sp.ViewerInputState(mouse_focus=True, camera_index=-1, keyboard_focus=True,
                                camera_generation=5)
    assert wire(state) == bytes.fromhex("01000000 ffffffff 01000000 05000000")
    state.mouse_focus = 2
    assert wire(state)[:4] == bytes.fromhex("02000000")
    assert (state.mouse_focus, state.camera_index, state.keyboard_focus,
            state.camera_generation) == (2, -1, 1, 5)
    state.camera_generation = 2**32 - 1
    assert wire(state)[12:] == b"\xff\xff\xff\xff"

    for kwargs in ({"camera_generation": -1}, {"camera_generation": 2**32},
                   {"camera_index": 2**31}):
        with pytest.raises(TypeError):
            sp.ViewerInputState(**kwargs)
    with pytest.raises(TypeError):
        state.camera_generation = -1
    with pytest.raises(TypeError):
        state.keyboard_focus = 2**31


@pytest.mark.parametrize("count", [0, 1, 1024, 1025])
def test_extra_geoms(model, count):
    state = b"\x07" * 8
    geoms = (make_geom(i) for i in range(count))  # a generator gives no length hint
    data = payload(model, state=state, geoms=geoms)
    kept = min(count, 1024)
    _, found = sections(data)
    if kept == 0:
        assert len(data) == len(state) + 1368
        assert [kind for kind, _ in found] == [1, 2, 4]
        return
    assert len(data) == len(state) + 1376 + 256 * kept
    assert [kind for kind, _ in found] == [1, 2, 3, 4]
    body = found[2][1]
    assert len(body) == 256 * kept
    objids = [struct.unpack_from("<i", body, 256 * i + 12)[0] for i in range(kept)]
    assert objids == list(range(kept))
    if count > 1024:
        assert len(data) == sp.max_state_payload_size(len(state))


def test_null_geoms_are_left_out(model):
    data = payload(model, geoms=[kinevo.KvGeom.null(), kinevo.KvGeom.null()])
    assert [kind for kind, _ in sections(data)[1]] == [1, 2, 4]
    data = payload(model, geoms=[kinevo.KvGeom.null(), make_geom(9)])
    geoms = sections(data)[1][2][1]
    assert len(geoms) == 256 and struct.unpack_from("<i", geoms, 12)[0] == 9


def test_render_flags_beyond_twelve_are_ignored(model):
    viewer = sections(payload(model, flags=range(1, 21)))[1][1][1]
    assert viewer[1300:] == bytes(range(1, 13))


def test_geom_iteration_errors(model):
    class Broken:
        def __iter__(self):
            yield make_geom(1)
            raise ZeroDivisionError("from the iterable")

    with pytest.raises(ZeroDivisionError, match="from the iterable"):
        payload(model, geoms=Broken())
    # The binding library's cast error, naming the item and its type.
    for geoms, kind in [([make_geom(1), "not a geom"], "str"), ([make_geom(1), None], "NoneType")]:
        with pytest.raises(RuntimeError) as raised:
            payload(model, geoms=geoms)
        assert str(raised.value) == (f"Unable to cast Python instance of type {kind} to KvGeom "
                                     "(extra_geoms: item 1).")


def test_a_lying_length_hint_reserves_nothing_unreasonable(model):
    class Huge:
        def __iter__(self):
            return iter([make_geom(3)])

        def __length_hint__(self):
            return 2**62

    assert len(payload(model, geoms=Huge())) == 1376 + 256


def test_argument_conversion_errors(model):
    good = dict(model_crc32=1, physics_spec=0, physics_state=b"", camera=make_camera(),
                perturb=kinevo.KvPerturb(), vis_options=kinevo.KvVisOption(), model=model,
                render_flags=[], extra_geoms=[], viewer_input=sp.ViewerInputState())

    class BytesSubclass(bytes):
        pass

    assert sp.serialize_state_payload(**dict(good, physics_state=BytesSubclass(b"ab")))
    bad = [("physics_state", bytearray(b"ab")), ("physics_state", memoryview(b"ab")),
           ("camera", kinevo.KvPerturb()), ("camera", None), ("model", None),
           ("viewer_input", None), ("render_flags", [256]), ("render_flags", [-1]),
           ("model_crc32", -1), ("model_crc32", 2**32), ("physics_spec", 2**31),
           ("extra_geoms", 5)]
    for name, value in bad:
        with pytest.raises(TypeError):
            sp.serialize_state_payload(**dict(good, **{name: value}))
    assert sp.serialize_state_payload(**dict(good, model_crc32=2**32 - 1))[8:12] == b"\xff" * 4


def test_max_state_payload_size():
    assert sp.max_state_payload_size(0) == 263520
    assert sp.max_state_payload_size(100) == 263620
    assert sp.max_state_payload_size(2**64 - 1) == 2**64 - 1 + 263520
    for call in (lambda: sp.max_state_payload_size(-1), lambda: sp.max_state_payload_size(n=1)):
        with pytest.raises(TypeError):
            call()


def test_client_camera_round_trip_and_golden_bytes():
    camera = make_camera()
    data = sp.serialize_client_camera(camera, 7)
    assert data == CAMERA.pack(b"KVCC", 7, 1, -1, 3, 1, 1.0, -2.5, 0.5, 4.0, 90.0, -45.0)
    message = sp.parse_client_camera(data)
    assert isinstance(message, sp.ClientCameraMessage)
    assert (message.generation, message.type, message.fixedcamid, message.trackbodyid,
            message.orthographic) == (7, 1, -1, 3, 1)
    assert message.lookat == (1.0, -2.5, 0.5) and isinstance(message.lookat, tuple)
    assert (message.distance, message.azimuth, message.elevation) == (4.0, 90.0, -45.0)
    with pytest.raises(AttributeError):
        message.type = 2
    with pytest.raises(TypeError):
        sp.ClientCameraMessage()
    assert sp.serialize_client_camera(camera=camera, generation=2**32 - 1)[4:8] == b"\xff" * 4
    for generation in (-1, 2**32):
        with pytest.raises(TypeError):
            sp.serialize_client_camera(camera, generation)


def test_client_camera_refusals():
    good = sp.serialize_client_camera(make_camera(), 7)
    refused = [good[:71], good + b"\0", b"", b"KVCD" + good[4:],
               sp.serialize_client_camera(make_camera(lookat=(0, math.nan, 0)), 7),
               sp.serialize_client_camera(make_camera(distance=math.inf), 7),
               sp.serialize_client_camera(make_camera(elevation=-math.inf), 7)]
    for data in refused:
        assert sp.parse_client_camera(data) is None
    # The refusals are said where Python users look.
    doc = sp.parse_client_camera.__doc__
    assert all(w in doc for w in ("None", "72 bytes", "camera type", "not finite", "fixedcamid"))
    # Ids are not known without a model; they travel as they stand, and so does the camera type:
    # the engine's user camera (3) and types it does not know alike.
    odd_ids = sp.parse_client_camera(
        sp.serialize_client_camera(make_camera(type_=2, fixedcamid=10**9), 1))
    assert odd_ids.fixedcamid == 10**9
    for camera_type in (0, 1, 2, 3, 4, -1, 2**31 - 1):
        data = sp.serialize_client_camera(make_camera(type_=camera_type), 1)
        message = sp.parse_client_camera(data)
        assert message is not None and message.type == camera_type
    assert "type and the ids" in doc and "(tracking)" not in doc
    with pytest.raises(TypeError):
        sp.parse_client_camera(bytearray(good))

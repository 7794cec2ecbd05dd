"""ux: camera motion, perturbation, picking, camera selection and the camera as XML text."""
import ctypes
import os
import re
import struct

import pytest

import kinevo
from kinevo._studio import ux

F32 = lambda value: struct.unpack("f", struct.pack("f", value))[0]  # noqa: E731


@pytest.fixture(scope="module")
def engine():
    lib = ctypes.CDLL(os.path.join(os.path.dirname(kinevo.__file__), "libkinevo.so"))
    lib.kvtest_moveCameraCall.argtypes = [ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                          ctypes.POINTER(ctypes.c_double),
                                          ctypes.POINTER(ctypes.c_double)]
    lib.kvtest_rayScript.argtypes = [ctypes.c_double, ctypes.c_int, ctypes.c_double,
                                     ctypes.c_double, ctypes.c_double]
    return lib


def move_calls(engine):
    calls = []
    for i in range(engine.kvtest_moveCameraCount()):
        action, dx, dy = ctypes.c_int(), ctypes.c_double(), ctypes.c_double()
        engine.kvtest_moveCameraCall(i, action, dx, dy)
        calls.append((action.value, dx.value, dy.value))
    engine.kvtest_moveCameraClear()
    return calls


def free_camera(model, azimuth=0.0, elevation=-90.0, distance=5.0):
    cam = kinevo.KvCamera()
    cam.azimuth, cam.elevation, cam.distance = azimuth, elevation, distance
    for i in range(3):
        cam.lookat[i] = 0.0
    return cam


def test_registration_order():
    ours = ["label_selection_gui", "frame_selection_gui", "camera_selection_gui",
            "view_gizmo_gui", "set_camera", "FREE_CAMERA_IDX", "TUMBLE_CAMERA_IDX",
            "TRACKING_CAMERA_IDX", "CameraMotion", "MoveCamera", "MIN_FLY_SPEED",
            "move_camera_with_mouse", "move_camera_with_keys", "InitPerturb", "MovePerturb",
            "PickResult", "Pick", "camera_to_string"]
    assert [name for name in vars(ux) if name in ours] == ours
    assert (ux.FREE_CAMERA_IDX, ux.TUMBLE_CAMERA_IDX, ux.TRACKING_CAMERA_IDX) == (-2, -3, -1)
    assert ux.ZOOM is ux.CameraMotion.ZOOM
    assert int(ux.CameraMotion.PLANAR_MOVE_V) == 6
    assert ux.camera_to_string.__doc__.splitlines()[-1] == (
        "Returns an XML string representation of the camera.")
    assert "FixedSize(4)" in ux.view_gizmo_gui.__doc__


def test_move_camera_calls_the_engine(sample, engine):
    model, data = sample
    cam = kinevo.KvCamera()
    engine.kvtest_moveCameraClear()
    ux.MoveCamera(model, data, cam, ux.CameraMotion.ORBIT, 0.25, -0.5)
    ux.MoveCamera(model, data, cam, ux.CameraMotion(9), 0.25, -0.5)  # no such motion: nothing
    assert move_calls(engine) == [(2, 0.25, 0.0), (1, 0.0, -0.5)]
    with pytest.raises(TypeError):
        ux.MoveCamera(model, data, cam, 1, 0.1, 0.1)
    for args in ((None, data, cam, ux.ZOOM), (model, None, cam, ux.ZOOM),
                 (model, data, None, ux.ZOOM), (model, data, cam, None)):
        with pytest.raises(RuntimeError, match="Unable to cast None"):
            ux.MoveCamera(*args, 0.1, 0.1)


def test_without_input_nothing_moves(sample, engine):
    model, _ = sample
    cam = kinevo.KvCamera()
    engine.kvtest_moveCameraClear()
    assert ux.move_camera_with_keys(model, cam, 0.05) == (False, ux.MIN_FLY_SPEED)
    assert ux.move_camera_with_mouse(model, cam, False) is False
    assert move_calls(engine) == []


def test_set_camera_table(sample):
    model, _ = sample  # one model camera
    cam = kinevo.KvCamera()
    cam.distance = 7.0
    cam.trackbodyid = -1
    assert ux.set_camera(model, cam, -7) == -3 and (cam.type, cam.fixedcamid) == (0, -1)
    assert cam.distance == 7.0
    assert ux.set_camera(model, cam, -2) == -2 and cam.type == 0 and cam.distance == 2.0
    assert ux.set_camera(model, cam, 5) == 0 and (cam.type, cam.fixedcamid) == (2, 0)
    assert ux.set_camera(model, cam, -1) == -1 and (cam.type, cam.fixedcamid) == (0, -1)
    cam.trackbodyid = 1
    assert ux.set_camera(model, cam, -1) == -1 and cam.type == 1
    empty = kinevo.KvModel.parse("{}")
    assert ux.set_camera(empty, cam, 0) == -1 and cam.type == 1, "tracking body 1"


def test_camera_to_string(sample):
    _, data = sample
    cam = kinevo.KvCamera()
    text = ux.camera_to_string(data, cam)
    assert re.fullmatch(r'<camera pos="(-?\d+\.\d{3} ){2}-?\d+\.\d{3}" '
                        r'xyaxes="(-?\d+\.\d{3} ){5}-?\d+\.\d{3}"/>\n', text)
    cam.lookat[0] = 1e300
    cam.lookat[2] = -1e308
    huge = ux.camera_to_string(data, cam)
    assert len(huge) > 600 and huge.endswith('"/>\n') and huge.count("\n") == 1


def test_pick_result_semantics(sample, engine):
    model, data = sample
    opt = kinevo.KvVisOption()
    cam = free_camera(model)
    cam.lookat[0] = 100.0  # far away from everything
    engine.kvtest_rayClearScript()
    miss = ux.Pick(model, data, cam, 0.5, 0.5, 1.0, opt)
    assert (miss.dist, miss.body, miss.geom, miss.flex, miss.skin) == (-1, -1, -1, -1, -1)
    assert miss.point == (0.0, 0.0, 0.0)
    with pytest.raises(TypeError, match="PickResult: No constructor defined!"):
        ux.PickResult()
    miss.point = (1, 2, 3, 4)
    assert miss.point == (1.0, 2.0, 3.0)
    with pytest.raises(TypeError):
        miss.point = [1, 2, 3]
    with pytest.raises(IndexError):
        miss.point = (5, 6)
    assert miss.point == (5.0, 6.0, 3.0), "earlier items stay stored"
    with pytest.raises(RuntimeError, match="Unable to cast Python instance"):
        miss.point = (7, "x", 9)
    assert miss.point == (7.0, 6.0, 3.0)
    again = ux.Pick(model, data, cam, 0.5, 0.5, 1.0, opt)
    assert again is not miss and again.point == (0.0, 0.0, 0.0)


def test_pick_a_scripted_geom(sample, engine):
    model, data = sample
    opt = kinevo.KvVisOption()
    cam = free_camera(model)
    engine.kvtest_rayScript(2.5, 1, 0.0, 0.0, 1.0)
    try:
        hit = ux.Pick(model, data, cam, 0.5, 0.5, 1.0, opt)
    finally:
        engine.kvtest_rayClearScript()
    assert hit.geom == 1 and hit.dist == 2.5 and hit.flex == -1 and hit.skin == -1
    assert hit.body >= 1
    assert hit.point[2] == pytest.approx(5.0 - 2.5)


def test_perturbation_from_python(sample):
    model, data = sample
    kinevo.forward(model, data)
    cam = free_camera(model)
    pert = kinevo.KvPerturb()
    pert.select = 1
    ux.InitPerturb(model, data, cam, pert, 1)
    assert pert.active == 1 and pert.localmass > 0 and pert.scale > 0
    before = list(pert.refpos)
    ux.MovePerturb(model, data, cam, pert, 5, 0.3, 0.3)  # zoom: nothing changes
    assert list(pert.refpos) == before
    ux.MovePerturb(model, data, cam, pert, 4, 0.1, 0.0)
    assert list(pert.refpos) != before


@pytest.mark.parametrize("field,value,text", [
    ("select", -1, "selected body -1 is outside"),
    ("select", 1000, "selected body 1000 is outside"),
    ("flexselect", 3, "selected flex 3 is outside"),
])
def test_init_perturbation_refuses_a_selection_outside_the_model(sample, field, value, text):
    model, data = sample
    pert = kinevo.KvPerturb()
    pert.select = 1
    setattr(pert, field, value)
    with pytest.raises(IndexError, match=text):
        ux.InitPerturb(model, data, free_camera(model), pert, 1)
    assert pert.active == 0 and list(pert.refpos) == [0.0, 0.0, 0.0]


# (select, skinselect, action, refused): a move reads the selected body only to move along it
# (6 and 7); a rotation limits the turn only for a body of the model; no call reads the skin.
MOVES = [(-1, -1, 3, False), (-1, -1, 4, False), (-1, -1, 1, False), (1000, -1, 2, False),
         (1, 2, 4, False), (1, 2, 6, False), (-1, -1, 6, True), (1000, -1, 7, True)]


@pytest.mark.parametrize("select,skinselect,action,refused", MOVES)
def test_move_perturbation_checks_what_its_action_reads(sample, select, skinselect, action,
                                                       refused):
    model, data = sample
    kinevo.forward(model, data)
    cam = free_camera(model)
    pert = kinevo.KvPerturb()
    pert.select = 1
    ux.InitPerturb(model, data, cam, pert, 1)
    pert.select, pert.skinselect = select, skinselect
    before = (list(pert.refpos), list(pert.refquat))
    if refused:
        with pytest.raises(IndexError, match=f"selected body {select} is outside"):
            ux.MovePerturb(model, data, cam, pert, action, 0.1, 0.1)
        assert (list(pert.refpos), list(pert.refquat)) == before
    else:
        ux.MovePerturb(model, data, cam, pert, action, 0.1, 0.1)
        assert (list(pert.refpos), list(pert.refquat)) != before
    if skinselect >= 0:
        ux.InitPerturb(model, data, cam, pert, 1)  # the skin selection is not read here either


def test_panels_check_arguments_before_drawing(sample):
    model, data = sample
    cam = kinevo.KvCamera()
    state = ux.UxState()
    with pytest.raises(TypeError):
        ux.view_gizmo_gui(model, data, cam, state, [0.0, 0.0, 100.0])
    with pytest.raises(TypeError):
        ux.view_gizmo_gui(model, data, cam, state, "abcd")
    with pytest.raises(RuntimeError):
        ux.view_gizmo_gui(model, data, cam, None, (0, 0, 100, 100))
    # Without a Dear ImGui frame the panels refuse to draw.
    opt = kinevo.KvVisOption()
    for call in (lambda: ux.view_gizmo_gui(model, data, cam, state, (0, 0, 100, 100)),
                 lambda: ux.camera_selection_gui(model, data, cam, state),
                 lambda: ux.label_selection_gui(opt),
                 lambda: ux.frame_selection_gui(opt)):
        with pytest.raises(RuntimeError, match="Dear ImGui"):
            call()


def test_label_and_frame_kinds_outside_their_tables_are_refused():
    opt = kinevo.KvVisOption()
    opt.label = 17
    with pytest.raises(ValueError, match="vis_options.label must lie in 0 to 16, got 17"):
        ux.label_selection_gui(opt)
    opt.frame = -1
    with pytest.raises(ValueError, match="vis_options.frame must lie in 0 to 7, got -1"):
        ux.frame_selection_gui(opt)

"""Value structs: defaults, field kinds and their conversions, views and copies."""
import gc

import numpy as np
import pytest

from render_filament_surface import DEFAULTS


def read_back(rf, value, expected):
    if expected == "null":
        with pytest.raises(ValueError):
            value()
        return
    value = value()
    if isinstance(expected, tuple) and isinstance(expected[0], str):
        enum_cls = getattr(rf, expected[0])
        assert type(value) is enum_cls and value == getattr(enum_cls, expected[1])
    elif isinstance(expected, tuple):
        assert isinstance(value, np.ndarray)
        np.testing.assert_array_equal(value, np.float32(expected))
    else:
        assert type(value) is type(expected) and value == expected


@pytest.mark.parametrize("name", sorted(DEFAULTS))
def test_defaults_without_arguments_and_with_every_argument_none(rf, name):
    cls = getattr(rf, name)
    fields = DEFAULTS[name]
    ctor_args = [a for a in fields if a not in ("sleep_state",)]
    if name == "MeshConfig":
        ctor_args += ["attributes"]
    for obj in (cls(), cls(**{a: None for a in ctor_args if a in cls.__init__.__doc__})):
        for field, expected in fields.items():
            read_back(rf, lambda: getattr(obj, field), expected)


def test_float_array_views_write_through_and_outlive_their_struct(rf):
    for cls, field, n in ((rf.Camera, "pos", 3), (rf.Material, "color", 4),
                          (rf.Material, "scissor", 4), (rf.MeshData, "bounds_min", 3)):
        obj = cls()
        view = getattr(obj, field)
        assert (view.shape, view.dtype, view.flags.writeable) == ((n,), np.float32, True)
        assert view.base is obj and getattr(obj, field) is not view
        view[n - 1] = 2.5
        assert getattr(obj, field)[n - 1] == 2.5
        del obj
        gc.collect()
        assert view[n - 1] == 2.5  # the view keeps its struct alive
        view[0] = 1.0


@pytest.mark.parametrize("value", [[1, 2, 3], (1, 2, 3), np.arange(1, 4, dtype=np.float64),
                                   np.float32([[1], [2], [3]]), np.int32([1, 2, 3])])
def test_float_arrays_take_any_array_like_of_the_right_shape(rf, value):
    cam = rf.Camera(up=value)
    np.testing.assert_array_equal(cam.up, [1, 2, 3])
    cam.pos = value
    np.testing.assert_array_equal(cam.pos, [1, 2, 3])
    if isinstance(value, np.ndarray):
        value[...] = 9  # the struct keeps a copy
        np.testing.assert_array_equal(cam.pos, [1, 2, 3])


@pytest.mark.parametrize("value", [[0, 1], [1, 2, 3, 4], np.zeros((1, 3)), np.zeros((3, 1, 1)),
                                   np.float32(1), "abc", None])
def test_float_arrays_refuse_other_shapes_and_leave_the_field(rf, value):
    cam = rf.Camera(pos=[1, 2, 3])
    with pytest.raises(TypeError):
        cam.pos = value
    np.testing.assert_array_equal(cam.pos, [1, 2, 3])
    if value is not None:
        with pytest.raises(TypeError):
            rf.Camera(pos=value)
    with pytest.raises(TypeError):
        rf.Material(color=[1, 1, 1])
    with pytest.raises(TypeError):
        rf.Material(uv_scale=[1, 1, 1, 1])


def test_flags_and_the_int_flag(rf):
    cam = rf.Camera(orthographic=True)
    assert cam.orthographic is True
    for value, expected in ((2, True), (0.0, False), (None, False), (np.bool_(True), True),
                            (5, True), (False, False)):
        cam.orthographic = value
        assert cam.orthographic is expected
    for value in ("yes", [1]):
        with pytest.raises(TypeError):
            cam.orthographic = value
    mat = rf.Material(decor=None)
    assert mat.decor is False
    mat.decor = 3
    assert mat.decor is True
    mat.decor = None
    assert mat.decor is False
    cfg = rf.ContextConfig(software_rendering=True)
    cfg.software_rendering = None
    assert cfg.software_rendering is False


def test_integer_fields_and_their_ranges(rf):
    r = rf.Rect(10, 20)
    assert (r.left, r.bottom, r.width, r.height) == (10, 20, 0, 0)
    for bad in (1.5, 2**31, -2**31 - 1, None, "1"):
        with pytest.raises(TypeError):
            rf.Rect(width=bad) if bad is not None else setattr(r, "width", bad)
        with pytest.raises(TypeError):
            r.left = bad
    assert (r.left, r.width) == (10, 0)
    r.left = -2**31
    r.height = np.int64(7)
    assert (r.left, r.height) == (-2**31, 7)
    cfg = rf.ContextConfig(native_window=2**64 - 1)
    assert cfg.native_window == 2**64 - 1
    for bad in (-1, 2**64, 1.0):
        with pytest.raises(TypeError):
            rf.ContextConfig(native_window=bad)
    mat = rf.Material()
    with pytest.raises(TypeError):
        mat.island_id = 2.5
    mat.metallic = 3
    assert mat.metallic == 3.0
    mat.specular = np.float64(0.5)
    assert mat.specular == 0.5
    for bad in (None, "1", [1.0]):
        with pytest.raises(TypeError):
            mat.metallic = bad
    assert mat.metallic == 3.0
    mat.roughness = 0.1
    assert mat.roughness == pytest.approx(0.1) and mat.roughness != 0.1  # stored as float32
    mc = rf.MeshConfig(max_vertices=2**40, max_indices=-5)
    assert (mc.max_vertices, mc.max_indices) == (2**40, -5)
    with pytest.raises(TypeError):
        mc.max_vertices = 1.0


def test_enum_fields_read_copies_and_take_only_their_enum(rf):
    va = rf.VertexAttribute(rf.VertexAttributeUsage.VERTEX_ATTRIBUTE_USAGE_UV)
    read = va.usage
    va.usage = rf.VertexAttributeUsage.VERTEX_ATTRIBUTE_USAGE_COLOR
    assert read == rf.VertexAttributeUsage.VERTEX_ATTRIBUTE_USAGE_UV
    assert va.usage == rf.VertexAttributeUsage.VERTEX_ATTRIBUTE_USAGE_COLOR
    for bad in (1, None, rf.VertexAttributeType.VERTEX_ATTRIBUTE_TYPE_FLOAT3):
        with pytest.raises(TypeError):
            va.usage = bad
        with pytest.raises(TypeError):
            rf.VertexAttribute(usage=bad) if bad is not None else rf.VertexAttribute(usage=1)
    assert va.usage == rf.VertexAttributeUsage.VERTEX_ATTRIBUTE_USAGE_COLOR
    cfg = rf.ContextConfig()
    with pytest.raises(TypeError):
        cfg.graphics_api = None
    tc = rf.TextureConfig(4, 2, rf.PixelFormat.PIXEL_FORMAT_RGBA8)
    assert (tc.width, tc.height, tc.format) == (4, 2, rf.PixelFormat.PIXEL_FORMAT_RGBA8)
    with pytest.raises(TypeError):
        tc.sampler_type = rf.ColorSpace.COLORSPACE_SRGB


def test_material_sleep_state_goes_through_the_engines_enum(rf):
    from kinevo import _structs

    mat = rf.Material()
    assert mat.sleep_state == _structs.kvtSleepState.NONE
    mat.sleep_state = _structs.kvtSleepState.AWAKE
    assert int(mat.sleep_state) == 1
    assert int(rf.Material(sleep_state=_structs.kvtSleepState.ASLEEP).sleep_state) == 0
    with pytest.raises(TypeError):
        mat.sleep_state = 1
    with pytest.raises(TypeError):
        mat.sleep_state = None


def test_material_sleep_state_without_the_engines_enum_is_a_type_error():
    from render_support import run_child

    code, out = run_child("""
        import pytest, _render_filament_host as h
        rf = h._render_filament
        mat = rf.Material()          # made without a sleep state: fine
        for action in (lambda: mat.sleep_state, lambda: setattr(mat, "sleep_state", -1),
                       lambda: rf.Material(sleep_state=-1)):
            with pytest.raises(TypeError):
                action()
        print("ok")
    """)
    assert code == 0 and "ok" in out, out


def test_texture_references_refuse_none_and_read_null_as_value_error(rf):
    mat = rf.Material(color_texture=None)
    for field in ("color_texture", "emissive_texture"):
        with pytest.raises(ValueError):
            getattr(mat, field)
        with pytest.raises(TypeError):
            setattr(mat, field, None)
        with pytest.raises(TypeError):
            setattr(mat, field, rf.TextureData())

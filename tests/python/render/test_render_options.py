"""Render options: the option structs, ColorGradingOpts, RenderOpts and model_render_opts."""
import gc
import json
import math

import numpy as np
import pytest

from render_filament_surface import MODULE_ORDER
from render_options_surface import (
    OPTION_CLASS_ORDER, OPTION_CLASSES, OPTION_DEFAULTS, RENDER_OPTS_MEMBERS)
from test_registration import class_order, public_names
from test_signatures import ARRAY3, ARRAY4, FLOAT, INT, VIEW3, parse

ARRAY_FIELDS = [(cls, field, len(value)) for cls, fields in OPTION_DEFAULTS.items()
                for field, value in fields.items()
                if isinstance(value, tuple) and not isinstance(value[0], str)]


def assert_reads(rf, value, expected, where):
    if isinstance(expected, tuple) and isinstance(expected[0], str):
        enum_cls = getattr(rf, expected[0])
        assert type(value) is enum_cls and value == getattr(enum_cls, expected[1]), where
    elif isinstance(expected, tuple):
        assert isinstance(value, np.ndarray) and value.dtype == np.float32, where
        np.testing.assert_array_equal(value, np.float32(expected), err_msg=str(where))
    elif isinstance(expected, bool):
        assert value is expected, where
    elif isinstance(expected, int):
        assert type(value) is int and value == expected, where
    else:
        assert type(value) is float and value == float(np.float32(expected)), where


def assert_defaults(rf, obj, name):
    for field, expected in OPTION_DEFAULTS[name].items():
        assert_reads(rf, getattr(obj, field), expected, (name, field))


@pytest.mark.parametrize("name", list(OPTION_DEFAULTS))
def test_defaults_without_arguments_and_with_every_argument_none(rf, name):
    cls = getattr(rf, name)
    assert_defaults(rf, cls(), name)
    assert_defaults(rf, cls(**{f: None for f in OPTION_DEFAULTS[name]}), name)
    assert_defaults(rf, cls(*[None] * len(OPTION_DEFAULTS[name])), name)


def test_decimal_defaults_are_the_nearest_float32(rf):
    assert rf.HazeOpts().ratio == 0.30000001192092896
    assert rf.ColorGradingOpts().tonal_ranges[1] == np.float32(0.333)
    assert float(rf.ColorGradingOpts().tonal_ranges[2]) == 0.550000011920929
    assert math.isinf(rf.FogOpts().cutoff) and rf.FogOpts().cutoff > 0


def test_render_opts_defaults_are_those_of_each_sub_option(rf):
    for obj in (rf.RenderOpts(), rf.RenderOpts(**{m: None for m in RENDER_OPTS_MEMBERS})):
        for member, cls_name in RENDER_OPTS_MEMBERS.items():
            sub = getattr(obj, member)
            assert type(sub) is getattr(rf, cls_name)
            assert_defaults(rf, sub, cls_name)
        assert obj.post_processing is True
    only_switch = rf.RenderOpts(post_processing=False)
    assert only_switch.post_processing is False
    assert_defaults(rf, only_switch.fog, "FogOpts")


@pytest.mark.parametrize("make, changed", [
    (lambda rf: rf.ShadowOpts(rf.ShadowType.SHADOW_TYPE_NONE),
     {"type": ("ShadowType", "SHADOW_TYPE_NONE")}),
    (lambda rf: rf.MaterialOpts(enable_textures=False), {"enable_textures": False}),
    (lambda rf: rf.HeadlightOpts(True, 3), {"enable": True, "intensity": 3.0}),
    (lambda rf: rf.SkyboxOpts(0), {"enable": False}),
    (lambda rf: rf.ReflectionOpts(np.bool_(False)), {"enable": False}),
    (lambda rf: rf.DepthOfFieldOpts(True, 2), {"enable": True, "blur_strength": 2.0}),
    (lambda rf: rf.BloomOpts(levels=8), {"levels": 8}),
    (lambda rf: rf.FogOpts(color=[0.5, 0.5, 0.5], cutoff=-1),
     {"color": (0.5, 0.5, 0.5), "cutoff": -1.0}),
    (lambda rf: rf.HazeOpts(color=np.float32([[1], [2], [3], [4]])), {"color": (1, 2, 3, 4)}),
    (lambda rf: rf.VignetteOpts(enable=True), {"enable": True}),
    (lambda rf: rf.ColorGradingOpts(exposure=None, contrast=2), {"contrast": 2.0}),
    (lambda rf: rf.ColorGradingOpts(exposure=1.5), {"exposure": 1.5}),
    (lambda rf: rf.ColorGradingOpts(out_red=[0, 1, 0], tonal_ranges=(0, 0.25, 0.75, 1)),
     {"out_red": (0, 1, 0), "tonal_ranges": (0, 0.25, 0.75, 1)}),
    (lambda rf: rf.AntialiasingOpts(fxaa_enable=None, msaa_samples=4), {"msaa_samples": 4}),
    (lambda rf: rf.AmbientOcclusionOpts(rf.AmbientOcclusionType.AMBIENT_OCCLUSION_TYPE_NONE,
                                        upsampling=rf.Quality.QUALITY_ULTRA),
     {"type": ("AmbientOcclusionType", "AMBIENT_OCCLUSION_TYPE_NONE"),
      "upsampling": ("Quality", "QUALITY_ULTRA")}),
])
def test_given_arguments_override_only_their_fields(rf, make, changed):
    obj = make(rf)
    name = type(obj).__name__
    for field, default in OPTION_DEFAULTS[name].items():
        assert_reads(rf, getattr(obj, field), changed.get(field, default), (name, field))


@pytest.mark.parametrize("call", [
    lambda rf: rf.HeadlightOpts(intensity="3"),
    lambda rf: rf.BloomOpts(levels=8.0),
    lambda rf: rf.BloomOpts(quality=2),
    lambda rf: rf.BloomOpts(quality=rf.ShadowType.SHADOW_TYPE_HARD),
    lambda rf: rf.HazeOpts(slices=2**31),
    lambda rf: rf.FogOpts(color=[1, 1, 1, 1]),
    lambda rf: rf.HazeOpts(color=[1, 1, 1]),
    lambda rf: rf.HazeOpts(color=np.float32([[1, 2, 3, 4]])),
    lambda rf: rf.ColorGradingOpts(out_red=[1, 2]),
    lambda rf: rf.ColorGradingOpts(shadows=[1, 2, 3]),
    lambda rf: rf.ColorGradingOpts(out_red=np.float32([[1, 2, 3]])),
    lambda rf: rf.AmbientOcclusionOpts(rf.Quality.QUALITY_HIGH),
    lambda rf: rf.SkyboxOpts("yes"),
    lambda rf: rf.RenderOpts(rf.ColorGradingOpts()),
    lambda rf: rf.RenderOpts(fog=rf.HazeOpts()),
])
def test_constructor_arguments_that_do_not_convert_are_refused(rf, call):
    with pytest.raises(TypeError):
        call(rf)


@pytest.mark.parametrize("name, field, value", [
    ("ShadowOpts", "type", 2),
    ("ShadowOpts", "type", "DITHERING_TYPE_NONE"),
    ("ShadowOpts", "type", None),
    ("BloomOpts", "quality", 2),
    ("BloomOpts", "strength", None),
    ("HazeOpts", "slices", 2.5),
    ("ColorGradingOpts", "tone_mapper", 2),
    ("ColorGradingOpts", "output_color_space", None),
    ("ColorGradingOpts", "out_red", None),
    ("AntialiasingOpts", "msaa_samples", 4.0),
    ("FogOpts", "color", [1, 1, 1, 1]),
    ("HazeOpts", "color", [1, 1, 1]),
    ("RenderOpts", "fog", None),
    ("RenderOpts", "haze", "FogOpts"),
])
def test_refused_assignments_leave_the_field_unchanged(rf, name, field, value):
    if value == "DITHERING_TYPE_NONE":
        value = rf.DitheringType.DITHERING_TYPE_NONE
    elif value == "FogOpts":
        value = rf.FogOpts()
    obj = getattr(rf, name)()
    before = getattr(obj, field)
    before = before.copy() if isinstance(before, np.ndarray) else before
    with pytest.raises(TypeError):
        setattr(obj, field, value)
    after = getattr(obj, field)
    if name == "RenderOpts":
        assert_defaults(rf, after, RENDER_OPTS_MEMBERS[field])
    elif isinstance(before, np.ndarray):
        np.testing.assert_array_equal(after, before)
    else:
        assert after == before


def test_scalar_assignments_and_enum_copies(rf):
    shadow = rf.ShadowOpts()
    old = shadow.type
    shadow.type = rf.ShadowType.SHADOW_TYPE_SOFT
    assert shadow.type == rf.ShadowType.SHADOW_TYPE_SOFT
    assert old == rf.ShadowType.SHADOW_TYPE_HARD  # an enum read earlier does not follow
    cg = rf.ColorGradingOpts()
    mapper = cg.tone_mapper
    cg.tone_mapper = rf.ToneMapper.TONE_MAPPER_ACES
    assert (mapper, cg.tone_mapper) == (rf.ToneMapper.TONE_MAPPER_PBR_NEUTRAL,
                                        rf.ToneMapper.TONE_MAPPER_ACES)
    skybox = rf.SkyboxOpts()
    skybox.enable = None  # a switch set to None is off, unlike None given to the constructor
    assert skybox.enable is False
    aa = rf.AntialiasingOpts()
    aa.tsaa_enable = 1
    assert aa.tsaa_enable is True
    aa.tsaa_enable = None
    assert aa.tsaa_enable is False
    with pytest.raises(TypeError):
        aa.tsaa_enable = [1]
    aa.msaa_samples = -4  # no range limits at this layer
    assert aa.msaa_samples == -4
    bloom = rf.BloomOpts()
    bloom.quality = rf.Quality.QUALITY_HIGH
    bloom.strength = 1e40  # beyond float32: stored as infinity
    assert bloom.quality == rf.Quality.QUALITY_HIGH and math.isinf(bloom.strength)
    rro = rf.RenderOpts()
    rro.post_processing = np.bool_(False)
    assert rro.post_processing is False


@pytest.mark.parametrize("cls, field, n", ARRAY_FIELDS)
def test_array_views_write_through_and_keep_their_struct_alive(rf, cls, field, n):
    obj = getattr(rf, cls)()
    view = getattr(obj, field)
    assert (view.shape, view.dtype, view.flags.writeable) == ((n,), np.float32, True)
    view[0] = 5
    assert getattr(obj, field)[0] == 5
    source = [7.0] * n
    setattr(obj, field, source)
    source[0] = 1.0  # the field holds a copy of the list
    assert view[0] == 7 and getattr(obj, field)[0] == 7
    del obj
    gc.collect()
    view[n - 1] = 0.5
    assert view[n - 1] == 0.5


def test_render_opts_sub_options_refer_into_the_aggregate(rf):
    opts = rf.RenderOpts()
    fog = opts.fog
    fog.enable = True
    assert opts.fog.enable is True
    opts.bloom.enable = True
    assert opts.bloom.enable is True
    red = opts.color_grading.out_red
    red[0] = 0.25
    assert opts.color_grading.out_red[0] == 0.25
    opts.fog = rf.FogOpts(density=0.75)  # replaces the sub-record the earlier object refers to
    assert fog.density == 0.75 and fog.enable is False
    del opts
    gc.collect()
    fog.height = 3  # the sub-option keeps the aggregate alive, the array keeps its parent
    assert fog.height == 3.0 and red[0] == 0.25
    red[1] = 0.5
    assert red[1] == 0.5


def test_render_opts_copies_what_it_is_given(rf):
    fog = rf.FogOpts()
    fog.density = 0.5
    opts = rf.RenderOpts(fog=fog)
    assert_reads(rf, opts.fog.density, 0.5, "density")
    for field, default in OPTION_DEFAULTS["FogOpts"].items():
        if field != "density":
            assert_reads(rf, getattr(opts.fog, field), default, field)
    fog.density = 0.9
    fog.color[0] = 0
    assert opts.fog.density == 0.5 and opts.fog.color[0] == 1
    bloom = rf.BloomOpts(enable=True)
    opts.bloom = bloom
    bloom.enable = False
    assert opts.bloom.enable is True
    # A sub-option given to the constructor carries every field, defaults included.
    haze = rf.HazeOpts(enable=False)
    assert rf.RenderOpts(haze=haze).haze.enable is False


def filament_model(kinevo, numeric=(), text=()):
    spec = {
        "worldbody": {"geoms": [{"type": "plane", "size": [1, 1, 0.1]}]},
        "custom": {
            "numeric": [{"name": n, "data": d} for n, d in numeric],
            "text": [{"name": n, "data": d} for n, d in text],
        },
    }
    return kinevo.KvModel.parse(json.dumps(spec))


@pytest.fixture(scope="module")
def kinevo(rf):
    import kinevo
    return kinevo


def test_model_render_opts_rewrites_the_aggregate_in_place(rf, kinevo):
    model = filament_model(
        kinevo,
        numeric=[("filament.fog.enabled", 1), ("filament.fog.density", 0.5),
                 ("filament.fog.color", [0.5, 0.25, 0.75]), ("filament.bloom.levels", 9)],
        text=[("filament.cg.tone_mapping", "aces")])
    opts = rf.RenderOpts(shadow=rf.ShadowOpts(rf.ShadowType.SHADOW_TYPE_NONE),
                         post_processing=False)
    fog, grading = opts.fog, opts.color_grading
    given = rf.FogOpts()
    opts.fog = given
    assert rf.model_render_opts(opts, model) is None
    # Read before the call, they show the rewritten values.
    assert fog.enable is True and fog.density == 0.5
    np.testing.assert_array_equal(fog.color, [0.5, 0.25, 0.75])
    assert grading.tone_mapper == rf.ToneMapper.TONE_MAPPER_ACES
    assert opts.bloom.levels == 9
    # What no setting names is back at its default.
    assert opts.shadow.type == rf.ShadowType.SHADOW_TYPE_HARD
    assert opts.post_processing is True
    assert_defaults(rf, opts.vignette, "VignetteOpts")
    assert given.enable is False  # the object assigned earlier stayed independent
    first = snapshot(opts)
    opts.fog.density = 9
    opts.haze.slices = 1
    rf.model_render_opts(opts, model)
    assert snapshot(opts) == first  # the defaults are written first every time


def test_model_render_opts_without_settings_gives_the_defaults_and_the_visual_settings(
        rf, kinevo):
    opts = rf.RenderOpts(fog=rf.FogOpts(enable=True))
    rf.model_render_opts(opts, filament_model(kinevo))
    for member, cls_name in RENDER_OPTS_MEMBERS.items():
        # The head light, tone mapping, multisampling and haze follow the visual settings.
        if member not in ("headlight", "color_grading", "antialiasing", "haze"):
            assert_defaults(rf, getattr(opts, member), cls_name)
    # A model without lights gets the head light on, and its model's multisampling.
    assert opts.headlight.enable is True and opts.headlight.intensity > 0
    assert opts.antialiasing.msaa_samples == 4 and opts.antialiasing.fxaa_enable is True


def snapshot(opts):
    out = {}
    for member in RENDER_OPTS_MEMBERS:
        sub = getattr(opts, member)
        for field in OPTION_DEFAULTS[type(sub).__name__]:
            value = getattr(sub, field)
            out[member, field] = tuple(value) if isinstance(value, np.ndarray) else value
    out["post_processing"] = opts.post_processing
    return out


def test_model_render_opts_refuses_none_and_other_types_before_writing(rf, kinevo):
    model = filament_model(kinevo, numeric=[("filament.fog.enabled", 1)])
    opts = rf.RenderOpts()
    for call in (lambda: rf.model_render_opts(None, model),
                 lambda: rf.model_render_opts(opts, None),
                 lambda: rf.model_render_opts(opts, "model"),
                 lambda: rf.model_render_opts(rf.FogOpts(), model),
                 lambda: rf.model_render_opts(opts, kinevo.KvData(model))):
        with pytest.raises(TypeError):
            call()
    assert opts.fog.enable is False
    with pytest.raises(TypeError, match="RenderOpts, not None"):
        rf.model_render_opts(None, model)
    rf.model_render_opts(opts=opts, model=model)
    assert opts.fog.enable is True


def test_option_classes_are_registered_in_their_run(rf):
    names = public_names(rf)
    start = names.index("ContextConfig") + 1
    assert names[start:start + len(OPTION_CLASSES)] == OPTION_CLASSES
    assert names.index("model_render_opts") > names.index("RenderTarget")
    assert [n for n in MODULE_ORDER if n in names] == names


@pytest.mark.parametrize("name", OPTION_CLASSES)
def test_option_class_attributes_in_registration_order(rf, name):
    order = class_order(getattr(rf, name))
    expected = OPTION_CLASS_ORDER[name]
    assert [k for k in order if k != "__init__"] == [k for k in expected if k != "__init__"]
    cls = getattr(rf, name)
    assert not cls.__doc__
    for field in expected[2:]:
        prop = vars(cls)[field]
        assert isinstance(prop, property) and prop.fset is not None


KIND_TYPES = {bool: "bool", int: INT, float: FLOAT}


def expected_argument_type(rf, value):
    if isinstance(value, tuple) and isinstance(value[0], str):
        return value[0]
    if isinstance(value, tuple):
        return ARRAY3 if len(value) == 3 else ARRAY4
    return KIND_TYPES[type(value)]


@pytest.mark.parametrize("name", list(OPTION_DEFAULTS))
def test_constructor_signatures_name_every_field_in_order(rf, name):
    prefix = rf.__name__ + "."
    [(init, args, result)] = parse(getattr(rf, name).__init__.__doc__, prefix)
    assert (init, result, args[0]) == ("__init__", "None", ("self", name, None))
    assert args[1:] == [(field, expected_argument_type(rf, value) + " | None", "None")
                        for field, value in OPTION_DEFAULTS[name].items()]


def test_render_opts_and_model_render_opts_signatures(rf):
    prefix = rf.__name__ + "."
    [(_, args, _)] = parse(rf.RenderOpts.__init__.__doc__, prefix)
    assert args[1:] == [(m, c + " | None", "None") for m, c in RENDER_OPTS_MEMBERS.items()] + [
        ("post_processing", "bool | None", "None")]
    [(_, _, result)] = parse(rf.RenderOpts.fog.fget.__doc__, prefix)
    assert result == "FogOpts"
    [(_, _, result)] = parse(rf.ColorGradingOpts.out_red.fget.__doc__, prefix)
    assert result == VIEW3
    assert parse(rf.model_render_opts.__doc__, prefix) == [
        ("model_render_opts", [("opts", "RenderOpts", None),
                               ("model", "kinevo._structs.KvModel", None)], "None")]

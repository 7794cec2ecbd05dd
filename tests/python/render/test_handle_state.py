"""What the handle methods store and hand to Filament: light setters, layer masks and the pose
order. In a child process on the test-only module, which reads the renderer objects back."""
from render_support import run_child

PRELUDE = """
import math, os, gc
import pytest
import kinevo
import _render_filament_host as h
rf = h._render_filament
os.environ.setdefault("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch")
h.use_test_assets()
ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
"""


def run_ok(code):
    status, out = run_child(PRELUDE + code + "\nprint('ok')\n")
    assert status == 0 and out.rstrip().endswith("ok"), out


def test_light_setters_store_always_and_reach_filament_as_the_rules_say():
    run_ok("""
spot = ctx.create_light(rf.LightParams(rf.LightType.LIGHT_SPOT, intensity=10, cutoff=40))
falloff = lambda s: s["engine_falloff"] ** -0.5  # this Filament reports 1 / falloff squared
s = h.light_state(spot)
assert falloff(s) == pytest.approx(10) and s["engine_shadow_caster"]
spot.set_softness(0.25)
assert h.light_state(spot)["engine_outer_cone"] == pytest.approx(math.radians(40), rel=1e-5)
spot.set_cutoff(90)
s = h.light_state(spot)
assert (s["cutoff"], s["softness"]) == (90, 0.25)
assert s["engine_outer_cone"] == pytest.approx(math.pi / 2, rel=1e-5)
spot.set_range(3)
assert falloff(h.light_state(spot)) == pytest.approx(3)
spot.set_cast_shadow(False)
assert not h.light_state(spot)["engine_shadow_caster"]
spot.set_shadow_map_size(512)
assert h.light_state(spot)["engine_shadow_map_size"] == 512
spot.set_shadow_map_size(0)  # stored; the engine's default map, as for a light made with 0
s = h.light_state(spot)
assert s["shadow_map_size"] == 0 and s["engine_shadow_map_size"] == 1024
spot.set_bulb_radius(0.2)
assert h.light_state(spot)["bulb_radius"] == pytest.approx(0.2)
spot.set_color((1, 0.5, 0))
s = h.light_state(spot)
assert s["color"] == pytest.approx((1, 0.5, 0)) and s["engine_color"] == pytest.approx((1, 0.5, 0))
spot.set_intensity(20)
assert h.light_state(spot)["intensity"] == 20
spot.set_active(False)
assert not h.light_state(spot)["active"]
spot.set_active(True)
assert h.light_state(spot)["active"]
spot.set_range(float("nan"))
assert math.isnan(h.light_state(spot)["range"])
# An image light only stores what a punctual light would apply.
image = ctx.create_light(rf.LightParams(rf.LightType.LIGHT_IMAGE))
for setter, value in ((image.set_range, 2.0), (image.set_cutoff, 30.0),
                      (image.set_cast_shadow, False), (image.set_color, (0, 1, 0))):
    setter(value)
s = h.light_state(image)
assert (s["range"], s["cutoff"], s["cast_shadow"]) == (2.0, 30.0, False)
assert "engine_falloff" not in s
""")


# Every path that sizes a light's shadow map takes one rule: 0 is the engine's default map (1024),
# and the driver's 2-D texture limit (16384 with Mesa's software driver) bounds the sizes, so a
# model's setting past it gives the limit, with a warning that names the value.
def test_shadow_map_sizes_take_one_rule_on_every_path():
    run_ok("""
import json
heard = []
kinevo.set_kvu_user_warning(heard.append)
engine_size = lambda light: h.light_state(light)["engine_shadow_map_size"]
assert engine_size(ctx.create_light(rf.LightParams(shadow_map_size=0))) == 1024
light = ctx.create_light(rf.LightParams(shadow_map_size=4096))
light.set_shadow_map_size(0)
assert engine_size(light) == 1024
light.set_shadow_map_size(16384)
assert engine_size(light) == 16384
with pytest.raises(ValueError, match="from 0 to 16384, got 16385"):
    light.set_shadow_map_size(16385)
scene = ctx.create_scene(rf.SceneParams())
sizes = []
for value in (0, 8193, 16384, 16385, 100000, 1e16):
    model = kinevo.KvModel.parse(json.dumps({
        "worldbody": {"lights": [{"type": "spot", "castshadow": True}]},
        "custom": {"numeric": [{"name": "filament.shadows.map_size", "data": value}]}}))
    resources = rf.ModelResources(ctx, model)
    lights = rf.ModelLights(scene, resources)
    sizes.append(engine_size(lights.get_light(0)))
    del lights
kinevo.set_kvu_user_warning(None)
assert sizes == [1024, 8193, 16384, 16384, 16384, 16384], sizes
too_large = ("filament.shadows.map_size %s is larger than the largest shadow map, 16384 pixels "
             "a side; using 16384.")
# Each value as written: the shortest digits that read back as it, positional below 1e16.
assert heard == [too_large % "16385", too_large % "100000", too_large % "1e+16"], heard
""")


def test_layer_masks_and_pose_order():
    run_ok("""
r = ctx.create_renderable(rf.RenderableParams())
for kwargs, mask in (({}, 2), ({"selected": True}, 10), ({"decor": True}, 4),
                     ({"decor": True, "selected": True}, 12)):
    r.set_material(rf.Material(**kwargs))
    assert h.layer_mask(r) == mask, kwargs
m = rf.Material(decor=True, selected=True, segmentation_id=7)
r.set_material(m)
got = r.get_material()
assert got is not m and h.material_bytes(got) == h.material_bytes(m)
got.segmentation_id = 9
assert r.get_material().segmentation_id == 7
r.set_pose((1, 2, 3), (0, -1, 0, 1, 0, 0, 0, 0, 1))
assert h.rotation(r) == [0, 1, 0, -1, 0, 0, 0, 0, 1]  # columns (0, 1, 0), (-1, 0, 0), (0, 0, 1)
""")


def test_renderer_info_names_the_back_end_the_context_uses():
    run_ok("""
for api in (rf.GraphicsApi.GRAPHICS_API_OPENGL, rf.GraphicsApi.GRAPHICS_API_DEFAULT):
    info = h.RendererInfo()
    rf.Context(rf.ContextConfig(api)).get_renderer_info(info)
    assert (info.renderer_name, info.graphics_api_name) == ("filament", "opengl"), api
with pytest.raises(TypeError):
    ctx.get_renderer_info(None)
""")

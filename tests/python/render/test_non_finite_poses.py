"""Poses and sizes that are not finite are taken as they are given, from the handles' setters and
from a model's simulation data alike: such a renderable draws nothing and such a light lights
nothing, and every other object draws as it would without them, lit and shadowed as before (a
renderable whose bounds were not finite took every other object's shadow under a directional light
away, and a brighter directional light without a direction the directional light that is drawn).
In child processes, drawn on OpenGL."""
from render_support import run_child

COMMON = """
import os
import numpy as np
import kinevo
from kinevo import _studio
rf = _studio._render_filament
SIZE = 64
nan, inf = float("nan"), float("inf")
EYE = (1, 0, 0, 0, 1, 0, 0, 0, 1)
ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
ctx.set_clear_color((0, 0, 0))
target = ctx.create_render_target(rf.RenderTargetConfig(SIZE, SIZE))
pixels = np.zeros((SIZE, SIZE, 4), np.uint8)
read = rf.ReadRequest(target)
read.set_buffer(pixels)

def frame(request):
    ctx.render([request], [read])
    return pixels.copy()

def differing(a, b):  # pixels that differ by more than the dithering of two renders
    return int((np.abs(a.astype(int) - b.astype(int)).max(axis=2) > 8).sum())
"""

HANDLES = COMMON + """
scene = ctx.create_scene(rf.SceneParams())

def box(pos, size, color):
    b = ctx.create_renderable(rf.RenderableParams())
    b.set_geom_mesh(kinevo.kvtGeom.BOX, 8, 16, 2)
    b.set_material(rf.Material(color=color))
    b.set_pose(pos, EYE)
    b.set_size(size)
    return b

# A red square over a floor, its shadow cast by a directional light; a green box beside them.
held = [box((-0.25, 0, 1), (0.5, 0.5, 0.05), (0.9, 0.1, 0.1, 1)),
        box((0, 0, 0), (2.5, 2.5, 0.05), (1, 1, 1, 1))]
for b in held:
    scene.add_renderable(b)
sun = ctx.create_light(rf.LightParams(rf.LightType.LIGHT_DIRECTIONAL, color=(1, 1, 1),
                                      intensity=1e5, cast_shadow=True))
sun.set_pose((0, 0, 5), (1, 0, -1))
scene.add_light(sun)
camera = rf.Camera(pos=(0, 0, 5), forward=(0, 0, -1), up=(0, 1, 0), frustum_bottom=-0.5,
                   frustum_top=0.5, frustum_near=1, frustum_far=100)
request = rf.RenderRequest(scene, camera, rf.Rect(0, 0, SIZE, SIZE), target, shadows=True)
frame(request)
alone = frame(request)
shade, lit = alone[28:36, 40:46, :3].mean(), alone[28:36, 14:20, :3].mean()
print("shadow", shade < lit / 4)

green = box((0.4, 0.4, 0.5), (0.1, 0.1, 0.1), (0.1, 0.9, 0.1, 1))
scene.add_renderable(green)
for name, change in [("position nan", lambda: green.set_pose((nan, 0.4, 0.5), EYE)),
                     ("rotation inf", lambda: green.set_pose((0.4, 0.4, 0.5), (inf,) + EYE[1:])),
                     ("size nan", lambda: green.set_size((nan, 0.1, 0.1)))]:
    change()
    print(name, [differing(alone, frame(request)) for _ in range(2)])
    green.set_pose((0.4, 0.4, 0.5), EYE)
    green.set_size((0.1, 0.1, 0.1))
    print(name, "then finite: drawn", differing(alone, frame(request)) > 0)
scene.remove_renderable(green)

lamp = ctx.create_light(rf.LightParams(rf.LightType.LIGHT_SPOT, color=(1, 1, 1), intensity=1e5,
                                       cast_shadow=True, cutoff=60, range=30))
scene.add_light(lamp)
for name, pose in [("light position nan", ((nan, -3, 4), (0, 0.6, -0.8))),
                   ("light direction inf", ((1, -3, 4), (0, -inf, -0.8)))]:
    lamp.set_pose(*pose)
    print(name, [differing(alone, frame(request)) for _ in range(2)])
lamp.set_pose((1, -3, 4), (0, 0.6, -0.8))
print("light finite: lights", differing(alone, frame(request)) > 0)
scene.remove_light(lamp)
# The engine draws one directional light, the brightest: one without a direction leaves the sun.
bright = ctx.create_light(rf.LightParams(rf.LightType.LIGHT_DIRECTIONAL, color=(1, 1, 1),
                                         intensity=1e6, cast_shadow=True))
scene.add_light(bright)
bright.set_pose((0, 0, 5), (nan, 0, -1))
print("brighter sun direction nan", [differing(alone, frame(request)) for _ in range(2)])
bright.set_pose((0, 0, 5), (-1, 0, -1))
print("brighter sun finite: lights", differing(alone, frame(request)) > 0)
print("done")
"""


def test_handles_take_non_finite_poses_and_sizes_and_the_rest_draws_as_without_them():
    status, out = run_child(HANDLES)
    assert status == 0 and out.rstrip().endswith("done"), out[-3000:]
    assert "shadow True" in out, out[-3000:]
    for name in ("position nan", "rotation inf", "size nan", "light position nan",
                 "light direction inf", "brighter sun direction nan"):
        assert f"{name} [0, 0]" in out, out[-3000:]
    for name in ("position nan", "rotation inf", "size nan"):
        assert f"{name} then finite: drawn True" in out, out[-3000:]
    for name in ("light", "brighter sun"):
        assert f"{name} finite: lights True" in out, out[-3000:]


# A model's body whose joint holds NaN, synchronised into the scene: the model draws as the same
# model without that body, the box's shadow included.
MODEL_SYNC = COMMON + """
import json
nv = _studio.native_viewer_cc

def model(with_body):
    world = {"geoms": [{"type": "plane", "size": [2, 2, 0.1]},
                       {"type": "box", "size": [0.2, 0.2, 0.05], "pos": [0, 0, 0.6]}],
             "lights": [{"type": "directional", "pos": [0, 0, 4], "dir": [0.4, 0.3, -1],
                         "castshadow": True}]}
    if with_body:
        world["bodies"] = [{"pos": [0.6, 0.6, 0.5], "joints": [{"type": "slide", "axis": [1, 0, 0]}],
                            "geoms": [{"type": "sphere", "size": [0.1]}]}]
    return kinevo.KvModel.parse(json.dumps({"worldbody": world}))

camera = rf.Camera(pos=(0, 0, 4), forward=(0, 0, -1), up=(0, 1, 0), frustum_bottom=-0.5,
                   frustum_top=0.5, frustum_near=1, frustum_far=100)
pictures = {}
for with_body in (False, True):
    m = model(with_body)
    d = kinevo.KvData(m)
    if with_body:
        d.qpos[0] = nan
    kinevo.forward(m, d)
    scene = ctx.create_scene(rf.SceneParams())
    model_scene = nv.ModelScene(ctx, scene, m)
    for shadows in (False, True):
        request = rf.RenderRequest(scene, camera, rf.Rect(0, 0, SIZE, SIZE), target,
                                   shadows=shadows)
        for _ in range(2):
            model_scene.sync(SIZE, SIZE, m, d, kinevo.KvPerturb(), kinevo.KvCamera(),
                             kinevo.KvVisOption(), [])
            pictures[with_body, shadows] = frame(request)
    del model_scene, scene
print("the box casts a shadow", differing(pictures[False, False], pictures[False, True]) > 0)
print("with the NaN body", differing(pictures[False, True], pictures[True, True]))
print("done")
"""


def test_a_models_non_finite_body_leaves_the_others_and_their_shadows_drawn():
    status, out = run_child(MODEL_SYNC)
    assert status == 0 and out.rstrip().endswith("done"), out[-3000:]
    assert "the box casts a shadow True" in out, out[-3000:]
    assert "with the NaN body 0" in out, out[-3000:]

"""Sizes and values the renderer used to take without limit: each out-of-range one raises
ValueError and changes nothing, and the values at the limits are still taken. In a child process:
before the limits, `set_geom_mesh(nstack=2**31-1)` asked for 48 GiB."""
from render_support import run_child

PROBE = """
import math, os
import numpy as np
import kinevo
from kinevo import _studio
rf = _studio._render_filament
os.environ.setdefault("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch")
ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
scene = ctx.create_scene(rf.SceneParams())
light = ctx.create_light(rf.LightParams(rf.LightType.LIGHT_SPOT))
renderable = ctx.create_renderable(rf.RenderableParams())
target = ctx.create_render_target(rf.RenderTargetConfig(8, 8))
read = rf.ReadRequest(target)
read.set_buffer(np.zeros((8, 8, 4), np.uint8))
SPHERE = kinevo.kvtGeom.SPHERE
cam = dict(forward=(0, 0, -1), up=(0, 1, 0), frustum_near=0.1, frustum_far=10, frustum_top=1,
           frustum_bottom=-1)
nan, inf = float("nan"), float("inf")
eye = (1, 0, 0, 0, 1, 0, 0, 0, 1)

def request(viewport=(0, 0, 8, 8), **camera):
    return rf.RenderRequest(scene=scene, camera=rf.Camera(**{**cam, **camera}),
                            viewport=rf.Rect(*viewport), target=target)

refused = [
    ("resize negative", lambda: target.resize(-1, 8)),
    ("resize huge", lambda: target.resize(8, 2**31 - 1)),
    ("target config huge", lambda: ctx.create_render_target(rf.RenderTargetConfig(16385, 8))),
    ("target config negative", lambda: ctx.create_render_target(rf.RenderTargetConfig(8, -2))),
    ("msaa negative", lambda: scene.set_msaa(-1)),
    ("shadow map negative", lambda: light.set_shadow_map_size(-1)),
    ("shadow map huge", lambda: light.set_shadow_map_size(2**31 - 1)),
    ("light params shadow map huge",
     lambda: ctx.create_light(rf.LightParams(shadow_map_size=1 << 20))),
    ("geom nstack huge", lambda: renderable.set_geom_mesh(SPHERE, 2**31 - 1, 8, 2)),
    ("geom nslice huge", lambda: renderable.set_geom_mesh(SPHERE, 8, 129, 2)),
    ("geom nquad huge", lambda: renderable.set_geom_mesh(SPHERE, 8, 8, 101)),
    ("viewport negative width", lambda: ctx.render([request((0, 0, -5, 8))], [read])),
    ("viewport negative height", lambda: ctx.render([request((0, 0, 8, -1))], [read])),
    ("viewport huge", lambda: ctx.render([request((0, 0, 2**31 - 1, 8))], [read])),
    ("viewport past the edge", lambda: ctx.render([request((16380, 0, 8, 8))], [read])),
    ("camera nan position", lambda: ctx.render([request(pos=(nan, 0, 0))], [read])),
    ("camera inf far", lambda: ctx.render([request(frustum_far=inf)], [read])),
    ("camera nan forward", lambda: ctx.render([request(forward=(0, nan, -1))], [read])),
    ("light pose nan", lambda: light.set_pose((0, 0, nan), (0, 0, -1))),
    ("light direction inf", lambda: light.set_pose((0, 0, 0), (0, -inf, 0))),
    ("renderable position nan", lambda: renderable.set_pose((nan, 0, 0), eye)),
    ("renderable rotation inf", lambda: renderable.set_pose((0, 0, 0), (inf,) + eye[1:])),
]
for name, call in refused:
    try:
        call()
    except ValueError as e:
        print(name, "refused:", e)
    else:
        print(name, "ACCEPTED")

frame = ctx.render([request()], [read])  # the context goes on drawing
accepted = [
    ("resize to none", lambda: target.resize(0, 100)),
    ("resize to the limit", lambda: target.resize(16384, 1)),
    ("msaa 0 and 1000", lambda: (scene.set_msaa(0), scene.set_msaa(1000))),
    ("shadow map 0 and 8192", lambda: (light.set_shadow_map_size(0),
                                       light.set_shadow_map_size(8192))),
    ("geom resolution at the limits", lambda: renderable.set_geom_mesh(SPHERE, 128, 128, 100)),
    ("geom resolution 0", lambda: renderable.set_geom_mesh(SPHERE, 0, -3, 0)),
    ("light range nan", lambda: light.set_range(nan)),
    ("negative viewport origin", lambda: target.resize(8, 8) or ctx.render(
        [request((-4, -4, 12, 12))], [read])),
]
for name, call in accepted:
    call()
    print(name, "taken")
print("done")
"""


def test_sizes_beyond_the_limits_are_refused():
    status, out = run_child(PROBE)
    assert status == 0 and out.rstrip().endswith("done"), out[-3000:]
    assert "ACCEPTED" not in out, out
    assert out.count(" refused: ") == 22
    assert out.count(" taken") == 8

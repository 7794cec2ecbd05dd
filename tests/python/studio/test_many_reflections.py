"""Planar reflections drawn on OpenGL under the virtual X display, in children: every mirror of a
small scene shows its reflection, and a model with a thousand reflective planes and a thousand
sites draws a bounded number of them in one frame."""
import os
import subprocess
import sys

OUT_DIR = os.path.join(os.environ.get("KV_BUILD_DIR", os.path.join(
    os.path.dirname(__file__), "../../../build")), "tests", "python", "studio")

CHILD = r"""
import json, os, sys
import numpy as np
import kinevo
from kinevo import _studio
from studio_client.png_file import write_png
rf = _studio._render_filament
planes = [{"type": "plane", "size": [0.2, 0.2, 0.01], "pos": [0.5 * (i % 40) - 10,
           0.5 * (i // 40), 0], "material": "mirror", "rgba": [0.3, 0.3, 0.35, 1]}
          for i in range(1000)]
sites = [{"type": "sphere", "size": [0.05], "pos": [0.5 * (i % 40) - 10, 0.5 * (i // 40), 0.3],
          "rgba": [0.9, 0.2, 0.1, 1]} for i in range(1000)]
spec = {"materials": [{"name": "mirror", "reflectance": 0.8}],
        "worldbody": {"geoms": planes, "sites": sites,
                      "lights": [{"type": "directional", "pos": [0, 0, 5], "dir": [0, 0, -1]}]}}
model = kinevo.load_model(json.dumps(spec))
data = kinevo.KvData(model)
kinevo.forward(model, data)
ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
scene = ctx.create_scene(rf.SceneParams())
ms = _studio.native_viewer_cc.ModelScene(ctx, scene, model)
ms.sync(64, 64, model, data, kinevo.KvPerturb(), kinevo.KvCamera(), kinevo.KvVisOption(), [])
target = ctx.create_render_target(rf.RenderTargetConfig(64, 64))
cam = rf.Camera(pos=(0, -2, 2), forward=(0, 0.7071, -0.7071), up=(0, 0.7071, 0.7071),
                frustum_bottom=-0.05, frustum_top=0.05, frustum_near=0.1, frustum_far=50)
pixels = np.zeros((64, 64, 4), np.uint8)
read = rf.ReadRequest(target)
read.set_buffer(pixels)
ctx.render([rf.RenderRequest(scene, cam, rf.Rect(0, 0, 64, 64), target)], [read])
write_png(os.path.join(sys.argv[1], "many_reflective_planes.png"), pixels)
print("colours", len(np.unique(pixels.reshape(-1, 4), axis=0)))
"""


def test_a_thousand_reflective_planes_draw_a_bounded_number_in_one_frame():
    os.makedirs(OUT_DIR, exist_ok=True)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    proc = subprocess.run([sys.executable, "-c", CHILD, OUT_DIR], env=env, capture_output=True,
                          text=True, timeout=600)
    out = proc.stdout + proc.stderr
    assert proc.returncode == 0, out
    colours = int(next(line for line in out.splitlines() if line.startswith("colours")).split()[1])
    assert colours > 10, out  # floor of planes, their sites and their reflections


# A reflective floor and four mirrored slabs (boxes), each with a coloured ball over its far edge,
# drawn by the model scene. Mirror k's reflection is where a picture with only mirror k reflective
# differs from one with none reflective; with all five reflective, each must differ there too.
# Each request used to draw only four reflections, so one mirror (which one depended on the
# camera) showed none.
FIVE_MIRRORS = r"""
import json, os, sys
import numpy as np
import kinevo
from kinevo import _studio
from studio_client.png_file import write_png
rf = _studio._render_filament
ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
W, H = 256, 128
target = ctx.create_render_target(rf.RenderTargetConfig(W, H))
cam = rf.Camera(pos=(0, -4, 2.2), forward=(0, 0.88, -0.47), up=(0, 0.47, 0.88),
                frustum_bottom=-0.2, frustum_top=0.2, frustum_near=0.5, frustum_far=50)
balls = [[1, 0.1, 0.1, 1], [0.1, 1, 0.1, 1], [0.2, 0.3, 1, 1], [1, 1, 0.1, 1]]
held = []

def picture(reflective, name):
    def material(k):
        return "mirror" if k in reflective else "matte"
    geoms = [{"type": "plane", "size": [0, 0, 1], "material": material(0),
              "rgba": [0.3, 0.3, 0.35, 1]}]
    for k, x in enumerate((-1.5, -0.5, 0.5, 1.5)):
        geoms.append({"type": "box", "size": [0.4, 0.4, 0.05], "pos": [x, 0, 0.3],
                      "material": material(k + 1), "rgba": [0.3, 0.3, 0.3, 1]})
        geoms.append({"type": "sphere", "size": [0.2], "pos": [x, 0.5, 0.75], "rgba": balls[k]})
    spec = {"materials": [{"name": "mirror", "reflectance": 0.9},
                          {"name": "matte", "reflectance": 0}],
            "worldbody": {"geoms": geoms, "lights": [{"type": "directional", "pos": [0, -3, 10],
                                                      "dir": [0, 0.3, -1]}]}}
    model = kinevo.load_model(json.dumps(spec))
    data = kinevo.KvData(model)
    kinevo.forward(model, data)
    scene = ctx.create_scene(rf.SceneParams())
    ms = _studio.native_viewer_cc.ModelScene(ctx, scene, model)
    ms.sync(W, H, model, data, kinevo.KvPerturb(), kinevo.KvCamera(), kinevo.KvVisOption(), [])
    held.append((scene, ms))
    pixels = np.zeros((H, W, 4), np.uint8)
    read = rf.ReadRequest(target)
    read.set_buffer(pixels)
    ctx.render([rf.RenderRequest(scene, cam, rf.Rect(0, 0, W, H), target)], [read])
    write_png(os.path.join(sys.argv[1], name + ".png"), pixels)
    return pixels[:, :, :3].astype(int)

none = picture([], "five_mirrors_none_reflective")
every = picture(range(5), "five_mirrors_all_reflective")
for k in range(5):
    alone = picture([k], f"five_mirrors_only_{k}_reflective")
    shown = np.abs(alone - none).sum(axis=2) > 40
    kept = np.abs(every - none).sum(axis=2) > 40
    print("mirror", k, int(shown.sum()), int((shown & kept).sum()))
"""


def test_a_floor_and_four_mirrored_boxes_all_show_their_reflections():
    os.makedirs(OUT_DIR, exist_ok=True)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    proc = subprocess.run([sys.executable, "-c", FIVE_MIRRORS, OUT_DIR], env=env,
                          capture_output=True, text=True, timeout=600)
    out = proc.stdout + proc.stderr
    assert proc.returncode == 0, out
    mirrors = [line.split() for line in out.splitlines() if line.startswith("mirror ")]
    assert len(mirrors) == 5, out
    for _, k, shown, kept in mirrors:
        assert int(shown) > 50, out  # the mirror alone shows a reflection
        assert int(kept) > 0.8 * int(shown), out  # and still shows it among the others

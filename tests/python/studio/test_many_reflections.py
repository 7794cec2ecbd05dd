"""A model with a thousand reflective planes and a thousand sites, drawn by the model scene on
OpenGL under the virtual X display: each frame draws a few reflections, not one per plane."""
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


def test_a_thousand_reflective_planes_draw_in_one_frame():
    os.makedirs(OUT_DIR, exist_ok=True)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    proc = subprocess.run([sys.executable, "-c", CHILD, OUT_DIR], env=env, capture_output=True,
                          text=True, timeout=600)
    out = proc.stdout + proc.stderr
    assert proc.returncode == 0, out
    colours = int(next(line for line in out.splitlines() if line.startswith("colours")).split()[1])
    assert colours > 10, out  # floor of planes, their sites and their reflections

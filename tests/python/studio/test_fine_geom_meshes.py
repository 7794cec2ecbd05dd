"""A model whose visual quality asks for fine built-in meshes (a sphere of 200 slices) is shown:
its scene is configured and drawn. Drawn on OpenGL under the virtual X display, in a child."""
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
spec = {"visual": {"quality": {"numstacks": 4, "numslices": 200, "numquads": 4}},
        "worldbody": {"geoms": [{"type": "sphere", "size": [0.5], "rgba": [0.2, 0.6, 0.9, 1]}],
                      "lights": [{"type": "directional", "pos": [0, 0, 5], "dir": [0, 0, -1]}]}}
model = kinevo.load_model(json.dumps(spec))
data = kinevo.KvData(model)
kinevo.forward(model, data)
ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
ctx.create_scene(rf.SceneParams()).configure_from_model(model)
print("configured")
scene = ctx.create_scene(rf.SceneParams())
ms = _studio.native_viewer_cc.ModelScene(ctx, scene, model)
ms.sync(96, 96, model, data, kinevo.KvPerturb(), kinevo.KvCamera(), kinevo.KvVisOption(), [])
target = ctx.create_render_target(rf.RenderTargetConfig(96, 96))
cam = rf.Camera(pos=(0, -3, 0), forward=(0, 1, 0), up=(0, 0, 1), frustum_bottom=-0.05,
                frustum_top=0.05, frustum_near=0.1, frustum_far=20)
pixels = np.zeros((96, 96, 4), np.uint8)
read = rf.ReadRequest(target)
read.set_buffer(pixels)
ctx.render([rf.RenderRequest(scene, cam, rf.Rect(0, 0, 96, 96), target)], [read])
write_png(os.path.join(sys.argv[1], "sphere_of_200_slices.png"), pixels)
centre, corner = pixels[48, 48, :3].astype(int), pixels[2, 2, :3].astype(int)
print("centre", *centre, "corner", *corner)
"""


def test_a_model_asking_for_200_slices_is_configured_and_drawn():
    os.makedirs(OUT_DIR, exist_ok=True)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    proc = subprocess.run([sys.executable, "-c", CHILD, OUT_DIR], env=env, capture_output=True,
                          text=True, timeout=300)
    out = proc.stdout + proc.stderr
    assert proc.returncode == 0, out
    assert "configured" in out, out
    values = next(line for line in out.splitlines() if line.startswith("centre")).split()
    centre, corner = [int(v) for v in values[1:4]], [int(v) for v in values[5:8]]
    # The sphere fills the middle in its own blue; the corner shows the background.
    assert centre[2] > centre[0] + 30, out
    assert abs(sum(centre) - sum(corner)) > 60, out

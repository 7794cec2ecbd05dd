"""A model whose visual quality asks for fine built-in meshes is shown: its scene is configured
and drawn. A sphere of 200 slices stays within 16-bit indices; at 110 quads the set's box (73926
vertices) and at 256 x 256 its cone, sphere, domes and tube pass them and have 32-bit indices,
which used to refuse the whole set and with it the model. Drawn on OpenGL under the virtual X
display, in a child; the pictures go to the build folder."""
import json
import os
import sys

import pytest

import process_ends

OUT_DIR = os.path.join(os.environ.get("KV_BUILD_DIR", os.path.join(
    os.path.dirname(__file__), "../../../build")), "tests", "python", "studio")

CHILD = r"""
import json, os, sys
import numpy as np
import kinevo
from kinevo import _studio
from studio_client.png_file import write_png
rf = _studio._render_filament
quality, reference, geom = (json.loads(a) for a in sys.argv[1:4])
png = sys.argv[4]
ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
target = ctx.create_render_target(rf.RenderTargetConfig(96, 96))
# From below, where the box's last face is: with 16-bit indices most of it wrapped onto the first.
cam = rf.Camera(pos=(1.2, -2.6, -1.2), forward=(-0.39, 0.85, 0.39), up=(0, 0, 1),
                frustum_bottom=-0.05, frustum_top=0.05, frustum_near=0.1, frustum_far=20)

def draw(quality):
    spec = {"visual": {"quality": quality},
            "worldbody": {"geoms": [dict(geom, rgba=[0.2, 0.6, 0.9, 1])],
                          "lights": [{"type": "directional", "pos": [0, 0, -5],
                                      "dir": [0, 0, 1]}]}}
    model = kinevo.load_model(json.dumps(spec))
    data = kinevo.KvData(model)
    kinevo.forward(model, data)
    ctx.create_scene(rf.SceneParams()).configure_from_model(model)
    scene = ctx.create_scene(rf.SceneParams())
    ms = _studio.native_viewer_cc.ModelScene(ctx, scene, model)
    ms.sync(96, 96, model, data, kinevo.KvPerturb(), kinevo.KvCamera(), kinevo.KvVisOption(), [])
    pixels = np.zeros((96, 96, 4), np.uint8)
    read = rf.ReadRequest(target)
    read.set_buffer(pixels)
    ctx.render([rf.RenderRequest(scene, cam, rf.Rect(0, 0, 96, 96), target)], [read])
    return pixels

pixels = draw(quality)
print("configured")
write_png(png, pixels)
rgb = pixels[..., :3].astype(int)
blue = rgb[..., 2] > rgb[..., 0] + 30
# The same model at a quality whose meshes stay within 16-bit indices.
ref = draw(reference)[..., :3].astype(int)
ref_blue = ref[..., 2] > ref[..., 0] + 30
centre, corner = rgb[48, 48], rgb[2, 2]
print("centre", *centre, "corner", *corner, "blue", int(blue.sum()), int(ref_blue.sum()),
      "differ", int((blue != ref_blue).sum()),
      "lit_diff", round(float(np.abs(rgb - ref)[blue & ref_blue].mean()), 2))
"""

SPHERE = {"type": "sphere", "size": [0.5]}
BOX = {"type": "box", "size": [0.4, 0.4, 0.4]}
# name: (quality, the reference quality within 16-bit indices, geom); 16 x 28 x 4 by default
CASES = {
    "sphere_of_200_slices": ({"numstacks": 4, "numslices": 200, "numquads": 4},
                             {"numstacks": 4, "numslices": 100}, SPHERE),
    "sphere_at_110_quads": ({"numquads": 110}, {}, SPHERE),  # 16 x 28 x 110
    "sphere_at_256_stacks_and_slices": ({"numstacks": 256, "numslices": 256},
                                        {"numstacks": 64, "numslices": 64}, SPHERE),
    "box_at_110_quads": ({"numquads": 110}, {}, BOX),
}


def draw_model(name):
    os.makedirs(OUT_DIR, exist_ok=True)
    args = [json.dumps(a) for a in CASES[name]] + [os.path.join(OUT_DIR, name + ".png")]
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    proc = process_ends.run([sys.executable, "-c", CHILD] + args,
                            env=env, capture_output=True, text=True)
    out = proc.stdout + proc.stderr
    assert proc.returncode == 0, out
    assert "configured" in out, out
    values = next(line for line in out.splitlines() if line.startswith("centre")).split()
    return ([int(v) for v in values[1:4]], [int(v) for v in values[5:8]], int(values[9]),
            int(values[10]), int(values[12]), float(values[14]), out)


@pytest.mark.parametrize("name", list(CASES))
def test_a_model_asking_for_fine_meshes_is_configured_and_drawn(name):
    centre, corner, blue, reference, differ, lit_diff, out = draw_model(name)
    # The geom fills the middle in its own blue; the corner shows the background.
    assert centre[2] > centre[0] + 30, out
    assert abs(sum(centre) - sum(corner)) > 60, out
    # It is one solid shape of its own size (a sphere of radius 0.5 seen from 3.1 away covers a
    # disk of about 15 pixels' radius), covering the pixels and with the shading it has at the
    # reference quality but for a few along its outline.
    assert 650 < blue < 1600, out
    assert differ <= 0.02 * reference, out
    assert lit_diff < 4, out

"""Planar reflections drawn on OpenGL under the virtual X display, in children: every mirror of a
small scene shows its reflection, and a model with a thousand reflective planes and a thousand
sites draws a bounded number of them in one frame. Each test counts the reflected object's colour
inside the mirrors' screen region, with reflections on and off."""
import os
import sys

import process_ends

OUT_DIR = os.path.join(os.environ.get("KV_BUILD_DIR", os.path.join(
    os.path.dirname(__file__), "../../../build")), "tests", "python", "studio")

# What both children start with. picture(name, **options) draws `scene` through `cam` into
# `target` (W x H pixels) with those options of the request, writes the picture as a PNG into the
# folder the child is given, and returns its RGB pixels.
PRELUDE = r"""
import json, os, sys
import numpy as np
import kinevo
from kinevo import _studio
from studio_client.png_file import write_png
rf = _studio._render_filament

def picture(name, **options):
    request = rf.RenderRequest(scene, cam, rf.Rect(0, 0, W, H), target)
    for key, value in options.items():
        setattr(request, key, value)
    pixels = np.zeros((H, W, 4), np.uint8)
    read = rf.ReadRequest(target)
    read.set_buffer(pixels)
    ctx.render([request], [read])
    write_png(os.path.join(sys.argv[1], name + ".png"), pixels)
    return pixels[:, :, :3].astype(int)
"""


def run_child(script):
    """Runs a child's script with the test's path and output folder; returns its output."""
    os.makedirs(OUT_DIR, exist_ok=True)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    proc = process_ends.run([sys.executable, "-c", script, OUT_DIR], env=env, capture_output=True,
                            text=True)
    out = proc.stdout + proc.stderr
    assert proc.returncode == 0, out
    return out


# A thousand small reflective planes, each with a glowing red site just above its centre, seen
# from above the grid: its nearest planes show their site's red mirror image, counted inside the
# planes' screen region (from a segmentation picture: geom i draws with id i + 1 in red and
# green), and no more planes than one frame's bound of reflections show it.
CHILD = PRELUDE + r"""
planes = [{"type": "plane", "size": [0.2, 0.2, 0.01], "pos": [0.5 * (i % 40) - 10,
           0.5 * (i // 40), 0], "material": "mirror", "rgba": [0.3, 0.3, 0.35, 1]}
          for i in range(1000)]
sites = [{"type": "sphere", "size": [0.05], "pos": [0.5 * (i % 40) - 10, 0.5 * (i // 40), 0.12],
          "material": "glow", "rgba": [1, 0, 0, 1]} for i in range(1000)]
spec = {"materials": [{"name": "mirror", "reflectance": 0.8}, {"name": "glow", "emission": 0.3}],
        "worldbody": {"geoms": planes, "sites": sites,
                      "lights": [{"type": "directional", "pos": [0, 0, 5], "dir": [0, 0, -1]}]}}
model = kinevo.load_model(json.dumps(spec))
data = kinevo.KvData(model)
kinevo.forward(model, data)
ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
scene = ctx.create_scene(rf.SceneParams())
W = H = 128
ms = _studio.native_viewer_cc.ModelScene(ctx, scene, model)
ms.sync(W, H, model, data, kinevo.KvPerturb(), kinevo.KvCamera(), kinevo.KvVisOption(), [])
target = ctx.create_render_target(rf.RenderTargetConfig(W, H))
cam = rf.Camera(pos=(0, -2, 2), forward=(0, 0.7071, -0.7071), up=(0, 0.7071, 0.7071),
                frustum_bottom=-0.05, frustum_top=0.05, frustum_near=0.1, frustum_far=50)

seg = picture("many_reflective_planes_segmentation",
              draw_mode=rf.DrawMode.DRAW_MODE_SEGMENTATION_BY_ID)
ids = seg[:, :, 0] + 256 * seg[:, :, 1]
shown = picture("many_reflective_planes", reflections=True)
plain = picture("many_reflective_planes_reflections_off", reflections=False)
region = (ids >= 1) & (ids <= 1000)

def red(pixels):
    return pixels[:, :, 0] > np.maximum(pixels[:, :, 1], pixels[:, :, 2]) + 25

print("planes", len(np.unique(ids[region])), int((region & red(shown)).sum()),
      int((region & red(plain)).sum()), len(np.unique(ids[region & red(shown)])))
"""


def test_a_thousand_reflective_planes_draw_a_bounded_number_in_one_frame():
    out = run_child(CHILD)
    line = next(line for line in out.splitlines() if line.startswith("planes "))
    seen, on, off, reflecting = (int(v) for v in line.split()[1:])
    assert seen > 64, out  # more planes in the picture than one frame reflects
    assert on >= 15 and off == 0, out  # the sites' red inside the planes only with reflections
    assert 0 < reflecting <= 64, out


# A reflective floor and four mirrored slabs (boxes) drawn by the model scene, all five reflective
# at once. Over each slab hangs a ball of its own colour, and a fifth ball stands on the floor in
# front of them; the balls glow, so their undersides, which the mirrors show, keep their colour.
# Each mirror's screen region comes from a segmentation picture (the geom's id); in it, the pixels
# of its ball's colour are counted with reflections on and off. A changed pixel is no proof: the
# reflective material darkens its own surface with nothing to reflect.
# Each request used to draw only four reflections, so one mirror (which one depended on the
# camera) showed none; the slabs, under the model's image light, reflected on their front faces
# instead of their tops; and the floor under the slabs hid every slab's reflection.
FIVE_MIRRORS = PRELUDE + r"""
ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
W, H = 320, 160
COLOURS = [(1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 1, 0), (0, 1, 1)]
geoms = [{"type": "plane", "size": [0, 0, 1], "material": "mirror", "rgba": [0.3, 0.3, 0.35, 1]}]
for x in (-1.5, -0.5, 0.5, 1.5):
    geoms.append({"type": "box", "size": [0.4, 0.4, 0.05], "pos": [x, 0, 0.3],
                  "material": "mirror", "rgba": [0.3, 0.3, 0.3, 1]})
balls = [[x, 0.7, 0.75] for x in (-1.5, -0.5, 0.5, 1.5)] + [[0, -1.2, 0.5]]
for k, pos in enumerate(balls):
    geoms.append({"type": "sphere", "size": [0.2], "pos": pos, "material": "glow",
                  "rgba": list(COLOURS[k]) + [1]})
spec = {"materials": [{"name": "mirror", "reflectance": 0.9}, {"name": "glow", "emission": 0.3}],
        "worldbody": {"geoms": geoms, "lights": [{"type": "directional", "pos": [0, -3, 10],
                                                  "dir": [0, 0.3, -1]}]}}
model = kinevo.load_model(json.dumps(spec))
data = kinevo.KvData(model)
kinevo.forward(model, data)
scene = ctx.create_scene(rf.SceneParams())
ms = _studio.native_viewer_cc.ModelScene(ctx, scene, model)
ms.sync(W, H, model, data, kinevo.KvPerturb(), kinevo.KvCamera(), kinevo.KvVisOption(), [])
target = ctx.create_render_target(rf.RenderTargetConfig(W, H))
cam = rf.Camera(pos=(0, -4, 2.2), forward=(0, 0.88, -0.47), up=(0, 0.47, 0.88),
                frustum_bottom=-0.2, frustum_top=0.2, frustum_near=0.5, frustum_far=50)

# Geom i draws with id i + 1 in its red channel: the floor 1, the slabs 2 to 5.
ids = picture("five_mirrors_segmentation",
              draw_mode=rf.DrawMode.DRAW_MODE_SEGMENTATION_BY_ID)[:, :, 0]
shown = picture("five_mirrors_reflections_on", reflections=True)
plain = picture("five_mirrors_reflections_off", reflections=False)

def of_colour(pixels, colour):
    # The ball's channels stand clear above the others (the lighting greys every colour).
    high = np.array(colour, bool)
    return pixels[:, :, high].min(axis=2) > pixels[:, :, ~high].max(axis=2) + 25

for mirror, ball in ((1, 4), (2, 0), (3, 1), (4, 2), (5, 3)):
    region = ids == mirror
    print("mirror", mirror, int(region.sum()), int((region & of_colour(shown, COLOURS[ball])).sum()),
          int((region & of_colour(plain, COLOURS[ball])).sum()))
"""


def test_a_floor_and_four_mirrored_boxes_each_show_their_ball():
    out = run_child(FIVE_MIRRORS)
    mirrors = [line.split() for line in out.splitlines() if line.startswith("mirror ")]
    assert len(mirrors) == 5, out
    for _, mirror, area, on, off in mirrors:
        assert int(area) > 500, out  # the mirror is in the picture
        assert int(on) >= 25, out  # its ball's colour inside it with reflections
        assert int(off) <= 3, out  # and next to none without

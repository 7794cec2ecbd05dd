"""Geoms whose built-in meshes pass 65536 vertices (a box of 110 quads: 73926 vertices; an arrow
whose cone is 256 x 256: 261888) are drawn with 32-bit indices: each looks like the same geom at a
resolution within 16-bit indices, where wrapped indices would join far vertices into stray
triangles. Drawn on OpenGL under the virtual X display, in a child; the pictures go to the build
folder."""
import os

from render_support import run_child

OUT_DIR = os.path.join(os.environ.get("KV_BUILD_DIR", os.path.join(
    os.path.dirname(__file__), "../../../build")), "tests", "python", "render")

CHILD = """
import math, os, sys
import numpy as np
import kinevo
from studio_client.png_file import write_png
from kinevo import _studio
rf = _studio._render_filament
os.environ.setdefault("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch")
SIZE = 128
ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
ctx.set_clear_color((0.1, 0.1, 0.1))
target = ctx.create_render_target(rf.RenderTargetConfig(SIZE, SIZE))
eye = (2.5, -3.5, -2.0)  # from below: 16-bit indices wrapped onto the box's first faces
norm = math.sqrt(sum(c * c for c in eye))
cam = rf.Camera(pos=eye, forward=tuple(-c / norm for c in eye), up=(0, 0, 1), frustum_near=1,
                frustum_far=20, frustum_top=0.3, frustum_bottom=-0.3)
G = kinevo.kvtGeom
# (name, geom type, size, position, fine resolution, reference resolution within 16 bits)
CASES = [("box", G.BOX, (0.6, 0.6, 0.6), (0, 0, 0), (1, 1, 110), (1, 1, 8)),
         ("arrow", G.ARROW, (0.2, 0.2, 3), (0, 0, -0.75), (256, 256, 4), (64, 64, 4))]

def draw(kind, size, pos, resolution, mode):
    scene = ctx.create_scene(rf.SceneParams())
    light = ctx.create_light(rf.LightParams(rf.LightType.LIGHT_DIRECTIONAL, color=(1, 1, 1),
                                            intensity=100000, cast_shadow=False))
    light.set_pose((0, 0, -10), (-0.3, 0.5, 1))
    scene.add_light(light)
    r = ctx.create_renderable(rf.RenderableParams())
    r.set_geom_mesh(kind, *resolution)
    r.set_material(rf.Material(color=(0.9, 0.5, 0.1, 1), segmentation_id=0x1e140a))
    r.set_pose(pos, (1, 0, 0, 0, 1, 0, 0, 0, 1))
    r.set_size(size)
    scene.add_renderable(r)
    pixels = np.zeros((SIZE, SIZE, 4), np.uint8)
    read = rf.ReadRequest(target)
    read.set_buffer(pixels)
    ctx.render([rf.RenderRequest(scene, cam, rf.Rect(0, 0, SIZE, SIZE), target,
                                 draw_mode=mode)], [read])
    return pixels

for name, kind, size, pos, fine, coarse in CASES:
    shots = {}
    for label, resolution in (("fine", fine), ("reference", coarse)):
        lit = draw(kind, size, pos, resolution, rf.DrawMode.DRAW_MODE_DEFAULT)
        ids = draw(kind, size, pos, resolution, rf.DrawMode.DRAW_MODE_SEGMENTATION_BY_ID)
        write_png(os.path.join(sys.argv[1], "fine_builtin_%s_%s.png" % (name, label)), lit)
        shots[label] = lit[..., :3].astype(int), np.all(ids[..., :3] == (10, 20, 30), axis=2)
    (lit_f, mask_f), (lit_r, mask_r) = shots["fine"], shots["reference"]
    print(name, "silhouette", int(mask_f.sum()), int(mask_r.sum()),
          "differ", int((mask_f != mask_r).sum()),
          "lit_diff", round(float(np.abs(lit_f - lit_r)[mask_f & mask_r].mean()), 2))
print("done")
"""


def test_geoms_past_sixteen_bit_indices_look_like_coarser_ones():
    os.makedirs(OUT_DIR, exist_ok=True)
    status, out = run_child(CHILD.replace("sys.argv[1]", repr(OUT_DIR)))
    assert status == 0 and out.rstrip().endswith("done"), out[-3000:]
    for name in ("box", "arrow"):
        line = next(l for l in out.splitlines() if l.startswith(name + " silhouette")).split()
        fine, reference, differ, lit_diff = int(line[2]), int(line[3]), int(line[5]), float(line[7])
        # The geom covers a good part of the picture, and the same pixels at both resolutions
        # but for a few along its outline; inside, its shading matches.
        assert reference > 1000, out
        assert differ <= 0.01 * reference, out
        assert lit_diff < 3, out

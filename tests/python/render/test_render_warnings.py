"""Warnings of the renderer's bound functions take the engine's usual way: the user's warning hook
when one is installed, else the engine prints them on the process's standard error."""
import json
import os

from render_support import run_child

CHILD = """
import json, sys
import kinevo
sys.path.insert(0, HERE)
from conftest import load_submodule

rf = load_submodule()
model = kinevo.KvModel.parse(json.dumps({
    "worldbody": {"geoms": [{"type": "plane", "size": [1, 1, 0.1]}]},
    "custom": {"text": [{"name": "filament.shadows.type", "data": "soft"}]}}))
heard = []
if HOOK:
    kinevo.set_kvu_user_warning(heard.append)
ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_VULKAN))
scene = ctx.create_scene(rf.SceneParams())
scene.configure_from_model(model)
kinevo.set_kvu_user_warning(None)
print("HEARD " + json.dumps(heard), flush=True)
"""

WARNINGS = ["Vulkan is not supported by this build; using OpenGL.", "Unknown shadow type: soft"]


def run(hook):
    here = os.path.dirname(os.path.abspath(__file__))
    rc, out = run_child("HOOK, HERE = %r, %r\n%s" % (hook, here, CHILD))
    assert rc == 0, out
    lines = out.splitlines()
    heard = json.loads(next(line for line in lines if line.startswith("HEARD "))[6:])
    return [line for line in lines if not line.startswith("HEARD ")], heard


def test_without_a_hook_the_engine_prints_the_warnings():
    printed, heard = run(hook=False)
    assert heard == []
    for text in WARNINGS:
        assert "WARNING: " + text in printed, printed


def test_a_warning_hook_receives_them_instead():
    printed, heard = run(hook=True)
    assert heard == WARNINGS
    assert not [line for line in printed if any(text in line for text in WARNINGS)], printed


CAMERA_CHILD = """
import sys, threading
import numpy as np
import kinevo
sys.path.insert(0, HERE)
from conftest import load_submodule

rf = load_submodule()
SIZE = 64
up = dict(pos=(0, 0, 5), forward=(0, 0, -1), up=(0, 1, 0))
# Each degenerate camera beside the frustum the engine draws it with instead.
perspective = rf.Camera(**up, frustum_width=0.1, frustum_bottom=-0.1, frustum_top=0.1,
                        frustum_near=0.1, frustum_far=100)
orthographic = rf.Camera(**up, orthographic=True, frustum_width=0.1, frustum_bottom=-0.1,
                         frustum_top=0.1, frustum_near=0.1, frustum_far=100)
CAMERAS = [
    ("position_only", rf.Camera(**up), perspective),
    ("request_default", rf.RenderRequest().camera, None),
    ("near_is_far", rf.Camera(**up, frustum_bottom=-0.5, frustum_top=0.5, frustum_near=1,
                              frustum_far=1), perspective),
    ("orthographic_near_is_far", rf.Camera(**up, orthographic=True, frustum_bottom=-1,
                                           frustum_top=1, frustum_near=1, frustum_far=1),
     orthographic),
]

def sweep(report):
    ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    ctx.set_clear_color((0, 0, 0))
    scene = ctx.create_scene(rf.SceneParams())
    box = ctx.create_renderable(rf.RenderableParams())
    box.set_geom_mesh(kinevo.kvtGeom.BOX, 8, 16, 2)
    box.set_material(rf.Material(color=(1, 0, 0, 1), emissive=1))
    box.set_pose((0.5, 0.5, 0), (1, 0, 0, 0, 1, 0, 0, 0, 1))
    box.set_size((0.5, 0.5, 0.5))
    scene.add_renderable(box)
    target = ctx.create_render_target(rf.RenderTargetConfig(SIZE, SIZE))

    def draw(camera):
        req = rf.RenderRequest(scene, camera, rf.Rect(0, 0, SIZE, SIZE), target)
        req.post_processing = False  # no dithering: equal frusta draw equal pixels
        read = rf.ReadRequest(target)
        pixels = np.zeros((SIZE, SIZE, 4), np.uint8)
        read.set_buffer(pixels)
        ctx.render([req], [read])
        return pixels

    for name, camera, instead in CAMERAS:
        frames = [draw(camera) for _ in range(5)]
        if report and instead is not None:
            expected = draw(instead)
            red = int((expected[..., 0] > 128).sum())
            same = all(np.array_equal(frame, expected) for frame in frames)
            print("DRAWN", name, red, same, flush=True)

other = threading.Thread(target=sweep, args=(False,))
other.start()
sweep(True)
other.join()
"""


def test_a_degenerate_camera_is_drawn_as_before_and_reported_once():
    """Cameras whose frustum has no width, height or depth draw with the engine's default
    frustum. The first one of the process is reported as a warning, without the engine's
    backtrace; none after it, in any frame or thread."""
    here = os.path.dirname(os.path.abspath(__file__))
    rc, out = run_child("HERE = %r\n%s" % (here, CAMERA_CHILD))
    assert rc == 0, out
    assert "Camera preconditions" not in out and "#0\t" not in out and "#1\t" not in out, out
    warnings = [line for line in out.splitlines() if "frustum" in line]
    assert len(warnings) == 1 and warnings[0].startswith("WARNING: The camera's frustum ("), out
    assert "drawing with the default projection" in warnings[0], out
    drawn = {line.split()[1]: line.split()[2:] for line in out.splitlines()
             if line.startswith("DRAWN ")}
    assert set(drawn) == {"position_only", "near_is_far", "orthographic_near_is_far"}, out
    for name, (red, same) in drawn.items():
        assert int(red) > 20 and same == "True", (name, out)

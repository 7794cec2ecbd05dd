"""Context.render with several requests into one read request on OpenGL under the virtual X
display: every target request is read in input order, a call may switch targets any number of
times, and a render that fails part-way lets the caller's buffer go only once the engine has
written it."""
import os

import numpy as np
import pytest
from studio_client.png_file import write_png

import kinevo
from render_support import run_child

OUT_DIR = os.path.join(os.environ.get("KV_BUILD_DIR", os.path.join(
    os.path.dirname(__file__), "../../../build")), "tests", "python", "render")

# Each case renders into a fresh buffer, drops it at once and fills the freed memory: a read the
# engine still had queued when render left would write into memory the process uses again.
ERROR_PATHS = """
import gc
import numpy as np
import kinevo
from kinevo import _studio
rf = _studio._render_filament
ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
scene = ctx.create_scene(rf.SceneParams())
cam = rf.Camera(pos=(0, 0, 5), forward=(0, 0, -1), up=(0, 1, 0), frustum_bottom=-0.5,
                frustum_top=0.5, frustum_near=1, frustum_far=100)
big = ctx.create_render_target(rf.RenderTargetConfig(64, 64))
small = ctx.create_render_target(rf.RenderTargetConfig(32, 32))

def request(target=None, size=64):
    if target is None:
        return rf.RenderRequest(scene, cam, rf.Rect(0, 0, size, size))
    return rf.RenderRequest(scene, cam, rf.Rect(0, 0, size, size), target)

cases = {
    "window after target": [request(big), request()],
    "target of another size": [request(big), request(small, 32)],
    "two passes, one target": [request(big), request(big)],
}
for round in range(5):
    for name, requests in cases.items():
        pixels = np.zeros((64, 64, 4), np.uint8)
        read = rf.ReadRequest(big)
        read.set_buffer(pixels)
        try:
            ctx.render(requests, [read])
            outcome = "ok"
        except kinevo.EngineError as e:
            outcome = str(e)
        if round == 0:
            print(name, "|", outcome, "|", int(pixels[0, 0, 3]))
        del read, pixels
        gc.collect()
        junk = [np.full(64 * 64 * 4, 7, np.uint8) for _ in range(64)]
        del junk
print("survived")
"""


def test_a_render_failing_part_way_lets_the_buffer_go_only_when_written():
    code, out = run_child(ERROR_PATHS)
    assert code == 0, out
    lines = [line for line in out.splitlines() if "|" in line or line == "survived"]
    # The pixels read before the failure are in the buffer when render leaves (alpha 255 of the
    # clear colour), and the process lives on.
    assert lines == [
        "window after target | Cannot read pixels from the window. | 255",
        "target of another size | Invalid number of bytes. | 255",
        "two passes, one target | ok | 255",
        "survived",
    ], out


SWITCH_SIZE = 32
# Box colours of the scenes, and which channels stand out in their lit pixels.
SWITCH_COLORS = [(1, 0, 0, 1), (0, 1, 0, 1), (0, 0, 1, 1), (1, 1, 0, 1), (0, 1, 1, 1)]
SWITCH_MASKS = [(1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 1, 0), (0, 1, 1)]


@pytest.fixture(scope="module")
def switching(rf):
    """A context, two targets of one size and a scene per box colour (a box in the middle of the
    view, lit from the camera's side)."""
    os.environ.setdefault("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch")
    ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    held, scenes = [], []
    for color in SWITCH_COLORS:
        scene = ctx.create_scene(rf.SceneParams())
        box = ctx.create_renderable(rf.RenderableParams())
        box.set_geom_mesh(kinevo.kvtGeom.BOX, 8, 16, 2)
        box.set_material(rf.Material(color=color))
        box.set_pose((0, 0, 0), (1, 0, 0, 0, 1, 0, 0, 0, 1))
        box.set_size((1, 1, 0.1))
        scene.add_renderable(box)
        light = ctx.create_light(rf.LightParams(rf.LightType.LIGHT_DIRECTIONAL, color=(1, 1, 1),
                                                intensity=100000, cast_shadow=False))
        light.set_pose((0, 0, 10), (0, 0, -1))
        scene.add_light(light)
        held += [box, light]
        scenes.append(scene)
    targets = {name: ctx.create_render_target(rf.RenderTargetConfig(SWITCH_SIZE, SWITCH_SIZE))
               for name in "AB"}
    cam = rf.Camera(pos=(0, 0, 5), forward=(0, 0, -1), up=(0, 1, 0), frustum_bottom=-0.5,
                    frustum_top=0.5, frustum_near=1, frustum_far=100)
    yield ctx, scenes, targets, cam  # `held` keeps the boxes and lights in their scenes


@pytest.mark.parametrize("order", ["ABA", "ABABA", "BAB"])
def test_a_call_switches_targets_any_number_of_times(rf, switching, order):
    # Request i draws box colour i into the target its letter names; every request reads its
    # target into the one buffer, which therefore ends with the last request's picture. Filament
    # used to decline the third frame of a call (its pacing waits for the GPU), failing the call.
    ctx, scenes, targets, cam = switching
    requests = [rf.RenderRequest(scenes[i], cam, rf.Rect(0, 0, SWITCH_SIZE, SWITCH_SIZE),
                                 targets[name]) for i, name in enumerate(order)]
    last = len(order) - 1
    frames = []
    for attempt in range(3):
        pixels = np.zeros((SWITCH_SIZE, SWITCH_SIZE, 4), np.uint8)
        read = rf.ReadRequest(targets[order[-1]])
        read.set_buffer(pixels)
        frames.append(ctx.render(requests, [read]))
        middle = pixels[SWITCH_SIZE // 2, SWITCH_SIZE // 2]
        assert tuple(int(c > 150) for c in middle[:3]) == SWITCH_MASKS[last], (attempt, middle)
        assert max(pixels[1, 1, :3]) < 30  # the black clear colour around the box
    assert frames == [frames[0], frames[0] + 1, frames[0] + 2]
    write_png(os.path.join(OUT_DIR, f"python_target_switches_{order}.png"), pixels)

"""kinevo._studio.native_viewer_cc: a model scene or a Dear ImGui bridge whose last reference goes
on another thread while its context renders the scene it fills (each in a child interpreter: the
fault ended the process)."""
import os
import sys
import textwrap

import pytest

import process_ends

CHILD = """
import gc, random, sys, threading, time
import numpy as np
import kinevo
from kinevo import _studio
from studio_client.client import HELLO, encode_input

rf, nv = _studio._render_filament, _studio.native_viewer_cc
kind = sys.argv[1]
ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
cam = rf.Camera(pos=(0, 0, 5), forward=(0, 0, -1), up=(0, 1, 0), frustum_bottom=-0.5,
                frustum_top=0.5, frustum_near=1, frustum_far=100)
model = kinevo.load_model("sample")
data = kinevo.KvData(model)
kinevo.step(model, data, 5)
target = ctx.create_render_target(rf.RenderTargetConfig(32, 32))
pixels = np.zeros((32, 32, 4), np.uint8)


def render(scene):
    read = rf.ReadRequest(target)
    read.set_buffer(pixels)
    ctx.render([rf.RenderRequest(scene, cam, rf.Rect(0, 0, 32, 32), target)], [read])


ui = _studio.headless_ui.HeadlessUi("drops")
ui.start_session(HELLO)


def fill(obj):
    if kind == "ModelScene":
        obj.sync(32, 32, model, data, kinevo.KvPerturb(), kinevo.KvCamera(),
                 kinevo.KvVisOption(), [])
        return
    ui.push_input(encode_input(viewport=(320, 240)))
    assert ui.new_frame()
    _studio.ux.console_gui()
    obj.update()  # the frame's draw lists become the scene's renderables


rng = random.Random(1)
for round_ in range(30):
    scene = ctx.create_scene(rf.SceneParams())
    held = [nv.ModelScene(ctx, scene, model) if kind == "ModelScene"
            else nv.ImguiBridge(ctx, scene)]
    fill(held[0])
    delay = rng.uniform(0, 0.003)

    def drop():
        time.sleep(delay)
        held.clear()
        gc.collect()

    dropper = threading.Thread(target=drop)
    dropper.start()
    for _ in range(10):  # the scene, with what the dropped object put in it, is still drawn
        render(scene)
    dropper.join()
    render(scene)
    del scene
    pixels[...] = 0
    render(ctx.create_scene(rf.SceneParams()))
    assert pixels[0, 0, 3] == 255, "the context drew nothing after the drop"
print("done")
"""


@pytest.mark.parametrize("kind", ["ModelScene", "ImguiBridge"])
def test_dropped_on_another_thread_while_its_scene_renders(kind):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    env.setdefault("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch")
    proc = process_ends.run([sys.executable, "-c", textwrap.dedent(CHILD), kind], env=env,
                            capture_output=True, text=True)
    assert proc.returncode == 0 and "done" in proc.stdout, (
        f"exit {proc.returncode}: {proc.stderr[-1500:]}")

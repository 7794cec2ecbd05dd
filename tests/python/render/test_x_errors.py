"""Arguments that used to reach X and end the process through Xlib's default error handler (exit
status 1): each now raises the renderer's error, and X errors met later are reported the same
way. Every case runs in a child process."""
import json

import pytest

from render_support import run_child

PRELUDE = """
import ctypes, json, os
import numpy as np
import kinevo
from kinevo import _studio
rf = _studio._render_filament
os.environ.setdefault("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch")
cam = rf.Camera(forward=(0, 0, -1), up=(0, 1, 0), frustum_near=0.1, frustum_far=10,
                frustum_top=1, frustum_bottom=-1)

def refused(call, text):
    try:
        call()
    except kinevo.EngineError as e:
        assert text in str(e), e
    else:
        raise AssertionError("accepted")
"""

# A window of our own through libX11, to hand to the renderer and destroy under it.
X_WINDOW = """
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XCreateSimpleWindow.restype = ctypes.c_ulong
x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + \\
    [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
for name in ("XMapWindow", "XDestroyWindow"):
    getattr(x, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
display = x.XOpenDisplay(None)
window = x.XCreateSimpleWindow(display, x.XDefaultRootWindow(display), 0, 0, 64, 64, 0, 0, 0)
x.XMapWindow(display, window)
x.XSync(display, 0)
"""

CASES = {
    "made-up native window": """
for handle in (0x3039, 2**32 + 5, 2**64 - 1):
    refused(lambda: rf.Context(rf.ContextConfig(native_window=handle)), "does not exist")
""",
    "viewport beyond the largest surface": """
ctx = rf.Context(rf.ContextConfig())
scene = ctx.create_scene(rf.SceneParams())
target = ctx.create_render_target(rf.RenderTargetConfig(8, 8))
read = rf.ReadRequest(target)
read.set_buffer(np.zeros((8, 8, 4), np.uint8))
for viewport in (rf.Rect(0, 0, 2**31 - 1, 8), rf.Rect(16000, 0, 1000, 8)):
    request = rf.RenderRequest(scene=scene, camera=cam, viewport=viewport, target=target)
    try:
        ctx.render([request], [read])
    except (ValueError, kinevo.EngineError) as e:
        assert "16384" in str(e), e
    else:
        raise AssertionError("accepted")
# The context still draws.
ctx.render([rf.RenderRequest(scene=scene, camera=cam, viewport=rf.Rect(0, 0, 8, 8),
                             target=target)], [read])
""",
    "window title of 16 MiB": """
refused(lambda: _studio.window.Window("x" * (16 << 20), 100, 100, "opengl"), "title")
""",
    "window destroyed under the context": X_WINDOW + """
ctx = rf.Context(rf.ContextConfig(native_window=window))
scene = ctx.create_scene(rf.SceneParams())
frame = ctx.render([rf.RenderRequest(scene=scene, camera=cam, viewport=rf.Rect(0, 0, 64, 64))], [])
ctx.wait_for_frame(frame)
x.XDestroyWindow(display, window)
x.XSync(display, 0)
def draw():
    n = ctx.render([rf.RenderRequest(scene=scene, camera=cam, viewport=rf.Rect(0, 0, 32, 32))], [])
    ctx.wait_for_frame(n)
refused(draw, "X error: BadDrawable")
x.XCloseDisplay(display)
""",
    "errors left by a context that is gone": X_WINDOW + """
ctx = rf.Context(rf.ContextConfig(native_window=window))
scene = ctx.create_scene(rf.SceneParams())
ctx.wait_for_frame(ctx.render(
    [rf.RenderRequest(scene=scene, camera=cam, viewport=rf.Rect(0, 0, 64, 64))], []))
x.XDestroyWindow(display, window)
x.XSync(display, 0)
try:  # the frame meets the missing window on the engine's thread; no one waits for it
    ctx.render([rf.RenderRequest(scene=scene, camera=cam, viewport=rf.Rect(0, 0, 32, 32))], [])
except kinevo.EngineError:
    pass
del scene, ctx
# A new context does not inherit them.
other = rf.Context(rf.ContextConfig())
scene = other.create_scene(rf.SceneParams())
target = other.create_render_target(rf.RenderTargetConfig(8, 8))
read = rf.ReadRequest(target)
read.set_buffer(np.zeros((8, 8, 4), np.uint8))
other.render([rf.RenderRequest(scene=scene, camera=cam, viewport=rf.Rect(0, 0, 8, 8),
                               target=target)], [read])
x.XCloseDisplay(display)
""",
}


@pytest.mark.parametrize("case", CASES)
def test_x_errors_are_reported_not_fatal(case):
    status, out = run_child(PRELUDE + CASES[case] + "\nprint('ok')\n")
    assert status == 0 and out.rstrip().endswith("ok"), out[-3000:]


def test_an_existing_native_window_is_drawn_into():
    status, out = run_child(PRELUDE + X_WINDOW + """
ctx = rf.Context(rf.ContextConfig(native_window=window))
scene = ctx.create_scene(rf.SceneParams())
for size in (64, 48):
    ctx.wait_for_frame(ctx.render(
        [rf.RenderRequest(scene=scene, camera=cam, viewport=rf.Rect(0, 0, size, size))], []))
del scene, ctx
x.XDestroyWindow(display, window)
x.XCloseDisplay(display)
print('ok')
""")
    assert status == 0 and out.rstrip().endswith("ok"), out[-3000:]


def test_every_call_counts_its_frame_also_when_an_x_error_is_raised():
    # Calls after the window is gone: some raise the X error the last frame met (at the start of
    # the call, waiting for the engine), others draw. Each is a frame all the same, so every number
    # returned counts the calls before it, raised or not; the offscreen calls at the end draw.
    status, out = run_child(PRELUDE + X_WINDOW + """
ctx = rf.Context(rf.ContextConfig(native_window=window))
scene = ctx.create_scene(rf.SceneParams())
target = ctx.create_render_target(rf.RenderTargetConfig(8, 8))
read = rf.ReadRequest(target)
read.set_buffer(np.zeros((8, 8, 4), np.uint8))
on_window = ([rf.RenderRequest(scene=scene, camera=cam, viewport=rf.Rect(0, 0, 32, 32))], [])
offscreen = ([rf.RenderRequest(scene=scene, camera=cam, viewport=rf.Rect(0, 0, 8, 8),
                               target=target)], [read])
ctx.wait_for_frame(ctx.render(*on_window))
x.XDestroyWindow(display, window)
x.XSync(display, 0)
outcomes = []
for call in [on_window] * 5 + [offscreen] * 2:
    try:
        outcomes.append(ctx.render(*call))
    except kinevo.EngineError as e:
        assert "X error: BadDrawable" in str(e), e
        outcomes.append("raised")
x.XCloseDisplay(display)
print("OUTCOMES " + json.dumps(outcomes))
""")
    assert status == 0, out[-3000:]
    line = next(line for line in out.splitlines() if line.startswith("OUTCOMES "))
    outcomes = json.loads(line[len("OUTCOMES "):])
    assert "raised" in outcomes and outcomes[-1] != "raised", outcomes
    assert all(o == "raised" or o == i + 2 for i, o in enumerate(outcomes)), outcomes

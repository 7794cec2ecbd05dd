"""ImguiBridge.update in programs that do not render every frame, and beside a streamed interface's
uploads on another thread. Each case runs in a child process: the faults these guard against end
the interpreter."""
import json
import os
import sys

import process_ends

SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")

# Shared by the children: a render context with a scene for the bridge, and the resident memory
# (draw_interface renders the bridge's scene into a small target and reads it back).
SETUP = """
import json, os, sys, threading, time
import numpy as np
import kinevo
from kinevo import _studio
from kinevo._studio import headless_ui, ux
from interface_picture import draw_interface
from studio_client.client import HELLO, encode_input

rf = _studio._render_filament

def resident_mib():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20

def bridge_parts():
    ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    scene = ctx.create_scene(rf.SceneParams())
    return ctx, scene, _studio.native_viewer_cc.ImguiBridge(ctx, scene)

"""

# A window's frames, each ended by the bridge and never rendered: NewFrame, a panel,
# bridge.update(), Present. Prints the resident memory after the first 1,000 updates and at the end.
UNRENDERED = SETUP + """
updates = int(sys.argv[1])
window = _studio.window.Window("unrendered", 160, 120, "opengl_headless")
pixels = np.zeros(window.GetWidth() * window.GetHeight() * 3, np.uint8)
ctx, scene, bridge = bridge_parts()
warm = None
for n in range(updates):
    window.NewFrame()
    ux.console_gui()
    bridge.update()
    window.Present(pixels)
    if n == 999:
        warm = resident_mib()
print(json.dumps({"warm": warm, "end": resident_mib()}))
"""


def run_child(code, *args):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    proc = process_ends.run([sys.executable, "-c", code, *map(str, args)], env=env,
                            capture_output=True, text=True)
    assert proc.returncode == 0, f"status {proc.returncode}: {proc.stderr[-3000:]}"
    return json.loads(proc.stdout.splitlines()[-1])


def test_updates_without_a_render_neither_end_the_process_nor_pile_up_memory():
    """Each update remakes the draw lists' meshes; with no render between, the engine's commands
    that free the old ones must still run (the process died within 1,300 to 6,250 updates, its
    memory growing by about 12 MiB a thousand)."""
    found = run_child(UNRENDERED, 8000)
    if not SANITIZED:  # the sanitizer's quarantine holds freed memory back for a while
        assert found["end"] - found["warm"] < 24, found


# The main thread draws an interface's frames; a render thread holding every renderer object ends
# each frame with ImguiBridge.update and renders it; a third thread keeps uploading images to the
# interface, at one size (an update of the texture) and at alternating sizes (a new image each
# time, the old one freed). Prints the frames rendered and what the render thread raised.
UPLOADS = SETUP + """
import queue
frames_wanted = int(sys.argv[1])
ui = headless_ui.HeadlessUi("streamed")
ui.start_session(HELLO)
jobs, done = queue.Queue(), queue.Queue()
stop = threading.Event()

def render_thread():
    ctx, scene, bridge = bridge_parts()
    target = ctx.create_render_target(rf.RenderTargetConfig(64, 48))
    while jobs.get():
        try:
            bridge.update()
            draw_interface(ctx, scene, target, 64, 48)
            done.put(None)
        except Exception as e:
            done.put(repr(e))
    del bridge, target, scene, ctx

images = [bytes([n]) * (512 * 512 * 4) for n in (0, 255)]

def upload_thread():
    same, moving, n = 0, 0, 0
    while not stop.is_set():
        same = ui.upload_image(same, images[n % 2], 512, 512, 4)
        side = 256 + 256 * (n % 2)
        moving = ui.upload_image(moving, bytes(side * side * 3), side, side, 3)
        n += 1

threads = [threading.Thread(target=render_thread), threading.Thread(target=upload_thread)]
for thread in threads:
    thread.start()
frames, errors = 0, []
try:
    while frames < frames_wanted:
        ui.push_input(encode_input(viewport=(320, 240)))
        if not ui.new_frame():
            continue
        ux.console_gui()
        jobs.put(True)
        error = done.get()  # the test bounds the child by its own time, not the wall clock
        if error:
            errors.append(error)
        frames += 1
finally:
    stop.set()
    jobs.put(False)
    for thread in threads:
        thread.join()
ui.end_session()
print(json.dumps({"frames": frames, "errors": errors[:5]}))
"""


def test_uploads_on_a_third_thread_beside_a_render_thread_ending_the_interfaces_frames():
    """The bridge's Render and texture requests read the interface's images under the image lock
    that the interface's own end_frame takes: no upload changes or frees one meanwhile."""
    assert run_child(UPLOADS, 300) == {"frames": 300, "errors": []}

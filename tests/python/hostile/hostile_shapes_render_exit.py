"""Shapes of a process's two ends beside a render context's life.

daemon-render-exit: a daemon thread loops over a context's whole life, made, drawn with three
times into a small target ("context"), or made on a window's native window and drawn into it
("window"), and dropped with it, while the main thread sleeps 1 to 3 s and ends with sys.exit(3).
The exit meets the thread anywhere: inside a making, a frame, a drop, or between them; the
process must end with status 3 every time, never by a signal.

fork-amid-first-context: a thread makes the process's first context while the main thread forks
0 to 0.3 s later; the child only ends, with sys.exit(0). On a machine busy enough to keep the
making past the fork's wait of 10 s, the fork goes ahead amid the making, while the driver is half
started; the child must still end with status 0.

Both draw their randomness when the runs are made; --scale multiplies the number of runs (100 of
each with --scale 34 and 50)."""
import random
import sys
import threading
import time

import numpy as np

import process_ends
from hostile_shapes import DAEMON_EXIT_CPU_SECONDS, EXIT_STATUS, Run, _fork_child, _wrong

DAEMON_RUNS_PER_VARIANT = 3
FORK_RUNS = 2


def runs_daemon_render_exit(listing, scale):
    count = max(1, round(DAEMON_RUNS_PER_VARIANT * scale))
    return [Run("daemon-render-exit", f"{variant} {i}",
                dict(variant=variant, sleep=round(random.uniform(1, 3), 2)), timeout=90,
                expect_rc=EXIT_STATUS, cpu_seconds=DAEMON_EXIT_CPU_SECONDS)
            for variant in ("context", "window") for i in range(count)]


def runs_fork_amid_first_context(listing, scale):
    count = max(1, round(FORK_RUNS * scale))
    return [Run("fork-amid-first-context", str(i), dict(delay=round(random.uniform(0, 0.3), 3)),
                timeout=600) for i in range(count)]


def _camera(rf):
    return rf.Camera(pos=(0, 0, 5), forward=(0, 0, -1), up=(0, 1, 0), frustum_bottom=-0.5,
                     frustum_top=0.5, frustum_near=1, frustum_far=100)


def _context_life(rf):
    context = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    target = context.create_render_target(rf.RenderTargetConfig(16, 16))
    request = rf.RenderRequest(context.create_scene(rf.SceneParams()), _camera(rf),
                               rf.Rect(0, 0, 16, 16), target)
    read = rf.ReadRequest(target)
    read.set_buffer(np.zeros((16, 16, 4), np.uint8))
    for _ in range(3):
        context.render([request], [read])


def _window_life(rf, window_module):
    window = window_module.Window("daemon", 64, 64, "opengl")
    context = rf.Context(rf.ContextConfig(native_window=window.GetNativeWindowHandle()))
    scene = context.create_scene(rf.SceneParams())
    context.render([rf.RenderRequest(scene, _camera(rf), rf.Rect(0, 0, 64, 64), None)], [])
    del scene, context, window


def child_daemon_render_exit(p):
    from kinevo import _studio

    rf = _studio._render_filament

    def loop():
        while True:
            if p["variant"] == "context":
                _context_life(rf)
            else:
                _window_life(rf, _studio.window)

    threading.Thread(target=loop, daemon=True).start()
    time.sleep(p["sleep"])
    sys.exit(EXIT_STATUS)


def child_fork_amid_first_context(p):
    from kinevo import _studio

    rf = _studio._render_filament

    def make():
        rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))

    maker = threading.Thread(target=make)
    maker.start()
    time.sleep(p["delay"])
    began = time.monotonic()
    pid = _fork_child(lambda: sys.exit(0))
    waited = time.monotonic() - began

    try:
        status = process_ends.wait_while_working(pid)
    finally:
        maker.join()
    end = "hang" if status is None else process_ends.described(status)
    print(f"the fork waited {waited:.1f} s", flush=True)
    if end != "exit(0)":
        _wrong(f"the child forked beside the first making ended {end}")

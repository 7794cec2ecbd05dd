"""Shapes of what a fork and an exit wait for.

fork-beside-reports: a thread renders frames that report (a target without a read request) to an
engine log handler written in Python, while the main thread forks children (os.fork, or
multiprocessing's fork start method) that make a context of their own and draw. The handler needs
the interpreter lock the forking thread holds: no fork may wait on it, and every child draws.

exit-beside-modules: a script ends while daemon threads are inside long calls of several modules
(kinevo.step, Batch.step, with a native control callback of 50 ms a step, and a thread rendering
frames, or one render call of minutes, tests/mirror_hall.py): it exits with its own status within
15 s of its end, since the calls of every module and the renderer's frames share one exit deadline
of 10 s, and nothing waits after it (the OpenGL driver's exit handler joins threads that a busy
machine runs late)."""
import os
import subprocess
import threading
import time

import numpy  # noqa: F401 - imported before the render thread starts: a child forked while a
# thread of its parent imports a module waits for that module's import lock forever

import child_bounds
import process_ends
from hostile_shapes import (EXIT_STATUS, PYTHON, Run, _fork_child, _render_check, _wait_child,
                            _wrong)
from loop_gate import LoopGate

CHILDREN_PER_RUN = 8
REFUSED = 4  # a child's status when making its context was refused
# Far above a fork's wait for a frame, well below the fork's bound of 10 s.
LONGEST_FORK_SECONDS = 5
# Halfway between one exit deadline (10 s) and two: a module that waited a deadline of its own
# fails it, while a busy machine may stretch the rest of the exit by seconds (14.2 s was seen at
# a load of 40 on 8 cores).
EXIT_WITHIN_SECONDS = 15
# The helpers shared by the tests of several folders.
TESTS = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def runs_fork_beside_reports(listing, scale):
    return [Run("fork-beside-reports", way, dict(way=way), timeout=240)
            for way in ("fork", "multiprocessing")]


def runs_exit_beside_modules(listing, scale):
    # The first frame of the reflections compiles their shaders: a minute or more on a busy machine.
    return [Run("exit-beside-modules", "+".join(works), dict(works=works), timeout=420)
            for works in (["step", "batch"], ["step", "batch", "render"], ["reflections"])]


def _draw_and_exit():
    from kinevo import _studio

    rf = _studio._render_filament
    try:
        context = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    except RuntimeError:
        os._exit(REFUSED)
    os._exit(EXIT_STATUS if _render_check(rf, context) else 5)


def _reporting_renders(rf, gate, rendered):
    import kinevo

    context = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    scene = context.create_scene(rf.SceneParams())
    target = context.create_render_target(rf.RenderTargetConfig(16, 16))
    cam = rf.Camera(pos=(0, 0, 5), forward=(0, 0, -1), up=(0, 1, 0), frustum_bottom=-0.5,
                    frustum_top=0.5, frustum_near=1, frustum_far=100)
    request = rf.RenderRequest(scene, cam, rf.Rect(0, 0, 16, 16), target)
    while gate.next():
        try:
            context.render([request], [])
        except kinevo.EngineError:
            rendered.set()


def child_fork_beside_reports(p):
    import ctypes

    import kinevo
    from kinevo import _studio

    rf = _studio._render_filament
    engine = ctypes.CDLL(os.path.join(os.path.dirname(kinevo.__file__), "libkinevo.so"))
    handler = ctypes.CFUNCTYPE(None, ctypes.c_void_p)(lambda record: time.sleep(0.002))
    engine.kvu_setLogHandler(ctypes.cast(handler, ctypes.c_void_p))
    # The renders run while a child is forked and wait while it is waited for.
    gate, rendered = LoopGate(), threading.Event()
    renderer = threading.Thread(target=_reporting_renders, args=(rf, gate, rendered))
    renderer.start()
    ends, forks = [], []
    try:
        if not child_bounds.set_while_alive(rendered, renderer):
            _wrong("the render thread reported nothing")
            return
        for _ in range(CHILDREN_PER_RUN):
            gate.release([renderer])
            began = time.monotonic()
            if p["way"] == "fork":
                pid = _fork_child(_draw_and_exit)
                forks.append(time.monotonic() - began)
                gate.hold()
                ends.append(_wait_child(pid))
            else:
                process = process_ends.start_forked_process(_draw_and_exit)
                forks.append(time.monotonic() - began)
                gate.hold()
                code = process_ends.join_while_working(process)
                ends.append("hang" if code is None else process_ends.described_code(code))
    finally:
        gate.stop()
        renderer.join()
    bad = [end for end in ends if end != f"exit({EXIT_STATUS})"]
    if bad:
        _wrong(f"children forked beside reporting renders ({p['way']}) ended {bad}")
    if max(forks) > LONGEST_FORK_SECONDS:
        _wrong(f"forks beside reporting renders ({p['way']}) took up to {max(forks):.1f} s")


# The script whose end is timed, with the works the run names.
EXIT_SCRIPT = """
import ctypes
import sys
import threading
import time

import numpy as np

import kinevo
import kinevo._callbacks
from kinevo import _studio
from kinevo._batch import Batch

works = sys.argv[2].split("+")
kinevo._callbacks.set_kvcb_control(ctypes.CDLL(sys.argv[1]).kv_test_slow_control)
model = kinevo.load_model("sample")
started = threading.Semaphore(0)


def step():
    data = kinevo.KvData(model)
    started.release()
    kinevo.step(model, data, 2000)


def batch():
    b = Batch(model, 1, nthread=1)
    started.release()
    b.step(nstep=2000)


def render():
    rf = _studio._render_filament
    context = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    scene = context.create_scene(rf.SceneParams())
    target = context.create_render_target(rf.RenderTargetConfig(16, 16))
    cam = rf.Camera(pos=(0, 0, 5), forward=(0, 0, -1), up=(0, 1, 0), frustum_bottom=-0.5,
                    frustum_top=0.5, frustum_near=1, frustum_far=100)
    request = rf.RenderRequest(scene, cam, rf.Rect(0, 0, 16, 16), target)
    read = rf.ReadRequest(target)
    read.set_buffer(np.zeros((16, 16, 4), np.uint8))
    context.render([request], [read])
    started.release()
    while True:
        context.render([request], [read])


def reflections():
    from mirror_hall import render_mirror_hall

    render_mirror_hall(started.release)


for work in works:
    threading.Thread(target=globals()[work], daemon=True).start()
for _ in works:
    started.acquire()  # the runner bounds the child by its own time, not the wall clock
time.sleep(0.5)
print("script ends", time.monotonic(), flush=True)
sys.exit(%d)
""" % EXIT_STATUS


def _slow_control_shim():
    import kinevo

    build = os.environ.get("KV_BUILD_DIR") or os.path.join(os.path.dirname(kinevo.__file__),
                                                           "..", "..")
    return os.path.join(build, "test_modules", "libkv_slow_control.so")


def child_exit_beside_modules(p):
    # The tests folder holds the long render (mirror_hall.py).
    path = os.pathsep.join(part for part in (TESTS, os.environ.get("PYTHONPATH")) if part)
    env = dict(os.environ, KV_TEST_CONTROL_CALLS=os.path.join(os.getcwd(), "calls"),
               PYTHONPATH=path)
    proc = process_ends.start(
        [PYTHON, "-c", EXIT_SCRIPT, _slow_control_shim(), "+".join(p["works"])], env=env,
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        output, _ = child_bounds.communicate(proc)
    except child_bounds.ChildHung as hung:
        _wrong(f"the script beside {p['works']} did not end: {str(hung)[-300:]}")
        return
    ended = time.monotonic()
    ends = [float(line.split()[2]) for line in output.splitlines()
            if line.startswith("script ends")]
    if proc.returncode != EXIT_STATUS or not ends:
        end = process_ends.described_code(proc.returncode)
        _wrong(f"the script beside {p['works']} ended with {end}: {output[-300:]}")
    elif ended - ends[0] > EXIT_WITHIN_SECONDS:
        _wrong(f"the process beside {p['works']} ended {ended - ends[0]:.1f} s after its script")

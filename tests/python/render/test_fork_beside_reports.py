"""A fork beside a thread whose renders report to an engine log handler written in Python.

The report runs inside the frame, and the handler needs the interpreter lock, which the forking
thread holds while its fork waits for the frame: the fork must not wait on that lock (it would
wait out its whole bound and make a child that refuses render contexts). Everything runs in a
child interpreter, whose forked children are each waited for within child_bounds' bounds."""
from forked_children import FORK, forked_outcomes
from render_support import run_child

FORKS = 20

CHILD = FORK + """
import ctypes
import os
import threading
import time

import kinevo
from kinevo import _studio

rf = _studio._render_filament
engine = ctypes.CDLL(os.path.join(os.path.dirname(kinevo.__file__), "libkinevo.so"))
HANDLER = ctypes.CFUNCTYPE(None, ctypes.c_void_p)
reports = []


def on_record(record):
    reports.append(1)
    time.sleep(0.005)  # a handler that takes its time: forks often begin while it runs


handler = HANDLER(on_record)
engine.kvu_setLogHandler(ctypes.cast(handler, ctypes.c_void_p))


def context():
    return rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))


stop = threading.Event()
rendered = threading.Event()


def render():
    ctx = context()
    scene = ctx.create_scene(rf.SceneParams())
    target = ctx.create_render_target(rf.RenderTargetConfig(16, 16))
    cam = rf.Camera(pos=(0, 0, 5), forward=(0, 0, -1), up=(0, 1, 0), frustum_bottom=-0.5,
                    frustum_top=0.5, frustum_near=1, frustum_far=100)
    request = rf.RenderRequest(scene, cam, rf.Rect(0, 0, 16, 16), target)
    while not stop.is_set():
        try:
            ctx.render([request], [])  # a target without a read request: reported
        except kinevo.EngineError:
            rendered.set()


renderer = threading.Thread(target=render)
renderer.start()
try:
    rendered.wait()  # the test bounds the child by its own time, not the wall clock
    waits = []
    for i in range(%(forks)d):
        began = time.monotonic()
        in_forked_child(f"f{i}", context)
        waits.append(time.monotonic() - began)
    print("longest fork and child", round(max(waits), 1), flush=True)
finally:
    stop.set()
    renderer.join()
print("reports", len(reports), flush=True)
""" % dict(forks=FORKS)


def test_forks_beside_renders_reporting_to_a_python_log_handler_make_children_that_draw():
    code, output = run_child(CHILD)
    assert code == 0, output
    # Every child made its own context: no fork went ahead amid the frame's driver work.
    assert forked_outcomes(output) == {f"f{i}": 0 for i in range(FORKS)}, output

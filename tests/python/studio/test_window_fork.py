"""The Studio's window in children made by fork(), under a virtual X display. A child shares the
socket of the parent's display connection: whatever it sent or read there would break the
parent's stream (the parent died of it, even after a child that only exited). The child refuses
the window and leaves it alone at its end; the parent goes on showing frames. Everything runs in a
fresh interpreter, whose forked children are each waited for within the bounds of child_bounds."""
import os
import signal
import sys

from child_attempts import ATTEMPT, attempt_outcomes
from forked_children import FORK, forked_outcomes
import process_ends

INHERITED = ("The window's display connection was opened in another process (before fork()); "
             "make and use windows in that process only.")


def test_a_child_refuses_the_window_and_the_parent_keeps_showing_frames():
    code = ATTEMPT + FORK + """
import gc
import numpy as np
from kinevo import _studio

window = _studio.window
w = window.Window("fork", 64, 32, "opengl_headless")
frame = np.zeros((32, 64, 3), np.uint8)


def show():
    still_open = w.NewFrame()
    w.Present(frame)
    return still_open


def use():
    attempt("NewFrame", w.NewFrame)
    attempt("Present", lambda: w.Present(frame))
    attempt("Window", lambda: window.Window("child", 64, 32, "opengl_headless"))


def drop():
    global w
    del w
    gc.collect()


print("parent shows", show())
in_forked_child("use", use)
in_forked_child("drop", drop)
in_forked_child("keep", lambda: None)
for _ in range(3):
    print("parent shows", show())
del w
print("parent closed its window")
"""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    result = process_ends.run([sys.executable, "-c", code], env=env, capture_output=True,
                              text=True)
    out = result.stdout + result.stderr
    assert result.returncode == 0, out
    assert forked_outcomes(out) == {"use": 0, "drop": 0, "keep": 0}, out
    found = attempt_outcomes(out, ("accepted", "EngineError", "RuntimeError"))
    assert found == {name: ("EngineError", INHERITED) for name in ("NewFrame", "Present", "Window")}
    assert result.stdout.count("parent shows True") == 4, out
    assert "parent closed its window" in out


def test_a_child_makes_its_own_window_unless_one_made_before_fork_is_alive():
    # SDL's video is given back with the last window, so a child forked while no window lives
    # opens its own display connection; one forked beside a live window shares the parent's.
    code = ATTEMPT + FORK + """
import gc
from kinevo import _studio

window = _studio.window


def own_window():
    def make_and_show():
        w = window.Window("child", 64, 32, "opengl_headless")
        still_open = w.NewFrame()
        w.Present(bytes(w.GetWidth() * w.GetHeight() * 3))
        assert still_open and w.NewFrame()
    attempt("own", make_and_show)


def refused():
    attempt("refused", lambda: window.Window("child", 64, 32, "opengl_headless"))


def parent_shows(name):
    w = window.Window(name, 64, 32, "opengl_headless")
    w.NewFrame()
    w.Present(bytes(w.GetWidth() * w.GetHeight() * 3))
    print("parent shows", w.NewFrame())
    return w


w = parent_shows("dropped")
del w
gc.collect()
in_forked_child("after_drop", own_window)
w = parent_shows("kept")
in_forked_child("beside_live", refused)
del w
gc.collect()
in_forked_child("after_second_drop", own_window)
parent_shows("last")
"""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    result = process_ends.run([sys.executable, "-c", code], env=env, capture_output=True,
                              text=True)
    out = result.stdout + result.stderr
    assert result.returncode == 0, out
    assert forked_outcomes(out) == {"after_drop": 0, "beside_live": 0, "after_second_drop": 0}, out
    found = attempt_outcomes(out, ("accepted", "EngineError", "RuntimeError", "AssertionError"))
    assert found == {"own": ("accepted", ""), "refused": ("EngineError", INHERITED)}, out
    assert out.count("own accepted") == 2, out
    assert result.stdout.count("parent shows True") == 3, out


def test_a_child_forked_beside_a_live_window_ends_on_sigterm():
    # SDL's start turns SIGTERM into a quit request for the windows' next frame. In a child that
    # request would go to the parent's SDL, which nothing there reads: the child puts back the
    # handler SDL found, and SIGTERM ends it (multiprocessing's terminate(), say).
    code = """
import os
import signal
import time

import process_ends
from kinevo import _studio

w = _studio.window.Window("parent", 64, 32, "opengl_headless")
read, write = os.pipe()
pid = process_ends.fork()
if pid == 0:
    os.close(read)
    os.write(write, b"x")
    time.sleep(60)
    os._exit(0)
os.close(write)
os.read(read, 1)
os.kill(pid, signal.SIGTERM)
status = process_ends.wait_while_working(pid)
if status is None:
    print("child lived on", flush=True)
else:
    print("child ended", process_ends.exit_code(status), flush=True)
print("parent shows", w.NewFrame())
"""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    result = process_ends.run([sys.executable, "-c", code], env=env, capture_output=True,
                              text=True)
    out = result.stdout + result.stderr
    assert result.returncode == 0, out
    assert f"child ended {-signal.SIGTERM}" in result.stdout, out
    assert "parent shows True" in result.stdout, out

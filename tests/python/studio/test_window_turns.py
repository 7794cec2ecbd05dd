"""Windows used from several threads while the engine code inside a window call runs Python.

Making, NewFrame, Present and dropping a window take turns on one lock, without the interpreter
lock; the engine code they run may call a Python log handler or the Python warning hook, which
waits for the interpreter lock. A call that waited for a window's turn holding the interpreter
lock would hang both threads for good. Each case runs in a child interpreter within the bounds of
child_bounds, so a hang fails the case instead of blocking the run."""
import os
import shutil
import sys

import pytest

import kinevo

import process_ends


# The other thread's call is made while Present, holding the windows' turn, is inside the Python
# log handler of its error report: the handler lets the interpreter lock go until the other call
# has begun, then asks for it back.
LOG_HANDLER_DURING_PRESENT = """
import ctypes, os, sys, threading, time
import kinevo
from kinevo import _studio

window = _studio.window
engine = ctypes.CDLL(os.path.join(os.path.dirname(kinevo.__file__), "libkinevo.so"))
engine.kvu_setLogHandler.argtypes = [ctypes.c_void_p]
engine.kvu_setLogHandler.restype = ctypes.c_void_p

w = window.Window("present", 64, 32, "opengl_headless")
other = window.Window("other", 32, 16, "opengl_headless")
begun = threading.Event()
results = []


def other_call():
    global other
    begun.set()
    if sys.argv[1] == "GetWidth":
        results.append(w.GetWidth() >= 64)
    else:
        del other
        results.append(True)


thread = threading.Thread(target=other_call)
records = []


@ctypes.CFUNCTYPE(None, ctypes.c_void_p)
def handler(record):
    records.append(ctypes.string_at(record + 8).decode())
    if not thread.is_alive() and not begun.is_set():
        thread.start()
        begun.wait()
        time.sleep(0.2)  # lets the other call go into the module


engine.kvu_setLogHandler(ctypes.cast(handler, ctypes.c_void_p))
try:
    w.Present(b"x")
except RuntimeError as e:
    print("Present", type(e).__name__)
thread.join()
engine.kvu_setLogHandler(None)
expected = "Offscreen mode expects RGB buffer of size %d" % (w.GetWidth() * w.GetHeight() * 3)
print(records == [expected], results == [True])
w.Present(bytes(w.GetWidth() * w.GetHeight() * 3))
print(w.NewFrame())
"""

# Two threads make and drop windows; each making warns about the missing font through the Python
# warning hook, which waits for the interpreter lock while its thread holds the windows' turn.
CHURN_WITH_WARNING_HOOK = """
import threading
import kinevo
import kinevo._callbacks
from kinevo import _studio

warnings = []
kinevo._callbacks.set_kvu_user_warning(warnings.append)


def churn():
    for _ in range(40):
        w = _studio.window.Window("churn", 32, 16, "opengl_headless")
        try:
            w.NewFrame()
        except RuntimeError as e:  # the other thread's frame is in progress: one at a time
            if not str(e).startswith("Another thread's Dear ImGui frame is in progress"):
                raise
        del w


threads = [threading.Thread(target=churn) for _ in range(2)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(len(warnings) >= 80, all("Cannot open file" in text for text in warnings))
"""


def run_child(source, *args, pythonpath=None):
    path = [pythonpath] if pythonpath else []
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(path + [p for p in sys.path if p]))
    proc = process_ends.run([sys.executable, "-c", source, *args], env=env, capture_output=True,
                            text=True)
    assert proc.returncode == 0, proc.stderr[-2000:]
    return proc.stdout.split()


@pytest.mark.parametrize("other_call", ["GetWidth", "drop another window"])
def test_a_python_log_handler_inside_present_beside_another_threads_call(other_call):
    assert run_child(LOG_HANDLER_DURING_PRESENT, other_call) == [
        "Present", "EngineError", "True", "True", "True"]


@pytest.fixture
def package_without_a_font(tmp_path):
    """A copy of the kinevo package whose asset folder lacks one of the Studio's fonts."""
    source = os.path.dirname(kinevo.__file__)
    copy = tmp_path / "kinevo"
    shutil.copytree(source, copy, symlinks=True,
                    ignore=shutil.ignore_patterns("__pycache__", "fontawesome-webfont.ttf"))
    assert (copy / "assets").is_dir() and not (copy / "assets" / "fontawesome-webfont.ttf").exists()
    return str(tmp_path)


def test_two_threads_make_and_drop_windows_with_a_python_warning_hook(package_without_a_font):
    assert run_child(CHURN_WITH_WARNING_HOOK, pythonpath=package_without_a_font) == [
        "True", "True"]

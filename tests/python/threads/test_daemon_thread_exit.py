"""A script that ends while daemon threads are inside native calls that let go of the interpreter
lock exits with its own status.

At shutdown the interpreter ends a daemon thread that asks for the lock back (pthread_exit, which
unwinds the thread's C++ frames). Each case starts daemon threads that loop over one such call and
ends the main thread with sys.exit(3) while they run: the child must exit with 3, never abort.
The ending is a race, so each case runs several children of several threads: one abort among
them fails the case."""
import os
import sys
import textwrap
import time

import pytest

import process_ends

STATUS = 3
THREADS = 4
RUNS = 4

# The body of make_work() in the child: sets `work`, the call a daemon thread repeats.
SHAPES = {
    "headless_push_input": """
        from kinevo import _studio
        ui = _studio.headless_ui.HeadlessUi("daemon")
        work = lambda: ui.push_input(b"not an input message")
    """,
    "headless_new_and_end_frame": """
        from kinevo import _studio
        ui = _studio.headless_ui.HeadlessUi("daemon")
        def work():
            ui.new_frame()
            ui.end_frame()
    """,
    "render_context_flush": """
        from kinevo import _studio
        rf = _studio._render_filament
        context = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
        work = context.flush
    """,
    # A render keeps its scene, target and pixel buffer alive while the lock is released.
    "render_context_render": """
        import numpy as np
        from kinevo import _studio
        rf = _studio._render_filament
        context = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
        scene = context.create_scene(rf.SceneParams())
        target = context.create_render_target(rf.RenderTargetConfig(16, 16))
        camera = rf.Camera(pos=(0, 0, 5), forward=(0, 0, -1), up=(0, 1, 0), frustum_bottom=-0.5,
                           frustum_top=0.5, frustum_near=1, frustum_far=100)
        request = rf.RenderRequest(scene, camera, rf.Rect(0, 0, 16, 16), target)
        read = rf.ReadRequest(target)
        read.set_buffer(np.zeros((16, 16, 4), np.uint8))
        work = lambda: context.render([request], [read])
    """,
    # Contexts made and dropped: a thread that the interpreter ends as it takes the lock back
    # after a making unwinds through the new context, whose engine then shut down while exit()
    # unloaded the driver under the engine's thread.
    "render_context_made_and_dropped": """
        from kinevo import _studio
        rf = _studio._render_filament
        work = lambda: rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    """,
    # A window dropped on a daemon thread waits for the windows' turn without the interpreter
    # lock, inside the holder's destructor, where the thread cannot be unwound; each window made
    # after the last one went starts SDL's video again.
    "window_made_and_dropped": """
        from kinevo import _studio
        work = lambda: _studio.window.Window("daemon", 32, 16, "opengl_headless")
    """,
    "window_frames": """
        from kinevo import _studio
        w = _studio.window.Window("daemon", 32, 16, "opengl_headless")
        frame = bytes(w.GetWidth() * w.GetHeight() * 3)
        def work():
            # One frame at a time: another thread's frame start is refused while one runs.
            try:
                w.NewFrame()
            except RuntimeError as e:
                if not str(e).startswith("Another thread's Dear ImGui frame is in progress"):
                    raise
                return
            w.Present(frame)
            w.GetWidth()
    """,
    "engine_step": """
        model = kinevo.load_model("sample")
        data = kinevo.KvData(model)
        work = lambda: kinevo.step(model, data, 5)
    """,
    # The Python control callback takes the lock back from inside the engine's step.
    "engine_step_with_python_callback": """
        kinevo._callbacks.set_kvcb_control(lambda m, d: None)
        model = kinevo.load_model("sample")
        data = kinevo.KvData(model)
        work = lambda: kinevo.step(model, data, 5)
    """,
    "batch_step": """
        from kinevo._batch import Batch
        batch = Batch(kinevo.load_model("sample"), 4, nthread=2)
        work = lambda: batch.step(nstep=5)
    """,
    # Positions that are not numbers make every simulation warn on the batch's worker threads,
    # whose Python warning hook takes the lock on a thread the interpreter did not start.
    "batch_workers_warning_to_python": """
        from kinevo._batch import Batch
        kinevo._callbacks.set_kvu_user_warning(lambda message: None)
        batch = Batch(kinevo.load_model("sample"), 8, nthread=4)
        state = batch.state()
        offset, size = batch.state_component(1 << 1)
        def work():
            state[:, offset:offset + size] = float("nan")
            batch.step()
    """,
}

CHILD = """
import os
import sys
import threading
import traceback

import kinevo


def make_work():
{setup}
    return work


started = threading.Semaphore(0)


def loop():
    try:
        work = make_work()
        work()
        started.release()
        while True:
            work()
    except BaseException:
        traceback.print_exc()
        sys.stderr.flush()
        os._exit(4)


for _ in range({threads}):
    threading.Thread(target=loop, daemon=True).start()
for _ in range({threads}):
    started.acquire()  # the test bounds the child by its own time, not the wall clock
sys.exit({status})
"""


def run_child(source):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    proc = process_ends.run([sys.executable, "-c", source], env=env, capture_output=True,
                            text=True)
    return proc.returncode, proc.stdout + proc.stderr


@pytest.mark.parametrize("shape", SHAPES)
def test_script_ending_during_a_released_call_exits_with_its_status(shape):
    setup = textwrap.indent(textwrap.dedent(SHAPES[shape]).strip(), "    ")
    source = CHILD.format(setup=setup, threads=THREADS, status=STATUS)
    for run in range(RUNS):
        code, output = run_child(source)
        assert (code, "terminate called" in output) == (STATUS, False), (run, output)


NATIVE_WORK_AT_EXIT = """
import ctypes
import os
import sys
import threading
import time

import kinevo
import kinevo._callbacks

control = ctypes.CDLL(sys.argv[1]).kv_test_slow_control
kinevo._callbacks.set_kvcb_control(control)
model = kinevo.load_model("sample")
data = kinevo.KvData(model)
threading.Thread(target=kinevo.step, args=(model, data, 20), daemon=True).start()
while not os.path.exists(os.environ["KV_TEST_CONTROL_CALLS"]):
    time.sleep(0.001)
sys.exit(3)
"""


def test_the_process_exits_once_a_daemon_threads_native_call_has_ended(tmp_path):
    # The step's 20 calls of a native control callback take a second without the interpreter
    # lock; the script ends during the first. Exiting then would destroy the libraries' static
    # objects under the step (the renderer's, in a context made there): the process waits for
    # the call, then ends the thread as it asks for the lock.
    shim = next(os.path.join(p, "libkv_slow_control.so") for p in sys.path
                if os.path.isfile(os.path.join(p, "libkv_slow_control.so")))
    calls = tmp_path / "calls"
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p),
               KV_TEST_CONTROL_CALLS=str(calls))
    proc = process_ends.run([sys.executable, "-c", NATIVE_WORK_AT_EXIT, shim], env=env,
                            capture_output=True, text=True)
    assert proc.returncode == STATUS, proc.stdout + proc.stderr
    assert calls.read_text() == "c" * 20


def native_piece(name):
    """The path of a native test library (tests/python/threads/CMakeLists.txt) on the path."""
    file = f"libkv_{name}.so"
    return next(os.path.join(p, file) for p in sys.path if os.path.isfile(os.path.join(p, file)))


def slow_control_shim():
    return native_piece("slow_control")


LONG_CALLS_AT_EXIT = """
import ctypes
import os
import sys
import threading
import time

import numpy as np

import kinevo
import kinevo._callbacks
from kinevo import _studio
from kinevo._batch import Batch

kinevo._callbacks.set_kvcb_control(ctypes.CDLL(sys.argv[1]).kv_test_slow_control)
model = kinevo.load_model("sample")
data = kinevo.KvData(model)
batch = Batch(model, 1, nthread=1)
rf = _studio._render_filament
rendered = threading.Event()


def render():
    context = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    scene = context.create_scene(rf.SceneParams())
    target = context.create_render_target(rf.RenderTargetConfig(16, 16))
    camera = rf.Camera(pos=(0, 0, 5), forward=(0, 0, -1), up=(0, 1, 0), frustum_bottom=-0.5,
                       frustum_top=0.5, frustum_near=1, frustum_far=100)
    request = rf.RenderRequest(scene, camera, rf.Rect(0, 0, 16, 16), target)
    read = rf.ReadRequest(target)
    read.set_buffer(np.zeros((16, 16, 4), np.uint8))
    while True:
        context.render([request], [read])
        rendered.set()


# A window call that holds the windows' turn past the exit: its report (too few pixels) goes to
# an engine log handler that sleeps in native code, without the interpreter lock, for a minute.
libc = ctypes.CDLL(None)
engine = ctypes.CDLL(os.path.join(os.path.dirname(kinevo.__file__), "libkinevo.so"))
engine.kvu_setLogHandler.argtypes = [ctypes.c_void_p]
presenting = threading.Event()


def asleep_in_native_code(record):
    if threading.current_thread().name == "presenter":
        presenting.set()
        libc.sleep(60)


handler = ctypes.CFUNCTYPE(None, ctypes.c_void_p)(asleep_in_native_code)
window = _studio.window.Window("exit", 64, 32, "opengl_headless")


def present():
    try:
        window.Present(b"x")
    except kinevo.EngineError:
        pass


# Calls of 50 ms a step (the native control callback), far longer than the exit waits: one in
# the engine's module, one in the batch module, a thread rendering frames in the Studio's, and
# the window call above.
threading.Thread(target=kinevo.step, args=(model, data, 2000), daemon=True).start()
threading.Thread(target=batch.step, kwargs=dict(nstep=2000), daemon=True).start()
threading.Thread(target=render, daemon=True).start()
engine.kvu_setLogHandler(ctypes.cast(handler, ctypes.c_void_p))
threading.Thread(target=present, name="presenter", daemon=True).start()
rendered.wait()  # the test bounds the child by its own time, not the wall clock
presenting.wait()
time.sleep(0.5)
print("script ends", time.monotonic(), flush=True)
sys.exit(3)
"""


def run_until_exit(script, argument, stdin=None, **variables):
    """Runs `script` with `argument`, the extra environment `variables` and `stdin` (a file
    descriptor, or None for the test's own) until it exits; returns the process, its output and the
    seconds from the script's "script ends" line to the exit."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p), **variables)
    proc = process_ends.run([sys.executable, "-c", script, argument], env=env, stdin=stdin,
                            capture_output=True, text=True)
    ended = time.monotonic()
    output = proc.stdout + proc.stderr
    script_end = next((float(line.split()[2]) for line in proc.stdout.splitlines()
                       if line.startswith("script ends")), None)
    assert script_end is not None, output
    return proc, output, ended - script_end


def test_an_exit_beside_long_calls_of_several_modules_waits_once_for_them_all(tmp_path):
    # Each module's calls, the renderer's frames after them and the windows' turn last share the
    # process's one exit deadline of 10 s: the process ends within 15 s of the script's end, with
    # its status. 15 s lies halfway to a second deadline (a module waiting one of its own), and
    # leaves a busy machine seconds for the rest of the exit.
    proc, output, after_end = run_until_exit(LONG_CALLS_AT_EXIT, slow_control_shim(),
                                             KV_TEST_CONTROL_CALLS=str(tmp_path / "calls"))
    assert proc.returncode == STATUS, output
    assert after_end < 15, output


# A daemon thread inside one render call of minutes (tests/mirror_hall.py), far past the exit's
# deadline. A C library's exit handler waits 30 s, as the OpenGL driver's does while it
# joins its shader-cache writer threads: they run at the lowest priority, and on a busy machine
# that join took more than a minute after the deadline. Python's atexit function and a C stream's
# buffered text show the end that the process keeps.
LONG_RENDER_AT_EXIT = """
import atexit
import ctypes
import sys
import threading
import time

from mirror_hall import render_mirror_hall

library = ctypes.CDLL(sys.argv[1])
rendering = threading.Event()
threading.Thread(target=render_mirror_hall, args=(rendering.set,), daemon=True).start()
rendering.wait()  # the test bounds the child by its own time, not the wall clock
library.kv_test_add_waiting_exit_handler(30)
library.kv_test_print_unflushed(b"C stream flushed\\n")
atexit.register(print, "Python atexit ran", flush=True)
time.sleep(0.5)
print("script ends", time.monotonic(), flush=True)
sys.exit(3)
"""


def test_an_exit_beside_a_render_past_the_deadline_leaves_without_the_libraries_exit_handlers():
    # The render is under way at the deadline: the process ends within 15 s of the script's end
    # (as above) with its status, after Python's atexit functions and a flush of the C streams,
    # and without the exit handler that would wait.
    proc, output, after_end = run_until_exit(LONG_RENDER_AT_EXIT, native_piece("library_exit"))
    assert proc.returncode == STATUS, output
    assert after_end < 15, output
    assert "Python atexit ran" in proc.stdout and "C stream flushed" in proc.stdout, output


# Three daemon threads fork in a loop beside a render call of minutes (each child leaves at once):
# every fork waits its 10 s for the render, so at almost any moment one of them waits. The script
# then writes its last lines to a file and to stdout (a pipe, block-buffered until the exit flushes
# it), and exits.
FORK_LOOPS_AT_EXIT = """
import os
import sys
import threading
import time

import process_ends
from mirror_hall import render_mirror_hall

rendering = threading.Event()
threading.Thread(target=render_mirror_hall, args=(rendering.set,), daemon=True).start()
rendering.wait()  # the test bounds the child by its own time, not the wall clock


def fork_for_ever():
    while True:
        pid = process_ends.fork()
        if pid == 0:
            os._exit(0)
        process_ends.wait(pid)


for _ in range(3):
    threading.Thread(target=fork_for_ever, daemon=True).start()
time.sleep(1)
print("script ends", time.monotonic(), flush=True)  # its last lines, then the exit
with open(sys.argv[1], "w") as lines:
    for number in range(1000):
        print("line", number, file=lines)
for number in range(1000):
    print("line", number)
sys.exit(3)
"""


def test_an_exit_beside_threads_that_fork_in_a_loop_keeps_its_one_deadline(tmp_path):
    # A fork waits for the render with the interpreter lock let go: the main thread writes its
    # lines and the interpreter ends meanwhile, and the process ends within 15 s of the script's
    # end (as above), with its status and every line. A fork that held the lock through its wait
    # held the main thread back for each fork's whole wait: minutes.
    written = tmp_path / "lines"
    proc, output, after_end = run_until_exit(FORK_LOOPS_AT_EXIT, str(written))
    assert proc.returncode == STATUS, output
    assert after_end < 15, output
    expected = [f"line {number}" for number in range(1000)]
    assert written.read_text().splitlines() == expected, output
    assert [line for line in proc.stdout.splitlines() if line.startswith("line ")] == expected, \
        output


# A daemon thread forks while another thread's Context waits on a display that never answers
# (tests/silent_display.py), so the fork waits; the script ends meanwhile, and its atexit function
# hangs the display up as the interpreter finalizes: the fork's wait ends then, and the forking
# thread forks, or is ended as it takes the interpreter lock back.
FORK_WAITING_AT_EXIT = """
import atexit
import os
import sys
import threading
import time

import process_ends
from silent_display import SilentDisplay
from kinevo import _studio

rf = _studio._render_filament
display = SilentDisplay.open()


def make():
    try:
        rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    except RuntimeError:
        pass


assert display.connect(make, daemon=True)[1]


def fork():
    pid = process_ends.fork()
    if pid == 0:
        os._exit(0)
    process_ends.wait(pid)


threading.Thread(target=fork, daemon=True).start()
atexit.register(display.hang_up)
time.sleep(0.5)
print("script ends", time.monotonic(), flush=True)
sys.exit(3)
"""


def test_an_exit_while_a_daemon_threads_fork_waits_keeps_its_status():
    for run in range(RUNS):
        proc, output, after_end = run_until_exit(FORK_WAITING_AT_EXIT, "")
        assert proc.returncode == STATUS, (run, output)
        assert after_end < 15, (run, output)


# A daemon thread blocked in C's fgets on stdin (as input() is on a terminal without readline)
# holds the stream's lock for as long as no line comes, beside a step of 100 s (the native control
# callback) that outlasts the exit's deadline.
STDIN_READER_AT_EXIT = """
import ctypes
import os
import sys
import threading
import time

import kinevo
import kinevo._callbacks

libc = ctypes.CDLL(None)
libc.fgets.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_void_p]
libc.ftrylockfile.argtypes = libc.funlockfile.argtypes = [ctypes.c_void_p]
stdin = ctypes.c_void_p.in_dll(libc, "stdin")
line = ctypes.create_string_buffer(64)
threading.Thread(target=libc.fgets, args=(line, len(line), stdin), daemon=True).start()
while libc.ftrylockfile(stdin) == 0:  # until the reader holds the stream
    libc.funlockfile(stdin)
    time.sleep(0.001)
kinevo._callbacks.set_kvcb_control(ctypes.CDLL(sys.argv[1]).kv_test_slow_control)
model = kinevo.load_model("sample")
data = kinevo.KvData(model)
threading.Thread(target=kinevo.step, args=(model, data, 2000), daemon=True).start()
while not os.path.exists(os.environ["KV_TEST_CONTROL_CALLS"]):
    time.sleep(0.001)
libc.fputs(b"C stream flushed\\n", ctypes.c_void_p.in_dll(libc, "stdout"))
print("script ends", time.monotonic(), flush=True)
sys.exit(3)
"""


def test_an_exit_past_the_deadline_beside_a_thread_reading_stdin_keeps_its_status(tmp_path):
    # The step is under way at the deadline: the process leaves with its status at once, and the
    # stream that the reader holds must not keep it waiting. stdin is a pipe that the test keeps
    # open, so the reader never gets its line.
    reader, writer = os.pipe()
    try:
        proc, output, _ = run_until_exit(STDIN_READER_AT_EXIT, slow_control_shim(),
                                         stdin=reader,
                                         KV_TEST_CONTROL_CALLS=str(tmp_path / "calls"))
    finally:
        os.close(reader)
        os.close(writer)
    assert proc.returncode == STATUS, output
    assert "C stream flushed" in proc.stdout, output


FORKED_INSIDE_A_CALL = """
import ctypes
import os
import sys
import threading
import time

import kinevo
import kinevo._callbacks
import process_ends

slow = ctypes.CDLL(sys.argv[1]).kv_test_slow_control
model = kinevo.load_model("sample")
data = kinevo.KvData(model)
forked = []


def control(m, d):
    if not forked:
        forked.append(process_ends.fork())


# The fork runs inside the step, which the process counts as work without the interpreter lock.
kinevo._callbacks.set_kvcb_control(control)
kinevo.step(model, data, 1)
if forked[0] == 0:
    # The child's step has ended as well: a daemon thread's call in the child is waited for at
    # its exit as in any process.
    kinevo._callbacks.set_kvcb_control(slow)
    threading.Thread(target=kinevo.step, args=(model, data, 20), daemon=True).start()
    while not os.path.exists(os.environ["KV_TEST_CONTROL_CALLS"]):
        time.sleep(0.001)
    sys.exit(3)
status = process_ends.exit_code(process_ends.wait(forked[0]))
print("child ended", status, flush=True)
sys.exit(status)
"""


def test_a_child_forked_inside_a_call_waits_at_exit_for_its_own_daemon_threads_call(tmp_path):
    calls = tmp_path / "calls"
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p),
               KV_TEST_CONTROL_CALLS=str(calls))
    proc = process_ends.run([sys.executable, "-c", FORKED_INSIDE_A_CALL, slow_control_shim()],
                            env=env, capture_output=True, text=True)
    assert proc.returncode == STATUS, proc.stdout + proc.stderr
    assert calls.read_text() == "c" * 20


# A daemon thread keeps a context until the process ends: the engine's driver and job threads are
# alive at exit, and the libraries' exit handlers and static destructors would take the driver
# down under them (libGLX's unloads it). The process leaves with its status before them, after
# Python's atexit functions.
LIVE_CONTEXT_AT_EXIT = """
import atexit
import ctypes
import sys
import threading

from kinevo import _studio

rf = _studio._render_filament
library = ctypes.CDLL(sys.argv[1])
made = threading.Event()


def keep_a_context():
    context = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    made.set()
    threading.Event().wait()


threading.Thread(target=keep_a_context, daemon=True).start()
made.wait()  # the test bounds the child by its own time, not the wall clock
library.kv_test_add_saying_exit_handler()
atexit.register(print, "Python atexit ran", flush=True)
sys.exit(3)
"""


def test_an_exit_beside_a_daemon_threads_live_context_leaves_before_the_libraries_exit_handlers():
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    proc = process_ends.run([sys.executable, "-c", LIVE_CONTEXT_AT_EXIT,
                             native_piece("library_exit")], env=env, capture_output=True,
                            text=True)
    output = proc.stdout + proc.stderr
    assert proc.returncode == STATUS, output
    assert "Python atexit ran" in proc.stdout and "C exit handler ran" not in proc.stdout, output


# A daemon thread whose first use of numpy comes as the interpreter exits (handed the lock by an
# atexit function): pybind11 makes its table of numpy's API then, letting go of the lock, and the
# interpreter ended the thread as it took the lock back inside a destructor: the process aborted.
FIRST_NUMPY_USE_AT_EXIT = """
import atexit
import sys
import threading
import time

from kinevo import _studio

rf = _studio._render_filament
go = threading.Event()


def use_numpy_first():
    go.wait()
    while True:
        rf.Camera(pos=(0, 0, 5))


def hand_over():
    go.set()
    time.sleep(0.01)


threading.Thread(target=use_numpy_first, daemon=True).start()
atexit.register(hand_over)
sys.exit(3)
"""


def test_a_daemon_threads_first_use_of_numpy_at_exit_keeps_the_status():
    code, output = run_child(FIRST_NUMPY_USE_AT_EXIT)
    assert (code, "terminate called" in output) == (STATUS, False), output

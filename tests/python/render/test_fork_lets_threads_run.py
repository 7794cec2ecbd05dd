"""A fork made through Python waits for the other threads' driver work and display connections
with the interpreter lock let go: the program's other Python threads run meanwhile, and one of them
may end the very work the fork waits for.

Each case's child program makes a render Context on a display that accepts the connection and
never answers (tests/silent_display.py), so that making waits inside the opening of its connection,
work a fork waits for. Then it forks in one of the ways Python forks, and a plain Python thread
hangs up that display once the forking thread has been asleep in the fork's wait for a while. A
fork that held the lock through its wait would keep that thread from running: it would wait out its
10 s and make a child that is refused render contexts. Here the fork goes ahead once the display
hangs up, and the child draws with a Context of its own. Where the display hangs up only after the
fork, the child is refused as documented."""
import os
import sys

import pytest

import process_ends

REFUSAL = (
    "This process was forked while another thread's render context was using the OpenGL driver, "
    "which may hold locks that no thread of this process will release; make render contexts in a "
    "process started with multiprocessing's spawn or forkserver start methods.")

PROGRAM = """
import os
import sys
import threading
import time

import numpy as np

import process_ends
from silent_display import SilentDisplay
from kinevo import _studio

WAY, HANG_UP, REFUSAL = sys.argv[1:4]
DREW, REFUSED = 0, 3
rf = _studio._render_filament


def make_context():
    return rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))


def draws():
    # In a child: DREW once a Context of its own drew a frame, REFUSED when refused as documented.
    try:
        context = make_context()
    except RuntimeError as e:
        print("child:", e, flush=True)
        return REFUSED if str(e) == REFUSAL else 4
    scene = context.create_scene(rf.SceneParams())
    target = context.create_render_target(rf.RenderTargetConfig(8, 8))
    camera = rf.Camera(pos=(0, 0, 5), forward=(0, 0, -1), up=(0, 1, 0), frustum_bottom=-0.5,
                       frustum_top=0.5, frustum_near=1, frustum_far=100)
    read = rf.ReadRequest(target)
    pixels = np.zeros((8, 8, 4), np.uint8)
    read.set_buffer(pixels)
    context.render([rf.RenderRequest(scene, camera, rf.Rect(0, 0, 8, 8), target)], [read])
    return DREW if pixels[0, 0, 3] == 255 else 5


def run_time(tid):
    # Nanoseconds thread `tid` of this process has run.
    with open(f"/proc/self/task/{tid}/schedstat") as f:
        return int(f.read().split()[0])


forkers = []  # native ids of the threads that fork
forking = threading.Event()
forked = threading.Event()


def while_the_forks_wait():
    # Returns once every forking thread has stood still (not run at all) for 10 turns of this
    # thread, each of which needs the interpreter lock: those threads wait in their forks with the
    # lock let go.
    forking.wait()
    still, seen = 0, None
    while still < 10:
        time.sleep(0.001)
        now = [run_time(tid) for tid in forkers]
        still = still + 1 if now == seen else 0
        seen = now


def hang_up_while_the_forks_wait(display):
    if HANG_UP == "after":
        forked.wait()
    else:
        while_the_forks_wait()
    display.hang_up()


def hold_the_import_lock_and_draw(drawn):
    # Takes the interpreter's import lock, which a fork takes after its before-fork hooks, and
    # begins driver work while the fork waits: held off until the fork's deadline at most, it then
    # draws and lets go of the lock, and the fork goes on.
    import _imp

    _imp.acquire_lock()
    try:
        while_the_forks_wait()
        drawn.append(draws())
    finally:
        _imp.release_lock()


def fork_and_wait():
    # Forks in this thread by WAY; the child's end (DREW, REFUSED, ...).
    forkers.append(threading.get_native_id())
    forking.set()
    if WAY == "os.fork":
        pid = process_ends.fork()
        if pid == 0:
            os._exit(draws())
        return process_ends.exit_code(process_ends.wait_while_working(pid))
    if WAY == "os.forkpty":
        pid, terminal = process_ends.forkpty()
        if pid == 0:
            os._exit(draws())
        status = process_ends.wait_while_working(pid)
        print(os.read(terminal, 4096).decode(errors="replace"), end="", flush=True)
        os.close(terminal)
        return process_ends.exit_code(status)
    if WAY == "multiprocessing":
        process = process_ends.start_forked_process(lambda: sys.exit(draws()))
        return process_ends.join_while_working(process)
    if WAY == "subprocess-preexec":
        def check():
            if draws() != DREW:
                raise RuntimeError("refused")
        try:
            return process_ends.run(["true"], preexec_fn=check).returncode
        except Exception as e:
            print("preexec:", e, flush=True)
            return REFUSED
    raise ValueError(WAY)


display = SilentDisplay.open()
assert display is not None, "no UNIX socket for a silent display could be made"
outcome = []


def make_on_the_silent_display():
    try:
        make_context()
        outcome.append("made")
    except RuntimeError as e:
        outcome.append(str(e))


# DISPLAY names the real display again once the Context has connected, for the children's own.
maker, connected = display.connect(make_on_the_silent_display)
threads, drawn = [maker], []
try:
    assert connected, "the Context never connected"
    threads.append(threading.Thread(target=hang_up_while_the_forks_wait, args=(display,)))
    threads[-1].start()
    if WAY == "import-lock":
        WAY = "os.fork"
        threads.append(threading.Thread(target=hold_the_import_lock_and_draw, args=(drawn,)))
        threads[-1].start()
    if WAY == "two-threads":
        WAY = "os.fork"
        ends = [None, None]
        threads.append(threading.Thread(target=lambda: ends.__setitem__(1, fork_and_wait())))
        threads[-1].start()
        ends[0] = fork_and_wait()
    else:
        ends = [fork_and_wait()]
finally:
    # Every thread goes on, also one waiting for a fork that never came.
    forking.set()
    forked.set()
    for thread in threads[1:]:
        thread.join()
    display.hang_up()
    maker.join()
    display.close()
ends += drawn
print("children", ends, "silent display's Context:", outcome, flush=True)
"""


@pytest.mark.parametrize("way, hang_up, ends", [
    ("os.fork", "during", [0]),
    ("os.forkpty", "during", [0]),
    ("multiprocessing", "during", [0]),
    ("subprocess-preexec", "during", [0]),
    # A second thread forks while the first one waits: both wait without the lock.
    ("two-threads", "during", [0, 0]),
    # Another thread holds the import lock, which the fork takes after its wait, and begins
    # driver work while the fork waits: both go on (the child, then that thread, draw).
    ("import-lock", "during", [0, 0]),
    # The display hangs up only after the fork: the fork waits out its deadline and goes ahead.
    ("os.fork", "after", [3]),
])
def test_other_threads_run_while_a_fork_waits(way, hang_up, ends):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    proc = process_ends.run([sys.executable, "-c", PROGRAM, way, hang_up, REFUSAL], env=env,
                            capture_output=True, text=True)
    out = proc.stdout + proc.stderr
    assert proc.returncode == 0, out
    assert f"children {ends} " in proc.stdout, out

"""The fork-beside-making shape: a thread makes render contexts and draws each one's first frame,
over and over, while the main thread forks children (through os.fork, or multiprocessing's fork
start method) that draw with a context of their own. Mesa holds locks of the whole process while
it makes a context or compiles a shader; a child forked then must still draw, or be refused a
context when its fork outwaited that work, and end (never hang: child_bounds)."""
import os
import sys
import threading
import time

import numpy  # noqa: F401 - imported before the making thread starts: a child forked while a
# thread of its parent imports a module waits for that module's import lock forever

import process_ends
from hostile_shapes import EXIT_STATUS, Run, _fork_child, _render_check, _wait_child, _wrong

CHILDREN_PER_RUN = 8
REFUSED = 4  # a child's status when making its context was refused
REFUSAL = (
    "This process was forked while another thread's render context was using the OpenGL driver, "
    "which may hold locks that no thread of this process will release; make render contexts in a "
    "process started with multiprocessing's spawn or forkserver start methods.")


def runs_fork_beside_making(listing, scale):
    return [Run("fork-beside-making", way, dict(way=way), timeout=240)
            for way in ("fork", "multiprocessing")]


def _draw_and_exit():
    from kinevo import _studio

    rf = _studio._render_filament
    try:
        context = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    except RuntimeError as e:
        os._exit(REFUSED if str(e) == REFUSAL else 6)
    if not _render_check(rf, context):
        os._exit(5)
    os._exit(EXIT_STATUS)


def _forked(way):
    """Starts one child; returns a function that waits for it and gives its end ("hang" when it
    counts as hung within the bounds of child_bounds: it is then killed)."""
    if way == "fork":
        pid = _fork_child(_draw_and_exit)
        return lambda: _wait_child(pid)
    process = process_ends.start_forked_process(_draw_and_exit)

    def wait():
        code = process_ends.join_while_working(process)
        return "hang" if code is None else process_ends.described_code(code)

    return wait


def child_fork_beside_making(p):
    from kinevo import _studio

    rf = _studio._render_filament
    stop = threading.Event()
    made = []

    def make():
        while not stop.is_set():
            made.append(_render_check(rf, rf.Context(rf.ContextConfig(
                rf.GraphicsApi.GRAPHICS_API_OPENGL))))

    maker = threading.Thread(target=make)
    maker.start()
    waits = []
    try:
        for _ in range(CHILDREN_PER_RUN):
            sys.stdout.flush()
            waits.append(_forked(p["way"]))
            time.sleep(0.1)
    finally:
        stop.set()
        maker.join()
    ends = [wait() for wait in waits]
    bad = [how for how in ends if how not in (f"exit({EXIT_STATUS})", f"exit({REFUSED})")]
    if bad:
        _wrong(f"children forked beside the making thread ({p['way']}) ended {bad}")
    # Only a fork that outwaits driver work makes a child that is refused.
    if ends.count(f"exit({REFUSED})") > CHILDREN_PER_RUN // 2:
        _wrong(f"children forked beside the making thread ({p['way']}) were mostly refused: {ends}")
    if not made or not all(made):
        _wrong(f"the making thread drew {sum(made)} of {len(made)} first frames")

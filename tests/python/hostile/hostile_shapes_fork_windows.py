"""Shapes of fork() beside SDL's start and end and beside display connections (hostile_shapes'
SHAPES). SDL starts its video with the process's first Window and ends it with the last one; a
fork waits for either to end, and for a display connection being opened or closed, so that no
child meets SDL's state or Xlib's half made, and no child writes to its parent's connection.

fork-beside-first-window: in a fresh process a thread makes the process's first Window and draws
30 frames while the main thread forks 0 to 0.1 s later; the child makes a Window and draws a
frame: it works, or is refused with the window's documented EngineError, and never hangs. The
parent draws all its frames and ends with its own status.

fork-beside-window-churn: a thread makes and drops Windows in a loop (each drawing a frame) while
the main thread forks 30 children, one after another, each making a Window and drawing a frame:
each works or is refused, and the parent lives on, still making windows and drawing.

fork-beside-silent-display: a display that accepts the connection and never answers (a UNIX socket
under /tmp/.X11-unix/ that a helper thread accepts on): the parent's thread starts SDL on it, or
makes a render Context on it, and waits there, inside Xlib's opening of the connection, which holds
Xlib's lock of the whole process. The main thread forks two children, each fork going ahead after
its bounded wait: the first child's Window is refused at once, and so is the second child's render
Context on the real display (it would wait for Xlib's lock forever), as kinevo.EngineError with the
text of a fork beside SDL's start, or beside driver work. Beside the waiting Context, a later Context
of the parent on the real display waits too, until the socket hangs up. Once it has, the parent's
waiting thread goes on (SDL's start is told there is no display), and the parent makes and draws a
Window on the real display."""
import os
import threading
import time

import numpy  # noqa: F401 - imported before the window threads start: a child forked while a
# thread of its parent imports a module waits for that module's import lock forever

from child_bounds import set_while_alive
from hostile_shapes import EXIT_STATUS, Run, _fork_child, _wait_child, _wrong, sanitized
from loop_gate import LoopGate
from silent_display import SilentDisplay

FIRST_WINDOW_RUNS = 10
FIRST_WINDOW_FRAMES = 30
LONGEST_FORK_DELAY = 0.1  # seconds
CHURN_CHILDREN = 30
REFUSED = 6  # a child's status when its Window or Context was refused with the documented error
REFUSED_LATE = 7  # refused, but only after waiting for something
INHERITED_DISPLAY = ("The window's display connection was opened in another process (before "
                     "fork()); make and use windows in that process only.")
FORKED_AMID_DISPLAY = (
    "This process was forked while another thread was opening or closing a display connection, "
    "which may hold locks that no thread of this process will release; make render contexts in a "
    "process started with multiprocessing's spawn or forkserver start methods.")
FORKED_AMID_DRIVER_WORK = (
    "This process was forked while another thread's render context was using the OpenGL driver, "
    "which may hold locks that no thread of this process will release; make render contexts in a "
    "process started with multiprocessing's spawn or forkserver start methods.")
# A refusal takes milliseconds; one that took this long waited for something (a loaded machine
# stretches milliseconds, never to seconds).
REFUSED_WITHIN_SECONDS = 5


def runs_fork_beside_first_window(listing, scale):
    delays = [LONGEST_FORK_DELAY * i / (FIRST_WINDOW_RUNS - 1) for i in range(FIRST_WINDOW_RUNS)]
    return [Run("fork-beside-first-window", f"fork after {delay:.3f} s", dict(delay=delay),
                timeout=180) for delay in delays]


def runs_fork_beside_window_churn(listing, scale):
    return [Run("fork-beside-window-churn", f"{CHURN_CHILDREN} children",
                dict(children=CHURN_CHILDREN), timeout=600)]


def runs_fork_beside_silent_display(listing, scale):
    return [Run("fork-beside-silent-display", f"a {waiting} waiting on the display",
                dict(waiting=waiting), timeout=240) for waiting in ("Window", "Context")]


def _show(window_module, title):
    """Makes a Window and draws a frame into it; returns it."""
    w = window_module.Window(title, 64, 32, "opengl_headless")
    w.NewFrame()
    w.Present(bytes(w.GetWidth() * w.GetHeight() * 3))
    return w


def _child_makes(what, make, refusal):
    """In a forked child: make() (a `what` made) ends the child with EXIT_STATUS, and its refusal
    (kinevo.EngineError) with `refusal` at once with REFUSED; anything else is printed and ends the
    child with status 5, or REFUSED_LATE for a refusal that waited."""
    import kinevo

    started = time.monotonic()
    try:
        make()
    except kinevo.EngineError as e:
        if str(e) == refusal:
            seconds = time.monotonic() - started
            print(f"child's {what} refused after {seconds:.3f} s", flush=True)
            os._exit(REFUSED if seconds < REFUSED_WITHIN_SECONDS else REFUSED_LATE)
        print(f"child: {e!r}", flush=True)
        os._exit(5)
    os._exit(EXIT_STATUS)


def _child_makes_a_window():
    """In a forked child: a Window made and drawn, or refused at once (_child_makes)."""
    from kinevo import _studio

    _child_makes("Window", lambda: _show(_studio.window, "child"), INHERITED_DISPLAY)


def _make_context():
    from kinevo import _studio

    rf = _studio._render_filament
    return rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))


def _child_makes_a_context(display, refusal):
    """In a forked child: a render Context on `display`, or refused at once with `refusal`
    (_child_makes)."""
    os.environ["DISPLAY"] = display
    _child_makes("Context", _make_context, refusal)


def _ended_well(end):
    return end in (f"exit({EXIT_STATUS})", f"exit({REFUSED})")


def child_fork_beside_first_window(p):
    from kinevo import _studio

    # Under the sanitizer a child forked while the window's thread allocates waits forever in its
    # first allocation (hostile_shapes.LEFT_OUT_UNDER_SANITIZER); the harness leaves this shape
    # out, and a test that runs it directly finds nothing to do.
    if sanitized():
        return

    drawn = []

    def first_window():
        w = _studio.window.Window("first", 64, 32, "opengl_headless")
        pixels = bytes(w.GetWidth() * w.GetHeight() * 3)
        for _ in range(FIRST_WINDOW_FRAMES):
            w.NewFrame()
            w.Present(pixels)
            drawn.append(1)

    thread = threading.Thread(target=first_window)
    thread.start()
    try:
        time.sleep(p["delay"])
        end = _wait_child(_fork_child(_child_makes_a_window))
    finally:
        thread.join()
    print(f"child ended {end}", flush=True)
    if not _ended_well(end):
        _wrong(f"the child forked {p['delay']:.3f} s after the first Window began ended {end}")
    if len(drawn) != FIRST_WINDOW_FRAMES:
        _wrong(f"the first Window drew {len(drawn)} of {FIRST_WINDOW_FRAMES} frames")


def child_fork_beside_window_churn(p):
    from kinevo import _studio

    if sanitized():  # as child_fork_beside_first_window
        return

    gate = LoopGate()  # the churn waits while a child is waited for
    shown, failed = [], []

    def churn():
        while gate.next():
            try:
                _show(_studio.window, "churn")  # dropped at once
                shown.append(1)
            except BaseException as e:  # noqa: BLE001
                failed.append(repr(e))
                return

    thread = threading.Thread(target=churn)
    thread.start()
    ends = []
    try:
        for _ in range(p["children"]):
            gate.release([thread])
            pid = _fork_child(_child_makes_a_window)
            gate.hold()
            ends.append(_wait_child(pid))
    finally:
        gate.stop()
        thread.join()
    counts = {end: ends.count(end) for end in sorted(set(ends))}
    print(f"children ended {counts}; the churning thread showed {len(shown)} windows", flush=True)
    bad = [end for end in ends if not _ended_well(end)]
    if bad:
        _wrong(f"children forked beside the window churn ended {bad}")
    if failed or not shown:
        _wrong(f"the churning thread showed {len(shown)} windows, then raised {failed}")
    _show(_studio.window, "after the forks")


def child_fork_beside_silent_display(p):
    """p["waiting"]: what the parent's thread makes on the silent display, a Window (SDL's start)
    or a Context."""
    import kinevo
    from kinevo import _studio

    waiting = p["waiting"]
    display = SilentDisplay.open()
    if display is None:
        _wrong("no UNIX socket for a silent display could be made under /tmp/.X11-unix")
        return
    real_display = os.environ.get("DISPLAY", "")
    os.environ["DISPLAY"] = display.name
    outcome = {}

    def make(name, maker):
        """maker() on this thread; what it made is dropped here too (as a Context must be)."""
        try:
            maker()
            outcome[name] = "made", time.monotonic()
        except kinevo.EngineError as e:
            outcome[name] = str(e), time.monotonic()

    make_waiting = _make_context if waiting == "Context" else (
        lambda: _studio.window.Window("silent", 64, 32, "opengl_headless"))
    starter = threading.Thread(target=lambda: make("waiting", make_waiting))
    starter.start()
    threads = [starter]
    try:
        if not set_while_alive(display.accepted, starter):
            _wrong(f"the {waiting} never connected to the silent display")
            return
        time.sleep(0.2)  # inside the opening of the connection, waiting for the display's answer
        refusal = FORKED_AMID_DISPLAY
        if waiting == "Context":
            # Xlib's lock of the process holds up a later Context on the display that answers.
            os.environ["DISPLAY"] = real_display
            threads.append(threading.Thread(target=lambda: make("later", _make_context)))
            threads[-1].start()
            refusal = FORKED_AMID_DRIVER_WORK
        children = {"Window": _child_makes_a_window,
                    "Context": lambda: _child_makes_a_context(real_display, refusal)}
        for what, in_child in children.items():
            forked = time.monotonic()
            pid = _fork_child(in_child)
            print(f"the fork went ahead after {time.monotonic() - forked:.1f} s", flush=True)
            end = _wait_child(pid)
            print(f"the child's {what} ended {end}", flush=True)
            if end != f"exit({REFUSED})":
                _wrong(f"the child forked beside a {waiting} waiting on a silent display: its "
                       f"{what} ended {end}")
    finally:
        hung_up_at = time.monotonic()
        display.hang_up()
        # SDL's start tries again a few times once the display hangs up, over about a third of a
        # second, however long a busy machine makes that: a thread that never gives up leaves
        # the child asleep, which the runner counts as a hang.
        for thread in threads:
            thread.join()
        os.environ["DISPLAY"] = real_display
        display.close()
    print(f"after the hang-up: {outcome}", flush=True)
    if waiting == "Window" and not outcome["waiting"][0].startswith("Error initializing SDL"):
        _wrong(f"SDL's start on the silent display ended {outcome}")
    if waiting == "Context" and (outcome["later"][0] != "made"
                                 or outcome["later"][1] < hung_up_at):
        _wrong(f"the later Context on the real display did not wait for the silent one: {outcome}")
    _show(_studio.window, "real display")

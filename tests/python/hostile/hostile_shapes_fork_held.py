"""The fork-beside-held shape of hostile_shapes.py (registered in its SHAPES and CHILDREN): the
main thread forks while another thread is inside a piece of the process's state that names it,
and the child makes and uses an object of each kind. The other thread holds, as the fork happens:

  headless-frame   a HeadlessUi frame (new_frame begun, end_frame not yet called)
  window-frame     a Window frame (NewFrame begun, Present not yet called)
  window-turn      the windows' turn, inside Window.Present, whose engine log handler waits
  context-use      a Dear ImGui context, inside ux.load_settings, whose warning hook waits
  batch-call       a call of a Batch, inside a long step

The child makes a HeadlessUi and draws a frame, makes a Window and draws one (a child of a parent
with a live window is refused with the window's EngineError instead), renders with a Context of
its own, and makes and steps a Batch; then it exits with EXIT_STATUS. Each child is waited for
within child_bounds' bounds: one that waits for the parent's thread forever is killed and counts
as hung.
The parent's thread then leaves its state, and the parent draws again."""
import os
import sys
import threading
import time

HOLDERS = ("headless-frame", "window-frame", "window-turn", "context-use", "batch-call")
INHERITED_DISPLAY = ("The window's display connection was opened in another process (before "
                     "fork()); make and use windows in that process only.")
SETTINGS = ("[Window][Physics]\nPos=10,20\nSize=300,400\n\n"
            "[Table][0xFFFFFFFF,6811111111111111111111114]\nColumn 0 Width=5\n\n")


def runs_fork_beside_held(listing, scale):
    import hostile_shapes

    return [hostile_shapes.Run("fork-beside-held", holder, dict(holder=holder), timeout=180)
            for holder in HOLDERS]


def _headless_frame(studio):
    """Makes a streamed HeadlessUi and begins a frame of it; returns (interface, end)."""
    from hostile_shapes import _session

    ui = studio.headless_ui.HeadlessUi("held")
    snapshot = _session(ui)
    ui.push_input(snapshot())
    while not ui.new_frame():
        ui.push_input(snapshot())
    studio.ux.console_gui()
    return ui, ui.end_frame


def _window_pixels(w):
    return bytes(w.GetWidth() * w.GetHeight() * 3)


def _with_log_handler(act):
    """Sets `act` as the engine's log handler; returns the function that takes it away."""
    import ctypes

    import kinevo

    engine = ctypes.CDLL(os.path.join(os.path.dirname(kinevo.__file__), "libkinevo.so"))
    engine.kvu_setLogHandler.argtypes = [ctypes.c_void_p]
    engine.kvu_setLogHandler.restype = ctypes.c_void_p
    handler = ctypes.CFUNCTYPE(None, ctypes.c_void_p)(lambda record: act())
    engine.kvu_setLogHandler(ctypes.cast(handler, ctypes.c_void_p))
    return lambda: (engine.kvu_setLogHandler(None), handler)


def _hold(holder, inside, leave):
    """The body of the holding thread: enters `holder`'s state, sets `inside` and stays there
    until `leave` is set. Returns what it saw go wrong, or None."""
    import kinevo
    import kinevo._callbacks
    from kinevo import _studio

    def wait_inside(*_):
        if inside.is_set():  # once: later reports, and those of the child, go on at once
            return
        inside.set()
        leave.wait()  # set once the child has ended, or failed

    if holder == "headless-frame":
        ui, end = _headless_frame(_studio)
        wait_inside()
        end()
    elif holder == "window-frame":
        w = _studio.window.Window("held", 64, 32, "opengl_headless")
        w.NewFrame()
        _studio.ux.console_gui()
        wait_inside()
        w.Present(_window_pixels(w))
    elif holder == "window-turn":
        w = _studio.window.Window("held", 64, 32, "opengl_headless")
        remove = _with_log_handler(wait_inside)
        try:
            w.Present(b"x")  # too few bytes: reported through the log handler
        except kinevo.EngineError:
            pass
        finally:
            remove()
    elif holder == "context-use":
        ui, end = _headless_frame(_studio)
        end()
        ini = os.path.abspath("held-settings.ini")
        with open(ini, "w") as f:
            f.write(SETTINGS)
        kinevo._callbacks.set_kvu_user_warning(
            lambda text: wait_inside() if "damaged" in text else None)
        try:
            _studio.ux.load_settings(ini)
        finally:
            kinevo._callbacks.set_kvu_user_warning(None)
    else:
        from kinevo._batch import Batch

        batch = Batch(kinevo.load_model("sample"), 8, nthread=2)
        batch.step(nstep=3)
        inside.set()
        while not leave.is_set():
            batch.step(nstep=200)
    if not inside.is_set():
        return f"{holder}: the holding thread never got inside"
    return None


def _use_each_kind():
    """In the child: an object of each kind made and used; returns what went wrong."""
    import kinevo
    from kinevo import _studio
    from kinevo._batch import Batch
    from hostile_shapes import _render_check

    wrong = []
    try:
        ui, end = _headless_frame(_studio)
        end()
    except RuntimeError as e:
        wrong.append(f"HeadlessUi: {e}")
    if os.environ.get("DISPLAY"):
        try:
            w = _studio.window.Window("child", 64, 32, "opengl_headless")
            w.NewFrame()
            _studio.ux.console_gui()
            w.Present(_window_pixels(w))
        except kinevo.EngineError as e:
            if str(e) != INHERITED_DISPLAY:
                wrong.append(f"Window: {e}")
        except RuntimeError as e:
            wrong.append(f"Window: {e}")
    rf = _studio._render_filament
    try:
        if not _render_check(rf, rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))):
            wrong.append("Context: no pixels")
    except RuntimeError as e:
        wrong.append(f"Context: {e}")
    if Batch(kinevo.load_model("sample"), 4, nthread=2).step(nstep=3) != 0:
        wrong.append("Batch: the step failed")
    return wrong


def child_fork_beside_held(p):
    from child_bounds import set_while_alive
    from hostile_shapes import (EXIT_STATUS, _fork_child, _render_check, _wait_child, _wrong,
                                sanitized)
    from kinevo import _studio

    holder = p["holder"]
    # Under the sanitizer a child forked while the stepping thread allocates waits forever in its
    # first allocation: this runtime takes no lock of its allocator around fork(). The other
    # holders wait without allocating as the fork happens.
    if holder == "batch-call" and sanitized():
        return
    # Imported before the fork: a child forked while the holding thread imports waits for the
    # module's import lock forever.
    import kinevo._batch  # noqa: F401
    import kinevo._callbacks  # noqa: F401
    import numpy  # noqa: F401

    inside, leave = threading.Event(), threading.Event()
    seen = []
    thread = threading.Thread(target=lambda: seen.append(_hold(holder, inside, leave)))
    thread.start()
    try:
        if not set_while_alive(inside, thread):
            _wrong(f"{holder}: the holding thread ended without getting inside")
            return
        time.sleep(0.05)  # well inside: the batch's step under way, the hook waiting

        def in_child():
            wrong = _use_each_kind()
            for text in wrong:
                print(f"child: {text}", flush=True)
            os._exit(5 if wrong else EXIT_STATUS)

        end = _wait_child(_fork_child(in_child))
    finally:
        leave.set()
        thread.join()
    if end != f"exit({EXIT_STATUS})":
        _wrong(f"{holder}: the child ended {end}")
    if seen and seen[0]:
        _wrong(seen[0])
    rf = _studio._render_filament
    if not _render_check(rf, rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))):
        _wrong(f"{holder}: the parent drew no pixels after the fork")
    sys.stdout.flush()

"""Shapes of hostile_shapes.py where Python code that an interface's call runs calls back into
interfaces on the same thread (registered in its SHAPES and CHILDREN):

  hooks-in-interfaces
                   round after round, a hook inside a window call: the warning hook while a window
                   is made without its icon font ("making"), or an engine log handler inside
                   Present's error report ("present"), drops the last reference to another window
                   ("drop"), collects the reference cycle that holds one ("gc"), makes a window
                   ("make") or starts a frame of one ("frame"); and the warning hook while
                   ux.load_settings reads a damaged table line starts a frame of the interface
                   being loaded (a streamed HeadlessUi or a Window) or drops it. Calls back into a
                   window raise WINDOW_CALL, frame starts inside load_settings raise
                   CONTEXT_IN_USE, drops go through, and the interfaces draw frames afterwards
  construction-retry
                   a HeadlessUi made again and again while another thread holds a frame of its own
                   interface: each refusal comes after a wait for that frame, so the retry loop
                   uses little processor time (the child's own processor seconds, against the
                   loop's wall time, which a busy machine only lengthens)
"""
import gc
import importlib.util
import os
import shutil
import sys
import threading
import time

WINDOW_CALL = "A window call of this thread is in progress"
CONTEXT_IN_USE = "The Dear ImGui frame is being drawn or its context is in use"
FRAME_OF_ANOTHER_THREAD = "Another thread's Dear ImGui frame is in progress"
# The share of the retry loop's wall time it may spend on a processor: a loop that does not wait
# spends all of it there.
RETRY_CPU_SHARE = 0.5


def runs_hooks_in_interfaces(listing, scale):
    import hostile_shapes

    rounds = max(2, int(10 * scale))
    runs = [hostile_shapes.Run("hooks-in-interfaces", f"{where} {mode}",
                               dict(where=where, mode=mode, rounds=rounds), timeout=120)
            for where in ("making", "present") for mode in ("drop", "gc", "make", "frame")]
    runs += [hostile_shapes.Run("hooks-in-interfaces", f"load_settings {kind} {mode}",
                                dict(where="load_settings", kind=kind, mode=mode, rounds=rounds),
                                timeout=120)
             for kind in ("headless", "window") for mode in ("frame", "drop")]
    return runs


def runs_construction_retry(listing, scale):
    import hostile_shapes

    return [hostile_shapes.Run("construction-retry", "HeadlessUi",
                               dict(seconds=max(0.5, 2.0 * scale)), timeout=120)]


def _link_or_copy(source, target):
    """A hard link where the file system allows one (the package's modules are large), else a
    copy."""
    try:
        os.link(source, target)
    except OSError:
        shutil.copy2(source, target)


def _package_without_the_icon_font():
    """Puts a copy of the kinevo package (in the child's own folder) whose asset folder lacks the
    icon font first on the module path, before kinevo is imported."""
    assert "kinevo" not in sys.modules
    source = importlib.util.find_spec("kinevo").submodule_search_locations[0]
    root = os.path.abspath("package")
    shutil.copytree(source, os.path.join(root, "kinevo"), copy_function=_link_or_copy,
                    ignore=shutil.ignore_patterns("__pycache__", "fontawesome-webfont.ttf"))
    sys.path.insert(0, root)


def _present_pixels(w):
    return bytes(w.GetWidth() * w.GetHeight() * 3)


def _with_log_handler(kinevo, act, call):
    """Runs `call` with `act` as the engine's log handler."""
    import ctypes

    engine = ctypes.CDLL(os.path.join(os.path.dirname(kinevo.__file__), "libkinevo.so"))
    engine.kvu_setLogHandler.argtypes = [ctypes.c_void_p]
    engine.kvu_setLogHandler.restype = ctypes.c_void_p
    handler = ctypes.CFUNCTYPE(None, ctypes.c_void_p)(lambda record: act())
    engine.kvu_setLogHandler(ctypes.cast(handler, ctypes.c_void_p))
    try:
        call()
    finally:
        engine.kvu_setLogHandler(None)


def _window_round(p, kinevo, window, ux, wrong):
    """One window made or presented with a hook that calls back into another window."""
    mode = p["mode"]
    box = {"other": window.Window("other", 48, 24, "opengl_headless")}
    if mode == "gc":
        cycle = [box.pop("other")]
        cycle.append(cycle)
        box["cycle"] = cycle
        del cycle
    seen = []

    def act():
        if seen:
            return
        try:
            if mode in ("drop", "gc"):
                box.clear()
                if mode == "gc":
                    gc.collect()
                seen.append("dropped")
            elif mode == "make":
                window.Window("inner", 32, 16, "opengl_headless")
                seen.append("made")
            else:
                box["other"].NewFrame()
                seen.append("frame started")
        except RuntimeError as e:
            seen.append(str(e))

    if p["where"] == "making":
        kinevo._callbacks.set_kvu_user_warning(lambda text: act())
        try:
            w = window.Window("outer", 64, 32, "opengl_headless")
        finally:
            kinevo._callbacks.set_kvu_user_warning(None)
    else:
        w = window.Window("outer", 64, 32, "opengl_headless")

        def present_too_few_bytes():
            try:
                w.Present(b"x")
            except kinevo.EngineError:
                pass

        _with_log_handler(kinevo, act, present_too_few_bytes)
    expected = "dropped" if mode in ("drop", "gc") else WINDOW_CALL
    if not seen or not seen[0].startswith(expected):
        wrong(f"{p['where']} {mode}: the hook saw {seen[:1]}, not {expected!r}")
    w.NewFrame()
    ux.console_gui()
    w.Present(_present_pixels(w))


def _load_settings_round(p, kinevo, studio, ux, ini, wrong):
    """Settings loaded into an interface whose warning hook starts its frame or drops it."""
    from studio_client.client import HELLO, encode_input

    def make():
        if p["kind"] == "window":
            w = studio.window.Window("loaded", 64, 32, "opengl_headless")
            return {"interface": w, "start": w.NewFrame,
                    "end": lambda: w.Present(_present_pixels(w)), "input": lambda: None}
        ui = studio.headless_ui.HeadlessUi("loaded")
        ui.start_session(HELLO)
        feed = lambda: ui.push_input(encode_input(viewport=(320, 240)))  # noqa: E731
        feed()
        return {"interface": ui, "start": ui.new_frame, "end": ui.end_frame, "input": feed}

    box = make()
    seen = []

    def hook(text):
        if "damaged" not in text or seen:
            return
        try:
            if p["mode"] == "frame":
                box["start"]()
            else:
                box.clear()
            seen.append("returned")
        except RuntimeError as e:
            seen.append(str(e))

    kinevo._callbacks.set_kvu_user_warning(hook)
    try:
        theme = ux.load_settings(ini)
    finally:
        kinevo._callbacks.set_kvu_user_warning(None)
    expected = CONTEXT_IN_USE if p["mode"] == "frame" else "returned"
    if theme != ux.GuiTheme.CLASSIC or not seen or not seen[0].startswith(expected):
        wrong(f"load_settings {p['kind']} {p['mode']}: {theme}, the hook saw {seen[:1]}")
    if not box:
        box = make()
    while not box["start"]():  # a streamed interface's first frame waits for its input
        box["input"]()
    ux.console_gui()
    box["end"]()


def child_hooks_in_interfaces(p):
    from hostile_shapes import _wrong

    if p["where"] != "load_settings":
        _package_without_the_icon_font()
    import kinevo
    import kinevo._callbacks
    from kinevo import _studio

    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__)))))
    sys.path.insert(0, os.path.join(root, "tools"))  # studio_client
    ini = os.path.abspath("settings.ini")
    with open(ini, "w") as f:
        f.write("[Window][Physics]\nPos=10,20\nSize=300,400\n\n"
                "[Table][0xFFFFFFFF,6811111111111111111111114]\nColumn 0 Width=5\n\n"
                "[Studio][UX]\ntheme=2\n")
    if p["where"] != "load_settings":
        gc.disable()  # only the hooks' collections free the cycles
    for _ in range(p["rounds"]):
        if p["where"] == "load_settings":
            _load_settings_round(p, kinevo, _studio, _studio.ux, ini, _wrong)
        else:
            _window_round(p, kinevo, _studio.window, _studio.ux, _wrong)


def child_construction_retry(p):
    from child_bounds import set_while_alive
    from hostile_shapes import _session, _wrong
    from kinevo import _studio

    headless_ui = _studio.headless_ui
    held = headless_ui.HeadlessUi("held")
    snapshot = _session(held)
    held.push_input(snapshot())
    began, ended = threading.Event(), threading.Event()

    def frame():
        while not held.new_frame():
            held.push_input(snapshot())
        _studio.ux.console_gui()
        began.set()
        ended.wait()  # set by the main thread on its way out, whatever happens
        held.end_frame()

    thread = threading.Thread(target=frame)
    thread.start()
    try:
        set_while_alive(began, thread)
        refusals, others = 0, []
        wall, cpu = time.monotonic(), time.process_time()
        while time.monotonic() - wall < p["seconds"]:
            try:
                headless_ui.HeadlessUi("retry")
                others.append("made beside the other thread's frame")
            except RuntimeError as e:
                if str(e).startswith(FRAME_OF_ANOTHER_THREAD):
                    refusals += 1
                else:
                    others.append(str(e))
        cpu, wall = time.process_time() - cpu, time.monotonic() - wall
    finally:
        ended.set()
        thread.join()
    if not refusals or others:
        _wrong(f"{refusals} refusals, other outcomes {others[:3]}")
    if cpu > RETRY_CPU_SHARE * wall:
        _wrong(f"{refusals} refused makings used {cpu:.2f} s of processor time in {wall:.2f} s")
    headless_ui.HeadlessUi("after")  # made once the frame has ended

"""Shapes of hostile_shapes.py around the lifetime and the turns of a frame (registered in its
SHAPES and CHILDREN):

  frame-drop       a worker draws the Info and console panels into the frame of a Window or a
                   HeadlessUi while the main thread drops the last reference to that interface,
                   with `del` or through a collection of a reference cycle; round after round. The
                   worker's panel call in progress finishes, its next raises "No current Dear
                   ImGui context.", and the next interface runs its frames
  frame-turns      two threads that each drive an interface of their own, catching the refusal of
                   a frame start and trying again ("headless": two HeadlessUi; "window": the main
                   thread's Window beside a worker's HeadlessUi): each refusal comes only after a
                   wait of about a frame, so the retry loop does not spin; the main thread's
                   Present is never refused, its window's frame open or not
  update-no-frame  ImguiBridge.update before an interface's first frame, after a frame was ended
                   and rendered, and repeated, between frames drawn on the main thread: no Dear
                   ImGui error on the process's output, and the frames after it draw
"""
import collections
import ctypes
import os
import tempfile
import threading
import time

import hostile_surface
from child_bounds import set_while_alive
from hostile_shapes import FRAME_OF_ANOTHER_THREAD, Run, _session, _wrong

NO_CONTEXT = "No current Dear ImGui context."
# What a refused frame start waits at least before it raises (one frame at 60 frames a second).
FRAME_START_WAIT = 0.0166


def runs_frame_drop(listing, scale):
    seconds = 6.0 * scale
    return [Run("frame-drop", f"{kind} {how}", dict(kind=kind, how=how, seconds=seconds),
                timeout=60 + seconds * 4)
            for kind in ("window", "headless") for how in ("del", "gc")]


def runs_frame_turns(listing, scale):
    seconds = 4.0 * scale
    return [Run("frame-turns", variant, dict(variant=variant, seconds=seconds),
                timeout=60 + seconds * 4) for variant in ("headless", "window")]


def runs_update_no_frame(listing, scale):
    return [Run("update-no-frame", "bridge", dict(rounds=int(200 * scale) or 1), timeout=120)]


def _sample():
    import kinevo

    model = kinevo.load_model("sample")
    data = kinevo.KvData(model)
    kinevo.forward(model, data)
    return model, data


def child_frame_drop(p):
    import gc

    from kinevo import _studio

    ux = _studio.ux
    model, data = _sample()
    rounds, stop = 0, time.monotonic() + p["seconds"]

    def make():
        if p["kind"] == "window":
            return _studio.window.Window("dropped", 160, 120, "opengl_headless"), None
        ui = _studio.headless_ui.HeadlessUi("dropped")
        snapshot = _session(ui)
        ui.push_input(snapshot())
        return ui, snapshot

    while time.monotonic() < stop or rounds < 10:
        interface, _ = make()
        cycle = [interface]
        if p["how"] == "gc":
            cycle.append(cycle)  # only a collection frees it
        box = {"cycle": cycle}
        del cycle, interface
        drawing = threading.Event()

        def draw():
            interface = box["cycle"][0]
            if p["kind"] == "window":
                interface.NewFrame()
            elif not interface.new_frame():
                raise AssertionError("the interface started no frame")
            del interface
            while True:
                try:
                    ux.info_gui(model, data, False, 60.0)
                    ux.console_gui()
                except RuntimeError as e:
                    return str(e)
                drawing.set()

        worker, found = hostile_surface.start_thread(draw, daemon=False)
        set_while_alive(drawing, worker)
        box.clear()
        if p["how"] == "gc":
            gc.collect()
        worker.join()
        if found.get("value") != NO_CONTEXT:
            _wrong(f"round {rounds}: the drawing thread ended with {found!r}")
            return
        if _studio.window.GetImGuiContext() != 0:
            _wrong(f"round {rounds}: a context is current after the drop")
        rounds += 1
    # The dropped interfaces hold no frame start up.
    ui = _studio.headless_ui.HeadlessUi("after")
    snapshot = _session(ui)
    ui.push_input(snapshot())
    if not ui.new_frame():
        _wrong("the interface after the drops started no frame")
    ux.console_gui()
    ui.end_frame()
    print(f"rounds {rounds}", flush=True)


def child_frame_turns(p):
    import numpy as np

    from kinevo import _studio

    hu, ux = _studio.headless_ui, _studio.ux
    counts = collections.Counter()
    lock = threading.Lock()
    done = threading.Event()
    stop = time.monotonic() + p["seconds"]

    def start(name, call):
        """Calls a frame start; its result, or None when refused (after its wait)."""
        began = time.monotonic()
        try:
            result = call()
        except RuntimeError as e:
            if not str(e).startswith(FRAME_OF_ANOTHER_THREAD):
                raise
            if time.monotonic() - began < FRAME_START_WAIT:
                _wrong(f"{name} was refused after {time.monotonic() - began:.4f} s")
            with lock:
                counts[name + " refused"] += 1
            return None
        with lock:
            counts[name] += 1
        return result

    def headless(name):
        ui = hu.HeadlessUi(name)
        snapshot = _session(ui)
        while not done.is_set() and (time.monotonic() < stop or counts[name] < 20):
            ui.push_input(snapshot())
            if start(name, ui.new_frame):
                ux.console_gui()
                ux.theme_select_gui(ux.GuiTheme.DARK)
                time.sleep(0.004)  # a frame that takes a while to draw
                ui.end_frame()
            ui.take_messages()
        ui.end_session()

    worker, box = hostile_surface.start_thread(lambda: headless("worker"), daemon=False)
    if p["variant"] == "headless":
        headless("main")
    else:
        window = _studio.window.Window("main", 160, 120, "opengl_headless")
        pixels = np.zeros(window.GetWidth() * window.GetHeight() * 3, np.uint8)
        frames = 0
        while time.monotonic() < stop or frames < 20:
            if start("main", window.NewFrame) is not None:
                ux.console_gui()
                time.sleep(0.004)
                frames += 1
            try:
                window.Present(pixels)  # ends the window's frame, or shows without one
            except RuntimeError as e:
                _wrong(f"Present raised {e}")
                break
            with lock:
                counts["Present"] += 1
    done.set()
    worker.join()
    if "error" in box:
        _wrong(f"the worker raised {box['error']!r}")
    print(f"{dict(counts)}", flush=True)


def child_update_no_frame(p):
    import numpy as np

    from kinevo import _studio

    ux, rf = _studio.ux, _studio._render_filament
    # Dear ImGui's error reports go to the process's output streams: read back at the end.
    errors = tempfile.TemporaryFile()
    saved = [os.dup(1), os.dup(2)]
    for fd in (1, 2):
        os.dup2(errors.fileno(), fd)
    try:
        ui = _studio.headless_ui.HeadlessUi("no frame yet")
        ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
        bridge = _studio.native_viewer_cc.ImguiBridge(ctx, ctx.create_scene(rf.SceneParams()))
        bridge.update()
        window = _studio.window.Window("main", 160, 120, "opengl_headless")
        pixels = np.zeros(window.GetWidth() * window.GetHeight() * 3, np.uint8)
        for _ in range(p["rounds"]):
            window.NewFrame()
            ux.console_gui()
            bridge.update()
            bridge.update()
            window.Present(pixels)
            bridge.update()
        snapshot = _session(ui)
        ui.push_input(snapshot())
        if not ui.new_frame():
            _wrong("the interface started no frame")
        ux.console_gui()
        bridge.update()
        ui.end_frame()
        ui.take_messages()
        del bridge, ctx
    finally:
        ctypes.CDLL(None).fflush(None)  # what the C library still holds goes to the file
        for fd, kept in zip((1, 2), saved):
            os.dup2(kept, fd)
            os.close(kept)
    errors.seek(0)
    text = errors.read().decode(errors="replace")
    if "imgui-error" in text:
        _wrong("Dear ImGui reported an error: " + text[-300:].replace("\n", " | "))

"""The current Dear ImGui and plot contexts are the process's: what one thread makes current, every
thread sees. A frame start or a change of the current contexts while another thread's frame is in
progress is refused with RuntimeError, so that two threads driving two interfaces take turns
instead of swapping contexts under each other.

Each case runs in a child process: contexts swapped mid-frame end the interpreter."""
import json
import os
import sys
import textwrap

import process_ends
from studio_client.client import HELLO

REFUSAL = ("Another thread's Dear ImGui frame is in progress: frames start and the current "
           "contexts change only on that thread until its frame ends.")

# `drive(ui, viewport, frames)` runs a streaming session of `frames` frames of the console and the
# theme button on the calling thread, feeding what each frame hands out to a decoding client. A
# frame start refused because another thread's frame is in progress is tried again. Returns what
# the thread saw: the frames decoded, the display size of the last, whether the current contexts
# were the interface's own in every frame, and whether any refusal had another text.
DRIVE = """
import json, sys, threading, time
from kinevo import _studio
from kinevo._studio import headless_ui, ux
from studio_client.client import encode_input
from studio_client import wire_decoder
from child_bounds import set_while_alive

REFUSAL = {refusal!r}
HELLO = {hello!r}

def drive(ui, viewport, frames):
    client = wire_decoder.Client()
    ui.start_session({hello!r})
    own, other_refusals = True, []
    try:
        while client.frames < frames:
            ui.push_input(encode_input(mouse=(30.0 + client.frames % 5, 40.0), viewport=viewport))
            try:
                began = ui.new_frame()
            except RuntimeError as e:
                if str(e) != REFUSAL:
                    other_refusals.append(str(e))
                time.sleep(0.001)
                continue
            if not began:
                continue
            own &= _studio.window.GetImGuiContext() == ui.get_context()
            own &= _studio.window.GetImPlotContext() == ui.get_implot_context()
            ux.console_gui()
            ux.theme_select_gui(ux.GuiTheme.DARK)
            ui.end_frame()
            client.feed_batch(ui.take_messages())
    finally:
        ui.end_session()
    return {{"frames": client.frames, "last": client.frame.index,
             "display": list(client.frame.display_size), "own": own,
             "other_refusals": other_refusals}}

def on_thread(target):
    result = {{}}
    def body():
        try:
            result.update(target())
        except Exception as e:
            result["error"] = repr(e)
    thread = threading.Thread(target=body)
    thread.start()
    return thread, result

def refused(call):
    try:
        call()
    except RuntimeError as e:
        return str(e)
    return None

def frame_held_on_thread(ui):
    # A frame of `ui` begun on a thread of its own, with a panel drawn, held until the returned
    # event is set; returns that thread, what it saw, and the event.
    began, ended = threading.Event(), threading.Event()
    def frame():
        assert ui.new_frame()
        ux.console_gui()
        began.set()
        ended.wait()
        ui.end_frame()
        return {{}}
    thread, found = on_thread(frame)
    set_while_alive(began, thread)
    return thread, found, ended
"""


def run_child(body):
    code = textwrap.dedent(DRIVE).format(hello=HELLO, refusal=REFUSAL) + textwrap.dedent(body)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    proc = process_ends.run([sys.executable, "-c", code], env=env, capture_output=True, text=True)
    assert proc.returncode == 0, proc.stderr[-2000:]
    assert "imgui-error" not in proc.stdout + proc.stderr
    return json.loads(proc.stdout.splitlines()[-1])


def session(viewport, frames):
    return {"frames": frames, "last": frames, "display": list(viewport), "own": True,
            "other_refusals": []}


def test_two_interfaces_driven_by_two_threads_take_turns():
    result = run_child("""
        uis = [headless_ui.HeadlessUi("a"), headless_ui.HeadlessUi("b")]
        runs = [on_thread(lambda ui=ui, size=size: drive(ui, size, 90))
                for ui, size in zip(uis, [(640, 400), (800, 500)])]
        for thread, _ in runs:
            thread.join()
        print(json.dumps([found for _, found in runs]))
    """)
    assert result == [session((640, 400), 90), session((800, 500), 90)]


def test_panels_on_the_main_thread_beside_an_interface_on_a_worker():
    result = run_child("""
        import numpy as np
        window = _studio.window.Window("main", 320, 240, "opengl_headless")
        context = _studio.window.GetImGuiContext()
        ui = headless_ui.HeadlessUi("worker")
        worker, found = on_thread(lambda: drive(ui, (700, 450), 60))
        frames, own, other_refusals = 0, True, []
        try:
            while worker.is_alive() or frames < 20:
                try:
                    window.NewFrame()
                except RuntimeError as e:
                    if str(e) != REFUSAL:
                        other_refusals.append(str(e))
                    time.sleep(0.001)
                    continue
                own &= _studio.window.GetImGuiContext() == context
                ux.console_gui()
                ux.theme_select_gui(ux.GuiTheme.LIGHT)
                ux.console_status_gui(False)
                window.Present(np.zeros(window.GetWidth() * window.GetHeight() * 3, np.uint8))
                frames += 1
        finally:
            worker.join()
        found["main"] = {"frames": frames >= 20, "own": own, "window": context != ui.get_context(),
                         "other_refusals": other_refusals}
        print(json.dumps(found))
    """)
    assert result == dict(session((700, 450), 60),
                          main={"frames": True, "own": True, "window": True,
                                "other_refusals": []})


def test_a_frame_start_or_a_switch_beside_another_threads_frame_is_refused():
    result = run_child("""
        a, b = headless_ui.HeadlessUi("a"), headless_ui.HeadlessUi("b")
        for ui in (a, b):
            ui.start_session(HELLO)
            ui.push_input(encode_input(viewport=(400, 300)))
        thread, found, ended = frame_held_on_thread(a)
        calls = {
            "b.new_frame": b.new_frame,
            "b.end_frame": b.end_frame,
            "set_imgui_context": lambda: ux.set_imgui_context(b.get_context()),
            "set_implot_context": lambda: ux.set_implot_context(b.get_implot_context()),
            "set_imgui_context(0)": lambda: ux.set_imgui_context(0),
            "HeadlessUi": lambda: headless_ui.HeadlessUi("c"),
        }
        during = {name: refused(call) for name, call in calls.items()}
        # Making current what is current already changes nothing and is not refused.
        during["same context"] = refused(lambda: ux.set_imgui_context(a.get_context()))
        during["current"] = _studio.window.GetImGuiContext() == a.get_context()
        ended.set()
        thread.join()
        after = {"b.new_frame": b.new_frame(),
                 "current": _studio.window.GetImGuiContext() == b.get_context()}
        ux.console_gui()
        b.end_frame()
        print(json.dumps({"during": during, "after": after, "thread": found}))
    """)
    during = {name: REFUSAL for name in ("b.new_frame", "set_imgui_context",
                                         "set_implot_context", "set_imgui_context(0)",
                                         "HeadlessUi")}
    # b has no frame to end: its end_frame does nothing (see the idle interfaces' test).
    during["b.end_frame"] = None
    assert result == {"during": dict(during, **{"same context": None, "current": True}),
                      "after": {"b.new_frame": True, "current": True}, "thread": {}}


def test_a_frame_is_ended_only_on_its_own_thread():
    """Window.Present and HeadlessUi.end_frame from another thread while the frame is drawn are
    refused, and the frame goes on; Present of a window whose frame is not open is not."""
    result = run_child("""
        import numpy as np
        window = _studio.window.Window("main", 320, 240, "opengl_headless")
        pixels = np.zeros(window.GetWidth() * window.GetHeight() * 3, np.uint8)
        found = {}
        window.NewFrame()
        ux.console_gui()
        thread, _ = on_thread(lambda: found.update(present=refused(lambda: window.Present(pixels)))
                              or {})
        thread.join()
        ux.console_gui()  # the frame is still this thread's
        window.Present(pixels)
        thread, _ = on_thread(lambda: found.update(idle=refused(lambda: window.Present(pixels)))
                              or {})
        thread.join()

        ui = headless_ui.HeadlessUi("ui")
        ui.start_session(HELLO)
        ui.push_input(encode_input(viewport=(400, 300)))
        client = wire_decoder.Client()
        found["began"] = ui.new_frame()
        ux.console_gui()
        thread, _ = on_thread(lambda: found.update(end_frame=refused(ui.end_frame)) or {})
        thread.join()
        ux.console_gui()
        ui.end_frame()
        client.feed_batch(ui.take_messages())
        found["frames"] = client.frames
        print(json.dumps(found))
    """)
    assert result == {"present": REFUSAL, "idle": None, "began": True, "end_frame": REFUSAL,
                      "frames": 1}


def test_idle_interfaces_beside_another_threads_frame_wait_and_do_nothing():
    """An interface without a browser in control starts no frame, so beside another thread's frame
    its new_frame still waits and returns False, and its end_frame does nothing; neither changes
    the current contexts. Once no frame is in progress, they make their contexts current."""
    result = run_child("""
        busy = headless_ui.HeadlessUi("busy")
        idle = headless_ui.HeadlessUi("idle")
        busy.start_session(HELLO)
        busy.push_input(encode_input(viewport=(400, 300)))
        assert busy.new_frame()
        ux.console_gui()

        def idle_loop():
            seen = {"new_frame": [], "end_frame": [], "waited": True}
            for _ in range(5):
                start = time.monotonic()
                seen["new_frame"].append(idle.new_frame())
                seen["waited"] &= time.monotonic() - start >= 0.009
                seen["end_frame"].append(idle.end_frame())
            return seen

        thread, found = on_thread(idle_loop)
        thread.join()
        found["current"] = _studio.window.GetImGuiContext() == busy.get_context()
        ux.console_gui()  # the frame is untouched
        busy.end_frame()
        idle.end_frame()
        found["after"] = _studio.window.GetImGuiContext() == idle.get_context()
        print(json.dumps(found))
    """)
    assert result == {"new_frame": [False] * 5, "end_frame": [None] * 5, "waited": True,
                      "current": True, "after": True}


def test_contexts_made_current_on_one_thread_are_current_on_every_thread():
    result = run_child("""
        ui = headless_ui.HeadlessUi("made on the main thread")
        other = headless_ui.HeadlessUi("made on the main thread too")
        ux.set_imgui_context(ui.get_context())
        ux.set_implot_context(ui.get_implot_context())
        made, destroyed = threading.Event(), threading.Event()

        def current():
            return [_studio.window.GetImGuiContext(), _studio.window.GetImPlotContext()]

        def worker():
            seen = {"before": current() == [ui.get_context(), ui.get_implot_context()]}
            ux.set_imgui_context(other.get_context())
            ux.set_implot_context(other.get_implot_context())
            made.set()
            destroyed.wait()
            seen["destroyed"] = current()
            seen["drove"] = drive(ui, (600, 300), 5)
            return seen

        thread, found = on_thread(worker)
        set_while_alive(made, thread)
        found_here = current() == [other.get_context(), other.get_implot_context()]
        del other
        destroyed.set()
        thread.join()
        found["main"] = [found_here, current() == [ui.get_context(), ui.get_implot_context()]]
        print(json.dumps(found))
    """)
    assert result == {"before": True, "destroyed": [0, 0], "drove": session((600, 300), 5),
                      "main": [True, True]}


# The main thread draws the Info panel into a window's frames; the interface pass (ImguiBridge's
# update, then a render and a read-back of its scene alone) runs on the main thread or on a render
# thread that holds every renderer object. Prints the lit pixels of the last frame and writes it
# to `png`.
BRIDGE = """
import json, queue, sys, threading
import numpy as np
import kinevo
from kinevo import _studio
from kinevo._studio import ux
from interface_picture import draw_interface
from studio_client.png_file import write_png

rf = _studio._render_filament
window = _studio.window.Window("bridge", 320, 240, "opengl_headless")
w, h = window.GetWidth(), window.GetHeight()
model = kinevo.load_model("sample")
data = kinevo.KvData(model)
kinevo.forward(model, data)
jobs, results = queue.Queue(), queue.Queue()

def serve():
    while (job := jobs.get()) is not None:
        results.put(job())

renderer = {}

def make():
    renderer["ctx"] = ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    renderer["scene"] = ctx.create_scene(rf.SceneParams())
    renderer["bridge"] = _studio.native_viewer_cc.ImguiBridge(ctx, renderer["scene"])
    renderer["target"] = ctx.create_render_target(rf.RenderTargetConfig(w, h))

def render():
    renderer["bridge"].update()
    pixels = draw_interface(renderer["ctx"], renderer["scene"], renderer["target"], w, h)
    return np.ascontiguousarray(pixels[..., :3])

def drop():
    for name in ("bridge", "target", "scene", "ctx"):
        del renderer[name]

on_thread = sys.argv[1] == "thread"
worker = threading.Thread(target=serve)
if on_thread:
    worker.start()

def run(job):
    if not on_thread:
        return job()
    jobs.put(job)
    return results.get()

try:
    run(make)
    for _ in range(3):  # the font atlas reaches the renderer in the first frame
        window.NewFrame()
        ux.info_gui(model, data, False, 60.0)
        rgb = run(render)
        window.Present(rgb)
    run(drop)
finally:
    if on_thread:
        jobs.put(None)
        worker.join()
write_png(sys.argv[2], np.concatenate([rgb, np.full((h, w, 1), 255, np.uint8)], axis=2))
print(json.dumps({"lit": int((rgb.max(axis=2) > 0).sum()), "pixels": w * h}))
"""

OUT_DIR = os.path.join(os.environ.get("KV_BUILD_DIR", os.path.join(
    os.path.dirname(__file__), "../../../build")), "tests", "python", "studio")


def run_bridge(where):
    os.makedirs(OUT_DIR, exist_ok=True)
    png = os.path.join(OUT_DIR, f"bridge_update_on_{where}.png")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    proc = process_ends.run([sys.executable, "-c", BRIDGE, where, png], env=env,
                            capture_output=True, text=True)
    assert proc.returncode == 0, proc.stderr[-2000:]
    return json.loads(proc.stdout.splitlines()[-1])


def test_a_render_thread_draws_the_interface_the_main_thread_built():
    main, thread = run_bridge("main"), run_bridge("thread")
    # The Info panel covers a good part of the frame, and the render thread draws all of it.
    assert 0.1 * main["pixels"] < main["lit"] < 0.9 * main["pixels"]
    assert thread == main


def test_settings_on_another_thread_are_those_of_the_current_context(tmp_path):
    saved, loaded, resaved = (str(tmp_path / name) for name in ("saved.ini", "loaded.ini",
                                                                 "resaved.ini"))
    with open(loaded, "w") as f:
        f.write("[Window][Probe]\nPos=12,34\nSize=100,50\nCollapsed=0\n\n"
                "[Studio][UX]\ntheme=2\n")
    result = run_child(f"""
        ui = headless_ui.HeadlessUi("settings")
        drive(ui, (640, 400), 2)  # Dear ImGui's implicit window now has settings
        def worker():
            ux.save_settings(ux.GuiTheme.DARK, {saved!r})
            return {{"theme": int(ux.load_settings({loaded!r}, ux.GuiTheme.LIGHT))}}
        thread, found = on_thread(worker)
        thread.join()
        ux.save_settings(ux.GuiTheme.CLASSIC, {resaved!r})
        print(json.dumps(found))
    """)
    assert result == {"theme": 2}
    with open(saved) as f:
        text = f.read()
    assert "[Window][Debug##Default]" in text and "[Studio][UX]\ntheme=1\n" in text
    with open(resaved) as f:
        text = f.read()
    # What the other thread loaded reached the interface's context.
    assert "[Window][Probe]\nPos=12,34\nSize=100,50\n" in text


NO_CONTEXT = "No current Dear ImGui context."


def test_an_interface_dropped_while_another_thread_draws_into_its_frame():
    """The last reference to a Window or a HeadlessUi goes on the main thread (a `del`, or a
    collection of a reference cycle) while a worker draws panels into the interface's frame: the
    panel call in progress finishes, the next one raises the error of no current context, and the
    interface is gone once it has left."""
    result = run_child("""
        import gc

        def make(kind):
            if kind == "window":
                return _studio.window.Window("dropped", 160, 120, "opengl_headless")
            ui = headless_ui.HeadlessUi("dropped")
            ui.start_session(HELLO)
            ui.push_input(encode_input(viewport=(400, 300)))
            return ui

        found = {}
        for kind in ("window", "headless"):
            for how in ("del", "gc"):
                cycle = [make(kind)]
                if how == "gc":
                    cycle.append(cycle)  # only a collection frees it
                box = {"cycle": cycle}
                del cycle
                drawing = threading.Event()

                def draw(kind=kind, box=box, drawing=drawing):
                    interface = box["cycle"][0]
                    began = interface.NewFrame() if kind == "window" else interface.new_frame()
                    del interface
                    seen = {"drawn": 0}
                    while True:
                        try:
                            ux.console_gui()
                            ux.theme_select_gui(ux.GuiTheme.DARK)
                        except RuntimeError as e:
                            seen["error"] = str(e)
                            return seen
                        seen["drawn"] += 1
                        drawing.set()

                thread, seen = on_thread(draw)
                set_while_alive(drawing, thread)
                box.clear()
                if how == "gc":
                    gc.collect()
                thread.join()
                seen["drawn"] = seen["drawn"] > 0
                seen["current"] = _studio.window.GetImGuiContext()
                # Nothing of the dropped interface's frame holds another interface up.
                seen["after"] = drive(headless_ui.HeadlessUi("after"), (300, 200), 2)["frames"]
                found[kind + " " + how] = seen
        print(json.dumps(found))
    """)
    each = {"drawn": True, "error": NO_CONTEXT, "current": 0, "after": 2}
    assert result == {case: each for case in ("window del", "window gc", "headless del",
                                              "headless gc")}


def test_beside_another_threads_frame_a_start_waits_and_a_window_without_a_frame_presents():
    """A frame start, and the making of an interface (which makes its contexts current), beside
    another thread's frame waits about a frame's time for it to end before it is refused; Present
    of a window whose own frame is not open has no frame to end and presents, changing no current
    context."""
    result = run_child("""
        import numpy as np
        a, b = headless_ui.HeadlessUi("a"), headless_ui.HeadlessUi("b")
        for ui in (a, b):
            ui.start_session(HELLO)
            ui.push_input(encode_input(viewport=(400, 300)))
        window = _studio.window.Window("main", 160, 120, "opengl_headless")
        pixels = np.zeros(window.GetWidth() * window.GetHeight() * 3, np.uint8)
        thread, found, ended = frame_held_on_thread(a)
        found["Present"] = refused(lambda: window.Present(pixels))
        found["current"] = _studio.window.GetImGuiContext() == a.get_context()
        for name, start in (("NewFrame", window.NewFrame), ("new_frame", b.new_frame),
                            ("HeadlessUi", lambda: headless_ui.HeadlessUi("c"))):
            before = time.monotonic()
            found[name] = refused(start)
            found[name + " waited"] = time.monotonic() - before >= 0.0166
        ended.set()
        thread.join()
        found["after"] = b.new_frame()
        b.end_frame()
        print(json.dumps(found))
    """)
    assert result == {"Present": None, "current": True, "NewFrame": REFUSAL,
                      "NewFrame waited": True, "new_frame": REFUSAL, "new_frame waited": True,
                      "HeadlessUi": REFUSAL, "HeadlessUi waited": True, "after": True}


def test_a_bridge_update_with_no_frame_begun_changes_nothing():
    """Before an interface's first frame, and again after its frame was rendered, the bridge has
    no frame to end: no Dear ImGui error (run_child fails on one), and the frames after it draw."""
    result = run_child("""
        import numpy as np
        rf = _studio._render_filament
        ui = headless_ui.HeadlessUi("no frame yet")
        ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
        bridge = _studio.native_viewer_cc.ImguiBridge(ctx, ctx.create_scene(rf.SceneParams()))
        bridge.update()
        window = _studio.window.Window("main", 160, 120, "opengl_headless")
        pixels = np.zeros(window.GetWidth() * window.GetHeight() * 3, np.uint8)
        window.NewFrame()
        ux.console_gui()
        bridge.update()
        bridge.update()
        window.Present(pixels)
        found = {"drove": drive(ui, (300, 200), 2)["frames"]}
        del bridge, ctx
        print(json.dumps(found))
    """)
    assert result == {"drove": 2}

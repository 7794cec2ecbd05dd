"""Current Dear ImGui and plot contexts are per thread: threads that each drive their own interface
never swap contexts under each other, and a context destroyed on one thread is current on none.

Each case runs in a child process: contexts swapped mid-frame end the interpreter."""
import json
import os
import subprocess
import sys
import textwrap

from studio_client.client import HELLO

# `drive(ui, viewport, frames)` runs a streaming session of `frames` frames of the console and the
# theme button on the calling thread, feeding what each frame hands out to a decoding client.
# Returns what the thread saw: the frames decoded, the display size of the last, and whether the
# current contexts were the interface's own in every frame.
DRIVE = """
import json, sys, threading
from kinevo import _studio
from kinevo._studio import headless_ui, ux
from studio_client.client import encode_input
from studio_client import wire_decoder

def drive(ui, viewport, frames):
    client = wire_decoder.Client()
    ui.start_session({hello!r})
    own = True
    try:
        while client.frames < frames:
            ui.push_input(encode_input(mouse=(30.0 + client.frames % 5, 40.0), viewport=viewport))
            if not ui.new_frame():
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
             "display": list(client.frame.display_size), "own": own}}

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
"""


def run_child(body):
    code = textwrap.dedent(DRIVE).format(hello=HELLO) + textwrap.dedent(body)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    proc = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                          timeout=120)
    assert proc.returncode == 0, proc.stderr[-2000:]
    assert "imgui-error" not in proc.stdout + proc.stderr
    return json.loads(proc.stdout.splitlines()[-1])


def session(viewport, frames):
    return {"frames": frames, "last": frames, "display": list(viewport), "own": True}


def test_two_interfaces_each_driven_by_its_own_thread():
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
        ui = headless_ui.HeadlessUi("worker")
        worker, found = on_thread(lambda: drive(ui, (700, 450), 60))
        frames, own, context = 0, True, None
        try:
            while worker.is_alive() or frames < 20:
                window.NewFrame()
                context = context or _studio.window.GetImGuiContext()
                own &= _studio.window.GetImGuiContext() == context
                ux.console_gui()
                ux.theme_select_gui(ux.GuiTheme.LIGHT)
                ux.console_status_gui(False)
                window.Present(np.zeros(window.GetWidth() * window.GetHeight() * 3, np.uint8))
                frames += 1
        finally:
            worker.join()
        found["main"] = {"frames": frames >= 20, "own": own, "window": context != ui.get_context()}
        print(json.dumps(found))
    """)
    assert result == dict(session((700, 450), 60),
                          main={"frames": True, "own": True, "window": True})


def test_a_thread_sees_only_contexts_it_made_current_and_none_once_destroyed():
    result = run_child("""
        ui = headless_ui.HeadlessUi("made on the main thread")  # current here, not on a worker
        made, destroyed = threading.Event(), threading.Event()

        def current():
            try:
                ux.console_gui()
                refusal = None
            except RuntimeError as e:
                refusal = str(e)
            return [_studio.window.GetImGuiContext(), _studio.window.GetImPlotContext(), refusal]

        def worker():
            try:
                seen = {"before": current(), "drove": drive(ui, (600, 300), 5)}
                seen["after"] = current()[:2] == [ui.get_context(), ui.get_implot_context()]
            finally:
                made.set()
            destroyed.wait(60)
            seen["destroyed"] = current()
            return seen

        thread, found = on_thread(worker)
        made.wait(60)
        main_had = _studio.window.GetImGuiContext() == ui.get_context()
        del ui
        destroyed.set()
        thread.join()
        found["main"] = [main_had, _studio.window.GetImGuiContext()]
        print(json.dumps(found))
    """)
    none = [0, 0, "No current Dear ImGui context."]
    assert result == {"before": none, "drove": session((600, 300), 5), "after": True,
                      "destroyed": none, "main": [True, 0]}

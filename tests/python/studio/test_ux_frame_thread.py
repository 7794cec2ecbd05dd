"""ux: drawing belongs to the thread that runs the context's frame; other threads are refused.

Each case runs in a child process, since drawing into a frame from two threads at once can crash
the interpreter."""
import os
import re
import sys
import textwrap

import process_ends
from studio_client.client import HELLO, encode_input

# A frame thread draws the console and the theme button into a headless interface at up to 60
# frames per second while the main thread calls `call` for a while. Prints what the main thread
# was refused with, and any error of the frame thread.
CHILD = """
import threading, time
from kinevo._studio import headless_ui, ux

ui = headless_ui.HeadlessUi("threads")
ui.start_session({hello!r})
ui.push_input({snapshot!r})
ux.set_imgui_context(ui.get_context())
ux.set_implot_context(ui.get_implot_context())
stop = threading.Event()
frame_errors = []
frames = [0]

def run_frames():
    try:
        while not stop.is_set():
            if ui.new_frame():
                ux.console_gui()
                time.sleep(0.004)  # the main thread runs while this frame is in progress
                ux.theme_select_gui(ux.GuiTheme.DARK)
                ux.console_status_gui(False)
                ui.end_frame()
                ui.take_messages()
                frames[0] += 1
    except Exception as e:
        frame_errors.append(repr(e))
        stop.set()

thread = threading.Thread(target=run_frames)
thread.start()
refusals = set()
calls = 0
try:
    while frames[0] < 3 and not stop.is_set():
        time.sleep(0.01)
    # Until enough calls and frames have met, one of them inside a frame: a loaded machine only
    # takes longer. The chances of a call inside a frame come with the frames, not with the wall
    # clock: given up after a minute's frames at 60 a second.
    while frames[0] < 3600 and not stop.is_set():
        if calls > 100 and frames[0] > 10 and any("another thread" in r for r in refusals):
            break
        calls += 1
        try:
            {call}
        except RuntimeError as e:
            refusals.add(str(e))
finally:
    stop.set()
    thread.join()
print("calls", calls > 100, "frames", frames[0] > 10)
print("frame errors", frame_errors)
for text in sorted(refusals):
    print("refused:", text)
"""

OTHER_THREAD = ("refused: The Dear ImGui frame in progress belongs to another thread; call this "
                "from the thread that runs the frame.")
NO_FRAME = "refused: No Dear ImGui frame in progress."


def run_child(call):
    code = textwrap.dedent(CHILD).format(hello=HELLO, snapshot=encode_input(), call=call)
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    proc = process_ends.run(["/usr/bin/python3", "-c", code], env=env, capture_output=True,
                            text=True)
    # Leaves out the interface's log lines ("I1214 18:00:00.000000 headless_ui.cpp:1] ...").
    lines = [line for line in proc.stdout.splitlines() if not re.match(r"[IWE]\d{4} ", line)]
    return proc.returncode, lines, proc.stderr


def test_panels_drawn_from_a_second_thread_are_refused():
    for call in ("ux.console_gui(); ux.theme_select_gui(ux.GuiTheme.LIGHT)",
                 "ux.console_status_gui(True)"):
        code, lines, err = run_child(call)
        assert code == 0, err
        assert lines[:2] == ["calls True frames True", "frame errors []"]
        # Between two frames a call finds no frame; inside one, a frame of another thread.
        assert OTHER_THREAD in lines[2:]
        assert set(lines[2:]) <= {OTHER_THREAD, NO_FRAME}


def test_context_functions_wait_for_no_frame_of_another_thread(tmp_path):
    ini = str(tmp_path / "settings.ini")
    for call in ("ux.unwind_imgui_frame()", "ux.setup_theme(ux.GuiTheme.CLASSIC)",
                 f"ux.load_settings({ini!r}); ux.save_settings(ux.GuiTheme.DARK, {ini!r})"):
        code, lines, err = run_child(call)
        assert code == 0, err
        assert lines[:2] == ["calls True frames True", "frame errors []"]
        assert lines[2:] == [OTHER_THREAD]

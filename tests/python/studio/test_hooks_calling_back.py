"""Python code that an interface's call runs (the warning hook, an engine log handler, a garbage
collection) calling back into windows and interfaces on the same thread.

A window call holds the windows' turn while the engine code inside it may run such code: a drop
there is left to the end of the call, and a window call from there is refused instead of waiting
for the turn its own thread holds. A call that holds a Dear ImGui context (load_settings) refuses a
frame start or a change of the current contexts from its hooks instead of waiting for itself.
Each case runs in a child interpreter within the bounds of child_bounds: a hang fails the case,
and the child is ended either way."""
import os
import shutil
import sys

import pytest

import kinevo

import process_ends


WINDOW_CALL = ("A window call of this thread is in progress (the Python code it runs called back): "
               "windows are made, start frames and are presented only between such calls.")
CONTEXT_IN_USE = ("The Dear ImGui frame is being drawn or its context is in use: frames start and "
                  "end, and the current contexts change, only between such calls.")

# argv: where the hook runs ("making": the warning hook while a window is made without its icon
# font; "present": an engine log handler inside Present's error report) and what it does with
# another window: drop its last reference, collect the reference cycle that holds it, make a
# window, or start a frame of it. Prints what the hook saw, then that the windows still work.
WINDOW_HOOK = """
import ctypes, gc, os, sys
import kinevo
import kinevo._callbacks
from kinevo import _studio

window, ux = _studio.window, _studio.ux
where, mode = sys.argv[1], sys.argv[2]
gc.disable()  # only the hook's collection frees the cycle
other = window.Window("other", 48, 24, "opengl_headless")
other.NewFrame()
other_context = window.GetImGuiContext()
other.Present(bytes(other.GetWidth() * other.GetHeight() * 3))
if mode == "gc":
    cycle = [other]
    cycle.append(cycle)
    del cycle
seen = []


def act():
    global other
    if seen:
        return
    try:
        if mode in ("drop", "gc"):
            del other
            if mode == "gc":
                gc.collect()
            seen.append("dropped")
        elif mode == "make":
            window.Window("inner", 32, 16, "opengl_headless")
            seen.append("made")
        else:
            other.NewFrame()
            seen.append("frame started")
    except RuntimeError as e:
        seen.append(str(e))


if where == "making":
    kinevo._callbacks.set_kvu_user_warning(lambda text: act())
    w = window.Window("outer", 64, 32, "opengl_headless")
    kinevo._callbacks.set_kvu_user_warning(None)
else:
    w = window.Window("outer", 64, 32, "opengl_headless")
    engine = ctypes.CDLL(os.path.join(os.path.dirname(kinevo.__file__), "libkinevo.so"))
    engine.kvu_setLogHandler.argtypes = [ctypes.c_void_p]
    engine.kvu_setLogHandler.restype = ctypes.c_void_p
    handler = ctypes.CFUNCTYPE(None, ctypes.c_void_p)(lambda record: act())
    engine.kvu_setLogHandler(ctypes.cast(handler, ctypes.c_void_p))
    try:
        w.Present(b"x")
    except kinevo.EngineError:
        pass
    engine.kvu_setLogHandler(None)
print(">", repr(seen[0]) if seen else "no hook")
if mode in ("drop", "gc"):
    try:
        ux.set_imgui_context(other_context)
        print("> the dropped window's context is live")
    except ValueError:
        print("> gone")
for _ in range(2):
    w.NewFrame()
    ux.console_gui()
    w.Present(bytes(w.GetWidth() * w.GetHeight() * 3))
print("> frames")
"""


def _link_or_copy(source, target):
    """A hard link where the file system allows one (the package's modules are large), else a
    copy."""
    try:
        os.link(source, target)
    except OSError:
        shutil.copy2(source, target)


@pytest.fixture(scope="module")
def package_without_the_icon_font(tmp_path_factory):
    """A copy of the kinevo package whose asset folder lacks the icon font."""
    source = os.path.dirname(kinevo.__file__)
    root = tmp_path_factory.mktemp("package")
    shutil.copytree(source, root / "kinevo", copy_function=_link_or_copy,
                    ignore=shutil.ignore_patterns("__pycache__", "fontawesome-webfont.ttf"))
    return str(root)


def run_child(source, *args, pythonpath=None):
    path = [pythonpath] if pythonpath else []
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(path + [p for p in sys.path if p]))
    proc = process_ends.run([sys.executable, "-c", source, *args], env=env, capture_output=True,
                            text=True)
    assert proc.returncode == 0, proc.stderr[-2000:]
    return [line[2:] for line in proc.stdout.splitlines() if line.startswith("> ")]


@pytest.mark.parametrize("where", ["making", "present"])
@pytest.mark.parametrize("mode", ["drop", "gc", "make", "frame"])
def test_a_hook_inside_a_window_call_that_calls_back_into_windows(
        where, mode, package_without_the_icon_font):
    # A drop goes through and the window is gone once the call has left; the other calls raise.
    expected = ["'dropped'", "gone"] if mode in ("drop", "gc") else [repr(WINDOW_CALL)]
    assert run_child(WINDOW_HOOK, where, mode, pythonpath=package_without_the_icon_font) == \
        expected + ["frames"]


# argv: the interface ("headless" streaming, or a "window") whose settings load, and what the
# warning hook does while load_settings reads a damaged table line: start a frame of that
# interface, make no context current, make a HeadlessUi, or drop the interface.
LOAD_SETTINGS_HOOK = """
import sys
import kinevo._callbacks
from kinevo import _studio
from studio_client.client import HELLO, encode_input

ux, kind, call, ini = _studio.ux, sys.argv[1], sys.argv[2], sys.argv[3]
with open(ini, "w") as f:
    f.write("[Window][Physics]\\nPos=10,20\\nSize=300,400\\n\\n"
            "[Table][0xFFFFFFFF,6811111111111111111111114]\\nColumn 0 Width=5\\n\\n"
            "[Studio][UX]\\ntheme=2\\n")


def make():
    if kind == "window":
        w = _studio.window.Window("loaded", 64, 32, "opengl_headless")
        return w, w.NewFrame, lambda: w.Present(bytes(w.GetWidth() * w.GetHeight() * 3))
    ui = _studio.headless_ui.HeadlessUi("loaded")
    ui.start_session(HELLO)
    ui.push_input(encode_input(viewport=(320, 240)))
    return ui, ui.new_frame, ui.end_frame


interface, new_frame, end_frame = make()
seen = []


def hook(text):
    global interface, new_frame, end_frame
    if "damaged" not in text or seen:
        return
    try:
        if call == "new_frame":
            new_frame()
        elif call == "set_imgui_context":
            ux.set_imgui_context(0)
        elif call == "HeadlessUi":
            _studio.headless_ui.HeadlessUi("inner")
        else:
            del interface, new_frame, end_frame
        seen.append("returned")
    except RuntimeError as e:
        seen.append(str(e))


kinevo._callbacks.set_kvu_user_warning(hook)
print(">", ux.load_settings(ini) == ux.GuiTheme.CLASSIC, repr(seen[0]) if seen else "no hook")
kinevo._callbacks.set_kvu_user_warning(None)
if call == "drop":
    interface, new_frame, end_frame = make()
if kind == "window":
    new_frame()
else:
    while not new_frame():  # the first frame of a session waits for its input
        interface.push_input(encode_input(viewport=(320, 240)))
ux.console_gui()
end_frame()
print("> frames")
"""


@pytest.mark.parametrize("kind", ["headless", "window"])
@pytest.mark.parametrize("call", ["new_frame", "set_imgui_context", "HeadlessUi", "drop"])
def test_a_warning_hook_inside_load_settings_that_calls_back_into_interfaces(kind, call, tmp_path):
    # The calls that would start a frame or change the current contexts are refused; a drop goes
    # through, the interface going once load_settings has left it.
    outcome = "'returned'" if call == "drop" else repr(CONTEXT_IN_USE)
    assert run_child(LOAD_SETTINGS_HOOK, kind, call, str(tmp_path / "settings.ini")) == [
        f"True {outcome}", "frames"]

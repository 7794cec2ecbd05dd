"""kinevo._studio.window: the Studio's SDL2 window from Python, under a virtual X display."""
import contextlib
import ctypes
import json
import os
import sys

import numpy as np
import pytest

from kinevo import _studio

import process_ends

window = _studio.window

SDL_QUIT = 0x100
SDL_DROPFILE = 0x1000


@pytest.fixture(scope="module")
def sdl():
    """The SDL2 library the module already loaded, for injecting events."""
    lib = ctypes.CDLL("libSDL2-2.0.so.0")
    lib.SDL_strdup.restype = ctypes.c_void_p
    lib.SDL_strdup.argtypes = [ctypes.c_char_p]
    lib.SDL_PushEvent.argtypes = [ctypes.c_void_p]
    return lib


def push(sdl, event_type, path=None):
    event = (ctypes.c_uint8 * 56)()
    ctypes.c_uint32.from_buffer(event, 0).value = event_type
    if path is not None:
        # SDL_DropEvent: type, timestamp, file (freed by the window), windowID (0: any)
        ctypes.c_void_p.from_buffer(event, 8).value = sdl.SDL_strdup(path.encode())
    assert sdl.SDL_PushEvent(ctypes.addressof(event)) == 1


@contextlib.contextmanager
def opened(mode, width=64, height=32, title="Studio test"):
    w = window.Window(title, width, height, mode)
    try:
        yield w
    finally:
        del w


def test_environment_queries():
    old = os.environ.get("DISPLAY")
    try:
        for value, expected in [(None, False), (":20", True), (":0", False), (":200", False)]:
            if value is None:
                os.environ.pop("DISPLAY", None)
            else:
                os.environ["DISPLAY"] = value
            assert window.IsCrd() is expected, value
            assert window.IsCuda() is False
    finally:
        if old is not None:
            os.environ["DISPLAY"] = old


def run_child(code):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    out = process_ends.run([sys.executable, "-c", code], env=env, capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    return out.stdout.split()


@pytest.mark.parametrize("display, why", [(None, "DISPLAY is not set"),
                                           (":987", "cannot open display ':987'")])
def test_a_window_without_a_display_is_refused(display, why):
    """SDL would fall back to its "offscreen" driver and make a window no one sees; the window is
    refused instead, as a render context is, and a driver asked for by name still serves."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    if display is not None:
        env["DISPLAY"] = display
    code = ("import kinevo\n"
            "from kinevo._studio import window\n"
            "try:\n"
            "    window.Window('w', 32, 16, 'opengl_headless')\n"
            "    print('made')\n"
            "except kinevo.EngineError as e:\n"
            "    print(e)\n"
            "import os\n"
            "os.environ['SDL_VIDEODRIVER'] = 'offscreen'\n"
            "w = window.Window('w', 32, 16, 'opengl_headless')\n"
            "print('asked for', w.NewFrame())\n"
            "del w\n")
    out = process_ends.run([sys.executable, "-c", code], env=env, capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    refusal, asked = out.stdout.strip().splitlines()
    assert refusal.startswith("Error initializing SDL: no display to show a window on"), refusal
    assert why in refusal and "xvfb-run" in refusal and "HeadlessUi" in refusal
    assert asked == "asked for True"


def test_contexts_and_provider_registrations_in_a_fresh_process():
    values = run_child(
        "import ctypes, os, kinevo\n"
        "lib = ctypes.CDLL(os.path.join(os.path.dirname(kinevo.__file__), 'libkinevo.so'))\n"
        "from kinevo._studio import window\n"
        "import kinevo._studio\n"
        "print(window.GetImGuiContext(), window.GetImPlotContext())\n"
        "a = window.Window('a', 32, 16, 'opengl_headless')\n"
        "b = window.Window('b', 32, 16, 'opengl_software')\n"
        "print(window.GetImGuiContext() != 0, window.GetImPlotContext() != 0)\n"
        "print(lib.kvtest_providerRegistrations())\n"
        "del a, b\n"
        "print(window.GetImGuiContext(), window.GetImPlotContext())\n")
    # "font" and "filament", once across imports and constructors.
    assert values == ["0", "0", "True", "True", "2", "0", "0"]


def test_modes_and_getters():
    with opened("") as w:
        assert w.GetGraphicsMode() == 0
        assert w.GetNativeWindowHandle() != 0
        assert w.GetWidth() >= 64 and w.GetHeight() >= 32
        assert w.GetScale() > 0
        assert w.NewFrame() is True
        w.Present()
        w.Present(b"\x01\x02")
        w.Present(np.zeros((3, 5), np.uint8))
    for name, number in [("opengl_headless", 4), ("opengl_software", 5)]:
        with opened(name) as w:
            assert w.GetGraphicsMode() == number
            assert w.GetNativeWindowHandle() == 0
    with pytest.raises(RuntimeError, match="^Unsupported graphics mode: WebGL$"):
        window.Window("t", 64, 32, "WebGL")
    with pytest.raises(TypeError):
        window.Window(title="t", width=64, height=32, mode="")


@pytest.mark.parametrize("mode", ["opengl_headless", "opengl_software"])
def test_offscreen_present_checks_the_buffer(mode):
    with opened(mode) as w:
        assert w.NewFrame()
        size = w.GetWidth() * w.GetHeight() * 3
        w.Present(np.full(size, 200, np.uint8))
        w.Present(np.zeros((w.GetHeight(), w.GetWidth(), 3), np.uint8))
        message = f"^Offscreen mode expects RGB buffer of size {size}$"
        for bad in [bytes(size - 1), bytes(size + 3), None]:
            with pytest.raises(RuntimeError, match=message):
                w.Present(bad)
        frame = np.zeros((w.GetHeight(), w.GetWidth() * 2, 3), np.uint8)
        with pytest.raises(ValueError, match=r"^Buffer must be C-contiguous\.$"):
            w.Present(frame[:, ::2])
        with pytest.raises(TypeError):
            w.Present(12)


def test_injected_events(sdl):
    with opened("opengl_headless") as w:
        assert w.GetDropFile() == ""
        push(sdl, SDL_DROPFILE, "/tmp/one.xml")
        push(sdl, SDL_DROPFILE, "/tmp/two.xml")
        assert w.NewFrame() is True
        assert w.GetDropFile() == "/tmp/two.xml"
        assert w.GetDropFile() == ""
        push(sdl, SDL_DROPFILE, "/tmp/three.xml")
        push(sdl, SDL_QUIT)
        assert w.NewFrame() is False
        assert w.NewFrame() is False
        assert w.GetDropFile() == "/tmp/three.xml"


def test_each_window_draws_into_its_own_context():
    a = window.Window("a", 64, 32, "opengl_headless")
    b = window.Window("b", 64, 32, "opengl_software")
    try:
        a.NewFrame()
        ctx_a = window.GetImGuiContext()
        plot_a = window.GetImPlotContext()
        a.Present(bytes(a.GetWidth() * a.GetHeight() * 3))
        b.NewFrame()
        ctx_b = window.GetImGuiContext()
        assert ctx_b not in (0, ctx_a)
        assert window.GetImPlotContext() not in (0, plot_a)
        b.Present(bytes(b.GetWidth() * b.GetHeight() * 3))
        # Switch to a's contexts, then let b go: a's stay current and usable.
        _studio.ux.set_imgui_context(ctx_a)
        _studio.ux.set_implot_context(plot_a)
        del b
        assert window.GetImGuiContext() == ctx_a
        assert window.GetImPlotContext() == plot_a
        with pytest.raises(ValueError):
            _studio.ux.set_imgui_context(ctx_b)  # gone with its window
        assert a.NewFrame()
        a.Present(bytes(a.GetWidth() * a.GetHeight() * 3))
    finally:
        del a
        b = None


THREADS_ON_WINDOWS = """
import sys, threading, time
import numpy as np
from kinevo import _studio

w = _studio.window.Window("threads", 64, 32, "opengl_headless")
frame = np.zeros((32, 64, 3), np.uint8)
outcomes = []
stop = time.monotonic() + 2.0

def unless_refused(call):
    # A frame start beside another thread's frame is refused; the thread goes on.
    try:
        call()
    except RuntimeError as e:
        if not str(e).startswith("Another thread's Dear ImGui frame is in progress"):
            raise

def loop():
    while time.monotonic() < stop:
        for call in (w.NewFrame, lambda: w.Present(frame), w.GetWidth, w.GetDropFile):
            unless_refused(call)
            outcomes.append("ok")

def churn():
    while time.monotonic() < stop:
        other = _studio.window.Window("other", 32, 16, "opengl_headless")
        unless_refused(other.NewFrame)
        del other

threads = [threading.Thread(target=loop) for _ in range(3)]
if sys.argv[1] == "churn":
    threads.append(threading.Thread(target=churn))
for t in threads:
    t.start()
for t in threads:
    t.join()
print("ok" in outcomes, w.NewFrame() in (True, False))
"""


def run_threads_on_windows(shape):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    proc = process_ends.run([sys.executable, "-c", THREADS_ON_WINDOWS, shape], capture_output=True,
                            text=True, env=env)
    assert proc.returncode == 0, proc.stderr[-800:]
    assert proc.stdout.split() == ["True", "True"]


def test_threads_on_one_window_take_turns():
    # NewFrame and Present run without the interpreter lock, and SDL's video takes one thread at a
    # time: calls of one window from several threads take turns.
    run_threads_on_windows("one window")


def test_windows_made_and_dropped_beside_other_threads():
    run_threads_on_windows("churn")


def test_a_window_outlives_hundreds_of_windows_made_and_dropped_beside_it():
    # SDL counts the starts of its video in eight bits: had each window started it, the 257th
    # would restart the video and take the kept window's SDL window away ("Invalid window", or
    # sizes SDL never wrote and a crash in the next frame).
    values = run_child(
        "from kinevo._studio import window\n"
        "kept = window.Window('kept', 64, 32, 'opengl_headless')\n"
        "for _ in range(260):\n"
        "    other = window.Window('other', 32, 16, 'opengl_headless')\n"
        "    del other\n"
        "print(kept.NewFrame(), kept.GetWidth() >= 64, kept.GetHeight() >= 32)\n"
        "kept.Present(bytes(kept.GetWidth() * kept.GetHeight() * 3))\n"
        "print(kept.NewFrame())\n")
    assert values == ["True", "True", "True", "True"]


def test_sdl_video_goes_with_the_last_window_and_starts_again_with_the_next():
    # Each window made after the last one went starts SDL's video anew, on the X11 driver.
    values = run_child(
        "import ctypes\n"
        "from kinevo._studio import window\n"
        "sdl = ctypes.CDLL('libSDL2-2.0.so.0')\n"
        "sdl.SDL_GetCurrentVideoDriver.restype = ctypes.c_char_p\n"
        "VIDEO = 0x20\n"
        "a = window.Window('a', 32, 16, '')\n"
        "b = window.Window('b', 32, 16, 'opengl_headless')\n"
        "del a\n"
        "print(sdl.SDL_WasInit(VIDEO) == VIDEO, b.NewFrame())\n"
        "del b\n"
        "print(sdl.SDL_WasInit(VIDEO))\n"
        "drivers = set()\n"
        "for _ in range(40):\n"
        "    w = window.Window('again', 32, 16, '')\n"
        "    drivers.add((sdl.SDL_GetCurrentVideoDriver(), w.GetNativeWindowHandle() != 0))\n"
        "    w.Present()\n"
        "    del w\n"
        "print(drivers, sdl.SDL_WasInit(VIDEO))\n")
    assert values == ["True", "True", "0", "{(b'x11',", "True)}", "0"]



# Each size and title in one child: a title the display refused would end the process.
WINDOW_SIZES_AND_TITLES = """
import ctypes
import json
import kinevo
from kinevo import _studio

x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]

class TextProperty(ctypes.Structure):
    _fields_ = [("value", ctypes.c_char_p), ("encoding", ctypes.c_ulong),
                ("format", ctypes.c_int), ("nitems", ctypes.c_ulong)]

x11.XGetWMName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(TextProperty)]
display = x11.XOpenDisplay(None)

def made(title, width, height, shown=None):
    try:
        w = _studio.window.Window(title, width, height, "opengl")
    except kinevo.EngineError as e:
        return str(e)
    w.NewFrame()  # pumps the display's answers, an error among them
    if shown is not None:  # the title the window's X window holds
        name = TextProperty()
        x11.XGetWMName(display, w.GetNativeWindowHandle(), ctypes.byref(name))
        shown.append(name.value[:name.nitems].decode())
    return [w.GetWidth(), w.GetHeight()]

small = made("t", 64, 32)
side = int(16384 / (small[0] / 64))  # in window units, the largest side SDL makes
found = {"small": small, "scaled limit": int(side * small[0] / 64),
         "at the limit": made("t", side, side)}
for width, height in [(16385, 10), (10, 16385), (100000, 100000), (2**31 - 1, 2**31 - 1),
                      (0, 10), (10, 0), (-1, -1)]:
    found[f"{width} x {height}"] = made("t", width, height)
found["title shown"] = []
found["with a NUL"] = made("abc\\0def", 64, 32, found["title shown"])
found["5000000 bytes"] = made("x" * 5000000, 64, 32)
found["64 MiB"] = made("x" * (64 << 20), 64, 32)
longest = int(found["64 MiB"].split("at most ")[1].split()[0])
found["longest"] = longest
found["at the bound"] = made("x" * longest, 64, 32)
found["at the bound in three-byte characters"] = made("\u4e2d" * (longest // 3), 64, 32)
found["one byte more"] = made("x" * (longest + 1), 64, 32)
print(json.dumps(found))
"""


def test_windows_sdl_refuses_and_titles_past_what_the_display_takes_are_refused():
    """A window larger than SDL makes is refused with SDL's text, not made smaller, and one without
    width or height is refused. A title is refused only past what the display connection takes in
    one request (about 16 MiB from this X server), where X would have ended the process; a title is
    cut at its first NUL byte."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    proc = process_ends.run([sys.executable, "-c", WINDOW_SIZES_AND_TITLES], env=env,
                            capture_output=True, text=True)
    assert proc.returncode == 0, proc.stderr[-3000:]
    found = json.loads(proc.stdout.splitlines()[-1])
    assert found["at the limit"] == [found["scaled limit"]] * 2, found
    for size in ["16385 x 10", "10 x 16385", "100000 x 100000", "2147483647 x 2147483647"]:
        assert found[size] == "Error creating window: Window is too large.", (size, found)
    for size in ["0 x 10", "10 x 0", "-1 x -1"]:
        assert found[size] == ("Error creating window: the width and height must be "
                               "positive"), (size, found)
    assert found["with a NUL"] == found["small"] and found["title shown"] == ["abc"], found
    longest = found["longest"]
    assert longest >= 5000000, found
    assert found["64 MiB"] == (f"Error creating window: the title is {64 << 20} bytes long; at "
                               f"most {longest} bytes fit."), found
    assert found["one byte more"] == (f"Error creating window: the title is {longest + 1} bytes "
                                      f"long; at most {longest} bytes fit."), found
    for title in ["5000000 bytes", "at the bound", "at the bound in three-byte characters"]:
        assert found[title] == found["small"], (title, found)

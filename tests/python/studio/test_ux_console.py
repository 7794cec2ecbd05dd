"""ux: the Studio Console from Python."""
import contextlib
import ctypes
import os
import queue
import threading

import pytest
from studio_client import wire_decoder as wd
from studio_client.client import HELLO, encode_input
from studio_client.png_file import write_png
from studio_client.rasterizer import rasterize

import kinevo
from kinevo._studio import headless_ui, ux


@pytest.fixture
def console():
    ux.clear_console()
    yield
    ux.clear_console()


@pytest.fixture(scope="module")
def engine():
    lib = ctypes.CDLL(os.path.join(os.path.dirname(kinevo.__file__), "libkinevo.so"))
    lib.kvtest_emit.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p]
    return lib


def test_levels_prefixes_and_counts(console):
    cases = [(0, "DEBUG: ", 0, 0), (1, "INFO: ", 0, 0), (2, "WARNING: ", 1, 0),
             (3, "ERROR: ", 0, 1), (7, "DEBUG: ", 0, 1), (-3, "DEBUG: ", 0, 0)]
    for level, prefix, warnings, errors in cases:
        ux.clear_console()
        ux.add_console_message(level, "text")
        assert ux.get_console_lines() == [prefix + "text"]
        counts = ux.get_console_counts()
        assert (counts.messages, counts.warnings, counts.errors) == (1, warnings, errors)


def test_lines_split_and_bytes_taken(console):
    ux.add_console_message(2, "a\r\nb\n")
    ux.add_console_message(1, b"raw \xc3\xa9")
    assert ux.get_console_lines() == ["WARNING: a", "b", "INFO: raw \u00e9"]


def test_counts_are_snapshots(console):
    before = ux.get_console_counts()
    ux.add_console_message(3, "boom")
    after = ux.get_console_counts()
    assert (before.messages, before.errors) == (0, 0)
    assert (after.messages, after.errors) == (1, 1)
    with pytest.raises(AttributeError):
        after.errors = 5
    with pytest.raises(TypeError, match="ConsoleCounts: No constructor defined!"):
        ux.ConsoleCounts()


def test_bad_arguments(console):
    with pytest.raises(TypeError):
        ux.add_console_message(1 << 40, "x")
    with pytest.raises(TypeError):
        ux.add_console_message(1, None)
    with pytest.raises(TypeError):
        ux.add_console_message(1, "\ud800")
    assert ux.get_console_lines() == []


def test_lines_that_are_not_utf8_never_stop_the_others(console, engine):
    ux.init_console()
    # The engine keeps 1023 bytes of a message: here the first of the two bytes of an "é".
    engine.kvtest_emit(2, None, b"a" * 1022 + "\u00e9".encode())
    engine.kvtest_emit(2, None, b"b" * 1021 + "\u00e9".encode())  # fits whole
    ux.add_console_message(1, b"\xff bad \xc3")
    ux.add_console_message(1, "good")
    assert ux.get_console_lines() == ["WARNING: " + "a" * 1022, "WARNING: " + "b" * 1021 + "\u00e9",
                                      "INFO: \ufffd bad \ufffd", "INFO: good"]


def test_handler_installed_once_and_native_threads_log_while_python_reads(console, engine):
    ux.init_console()
    ux.init_console()
    engine.kvtest_emit(2, None, b"once")
    assert ux.get_console_lines() == ["WARNING: once"]

    ux.clear_console()
    per_thread = 300
    stop = threading.Event()
    seen = []

    def read():
        while not stop.is_set():
            seen.append(len(ux.get_console_lines()))
            ux.get_console_counts()

    def write(t):
        # ctypes leaves the interpreter lock while the engine logs.
        for i in range(per_thread):
            engine.kvtest_emit(2, None, f"t{t} m{i}".encode())

    reader = threading.Thread(target=read)
    writers = [threading.Thread(target=write, args=(t,)) for t in range(4)]
    reader.start()
    for w in writers:
        w.start()
    for w in writers:
        w.join()
    stop.set()
    reader.join()
    counts = ux.get_console_counts()
    assert counts.messages == counts.warnings == 4 * per_thread
    lines = ux.get_console_lines()
    assert len(lines) == 4 * per_thread
    assert all(line.startswith("WARNING: t") for line in lines)
    assert seen  # the reader ran alongside


# ---- interfaces that show the console at once ----

LINES = 40
SETTLE = 4  # frames that a new table takes to lay out its columns and scroll
VIEWPORT = (480, 480)  # holds the "Debug" window the console table fills
OUT_DIR = os.path.join(os.environ.get("KV_BUILD_DIR", os.path.join(
    os.path.dirname(__file__), "../../../build")), "tests", "python", "studio")


class Interface:
    """A streamed interface that draws the console, on the calling thread or on a thread of its
    own, and the picture a browser draws of its last frame."""

    def __init__(self, name, own_thread):
        self.ui = headless_ui.HeadlessUi(name)
        self.ui.start_session(HELLO)
        self.browser = wd.Client()
        self.jobs, self.done = queue.Queue(), queue.Queue()
        self.thread = threading.Thread(target=self.serve) if own_thread else None
        if self.thread:
            self.thread.start()

    def serve(self):
        while self.jobs.get():
            try:
                self.done.put(self.frame())
            except Exception as e:
                self.done.put(e)

    def frame(self):
        self.ui.push_input(encode_input(viewport=VIEWPORT))
        assert self.ui.new_frame()
        ux.console_gui()
        self.ui.end_frame()
        self.browser.feed_batch(self.ui.take_messages())

    def draw(self):
        if not self.thread:
            return self.frame()
        self.jobs.put(True)
        error = self.done.get()
        if error:
            raise error

    def close(self):
        if self.thread:
            self.jobs.put(False)
            self.thread.join()
        self.ui.end_session()

    def picture(self):
        return rasterize(self.browser.frame, self.browser.textures, self.browser.texture_formats,
                         background=(0, 0, 0, 1))


@contextlib.contextmanager
def interfaces(count, own_threads=False):
    made = []
    try:
        for n in range(count):
            made.append(Interface(f"console {n}", own_threads))
        yield made
    finally:
        for interface in made:
            interface.close()


def follow_new_lines(shown):
    """Adds a line before each frame of every interface in `shown`, then lets their scrolling
    settle (SETTLE frames more)."""
    for n in range(LINES):
        ux.add_console_message(1, f"line {n + 1}")
        for interface in shown:
            interface.draw()
    for _ in range(SETTLE):
        for interface in shown:
            interface.draw()


@pytest.mark.parametrize("own_threads", [False, True], ids=["one thread", "a thread each"])
def test_each_interface_follows_new_lines_as_one_alone_does(console, own_threads):
    """Each interface's table scrolls on its own: interfaces drawing the console one after the
    other, and one opened after the lines came, show its newest lines as one interface alone does
    (with one follow state for the process, two interfaces showed lines 2-23 and 1-22 of 40)."""
    with interfaces(1) as (alone,):
        follow_new_lines([alone])
        expected = alone.picture()
    ux.clear_console()
    with interfaces(2, own_threads) as pair:
        follow_new_lines(pair)
        pictures = {"first": pair[0].picture(), "second": pair[1].picture()}
        with interfaces(1) as (later,):
            for _ in range(SETTLE):
                later.draw()
            pictures["opened after"] = later.picture()
    os.makedirs(OUT_DIR, exist_ok=True)
    name = "console_" + ("threads" if own_threads else "interfaces")
    write_png(os.path.join(OUT_DIR, name + "_alone.png"), expected)
    for which, picture in pictures.items():
        write_png(os.path.join(OUT_DIR, f"{name}_{which.replace(' ', '_')}.png"), picture)
    differing = {which: int((picture != expected).any(axis=2).sum())
                 for which, picture in pictures.items()}
    assert differing == dict.fromkeys(pictures, 0)

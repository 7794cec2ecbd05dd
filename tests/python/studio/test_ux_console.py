"""ux: the Studio Console from Python."""
import ctypes
import os
import threading

import pytest

import kinevo
from kinevo._studio import ux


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

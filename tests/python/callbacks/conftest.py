"""Fixtures for kinevo._callbacks: the engine library through ctypes, clean slots, a child runner."""

import ctypes
import os
import textwrap

import pytest

import kinevo._callbacks as callbacks

from callbacks_support import SLOTS
import process_ends


@pytest.fixture(scope="session")
def lib():
    """libkinevo.so from the package folder: the very library the extension modules use."""
    path = os.path.join(os.path.dirname(callbacks.__file__), "libkinevo.so")
    engine = ctypes.CDLL(path)
    engine.kvtest_fire.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int,
                                   ctypes.c_int, ctypes.POINTER(ctypes.c_double)]
    engine.kvtest_fire.restype = ctypes.c_int
    engine.kvtest_lastError.restype = ctypes.c_char_p
    engine.kvu_setErrorMode.argtypes = [ctypes.c_int]
    return engine


@pytest.fixture(autouse=True)
def empty_slots():
    """Every test starts and ends with all slots empty (kvcb_time on the default timer)."""
    for slot in SLOTS:
        getattr(callbacks, "set_" + slot)(None)
    yield
    for slot in SLOTS:
        getattr(callbacks, "set_" + slot)(None)


@pytest.fixture
def run_child():
    """Runs a Python snippet in a fresh interpreter (same environment, so same PYTHONPATH); a
    death by a signal other than `expect_signal` fails the test."""
    def run(code, expect_signal=None):
        return process_ends.run(["/usr/bin/python3", "-c", textwrap.dedent(code)],
                                capture_output=True, text=True,
                                expect_signal=expect_signal)
    return run

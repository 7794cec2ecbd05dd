"""Fixtures for kinevo._batch: the engine library and its test knobs through ctypes, a model,
and clean callback slots and knobs around every test."""

import pytest

import kinevo
import kinevo._callbacks as callbacks

from batch_support import ALL_SLOTS, load_engine


@pytest.fixture(scope="session")
def lib():
    return load_engine()


@pytest.fixture(autouse=True)
def clean_engine(lib):
    """Empty callback slots, no scripted messages or blocks, an empty call log that records
    the test's calls."""
    def clean():
        for slot in ALL_SLOTS:
            getattr(callbacks, "set_" + slot)(None)
        lib.kvtest_reset()  # also stops recording
        lib.kvtest_batchLogClear()
        lib._kvPRIVATE_setTlsLogHandler(None)
        lib.kvu_setLogHandler(None)
    clean()
    lib.kvtest_setRecording(1)
    yield
    clean()


@pytest.fixture(scope="session")
def model():
    return kinevo.load_model("sample")

import ctypes
import os

import pytest

import kinevo

from engine_slots import SLOTS


@pytest.fixture(scope="session")
def lib():
    handle = ctypes.CDLL(os.path.join(os.path.dirname(kinevo.__file__), "libkinevo.so"))
    handle.kvtest_callbackCount.argtypes = [ctypes.c_char_p]
    handle.kvtest_fire.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int,
                                   ctypes.c_int, ctypes.POINTER(ctypes.c_double)]
    handle.kvtest_callOnThread.argtypes = [ctypes.c_size_t, ctypes.c_void_p]
    handle.kvtest_callOnThread.restype = ctypes.c_void_p
    return handle


@pytest.fixture
def slots(lib):
    """Writable views of the engine's callback slots, all put back after the test."""
    views = {name: ctypes.c_void_p.in_dll(lib, name) for name in SLOTS}
    saved = {name: view.value for name, view in views.items()}
    lib.kvtest_reset()
    yield views
    for name, view in views.items():
        view.value = saved[name]
    lib.kvtest_reset()


@pytest.fixture
def sample():
    model = kinevo.load_model("sample")
    return model, kinevo.KvData(model)

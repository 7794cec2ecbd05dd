import ctypes
import builtins
import gc
import sys
import threading

import numpy as np
import pytest

import kinevo
from engine_slots import SLOTS
import process_ends


def test_every_slot_fires_from_a_step(lib, slots):
    for name in SLOTS:
        slots[name].value = ctypes.cast(getattr(lib, "kvtest_cb_" + name.split("_", 1)[1]), ctypes.c_void_p).value
    model = kinevo.load_model('''{
      "worldbody": {"geoms": [{"type": "plane", "size": [1, 1]}],
                    "bodies": [{"pos": [0, 0, 0.05], "joints": [{"type": "slide"}],
                                "geoms": [{"type": "sphere", "size": [0.1]}]}]},
      "actuators": [{"joint": "j", "dyntype": "user", "gaintype": "user", "biastype": "user"}],
      "sensors": [{"type": "user"}]
    }'''.replace('"type": "slide"', '"type": "slide", "name": "j"'))
    data = kinevo.KvData(model)  # allocated through kvu_user_malloc
    kinevo.step(model, data)
    data.qvel[0] = np.nan
    kinevo.step(model, data)  # an unstable state warns through kvu_user_warning
    del data
    gc.collect()
    for name in SLOTS:
        assert lib.kvtest_callbackCount(name.encode()) >= 1, name


def test_python_callbacks_fire_on_a_new_native_thread(lib, slots):
    seen = []
    callback = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p)(
        lambda m, d: seen.append(threading.get_ident()))
    slots["kvcb_control"].value = ctypes.cast(callback, ctypes.c_void_p).value
    model, = [kinevo.load_model("sample")]
    data = kinevo.KvData(model)
    assert lib.kvtest_fire(b"kvcb_control", model.address, data.address, 0, 1, None) == 0
    assert lib.kvtest_fire(b"kvcb_control", model.address, data.address, 0, 0, None) == 0
    assert len(seen) == 2
    assert seen[0] != threading.get_ident() and seen[1] == threading.get_ident()
    assert lib.kvtest_fire(b"kvcb_passive", model.address, data.address, 0, 1, None) == 1  # empty


def test_lookups_return_the_very_wrappers_from_a_native_thread(lib):
    model = kinevo.load_model("sample")
    data = kinevo.KvData(model)
    model_lookup = builtins.__KINEVO_STRUCTS_KVMODELWRAPPER_LOOKUP
    data_lookup = builtins.__KINEVO_STRUCTS_KVDATAWRAPPER_LOOKUP
    assert isinstance(model_lookup, int) and isinstance(data_lookup, int)
    found_model = lib.kvtest_callOnThread(model_lookup, model.address)
    found_data = lib.kvtest_callOnThread(data_lookup, data.address)
    assert found_model == kinevo._structs._wrapper_address(model)
    assert found_data == kinevo._structs._wrapper_address(data)
    other = kinevo.load_model("sample")
    assert lib.kvtest_callOnThread(model_lookup, other.address) == kinevo._structs._wrapper_address(other)
    address = other.address
    del other
    gc.collect()
    assert lib.kvtest_callOnThread(model_lookup, address) is None
    assert lib.kvtest_callOnThread(data_lookup, model.address) is None  # a model is no data


def test_step_releases_the_interpreter_lock(lib):
    model = kinevo.load_model("sample")
    data = kinevo.KvData(model)
    lib.kvtest_setGilProbe(1)
    kinevo.step(model, data)
    assert lib.kvtest_gilHeld(b"kv_step") == 0
    lib.kvtest_reset()


def test_error_modes(lib):
    with pytest.raises(kinevo.EngineError, match="^broken thing$"):
        kinevo._structs.engine_error("broken thing")
    assert issubclass(kinevo.EngineError, RuntimeError)
    previous = kinevo._structs.set_error_mode(int(kinevo.kvtErrorMode.RETURN))
    try:
        assert kinevo._structs.engine_error("soft") is None
    finally:
        kinevo._structs.set_error_mode(previous)
    child = process_ends.run(
        [sys.executable, "-c",
         "import kinevo; kinevo._structs.set_error_mode(int(kinevo.kvtErrorMode.EXIT));"
         "kinevo._structs.engine_error('the end'); print('still here')"],
        capture_output=True, text=True)
    assert child.returncode == 1
    assert "ERROR: the end" in child.stderr
    assert "still here" not in child.stdout


def test_other_python_threads_run_while_a_step_blocks():
    # In a child process: if the step kept the interpreter lock, this would hang, not fail.
    script = r'''
import ctypes, os, threading
import kinevo
lib = ctypes.CDLL(os.path.join(os.path.dirname(kinevo.__file__), "libkinevo.so"))
lib.kvtest_waitBlocked.argtypes = [ctypes.c_double]
model = kinevo.load_model("sample")
data = kinevo.KvData(model)
lib.kvtest_blockNext(b"kv_step")
worker = threading.Thread(target=kinevo.step, args=(model, data))
worker.start()
while lib.kvtest_waitBlocked(0.1) != 1:  # the test bounds the child by its own time
    pass
progress = sum(range(1000))  # Python runs here while the step is blocked
assert data.time == 0.0
lib.kvtest_release()
worker.join()
assert data.time > 0.0
print("ok", progress)
'''
    child = process_ends.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert child.returncode == 0, child.stderr
    assert child.stdout.startswith("ok")

"""Python callables called by the engine through the slot trampolines, on any thread."""

import ctypes
import threading

import pytest

import kinevo
import kinevo._callbacks as callbacks
from child_bounds import wait_in_this_process


@pytest.fixture(scope="module")
def model():
    return kinevo.load_model("sample")


@pytest.fixture
def data(model):
    return kinevo.KvData(model)


def fire(lib, slot, model=None, data=None, arg=0, new_thread=True):
    """Fires `slot` as the engine would; returns the numeric result handed back to the engine."""
    result = ctypes.c_double(-1.0)
    status = lib.kvtest_fire(slot.encode(), model.address if model else None,
                             data.address if data else None, arg, int(new_thread),
                             ctypes.byref(result))
    assert status == 0
    return result.value


def test_step_hands_the_very_wrapper_objects_to_the_callback(model, data):
    seen = []
    callbacks.set_kvcb_control(lambda m, d: seen.append((m, d, threading.get_ident())))
    kinevo.step(model, data)
    assert seen, "kv_step did not call kvcb_control"
    m, d, thread = seen[0]
    assert m is model and d is data
    assert thread == threading.get_ident()


def test_fresh_native_thread_fires_while_the_caller_waits_without_the_lock(lib, model, data):
    seen = []

    def control(m, d):
        seen.append((m, d, threading.get_ident()))

    callbacks.set_kvcb_control(control)
    # ctypes releases the interpreter lock for the call; the engine fires on a new std::thread
    # that Python has never seen and joins it before returning.
    fire(lib, "kvcb_control", model, data, new_thread=True)
    assert len(seen) == 1
    m, d, thread = seen[0]
    assert m is model and d is data
    assert thread != threading.get_ident()


def test_two_native_threads_fire_at_once(lib, model, data):
    both_inside = threading.Barrier(2)
    threads_seen = set()

    def passive(m, d):
        assert m is model and d is data
        threads_seen.add(threading.get_ident())
        both_inside.wait()  # passes only when the other thread is inside the callback too

    callbacks.set_kvcb_passive(passive)
    firing = [threading.Thread(target=fire, args=(lib, "kvcb_passive", model, data))
              for _ in range(2)]
    for t in firing:
        t.start()
    ended = wait_in_this_process(lambda: not any(t.is_alive() for t in firing))
    if not ended and both_inside.n_waiting == 1:
        both_inside.wait()  # in the other's place: the thread waiting inside goes on, unbroken
    assert ended, "a firing thread did not end"
    assert len(threads_seen) == 2
    assert not both_inside.broken


@pytest.mark.parametrize("slot, returned, engine_gets", [
    ("kvcb_contactfilter", True, 1.0),
    ("kvcb_contactfilter", 7, 7.0),
    ("kvcb_time", 3, 3.0),
    ("kvcb_time", 0.25, 0.25),
    ("kvcb_act_dyn", 2.5, 2.5),
    ("kvcb_act_gain", -4, -4.0),
    ("kvcb_act_bias", True, 1.0),
])
def test_results_are_converted_for_the_engine(lib, model, data, slot, returned, engine_gets):
    getattr(callbacks, "set_" + slot)(lambda *args: returned)
    assert fire(lib, slot, model, data, arg=3) == engine_gets


def test_arguments_reach_the_callable_in_order(lib, model, data):
    calls = {}

    def recorder(name, result):
        def record(*args):
            calls[name] = args
            return result
        return record

    callbacks.set_kvcb_contactfilter(recorder("filter", 0))
    callbacks.set_kvcb_sensor(recorder("sensor", None))
    callbacks.set_kvcb_act_gain(recorder("gain", 0.0))
    callbacks.set_kvcb_time(recorder("time", 0.0))
    callbacks.set_kvu_user_warning(recorder("warning", None))
    fire(lib, "kvcb_contactfilter", model, data, arg=4)
    fire(lib, "kvcb_sensor", model, data, arg=2)
    fire(lib, "kvcb_act_gain", model, data, arg=1)
    fire(lib, "kvcb_time")
    fire(lib, "kvu_user_warning")
    assert calls["filter"] == (model, data, 4, 5)
    assert calls["sensor"] == (model, data, 2)
    assert calls["gain"] == (model, data, 1)
    assert calls["time"] == ()
    assert calls["warning"] == ("kvtest warning",)

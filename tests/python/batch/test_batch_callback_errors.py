"""A Python callback that fails on the calling thread during a trapped batch call: its Python
error, not FatalError, reaches the caller (the engine fires the slot while the call runs)."""

import builtins
import ctypes
import sys
import threading

import numpy as np
import pytest

import kinevo
import kinevo._callbacks as callbacks
from kinevo._batch import Batch


@pytest.fixture
def batch(model):
    return Batch(model, 2)


@pytest.fixture
def fire_during(lib):
    lib.kvtest_scriptFire.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p,
                                      ctypes.c_void_p, ctypes.c_int]

    def script(call, slot, model=None, data=None, arg=0):
        lib.kvtest_scriptFire(call.encode(), slot.encode(), model.address if model else None,
                              data.address if data else None, arg)
    return script


def test_warning_hook_runs_on_the_calling_thread_inside_a_guarded_call(batch, fire_during):
    seen = []
    callbacks.set_kvu_user_warning(lambda message: seen.append((message, threading.get_ident())))
    fire_during("kvb_step", "kvu_user_warning")
    assert batch.step() == 0
    assert seen == [("kvtest warning", threading.get_ident())]


def raises_value_error(*args):
    raise ValueError("raised by the callback")


@pytest.mark.parametrize("slot, callback, error, text", [
    ("kvu_user_warning", raises_value_error, ValueError, "raised by the callback"),
    ("kvcb_act_bias", raises_value_error, ValueError, "raised by the callback"),
    ("kvcb_contactfilter", lambda m, d, a, b: 1.5, TypeError,
     "kvcb_contactfilter callback did not return an integer"),
    ("kvcb_sensor", lambda m, d: None, TypeError, None),   # called with one argument too many
])
def test_the_callbacks_own_error_surfaces(model, batch, fire_during, slot, callback, error, text):
    data = kinevo.KvData(model)
    getattr(callbacks, "set_" + slot)(callback)
    fire_during("kvb_getData", slot, model, data, arg=1)
    with pytest.raises(error) as caught:
        batch.get_data(0, data)
    if text is not None:
        assert str(caught.value) == text
    # The batch goes on working once the failing callback is gone.
    getattr(callbacks, "set_" + slot)(None)
    batch.get_data(0, data)


def test_unexpected_error_when_a_data_struct_has_no_wrapper(model, batch, fire_during):
    callbacks.set_kvcb_control(lambda m, d: None)
    fire_during("kvb_getModel", "kvcb_control", model, None)  # a null data struct
    with pytest.raises(Exception) as caught:
        batch.get_model(0, model.copy())
    assert type(caught.value) is builtins.__KINEVO_ERROR_UnexpectedError
    assert str(caught.value) == "cannot find the corresponding wrapper for the raw kvStruct"


def test_unexpected_error_when_the_slot_has_no_stored_object(lib, model, batch, fire_during):
    callbacks.set_kvcb_control(lambda m, d: None)
    trampoline = ctypes.c_void_p.in_dll(lib, "kvcb_control").value
    callbacks.set_kvcb_control(None)
    ctypes.c_void_p.in_dll(lib, "kvcb_control").value = trampoline  # behind the module's back
    data = kinevo.KvData(model)
    fire_during("kvb_getData", "kvcb_control", model, data)
    with pytest.raises(Exception) as caught:
        batch.get_data(0, data)
    assert type(caught.value) is builtins.__KINEVO_ERROR_UnexpectedError
    assert str(caught.value) == "py_kvcb_control is null"


def test_a_callback_failing_on_a_worker_goes_to_the_unraisable_hook(model, monkeypatch):
    """A worker has no caller to raise into: the simulation keeps the engine's error, and the
    callback's exception, with its traceback, goes to sys.unraisablehook instead of vanishing."""
    batch = Batch(model, 3)
    reports = []
    monkeypatch.setattr(sys, "unraisablehook",
                        lambda report: reports.append((report.exc_value, report.object)))

    def refuse(message):
        raise RuntimeError("refused: " + message)

    qvel, _ = batch.state_component(1 << 2)
    batch.state()[1, qvel] = np.nan  # the engine warns about it on a worker
    callbacks.set_kvu_user_warning(refuse)
    assert batch.step() == 1
    assert batch.error(1) == "Python exception raised"
    [(error, source)] = reports
    assert type(error) is RuntimeError and str(error).startswith("refused: Nan, Inf or huge")
    assert source is refuse
    assert error.__traceback__.tb_frame.f_code is refuse.__code__
    # Nothing is left pending for the next call of this thread.
    callbacks.set_kvu_user_warning(None)
    assert batch.forward() == 0


def test_a_step_inside_a_trapped_call_raises_its_callbacks_own_error(model, batch, fire_during):
    """kinevo.step run by Python code inside a batch call raises as it does outside any call: the
    engine's error, carrying the failing callback's exception as its cause, not the batch's."""
    data = kinevo.KvData(model)
    seen = []

    def control(m, d):
        raise RuntimeError("control fails")

    def warning(message):
        try:
            kinevo.step(model, data)
        except Exception as e:  # noqa: BLE001 - looked at below
            seen.append(e)

    callbacks.set_kvcb_control(control)
    warning("outside any call")
    callbacks.set_kvu_user_warning(warning)
    fire_during("kvb_getData", "kvu_user_warning")
    batch.get_data(0, kinevo.KvData(model))
    outside, inside = seen
    assert type(inside) is type(outside) is kinevo.EngineError and str(inside) == str(outside)
    assert type(inside.__cause__) is RuntimeError and str(inside.__cause__) == "control fails"

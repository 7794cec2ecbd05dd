"""The callback-slot guard: a batch refuses to run while a Python callable sits in a kvcb_ slot."""

import ctypes
import threading

import numpy as np
import pytest

import kinevo
import kinevo._callbacks as callbacks
from batch_support import GUARDED_SLOTS
from child_bounds import wait_in_this_process
from kinevo._batch import Batch
from slot_models import STEP_MODELS


def message(slot):
    return (slot + " is a Python function, and a batch accepts only C callbacks: uninstall it with "
            "kinevo.set_" + slot + "(None), or install a C function through ctypes")


def python_callable(*args):
    return 0


@pytest.fixture
def batch(lib, model):
    made = Batch(model, 2)
    lib.kvtest_batchLogClear()
    return made


def guarded_calls(batch, model):
    n = batch.nsim
    nv = model.nv
    return {
        "step": lambda: batch.step(),
        "forward": lambda: batch.forward(),
        "reset": lambda: batch.reset(),
        "set_const": lambda: batch.set_const(),
        "rollout": lambda: batch.rollout(None, 1, None, 0, []),
        "jac": lambda: batch.jac(None, np.zeros(n, np.int32), np.zeros((n, 3)),
                                 np.zeros((n, 3, nv)), None),
        "ray": lambda: batch.ray(None, np.zeros((n, 1, 3)), np.ones((n, 1, 3)), None, True,
                                 np.full((n, 1), -1, np.int32), np.zeros((n, 1)),
                                 np.zeros((n, 1), np.int32), None),
    }


@pytest.mark.parametrize("slot", GUARDED_SLOTS)
def test_python_callable_in_any_guarded_slot_stops_every_guarded_call(lib, model, batch, slot):
    getattr(callbacks, "set_" + slot)(python_callable)
    for name, call in guarded_calls(batch, model).items():
        lib.kvtest_batchLogClear()
        with pytest.raises(ValueError) as caught:
            call()
        assert str(caught.value) == message(slot), name
        assert lib.kvtest_batchLogSize() == 0, name


@pytest.mark.parametrize("slot", GUARDED_SLOTS)
def test_c_pointers_pass(lib, model, batch, slot):
    getattr(callbacks, "set_" + slot)(getattr(lib, "kvtest_cb_" + slot[len("kvcb_"):]))
    for name, call in guarded_calls(batch, model).items():
        assert isinstance(call(), int), name


def test_python_thunk_through_ctypes_passes(batch):
    thunk = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p)(lambda m, d: None)
    callbacks.set_kvcb_passive(thunk)
    assert batch.forward() == 0


def test_the_first_slot_in_table_order_is_named(batch):
    callbacks.set_kvcb_sensor(python_callable)
    callbacks.set_kvcb_passive(python_callable)
    with pytest.raises(ValueError, match="^kvcb_passive is a Python function"):
        batch.step()


def test_unguarded_members_run_with_a_python_callable_installed(model, batch):
    callbacks.set_kvcb_control(python_callable)
    data = kinevo.KvData(model)
    batch.state(), batch.warning(), batch.status(), batch.error(0)
    batch.output("qpos"), batch.expand("body_mass"), batch.expanded("body_mass")
    batch.state_component(2)
    batch.get_model(0, model.copy())
    batch.get_data(0, data)
    batch.set_models(None)


def test_refusal_persists_until_the_slot_is_cleared(batch):
    callbacks.set_kvcb_act_gain(python_callable)
    for _ in range(2):
        with pytest.raises(ValueError, match="^kvcb_act_gain is a Python function"):
            batch.step()
    callbacks.set_kvcb_act_gain(None)
    assert batch.step() == 0


def test_reset_checks_keyframe_before_the_guard(batch):
    callbacks.set_kvcb_control(python_callable)
    with pytest.raises(ValueError, match=r"^keyframe must have shape \(2,\), got \(3,\)$"):
        batch.reset(keyframe=np.zeros(3, np.int32))


def test_builtin_timers_pass(lib, batch):
    callbacks.set_kvcb_time(None)  # the module's own timer
    assert batch.step() == 0
    # A millisecond timer written straight into the slot by another module.
    ctypes.c_void_p.in_dll(lib, "kvcb_time").value = ctypes.cast(lib.kvtest_cb_time,
                                                                ctypes.c_void_p).value
    assert callbacks.get_kvcb_time() is None
    assert batch.step() == 0


@pytest.mark.parametrize("slot", GUARDED_SLOTS)
def test_a_python_callable_overwritten_by_a_c_function_is_no_longer_seen(lib, batch, slot):
    # Another writer of the slot (the Studio's step control writes its timer this way) replaces
    # the trampoline: the slot holds a C function, and the getter no longer reports the callable.
    getattr(callbacks, "set_" + slot)(python_callable)
    with pytest.raises(ValueError, match="^" + slot + " is a Python function"):
        batch.step()
    c_function = getattr(lib, "kvtest_cb_" + slot[len("kvcb_"):])
    ctypes.c_void_p.in_dll(lib, slot).value = ctypes.cast(c_function, ctypes.c_void_p).value
    assert getattr(callbacks, "get_" + slot)() is None
    assert batch.step() == 0


def test_fast_path_calls_no_getter_until_a_slot_changes(monkeypatch, lib, batch):
    calls = []
    for slot in GUARDED_SLOTS:
        real = getattr(callbacks, "get_" + slot)
        monkeypatch.setattr(callbacks, "get_" + slot,
                            lambda real=real, slot=slot: calls.append(slot) or real())
    callbacks.set_kvcb_control(lib.kvtest_cb_control)
    batch.step()
    assert calls == GUARDED_SLOTS  # every slot is inspected on the slow path
    calls.clear()
    batch.step()
    batch.forward()
    assert calls == []
    callbacks.set_kvcb_control(None)
    batch.step()
    assert calls == GUARDED_SLOTS


@pytest.mark.parametrize("sleep_enabled, policy, guarded", [
    (True, 5, True), (True, 4, False), (False, 5, False), (False, 0, False)])
def test_constructor_runs_the_guard_only_for_sleep_policy_five(lib, model, sleep_enabled, policy,
                                                               guarded):
    m = model.copy()
    if sleep_enabled:
        m.opt.enableflags |= 0x10
    m.tree_sleep_policy[1] = policy
    callbacks.set_kvcb_control(python_callable)
    if guarded:
        with pytest.raises(ValueError, match="^kvcb_control is a Python function"):
            Batch(m, 2)
        assert lib.kvtest_callCount(b"kvb_makeBatch") == 0
    else:
        Batch(m, 2)
        assert lib.kvtest_callCount(b"kvb_makeBatch") == 1


def step_while_a_slot_is_set(lib, batch, set_slots):
    """Steps `batch` twice on another thread, past the guard: the step waits at the engine's entry
    while set_slots() runs here. Returns what the step returned."""
    lib.kvtest_blockNext(b"kvb_step")
    failed = []
    stepper = threading.Thread(target=lambda: failed.append(batch.step(nstep=2)))
    stepper.start()
    try:
        assert wait_in_this_process(lambda: lib.kvtest_waitBlocked(0.1) == 1), "no step blocked"
        set_slots()
    finally:
        lib.kvtest_release()
        stepper.join()
    [result] = failed
    return result


@pytest.mark.parametrize("slot", GUARDED_SLOTS)
def test_a_python_callable_set_while_another_threads_step_runs_is_refused_where_it_fires(lib,
                                                                                         slot):
    # Each simulation stops at the callback it cannot run, with the refusal's text as its error,
    # and no Python code runs.
    batch = Batch(kinevo.load_model(STEP_MODELS[slot]), 3, nthread=2)
    calls = []
    assert step_while_a_slot_is_set(lib, batch, lambda: getattr(callbacks, "set_" + slot)(
        lambda *args: calls.append(args) or 0)) == 3
    assert [batch.error(i) for i in range(3)] == [message(slot)] * 3
    assert calls == []


def test_a_python_timer_runs_on_this_threads_step_while_another_threads_batch_call_runs(lib,
                                                                                        model):
    # The timer and a control callback run on an ordinary step of this thread; the same timer is
    # refused in the simulations of the batch call that was under way meanwhile.
    batch = Batch(model, 3, nthread=2)
    data = kinevo.KvData(model)
    ticks, controls = [], []

    def step_here_with_python_callbacks():
        callbacks.set_kvcb_time(lambda: ticks.append(1) or 0.0)
        callbacks.set_kvcb_control(lambda m, d: controls.append(d))
        kinevo.step(model, data, 2)
        callbacks.set_kvcb_control(None)

    assert step_while_a_slot_is_set(lib, batch, step_here_with_python_callbacks) == 3
    assert ticks and controls == [data, data]
    assert [batch.error(i) for i in range(3)] == [message("kvcb_time")] * 3


def test_a_python_timer_fired_on_the_batch_calls_own_thread_is_refused_but_not_in_a_hooks_step(
        lib, model, batch):
    # The engine does a call's work on the calling thread too: a timer fired there is the batch's.
    # A warning hook fired there first runs Python code outside the call: the same timer runs in
    # that code's own step.
    data = kinevo.KvData(model)
    ticks = []
    callbacks.set_kvcb_time(lambda: ticks.append(1) or 0.0)
    callbacks.set_kvu_user_warning(lambda text: kinevo.step(model, data))
    for slot in (b"kvu_user_warning", b"kvcb_time"):
        lib.kvtest_scriptFire(b"kvb_getData", slot, None, None, 0)
    with pytest.raises(Exception) as caught:
        batch.get_data(0, kinevo.KvData(model))  # unguarded: it starts with the timer installed
    assert type(caught.value).__name__ == "FatalError"
    assert str(caught.value) == message("kvcb_time")
    assert ticks and data.time > 0

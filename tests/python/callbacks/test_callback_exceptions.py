"""A Python callback that fails during a step: the engine's error reaches the caller as
EngineError "Python exception raised", raised from the callback's own exception (its __cause__ and
__context__, with the callback's traceback), for every slot the step fires, through kinevo.step
and StepControl.advance. Nothing stays behind for a later call, on this thread or another."""

import math
import threading

import pytest

import kinevo
import kinevo._callbacks as callbacks
from child_bounds import wait_in_this_process
from kinevo._batch import Batch
from kinevo._studio import sim
from slot_models import CONTACT_MODEL

# Each slot with a model whose step fires it, the number of arguments it is called with and the
# word of its result (None: the result is dropped).
SLOTS = {
    "kvcb_control": ("sample", 2, None),
    "kvcb_passive": ("sample", 2, None),
    "kvcb_sensor": ("fixture_pendulum", 3, None),
    "kvcb_contactfilter": (CONTACT_MODEL, 4, "an integer"),
    "kvcb_act_dyn": ("fixture_pendulum", 3, "a number"),
    "kvcb_act_gain": ("fixture_pendulum", 3, "a number"),
    "kvcb_act_bias": ("fixture_pendulum", 3, "a number"),
    "kvcb_time": ("sample", 0, "a number"),
    "kvu_user_warning": ("sample", 1, None),  # fired by the warning about a NaN velocity
}


def make_data(slot, model):
    data = kinevo.KvData(model)
    if slot == "kvu_user_warning":
        data.qvel[0] = math.nan
    return data


def bad_callbacks(slot):
    """{label: (callable, check of the cause)} for the slot; `raised` collects what was raised."""
    nargs, word = SLOTS[slot][1:]
    raised = []

    def raises(*args):
        error = RuntimeError("boom in my callback")
        raised.append(error)
        raise error

    def raising_is_cause(cause):
        assert cause is raised[-1]
        frames = []
        tb = cause.__traceback__
        while tb is not None:
            frames.append(tb.tb_frame.f_code.co_name)
            tb = tb.tb_next
        assert "raises" in frames  # the user's own traceback

    def wrong_arity_is_cause(cause):
        assert type(cause) is TypeError and "positional argument" in str(cause)

    cases = {
        "raises": (raises, raising_is_cause),
        "wrong arity": (eval("lambda " + ", ".join(f"a{i}" for i in range(nargs + 1)) + ": None"),
                        wrong_arity_is_cause),
    }
    if word is not None:
        def wrong_type_is_cause(cause):
            assert type(cause) is TypeError
            assert str(cause) == f"{slot} callback did not return {word}"

        cases["wrong type"] = (lambda *args: "not a number", wrong_type_is_cause)
    return cases


CASES = [(slot, label) for slot in SLOTS for label in bad_callbacks(slot)]


@pytest.fixture(scope="module")
def models():
    return {name: kinevo.load_model(name) for name in {entry[0] for entry in SLOTS.values()}}


def check_engine_error(error, check_cause):
    assert type(error) is kinevo.EngineError
    assert str(error) == "Python exception raised"
    assert error.__cause__ is not None and error.__context__ is error.__cause__
    check_cause(error.__cause__)


@pytest.mark.parametrize("slot, label", CASES)
def test_step_raises_engine_error_from_the_callbacks_exception(models, capfd, slot, label):
    model = models[SLOTS[slot][0]]
    callback, check_cause = bad_callbacks(slot)[label]
    data = make_data(slot, model)
    getattr(callbacks, "set_" + slot)(callback)
    with pytest.raises(kinevo.EngineError) as caught:
        kinevo.step(model, data, 5)
    check_engine_error(caught.value, check_cause)
    assert capfd.readouterr() == ("", "")


@pytest.mark.parametrize("slot, label", CASES)
def test_advance_raises_engine_error_and_never_reports_a_status(models, capfd, slot, label):
    model = models[SLOTS[slot][0]]
    callback, check_cause = bad_callbacks(slot)[label]
    data = make_data(slot, model)
    # Made first: constructing a StepControl writes the Studio's own timer into kvcb_time.
    control = sim.StepControl()
    getattr(callbacks, "set_" + slot)(callback)
    with pytest.raises(kinevo.EngineError) as caught:
        control.advance(model, data)
    check_engine_error(caught.value, check_cause)
    assert capfd.readouterr() == ("", "")


@pytest.mark.parametrize("paused", [False, True])
def test_advance_that_steps_until_the_callback_fails_raises_in_that_call(models, paused):
    """Whatever path advance takes (stepping in sync with the clock, several steps in one call,
    or paused and only recomputing), the call in which the callback fails raises, and every call
    that returned a status ran only callbacks that succeeded."""
    model = models["sample"]
    data = kinevo.KvData(model)
    control = sim.StepControl()
    calls, failed = [], []

    def control_callback(m, d):
        calls.append(1)
        if len(calls) == 4:
            failed.append(1)
            raise RuntimeError("fourth call fails")

    callbacks.set_kvcb_control(control_callback)
    if paused:
        control.set_pause_state(sim.PauseState.NORMAL_PAUSED)
    while not failed:
        try:
            status = control.advance(model, data)
        except kinevo.EngineError as e:
            assert failed and str(e.__cause__) == "fourth call fails"
            break
        assert not failed, f"advance returned {status} after its callback failed"
        assert status == (sim.StepStatus.PAUSED if paused else sim.StepStatus.OK)
    else:
        pytest.fail("the failing call did not raise")


STOPS = {
    "KeyboardInterrupt": KeyboardInterrupt,
    "SystemExit": lambda: SystemExit(7),
    "GeneratorExit": GeneratorExit,
}


@pytest.mark.parametrize("kind", STOPS)
@pytest.mark.parametrize("way", ["step", "advance"])
@pytest.mark.parametrize("slot", SLOTS)
def test_a_request_to_stop_leaves_the_call_as_itself(models, capfd, slot, way, kind):
    """KeyboardInterrupt, SystemExit and GeneratorExit are no faults of the callback: the call that
    ran it raises the very exception, with the callback's traceback, and no EngineError."""
    model = models[SLOTS[slot][0]]
    data = make_data(slot, model)
    raised = []

    def stops(*args):
        raised.append(STOPS[kind]())
        raise raised[-1]

    control = sim.StepControl()
    getattr(callbacks, "set_" + slot)(stops)
    with pytest.raises(BaseException) as caught:
        if way == "step":
            kinevo.step(model, data, 5)
        else:
            control.advance(model, data)
    assert caught.value is raised[0] and len(raised) == 1
    assert "stops" in [entry.name for entry in caught.traceback]
    assert capfd.readouterr() == ("", "")


def test_a_timer_installed_before_the_step_control_is_replaced_not_failed(models):
    # The step control's constructor writes its own timer into kvcb_time (the last writer wins):
    # the Python timer is not called at all, so an OK status hides no failure. The getter reports
    # what the slot holds, no Python timer, and a batch runs on the step control's C timer.
    model = models["sample"]
    calls = []

    def timer():
        calls.append(1)
        raise RuntimeError("never called")

    callbacks.set_kvcb_time(timer)
    assert callbacks.get_kvcb_time() is timer
    control = sim.StepControl()
    assert control.advance(model, kinevo.KvData(model)) == sim.StepStatus.OK
    assert calls == [] and callbacks.get_kvcb_time() is None
    assert Batch(model, 2).step() == 0
    callbacks.set_kvcb_time(timer)  # written again by the setter: reported again
    assert callbacks.get_kvcb_time() is timer


def test_nothing_of_a_failure_reaches_the_next_calls(models):
    model = models["sample"]
    callbacks.set_kvcb_control(lambda m, d: 1 / 0)
    with pytest.raises(kinevo.EngineError):
        kinevo.step(model, kinevo.KvData(model))
    with pytest.raises(kinevo.EngineError):
        sim.StepControl().advance(model, kinevo.KvData(model))
    callbacks.set_kvcb_control(None)
    data = kinevo.KvData(model)
    kinevo.step(model, data, 3)
    assert sim.StepControl().advance(model, data) == sim.StepStatus.OK
    assert Batch(model, 2).step() == 0  # would raise an error left pending on this thread


def test_each_thread_gets_its_own_callbacks_exception(models):
    """One thread's steps fail while another's succeed, at the same time: every failure carries
    the exception of its own call, and the good thread never sees one."""
    model = models["sample"]
    bad_data, good_data = kinevo.KvData(model), kinevo.KvData(model)
    raised, outcomes, problems = {}, [], []
    rounds = 200

    def control(m, d):
        if d is bad_data:
            error = RuntimeError(len(raised))
            raised[len(raised)] = error
            raise error

    def bad_steps():
        for i in range(rounds):
            try:
                kinevo.step(model, bad_data)
                problems.append(f"round {i}: no error")
            except kinevo.EngineError as e:
                outcomes.append(e.__cause__ is raised.get(i))

    def good_steps():
        try:
            for _ in range(rounds):
                kinevo.step(model, good_data)
        except BaseException as e:  # noqa: BLE001 - reported below
            problems.append(f"good thread: {e!r}")

    callbacks.set_kvcb_control(control)
    threads = [threading.Thread(target=bad_steps), threading.Thread(target=good_steps)]
    for t in threads:
        t.start()
    assert wait_in_this_process(lambda: not any(t.is_alive() for t in threads)), (
        "a stepping thread did not end")
    assert problems == []
    assert outcomes == [True] * rounds

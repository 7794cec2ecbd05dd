"""kinevo._studio.sim: StepControl and SimHistory from Python."""
import ctypes

import pytest

import _studio_test_clock as test_clock

MS = 1_000_000  # nanoseconds
F32_0_1 = 0.10000000149011612
F32_0_2 = 0.20000000298023224


def test_enumerations(sim):
    assert sim.StepStatus.DIVERGED.value == 3
    assert int(sim.StepStatus.AUTO_RESET) == 2
    assert int(sim.PauseState.NORMAL_PAUSED) == 1
    assert sim.PauseState(0) == sim.PauseState.UNPAUSED
    for name in ("OK", "PAUSED", "UNPAUSED", "NORMAL_PAUSED"):
        assert not hasattr(sim, name)


def test_docstrings(sim):
    assert sim.StepControl.advance.__doc__.endswith(
        "Step physics forward, respecting speed settings and refresh budget.\n")
    assert sim.StepControl.set_speed.__doc__.endswith(
        "Sets the desired speed (clamped to [0.1%, 100%]).\n")
    assert sim.SimHistory.init.__doc__.endswith(
        "Clears and initializes the history buffer to hold `state_size` kvtNum states.\n")
    assert "init(self: kinevo._studio.sim.SimHistory, state_size: typing.SupportsInt" in (
        sim.SimHistory.init.__doc__)


def test_new_step_control_and_its_setters(sim):
    control = sim.StepControl()
    assert control.get_speed() == 100.0
    assert control.get_speed_measured() == -1.0
    assert control.get_pause_state() == sim.PauseState.UNPAUSED
    assert control.consume_single_step_request() is False
    assert control.get_noise_parameters() == (0.0, 0.0)

    control.set_speed(500)
    assert control.get_speed() == 100.0
    control.set_speed(0)
    assert control.get_speed() == F32_0_1
    control.set_noise_parameters(0.1, 0.2)
    assert control.get_noise_parameters() == (F32_0_1, F32_0_2)
    control.request_single_step()
    assert control.consume_single_step_request() is True
    assert control.consume_single_step_request() is False
    control.set_pause_state(sim.PauseState.NORMAL_PAUSED)
    assert control.get_pause_state() == sim.PauseState.NORMAL_PAUSED

    with pytest.raises(TypeError, match="incompatible function arguments"):
        control.set_pause_state(1)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        control.set_speed("fast")


def test_construction_installs_the_millisecond_timer(sim, lib):
    slot = ctypes.c_void_p.in_dll(lib, "kvcb_time")
    saved = slot.value
    try:
        slot.value = None
        sim.StepControl()
        installed = slot.value
        assert installed
        slot.value = None
        sim.StepControl()
        assert slot.value == installed
    finally:
        slot.value = saved


def test_advance_arguments(sim, sample):
    model, data = sample
    control = sim.StepControl()
    assert control.advance(None, None) == sim.StepStatus.OK
    assert control.advance(None, data) == sim.StepStatus.OK
    assert data.time == 0.0
    with pytest.raises(TypeError, match="^data must be a KvData, not None, when a model is given$"):
        control.advance(model, None)
    with pytest.raises(RuntimeError, match="^Unable to cast Python instance of type "):
        control.advance(data, data)
    with pytest.raises(RuntimeError, match="^Unable to cast Python instance of type "):
        control.advance(model, 3)
    assert data.time == 0.0


def test_advance_paces_against_the_clock(sim, sample):
    model, data = sample
    dt = model.opt.timestep
    control = sim.StepControl()
    test_clock.install(control, 1000 * MS)

    def steps(call):
        before = data.time
        status = call()
        return status, round((data.time - before) / dt)

    # The first call anchors the clock to the simulation time and steps once.
    assert steps(lambda: control.advance(model, data)) == (sim.StepStatus.OK, 1)
    # No time passed: nothing to catch up.
    assert steps(lambda: control.advance(model, data)) == (sim.StepStatus.OK, 0)
    # 9 ms of real time at full speed: the simulation catches up to 10 ms.
    test_clock.advance(9 * MS)
    assert steps(lambda: control.advance(model, data)) == (sim.StepStatus.OK, 4)
    assert control.get_speed_measured() > 0

    # At half speed 21 ms of real time are 10.5 ms of simulation.
    control.set_speed(50)
    assert steps(lambda: control.advance(model, data)) == (sim.StepStatus.OK, 1)  # re-anchored
    test_clock.advance(21 * MS)
    assert steps(lambda: control.advance(model, data)) == (sim.StepStatus.OK, 5)

    # Paused: nothing steps, however much time passes, until a single step is requested.
    control.set_pause_state(sim.PauseState.NORMAL_PAUSED)
    test_clock.advance(500 * MS)
    assert steps(lambda: control.advance(model, data)) == (sim.StepStatus.PAUSED, 0)
    control.request_single_step()
    assert steps(lambda: control.advance(model, data)) == (sim.StepStatus.OK, 1)
    assert control.consume_single_step_request() is False


CAPACITY_CASES = [
    ((100,), 2048),
    ((8192,), 2048),
    ((100000,), 167),
    ((100000, 2000, 100000000), 125),
    ((20000000,), 1),
    ((100, 0), 1),
]


@pytest.mark.parametrize("args,capacity", CAPACITY_CASES)
def test_history_capacity(sim, args, capacity):
    history = sim.SimHistory()
    history.init(*args)
    assert (history.capacity(), history.size(), history.get_index()) == (capacity, 0, 0)


@pytest.mark.parametrize("state_size,message", [
    (0, "^state_size must be at least 1, got 0$"),
    (-7, "^state_size must be at least 1, got -7$"),
    (268435456, "^state_size 268435456 is too large: a frame must fit in 2147483647 bytes$"),
])
def test_history_init_refuses_sizes(sim, state_size, message):
    history = sim.SimHistory()
    history.init(4, 3)
    with pytest.raises(ValueError, match=message):
        history.init(state_size)
    assert history.capacity() == 3
    with pytest.raises(TypeError, match="incompatible function arguments"):
        history.init(2**31)


def test_history_offsets(sim):
    history = sim.SimHistory()
    assert (history.capacity(), history.size(), history.get_index()) == (0, 0, 0)
    history.set_index(-5)
    assert history.get_index() == 0

    history.init(8, 4)
    history.set_size(10)
    assert history.size() == 4
    history.set_size(3)
    history.set_index(5)
    assert history.get_index() == 0
    history.set_index(-10)
    assert history.get_index() == -2
    history.set_size(2)
    assert history.get_index() == -1
    history.set_size(-1)
    assert (history.size(), history.get_index()) == (0, 0)

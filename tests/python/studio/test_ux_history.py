"""The history functions of kinevo._studio.ux on the sample model.

Each recorded state is marked by the simulation time, which the test sets to the recording's
number before recording it."""
import pytest

import kinevo
from ux_frame_support import headless_window


@pytest.fixture
def history(sim):
    return sim.SimHistory()


def record_numbered(ux, history, state, model, data, first, last):
    for k in range(first, last + 1):
        data.time = float(k)
        ux.record_history(history, state, model, data)


def load(ux, history, model, data, index):
    data.time = -1.0
    ux.load_history_frame(history, model, data, index)
    return data.time


def test_docstrings(ux):
    doc = ux.load_history_frame.__doc__
    assert doc.startswith("load_history_frame(history: kinevo._studio.sim.SimHistory, "
                          "model: object, data: object, index: ")
    assert doc.endswith("\n\nLoad the history frame at `index` (0 is the most recent state) "
                        "into `data`. A no-op if the frame is empty.\n")
    assert ux.record_history.__doc__.rstrip().endswith(
        "Call whenever the simulation has advanced.")


def test_reset_history(ux, history, sample):
    model, data = sample
    state = ux.UxState()
    state.history_size = 5
    state.history_index = -2
    data.time = 0.75
    ux.reset_history(history, state, model, data)
    assert (history.size(), history.get_index(), history.capacity()) == (1, 0, 2000)
    assert (state.history_size, state.history_index, state.sim_head_time) == (1, 0, 0.75)


def test_scrub_then_record_drops_the_future(ux, history, sample):
    model, data = sample
    state = ux.UxState()
    history.init(kinevo.state_size(model, 0x7FFF))
    record_numbered(ux, history, state, model, data, 1, 10)
    assert (history.size(), state.history_size, state.sim_head_time) == (10, 10, 10.0)

    assert load(ux, history, model, data, 5) == 10.0  # the newest state
    assert history.get_index() == 0
    assert load(ux, history, model, data, -1000) == 1.0  # the oldest one
    assert history.get_index() == -9
    assert load(ux, history, model, data, -3) == 7.0

    data.time = 100.0
    ux.record_history(history, state, model, data)
    assert (history.size(), history.get_index()) == (8, 0)  # seven kept states and the new one
    assert (state.history_size, state.history_index, state.sim_head_time) == (8, 0, 100.0)
    assert load(ux, history, model, data, -1) == 7.0


def test_load_recomputes_derived_quantities(ux, history, sample):
    model, data = sample
    state = ux.UxState()
    ux.reset_history(history, state, model, data)
    kinevo.forward(model, data)
    before = data.xpos.copy()
    for _ in range(50):
        kinevo.step(model, data)
    assert (data.xpos != before).any()
    ux.load_history_frame(history, model, data, 0)
    assert data.time == 0.0
    assert (data.xpos == before).all()


def test_an_uninitialised_history_does_nothing(ux, history, sample):
    model, data = sample
    state = ux.UxState()
    data.time = 3.0
    ux.record_history(history, state, model, data)
    assert (history.capacity(), history.size(), state.history_size) == (0, 0, 0)
    ux.load_history_frame(history, model, data, 0)
    assert data.time == 3.0


def test_a_changed_model_is_never_read_or_written_past_a_frame(ux, history, sample):
    model, data = sample
    state = ux.UxState()
    ux.reset_history(history, state, model, data)
    record_numbered(ux, history, state, model, data, 1, 3)
    other = kinevo.load_model("fixture_pendulum")
    other_data = kinevo.KvData(other)
    assert kinevo.state_size(other, 0x7FFF) != kinevo.state_size(model, 0x7FFF)

    other_data.time = 5.0
    with pytest.raises(ValueError, match=r"^the history holds states of \d+ numbers but the "
                                         r"model's state has \d+; call reset_history after "
                                         r"changing the model$"):
        ux.load_history_frame(history, other, other_data, -1)
    assert other_data.time == 5.0
    assert history.size() == 4

    ux.record_history(history, state, other, other_data)  # starts the history over
    assert (history.size(), state.history_size, state.sim_head_time) == (1, 1, 5.0)
    assert load(ux, history, other, other_data, 0) == 5.0


def test_refusals(ux, history, sample, sim):
    model, data = sample
    state = ux.UxState()
    for call in (lambda: ux.reset_history(None, state, model, data),
                 lambda: ux.record_history(None, state, model, data),
                 lambda: ux.load_history_frame(None, model, data, 0)):
        with pytest.raises(TypeError, match="^history must be a SimHistory, not None$"):
            call()
    with pytest.raises(RuntimeError, match="^Unable to cast None to a reference to the model$"):
        ux.reset_history(history, state, None, data)
    with pytest.raises(RuntimeError, match="^Unable to cast None to a reference to the data$"):
        ux.load_history_frame(history, model, None, 0)
    for call in (lambda: ux.record_history(history, state, data, data),
                 lambda: ux.reset_history(history, state, model, model),
                 lambda: ux.load_history_frame(history, "sample", data, 0),
                 lambda: ux.timeline_scrubber_gui(model, 0, sim.StepControl(), state)):
        with pytest.raises(RuntimeError, match="^Unable to cast Python instance of type "):
            call()
    with pytest.raises(TypeError, match="incompatible function arguments"):
        ux.record_history(history, None, model, data)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        ux.load_history_frame(history, model, data, 2**31)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        ux.reset_history(sim.StepControl(), state, model, data)
    assert history.capacity() == 0


def test_none_for_the_model_or_the_data_is_refused_before_anything_changes(ux, history, sample,
                                                                           sim):
    model, data = sample
    state = ux.UxState()
    ux.reset_history(history, state, model, data)
    record_numbered(ux, history, state, model, data, 1, 3)
    assert load(ux, history, model, data, -2) == 1.0  # scrubbed back: a pending offset
    sc = sim.StepControl()
    pressed = []
    press = lambda: pressed.append(1)  # noqa: E731
    calls = {
        "reset_history": lambda m, d: ux.reset_history(history, state, m, d),
        "record_history": lambda m, d: ux.record_history(history, state, m, d),
        "load_history_frame": lambda m, d: ux.load_history_frame(history, m, d, 0),
        "timeline_scrubber_gui": lambda m, d: ux.timeline_scrubber_gui(m, d, sc, state),
        "simulation_gui": lambda m, d: ux.simulation_gui(m, d, sc, state, press, press, press,
                                                         press),
    }
    with headless_window() as frame:
        for name, call in calls.items():
            for pair, missing in (((None, data), "model"), ((model, None), "data"),
                                  ((None, None), "model")):
                data.time = 42.0
                refusal = f"^Unable to cast None to a reference to the {missing}$"
                with frame(), pytest.raises(RuntimeError, match=refusal):
                    call(*pair)
                assert data.time == 42.0, name
                assert (history.size(), history.get_index(), history.capacity()) == (4, -2, 2000)
                assert (state.history_size, state.history_index, state.sim_head_time) == \
                    (4, 0, 3.0), name
    assert sc.get_pause_state() == sim.PauseState.UNPAUSED and pressed == []


def test_native_work_runs_without_the_interpreter_lock(ux, history, sample, lib, sim):
    model, data = sample
    lib.kvtest_reset()
    lib.kvtest_setGilProbe(1)
    try:
        ux.reset_history(history, ux.UxState(), model, data)
        ux.load_history_frame(history, model, data, 0)
        assert lib.kvtest_gilHeld(b"kv_forward") == 0
        sim.StepControl().advance(model, data)
        assert lib.kvtest_gilHeld(b"kv_step") == 0
    finally:
        lib.kvtest_setGilProbe(0)
        lib.kvtest_reset()

"""ux: the simulation panels' registration, set_speed_index and the checks made before drawing."""
import pytest

from kinevo._studio import sim, ux


def test_registration_order():
    ours = ["step_control_gui", "reset_history", "record_history", "load_history_frame",
            "simulation_gui", "timeline_scrubber_gui", "set_camera", "set_speed_index", "noise_gui"]
    assert [name for name in vars(ux) if name in ours] == ours
    assert ux.set_speed_index.__doc__.splitlines()[-1] == (
        "Set the simulation speed index. Returns new_speed_index.")
    assert ux.step_control_gui.__doc__.splitlines()[-1] == (
        "Render the simulation stepping control GUI. Modifies ux_state.speed_index.")
    assert ux.noise_gui.__doc__.splitlines()[-1] == "Render the noise UI."
    assert ux.simulation_gui.__doc__.rstrip().endswith(
        "The four callbacks are invoked for the corresponding buttons.")


@pytest.mark.parametrize("request_idx, index, speed", [
    (4, 4, None), (99, 30, 0.1), (31, 30, 0.1), (-5, 0, 100.0), (3, 3, 50.0)])
def test_set_speed_index(request_idx, index, speed):
    sc = sim.StepControl()
    sc.set_speed(77.0)
    assert ux.set_speed_index(sc, 4, request_idx) == index
    assert sc.get_speed() == pytest.approx(77.0 if speed is None else speed)


def test_set_speed_index_without_a_controller():
    assert ux.set_speed_index(None, 4, 9) == 4


def test_panels_check_arguments_before_drawing(sample):
    model, data = sample
    sc = sim.StepControl()
    state = ux.UxState()
    noop = lambda: None  # noqa: E731
    with pytest.raises(TypeError):
        ux.simulation_gui(model, data, sc, state, 5, noop, noop, noop)
    with pytest.raises(TypeError):
        ux.simulation_gui(model, data, sc, state, noop, noop, None, noop)
    with pytest.raises(TypeError):
        ux.simulation_gui(model, data, sc, None, noop, noop, noop, noop)
    with pytest.raises(TypeError, match="StepControl"):
        ux.step_control_gui(None, state)
    with pytest.raises(TypeError, match="StepControl"):
        ux.noise_gui(None)
    with pytest.raises(RuntimeError):
        ux.simulation_gui(None, data, sc, state, noop, noop, noop, noop)
    with pytest.raises(RuntimeError, match="Unable to cast None"):
        ux.timeline_scrubber_gui(None, None, sc, state)
    # Without a Dear ImGui frame the panels refuse to draw.
    for call in (lambda: ux.step_control_gui(sc, state),
                 lambda: ux.noise_gui(sc),
                 lambda: ux.timeline_scrubber_gui(model, data, sc, state),
                 lambda: ux.simulation_gui(model, data, sc, state, noop, noop, noop, noop)):
        with pytest.raises(RuntimeError, match="Dear ImGui"):
            call()

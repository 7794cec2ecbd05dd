"""ux: the State, Watch and Physics panels from Python, drawn in frames of a headless interface."""

import numpy as np
import pytest

import kinevo
from kinevo import _studio
from studio_client.client import HELLO, encode_input
from kinevo._studio import ux

ALL_COMPONENTS = 0x7FFF


@pytest.fixture
def frame():
    """Runs a callable inside one frame of a headless interface whose context is current."""
    ui = _studio.headless_ui.HeadlessUi("test")
    ui.start_session(HELLO)
    ux.set_imgui_context(ui.get_context())

    def run(draw):
        assert ui.push_input(encode_input(viewport=(800, 600)))
        assert ui.new_frame()
        try:
            draw()
        finally:
            ui.end_frame()
    yield run
    ui.end_session()


def test_registration_order():
    ours = ["set_speed_index", "physics_gui", "state_gui", "watch_gui", "noise_gui"]
    assert [name for name in vars(ux) if name in ours] == ours
    assert ux.physics_gui.__doc__.splitlines()[-1] == "Render the physics settings UI."
    assert ux.state_gui.__doc__.splitlines()[-1] == (
        "Render the state UI. Modifies ux_state.state and ux_state.state_sig.")
    assert ux.watch_gui.__doc__.splitlines()[-1] == (
        "Render the watch UI. Modifies ux_state.watch_field_name and ux_state.watch_field_index.")
    assert "spec: kinevo._structs.KvSpec = None" in ux.physics_gui.__doc__
    for panel in (ux.physics_gui, ux.state_gui):
        assert panel.__doc__.splitlines()[0].endswith("= 150.0) -> None")


def test_arguments_are_checked_before_drawing(sample):
    model, data = sample
    state = ux.UxState()
    for call in (lambda: ux.state_gui(None, data, state), lambda: ux.state_gui(model, None, state),
                 lambda: ux.state_gui(model, data, None), lambda: ux.watch_gui(model, data, None),
                 lambda: ux.physics_gui(None)):
        with pytest.raises(RuntimeError, match="Unable to cast None"):
            call()
    with pytest.raises(TypeError):
        ux.state_gui(model, data, 5)
    with pytest.raises(TypeError):
        ux.physics_gui(model, "spec")
    with pytest.raises(TypeError):
        ux.state_gui(model, data, state, "wide")
    for call in (lambda: ux.state_gui(model, data, state), lambda: ux.watch_gui(model, data, state),
                 lambda: ux.physics_gui(model)):
        with pytest.raises(RuntimeError, match="Dear ImGui"):
            call()


@pytest.mark.parametrize("sig, size, sig_after, components", [
    (0x2, 3, 0x2, 0x2),                        # a vector too short for the signature
    (0x2, 50, 0x2, 0x2),                       # and too long
    (0x6 | (1 << 20), 4, 0x6, 0x6),            # bits beyond the known components
    (-1, 7, ALL_COMPONENTS, ALL_COMPONENTS),   # every bit
    (-1, 0, ALL_COMPONENTS, None),             # every bit, no vector: nothing to show
    (0x4, 0, 0x4, None),                       # a signature without its vector
])
def test_state_set_from_python_is_made_to_fit(sample, frame, sig, size, sig_after, components):
    model, data = sample
    kinevo.reset_data(model, data, 0)
    state = ux.UxState()
    state.state_sig = sig
    state.state = [9.0] * size
    frame(lambda: ux.state_gui(model, data, state, 150.0))
    assert state.state_sig == sig_after
    if components is None:
        assert state.state == []
    else:
        expected = kinevo.get_state(model, data, components)
        assert len(state.state) == kinevo.state_size(model, components)
        assert np.array_equal(state.state, expected)


def test_watch_panel_leaves_its_inputs(sample, frame):
    model, data = sample
    state = ux.UxState()
    for name, index in (("xpos", 3), ("xpos", 3 * model.nbody), ("nothing", 0), ("", -1)):
        state.watch_field_name = name
        state.watch_field_index = index
        frame(lambda: ux.watch_gui(model, data, state))
        assert (state.watch_field_name, state.watch_field_index) == (name, index)


def test_physics_panel_edits_the_model_or_the_kvspec(sample, frame):
    model, _ = sample
    model.opt.iterations = 5000
    frame(lambda: ux.physics_gui(model))
    assert model.opt.iterations == 1000

    spec = kinevo.KvSpec('{"option": {"timestep": 0.004, "iterations": 5000}}')
    model.opt.timestep = 0.01
    frame(lambda: ux.physics_gui(model, spec, min_width=100.0))
    assert spec.option.iterations == 1000
    assert (model.opt.timestep, model.opt.iterations) == (0.004, 1000)
    # Without a KvSpec the model's options are edited and the KvSpec is left as it was.
    spec.option.iterations = 7
    model.opt.iterations = -4
    frame(lambda: ux.physics_gui(model, None))
    assert (model.opt.iterations, spec.option.iterations) == (0, 7)

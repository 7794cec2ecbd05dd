"""ux: the joint, control and info panels and the sensor and solver plots, drawn in a frame of the
headless interface on the sample model."""

import numpy as np
import pytest

import kinevo
from kinevo import _studio
from studio_client.client import HELLO, encode_input

ux = _studio.ux
hu = _studio.headless_ui



@pytest.fixture
def ui():
    interface = hu.HeadlessUi("panels")
    assert interface.start_session(HELLO)
    assert interface.push_input(encode_input(viewport=(800, 600)))
    ux.set_imgui_context(interface.get_context())
    ux.set_implot_context(interface.get_implot_context())
    yield interface
    interface.end_session()


PANELS = ["controls_gui", "joints_gui", "sensor_gui", "convergence_gui", "counts_gui", "info_gui"]


def test_registration_order_and_docstrings():
    ours = ["set_speed_index", "controls_gui", "joints_gui", "sensor_gui", "noise_gui",
            "convergence_gui", "counts_gui", "info_gui"]
    assert [name for name in vars(ux) if name in ours] == ours
    docs = {
        "controls_gui": "Render the actuator controls UI.",
        "joints_gui": "Render the joints UI.",
        "sensor_gui": "Render the sensor data plot.",
        "convergence_gui": "Render the solver convergence chart.",
        "counts_gui": "Render the solver counts chart.",
        "info_gui": "Render the simulation info UI.",
    }
    for name, doc in docs.items():
        assert getattr(ux, name).__doc__.splitlines()[-1] == doc
    assert ux.info_gui.__doc__.splitlines()[0].endswith("= 0.0) -> None")


def test_every_panel_draws_in_a_headless_frame(ui, sample):
    model, data = sample
    opt = kinevo.KvVisOption()
    data.ctrl[:] = [0.5, -0.25, 0.75]
    qpos = np.array(data.qpos)
    assert ui.new_frame()
    ux.joints_gui(model, data, opt)
    ux.controls_gui(model, data, vis_options=opt)
    ux.sensor_gui(model, data)
    ux.convergence_gui(model=model, data=data)
    ux.counts_gui(model, data)
    ux.info_gui(model, data, False, 60.0)
    ux.info_gui(model, data, paused=True, fps=30.0, gpu_ms=1.5)
    ui.end_frame()
    assert ui.take_messages()  # the frame went out
    # Drawing alone changes nothing.
    assert list(data.ctrl) == [0.5, -0.25, 0.75]
    assert np.array_equal(data.qpos, qpos)


def test_bad_arguments_are_refused_before_drawing(ui, sample):
    model, data = sample
    opt = kinevo.KvVisOption()
    with pytest.raises(RuntimeError, match="Dear ImGui frame"):
        ux.joints_gui(model, data, opt)
    with pytest.raises(RuntimeError, match="Dear ImGui frame"):
        ux.sensor_gui(model, data)
    assert ui.new_frame()
    try:
        with pytest.raises(RuntimeError):
            ux.controls_gui(None, data, opt)
        with pytest.raises(RuntimeError):
            ux.joints_gui(model, data, None)
        with pytest.raises(TypeError):
            ux.info_gui(model, data, False, "fast")
        with pytest.raises(TypeError):
            ux.counts_gui(data, model)
        with pytest.raises(TypeError):
            ux.convergence_gui(model)
        # Data made for a model of other sizes would be indexed past its arrays.
        other = kinevo.load_model("fixture_pendulum")
        for call in (lambda: ux.joints_gui(other, data, opt),
                     lambda: ux.controls_gui(other, data, opt),
                     lambda: ux.sensor_gui(other, data),
                     lambda: ux.counts_gui(other, data),
                     lambda: ux.info_gui(other, data, False, 1.0)):
            with pytest.raises(ValueError, match="other sizes"):
                call()
        ux.joints_gui(model.copy(), data, opt)  # a copy has the same sizes
    finally:
        ui.end_frame()

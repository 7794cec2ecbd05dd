"""Every _studio function that takes a model and its data refuses data made for a model of other
sizes, and a fixed camera is refused where its id names no camera of the data's model. The calls
run in a child interpreter inside a Dear ImGui frame: before they were refused, some of them read
past the data's arrays or through a null pointer and ended the process."""
import os
import sys
import textwrap

import pytest

from child_attempts import ATTEMPT, attempt_outcomes
import process_ends

CHILD = """
import kinevo
from kinevo import _studio
from ux_frame_support import headless_window
rf, nv, sim, ux = _studio._render_filament, _studio.native_viewer_cc, _studio.sim, _studio.ux

model = kinevo.load_model("sample")  # one camera
small = kinevo.load_model('{"worldbody": {"geoms": [{"type": "plane", "size": [1, 1]}]}}')
data, other = kinevo.KvData(model), kinevo.KvData(small)
kinevo.forward(model, data)
kinevo.forward(small, other)
cam, pert, opt = kinevo.KvCamera(), kinevo.KvPerturb(), kinevo.KvVisOption()
cam.type, cam.fixedcamid = 2, 0  # the model's camera: the small data has none
pert.select = 1
state, sc, history = ux.UxState(), sim.StepControl(), sim.SimHistory()
noop = lambda: None
""" + ATTEMPT + """
ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
scene = ctx.create_scene(rf.SceneParams())
ms = nv.ModelScene(ctx, scene, model)
calls = {
    "sync": lambda d: ms.sync(64, 64, model, d, pert, cam, opt, []),
    "advance": lambda d: sim.StepControl().advance(model, d),
    "MoveCamera": lambda d: ux.MoveCamera(model, d, cam, ux.CameraMotion.ORBIT, 0.1, 0.1),
    "InitPerturb": lambda d: ux.InitPerturb(model, d, cam, pert, 1),
    "MovePerturb": lambda d: ux.MovePerturb(model, d, cam, pert, 1, 0.1, 0.1),
    "Pick": lambda d: ux.Pick(model, d, cam, 0.5, 0.5, 1.0, opt),
    "camera_selection_gui": lambda d: ux.camera_selection_gui(model, d, cam, state),
    "view_gizmo_gui": lambda d: ux.view_gizmo_gui(model, d, cam, state, (0, 0, 800, 600)),
    "state_gui": lambda d: ux.state_gui(model, d, state),
    "watch_gui": lambda d: ux.watch_gui(model, d, state),
    "simulation_gui": lambda d: ux.simulation_gui(model, d, sc, state, noop, noop, noop, noop),
    "timeline_scrubber_gui": lambda d: ux.timeline_scrubber_gui(model, d, sc, state),
    "reset_history": lambda d: ux.reset_history(history, state, model, d),
    "record_history": lambda d: ux.record_history(history, state, model, d),
    "load_history_frame": lambda d: ux.load_history_frame(history, model, d, 0),
}
with headless_window() as frame:
    with frame():
        for name, call in calls.items():
            attempt("other_" + name, lambda: call(other))
            attempt("own_" + name, lambda: call(data))
        attempt("scrubber_None", lambda: ux.timeline_scrubber_gui(None, None, sc, state))
        far = kinevo.KvCamera()
        far.type, far.fixedcamid = 2, 99
        attempt("camera_to_string_99", lambda: ux.camera_to_string(data, far))
        attempt("camera_to_string_0", lambda: print(ux.camera_to_string(data, cam), end=""))
        relabelled = kinevo.KvData(small)
        relabelled._model = model  # a data that names another model than its own
        attempt("camera_to_string_relabelled", lambda: ux.camera_to_string(relabelled, cam))
        cam.type = 0  # a free camera reads no model camera
        attempt("camera_to_string_free", lambda: ux.camera_to_string(other, cam))
"""


@pytest.fixture(scope="module")
def outcomes():
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    env.setdefault("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch")
    proc = process_ends.run([sys.executable, "-c", textwrap.dedent(CHILD)], env=env,
                            capture_output=True, text=True)
    out = proc.stdout + proc.stderr
    assert proc.returncode == 0, out
    return attempt_outcomes(proc.stdout), out


FUNCTIONS = ["sync", "advance", "MoveCamera", "InitPerturb", "MovePerturb", "Pick",
             "camera_selection_gui", "view_gizmo_gui", "state_gui", "watch_gui", "simulation_gui",
             "timeline_scrubber_gui", "reset_history", "record_history", "load_history_frame"]


@pytest.mark.parametrize("name", FUNCTIONS)
def test_data_of_another_model_is_refused(outcomes, name):
    found, out = outcomes
    assert found["other_" + name] == (
        "ValueError", "the data was made for a model of other sizes"), out
    assert found["own_" + name][0] == "accepted", out


def test_camera_ids_are_checked_against_the_datas_model(outcomes):
    found, out = outcomes
    assert found["camera_to_string_99"] == (
        "IndexError", "fixed camera 99 is outside the model's 1 cameras"), out
    assert found["camera_to_string_0"][0] == "accepted"
    assert '<camera pos="' in out
    assert found["camera_to_string_relabelled"] == (
        "ValueError", "the data was made for a model of other sizes"), out
    assert found["camera_to_string_free"][0] == "accepted", out


def test_the_timeline_scrubber_refuses_none(outcomes):
    found, out = outcomes
    assert found["scrubber_None"][0] == "RuntimeError", out

"""The README's history pattern (`advance_and_record`) holds: it records a state only when the
simulation advanced, never while paused; it shows the state the scrubber moved to, the newest one
too; and a run after a scrub back goes on from the state shown."""
import re
import time
from pathlib import Path

import numpy as np
import pytest

import kinevo
from kinevo._studio import sim, ux

REPO = Path(__file__).resolve().parents[2]
FRAME = 1 / 60


def readme_function():
    text = (REPO / "README.md").read_text(encoding="utf-8")
    block = re.search(r"^def advance_and_record\(.*?^$", text, re.M | re.S).group(0)
    scope = {"ux": ux}
    exec(block, scope)
    return scope["advance_and_record"]


def test_the_history_records_only_when_the_simulation_advanced():
    advance_and_record = readme_function()
    model = kinevo.load_model(str(REPO / "examples" / "models" / "arm.json"))
    data = kinevo.KvData(model)
    control, state, history = sim.StepControl(), ux.UxState(), sim.SimHistory()
    ux.reset_history(history, state, model, data)
    recorded = [(data.time, np.array(data.qpos))]  # what each state of the history holds

    def frame():
        time_before = data.time
        advance_and_record(model, data, control, state, history)
        running = control.get_pause_state() == sim.PauseState.UNPAUSED
        if running and data.time != time_before:
            recorded.append((data.time, np.array(data.qpos)))
        assert history.size() == len(recorded)  # no state twice, none left out

    def shows(index):
        time_recorded, qpos = recorded[index - 1]
        return data.time == time_recorded and np.array_equal(data.qpos, qpos)

    # Running, at a frame's pace: a state for each frame that stepped.
    data.qpos[0] = 0.7
    while len(recorded) < 12:
        frame()
        time.sleep(FRAME)

    # Paused: the frames go on and record nothing.
    control.set_pause_state(sim.PauseState.NORMAL_PAUSED)
    for _ in range(60):
        frame()
    assert len(recorded) == 12

    # The scrubber dragged back 5 states, then to the newest: each frame shows the state.
    for index in (-5, -2, 0):
        state.history_index = index
        frame()
        assert shows(index), index

    # Back 5 states and run: the simulation goes on from there, and the newer states go.
    state.history_index = -5
    frame()
    kept = recorded[:-5]
    control.set_pause_state(sim.PauseState.UNPAUSED)
    while data.time == kept[-1][0]:
        advance_and_record(model, data, control, state, history)
        time.sleep(FRAME)
    assert state.history_index == 0 and history.get_index() == 0
    assert history.size() == len(kept) + 1
    assert data.time - kept[-1][0] == pytest.approx(model.opt.timestep)

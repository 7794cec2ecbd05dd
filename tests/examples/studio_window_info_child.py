"""Child of test_examples.py: runs examples/studio_window.py's main with the arguments after the
examples folder, and prints one JSON line a frame: the time its window frame started (just after
`Window.NewFrame` returned) and the paused flag and frame rate that frame's Info panel was given.
The simulation is paused from PAUSE_AT frames on, as the Pause button pauses it."""
import json
import sys
import time

from kinevo import _studio
from kinevo._studio import sim, ux

PAUSE_AT = 6

sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv[1])  # examples/
import studio_window  # noqa: E402

starts, shown = [], []


class TimedWindow(_studio.window.Window):
    def NewFrame(self):
        started = super().NewFrame()
        starts.append(time.perf_counter())
        return started


class PausingControl(sim.StepControl):
    def advance(self, model, data):
        if len(starts) > PAUSE_AT:
            self.set_pause_state(sim.PauseState.NORMAL_PAUSED)
        return super().advance(model, data)


info_gui = ux.info_gui


def recorded_info_gui(model, data, paused, fps, *rest):
    shown.append((bool(paused), float(fps)))
    return info_gui(model, data, paused, fps, *rest)


_studio.window.Window, sim.StepControl, ux.info_gui = TimedWindow, PausingControl, recorded_info_gui
sys.argv = [studio_window.__file__] + sys.argv[2:]
status = studio_window.main()
for start, (paused, fps) in zip(starts, shown):
    print(json.dumps({"start": start, "paused": paused, "fps": fps}))
sys.exit(status)

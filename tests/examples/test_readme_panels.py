"""The table of the Studio's panels in docs/studio.md holds: each function it lists exists with the
arguments it names, in that order and with those defaults, draws in a frame, and returns what it
says."""
import json
import os
import re
import sys
from pathlib import Path

import process_ends

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("KV_BUILD_DIR", REPO / "build")).resolve()

# Runs in a child: each listed call, with arguments made from their names, inside a window's frame.
CHILD = r'''
import json, sys
import numpy as np
import kinevo
from kinevo import _studio
from kinevo._studio import sim, ux

rows = json.loads(sys.argv[1])
model = kinevo.load_model(sys.argv[2])
data = kinevo.KvData(model)
kinevo.forward(model, data)
values = dict(model=model, data=data, step_control=sim.StepControl(), ux_state=ux.UxState(),
              vis_options=kinevo.KvVisOption(), camera=kinevo.KvCamera(),
              render_flags=ux.RenderFlags(), reset=lambda: None, reload=lambda: None,
              align=lambda: None, save_keyframe=lambda: None, paused=False, fps=60.0,
              workspace_rect=(0.0, 0.0, 640.0, 400.0), show_console=False,
              theme=ux.GuiTheme.LIGHT, sources=[ux.PipSource("model", 1, 1.5)], pips=[])
window = _studio.window.Window("panels", 640, 400, "opengl_headless")
results = {}
window.NewFrame()
for name, args in rows:
    result = getattr(ux, name)(*[values[a] for a in args])
    results[name] = type(result).__name__
window.Present(np.zeros(window.GetWidth() * window.GetHeight() * 3, np.uint8))
del window
print(json.dumps(results))
'''


def panel_section():
    """The text of docs/studio.md's section "The Studio's panels", up to the next heading."""
    text = (REPO / "docs" / "studio.md").read_text(encoding="utf-8")
    start = text.index("\n## The Studio's panels\n")
    end = text.find("\n#", start + 1)
    return text[start:end if end >= 0 else len(text)]


def panel_rows():
    """(function, [(argument, default or None)], returns) for each call of the table's first
    column."""
    rows = []
    section = panel_section()
    for line in section.splitlines():
        if not line.startswith("| `"):
            continue
        first, _, returns = line.split(" | ")[:3]
        for name, args in re.findall(r"`(\w+)\(([^)]*)\)`", first):
            params = [tuple(a.strip().split("=")) if "=" in a else (a.strip(), None)
                      for a in args.split(",") if a.strip()]
            rows.append((name, params, returns))
    return rows


def signature_params(doc):
    """[(argument, default or None)] of pybind11's signature line, "name(a: T, b: T = 1) -> R";
    the types may hold brackets, quotes and commas of their own."""
    line = doc.splitlines()[0]
    inner = line[line.index("(") + 1:line.rindex(" -> ") - 1]
    parts, depth, quoted, current = [], 0, False, ""
    for char in inner:
        if char == '"':
            quoted = not quoted
        elif not quoted and char in "[(":
            depth += 1
        elif not quoted and char in "])":
            depth -= 1
        elif not quoted and depth == 0 and char == ",":
            parts.append(current)
            current = ""
            continue
        current += char
    if current.strip():
        parts.append(current)
    return [(part.split(":")[0].strip(), part.split(" = ")[1] if " = " in part else None)
            for part in parts]


def test_the_panel_table_matches_the_functions_and_runs():
    from kinevo._studio import ux

    rows = panel_rows()
    assert len({name for name, _, _ in rows}) == len(rows)
    for name, params, _ in rows:
        assert signature_params(getattr(ux, name).__doc__) == params, name

    env = dict(os.environ, PYTHONPATH=str(BUILD / "python"))
    calls = [(name, [a for a, default in params if default is None]) for name, params, _ in rows]
    out = process_ends.run([sys.executable, "-c", CHILD, json.dumps(calls),
                            str(REPO / "examples" / "models" / "arm.json")], env=env,
                           capture_output=True, text=True)
    assert out.returncode == 0, out.stdout + out.stderr
    results = json.loads(out.stdout.strip().splitlines()[-1])
    expected = {"None": "NoneType", "True when changed": "bool",
                "True when the camera changed": "bool", "`(changed, theme)`": "tuple",
                "the new list of `ux.PipState`": "list"}
    for name, _, returns in rows:
        kind = expected.get(returns)
        if kind is None and "`(x, y, width, height)`" in returns:
            kind = "tuple"
        if kind is None and name == "console_status_gui":
            kind = "bool"
        if kind is not None:
            assert results[name] == kind, (name, returns, results[name])


# Runs in a child: the Simulation panel drawn in a headless interface for each model, before and
# after `reset_history`; prints the text the panel's draw list shows in each case.
SIMULATION_CHILD = r'''
import json, sys
import kinevo
from kinevo._studio import headless_ui, sim, ux
from studio_client.client import HELLO, encode_input
import _headless_ui_probe as probe

ui = headless_ui.HeadlessUi("panels")
ui.start_session(HELLO)
ui.push_input(encode_input())
ux.set_imgui_context(ui.get_context())
ux.set_implot_context(ui.get_implot_context())
shown = {}
for name in sys.argv[1:]:
    model = kinevo.load_model(name)
    data = kinevo.KvData(model)
    kinevo.forward(model, data)
    control, state, history = sim.StepControl(), ux.UxState(), sim.SimHistory()
    for recorded in (False, True):
        if recorded:
            ux.reset_history(history, state, model, data)
        for _ in range(2):  # a new child window shows from its second frame
            assert ui.new_frame()
            ux.simulation_gui(model, data, control, state, lambda: None, lambda: None,
                              lambda: None, lambda: None)
            ui.end_frame()
            ui.take_messages()
        texts = probe.drawn_texts(ui.get_context())
        panel = [text for list_name, text in texts.items() if "SimulationGui" in list_name]
        shown[f"{name} {state.history_size} {model.nkey}"] = panel
print(json.dumps(shown))
'''


def simulation_row():
    section = panel_section()
    return next(line for line in section.splitlines() if line.startswith("| `simulation_gui("))


def test_the_simulation_panel_shows_its_controls_when_the_table_says():
    """The row's conditions hold: the history controls only while `history_size` is positive,
    the keyframe controls only for a model with keyframes, the rest always."""
    row = " ".join(simulation_row().split())
    assert re.search(r"while `history_size` is positive \(after `reset_history`\), Step Back and "
                     r"Step Fwd and the timeline scrubber", row), row
    assert re.search(r"for a model with keyframes, its keyframes", row), row

    env = dict(os.environ, PYTHONPATH=os.pathsep.join(
        [str(BUILD / "python"), str(BUILD / "test_modules"), str(REPO / "tools")]))
    out = process_ends.run([sys.executable, "-c", SIMULATION_CHILD,
                            str(REPO / "examples" / "models" / "arm.json"), "sample"], env=env,
                           capture_output=True, text=True)
    assert out.returncode == 0, out.stdout + out.stderr
    shown = json.loads(out.stdout.strip().splitlines()[-1])
    assert len(shown) == 4, shown
    for case, panel in shown.items():
        _, history_size, nkey = case.split()
        assert len(panel) == 1, case
        text = panel[0]  # the glyphs drawn, without blanks
        for always in ("Reset", "Reload", "Align", "Pause", "Run", "Speed", "Threads"):
            assert always in text, (case, text)
        history = ["StepBack" in text, "StepFwd" in text,
                   re.search(r"\d[\d.]*[a-z]+\(-?\d+\)", text) is not None]  # the scrubber's
        assert history == [int(history_size) > 0] * 3, (case, text)
        assert ("Savekeyframe" in text) == (int(nkey) > 0), (case, text)

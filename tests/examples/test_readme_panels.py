"""The README's table of the Studio's panels holds: each function it lists exists with the arguments
it names, in that order and with those defaults, draws in a frame, and returns what it says."""
import os
import re
import subprocess
import sys
from pathlib import Path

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


def panel_rows():
    """(function, [(argument, default or None)], returns) for each call of the table's first
    column."""
    text = (REPO / "README.md").read_text(encoding="utf-8")
    start = text.index("\n### The Studio's panels\n")
    section = text[start:text.index("\n### ", start + 1)]
    rows = []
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
    import json
    calls = [(name, [a for a, default in params if default is None]) for name, params, _ in rows]
    out = subprocess.run([sys.executable, "-c", CHILD, json.dumps(calls),
                          str(REPO / "examples" / "models" / "arm.json")], env=env,
                         capture_output=True, text=True, timeout=300)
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

"""Warnings of the renderer's bound functions take the engine's usual way: the user's warning hook
when one is installed, else the engine prints them on the process's standard error."""
import json
import os

from render_support import run_child

CHILD = """
import json, sys
import kinevo
sys.path.insert(0, HERE)
from conftest import load_submodule

rf = load_submodule()
model = kinevo.KvModel.parse(json.dumps({
    "worldbody": {"geoms": [{"type": "plane", "size": [1, 1, 0.1]}]},
    "custom": {"text": [{"name": "filament.shadows.type", "data": "soft"}]}}))
heard = []
if HOOK:
    kinevo.set_kvu_user_warning(heard.append)
ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_VULKAN))
scene = ctx.create_scene(rf.SceneParams())
scene.configure_from_model(model)
kinevo.set_kvu_user_warning(None)
print("HEARD " + json.dumps(heard), flush=True)
"""

WARNINGS = ["Vulkan is not supported by this build; using OpenGL.", "Unknown shadow type: soft"]


def run(hook):
    here = os.path.dirname(os.path.abspath(__file__))
    rc, out = run_child("HOOK, HERE = %r, %r\n%s" % (hook, here, CHILD))
    assert rc == 0, out
    lines = out.splitlines()
    heard = json.loads(next(line for line in lines if line.startswith("HEARD "))[6:])
    return [line for line in lines if not line.startswith("HEARD ")], heard


def test_without_a_hook_the_engine_prints_the_warnings():
    printed, heard = run(hook=False)
    assert heard == []
    for text in WARNINGS:
        assert "WARNING: " + text in printed, printed


def test_a_warning_hook_receives_them_instead():
    printed, heard = run(hook=True)
    assert heard == WARNINGS
    assert not [line for line in printed if any(text in line for text in WARNINGS)], printed

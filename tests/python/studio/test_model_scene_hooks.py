"""A warning hook run while a model scene is built on a render context, or while a scene is
configured from a model, that calls back into that context: every call on it is refused with the
context's RuntimeError, and the process goes on. Each case runs in a child process with a time
limit: the faults this guards against (a render of the scene being built) end the interpreter."""
import json
import os
import sys

import pytest

import process_ends


IN_ANOTHER_CALL = "The render context is inside another of its calls on this thread"

# argv: the call whose warning runs the hook ("model_scene": ModelScene construction;
# "configure": Scene.configure_from_model). The model names an unknown shadow type, which warns.
# The hook, on its first warning, tries each call on the context and records what it raised;
# then the context still renders.
CHILD = """
import json, sys
import numpy as np
import kinevo
from kinevo import _studio

rf, nv = _studio._render_filament, _studio.native_viewer_cc
model = kinevo.KvModel.parse(json.dumps({
    "worldbody": {"geoms": [{"type": "box", "size": [0.1, 0.1, 0.1]}]},
    "custom": {"text": [{"name": "filament.shadows.type", "data": "soft"}]}}))
data = kinevo.KvData(model)
kinevo.forward(model, data)
ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
scene = ctx.create_scene(rf.SceneParams())
target = ctx.create_render_target(rf.RenderTargetConfig(32, 24))
camera = rf.Camera(pos=(0, 0, -1), forward=(0, 0, 1), up=(0, -1, 0), frustum_center=0,
                   frustum_width=1, frustum_bottom=-1, frustum_top=1, frustum_near=0.5,
                   frustum_far=4, orthographic=True)
other = nv.ModelScene(ctx, ctx.create_scene(rf.SceneParams()), model)  # warns before the hook


def render():
    read = rf.ReadRequest(target)
    read.set_buffer(np.zeros((24, 32, 4), np.uint8))
    ctx.render([rf.RenderRequest(scene, camera, rf.Rect(0, 0, 32, 24), target,
                                 post_processing=False, shadows=False)], [read])


calls = {
    "render": render,
    "flush": ctx.flush,
    "make": lambda: nv.ModelScene(ctx, scene, model),
    "sync": lambda: other.sync(32, 24, model, data, kinevo.KvPerturb(), kinevo.KvCamera(),
                               kinevo.KvVisOption(), []),
}
seen = {}


def hook(text):
    if seen:
        return
    for name, call in calls.items():
        try:
            call()
            seen[name] = "no error"
        except Exception as e:
            seen[name] = f"{type(e).__name__}: {e}"


kinevo.set_kvu_user_warning(hook)
if sys.argv[1] == "model_scene":
    built = nv.ModelScene(ctx, scene, model)
else:
    scene.configure_from_model(model)
kinevo.set_kvu_user_warning(None)
render()
print(json.dumps(seen), flush=True)
"""


@pytest.mark.parametrize("where", ["model_scene", "configure"])
def test_calls_on_the_context_from_a_hook_inside_its_call_are_refused(where):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    env.setdefault("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch")
    proc = process_ends.run([sys.executable, "-c", CHILD, where], env=env, capture_output=True,
                            text=True)
    assert proc.returncode == 0, f"status {proc.returncode}: {proc.stderr[-3000:]}"
    seen = json.loads(proc.stdout.splitlines()[-1])
    assert set(seen) == {"render", "flush", "make", "sync"}, seen
    for name, outcome in seen.items():
        assert outcome.startswith("RuntimeError: " + IN_ANOTHER_CALL), (name, outcome)

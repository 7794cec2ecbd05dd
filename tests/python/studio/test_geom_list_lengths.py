"""Lists of extra geoms are converted before anything is reserved for them: a long list of items
that are not geoms gets the items' conversion error, never a MemoryError for room that the list's
length asked for. Each case runs in a child whose address space is capped a little above what it
maps once its list is made."""
import os
import sys

import pytest

import process_ends

CHILD = """
import os, resource, sys
import kinevo
from kinevo import _studio

rf, nv = _studio._render_filament, _studio.native_viewer_cc
ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
scene = ctx.create_scene(rf.SceneParams())
model = kinevo.load_model("sample")
data = kinevo.KvData(model)
kinevo.forward(model, data)
if sys.argv[1] == "ModelScene.sync":
    model_scene = nv.ModelScene(ctx, scene, model)
    call = lambda items: model_scene.sync(64, 64, model, data, kinevo.KvPerturb(),
                                          kinevo.KvCamera(), kinevo.KvVisOption(), items)
else:
    decorations = rf.ModelDecorations(ctx, scene, model)
    structs = kinevo.KvVisOption(), kinevo.KvPerturb(), kinevo.KvCamera()
    call = lambda items: decorations.update(data, *(s.raw for s in structs),
                                            rf.Rect(0, 0, 64, 64), items)


class Overstated(list):
    def __len__(self):
        return 1 << 40


items = [3] * (16 << 20) if sys.argv[2] == "long" else Overstated([3])
if "libasan" not in os.environ.get("LD_PRELOAD", ""):  # the sanitizer's shadow needs the room
    with open("/proc/self/status") as status:
        mapped = next(int(l.split()[1]) * 1024 for l in status if l.startswith("VmSize:"))
    resource.setrlimit(resource.RLIMIT_AS, (mapped + (512 << 20), resource.RLIM_INFINITY))
try:
    call(items)
except Exception as e:
    print("RAISED", type(e).__name__)
"""


@pytest.mark.parametrize("items", ["long", "overstated"])
@pytest.mark.parametrize("call, error", [("ModelScene.sync", "RuntimeError"),
                                         ("ModelDecorations.update", "TypeError")])
def test_a_long_list_of_items_that_are_not_geoms_gets_their_conversion_error(call, error, items):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    env.setdefault("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch")
    proc = process_ends.run([sys.executable, "-c", CHILD, call, items], env=env,
                            capture_output=True, text=True)
    assert proc.returncode == 0, proc.stderr[-2000:]
    raised = [line.split()[1] for line in proc.stdout.splitlines() if line.startswith("RAISED ")]
    assert raised == [error], proc.stdout[-2000:] + proc.stderr[-2000:]

"""Crashes the hostile-argument harness found, each made again on its own in a child interpreter
(a regression ends the child instead of raising)."""
import os
import sys
import textwrap

import pytest

import process_ends

SETUP = """
import threading
import kinevo
from kinevo import _studio
rf, nv = _studio._render_filament, _studio.native_viewer_cc
ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
scene = ctx.create_scene(rf.SceneParams())
model = kinevo.load_model("sample")
data = kinevo.KvData(model)
ms = nv.ModelScene(ctx, scene, model)
bridge = nv.ImguiBridge(ctx, scene)

def on_thread(call):
    box = []
    def body():
        try:
            call()
            box.append("returned")
        except RuntimeError as e:
            box.append(str(e))
    t = threading.Thread(target=body)
    t.start()
    t.join()
    return box[0]
"""

# The model scene and the Dear ImGui bridge from a thread other than their context's: Filament's
# job system runs only on the context's thread and ended the process from any other.
THREAD_CALLS = [
    ("ModelScene", "nv.ModelScene(ctx, scene, model)"),
    ("ModelScene.sync", "ms.sync(64, 64, model, data, kinevo.KvPerturb(), kinevo.KvCamera(), "
                        "kinevo.KvVisOption(), [])"),
    ("ImguiBridge", "nv.ImguiBridge(ctx, scene)"),
    ("ImguiBridge.update", "bridge.update()"),
    ("ImguiBridge.upload_image", "bridge.upload_image(0, bytes(16), 2, 2, 4)"),
]


def run_child(code):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    return process_ends.run(["/usr/bin/python3", "-c", textwrap.dedent(code)], env=env,
                            capture_output=True, text=True)


@pytest.mark.parametrize("name,call", THREAD_CALLS, ids=[c[0] for c in THREAD_CALLS])
def test_native_viewer_objects_from_another_thread_raise(name, call):
    proc = run_child(SETUP + f"print('>', on_thread(lambda: {call}))\n"
                     f"ms.sync(64, 64, model, data, kinevo.KvPerturb(), kinevo.KvCamera(), "
                     f"kinevo.KvVisOption(), [])\nprint('> still usable')\n")
    assert proc.returncode == 0, f"{name} from another thread ended the child: {proc.stderr[-800:]}"
    lines = [line[2:] for line in proc.stdout.splitlines() if line.startswith("> ")]
    assert lines == [
        "The render context belongs to the thread that created it; use the context and its "
        "objects from that thread only.", "still usable"]


def test_context_dropped_on_another_thread_is_left_not_shut_down():
    # Filament shuts an engine down only on the thread that made it and aborted on any other.
    proc = run_child("""
        import threading
        from kinevo._studio import _render_filament as rf
        box = []
        made = lambda: box.append(rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL)))
        t = threading.Thread(target=made)
        t.start()
        t.join()
        box.clear()
        print("> dropped")
    """)
    assert proc.returncode == 0, proc.stderr[-800:]
    assert "> dropped" in proc.stdout
    assert "left until the process ends" in proc.stderr


# The engine's structs made by __new__ alone, passed to calls that read them.
UNBUILT_STRUCT_CALLS = [
    "state_payload.serialize_client_camera(kinevo.KvCamera.__new__(kinevo.KvCamera), 1)",
    "ux.watch_gui(kinevo.KvModel.__new__(kinevo.KvModel), data, ux_state)",
    "ux.convergence_gui(kinevo.KvModel.__new__(kinevo.KvModel), data)",
    "nv.ModelScene(ctx, scene, kinevo.KvModel.__new__(kinevo.KvModel))",
    "_batch.Batch(kinevo.KvModel.__new__(kinevo.KvModel), 1)",
]


@pytest.mark.parametrize("call", UNBUILT_STRUCT_CALLS)
def test_unbuilt_engine_structs_are_refused(call):
    proc = run_child(SETUP + f"""
from kinevo import _batch
from kinevo._studio import state_payload, ux
ux_state = ux.UxState()
try:
    {call}
    print("> returned")
except ValueError as e:
    print("> ValueError", e)
""")
    assert proc.returncode == 0, f"{call} ended the child: {proc.stderr[-800:]}"
    assert "> ValueError" in proc.stdout and "never initialised" in proc.stdout, proc.stdout

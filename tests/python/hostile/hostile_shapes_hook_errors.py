"""The "hook-errors" shape of the hostile harness (registered in hostile_shapes' SHAPES and
CHILDREN): a Python warning hook that a batch step runs, on a worker thread (a simulation whose
velocities are not finite) or on the calling thread (a warning the engine's test knob fires inside
the step), makes Studio calls that fail: a window's Present without pixels, and a render into a
read buffer too short for its pixels. Round after round, each call inside the hook raises the
error it raises on the main thread outside any batch call: the same type, the same text.
"""
import json

ROUNDS = 3
WHERE = ("worker", "calling thread")


def runs_hook_errors(listing, scale):
    import hostile_shapes

    return [hostile_shapes.Run("hook-errors", where, dict(where=where), timeout=120)
            for where in WHERE for _ in range(10)]


def _outcome(call):
    try:
        call()
    except Exception as e:  # noqa: BLE001 - compared by the child
        return f"{type(e).__module__}.{type(e).__qualname__}: {e}"
    return "returned"


def child_hook_errors(p):
    import ctypes
    import os

    import numpy as np

    import hostile_shapes
    import kinevo
    import kinevo._callbacks as callbacks
    from kinevo import _batch, _studio

    rf = _studio._render_filament
    window = _studio.window.Window("hook-errors", 64, 48, "opengl_headless")

    def short_read():
        # A context is used on the thread that made it: the hook's own, on whichever thread.
        ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
        scene = ctx.create_scene(rf.SceneParams())
        target = ctx.create_render_target(rf.RenderTargetConfig(32, 32))
        camera = rf.Camera(pos=(0, 0, -1), forward=(0, 0, 1), up=(0, -1, 0), frustum_center=16,
                           frustum_width=16, frustum_bottom=-32, frustum_top=0,
                           frustum_near=0.5, frustum_far=2, orthographic=True)
        read = rf.ReadRequest(target)
        read.set_buffer(np.zeros(16, np.uint8))
        ctx.render([rf.RenderRequest(scene, camera, rf.Rect(0, 0, 32, 32), target)], [read])

    calls = {"Present": window.Present, "render": short_read}
    expected = {name: _outcome(call) for name, call in calls.items()}
    if "returned" in expected.values():
        hostile_shapes._wrong(f"a call did not fail on the main thread: {expected}")
        return
    engine = ctypes.CDLL(os.path.join(os.path.dirname(kinevo.__file__), "libkinevo.so"))
    model = kinevo.load_model("sample")
    seen = []

    def hook(message):
        seen.append({name: _outcome(call) for name, call in calls.items()})

    callbacks.set_kvu_user_warning(hook)
    try:
        for round_ in range(ROUNDS):
            batch = _batch.Batch(model, 2)
            seen.clear()
            if p["where"] == "worker":
                qvel, _ = batch.state_component(1 << 2)
                batch.state()[1, qvel] = np.nan
            else:
                engine.kvtest_scriptFire(b"kvb_step", b"kvu_user_warning", None, None, 0)
            batch.step()
            if not seen or any(s != expected for s in seen):
                hostile_shapes._wrong(f"round {round_}: inside the hook {seen[:1]}, "
                                      f"on the main thread {expected}")
                return
    finally:
        callbacks.set_kvu_user_warning(None)
    print(json.dumps(expected), flush=True)

"""Studio calls made by a warning hook that a batch call runs, on a worker or on the calling
thread: each raises its own error, of the type and with the text it has on any thread, not the
batch's capture of it."""

import os

import numpy as np
import pytest

import kinevo._callbacks as callbacks
from kinevo import _studio
from kinevo._batch import Batch

QVEL = 1 << 2  # the state component of the joint velocities


@pytest.fixture(scope="module")
def studio_calls():
    """The Studio calls that fail, by name: a render into a read buffer too short for its pixels,
    and (with a display) a window's Present without the pixels its offscreen mode needs."""
    rf = _studio._render_filament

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

    calls = {"render into a short buffer": short_read}
    if os.environ.get("DISPLAY"):
        window = _studio.window.Window("hook", 64, 48, "opengl_headless")
        calls["Present without pixels"] = window.Present
    yield calls
    calls.clear()


def outcome(call):
    try:
        call()
    except Exception as e:  # noqa: BLE001 - compared below
        return type(e), str(e)
    return None


def step_warning_on_a_worker(lib, batch):
    """A step of a simulation whose velocities are not finite: the engine warns on a worker (a
    Python warning hook sends every simulation to the workers)."""
    qvel, _ = batch.state_component(QVEL)
    batch.state()[1, qvel] = np.nan
    batch.step()


def step_warning_on_the_calling_thread(lib, batch):
    lib.kvtest_scriptFire(b"kvb_step", b"kvu_user_warning", None, None, 0)
    batch.step()


@pytest.mark.parametrize("where", [step_warning_on_a_worker, step_warning_on_the_calling_thread])
def test_a_hooks_studio_call_keeps_its_own_error(lib, model, studio_calls, where):
    expected = {name: outcome(call) for name, call in studio_calls.items()}
    assert all(expected.values()), expected  # each fails on its own, outside any batch call
    seen = []

    def hook(message):
        if not seen:
            seen.append({name: outcome(call) for name, call in studio_calls.items()})

    callbacks.set_kvu_user_warning(hook)
    where(lib, Batch(model, 2))
    assert seen == [expected]

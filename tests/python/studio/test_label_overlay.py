"""The model scene's labels reach the Studio's label overlay: drawn inside a Dear ImGui frame,
skipped without one."""
import os

import pytest

import kinevo
from kinevo import _studio
from ux_frame_support import headless_window

GEOM_LABELS = 3


@pytest.fixture(scope="module")
def ctx():
    os.environ.setdefault("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch")
    rf = _studio._render_filament
    return rf, rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))


def test_labels_with_and_without_a_frame(ctx, sample):
    rf, context = ctx
    model, data = sample
    kinevo.forward(model, data)
    scene = context.create_scene(rf.SceneParams())
    ms = _studio.native_viewer_cc.ModelScene(context, scene, model)
    opt = kinevo.KvVisOption()
    opt.label = GEOM_LABELS
    camera = kinevo.KvCamera()

    def sync():
        ms.sync(320, 240, model, data, kinevo.KvPerturb(), camera, opt, [])

    sync()  # no Dear ImGui context: the labels are skipped
    with headless_window() as frame:
        sync()  # a context, but no frame
        for _ in range(2):
            with frame():
                sync()

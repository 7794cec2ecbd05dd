"""A render call that outlasts any deadline, for tests of how a process ends beside one: one call
of thousands of frames of a model with 100 reflective planes, each frame 64 reflection passes over
the scene (minutes of work on any machine). bench/fork_stall.py draws its frames one at a time."""
import json
import types

import numpy as np

import kinevo
from kinevo import _studio

SIDE = 64


def mirror_hall(planes=100):
    """A render context and what it draws: a model of `planes` reflective planes (up to 100) and a
    sphere, synced into a scene; `requests` are two frames of it into two targets, each read back
    by `read`. The objects that must outlive the renders are held by the namespace returned."""
    geoms = [{"type": "plane", "size": [0.2, 0.2, 0.01], "material": "mirror",
              "pos": [0.5 * (i % 10) - 2.25, 0.5 * (i // 10), 0]} for i in range(planes)]
    model = kinevo.load_model(json.dumps({
        "materials": [{"name": "mirror", "reflectance": 0.8}],
        "worldbody": {"geoms": geoms + [{"type": "sphere", "size": [0.1], "pos": [0, 2, 0.5]}],
                      "lights": [{"type": "directional", "pos": [0, 0, 5], "dir": [0, 0, -1]}]}}))
    data = kinevo.KvData(model)
    kinevo.forward(model, data)
    rf = _studio._render_filament
    context = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    scene = context.create_scene(rf.SceneParams())
    model_scene = _studio.native_viewer_cc.ModelScene(context, scene, model)
    model_scene.sync(SIDE, SIDE, model, data, kinevo.KvPerturb(), kinevo.KvCamera(),
                     kinevo.KvVisOption(), [])
    camera = rf.Camera(pos=(0, -2, 2), forward=(0, 0.7071, -0.7071), up=(0, 0.7071, 0.7071),
                       frustum_bottom=-0.5, frustum_top=0.5, frustum_near=0.1, frustum_far=50)
    targets = [context.create_render_target(rf.RenderTargetConfig(SIDE, SIDE)) for _ in "ab"]
    requests = [rf.RenderRequest(scene, camera, rf.Rect(0, 0, SIDE, SIDE), target)
                for target in targets]
    read = rf.ReadRequest(targets[0])
    read.set_buffer(np.zeros((SIDE, SIDE, 4), np.uint8))
    return types.SimpleNamespace(context=context, requests=requests, read=read, model=model,
                                 data=data, scene=scene, model_scene=model_scene, targets=targets)


def render_mirror_hall(started):
    """Draws a first frame (its shaders compile), calls `started()`, then makes the long call."""
    hall = mirror_hall()
    hall.context.render(hall.requests[:1], [hall.read])
    started()
    # The targets alternate: each request is a frame of its own.
    hall.context.render(hall.requests * 5000, [hall.read])

"""The account in docs/rendering.md of the head light in a picture of examples/models/arm.json
holds, measured as the README's offscreen program takes its first picture (640 x 480, from its
camera): the model's own head light (50000) is outshone by the arm's directional key light (72000)
and not drawn, and a head light brighter than the key light is drawn in its place, the key
light's shadow gone."""
import json
import os
import re
import sys
from pathlib import Path

import process_ends

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("KV_BUILD_DIR", REPO / "build")).resolve()

# Runs in a child: renders the arm with each head light and shadow setting asked for, a few
# times each (dithering changes from render to render), and prints what the claims of
# docs/rendering.md need: the model's own head light, and the differences between the pictures.
CHILD = r'''
import json, sys
import numpy as np
import kinevo
from kinevo import _studio
from model_views import look_at_camera

rf, nv = _studio._render_filament, _studio.native_viewer_cc
model = kinevo.load_model(sys.argv[1])
key_light = float(sys.argv[2])
data = kinevo.KvData(model)
kinevo.forward(model, data)
ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
scene = ctx.create_scene(rf.SceneParams())
model_scene = nv.ModelScene(ctx, scene, model)
model_scene.sync(640, 480, model, data, kinevo.KvPerturb(), kinevo.KvCamera(),
                 kinevo.KvVisOption(), [])
target = ctx.create_render_target(rf.RenderTargetConfig(640, 480))
# The README's first camera: from (0.9, -2.6, 1.2) towards (0.3, 0, 0.6), z up, 45 degrees.
camera = look_at_camera(rf, [0.9, -2.6, 1.2], [0.3, 0.0, 0.6])
opts = rf.RenderOpts()
rf.model_render_opts(opts, model)


def renders(intensity, shadows=True, count=4):
    """`count` pictures with a head light of `intensity` (None: none)."""
    pictures = []
    for _ in range(count):
        pixels = np.zeros((480, 640, 4), np.uint8)
        read = rf.ReadRequest(target)
        read.set_buffer(pixels)
        request = rf.RenderRequest(scene, camera, rf.Rect(0, 0, 640, 480), target,
                                   headlight=intensity is not None, headlight_color=(1, 1, 1),
                                   headlight_intensity=intensity or 0.0, shadows=shadows,
                                   haze=opts.haze.enable, skybox=opts.skybox.enable,
                                   reflections=opts.reflection.enable,
                                   post_processing=opts.post_processing)
        ctx.render([request], [read])
        pictures.append(pixels[..., :3].astype(float))
    return pictures


def difference(a, b):
    """Per pixel, the largest difference of a colour channel between the mean pictures."""
    return np.abs(np.mean(a, axis=0) - np.mean(b, axis=0)).max(axis=2)


none = renders(None)
own = renders(opts.headlight.intensity)
none_again = renders(None)
below, above = renders(0.99 * key_light), renders(1.01 * key_light)
above_unshadowed = renders(1.01 * key_light, shadows=False)
print(json.dumps({
    "headlight": [opts.headlight.enable, opts.headlight.intensity],
    # Any two single renders without a head light, and one with the model's own against one
    # without.
    "dithering": float(np.abs(none[0] - none[1]).max()),
    "own_single": float(np.abs(own[0] - none[0]).max()),
    # The same, between mean pictures: what is left of the dithering, and what the head light adds.
    "averaged_dithering": float(difference(none_again, none).max()),
    "own": float(difference(own, none).max()),
    "below": float(difference(below, none).max()),
    "above_visible_share": float((difference(above, none) > 32).mean()),
    "shadow_share_without": float((difference(none, renders(None, shadows=False)) > 32).mean()),
    "shadow_share_above": float((difference(above, above_unshadowed) > 32).mean()),
}))
del model_scene, scene, target, ctx
'''


def readme_numbers():
    """The head light's and the key light's intensity as docs/rendering.md gives them for the
    arm."""
    text = " ".join((REPO / "docs" / "rendering.md").read_text(encoding="utf-8").split())
    own = re.search(r"That is (\d+) for `examples/models/arm\.json`", text)
    key = re.search(r"The arm's key light is directional and brighter: (\d+)", text)
    assert own and key, "docs/rendering.md's head-light paragraph gives no intensities for the arm"
    return float(own.group(1)), float(key.group(1))


def test_the_arms_head_light_is_outshone_by_its_key_light():
    own, key_light = readme_numbers()
    # The child finds the package, and the tests' helpers (model_views).
    env = dict(os.environ,
               PYTHONPATH=os.pathsep.join([str(BUILD / "python"), str(REPO / "tests")]))
    env.setdefault("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch")
    arm = REPO / "examples" / "models" / "arm.json"
    out = process_ends.run([sys.executable, "-c", CHILD, str(arm), str(key_light)], env=env,
                           capture_output=True, text=True)
    assert out.returncode == 0, out.stdout + out.stderr
    m = json.loads(out.stdout.strip().splitlines()[-1])
    # "That is 50000 for examples/models/arm.json".
    assert m["headlight"] == [True, own]
    # "the picture is the one without it, apart from the few grey levels of dithering by which
    # any two renders differ": a few grey levels between single renders, and between mean
    # pictures no more than two means without a head light differ by.
    assert m["dithering"] <= 8 and m["own_single"] <= 8, m
    assert max(m["own"], m["below"]) <= m["averaged_dithering"] + 1, m
    # The key light is as bright as docs/rendering.md says: a head light just above it is drawn
    # (a visible change over a share of the picture), "in its place": the key light's shadow, which
    # switching shadows off removes from the picture without a head light, is gone with it.
    assert m["above_visible_share"] > 0.05, m
    assert m["shadow_share_without"] > 0.001 and m["shadow_share_above"] == 0, m

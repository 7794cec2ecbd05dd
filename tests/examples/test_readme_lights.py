"""The account in docs/rendering.md ("The model's lights") of how a model's lights light a picture
holds: the light fields it says the renderer reads change the picture, the ones it says are
accepted and change nothing do not; without an intensity written, the built-in image fills the
scene with a bluish light, and once one is written the environment adds next to nothing and a light
without an intensity lights nothing."""
import json
import os
import re
import sys
from pathlib import Path

import numpy as np

import process_ends

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("KV_BUILD_DIR", REPO / "build")).resolve()

# Runs in a child: renders each model of argv[1] (a JSON object of named lists of lights, with
# `visual` settings beside them) three times, without a head light, and saves each mean picture.
CHILD = r'''
import json, sys
import numpy as np
import kinevo
from kinevo import _studio
from model_views import look_at_camera

rf, nv = _studio._render_filament, _studio.native_viewer_cc
W, H = 160, 120
cases = json.loads(sys.argv[1])
ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
target = ctx.create_render_target(rf.RenderTargetConfig(W, H))
camera = look_at_camera(rf, [2.5, -2.5, 2.0], [0.0, 0.0, 0.3])
pictures = {}
for name, case in cases.items():
    model = kinevo.load_model(json.dumps({
        "materials": [{"name": "grey", "rgba": [0.7, 0.7, 0.7, 1]}],
        "visual": case.get("visual", {}),
        "worldbody": {
            "geoms": [{"type": "plane", "size": [3, 3, 0.1], "material": "grey"}],
            "lights": case["lights"],
            "bodies": [{"pos": [0, 0, 0.5], "geoms": [{"type": "box", "size": [0.3, 0.3, 0.3],
                                                       "rgba": [0.8, 0.3, 0.2, 1]}]}]}}))
    data = kinevo.KvData(model)
    kinevo.forward(model, data)
    scene = ctx.create_scene(rf.SceneParams())
    model_scene = nv.ModelScene(ctx, scene, model)
    model_scene.sync(W, H, model, data, kinevo.KvPerturb(), kinevo.KvCamera(),
                     kinevo.KvVisOption(), [])
    renders = []
    for _ in range(3):
        pixels = np.zeros((H, W, 4), np.uint8)
        read = rf.ReadRequest(target)
        read.set_buffer(pixels)
        ctx.render([rf.RenderRequest(scene, camera, rf.Rect(0, 0, W, H), target, headlight=False,
                                     skybox=False, haze=False)], [read])
        renders.append(pixels[..., :3].astype(float))
    pictures[name] = np.mean(renders, axis=0)
    del model_scene, scene
np.savez(sys.argv[2], **pictures)
del target, ctx
'''

# A spot light beside and above the box, lit enough to show what each field does.
SPOT = dict(type="spot", pos=[1, 1, 3], dir=[-1, -1, -3], intensity=1000000)
# Another value for each field the renderer reads, or that docs/rendering.md says changes nothing.
OTHER_VALUE = dict(
    diffuse=[0.35, 0.35, 0.35], intensity=200000, active=False, castshadow=False, range=2,
    cutoff=15, exponent=0, ambient=[1, 1, 1], specular=[1, 1, 1], attenuation=[0, 0, 1],
    bulbradius=0.5)


def rendering_text():
    return " ".join((REPO / "docs" / "rendering.md").read_text(encoding="utf-8").split())


def quoted(text):
    return re.findall(r"`(\w+)`", text)


def doc_fields():
    """The light fields docs/rendering.md says the renderer reads, those it says are accepted and
    change nothing, and the head light's fields it says change nothing."""
    text = rendering_text()
    while re.search(r" \([^()]*\)", text):  # without the explanations in brackets
        text = re.sub(r" \([^()]*\)", "", text)
    read = re.search(r"What the renderer reads of a light: (.*?) and an image light's `texture`\.",
                     text)
    ignored = re.search(r"A light's ((?:`\w+`(?:, | and )?)+) are accepted and change nothing in "
                        r"a picture", text)
    head = re.search(r"of `visual.headlight` only `active` and `diffuse` count: its "
                     r"((?:`\w+`(?: and )?)+) change nothing", text)
    assert read and ignored and head, "docs/rendering.md does not list the light fields read"
    # The type and the pose are left out: a spot light's own fields are what the test changes.
    read_fields = [f for f in quoted(read.group(1)) if f not in ("type", "pose")]
    return read_fields, quoted(ignored.group(1)), quoted(head.group(1))


def render(cases, tmp_path):
    # The child finds the package, and the tests' helpers (model_views).
    env = dict(os.environ,
               PYTHONPATH=os.pathsep.join([str(BUILD / "python"), str(REPO / "tests")]))
    env.setdefault("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch")
    out = process_ends.run([sys.executable, "-c", CHILD, json.dumps(cases),
                            str(tmp_path / "pictures.npz")], env=env, capture_output=True,
                           text=True)
    assert out.returncode == 0, out.stdout + out.stderr
    with np.load(tmp_path / "pictures.npz") as pictures:
        return dict(pictures)


def test_the_light_fields_read_change_the_picture_and_the_others_do_not(tmp_path):
    read, ignored, head_ignored = doc_fields()
    assert {"diffuse", "intensity", "active", "castshadow", "range", "cutoff"} <= set(read), read
    assert {"ambient", "specular"} <= set(ignored) and head_ignored == ["ambient", "specular"]
    cases = {"spot": dict(lights=[SPOT]), "spot again": dict(lights=[SPOT])}
    for field in read + ignored:
        cases[field] = dict(lights=[dict(SPOT, **{field: OTHER_VALUE[field]})])
    for field in head_ignored:
        cases["head " + field] = dict(lights=[SPOT],
                                      visual=dict(headlight={field: [1, 1, 1]}))
    pictures = render(cases, tmp_path)

    def changed(name):
        """The share of the picture that differs from the spot's by more than 8 grey levels, and
        the largest difference."""
        difference = np.abs(pictures[name] - pictures["spot"]).max(axis=2)
        return float((difference > 8).mean()), float(difference.max())

    dithering = changed("spot again")[1]
    assert dithering <= 4, dithering
    for field in read:
        assert changed(field)[0] > 0.001, (field, changed(field))
    for name in ignored + ["head " + field for field in head_ignored]:
        assert changed(name)[1] <= dithering + 1, (name, changed(name), dithering)


def test_the_environment_with_and_without_an_intensity_written(tmp_path):
    text = rendering_text()
    assert "one of intensity 10 without an image, which adds next to nothing" in text
    assert "a light whose `intensity` is not written lights nothing" in text
    spot = dict(type="spot", pos=[0, 0, 3], dir=[0, 0, -1])
    aside = dict(type="spot", pos=[0.5, -1.5, 3], dir=[0, 0, -1])  # lights the floor in view
    pictures = render({
        # Switched off, the spot leaves the environment light alone in the picture.
        "fallback environment": dict(lights=[dict(spot, active=False)]),
        "environment of 10": dict(lights=[dict(spot, active=False, intensity=80000)]),
        # A light without an intensity beside one with an intensity.
        "written": dict(lights=[dict(spot, intensity=1000000)]),
        "written and unwritten": dict(lights=[dict(spot, intensity=1000000), aside]),
        "written again": dict(lights=[dict(spot, intensity=1000000)]),
    }, tmp_path)
    red, green, blue = pictures["fallback environment"].reshape(-1, 3).mean(axis=0)
    assert red > 20 and blue > red + 5, (red, green, blue)  # the built-in image's bluish fill
    assert pictures["environment of 10"].mean() < 2, pictures["environment of 10"].mean()
    dithering = np.abs(pictures["written again"] - pictures["written"]).max()
    unwritten = np.abs(pictures["written and unwritten"] - pictures["written"]).max()
    assert unwritten <= dithering + 1, (unwritten, dithering)

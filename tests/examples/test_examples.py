"""The examples under examples/ run as a user runs them, each in a process of its own, and the
pictures they write show what they should. The pictures are kept under
<build>/tests/examples/ for looking at."""
import json
import os
import re
import struct
import sys
import zlib
from pathlib import Path

import numpy as np
import pytest

import process_ends

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("KV_BUILD_DIR", REPO / "build")).resolve()
OUT = BUILD / "tests" / "examples"
EXAMPLES = REPO / "examples"


def read_png(path):
    """The RGBA or RGB pixels of a PNG whose rows all use filter 0, as the examples write them."""
    data = Path(path).read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, tag = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if tag == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif tag == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour = header[:4]
    assert depth == 8 and colour in (2, 6)
    channels = 4 if colour == 6 else 3
    rows = np.frombuffer(zlib.decompress(idat), np.uint8).reshape(height, 1 + width * channels)
    assert not rows[:, 0].any(), "a row with a filter other than 0"
    return rows[:, 1:].reshape(height, width, channels)


def run_example(name, *args):
    env = dict(os.environ, PYTHONPATH=str(BUILD / "python"))
    env.setdefault("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch")
    # An example that dies by a signal prints where each of its Python threads was.
    env.setdefault("PYTHONFAULTHANDLER", "1")
    OUT.mkdir(parents=True, exist_ok=True)
    result = process_ends.run([sys.executable, str(EXAMPLES / name), *map(str, args)], env=env,
                              cwd=OUT, capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    return result.stdout


def colours(image):
    return len(np.unique(image[..., :3].reshape(-1, 3), axis=0))


@pytest.mark.parametrize("model", [EXAMPLES / "models" / "arm.json", "sample"])
def test_model_to_png(model):
    name = f"model_to_png_{Path(str(model)).stem}.png"
    out = run_example("model_to_png.py", model, name, "--size", 320, 240)
    assert name in out
    image = read_png(OUT / name)
    assert image.shape == (240, 320, 4)
    # Sky, floor and bodies: many colours, not a cleared target.
    assert colours(image) > 200


def test_model_to_png_lights_the_model_as_its_settings_ask():
    """The model's head light reaches the picture through model_render_opts and the request."""
    arm = json.loads((EXAMPLES / "models" / "arm.json").read_text())
    means = {}
    for active in (0, 1):
        arm["visual"]["headlight"]["active"] = active
        arm["custom"] = {"numeric": [{"name": "filament.fallback.head_light_intensity",
                                      "data": 2e6}]}
        name = f"model_to_png_headlight_{active}.png"
        out = run_example("model_to_png.py", json.dumps(arm), name, "--size", 160, 120)
        assert f"head light {('off', 'on')[active]}" in out
        means[active] = read_png(OUT / name)[..., :3].mean()
    assert means[1] > means[0] + 10, means


@pytest.mark.parametrize("source", ["README", "example"])
def test_look_at_has_an_up_in_every_direction(source):
    from kinevo import _studio
    rf = _studio._render_filament
    if source == "README":
        text = (REPO / "README.md").read_text(encoding="utf-8")
        block = re.search(r"^def look_at\(.*?^$", text, re.M | re.S).group(0)
        scope = {"np": np, "rf": rf}
        exec(block, scope)
        look_at = scope["look_at"]
    else:
        sys.path.insert(0, str(EXAMPLES))
        try:
            import model_to_png
        finally:
            sys.path.remove(str(EXAMPLES))
        look_at = lambda eye, target: model_to_png.look_at(rf, eye, target)  # noqa: E731
    target = (0.3, 0.0, 0.6)
    for eye in [(0.3, 0.0, 3.0), (0.3, 0.0, -2.0), (0.9, -2.6, 1.2), (0.3, 1e-9, 3.0)]:
        camera = look_at(eye, target)
        forward, up = np.array(camera.forward), np.array(camera.up)
        assert np.isfinite(forward).all() and np.isfinite(up).all(), eye
        assert np.linalg.norm(up) == pytest.approx(1) and abs(forward @ up) < 1e-9, eye
        expected = np.subtract(target, eye) / np.linalg.norm(np.subtract(target, eye))
        assert forward == pytest.approx(expected), eye


def test_start_camera_starts_where_it_says():
    """start_camera's docstring names the view the camera starts at, and a model whose visual
    settings ask for another view starts there all the same, looking at its bodies' middle."""
    sys.path.insert(0, str(EXAMPLES))
    try:
        import free_camera
    finally:
        sys.path.remove(str(EXAMPLES))
    said = {name: re.search(name + r" (-?\d+(?:\.\d+)?)", free_camera.start_camera.__doc__)
            for name in ("azimuth", "elevation", "distance")}
    assert all(said.values()), free_camera.start_camera.__doc__
    arm = json.loads((EXAMPLES / "models" / "arm.json").read_text())
    arm["visual"]["global"] = {"azimuth": 30, "elevation": -20}
    import kinevo
    model = kinevo.load_model(json.dumps(arm))
    data = kinevo.KvData(model)
    kinevo.forward(model, data)
    camera = free_camera.start_camera(model, data)
    for name, found in said.items():
        assert getattr(camera, name) == float(found.group(1)), name
    assert list(camera.lookat) == pytest.approx(np.asarray(data.xpos)[1:].mean(axis=0))


def test_pick_drag_scrub():
    out = run_example("pick_drag_scrub.py", "--screenshot", "pick_drag_scrub.png")
    # The pointer coming down the middle of the view meets the arm's top: its forearm.
    assert re.search(r"^picked body 3 \(fore\)", out, re.M), out
    # Dragged to the right (+x in this view), the forearm's centre of mass follows.
    found = re.search(r"centre of mass from \[(\S+), \S+, \S+\] to \[(\S+), \S+, \S+\]", out)
    assert found and float(found.group(2)) - float(found.group(1)) > 0.1, out
    # Scrubbing back loads a recorded state as it was recorded, and the newest one goes on.
    assert re.search(r"scrubbed back 15 frames to t=\S+ s \(newest t=\S+ s\), qpos as recorded: "
                     r"True", out), out
    assert re.search(r"^36 frames, \d+ states recorded", out, re.M), out
    assert colours(read_png(OUT / "pick_drag_scrub.png")) > 200


def test_studio_window():
    out = run_example("studio_window.py", "--frames", 30, "--screenshot", "studio_window.png")
    assert "30 frames" in out
    image = read_png(OUT / "studio_window.png")
    # The panels' text and the model behind them.
    assert colours(image) > 200
    assert (image[..., :3].max(axis=2) > 200).mean() > 0.001


def test_studio_window_info_shows_the_frame_rate_drawn_and_the_pause():
    """The Info panel is given the frame rate the window draws at, the mean over its last 10
    frames as the times they started show (none before the second frame), and whether the
    simulation is paused."""
    env = dict(os.environ, PYTHONPATH=str(BUILD / "python"))
    env.setdefault("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch")
    OUT.mkdir(parents=True, exist_ok=True)
    child = str(Path(__file__).with_name("studio_window_info_child.py"))
    result = process_ends.run([sys.executable, child, str(EXAMPLES), "--frames", "14",
                               "--screenshot", "studio_window_info.png"],
                              env=env, cwd=OUT, capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    frames = [json.loads(line) for line in result.stdout.splitlines() if line.startswith("{")]
    assert len(frames) == 14, result.stdout
    assert [f["paused"] for f in frames] == [False] * 6 + [True] * 8
    assert frames[0]["fps"] == 0
    # The child's clock and the example's are read microseconds apart, or a preemption apart:
    # each start may be off by `slack`.
    slack = 0.05
    for k in range(1, len(frames)):
        n = min(k, 10)
        span = frames[k]["start"] - frames[k - n]["start"]
        low, high = n / (span + 2 * slack), n / max(span - 2 * slack, 1e-9)
        assert low <= frames[k]["fps"] <= high, (k, frames[k]["fps"], n, span)


@pytest.mark.parametrize("example, picture", [("studio_window.py", "--screenshot"),
                                              ("stream_studio.py", "--png")])
def test_window_and_stream_light_the_model_as_its_settings_ask(example, picture):
    """The model's head light reaches the window's and the browser's picture of the model, as it
    reaches model_to_png's: each model pass takes the model's render settings."""
    arm = json.loads((EXAMPLES / "models" / "arm.json").read_text())
    arm["custom"] = {"numeric": [{"name": "filament.fallback.head_light_intensity",
                                  "data": 2e6}]}
    means = {}
    for active in (0, 1):
        arm["visual"]["headlight"]["active"] = active
        name = f"{Path(example).stem}_headlight_{active}.png"
        run_example(example, json.dumps(arm), "--frames", 10, picture, name)
        means[active] = read_png(OUT / name)[..., :3].mean()
    assert means[1] > means[0] + 2, means


def test_stream_studio():
    out = run_example("stream_studio.py", "--frames", 40, "--png", "stream_studio.png")
    assert "frames sent" in out
    image = read_png(OUT / "stream_studio.png")
    assert image.shape[:2] == (520, 800)
    assert colours(image) > 20
    # The scripted browser drags 80 x 20 pixels of its 800 x 520 page with the left button and
    # turns the wheel 3 notches: the camera turns about the vertical and down, and comes closer.
    found = re.search(r"camera: azimuth (\S+) -> (\S+), elevation (\S+) -> (\S+), "
                      r"distance (\S+) -> (\S+)", out)
    assert found, out
    azimuth, elevation, distance = (tuple(map(float, found.group(i, i + 1))) for i in (1, 3, 5))
    assert azimuth[1] == pytest.approx(azimuth[0] - 180 * 80 / 800, abs=0.1)
    assert elevation[1] == pytest.approx(elevation[0] - 180 * 20 / 520, abs=0.1)
    assert distance[1] == pytest.approx(distance[0] * np.exp(-0.3), rel=2e-3)


def test_stream_studio_serving_says_when_no_browser_came():
    out = run_example("stream_studio.py", "--serve", "0.3")
    assert re.search(r"^serving the Studio on ws://127\.0\.0\.1:\d+/ui$", out, re.M), out
    assert re.search(r"^no browser connected in 0\.3 s: no frame was served$", out, re.M), out


def test_window_camera_follows_the_mouse():
    """Mouse input that the X server injects reaches the examples' free camera through the
    window: a left drag turns it, the wheel zooms, a right drag moves it sideways. A pointer warped
    as xdotool moves it is not seen between clicks."""
    env = dict(os.environ, PYTHONPATH=str(BUILD / "python"))
    child = str(Path(__file__).with_name("window_mouse_child.py"))
    result = process_ends.run([sys.executable, child, str(EXAMPLES)], env=env, capture_output=True,
                              text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    steps = {}
    for line in result.stdout.splitlines():
        if line.startswith("{"):
            step = json.loads(line)
            steps[step["step"]] = step
    start, left, wheel, right = (steps[name] for name in ("start", "left drag", "wheel",
                                                          "right drag"))
    width, height = start["width"], start["height"]
    # 80 pixels right and 20 down: about the vertical by -180 degrees a window width, and down.
    assert left["azimuth"] == pytest.approx(start["azimuth"] - 180 * 80 / width)
    assert left["elevation"] == pytest.approx(start["elevation"] - 180 * 20 / height)
    assert (left["distance"], left["lookat"]) == (start["distance"], start["lookat"])
    # Two notches away from the user: closer, by e^-0.1 a notch.
    assert wheel["distance"] == pytest.approx(left["distance"] * np.exp(-0.2))
    assert (wheel["azimuth"], wheel["lookat"]) == (left["azimuth"], left["lookat"])
    # 40 pixels left: the point looked at moves sideways in the view, the eye's angles stay.
    shift = np.subtract(right["lookat"], wheel["lookat"])
    az, el = np.radians(wheel["azimuth"]), np.radians(wheel["elevation"])
    forward = np.array([np.cos(el) * np.cos(az), np.cos(el) * np.sin(az), np.sin(el)])
    assert np.linalg.norm(shift) == pytest.approx(wheel["distance"] * 40 / width)
    assert abs(shift @ forward) < 1e-9
    assert (right["azimuth"], right["elevation"], right["distance"]) == (
        wheel["azimuth"], wheel["elevation"], wheel["distance"])
    # A warp of the pointer (xdotool's mousemove) leaves SDL's global position, which Dear ImGui
    # reads between clicks, where the right drag ended; XTEST motion moves it.
    assert right["pointer"] == [740, 320], right
    assert steps["warped"]["pointer"] == [740, 320], steps["warped"]
    assert steps["moved by XTEST"]["pointer"] == [600, 200], steps["moved by XTEST"]


def test_threads_studio():
    out = run_example("threads_studio.py", "--frames", 20)
    assert re.search(r"^window: 20 frames", out, re.M), out
    found = re.search(r"the browser got (\d+) frames", out)
    assert found and int(found.group(1)) >= 1, out


def test_batch_rollout():
    out = run_example("batch_rollout.py", "--nsim", 16, "--nstep", 200)
    assert "16 simulations x 200 steps" in out and "0 with an engine error" in out

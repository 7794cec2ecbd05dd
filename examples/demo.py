"""Runs the built-in sample model: one simulation stepped from Python, then a batch of them.

Prints the pendulum's swing, then steps 64 perturbed copies of the model on the engine's workers
through kinevo._batch and reports how far apart they drift. With a display (an X server, Xvfb
will do) it also draws the model through the Studio's model scene and writes the frame as a PNG.
"""
import json
import os
import struct
import sys
import zlib

import numpy as np

import kinevo
from kinevo._batch import Batch


def single(model, seconds):
    data = kinevo.KvData(model)
    print(f"sample model: {model.nbody} bodies, {model.njnt} joints, {model.ngeom} geoms, "
          f"{model.nu} actuators, timestep {model.opt.timestep} s")
    data.qpos[0] = 0.6  # lift the pole out of rest
    kinevo.forward(model, data)
    steps = int(seconds / model.opt.timestep)
    for i in range(steps + 1):
        if i % (steps // 5) == 0:
            bob = data.xpos[2]
            print(f"  t={data.time:5.2f} s  swing={data.qpos[0]:+.4f} rad  "
                  f"bob at ({bob[0]:+.3f}, {bob[1]:+.3f}, {bob[2]:+.3f}) m")
        kinevo.step(model, data)


def batch(model, nsim, seconds):
    sims = Batch(model, nsim)
    state = sims.state()  # a view of engine memory, one row per simulation
    offset, _ = sims.state_component(int(kinevo.kvtState.QPOS))
    rng = np.random.default_rng(0)
    state[:, offset] = 0.6 + rng.normal(0.0, 0.01, nsim)  # first position: the swing angle
    spread_before = state[:, offset].std()
    steps = int(seconds / model.opt.timestep)
    sims.step(nstep=steps)
    print(f"batch: {nsim} simulations x {steps} steps on the engine's workers, state {state.shape}; "
          f"spread of the swing angle {spread_before:.4f} -> {state[:, offset].std():.4f} rad")
    failed = [i for i in range(nsim) if sims.error(i)]
    print(f"  simulations with an engine error: {len(failed)}")


def write_png(path, rgba):
    h, w, _ = rgba.shape
    raw = b"".join(b"\x00" + rgba[y].tobytes() for y in range(h))

    def chunk(tag, body):
        return (struct.pack(">I", len(body)) + tag + body
                + struct.pack(">I", zlib.crc32(tag + body) & 0xffffffff))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


OPENGL_HEADLESS = 4  # the graphics mode that draws offscreen into a pixel buffer


def render_model_png(out_dir, width=320, height=240):
    """Draws the sample model, swung out and stepped for 0.2 s, through the Studio's model scene
    from Python and writes the frame to out_dir/model_scene.png. Returns the path, or None
    without a display."""
    if not os.environ.get("DISPLAY"):
        print("render: no display (run under xvfb-run to draw a frame)")
        return None
    os.environ.setdefault("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch")
    from kinevo import _studio
    rf, nv = _studio._render_filament, _studio.native_viewer_cc
    if not nv.render_to_pixels(OPENGL_HEADLESS):
        print("render: the headless mode gives no pixels")
        return None
    with open(kinevo.SAMPLE_MODEL) as f:
        spec = json.load(f)
    for light in spec["worldbody"].get("lights", []):
        light["intensity"] = 0  # let the scene share its own light among the model's lights
    model = kinevo.load_model(json.dumps(spec))
    data = kinevo.KvData(model)
    data.qpos[0] = 0.6
    for _ in range(100):
        kinevo.step(model, data)
    ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    scene = ctx.create_scene(rf.SceneParams())
    model_scene = nv.ModelScene(ctx, scene, model)
    model_scene.sync(width, height, model, data, kinevo.KvPerturb(), kinevo.KvCamera(),
                     kinevo.KvVisOption(), [])
    centre = np.asarray(data.xpos)[1:].mean(axis=0)
    eye = centre + np.array([0.0, -3.0, 1.5])
    forward = (centre - eye) / np.linalg.norm(centre - eye)
    right = np.cross(forward, (0, 0, 1))
    up = np.cross(right / np.linalg.norm(right), forward)
    half = 0.012 * height / 120
    camera = rf.Camera(pos=tuple(eye), forward=tuple(forward), up=tuple(up), frustum_bottom=-half,
                       frustum_top=half, frustum_near=0.05, frustum_far=50)
    target = ctx.create_render_target(rf.RenderTargetConfig(width, height))
    request = rf.RenderRequest(scene, camera, rf.Rect(0, 0, width, height), target, shadows=True,
                               post_processing=True, headlight=False)
    pixels = np.zeros((height, width, 4), np.uint8)
    read = rf.ReadRequest(target)
    read.set_buffer(pixels)
    ctx.render([request], [read])
    os.makedirs(out_dir, exist_ok=True)
    path = os.path.join(out_dir, "model_scene.png")
    write_png(path, pixels)
    print(f"render: the sample model after 0.2 s, drawn from Python, written to {path}")
    return path


def main() -> int:
    model = kinevo.load_model("sample")
    single(model, seconds=2.0)
    batch(model, nsim=64, seconds=2.0)
    build = os.environ.get("KV_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "build"))
    render_model_png(os.path.abspath(os.path.join(build, "demo")))
    return 0


if __name__ == "__main__":
    sys.exit(main())

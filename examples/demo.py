"""Runs the built-in sample model the way its users do, end to end.

1. Steps one simulation from Python and prints the pendulum's swing.
2. With a display (an X server, Xvfb will do), draws the model through the Studio's model scene
   and writes the frame as a PNG.
3. Serves the headless Studio over a WebSocket on 127.0.0.1 to a scripted browser (the reference
   peer in tools/studio_client) for a few hundred frames, prints frames, bytes per frame and
   frame time, and writes the browser's last rebuilt frame as a PNG.
4. Steps 64 perturbed copies of the model on the engine's workers through kinevo._batch and
   prints how far apart they drift and the steps per second.

Everything goes under build/demo/ (or $KV_BUILD_DIR/demo/).
"""
import os
import sys
import time

import numpy as np

import kinevo
from kinevo._batch import Batch

# The reference browser peer and its PNG writer are the package tools/studio_client; the demo
# writes nothing outside its output folder, bytecode caches included.
REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(REPO, "tools"))
from studio_client.png_file import write_png  # noqa: E402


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
    start = time.perf_counter()
    sims.step(nstep=steps)
    seconds_taken = time.perf_counter() - start
    print(f"batch: {nsim} simulations x {steps} steps on the engine's workers, state {state.shape}; "
          f"spread of the swing angle {spread_before:.4f} -> {state[:, offset].std():.4f} rad")
    print(f"  {nsim * steps / seconds_taken:,.0f} steps per second "
          f"({nsim * steps} steps in {seconds_taken:.3f} s)")
    failed = [i for i in range(nsim) if sims.error(i)]
    print(f"  simulations with an engine error: {len(failed)}")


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
    model = kinevo.load_model("sample")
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



# The scripted browser: a first snapshot that sizes the viewport, then the mouse dragging the
# window's resize grip out to the viewport's corner, pressing Pause and scrolling the panel.
VIEWPORT = (800, 520)


def browser_script():
    def move(start, end, n, buttons=0):
        return [dict(mouse=(start[0] + (end[0] - start[0]) * i / n,
                            start[1] + (end[1] - start[1]) * i / n), buttons=buttons)
                for i in range(1, n + 1)]

    grip, corner, pause = (455.0, 455.0), (785.0, 505.0), (260.0, 165.0)
    steps = [dict(viewport=VIEWPORT, mouse=(600.0, 300.0), flags=1)]
    steps += move((600.0, 300.0), grip, 20)
    steps += [dict(mouse=grip, buttons=1)] * 3
    steps += move(grip, corner, 30, buttons=1)
    steps += [dict(mouse=corner)] * 3
    steps += move(corner, pause, 20)
    steps += [dict(mouse=pause, buttons=1)] * 3 + [dict(mouse=pause)] * 3
    steps += move(pause, (300.0, 300.0), 20)
    steps += [dict(mouse=(300.0, 300.0), wheel=(0.0, -0.25 * i)) for i in range(1, 9)]
    return steps


def studio(model, out_dir, frames=300):
    """Runs the headless Studio against the scripted browser; returns the PNG's path, or None."""
    from studio_client.client import ScriptedClient, ScriptThread
    from studio_client.rasterizer import rasterize
    from studio_client.server import StudioServer
    from kinevo._studio import headless_ui, sim, ux

    assets = os.path.join(os.path.dirname(kinevo.__file__), "assets")
    ui = headless_ui.HeadlessUi("Kinevo Studio", assets_dir=assets)
    ux.set_imgui_context(ui.get_context())
    ux.set_implot_context(ui.get_implot_context())
    data = kinevo.KvData(model)
    data.qpos[0] = 0.6
    control = sim.StepControl()
    state = ux.UxState()

    def reset():
        kinevo.reset_data(model, data)

    def draw():
        control.advance(model, data)
        ux.simulation_gui(model, data, control, state, reset, lambda: None, lambda: None,
                          lambda: None)

    built, sizes = [], []
    with StudioServer(ui) as server:
        client = ScriptedClient("127.0.0.1", server.port, path="/ui")
        script = ScriptThread(client, browser_script(), frames)
        script.start()
        deadline = time.monotonic() + 60 + frames / 10
        start = time.monotonic()
        try:
            while script.is_alive() and time.monotonic() < deadline:
                result = server.run_frame(draw)
                if result is None:
                    continue
                messages, seconds = result
                if messages:
                    built.append(seconds)
                    sizes.append(sum(len(m) for m in messages))
        finally:
            elapsed = time.monotonic() - start
            client.close()
            script.join()
    if script.error is not None:
        print(f"studio: the scripted browser stopped early: {script.error!r}")
    if not sizes:
        print("studio: no frames")
        return None
    print(f"studio: {len(sizes)} frames to a browser over ws://127.0.0.1:{server.port}/ui, "
          f"{client.frames} decoded; {server.inputs} input snapshots")
    print(f"  bytes per frame: first {sizes[0]:,} (full, with textures), then mean "
          f"{np.mean(sizes[1:] or [0]):,.0f}, max {max(sizes[1:] or [0]):,}")
    print(f"  frame time (draw, encode, send): mean {1e3 * np.mean(built):.2f} ms, "
          f"max {1e3 * max(built):.2f} ms; {len(sizes) / elapsed:.1f} frames per second paced")
    frame = client.frame
    if not frame.lists:
        print("  the browser's last frame has no draw lists: no PNG")
        return None
    start = time.perf_counter()
    image = rasterize(frame, client.textures, client.texture_formats)
    raster_seconds = time.perf_counter() - start
    path = os.path.join(out_dir, "studio_frame.png")
    write_png(path, image)
    print(f"  the browser's last frame (index {frame.index}, {len(frame.lists)} draw lists, "
          f"{len(client.textures)} textures, rasterised in {raster_seconds:.2f} s) written to "
          f"{path}")
    return path


def main() -> int:
    build = os.environ.get("KV_BUILD_DIR",
                           os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build"))
    out_dir = os.path.abspath(os.path.join(build, "demo"))
    os.makedirs(out_dir, exist_ok=True)
    print(f"demo: writing to {out_dir}")
    model = kinevo.load_model("sample")
    single(model, seconds=2.0)
    render_model_png(out_dir)
    studio(model, out_dir)
    batch(model, nsim=64, seconds=2.0)
    return 0


if __name__ == "__main__":
    sys.exit(main())

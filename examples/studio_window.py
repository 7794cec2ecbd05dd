"""The Studio's panels over a running model in an SDL window, with a screenshot at the end.

    PYTHONPATH=build/python xvfb-run -a /usr/bin/python3 examples/studio_window.py \\
        [model.json] [--frames 120] [--screenshot studio.png] [--mode opengl_headless]

Each frame: `Window.NewFrame()` handles the window's events and starts a Dear ImGui frame (it
returns False once the window has been asked to close); the `ux` panels draw into that frame; the
`ImguiBridge` turns the frame's draw data into renderer content; the model pass and the interface
pass are drawn into one render target and read back; `Window.Present(pixels)` copies the RGB
pixels into the window. The last frame is written as a PNG.

The mouse looks around the model as in any viewer (outside the panels): a left drag rotates the
camera about the point it looks at, a right drag moves it (with Shift: over the floor), the wheel
zooms (free_camera.py).
"""
import argparse
import collections
import os
import sys
import time

import numpy as np

import kinevo
from kinevo import _studio
from kinevo._studio import sim, ux

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tools"))
from free_camera import render_camera, start_camera  # noqa: E402
from studio_client.png_file import write_png  # noqa: E402


def interface_camera(rf, width, height):
    """An orthographic camera in framebuffer pixels: origin top left, x right, y down."""
    return rf.Camera(pos=(0, 0, -1), forward=(0, 0, 1), up=(0, -1, 0), frustum_center=width / 2,
                     frustum_width=width / 2, frustum_bottom=-height, frustum_top=0,
                     frustum_near=0.5, frustum_far=2, orthographic=True)


def model_request(rf, model, scene, camera, viewport, target):
    """A request that draws the model's scene with the model's own render settings: the head
    light, the haze, the skybox and reflections are chosen per request, so they come from the
    model only when copied from model_render_opts into the request (as model_to_png.py does).
    The head light's intensity already holds the model's head-light colour: its colour is
    white."""
    opts = rf.RenderOpts()
    rf.model_render_opts(opts, model)
    return rf.RenderRequest(scene, camera, viewport, target, headlight=opts.headlight.enable,
                            headlight_color=(1, 1, 1),
                            headlight_intensity=opts.headlight.intensity, haze=opts.haze.enable,
                            skybox=opts.skybox.enable, reflections=opts.reflection.enable,
                            post_processing=opts.post_processing)


class FrameRate:
    """The frames a second the window draws, measured from the times its frames start: the mean
    over its last 10 frames (fewer at the start; 0 before a second frame has started)."""

    def __init__(self, frames=10):
        self.starts = collections.deque(maxlen=frames + 1)

    def frame_started(self):
        self.starts.append(time.perf_counter())

    @property
    def fps(self):
        span = self.starts[-1] - self.starts[0] if self.starts else 0.0
        return (len(self.starts) - 1) / span if span > 0 else 0.0


def window_passes(rf, ctx, model, model_content, ui_content, camera, width, height):
    """The model pass and the interface pass over it into one render target, and the RGBA
    pixels each frame is read back into."""
    target = ctx.create_render_target(rf.RenderTargetConfig(width, height))
    viewport = rf.Rect(0, 0, width, height)
    # The model fills the window behind the panels, as its settings ask; the interface pass
    # switches off what suits only a model.
    model_pass = model_request(rf, model, model_content, render_camera(rf, camera), viewport,
                               target)
    ui_pass = rf.RenderRequest(ui_content, interface_camera(rf, width, height), viewport, target,
                               post_processing=False, skybox=False, shadows=False,
                               reflections=False, haze=False)
    pixels = np.zeros((height, width, 4), np.uint8)
    read = rf.ReadRequest(target)
    read.set_buffer(pixels)
    return model_pass, ui_pass, pixels, read


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("model", nargs="?", default=os.path.join(HERE, "models", "arm.json"))
    parser.add_argument("--frames", type=int, default=120)
    parser.add_argument("--screenshot", default="studio.png")
    # The offscreen modes (opengl_headless, opengl_software) draw into a pixel buffer that
    # Present copies into the window.
    parser.add_argument("--mode", default="opengl_headless",
                        choices=["opengl_headless", "opengl_software"])
    args = parser.parse_args()

    rf, nv = _studio._render_filament, _studio.native_viewer_cc
    window = _studio.window.Window("Kinevo Studio", 960, 600, args.mode)
    width, height = window.GetWidth(), window.GetHeight()  # pixels, after display scaling

    model = kinevo.load_model(args.model)
    data = kinevo.KvData(model)
    if model.nq:
        data.qpos[0] = 0.7
    kinevo.forward(model, data)
    control = sim.StepControl()  # real-time stepping, pause and speed
    state = ux.UxState()  # what the panels remember between frames
    vis = kinevo.KvVisOption()  # what the scene shows: which joints and actuators get sliders

    ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    model_content, ui_content = ctx.create_scene(rf.SceneParams()), ctx.create_scene(rf.SceneParams())
    model_scene = nv.ModelScene(ctx, model_content, model)
    bridge = nv.ImguiBridge(ctx, ui_content)
    camera = start_camera(model, data)  # moved by the mouse, frame by frame
    model_pass, ui_pass, pixels, read = window_passes(rf, ctx, model, model_content, ui_content,
                                                      camera, width, height)

    def reset():
        kinevo.reset_data(model, data)

    frames, rate = 0, FrameRate()
    while frames < args.frames and window.NewFrame():
        rate.frame_started()
        control.advance(model, data)  # steps the simulation as far as real time has moved on
        ux.simulation_gui(model, data, control, state, reset, lambda: None, lambda: None,
                          lambda: None)
        ux.joints_gui(model, data, vis)  # a slider per joint, on data.qpos
        ux.controls_gui(model, data, vis)  # a slider per actuator control, on data.ctrl
        ux.sensor_gui(model, data)  # the sensor data as a plot
        # The figures of this run: paused or not, and the frame rate the window draws at.
        ux.info_gui(model, data, control.get_pause_state() != sim.PauseState.UNPAUSED, rate.fps)
        # This frame's mouse, read from the window's Dear ImGui input: a drag outside the
        # panels moves the camera.
        ux.move_camera_with_mouse(model, camera, False)
        bridge.update()
        model_scene.sync(width, height, model, data, kinevo.KvPerturb(), camera, vis, [])
        model_pass.camera = render_camera(rf, camera)
        ctx.render([model_pass, ui_pass], [read])
        window.Present(np.ascontiguousarray(pixels[..., :3]))
        frames += 1

    write_png(args.screenshot, pixels)
    print(f"{frames} frames of {args.model} at t={data.time:.2f} s; last frame in {args.screenshot}")
    print(f"camera: azimuth {camera.azimuth:.1f}, elevation {camera.elevation:.1f}, "
          f"distance {camera.distance:.3f}")
    # Renderer objects go before their context, and the context before the window.
    del read, model_pass, ui_pass, bridge, model_scene, model_content, ui_content, ctx
    del window
    return 0


if __name__ == "__main__":
    sys.exit(main())

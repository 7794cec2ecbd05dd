"""The Studio's panels over a running model in an SDL window, with a screenshot at the end.

    PYTHONPATH=build/python xvfb-run -a /usr/bin/python3 examples/studio_window.py \\
        [model.json] [--frames 120] [--screenshot studio.png] [--mode opengl_headless]

Each frame: `Window.NewFrame()` handles the window's events and starts a Dear ImGui frame (it
returns False once the window has been asked to close); the `ux` panels draw into that frame; the
`ImguiBridge` turns the frame's draw data into renderer content; the model pass and the interface
pass are drawn into one render target and read back; `Window.Present(pixels)` copies the RGB
pixels into the window. The last frame is written as a PNG.
"""
import argparse
import os
import sys

import numpy as np

import kinevo
from kinevo import _studio
from kinevo._studio import sim, ux

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tools"))
from model_to_png import look_at  # noqa: E402
from studio_client.png_file import write_png  # noqa: E402


def interface_camera(rf, width, height):
    """An orthographic camera in framebuffer pixels: origin top left, x right, y down."""
    return rf.Camera(pos=(0, 0, -1), forward=(0, 0, 1), up=(0, -1, 0), frustum_center=width / 2,
                     frustum_width=width / 2, frustum_bottom=-height, frustum_top=0,
                     frustum_near=0.5, frustum_far=2, orthographic=True)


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

    ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    model_content, ui_content = ctx.create_scene(rf.SceneParams()), ctx.create_scene(rf.SceneParams())
    model_scene = nv.ModelScene(ctx, model_content, model)
    bridge = nv.ImguiBridge(ctx, ui_content)
    target = ctx.create_render_target(rf.RenderTargetConfig(width, height))
    viewport = rf.Rect(0, 0, width, height)
    # The model fills the right of the window; the interface pass switches off what suits only
    # a model.
    model_pass = rf.RenderRequest(model_content, look_at(rf, (0.9, -2.6, 1.2), (0.3, 0, 0.6)),
                                  viewport, target)
    ui_pass = rf.RenderRequest(ui_content, interface_camera(rf, width, height), viewport, target,
                               post_processing=False, skybox=False, shadows=False,
                               reflections=False, haze=False)
    pixels = np.zeros((height, width, 4), np.uint8)
    read = rf.ReadRequest(target)
    read.set_buffer(pixels)

    def reset():
        kinevo.reset_data(model, data)

    frames = 0
    while frames < args.frames and window.NewFrame():
        control.advance(model, data)  # steps the simulation as far as real time has moved on
        ux.simulation_gui(model, data, control, state, reset, lambda: None, lambda: None,
                          lambda: None)
        ux.info_gui(model, data, False, 60.0)
        bridge.update()
        model_scene.sync(width, height, model, data, kinevo.KvPerturb(), kinevo.KvCamera(),
                         kinevo.KvVisOption(), [])
        ctx.render([model_pass, ui_pass], [read])
        window.Present(np.ascontiguousarray(pixels[..., :3]))
        frames += 1

    write_png(args.screenshot, pixels)
    print(f"{frames} frames of {args.model} at t={data.time:.2f} s; last frame in {args.screenshot}")
    # Renderer objects go before their context, and the context before the window.
    del read, model_pass, ui_pass, bridge, model_scene, target, model_content, ui_content, ctx
    del window
    return 0


if __name__ == "__main__":
    sys.exit(main())

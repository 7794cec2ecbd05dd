"""Streams the headless Studio over a WebSocket on 127.0.0.1 to the reference browser peer.

    PYTHONPATH=build/python /usr/bin/python3 examples/stream_studio.py [model.json] \\
        [--frames 60] [--png studio_stream.png] [--serve SECONDS]

`HeadlessUi` runs the Studio's Dear ImGui interface without a window and opens no connection:
`tools/studio_client.StudioServer` moves its messages over a WebSocket bound to 127.0.0.1 (the
"/ui" path). Here a scripted client of the same package plays the browser: it connects, sends
input snapshots, decodes and acknowledges the frames it receives and rasterises the last one to a
PNG. With --serve the server waits that many seconds for a browser of your own instead, which
must acknowledge each frame by sending its index back as a text message: the server runs a new
frame only while the browser is at most 4 frames behind. At the end it says how many frames it
served, or that no browser connected.

With an X display (Xvfb will do) the model reaches the browser too, as a picture below the
panels, and the browser's mouse looks around it as in any viewer: a left drag outside the panels
rotates the camera, a right drag moves it, the wheel zooms (free_camera.py). The scripted browser
does each once. Without a display it streams the panels alone.
"""
import argparse
import os
import sys
import time

import numpy as np

import kinevo
from kinevo import _studio
from kinevo._studio import headless_ui, sim, ux

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tools"))
from free_camera import render_camera, start_camera  # noqa: E402
from studio_window import model_request  # noqa: E402
from studio_client.client import ScriptedClient, ScriptThread  # noqa: E402
from studio_client.png_file import write_png  # noqa: E402
from studio_client.rasterizer import rasterize  # noqa: E402
from studio_client.server import StudioServer  # noqa: E402

VIEWPORT = (800, 520)  # the scripted browser's page, in pixels
PICTURE = (320, 240)  # the model's picture


class ModelPicture:
    """The model drawn offscreen from a camera and uploaded to the interface as an image."""

    def __init__(self, ui, model):
        rf, nv = _studio._render_filament, _studio.native_viewer_cc
        self.rf, self.ui = rf, ui
        width, height = PICTURE
        self.ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
        scene = self.ctx.create_scene(rf.SceneParams())
        self.model_scene = nv.ModelScene(self.ctx, scene, model)
        target = self.ctx.create_render_target(rf.RenderTargetConfig(width, height))
        self.request = model_request(rf, model, scene, None, rf.Rect(0, 0, width, height), target)
        self.pixels = np.zeros((height, width, 4), np.uint8)
        self.read = rf.ReadRequest(target)
        self.read.set_buffer(self.pixels)
        self.image = ui.upload_image(0, self.pixels.tobytes(), width, height, 4)
        self.sources, self.pips = [ux.PipSource("model", self.image, width / height)], []

    def render(self, model, data, camera):
        """Renders the next frame's picture and uploads it under the same id. Called between
        frames: a render inside a frame keeps the frame open while the renderer works, and
        another thread's interface waits that long for its own frame."""
        self.model_scene.sync(*PICTURE, model, data, kinevo.KvPerturb(), camera,
                              kinevo.KvVisOption(), [])
        self.request.camera = render_camera(self.rf, camera)
        self.ctx.render([self.request], [self.read])
        self.image = self.ui.upload_image(self.image, self.pixels.tobytes(), *PICTURE, 4)
        self.sources[0].texture = self.image

    def show(self):
        """Shows the picture, below the panels (inside a frame)."""
        self.pips = ux.pip_gui(self.sources, self.pips)

    def close(self):
        # Render objects go before their context.
        del self.request, self.read, self.model_scene
        del self.ctx


def browser_script(frames):
    """The scripted browser's input, one snapshot a frame: the page size, then a left drag, a
    right drag and a turn of the wheel on the empty page right of the panels."""
    x, y = 600.0, 300.0
    steps = [dict(viewport=VIEWPORT, mouse=(x, y), flags=1)]
    steps += [dict(mouse=(x + 8 * i, y + 2 * i), buttons=1) for i in range(11)]  # left: rotate
    x, y = x + 80, y + 20
    steps += [dict(mouse=(x, y))]
    steps += [dict(mouse=(x - 4 * i, y), buttons=2) for i in range(6)]  # right: move
    x -= 20
    steps += [dict(mouse=(x, y), wheel=(0.0, float(i))) for i in range(1, 4)]  # wheel: zoom in
    steps += [dict(mouse=(200.0 + i, 200.0 + i), wheel=(0.0, 3.0)) for i in range(frames)]
    return steps[:max(1, frames)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("model", nargs="?", default=os.path.join(HERE, "models", "arm.json"))
    parser.add_argument("--frames", type=int, default=60)
    parser.add_argument("--png", default="studio_stream.png")
    parser.add_argument("--serve", type=float, default=0,
                        help="wait this many seconds for a browser of your own instead")
    args = parser.parse_args()

    assets = os.path.join(os.path.dirname(kinevo.__file__), "assets")  # fonts and icons
    ui = headless_ui.HeadlessUi("Kinevo Studio", assets_dir=assets)
    # The ux panels draw into the current Dear ImGui and plot contexts: the interface's own.
    ux.set_imgui_context(ui.get_context())
    ux.set_implot_context(ui.get_implot_context())

    model = kinevo.load_model(args.model)
    data = kinevo.KvData(model)
    control = sim.StepControl()
    state = ux.UxState()

    def reset():
        kinevo.reset_data(model, data)

    kinevo.forward(model, data)  # places the bodies, for the camera to look at
    camera = start_camera(model, data)
    start = (camera.azimuth, camera.elevation, camera.distance)
    picture = ModelPicture(ui, model) if os.environ.get("DISPLAY") else None

    def draw():  # one frame of the interface, run on this (the frame) thread
        control.advance(model, data)
        ux.simulation_gui(model, data, control, state, reset, lambda: None, lambda: None,
                          lambda: None)
        # The browser's mouse, as the interface received it: a drag outside the panels moves
        # the camera.
        ux.move_camera_with_mouse(model, camera, False)
        if picture is not None:
            picture.show()

    def between_frames():  # after each frame that ran, outside any frame
        if picture is not None:
            picture.render(model, data, camera)

    between_frames()  # the first frame's picture
    try:
        return serve(args, ui, draw, between_frames, camera, start)
    finally:
        if picture is not None:
            picture.close()


def serve(args, ui, draw, between_frames, camera, start):
    with StudioServer(ui) as server:
        print(f"serving the Studio on ws://127.0.0.1:{server.port}/ui")
        if args.serve > 0:
            # run_frame runs a frame only while a browser is connected, has sent input and has
            # acknowledged all but at most 4 of the frames it was sent.
            end = time.monotonic() + args.serve
            frames, connected = 0, False
            while time.monotonic() < end:
                connected = connected or server.connected
                if server.run_frame(draw) is None:
                    time.sleep(0.01)
                else:
                    frames += 1
                    between_frames()
            if frames == 0 and not connected:
                print(f"no browser connected in {args.serve} s: no frame was served")
            else:
                print(f"{frames} frames served in {args.serve} s")
            return 0

        # A patient browser: the first frame with a picture compiles the renderer's shaders.
        client = ScriptedClient("127.0.0.1", server.port, path="/ui", timeout=120)
        script = ScriptThread(client, browser_script(args.frames), args.frames)
        script.start()
        sizes = []
        deadline = time.monotonic() + 60 + args.frames / 10
        try:
            while script.is_alive() and time.monotonic() < deadline:
                result = server.run_frame(draw)
                if result is not None:
                    between_frames()
                    if result[0]:
                        sizes.append(sum(len(m) for m in result[0]))
        finally:
            client.close()
            script.join()
    if script.error is not None or not client.frame.lists:
        print(f"the scripted browser got no frame: {script.error!r}")
        return 1
    image = rasterize(client.frame, client.textures, client.texture_formats)
    write_png(args.png, image)
    print(f"{len(sizes)} frames sent ({sizes[0]:,} bytes first, then about "
          f"{sum(sizes[1:]) // max(1, len(sizes) - 1):,} bytes each); the browser's last frame, "
          f"rasterised, is in {args.png}")
    print("camera: azimuth {:.1f} -> {:.1f}, elevation {:.1f} -> {:.1f}, distance {:.3f} -> "
          "{:.3f}".format(start[0], camera.azimuth, start[1], camera.elevation, start[2],
                          camera.distance))
    return 0


if __name__ == "__main__":
    sys.exit(main())

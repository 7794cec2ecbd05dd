"""One simulation in two interfaces on two threads: a window on the main thread, and the headless
Studio streamed to a browser from a thread of its own.

    PYTHONPATH=build/python xvfb-run -a /usr/bin/python3 examples/threads_studio.py \\
        [model.json] [--frames 60]

The main thread owns the window and the render context (a context and its objects are used only
from the thread that made it): it steps the model and draws the window's frames. The stream
thread runs the headless interface's frames for the reference browser, here a scripted client on
a third thread. Both show the simulation's panels; a lock guards the model and its data.

Dear ImGui's current context is the process's, so one thread's frame at a time: a frame start
while the other thread's frame is open first waits up to about 1/60 s for it, then raises
RuntimeError. Each thread counts such refusals and tries again. The window's frame is closed by
`bridge.update()` right after its panels, before the slow part (render and Present): a frame
kept open across a long wait holds the other thread's frames back for that long.

It ends after --frames window frames, joins every thread it started and prints how the two
interfaces shared the frames.
"""
import argparse
import os
import sys
import threading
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
from studio_client.client import ScriptedClient, ScriptThread  # noqa: E402
from studio_client.server import StudioServer  # noqa: E402
from studio_window import window_passes  # noqa: E402

# The start of the error a frame start raises while another thread's frame is open.
FRAME_BUSY = "Another thread's Dear ImGui frame is in progress"


def is_frame_busy(error):
    return str(error).startswith(FRAME_BUSY)


class Simulation:
    """The model, its data and its step control, shared by both interfaces under one lock."""

    def __init__(self, model_path):
        self.lock = threading.Lock()
        self.model = kinevo.load_model(model_path)
        self.data = kinevo.KvData(self.model)
        if self.model.nq:
            self.data.qpos[0] = 0.7
        kinevo.forward(self.model, self.data)
        self.control = sim.StepControl()

    def advance(self):
        with self.lock:
            self.control.advance(self.model, self.data)

    def panels(self, state):
        """The simulation's panels, drawn into the current frame (either interface's)."""
        with self.lock:
            ux.simulation_gui(self.model, self.data, self.control, state, self.reset,
                              lambda: None, lambda: None, lambda: None)

    def reset(self):  # called by simulation_gui's Reset button, with the lock held
        kinevo.reset_data(self.model, self.data)


class StreamThread(threading.Thread):
    """Runs the headless interface's frames for one browser until `stop` is set."""

    def __init__(self, ui, simulation):
        super().__init__(name="stream")
        self.ui, self.simulation = ui, simulation
        self.state = ux.UxState()  # what this interface's panels remember
        self.stop, self.first_frame = threading.Event(), threading.Event()
        self.frames = self.refusals = 0
        self.browser_frames = 0
        self.error = None

    def draw(self):
        self.simulation.panels(self.state)

    def run(self):
        try:
            with StudioServer(self.ui) as server:
                client = ScriptedClient("127.0.0.1", server.port, path="/ui", timeout=120)
                # The browser sends its page size once and then acknowledges every frame.
                script = ScriptThread(client, [dict(viewport=(800, 520), flags=1)], 10**9)
                script.start()
                try:
                    self.serve(server)
                finally:
                    client.close()  # ends the script's wait for the next frame
                    script.join()
                    self.browser_frames = client.frames
        except BaseException as error:  # reported by the main thread
            self.error = error
        finally:
            self.first_frame.set()

    def serve(self, server):
        while not self.stop.is_set():
            try:
                # None: no browser input yet, or the browser is behind (it waited 10 ms).
                if server.run_frame(self.draw) is not None:
                    self.frames += 1
                    self.first_frame.set()
            except RuntimeError as error:
                if not is_frame_busy(error):
                    raise
                self.refusals += 1  # the window's frame was open; new_frame waited already


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("model", nargs="?", default=os.path.join(HERE, "models", "arm.json"))
    parser.add_argument("--frames", type=int, default=60, help="window frames to run")
    args = parser.parse_args()

    simulation = Simulation(args.model)
    model, data = simulation.model, simulation.data
    rf, nv = _studio._render_filament, _studio.native_viewer_cc

    # Both interfaces are made before any frame runs: making one while another thread's frame is
    # open is refused.
    window = _studio.window.Window("Kinevo Studio", 960, 600, "opengl_headless")
    ui = headless_ui.HeadlessUi("Kinevo Studio", assets_dir=os.path.join(
        os.path.dirname(kinevo.__file__), "assets"))
    width, height = window.GetWidth(), window.GetHeight()

    # The render context and its objects: this thread's only.
    ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    model_content = ctx.create_scene(rf.SceneParams())
    ui_content = ctx.create_scene(rf.SceneParams())  # the window's interface, by the bridge
    model_scene = nv.ModelScene(ctx, model_content, model)
    bridge = nv.ImguiBridge(ctx, ui_content)
    camera = start_camera(model, data)
    model_pass, ui_pass, pixels, read = window_passes(rf, ctx, model, model_content, ui_content,
                                                      camera, width, height)

    stream = StreamThread(ui, simulation)
    stream.start()
    try:
        # The window starts once the browser has its first frame, so that both run together.
        stream.first_frame.wait(60)
        if stream.error is not None or not stream.frames:
            print(f"the stream ran no frame: {stream.error!r}")
            return 1
        state = ux.UxState()
        frames = refusals = 0
        stream_frames_before = stream.frames
        started = time.monotonic()
        while frames < args.frames and stream.is_alive():
            simulation.advance()
            try:
                if not window.NewFrame():  # False once the window is asked to close
                    break
            except RuntimeError as error:
                if not is_frame_busy(error):
                    raise
                refusals += 1  # the stream's frame was open; NewFrame waited already
                continue
            simulation.panels(state)
            ux.move_camera_with_mouse(model, camera, False)
            bridge.update()  # ends the window's frame: the stream's frames may run from here on
            with simulation.lock:
                model_scene.sync(width, height, model, data, kinevo.KvPerturb(), camera,
                                 kinevo.KvVisOption(), [])
            model_pass.camera = render_camera(rf, camera)
            ctx.render([model_pass, ui_pass], [read])
            window.Present(np.ascontiguousarray(pixels[..., :3]))
            frames += 1
        seconds = time.monotonic() - started
        stream_frames = stream.frames - stream_frames_before
    finally:
        stream.stop.set()
        stream.join()
    if stream.error is not None:
        raise stream.error
    print(f"window: {frames} frames in {seconds:.2f} s ({frames / seconds:.1f} a second), "
          f"{refusals} frame starts refused")
    print(f"stream: {stream_frames} frames meanwhile ({stream_frames / seconds:.1f} a second), "
          f"{stream.refusals} frame starts refused; the browser got {stream.browser_frames} "
          f"frames in all")
    # Render objects go before their context, the context and the interfaces at the end.
    del read, model_pass, ui_pass, bridge, model_scene, model_content, ui_content, ctx
    del ui, window
    return 0


if __name__ == "__main__":
    sys.exit(main())

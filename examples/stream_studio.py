"""Streams the headless Studio over a WebSocket on 127.0.0.1 to the reference browser peer.

    PYTHONPATH=build/python /usr/bin/python3 examples/stream_studio.py [model.json] \\
        [--frames 60] [--png studio_stream.png] [--serve SECONDS]

`HeadlessUi` runs the Studio's Dear ImGui interface without a window and opens no connection:
`tools/studio_client.StudioServer` moves its messages over a WebSocket bound to 127.0.0.1 (the
"/ui" path). Here a scripted client of the same package plays the browser: it connects, sends
input snapshots, decodes and acknowledges the frames it receives and rasterises the last one to a
PNG. With --serve the server waits that many seconds for a browser of your own instead, which
must acknowledge each frame by sending its index back as a text message: the server runs a new
frame only while the browser is at most 4 frames behind.
"""
import argparse
import os
import sys
import time

import kinevo
from kinevo._studio import headless_ui, sim, ux

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tools"))
from studio_client.client import ScriptedClient, ScriptThread  # noqa: E402
from studio_client.png_file import write_png  # noqa: E402
from studio_client.rasterizer import rasterize  # noqa: E402
from studio_client.server import StudioServer  # noqa: E402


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

    def draw():  # one frame of the interface, run on this (the frame) thread
        control.advance(model, data)
        ux.simulation_gui(model, data, control, state, reset, lambda: None, lambda: None,
                          lambda: None)

    with StudioServer(ui) as server:
        print(f"serving the Studio on ws://127.0.0.1:{server.port}/ui")
        if args.serve > 0:
            # run_frame runs a frame only while a browser is connected, has sent input and has
            # acknowledged all but at most 4 of the frames it was sent.
            end = time.monotonic() + args.serve
            while time.monotonic() < end:
                if server.run_frame(draw) is None:
                    time.sleep(0.01)
            return 0

        client = ScriptedClient("127.0.0.1", server.port, path="/ui")
        # The browser's input: the viewport size first, then the mouse moving over the panel.
        steps = [dict(viewport=(800, 520), mouse=(200.0, 200.0), flags=1)]
        steps += [dict(mouse=(200.0 + i, 200.0 + i)) for i in range(args.frames)]
        script = ScriptThread(client, steps, args.frames)
        script.start()
        sizes = []
        deadline = time.monotonic() + 60 + args.frames / 10
        try:
            while script.is_alive() and time.monotonic() < deadline:
                result = server.run_frame(draw)
                if result is not None and result[0]:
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
    return 0


if __name__ == "__main__":
    sys.exit(main())

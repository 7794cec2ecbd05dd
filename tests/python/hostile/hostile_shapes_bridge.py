"""Program shapes around ImguiBridge (registered in hostile_shapes' SHAPES and CHILDREN):

  bridge-unrendered  frames ended by ImguiBridge.update and never rendered: a window's frames
                     (NewFrame, a panel, update, Present) 8,000 times, with the resident memory
                     bounded; or a streamed interface's frames for the run's time
  bridge-upload      an interface's frames drawn on the main thread and handed to a render thread
                     whose bridge ends and renders each, while a third thread uploads images to the
                     interface at one size and at alternating sizes: every update and render works
"""
import json
import os
import queue
import threading
import time

UNRENDERED_UPDATES = 8000
# Resident memory an unrendered run may gain after its first 1,000 updates (it gained about 12 MiB
# a thousand when the engine's commands piled up).
UNRENDERED_GROWTH_MIB = 24


def _harness():
    import hostile_shapes

    return hostile_shapes


def runs_bridge_unrendered(listing, scale):
    seconds = 6.0 * scale
    return [_harness().Run("bridge-unrendered", variant, dict(variant=variant, seconds=seconds),
                           timeout=240) for variant in ("window", "headless")]


def runs_bridge_upload(listing, scale):
    seconds = 6.0 * scale
    return [_harness().Run("bridge-upload", "update+render beside uploads", dict(seconds=seconds),
                           timeout=120 + seconds * 4)]


def _resident_mib():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20


def _bridge_parts(rf):
    from kinevo import _studio

    ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    scene = ctx.create_scene(rf.SceneParams())
    return ctx, scene, _studio.native_viewer_cc.ImguiBridge(ctx, scene)


def _render(rf, ctx, scene, target, w, h):
    import numpy as np

    camera = rf.Camera(pos=(0, 0, -1), forward=(0, 0, 1), up=(0, -1, 0), frustum_center=w / 2,
                       frustum_width=w / 2, frustum_bottom=-h, frustum_top=0, frustum_near=0.5,
                       frustum_far=2, orthographic=True)
    pixels = np.zeros((h, w, 4), np.uint8)
    read = rf.ReadRequest(target)
    read.set_buffer(pixels)
    ctx.render([rf.RenderRequest(scene, camera, rf.Rect(0, 0, w, h), target,
                                 post_processing=False, shadows=False)], [read])


def child_bridge_unrendered(p):
    import numpy as np

    from kinevo import _studio

    harness = _harness()
    ux = _studio.ux
    ctx, scene, bridge = _bridge_parts(_studio._render_filament)
    updates, warm = 0, None
    if p["variant"] == "window":
        window = _studio.window.Window("unrendered", 160, 120, "opengl_headless")
        pixels = np.zeros(window.GetWidth() * window.GetHeight() * 3, np.uint8)
        while updates < UNRENDERED_UPDATES:
            window.NewFrame()
            ux.console_gui()
            bridge.update()
            window.Present(pixels)
            updates += 1
            if updates == 1000:
                warm = _resident_mib()
        growth = _resident_mib() - warm
        # The sanitizer's quarantine holds freed memory back for a while.
        if growth > UNRENDERED_GROWTH_MIB and not harness.sanitized():
            harness._wrong(f"resident memory grew by {growth:.0f} MiB over "
                           f"{UNRENDERED_UPDATES - 1000} updates without a render")
    else:
        ui = _studio.headless_ui.HeadlessUi("unrendered")
        snapshot = harness._session(ui)
        stop = time.monotonic() + p["seconds"]
        while time.monotonic() < stop or updates < 20:
            ui.push_input(snapshot())
            if not ui.new_frame():
                continue
            ux.console_gui()
            bridge.update()
            updates += 1
        ui.end_session()
    print(f"updates {updates}", flush=True)
    del bridge, scene, ctx


def _answer(done, thread):
    """The next item of queue `done`, however long a busy machine keeps `thread` from putting it
    there; a text once the thread has ended without it."""
    while True:
        try:
            return done.get(timeout=0.1)
        except queue.Empty:
            if not thread.is_alive():
                return "the render thread ended"


def child_bridge_upload(p):
    from kinevo import _studio

    harness = _harness()
    rf = _studio._render_filament
    ui = _studio.headless_ui.HeadlessUi("streamed")
    snapshot = harness._session(ui)
    jobs, done = queue.Queue(), queue.Queue()
    stop = threading.Event()
    uploads = []

    def render_thread():
        ctx, scene, bridge = _bridge_parts(rf)
        target = ctx.create_render_target(rf.RenderTargetConfig(64, 48))
        while jobs.get():
            try:
                bridge.update()
                _render(rf, ctx, scene, target, 64, 48)
                done.put(None)
            except Exception as e:  # noqa: BLE001 - reported by the main thread
                done.put(repr(e))
        del bridge, target, scene, ctx

    images = [bytes([n]) * (512 * 512 * 4) for n in (0, 255)]

    def upload_thread():
        same, moving, n = 0, 0, 0
        while not stop.is_set():
            same = ui.upload_image(same, images[n % 2], 512, 512, 4)
            side = 256 + 256 * (n % 2)
            moving = ui.upload_image(moving, images[n % 2][:side * side * 3], side, side, 3)
            n += 1
        uploads.append(n)

    threads = [threading.Thread(target=render_thread), threading.Thread(target=upload_thread)]
    for thread in threads:
        thread.start()
    frames, errors = 0, []
    stop_at = time.monotonic() + p["seconds"]
    try:
        while time.monotonic() < stop_at or frames < 20:
            ui.push_input(snapshot())
            if not ui.new_frame():
                continue
            _studio.ux.console_gui()
            jobs.put(True)
            error = _answer(done, threads[0])
            if error:
                errors.append(error)
            frames += 1
    finally:
        stop.set()
        jobs.put(False)
        for thread in threads:
            thread.join()
    ui.end_session()
    if errors:
        harness._wrong(f"{len(errors)} of {frames} updates or renders raised: {errors[:3]}")
    if not uploads or not uploads[0]:
        harness._wrong("the upload thread ended without an upload")
    print(json.dumps({"frames": frames, "uploads": uploads}), flush=True)

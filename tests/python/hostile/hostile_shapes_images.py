"""Program shapes around a streamed interface's images drawn through ImguiBridge (registered in
hostile_shapes' SHAPES and CHILDREN):

  bridge-replace     one image replaced at alternating sizes every frame, each frame ended by a
                     bridge and rendered: at 32 and 16 pixels with all but 16 of the render
                     context's texture slots taken ("slots": no update may run out of them), or at
                     256 and 128 pixels ("memory": the resident memory stays bounded after a
                     warm-up)
  bridge-drop-uploads
                     bridges that ended one of the interface's frames each dropped on another
                     thread while a third thread replaces the interface's images; a new bridge
                     still draws the interface afterwards
  bridge-interfaces  a new interface every frame (the previous one dropped), each frame ended by
                     one bridge and rendered, with all but 16 of the render context's texture
                     slots taken: no update may run out of them. The previous interface goes by
                     the new one replacing it ("headless", and "window" with Window frames), on
                     another thread ("thread"), or in a garbage-collection pass (one after every
                     allocation) around and inside the bridge's update ("gc")
  bridge-reentry     a garbage-collection pass after every allocation, whose callback drops the
                     bridge, drops another, makes one, updates one or uploads to one, from inside
                     the bridges' own calls (their construction, update and upload_image): refusals
                     are clean ends of that call, never a hang or a crash
"""
import gc
import json
import os
import threading
import time

# Frames of the "slots" variant: past the texture slots left, had the replaced images' textures
# stayed until the bridge went.
SLOTS_FRAMES = 200
SLOTS_LEFT = 16
# Interfaces of the "bridge-interfaces" shape, one a frame: past the texture slots left, had each
# interface's font atlas stayed until the bridge went.
INTERFACE_FRAMES = 60
MEMORY_WARM_FRAMES = 100
MEMORY_FRAMES = 500
# Resident memory the "memory" variant may gain after its warm-up (it gained about 85 MiB over
# 400 frames when every replaced image's texture stayed).
MEMORY_GROWTH_MIB = 40


def _harness():
    import hostile_shapes

    return hostile_shapes


def runs_bridge_replace(listing, scale):
    return [_harness().Run("bridge-replace", variant, dict(variant=variant), timeout=300)
            for variant in ("slots", "memory")]


def runs_bridge_drop_uploads(listing, scale):
    seconds = 6.0 * scale
    return [_harness().Run("bridge-drop-uploads", "drops beside uploads", dict(seconds=seconds),
                           timeout=120 + seconds * 4)]


def runs_bridge_interfaces(listing, scale):
    return [_harness().Run("bridge-interfaces", variant, dict(variant=variant), timeout=300)
            for variant in ("headless", "window", "thread", "gc")]


def runs_bridge_reentry(listing, scale):
    return [_harness().Run("bridge-reentry", action, dict(action=action), timeout=240)
            for action in ("drop-self", "drop-other", "make", "update", "upload")]


def _resident_mib():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20


class _Parts:
    """A render context with a scene and a target for bridges, and a streamed interface with a
    running session."""

    def __init__(self):
        from kinevo import _studio

        self.rf = rf = _studio._render_filament
        self.ux = _studio.ux
        self.Bridge = _studio.native_viewer_cc.ImguiBridge
        self.ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
        self.scene = self.ctx.create_scene(rf.SceneParams())
        self.target = self.ctx.create_render_target(rf.RenderTargetConfig(64, 48))
        self.camera = rf.Camera(pos=(0, 0, -1), forward=(0, 0, 1), up=(0, -1, 0),
                                frustum_center=32, frustum_width=32, frustum_bottom=-48,
                                frustum_top=0, frustum_near=0.5, frustum_far=2, orthographic=True)
        self.ui = _studio.headless_ui.HeadlessUi("images")
        self.snapshot = _harness()._session(self.ui)

    def frame(self):
        while True:
            self.ui.push_input(self.snapshot())
            if self.ui.new_frame():
                self.ux.console_gui()
                return

    def render(self):
        import numpy as np

        rf = self.rf
        read = rf.ReadRequest(self.target)
        read.set_buffer(np.zeros((48, 64, 4), np.uint8))
        self.ctx.render([rf.RenderRequest(self.scene, self.camera, rf.Rect(0, 0, 64, 48),
                                          self.target, post_processing=False, shadows=False)],
                        [read])


def child_bridge_replace(p):
    import kinevo

    harness = _harness()
    parts = _Parts()
    bridge = parts.Bridge(parts.ctx, parts.scene)
    if p["variant"] == "slots":
        sides, frames = (32, 16), SLOTS_FRAMES
        filler, held = parts.Bridge(parts.ctx, parts.ctx.create_scene(parts.rf.SceneParams())), []
        try:
            while True:
                held.append(filler.upload_image(0, bytes(4), 1, 1, 4))
        except kinevo.EngineError:
            pass
        for tex in held[:SLOTS_LEFT]:
            filler.upload_image(tex, b"", 0, 0, 4)
    else:
        sides, frames = (256, 128), MEMORY_FRAMES
    pixels = {side: bytes(side * side * 4) for side in sides}
    image, errors, warm = 0, [], None
    for n in range(frames):
        parts.frame()
        side = sides[n % 2]
        image = parts.ui.upload_image(image, pixels[side], side, side, 4)
        try:
            bridge.update()
            parts.render()
        except kinevo.EngineError as e:
            errors.append(f"frame {n}: {e}")
        if n + 1 == MEMORY_WARM_FRAMES:
            warm = _resident_mib()
    if errors:
        harness._wrong(f"{len(errors)} of {frames} frames raised: {errors[:2]}")
    growth = _resident_mib() - warm
    # The sanitizer's quarantine holds freed memory back for a while.
    if (p["variant"] == "memory" and growth > MEMORY_GROWTH_MIB
            and not harness.sanitized()):
        harness._wrong(f"resident memory grew by {growth:.0f} MiB over "
                       f"{frames - MEMORY_WARM_FRAMES} frames")
    print(json.dumps({"frames": frames, "growth_mib": round(growth)}), flush=True)


def _fill_texture_slots(parts, keep_free):
    """Another bridge's images take the render context's texture slots but `keep_free`."""
    import kinevo

    filler, held = parts.Bridge(parts.ctx, parts.ctx.create_scene(parts.rf.SceneParams())), []
    try:
        while True:
            held.append(filler.upload_image(0, bytes(4), 1, 1, 4))
    except kinevo.EngineError:
        pass
    for tex in held[:keep_free]:
        filler.upload_image(tex, b"", 0, 0, 4)
    return filler


def child_bridge_interfaces(p):
    import kinevo
    import numpy as np

    from kinevo import _studio

    harness = _harness()
    parts = _Parts()
    variant = p["variant"]
    bridge = parts.Bridge(parts.ctx, parts.scene)
    filler = _fill_texture_slots(parts, SLOTS_LEFT)
    held, errors = [], []

    def drop_in_gc(phase, info):
        if phase == "start" and len(held) > 1:
            del held[0]

    if variant == "gc":
        gc.callbacks.append(drop_in_gc)
    try:
        for n in range(INTERFACE_FRAMES):
            if variant == "window":
                window = _studio.window.Window(f"window {n}", 160, 120, "opengl_headless")
                held[:] = [window]
                window.NewFrame()
                parts.ux.console_gui()
            else:
                ui = _studio.headless_ui.HeadlessUi(f"interface {n}")
                snapshot = harness._session(ui)
                while True:
                    ui.push_input(snapshot())
                    if ui.new_frame():
                        break
                parts.ux.console_gui()
                if variant == "thread":
                    gone = held[:]
                    held[:] = [ui]
                    dropper = threading.Thread(target=gone.clear)
                    del ui
                    dropper.start()
                    dropper.join()
                elif variant == "gc":
                    held.append(ui)  # the previous interface goes in a pass inside the update
                    del ui
                    gc.set_threshold(1)
                else:
                    held[:] = [ui]
                    del ui
            try:
                bridge.update()
                parts.render()
            except kinevo.EngineError as e:
                errors.append(f"frame {n}: {e}")
            finally:
                gc.set_threshold(700)
            if variant == "window":
                held[0].Present(np.zeros(held[0].GetWidth() * held[0].GetHeight() * 3, np.uint8))
    finally:
        if variant == "gc":
            gc.callbacks.remove(drop_in_gc)
    if errors:
        harness._wrong(f"{len(errors)} of {INTERFACE_FRAMES} frames raised: {errors[:2]}")
    held.clear()
    del bridge, filler
    print(json.dumps({"frames": INTERFACE_FRAMES}), flush=True)


def child_bridge_drop_uploads(p):
    harness = _harness()
    parts = _Parts()
    stop = threading.Event()
    uploads = []

    def upload():
        image, n = 0, 0
        while not stop.is_set():
            side = 8 + 8 * (n % 2)
            image = parts.ui.upload_image(image, bytes(side * side * 4), side, side, 4)
            n += 1
        uploads.append(n)

    uploader = threading.Thread(target=upload)
    uploader.start()
    rounds = 0
    try:
        stop_at = time.monotonic() + p["seconds"]
        while time.monotonic() < stop_at or rounds < 20:
            held = [parts.Bridge(parts.ctx, parts.scene)]
            parts.frame()
            held[0].update()
            dropper = threading.Thread(target=held.clear)
            dropper.start()
            dropper.join()
            rounds += 1
        bridge = parts.Bridge(parts.ctx, parts.scene)
        for _ in range(4):
            parts.frame()
            bridge.update()
            parts.render()
    finally:
        stop.set()
        uploader.join()
    if not uploads or not uploads[0]:
        harness._wrong("the upload thread ended without an upload")
    print(json.dumps({"rounds": rounds, "uploads": uploads}), flush=True)


def child_bridge_reentry(p):
    import kinevo

    parts = _Parts()
    action = p["action"]
    bridges = [parts.Bridge(parts.ctx, parts.scene) for _ in range(2)]
    refusals, inside = [], [False]

    def on_gc(phase, info):
        # One action per pass, never inside its own (an action allocates too).
        if phase != "start" or inside[0] or not bridges:
            return
        inside[0] = True
        try:
            if action == "drop-self":
                bridges.pop(0)
            elif action == "drop-other":
                bridges.pop()
            elif action == "make":
                bridges.append(parts.Bridge(parts.ctx, parts.scene))
                del bridges[4:]
            elif action == "update":
                bridges[0].update()
            else:
                bridges[0].upload_image(0, bytes(16), 2, 2, 4)
        except (RuntimeError, ValueError, kinevo.EngineError) as e:
            refusals.append(type(e).__name__)
        finally:
            inside[0] = False
            while len(bridges) < 2:
                bridges.append(parts.Bridge(parts.ctx, parts.scene))

    gc.callbacks.append(on_gc)
    gc.set_threshold(1)
    try:
        for n in range(60):
            parts.frame()
            image = parts.ui.upload_image(0, bytes(16 * 16 * 4), 16, 16, 4)
            bridge = bridges[0] if bridges else parts.Bridge(parts.ctx, parts.scene)
            bridge.upload_image(0, bytes(8 * 8 * 3), 8, 8, 3)
            bridge.update()
            parts.render()
            parts.ui.upload_image(image, bytes(8 * 8 * 4), 8, 8, 4)
            del bridge
    finally:
        gc.set_threshold(700)
        gc.callbacks.remove(on_gc)
    bridges.clear()
    gc.collect()
    print(json.dumps({"refusals": sorted(set(refusals))}), flush=True)

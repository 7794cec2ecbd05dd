"""The "lifetimes" shape of the hostile harness (hostile_shapes): two questions asked of every
object a program shares between threads or frames, one run per object and question.

  drop   the object's last reference goes (del, then gc.collect()) on a second thread while the
         first thread runs the calls that use it, several of which release the interpreter lock (a
         frame's drawing calls, a render, a sync, a step); the first thread goes on with what is
         left. Calls on what is gone end cleanly: KeyError (the program's own), or one of the
         errors in DROP_REFUSALS.
  pile   the object's per-frame call repeated PILE_CALLS times (the headless interface, which
         paces its frames, PACED_CALLS) without the call that normally follows it (a render, a
         take, a present, a read): resident memory stays within PILE_GROWTH_MIB of what it was
         after the first fifth of the calls (not checked under the sanitizer).

The first thread is the main thread, which makes the render context: the context and its objects
are used only from there.

A third question, what Python code run inside one of an object's calls may do with that object and
its kind, is the "reentrance" shape (hostile_shapes_reentrance).
"""
import gc
import random
import threading
import time

PILE_CALLS = 10_000
PILE_GROWTH_MIB = 48

# What a call on what the other thread dropped may end with, besides the program's own KeyError:
# drawing calls once the interface whose frame they drew into is gone, frame calls refused beside
# the frame the drop left.
DROP_REFUSALS = ("No current Dear ImGui context.", "No Dear ImGui frame in progress.",
                 "Another thread's Dear ImGui frame is in progress",
                 "The Dear ImGui frame in progress belongs to another thread")


class Kit:
    """What the rows share in one child: the modules, a render context of the main thread, a scene
    and a camera to render with, and a model."""

    def __init__(self):
        import numpy as np

        import kinevo
        from kinevo import _studio

        self.np, self.kinevo, self.studio = np, kinevo, _studio
        self.rf, self.ux, self.nv = _studio._render_filament, _studio.ux, _studio.native_viewer_cc
        self._ctx = self._model = None
        self.cam = self.rf.Camera(pos=(0, 0, 5), forward=(0, 0, -1), up=(0, 1, 0),
                                  frustum_bottom=-0.5, frustum_top=0.5, frustum_near=1,
                                  frustum_far=100)
        self.pixels = np.zeros((32, 32, 4), np.uint8)

    @property
    def ctx(self):
        if self._ctx is None:
            self._ctx = self.new_context()
            self.scene = self._ctx.create_scene(self.rf.SceneParams())
        return self._ctx

    @property
    def model(self):
        if self._model is None:
            self._model = self.kinevo.load_model("sample")
            self.data = self.kinevo.KvData(self._model)
            self.kinevo.step(self._model, self.data, 5)
        return self._model

    def new_context(self):
        return self.rf.Context(self.rf.ContextConfig(self.rf.GraphicsApi.GRAPHICS_API_OPENGL))

    def render(self, scene=None, ctx=None, target=None):
        """One frame of `scene` into the window's swap chain, or into `target` and read back."""
        rf, ctx = self.rf, ctx or self.ctx
        request = rf.RenderRequest(scene or self.scene, self.cam, rf.Rect(0, 0, 32, 32), target)
        reads = []
        if target is not None:
            reads = [rf.ReadRequest(target)]
            reads[0].set_buffer(self.pixels)
        ctx.render([request], reads)

    def sync(self, model_scene):
        kv = self.kinevo
        model_scene.sync(64, 64, self.model, self.data, kv.KvPerturb(), kv.KvCamera(),
                         kv.KvVisOption(), [])

    def panels(self, times=10):
        """A frame's drawing: the panels drawn `times` over, each call with the interpreter lock
        released."""
        for _ in range(times):
            self.ux.console_gui()
            self.ux.console_status_gui(False)
            self.ux.info_gui(self.model, self.data, False, 60.0, 1.0)

    def interface(self, title):
        """A HeadlessUi with a browser in control (so that its new_frame starts frames) and the
        input that browser sends each frame."""
        import hostile_shapes

        ui = self.studio.headless_ui.HeadlessUi(title)
        return ui, hostile_shapes._session(ui)

    def window(self):
        window = self.studio.window.Window("lifetimes", 160, 120, "opengl_headless")
        np = self.np
        self.window_pixels = np.zeros(window.GetWidth() * window.GetHeight() * 3, np.uint8)
        return window


# ---------------------------------------------------------------------------------------------
# drop: what each row makes anew for every round, the calls the first thread runs in a loop on it
# (each looks the object up in `held` when it starts, so that the other thread's drop can be the
# last reference), and a check that the first thread's work still goes once the round is over.


def _drop_interface(k):
    ui, snapshot = k.interface("drop")
    k.model  # noqa: B018 - loaded before the round starts
    return dict(ui=ui, snapshot=snapshot)


def _frame_of(held):
    held["ui"].push_input(held["snapshot"]())
    return held["ui"].new_frame()


def _end_of(held):
    held["ui"].end_frame()
    held["ui"].take_messages()


def _drop_window(k):
    k.model  # noqa: B018
    return dict(window=k.window())


def _drop_bridge(k):
    ui, snapshot = k.interface("bridge")
    scene = k.ctx.create_scene(k.rf.SceneParams())
    return dict(bridge=k.nv.ImguiBridge(k.ctx, scene), scene=scene, ui=ui, snapshot=snapshot)


def _drop_context(k):
    ctx = k.new_context()
    return dict(ctx=ctx, scene=ctx.create_scene(k.rf.SceneParams()))


def _interface_works(k):
    ui, snapshot = k.interface("after")
    ui.push_input(snapshot())
    if ui.new_frame():
        k.panels()
        ui.end_frame()
    ui.end_session()


def _batch():
    from kinevo import _batch

    return _batch


# "during": the call the drop is aimed at: the other thread drops within `drop_within` seconds of
# its start.
DROPS = {
    "Window": dict(
        make=_drop_window,
        calls=lambda k, held: [
            lambda: held["window"].NewFrame(), k.panels,
            lambda: held["window"].Present(k.window_pixels)],
        during=1, check=lambda k: _interface_works(k)),
    "HeadlessUi": dict(
        make=_drop_interface,
        calls=lambda k, held: [lambda: _frame_of(held), k.panels, lambda: _end_of(held)],
        during=1, check=_interface_works),
    # The bridge ends and renders the interface's frame; once it is gone the interface ends it.
    "ImguiBridge": dict(
        make=_drop_bridge,
        calls=lambda k, held: [
            lambda: _frame_of(held), k.panels, lambda: held["bridge"].update(),
            lambda: _end_of(held), lambda: k.render(held["scene"])],
        during=4, check=lambda k: k.render()),
    # A context dropped on another thread is left, engine and all, until the process ends: this
    # row's rounds are few.
    "Context": dict(
        make=_drop_context,
        calls=lambda k, held: [lambda: k.render(held["scene"], held["ctx"])],
        during=0, check=lambda k: k.render(), rounds=6),
    "Scene": dict(
        make=lambda k: dict(scene=k.ctx.create_scene(k.rf.SceneParams())),
        calls=lambda k, held: [lambda: k.render(held["scene"]), k.render],
        during=0, check=lambda k: k.render()),
    "RenderTarget": dict(
        make=lambda k: dict(target=k.ctx.create_render_target(k.rf.RenderTargetConfig(32, 32))),
        calls=lambda k, held: [lambda: k.render(target=held["target"]), k.render],
        during=0, check=lambda k: k.render()),
    "ModelScene": dict(
        make=lambda k: dict(model_scene=k.nv.ModelScene(k.ctx, k.scene, k.model)),
        calls=lambda k, held: [lambda: k.sync(held["model_scene"]), k.render],
        during=1, check=lambda k: k.render()),
    "Batch": dict(
        make=lambda k: dict(batch=_batch().Batch(k.model, 8)),
        calls=lambda k, held: [lambda: held["batch"].step(nstep=20),
                               lambda: float(held["batch"].state().sum())],
        during=0, check=lambda k: _batch().Batch(k.model, 2).step(nstep=5)),
}


def _refused(e):
    return isinstance(e, KeyError) or (
        isinstance(e, RuntimeError) and not isinstance(e, _kinevo().EngineError)
        and str(e).startswith(DROP_REFUSALS))


def _kinevo():
    import kinevo

    return kinevo


def child_drop(k, row, p, wrong):
    rng = random.Random(p["seed"])
    counts = {"calls": 0, "refused": 0}
    for round_ in range(row.get("rounds", p["rounds"])):
        held = row["make"](k)
        calls = row["calls"](k, held)
        aimed, dropped = threading.Event(), threading.Event()
        delay = rng.uniform(0.0, p["drop_within"])

        def drop():
            aimed.wait()
            time.sleep(delay)
            held.clear()
            gc.collect()
            dropped.set()

        dropper = threading.Thread(target=drop)
        dropper.start()
        try:
            after = 0
            while after < 3:  # a few loops over what is left once the drop is done
                if dropped.is_set():
                    after += 1
                for i, call in enumerate(calls):
                    if i == row["during"]:
                        aimed.set()
                    try:
                        call()
                        counts["calls"] += 1
                    except KeyError:  # gone: wait for the collection that goes with the drop
                        counts["refused"] += 1
                        dropped.wait()
                    except Exception as e:  # noqa: BLE001 - looked at
                        if not _refused(e):
                            wrong(f"round {round_}: {type(e).__name__}: {e}")
                            return
                        counts["refused"] += 1
        finally:
            aimed.set()
            dropper.join()
        # The interface the drop left without a frame, and the Dear ImGui context the drop made
        # current for nobody, are not the next round's.
        del held, calls
        gc.collect()
    try:
        row["check"](k)
    except Exception as e:  # noqa: BLE001
        wrong(f"the work after the drops raised {type(e).__name__}: {e}")
    print(f"drop: {counts}", flush=True)


# ---------------------------------------------------------------------------------------------
# pile: what each row makes once and the per-frame call it repeats without the one that follows.


def _pile_window(k):
    window = k.window()
    k.model  # noqa: B018

    def frame():
        window.NewFrame()
        k.panels()

    return frame


def _pile_interface(k):
    ui, snapshot = k.interface("pile")

    def frame():
        ui.push_input(snapshot())
        if ui.new_frame():
            k.ux.console_gui()
            ui.end_frame()

    return frame


def _pile_bridge(k):
    window = k.window()
    bridge = k.nv.ImguiBridge(k.ctx, k.ctx.create_scene(k.rf.SceneParams()))

    def frame():
        window.NewFrame()
        k.ux.console_gui()
        bridge.update()

    return frame


def _pile_scene(k):
    scene = k.ctx.create_scene(k.rf.SceneParams())
    renderable = k.ctx.create_renderable(k.rf.RenderableParams())

    def frame():
        scene.add_renderable(renderable)
        scene.remove_renderable(renderable)

    return frame


def _pile_target(k):
    target = k.ctx.create_render_target(k.rf.RenderTargetConfig(32, 32))
    sides = iter(range(1 << 30))

    def frame():
        side = 16 + next(sides) % 48
        target.resize(side, side)

    return frame


def _pile_model_scene(k):
    model_scene = k.nv.ModelScene(k.ctx, k.scene, k.model)
    return lambda: k.sync(model_scene)


def _pile_batch(k):
    batch = _batch().Batch(k.model, 8)
    return lambda: batch.step(nstep=1)


# The interface paces its frames at 60 a second: its row repeats 20 s of frames.
PACED_CALLS = 1_200
PILES = {
    "Window": (_pile_window, PILE_CALLS),  # NewFrame and its panels, never presented
    "HeadlessUi": (_pile_interface, PACED_CALLS),  # frames no browser takes
    "ImguiBridge": (_pile_bridge, PILE_CALLS),  # updates of a window's frames, never rendered
    "Context": (lambda k: k.render, PILE_CALLS),  # frames never waited for
    "Scene": (_pile_scene, PILE_CALLS),  # a renderable added and removed, never rendered
    "RenderTarget": (_pile_target, PILE_CALLS),  # resized, never rendered into
    "ModelScene": (_pile_model_scene, PILE_CALLS),  # synced, never rendered
    "Batch": (_pile_batch, PILE_CALLS),  # stepped, never read
}


def _resident_mib():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096 / (1 << 20)


def child_pile(k, frame, p, wrong):
    import hostile_shapes

    calls = p["calls"]
    base = None
    for i in range(calls):
        if i == calls // 5:
            gc.collect()
            base = _resident_mib()
        try:
            frame()
        except Exception as e:  # noqa: BLE001
            wrong(f"call {i}: {type(e).__name__}: {e}")
            return
    gc.collect()
    grown = _resident_mib() - base
    print(f"pile: {calls} calls, resident memory grew {grown:.1f} MiB after the first fifth",
          flush=True)
    # The sanitizer keeps freed memory back from reuse for a while: no bound on its runs.
    if grown > PILE_GROWTH_MIB and not hostile_shapes.sanitized():
        wrong(f"resident memory grew {grown:.0f} MiB over {calls - calls // 5} calls")


# ---------------------------------------------------------------------------------------------
# The harness's side


def runs_lifetimes(listing, scale):
    import hostile_shapes

    rounds = max(2, int(24 * scale))
    runs = [hostile_shapes.Run("lifetimes", f"{name} drop", dict(
        object=name, question="drop", rounds=rounds, drop_within=0.002, seed=i), timeout=180)
        for i, name in enumerate(DROPS)]
    runs += [hostile_shapes.Run("lifetimes", f"{name} pile", dict(
        object=name, question="pile", calls=calls), timeout=300)
        for name, (_, calls) in PILES.items()]
    return runs


def child_lifetimes(p):
    import hostile_shapes

    k = Kit()
    if p["question"] == "drop":
        child_drop(k, DROPS[p["object"]], p, hostile_shapes._wrong)
    else:
        child_pile(k, PILES[p["object"]][0](k), p, hostile_shapes._wrong)

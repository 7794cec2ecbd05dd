"""The "reentrance" shape of the hostile harness (hostile_shapes), a row of the lifetime table
(hostile_shapes_lifetimes): Python code that one of an object's own calls runs, calling back into
that object or its kind. The Python code is the engine's warning hook (kinevo.set_kvu_user_warning),
an engine log handler (a ctypes function given to kvu_setLogHandler), or a control callback of
kinevo._callbacks, made to run by a call that warns, reports an error or steps. Inside it, once
per round, one of:

  drop        the program's last reference to the object whose call runs it goes
  drop-other  the last reference to another object of its kind goes
  collect     a garbage collection (gc.collect(), automatic collection off) finds another object
              of its kind in a reference cycle with an object whose __del__ runs the per-frame
              calls of the object in use
  make        a new object of its kind is made
  frame       the object's per-frame calls run

Every case ends soundly: what the hook does works or raises a clear exception (one of
_clear), the call that ran it returns or raises, and afterwards the object (if still held) and
a new one of its kind work. A case that hangs is cut off by its processor time and its time
asleep, as the harness bounds its other long children.
"""
import ctypes
import gc
import os
import tempfile

ROUNDS = 3
ACTIONS = ("drop", "drop-other", "collect", "make", "frame")


def _clear(e):
    """Whether `e` is a clear error: the program's own, the engine's, or a batch's FatalError
    (whose type is made when the first one is raised)."""
    import builtins

    import kinevo

    fatal = getattr(builtins, "__KINEVO_ERROR_FatalError", kinevo.EngineError)
    return isinstance(e, (RuntimeError, ValueError, TypeError, KeyError, kinevo.EngineError, fatal))


class Finalized:
    """Holds `held` in a reference cycle; its __del__ runs `on_del`."""

    def __init__(self, held, on_del):
        self.held, self.on_del, self.me = held, on_del, self

    def __del__(self):
        self.on_del()


class Inside:
    """What runs inside the hook: the case's action, once per round (armed before the call). What
    it raises is kept for the check."""

    def __init__(self, k, row, action, held):
        self.k, self.row, self.action, self.held = k, row, action, held
        self.armed = False
        self.ran = 0
        self.raised = []

    def __call__(self, *_):
        if not self.armed:
            return
        self.armed = False
        self.ran += 1
        try:
            self.act()
        except Exception as e:  # noqa: BLE001 - looked at by the check
            self.raised.append(e)

    def frame_of_it(self):
        it = self.held.get("it")
        if it is not None:
            self.row["frame"](self.k, it)

    def act(self):
        k, row, held = self.k, self.row, self.held
        if self.action == "drop":
            row.get("drop", _pop_it)(k, held)
        elif self.action == "drop-other":
            row.get("drop_other", _pop_other)(k, held)
        elif self.action == "collect":
            row.get("drop_other", _pop_other)(k, held)
            gc.collect()
        elif self.action == "make":
            held.setdefault("made", []).append(row["make"](k))
        elif self.action == "frame":
            self.frame_of_it()


def _pop_it(k, held):
    held.pop("it", None)


def _pop_other(k, held):
    held.pop("other", None)


class Hooks:
    """The engine's Python hooks of a child, each running `inside` when armed."""

    def __init__(self, k):
        self.k = k
        import kinevo

        self.engine = ctypes.CDLL(os.path.join(os.path.dirname(kinevo.__file__), "libkinevo.so"))
        self.engine.kvu_setLogHandler.argtypes = [ctypes.c_void_p]
        self.engine.kvu_setLogHandler.restype = ctypes.c_void_p
        self.handler = None

    def install(self, kind, inside):
        import kinevo._callbacks as callbacks

        if kind == "warning":
            callbacks.set_kvu_user_warning(inside)
        elif kind == "log":
            self.handler = ctypes.CFUNCTYPE(None, ctypes.c_void_p)(lambda record: inside())
            self.engine.kvu_setLogHandler(ctypes.cast(self.handler, ctypes.c_void_p))
        elif kind == "control":
            callbacks.set_kvcb_control(lambda m, d: inside())

    def remove(self):
        import kinevo._callbacks as callbacks

        callbacks.set_kvu_user_warning(None)
        callbacks.set_kvcb_control(None)
        self.engine.kvu_setLogHandler(None)


# ---------------------------------------------------------------------------------------------
# The rows: for each object, how one is made, its per-frame calls, and its calls that run Python
# code (the hook they run, and the call made with the hook armed).


def _kit():
    import hostile_shapes_lifetimes

    return hostile_shapes_lifetimes.Kit()


def _target(k):
    return k.ctx.create_render_target(k.rf.RenderTargetConfig(32, 32))


def _render_into_unread(k, scene=None, target=None):
    """A render into a target without a read request: the renderer reports an error inside the
    render, while the context is busy and the interpreter lock released."""
    rf = k.rf
    request = rf.RenderRequest(scene or k.scene, k.cam, rf.Rect(0, 0, 32, 32),
                               target or k.unread_target)
    k.ctx.render([request], [])


def _vulkan_context(k):
    rf = k.rf
    return rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_VULKAN))


def _warning_model(k):
    """A model whose render settings the renderer warns about."""
    import json

    if getattr(k, "_warning_model", None) is None:
        k._warning_model = k.kinevo.KvModel.parse(json.dumps({
            "worldbody": {"geoms": [{"type": "plane", "size": [1, 1, 0.1]}]},
            "custom": {"text": [{"name": "filament.shadows.type", "data": "soft"}]}}))
    return k._warning_model


def _model_scene(k):
    return k.nv.ModelScene(k.ctx, k.ctx.create_scene(k.rf.SceneParams()), k.model)


def _model_scene_frame(k, model_scene):
    k.sync(model_scene)
    k.render()


def _sync_tracking_nothing(k, model_scene):
    """A sync whose camera tracks a body the model lacks: the scene reports an error inside the
    sync, with the context busy and the interpreter lock released."""
    kv = k.kinevo
    camera = kv.KvCamera()
    camera.type = int(kv.kvtCamera.TRACKING)
    camera.trackbodyid = 999
    model_scene.sync(64, 64, k.model, k.data, kv.KvPerturb(), camera, kv.KvVisOption(), [])


def _batch(k):
    from kinevo import _batch

    return _batch.Batch(k.model, 2)


def _step_warning(k, batch):
    """A step of a batch holding a state the engine warns about (on a worker thread, where the
    warning hook runs while the calling thread waits for the step)."""
    np = k.np
    qvel, _ = batch.state_component(1 << 2)
    batch.state()[1, qvel] = np.nan
    batch.step()


def _bridge(k):
    return k.nv.ImguiBridge(k.ctx, k.ctx.create_scene(k.rf.SceneParams()))


def _bridge_frame(k, bridge):
    window = k.bridge_window()
    window.NewFrame()
    k.ux.console_gui()
    bridge.update()


def _window_frame(k, window):
    window.NewFrame()
    k.panels(1)
    window.Present(k.window_pixels_of(window))


def _interface(k):
    return k.interface("reentrance")


def _interface_frame(k, pair):
    ui, snapshot = pair
    ui.push_input(snapshot())
    if ui.new_frame():
        k.ux.console_gui()
        ui.end_frame()
        ui.take_messages()


def _damaged_settings(k):
    path = os.path.join(tempfile.mkdtemp(prefix="reentrance-"), "settings.ini")
    with open(path, "w") as f:
        f.write("[Table][0xDEADBEEF,2]\nRefScale=99999\n")
    return path


def _load_damaged_settings(k, pair):
    """Settings with a damaged table line, loaded into the interface (current once its frame is
    drawn): the reader warns."""
    _interface_frame(k, pair)
    k.ux.load_settings(_damaged_settings(k))


def _step(k, _):
    """kinevo.step: runs the control callback, and is the per-frame call of a callback's slot."""
    k.kinevo.step(k.model, k.data)


def _callback_make(k):
    import kinevo._callbacks as callbacks

    callbacks.set_kvcb_control(lambda m, d: None)
    return "installed"


def _callback_drop(k, held):
    import kinevo._callbacks as callbacks

    callbacks.set_kvcb_control(None)
    held.pop("it", None)


def _callback_drop_other(k, held):
    import kinevo._callbacks as callbacks

    callbacks.set_kvcb_passive(None)
    held.pop("other", None)


def _callback_setup(k, held):
    import kinevo._callbacks as callbacks

    held["other"] = lambda m, d: None
    callbacks.set_kvcb_passive(held["other"])


# Each row: make (another of its kind), frame (its per-frame calls), and calls: {name: (hook,
# call(k, it))}. "setup" adds to what a case holds before its rounds.
ROWS = {
    "Context": dict(
        make=lambda k: k.new_context(),
        frame=lambda k, ctx: k.render(ctx.create_scene(k.rf.SceneParams()), ctx),
        calls={"render": ("log", lambda k, ctx: _render_into_unread(k)),
               "Context()": ("warning", lambda k, ctx: _vulkan_context(k))},
        subject=lambda k: k.ctx),
    "Scene": dict(
        make=lambda k: k.ctx.create_scene(k.rf.SceneParams()),
        frame=lambda k, scene: k.render(scene),
        calls={"configure_from_model": (
                   "warning", lambda k, scene: scene.configure_from_model(_warning_model(k))),
               "render": ("log", lambda k, scene: _render_into_unread(k, scene=scene))}),
    "RenderTarget": dict(
        make=_target,
        frame=lambda k, target: (target.resize(32, 32), k.render(target=target)),
        calls={"render": ("log", lambda k, target: _render_into_unread(k, target=target))}),
    "ModelScene": dict(
        make=_model_scene,
        frame=_model_scene_frame,
        calls={"ModelScene()": ("warning", lambda k, ms: k.nv.ModelScene(
                   k.ctx, k.ctx.create_scene(k.rf.SceneParams()), _warning_model(k))),
               "sync": ("log", _sync_tracking_nothing)}),
    "Batch": dict(
        make=_batch,
        frame=lambda k, batch: batch.step(),
        calls={"step": ("warning", _step_warning)}),
    "ImguiBridge": dict(
        make=_bridge,
        frame=_bridge_frame,
        calls={"upload_image": ("log", lambda k, bridge: bridge.upload_image(1, b"xy", 2, 2, 4))}),
    "Window": dict(
        make=lambda k: k.window(),
        frame=_window_frame,
        calls={"Present": ("log", lambda k, window: window.Present(b"x"))}),
    "HeadlessUi": dict(
        make=_interface,
        frame=_interface_frame,
        calls={"load_settings": ("warning", _load_damaged_settings)}),
    "_callbacks": dict(
        make=_callback_make,
        frame=_step,
        drop=_callback_drop,
        drop_other=_callback_drop_other,
        setup=_callback_setup,
        calls={"kinevo.step": ("control", _step)},
        subject=lambda k: "installed"),
}


def runs_reentrance(listing, scale):
    import hostile_shapes

    return [hostile_shapes.Run("reentrance", f"{name} {call}: {action}",
                               dict(object=name, call=call, action=action), timeout=60,
                               cpu_seconds=120)
            for name, row in ROWS.items() for call in row["calls"] for action in ACTIONS]


def child_reentrance(p):
    import hostile_shapes

    wrong = hostile_shapes._wrong
    k = _kit()
    _extend_kit(k)
    row = ROWS[p["object"]]
    hook, call = row["calls"][p["call"]]
    k.model  # noqa: B018 - loaded before the rounds
    gc.disable()
    hooks = Hooks(k)
    outcomes = []
    for round_ in range(ROUNDS):
        held = {"it": row.get("subject", row["make"])(k)}
        if "setup" in row:
            row["setup"](k, held)
        else:
            held["other"] = row["make"](k)
        inside = Inside(k, row, p["action"], held)
        if p["action"] == "collect":
            # The other object sits in a cycle that only the collection inside the call frees.
            Finalized(held["other"], inside.frame_of_it)
        hooks.install(hook, inside)
        inside.armed = True
        try:
            call(k, held["it"])
            outcomes.append("returned")
        except Exception as e:  # noqa: BLE001 - looked at
            if not _clear(e):
                wrong(f"round {round_}: the call raised {type(e).__name__}: {e}")
                return
            outcomes.append(f"{type(e).__name__}: {str(e)[:80]}")
        finally:
            inside.armed = False
            hooks.remove()
        if not inside.ran:
            wrong(f"round {round_}: the hook never ran inside the call")
            return
        for e in inside.raised:
            if not _clear(e):
                wrong(f"round {round_}: inside the hook: {type(e).__name__}: {e}")
                return
            outcomes.append(f"inside: {type(e).__name__}: {str(e)[:80]}")
        try:
            if "it" in held and "subject" not in row:
                row["frame"](k, held["it"])
            row["frame"](k, row["make"](k) if "subject" not in row else row["subject"](k))
        except Exception as e:  # noqa: BLE001
            wrong(f"round {round_}: after the call: {type(e).__name__}: {e}")
            return
        del inside
        held.clear()
        gc.collect()
    for line in sorted(set(outcomes)):
        print(f"  {line}", flush=True)
    print("reentrance: done", flush=True)


def _extend_kit(k):
    """What the rows need beyond the lifetimes kit: a target nothing reads, windows' pixels."""
    k.unread_target = _target(k)
    pixels = {}

    def window_pixels_of(window):
        size = window.GetWidth() * window.GetHeight() * 3
        if size not in pixels:
            pixels[size] = k.np.zeros(size, k.np.uint8)
        return pixels[size]

    k.window_pixels_of = window_pixels_of
    windows = []

    def bridge_window():
        if not windows:
            windows.append(k.window())
        return windows[0]

    k.bridge_window = bridge_window

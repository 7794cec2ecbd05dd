#!/usr/bin/env python3
"""Program shapes around the calls of `kinevo._studio`: not one hostile argument, but the way a
program is built around good calls. Each shape runs in child interpreters and must end as a sound
program ends: with its own exit status, on time, and with the outcome the shape checks.

    hostile_shapes.py [--jobs N] [--only SHAPE ...] [--seconds-per-run S]
    hostile_shapes.py --child SHAPE 'JSON parameters'     one run, as the harness starts it

Shapes (the calls come from introspection, as in hostile_surface):
  two-interfaces   two HeadlessUi, each driven by its own thread; and the main thread drawing the
                   ux panels into one interface while a worker drives another (frame starts and
                   context changes refused beside another thread's frame are tried again)
  daemon-exit      a daemon thread looping each method, function and constructor with good
                   arguments while the interpreter exits with status 3
  fork             fork() with every kind of live object: the child using each kind's methods,
                   dropping every object, just exiting, or making its own context; the parent
                   renders and reads pixels after each
  worker-upload    a worker uploading images or pushing input while the main thread draws frames
                   and renders
  capacities       each size field of each config a Context.create_* method takes set to its
                   largest int, made, then the engine asked to keep up (two ModelDecorations
                   updates with no frame between, a render): refused or made, never a hang
  fork-beside-render
                   a thread drawing in a loop with its own context while the main thread forks a
                   child that makes its own context and draws, or makes and steps a batch, keeps
                   them and exits with status 3; or does the same through multiprocessing's fork
                   start method
  callbacks        a callback that raises, returns the wrong type or takes the wrong arguments in
                   every callback slot, through kinevo.step and StepControl.advance: the engine's
                   error must carry the callback's exception as its cause, and no step whose
                   callback failed may report OK
  callback-stops   Ctrl-C (a real SIGINT, sent from the callback or from a timer thread) and
                   sys.exit(7) inside a control callback, through kinevo.step and
                   StepControl.advance: KeyboardInterrupt reaches the caller as itself, round
                   after round, and the exit ends the process with status 7
  upload-oom       image uploads (headless interface, Dear ImGui bridge) and texture and mesh
                   data copies of 1024x1024 RGBA pixels while the address space is nearly used up
                   (RLIMIT_AS): MemoryError, then the same calls and frames work once memory is
                   back. Under the sanitizer (whose shadow memory needs the address space) the cap
                   is left out and only the calls after it run

  fork-beside-held a fork while another thread holds a frame, the windows' turn, a Dear ImGui
                   context or a batch call; the child makes and uses an object of each kind
                   (hostile_shapes_fork_held.py)
  frame-threads    a frame drawn on one thread while another thread ends, renders or waits beside
                   it: the main thread draws the ux panels into Window frames while a daemon
                   thread loops window.Present ("present"), or into an interface's frames while
                   another thread loops that interface's end_frame ("end-frame"); a render thread
                   with its own context loops ImguiBridge.update, and uploads of good and of
                   mismatched sizes (which must raise kinevo.EngineError), beside the main
                   thread's Window frames ("update+upload"); an idle interface's new_frame and
                   end_frame loop on another thread beside an interface's frames ("idle": False
                   after a wait of at least 9 ms, and None, never an error). Refusals of a frame
                   start, end or drawing call are clean ends of that call
  hook-errors      a warning hook that a batch step runs on a worker or on the calling thread
                   makes Studio calls that fail: each raises the error it raises on the main
                   thread, type and text (hostile_shapes_hook_errors)

  fork-first-batch a thread making and stepping the process's first Batch while the main thread
                   forks again and again; each child makes and steps a batch of its own

  fork-beside-reports, exit-beside-modules
                   what a fork and an exit wait for (hostile_shapes_waits): forks beside renders
                   that report to a Python log handler, whose children must draw; a script ending
                   beside long calls of several modules, which must exit with its status within
                   15 s of its end
  fork-beside-environment
                   one to three threads calling C's setenv, unsetenv or putenv in a loop while the
                   main thread (a render Context made or not, MESA_SHADER_CACHE_DISABLE set before
                   the import or not) forks children that only end and children that make a
                   Context and render once: none may hang (hostile_shapes_fork_env)

  fork-beside-first-window, fork-beside-window-churn, fork-beside-silent-display
                   forks beside SDL's start and end (hostile_shapes_fork_windows): a fresh process
                   forking 0 to 0.1 s after a thread began its first Window, whose child makes a
                   Window; 30 children, each making a Window, forked beside a thread that makes
                   and drops Windows in a loop; a fork beside SDL's start, or a render Context
                   being made, on a display that never answers. Each child's Window works or is
                   refused at once with the documented error, never hangs, and the parent lives on

  daemon-render-exit, fork-amid-first-context
                   the two ends of a process beside a context's life (hostile_shapes_render_exit):
                   a daemon thread looping over a context made, drawn with and dropped (alone, or
                   with a window it draws into) while the script sleeps 1 to 3 s and exits with
                   status 3; a child, forked while another thread makes the first context, that
                   only exits with status 0 (amid the making on a machine busy enough to keep it
                   past the fork's wait)

A run ends as "ok", "death" (a signal, an abort, an exit status other than the expected one),
"hang" (no end within its bounds: the child's own processor time and time asleep, which a busy
machine does not stretch) or "wrong" (the child ended but the outcome
it checks is not there). The last line gives the totals per shape: runs, deaths, hangs, wrong.
"""
import argparse
import collections
import dataclasses
import importlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import hostile_shapes_bridge
import hostile_shapes_hook_errors
import hostile_shapes_images
import hostile_shapes_lifetimes
import hostile_shapes_reentrance
import hostile_shapes_reentrance_ui
import hostile_surface

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(1, os.path.dirname(os.path.dirname(HERE)))  # the tests folder: process_ends
import child_bounds  # noqa: E402
import process_ends  # noqa: E402
from loop_gate import LoopGate  # noqa: E402
PYTHON = "/usr/bin/python3"
EXIT_STATUS = 3  # the status the daemon-exit children end with
# The processor time a daemon-exit child may use before it counts as spinning without end.
DAEMON_EXIT_CPU_SECONDS = 120


@dataclasses.dataclass
class Run:
    shape: str
    label: str
    params: dict
    # The run is bounded by the child's own use of time (child_bounds), never by the wall clock:
    # it hangs once one process of the child has used `cpu_seconds` of processor time (None:
    # child_bounds.CPU_SECONDS), or once the child, with what it forked, has spent `timeout`
    # seconds with every thread asleep; the time it is kept off the processor by other work on
    # the machine counts for neither.
    timeout: float
    expect_rc: int = 0
    cpu_seconds: float = None


@dataclasses.dataclass
class Outcome:
    run: Run
    how: str  # "ok", "death", "hang", "wrong"
    detail: str = ""
    seconds: float = 0.0


# ---------------------------------------------------------------------------------------------
# The runs of each shape (in the harness's own process)


def _listing():
    sys.path.insert(0, HERE)
    import hostile_run

    return hostile_run.list_surface()


def _chunks(items, size):
    return [items[i:i + size] for i in range(0, len(items), size)]


def runs_two_interfaces(listing, scale):
    seconds = 6.0 * scale
    return [Run("two-interfaces", variant, dict(variant=variant, seconds=seconds),
                timeout=60 + seconds * 4) for variant in ("ui+ui", "ux+ui")]


def runs_daemon_exit(listing, scale):
    """Bounded by the child's own time: its twelve looping threads and the exiting main thread
    take turns at the interpreter lock, and on a loaded machine each turn waits for a processor,
    so the child's wall time grows with the machine's load (a child that needs 2 s of processor
    time took 15 s of wall time on 2 cores shared by twelve children)."""
    ids = [t["id"] for t in listing["targets"]
           if t["kind"] in ("method", "function", "constructor")]
    return [Run("daemon-exit", f"{group[0]} .. ({len(group)})", dict(targets=group, settle=0.4),
                timeout=90, expect_rc=EXIT_STATUS, cpu_seconds=DAEMON_EXIT_CPU_SECONDS)
            for group in _chunks(ids, 12)]


def runs_fork(listing, scale):
    owners = sorted({t["owner"] for t in listing["targets"]
                     if t["owner"] and t["kind"] in ("method", "getter")})
    runs = [Run("fork", f"use {group[0]} .. ({len(group)})", dict(variant="use", classes=group),
                timeout=240) for group in _chunks(owners, 8)]
    runs += [Run("fork", variant, dict(variant=variant, classes=owners), timeout=240)
             for variant in ("drop", "exit", "new")]
    return runs


def runs_worker_upload(listing, scale):
    seconds = 8.0 * scale
    return [Run("worker-upload", variant, dict(variant=variant, seconds=seconds, limit=10.0),
                timeout=60 + seconds * 4) for variant in ("upload", "input", "bridge")]


def runs_capacities(listing, scale):
    """One run per int parameter of each struct a create_* method of the context takes."""
    by_id = {t["id"]: t for t in listing["targets"]}
    runs = []
    for t in listing["targets"]:
        if t["owner"] != "Context" or not t["id"].split(".")[-1].startswith("create_"):
            continue
        config = t["params"][0]["type"].split(".")[-1] if t["params"] else None
        ctor = by_id.get(f"_render_filament.{config}.__init__")
        for p in (ctor or {}).get("params", []):
            if "SupportsInt" in p["type"]:
                runs.append(Run("capacities", f"{t['id']}({config}.{p['name']}=2**31-1)",
                                dict(create=t["id"].split(".")[-1], config=config,
                                     field=p["name"]), timeout=90))
    return runs


def runs_fork_beside_render(listing, scale):
    return [Run("fork-beside-render", f"{way} {work}", dict(way=way, work=work), timeout=150)
            for way in ("fork", "multiprocessing") for work in ("context", "batch")]


def runs_callbacks(listing, scale):
    return [Run("callbacks", slot, dict(slot=slot), timeout=120)
            for slot in listing["callback_slots"]]


def runs_callback_stops(listing, scale):
    runs = []
    for way in ("step", "advance"):
        runs += [Run("callback-stops", f"SIGINT ({delivery}) via {way}",
                     dict(variant="sigint", delivery=delivery, way=way, rounds=20), timeout=120)
                 for delivery in ("kill", "timer")]
        runs.append(Run("callback-stops", f"sys.exit(7) via {way}", dict(variant="exit", way=way),
                        timeout=60, expect_rc=7))
    return runs


def runs_upload_oom(listing, scale):
    return [Run("upload-oom", variant, dict(variant=variant), timeout=120)
            for variant in ("headless", "bridge", "data")]


def runs_frame_threads(listing, scale):
    seconds = 6.0 * scale
    return [Run("frame-threads", variant, dict(variant=variant, seconds=seconds),
                timeout=60 + seconds * 4)
            for variant in ("present", "end-frame", "update+upload", "idle")]


def _from_frames(name):
    """A function of hostile_shapes_frames, which imports this module: looked up when called."""
    return lambda *args: getattr(importlib.import_module("hostile_shapes_frames"), name)(*args)


def _from_fork_windows(name):
    """A function of hostile_shapes_fork_windows, which imports this module."""
    return lambda *args: getattr(importlib.import_module("hostile_shapes_fork_windows"),
                                 name)(*args)


SHAPES = {
    "two-interfaces": runs_two_interfaces,
    "daemon-exit": runs_daemon_exit,
    "fork": runs_fork,
    "worker-upload": runs_worker_upload,
    "capacities": runs_capacities,
    "fork-beside-render": runs_fork_beside_render,
    "callbacks": runs_callbacks,
    "callback-stops": runs_callback_stops,
    "upload-oom": runs_upload_oom,
    "frame-threads": runs_frame_threads,
    "lifetimes": hostile_shapes_lifetimes.runs_lifetimes,
    "reentrance": hostile_shapes_reentrance.runs_reentrance,
    "frame-drop": _from_frames("runs_frame_drop"),
    "frame-turns": _from_frames("runs_frame_turns"),
    "update-no-frame": _from_frames("runs_update_no_frame"),
    "bridge-unrendered": hostile_shapes_bridge.runs_bridge_unrendered,
    "bridge-upload": hostile_shapes_bridge.runs_bridge_upload,
    "hooks-in-interfaces": hostile_shapes_reentrance_ui.runs_hooks_in_interfaces,
    "construction-retry": hostile_shapes_reentrance_ui.runs_construction_retry,
    "bridge-replace": hostile_shapes_images.runs_bridge_replace,
    "bridge-drop-uploads": hostile_shapes_images.runs_bridge_drop_uploads,
    "bridge-reentry": hostile_shapes_images.runs_bridge_reentry,
    "bridge-interfaces": hostile_shapes_images.runs_bridge_interfaces,
    "fork-beside-making":
        lambda *a: importlib.import_module("hostile_shapes_fork_making").runs_fork_beside_making(*a),
    "fork-beside-held":
        lambda *a: importlib.import_module("hostile_shapes_fork_held").runs_fork_beside_held(*a),
    "hook-errors": hostile_shapes_hook_errors.runs_hook_errors,
    "fork-first-batch":
        lambda *a: importlib.import_module("hostile_shapes_fork_batch").runs_fork_first_batch(*a),
    "fork-beside-reports":
        lambda *a: importlib.import_module("hostile_shapes_waits").runs_fork_beside_reports(*a),
    "exit-beside-modules":
        lambda *a: importlib.import_module("hostile_shapes_waits").runs_exit_beside_modules(*a),
    "fork-beside-environment": lambda *a: importlib.import_module(
        "hostile_shapes_fork_env").runs_fork_beside_environment(*a),
    "fork-beside-first-window": _from_fork_windows("runs_fork_beside_first_window"),
    "fork-beside-window-churn": _from_fork_windows("runs_fork_beside_window_churn"),
    "fork-beside-silent-display": _from_fork_windows("runs_fork_beside_silent_display"),
    "daemon-render-exit": lambda *a: importlib.import_module(
        "hostile_shapes_render_exit").runs_daemon_render_exit(*a),
    "fork-amid-first-context": lambda *a: importlib.import_module(
        "hostile_shapes_render_exit").runs_fork_amid_first_context(*a),
}


# ---------------------------------------------------------------------------------------------
# Running them


def _wait_within_bounds(proc, run):
    """(the child's exit status, None), or (None, why it counts as hung) (child_bounds)."""
    watch = child_bounds.Watch(proc.pid, run.timeout,
                               run.cpu_seconds or child_bounds.CPU_SECONDS)
    while True:
        try:
            return proc.wait(timeout=child_bounds.POLL_SECONDS), None
        except subprocess.TimeoutExpired:
            hung = watch.hung()
            if hung:
                return None, hung


def _kill(proc):
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass


def run_one_child(shape, params, cwd):
    """One run of `shape` with `params` in a child interpreter of a session of its own, as a test
    runs it, within the bounds of child_bounds: (its exit status, its output). Everything it
    started ends with it; child_bounds.ChildHung when it counts as hung, SignalDeath when a signal
    ends it."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    child = process_ends.run(
        [PYTHON, os.path.join(HERE, "hostile_shapes.py"), "--child", shape, json.dumps(params)],
        cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return child.returncode, child.stdout


def default_jobs():
    """Children at a time: one more than the processors. A run is bounded by its child's own
    processor and sleep time, never by the time it waits for a processor, and most runs spend most
    of their time asleep (a deadline, a join, a display), so a few more children than processors
    keep them busy: on two processors, 3 at a time take the shapes less than half as long as 1."""
    return int(os.environ.get("KV_HOSTILE_JOBS", child_bounds.processors() + 1))


class ShapeRunner:
    """Runs the children, at most `jobs` at a time; every live child is ended on the way out."""

    def __init__(self, jobs):
        self.jobs = jobs
        self.lock = threading.Lock()
        self.live = set()

    def run_one(self, run):
        tmp = tempfile.mkdtemp(prefix="hostile-shape-")
        env = dict(os.environ, HOME=tmp, XDG_CONFIG_HOME=tmp, TMPDIR=tmp,
                   PYTHONDONTWRITEBYTECODE="1")
        if run.shape.startswith("!"):  # planted ends load no module: the sanitizer stays out
            env.pop("LD_PRELOAD", None)
        start = time.monotonic()
        out_path = os.path.join(tmp, "out")
        with open(out_path, "wb") as out:
            proc = process_ends.start(
                [PYTHON, os.path.abspath(__file__), "--child", run.shape, json.dumps(run.params)],
                stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, cwd=tmp,
                env=env, start_new_session=True)
        with self.lock:
            self.live.add(proc)
        try:
            rc, hung = _wait_within_bounds(proc, run)
        finally:
            _kill(proc)  # the child's session: it and anything it forked
            proc.wait()
            with self.lock:
                self.live.discard(proc)
        with open(out_path, errors="replace") as f:
            text = f.read()
        shutil.rmtree(tmp, ignore_errors=True)
        seconds = time.monotonic() - start
        wrong = [line[len("WRONG "):] for line in text.splitlines() if line.startswith("WRONG ")]
        tail = " | ".join(line for line in text.strip().splitlines()[-6:] if line.strip())
        if rc is None:
            how, detail = "hang", f"{hung}: {tail[-400:]}"
        elif rc != run.expect_rc:
            name = process_ends.described_code(rc)
            how, detail = "death", f"{name}, expected exit({run.expect_rc}): {tail[-400:]}"
        elif wrong:
            how, detail = "wrong", "; ".join(wrong)[:600]
        else:
            how, detail = "ok", ""
        return Outcome(run, how, detail, seconds)

    def run_all(self, runs):
        queue = collections.deque(runs)
        outcomes = []

        def worker():
            while True:
                with self.lock:
                    if not queue:
                        return
                    run = queue.popleft()
                outcome = self.run_one(run)
                with self.lock:
                    outcomes.append(outcome)

        threads = [threading.Thread(target=worker, daemon=True) for _ in range(self.jobs)]
        try:
            for t in threads:
                t.start()
            for t in threads:
                t.join()
        finally:
            with self.lock:
                live = list(self.live)
            for proc in live:
                _kill(proc)
        return outcomes


def totals(outcomes):
    """{shape: Counter(runs=, death=, hang=, wrong=, ok=)}"""
    per = collections.defaultdict(collections.Counter)
    for o in outcomes:
        per[o.run.shape]["runs"] += 1
        per[o.run.shape][o.how] += 1
    return per


def report(outcomes, out=None):
    out = out or sys.stdout
    for o in sorted(outcomes, key=lambda o: (o.run.shape, o.run.label)):
        if o.how != "ok":
            print(f"  {o.run.shape}: {o.run.label} -> {o.how}: {o.detail}", file=out)
    for shape, c in sorted(totals(outcomes).items()):
        print(f"shapes: {shape:15s} runs {c['runs']}, deaths {c['death']}, hangs {c['hang']}, "
              f"wrong {c['wrong']}", file=out)
    for shape, reason in sorted(left_out().items()):
        print(f"shapes: {shape:15s} left out under the sanitizer: {reason}", file=out)


def sanitized():
    """Whether this process runs with the sanitizer's runtime preloaded (scripts/run-sanitized-tests
    sets that up for the interpreter and its children)."""
    return "libasan" in os.environ.get("LD_PRELOAD", "")


# Whole shapes the sanitizer run cannot hold, each with the reason. Shapes that fork beside another
# thread's allocations: the sanitizer's runtime (GCC 12's) takes no lock of its allocator around
# fork(), so a child forked while that thread allocates inherits the allocator's lock held and
# waits for it forever in its first allocation. (fork-beside-render forks between the drawing
# thread's frames instead, and fork-beside-held leaves out only its batch-call holder.)
_FORKS_BESIDE_ALLOCATIONS = ("a child forked while another thread allocates inherits the "
                             "sanitizer allocator's lock held")
LEFT_OUT_UNDER_SANITIZER = {
    "fork-beside-making": _FORKS_BESIDE_ALLOCATIONS,
    "fork-beside-reports": _FORKS_BESIDE_ALLOCATIONS,
    "fork-first-batch": _FORKS_BESIDE_ALLOCATIONS,
    # Its looping threads run Python code, which allocates.
    "fork-beside-environment": _FORKS_BESIDE_ALLOCATIONS,
    "fork-beside-first-window": _FORKS_BESIDE_ALLOCATIONS,
    "fork-beside-window-churn": _FORKS_BESIDE_ALLOCATIONS,
    "fork-amid-first-context": _FORKS_BESIDE_ALLOCATIONS,
}


def left_out():
    """{shape: reason} of the shapes this process does not run."""
    return LEFT_OUT_UNDER_SANITIZER if sanitized() else {}


def make_runs(only=None, scale=1.0):
    listing = _listing()
    runs = []
    for name, make in SHAPES.items():
        if (not only or name in only) and name not in left_out():
            runs.extend(make(listing, scale))
    return runs


# ---------------------------------------------------------------------------------------------
# The children


def _wrong(text):
    print(f"WRONG {text}", flush=True)


def _world():
    return hostile_surface.World(tempfile.mkdtemp(prefix="hostile-world-"))


def _good_case(world, target_id):
    t = world.targets[target_id]
    return dict(t=target_id, recv="new" if t.kind == "constructor" else "good",
                args=["good"] * len(t.params), mode="plain")


def _call(world, case):
    import hostile_child

    try:
        return hostile_child.run_case(world, case)
    except BaseException:  # noqa: BLE001 - errors are good outcomes here
        return None


def _session(ui):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(HERE))),
                                    "tools"))
    from studio_client.client import HELLO, encode_input

    ui.start_session(HELLO)
    return lambda: encode_input(viewport=(320, 240))


# What a frame start or a change of the current contexts is refused with while another thread's
# frame is in progress: a clean end of that call, tried again.
FRAME_OF_ANOTHER_THREAD = "Another thread's Dear ImGui frame is in progress"


def _unless_refused(call):
    """Calls `call`; False when another thread's frame refused it."""
    try:
        call()
        return True
    except RuntimeError as e:
        if not str(e).startswith(FRAME_OF_ANOTHER_THREAD):
            raise
        time.sleep(0.001)
        return False


def _drive(ui, stop, draw=None, before=None):
    """Frames of `ui` until `stop`; returns how many ran and the longest end_frame."""
    snapshot = _session(ui)
    frames, longest = 0, 0.0
    while time.monotonic() < stop:
        ui.push_input(snapshot())
        if before and not _unless_refused(before):
            continue
        began = []
        if not _unless_refused(lambda: began.append(ui.new_frame())):
            continue
        if began[0]:
            if draw:
                draw()
            began = time.monotonic()
            ui.end_frame()
            longest = max(longest, time.monotonic() - began)
            frames += 1
        ui.take_messages()
    return frames, longest


def child_two_interfaces(p):
    from kinevo import _studio

    hu, ux = _studio.headless_ui, _studio.ux
    stop = time.monotonic() + p["seconds"]
    worker_uis = [hu.HeadlessUi(f"worker {i}") for i in range(2)]
    workers = [hostile_surface.start_thread(lambda ui=ui: _drive(ui, stop), daemon=False)
               for ui in worker_uis]
    made = []
    while not _unless_refused(lambda: made.append(hu.HeadlessUi("main"))):
        pass
    main_ui = made[0]
    if p["variant"] == "ui+ui":
        frames = _drive(main_ui, stop)[0]
    else:
        world = _world()
        panels = [_good_case(world, tid) for tid, t in world.targets.items()
                  if t.kind == "function" and t.module == "ux" and tid.endswith("_gui")]

        def select():
            ux.set_imgui_context(main_ui.get_context())
            ux.set_implot_context(main_ui.get_implot_context())

        def draw():
            for case in panels:
                _call(world, case)

        frames = _drive(main_ui, stop, draw=draw, before=select)[0]
    for worker, box in workers:
        worker.join()
        if "error" in box:
            _wrong(f"a worker's interface raised {box['error']!r}")
        elif box["value"][0] == 0 or frames == 0:
            _wrong(f"frames: main {frames}, worker {box['value'][0]}")
    for ui in worker_uis + [main_ui]:
        ui.end_session()


def child_daemon_exit(p):
    world = _world()
    cases = [_good_case(world, tid) for tid in p["targets"] if tid in world.targets]
    for case in cases:  # the objects are made before the threads share them
        _call(world, case)

    def loop(case):
        # At the lowest priority of the process, so that the main thread, and a thread it starts,
        # get the processor beside them: on a loaded machine a thread being started stayed
        # runnable without it while these looped on (42 s of their processor time in one child),
        # and the interpreter lock, which they pass among themselves, seldom reached the exiting
        # thread. They still loop through the whole exit.
        os.setpriority(os.PRIO_PROCESS, threading.get_native_id(), 19)
        while True:
            _call(world, case)

    for case in cases:
        threading.Thread(target=loop, args=(case,), daemon=True).start()
    time.sleep(p["settle"])
    sys.exit(EXIT_STATUS)


def _render_check(rf, ctx):
    """Renders a target and reads it back; the clear colour's alpha says pixels came."""
    import numpy as np

    scene = ctx.create_scene(rf.SceneParams())
    cam = rf.Camera(pos=(0, 0, 5), forward=(0, 0, -1), up=(0, 1, 0), frustum_bottom=-0.5,
                    frustum_top=0.5, frustum_near=1, frustum_far=100)
    target = ctx.create_render_target(rf.RenderTargetConfig(32, 32))
    pixels = np.zeros((32, 32, 4), np.uint8)
    read = rf.ReadRequest(target)
    read.set_buffer(pixels)
    ctx.render([rf.RenderRequest(scene, cam, rf.Rect(0, 0, 32, 32), target)], [read])
    return int(pixels[0, 0, 3]) == 255


def _fork_child(in_child):
    """Forks; the child runs `in_child` and ends as it ends (SystemExit passes through), or with
    status 4 after printing what it raised. Returns the child's pid."""
    pid = process_ends.fork()
    if pid == 0:
        try:
            in_child()
        except SystemExit:
            raise
        except BaseException as e:  # noqa: BLE001
            print(f"child raised {e!r}", flush=True)
            os._exit(4)
    return pid


def _wait_child(pid):
    """The forked child's end ("exit(N)", "SIGx") or "hang" when it counts as hung
    (process_ends.wait_while_working: it is then killed)."""
    status = process_ends.wait_while_working(pid)
    return "hang" if status is None else process_ends.described(status)


def child_fork(p):
    import gc

    world = _world()
    rf = world.rf
    for name in p["classes"]:
        try:
            world.instance(name)
        except BaseException:  # noqa: BLE001 - a kind that cannot be made here is left out
            pass
    ctx = world.instance("Context")
    if not _render_check(rf, ctx):
        _wrong("the parent could not render before fork()")
        return
    targets = [t for t in world.targets.values()
               if t.owner in p["classes"] and t.kind in ("method", "getter")]

    def in_child():
        variant = p["variant"]
        if variant == "use":
            for t in targets:
                _call(world, _good_case(world, t.id))
        elif variant == "drop":
            world.cache.clear()
            gc.collect()
        elif variant == "new":
            fresh = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
            if not _render_check(rf, fresh):
                os._exit(5)
            del fresh
        sys.exit(0)

    how = _wait_child(_fork_child(in_child))
    if how != "exit(0)":
        _wrong(f"forked child ({p['variant']}) ended {how}")
    if not _render_check(rf, ctx):
        _wrong("the parent could not render after fork()")


def child_worker_upload(p):
    from kinevo import _studio

    hu = _studio.headless_ui
    world = _world()
    rf = world.rf
    ctx = world.instance("Context")
    ui = hu.HeadlessUi("main")
    stop = time.monotonic() + p["seconds"]
    image = bytes(16 * 16 * 4)
    variant = p["variant"]
    if variant == "bridge":
        bridge = world.instance("ImguiBridge")

    def work():
        n = 0
        while time.monotonic() < stop:
            try:
                if variant == "upload":
                    ui.upload_image(n % 5, image, 16, 16, 4)  # id 0 adds an image
                elif variant == "input":
                    ui.push_input(snapshot())
                else:
                    bridge.upload_image(n % 5, image, 16, 16, 4)
            except BaseException:  # noqa: BLE001 - refusals are fine; ends and hangs are not
                pass
            n += 1
        return n

    snapshot = _session(ui)
    worker, box = hostile_surface.start_thread(work, daemon=False)
    rendered = []
    frames, longest = _drive(ui, stop, before=lambda: rendered.append(_render_check(rf, ctx)))
    worker.join()
    if "error" in box:
        _wrong(f"the worker raised {box['error']!r}")
    if longest > p["limit"]:
        _wrong(f"end_frame took {longest:.1f} s while the worker ran")
    if not all(rendered) or not frames:
        _wrong(f"frames {frames}, renders with pixels {sum(rendered)} of {len(rendered)}")
    ui.end_session()


def child_capacities(p):
    import kinevo

    world = _world()
    rf = world.rf
    ctx = world.instance("Context")
    config = world.instance(p["config"])
    try:
        setattr(config, p["field"], 2**31 - 1)
    except TypeError:  # a narrower field: the value never reaches the context
        return
    made = None
    try:
        made = getattr(ctx, p["create"])(config)
    except (ValueError, RuntimeError):  # refused: what a context cannot hold
        pass
    model = world.instance("KvModel")
    data = world.instance("KvData")
    kinevo.forward(model, data)
    decorations = rf.ModelDecorations(ctx, world.instance("Scene"), model)
    opt, perturb, camera = kinevo.KvVisOption(), kinevo.KvPerturb(), kinevo.KvCamera()
    for _ in range(2):
        decorations.update(data, opt.raw, perturb.raw, camera.raw, rf.Rect(0, 0, 8, 8), [])
    if not _render_check(rf, ctx):
        _wrong(f"no pixels after {p['create']} made {made!r}")


_forked_kept = []  # what a forked child made, alive until its exit


def _forked_work(work):
    """The child's work beside the parent's drawing thread; the child ends with status 3."""
    from kinevo import _studio

    rf = _studio._render_filament
    if work == "context":
        ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
        _forked_kept.append(ctx)
        if not _render_check(rf, ctx):
            os._exit(5)
    else:
        import kinevo
        from kinevo._batch import Batch

        batch = Batch(kinevo.load_model("sample"), 4, nthread=2, persistent=True)
        _forked_kept.append(batch)
        if batch.step(nstep=3) != 0:
            os._exit(5)
    sys.exit(EXIT_STATUS)


def child_fork_beside_render(p):
    from kinevo import _studio

    rf = _studio._render_filament
    gate = LoopGate()  # the drawing thread waits while the child is waited for
    rendered = []
    # The sanitizer's runtime (GCC 12's) does not take its allocator's locks across fork(): a
    # child forked while the drawing thread allocates waits for them forever. Under it, the fork
    # falls between two frames; the drawing thread and its engine's threads live on.
    between_frames = threading.Lock()

    def draw():
        ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
        while gate.next():
            with between_frames:
                rendered.append(_render_check(rf, ctx))

    drawer = threading.Thread(target=draw)
    drawer.start()
    try:
        while len(rendered) < 3 and drawer.is_alive():
            time.sleep(0.01)
        if sanitized():
            between_frames.acquire()
        if p["way"] == "fork":
            def in_child():
                if sanitized():
                    between_frames.release()
                _forked_work(p["work"])

            pid = _fork_child(in_child)
            if sanitized():
                between_frames.release()
            gate.hold()
            how = _wait_child(pid)
        else:
            process = process_ends.start_forked_process(_forked_work, (p["work"],))
            if sanitized():
                between_frames.release()
            gate.hold()
            code = process_ends.join_while_working(process)
            how = "hang" if code is None else process_ends.described_code(code)
        if how != f"exit({EXIT_STATUS})":
            _wrong(f"forked child ({p['way']}, {p['work']}) ended {how}")
    finally:
        gate.stop()
        drawer.join()
    if not rendered or not all(rendered):
        _wrong(f"the drawing thread rendered {sum(rendered)} of {len(rendered)} frames")


# The callback slots whose failure must reach the caller, and the bad callbacks each is given
# (the memory and warning hooks are only run: their failures must leave the process whole).
_VOID_SLOTS = ("kvcb_control", "kvcb_passive", "kvcb_sensor")
_VALUE_SLOTS = {"kvcb_act_dyn": 0.0, "kvcb_act_gain": 0.0, "kvcb_act_bias": 0.0,
                "kvcb_contactfilter": 0, "kvcb_time": 0.0}
_ARITY = {"kvcb_time": 0, "kvu_user_warning": 1, "kvu_user_malloc": 1, "kvu_user_free": 1,
          "kvcb_control": 2, "kvcb_passive": 2, "kvcb_sensor": 3, "kvcb_act_dyn": 3,
          "kvcb_act_gain": 3, "kvcb_act_bias": 3, "kvcb_contactfilter": 4}


def _bad_callbacks(slot, calls):
    """[(label, callable, checked)]: `checked` when its failure must reach the caller."""

    def raises(*args):
        calls.append(1)
        raise RuntimeError("boom in my callback")

    def wrong_type(*args):
        calls.append(1)
        return "not a number"

    # One parameter too many: Python refuses the call before the body runs.
    n = _ARITY.get(slot, 2) + 1
    wrong_arity = eval("lambda " + ", ".join(f"a{i}" for i in range(n)) + ": None")
    checked = slot in _VOID_SLOTS or slot in _VALUE_SLOTS
    return [("raises", raises, checked), ("wrong type", wrong_type, slot in _VALUE_SLOTS),
            ("wrong arity", wrong_arity, checked)]


def child_callbacks(p):
    import kinevo
    from kinevo import _studio

    slot, sim = p["slot"], _studio.sim
    setter = getattr(kinevo._callbacks, "set_" + slot)
    models = [kinevo.load_model(name) for name in ("sample", "fixture_pendulum")]

    def is_called(model):
        """Whether a step of `model` calls this slot (a sound callback counts)."""
        if slot not in _VOID_SLOTS and slot not in _VALUE_SLOTS:
            return False
        count = []
        value = _VALUE_SLOTS.get(slot)
        setter(lambda *args: count.append(1) or value)
        try:
            kinevo.step(model, kinevo.KvData(model), 5)
        finally:
            setter(None)
        return bool(count)

    try:
        setter(lambda *args: None)
        setter(None)
    except TypeError:  # a slot that takes C function pointers only: refused, nothing to run
        return
    calls = []
    for model in models:
        called = is_called(model)
        for label, bad, checked in _bad_callbacks(slot, calls):
            for way in ("step", "advance"):
                data = kinevo.KvData(model)
                # Made before the bad callback goes in: its constructor writes the Studio's own
                # timer into kvcb_time, which would take a bad timer out before it could fail.
                control = sim.StepControl()
                del calls[:]
                error, status = None, None
                setter(bad)
                try:
                    if way == "step":
                        kinevo.step(model, data, 5)
                    else:
                        status = control.advance(model, data)
                except BaseException as e:  # noqa: BLE001 - looked at below
                    error = e
                finally:
                    setter(None)
                if not (checked and called):
                    continue
                where = f"{label} callback via {way}"
                if error is None:
                    if way == "step" or status == sim.StepStatus.OK:
                        _wrong(f"{where}: no error, status {status}")
                    continue
                cause = error.__cause__
                if label == "raises":
                    sound = isinstance(cause, RuntimeError) and "boom in my callback" in str(cause)
                else:
                    sound = isinstance(cause, Exception)
                if not sound:
                    _wrong(f"{where}: {type(error).__name__}({error}) has the cause {cause!r}")
        # The slot is empty again: a good step raises nothing stale.
        try:
            kinevo.step(model, kinevo.KvData(model), 2)
            sim.StepControl().advance(model, kinevo.KvData(model))
        except BaseException as e:  # noqa: BLE001
            _wrong(f"a good step after the bad callbacks raised {e!r}")


def child_callback_stops(p):
    import kinevo
    from kinevo._studio import sim

    # Ctrl-C as an interactive program gets it, also when the harness runs where SIGINT is
    # ignored (a background job of a script), which the child inherits.
    signal.signal(signal.SIGINT, signal.default_int_handler)

    model = kinevo.load_model("sample")

    def run_steps(control_callback):
        data, control = kinevo.KvData(model), sim.StepControl()
        kinevo.set_kvcb_control(control_callback)
        try:
            if p["way"] == "step":
                kinevo.step(model, data, 10)
            else:
                while True:
                    control.advance(model, data)
        finally:
            kinevo.set_kvcb_control(None)

    if p["variant"] == "exit":
        run_steps(lambda m, d: sys.exit(7))
        _wrong("sys.exit(7) in the callback did not end the program")
        return

    def interrupted(m, d):
        if p["delivery"] == "kill":
            os.kill(os.getpid(), signal.SIGINT)
        else:
            threading.Timer(0.02, os.kill, (os.getpid(), signal.SIGINT)).start()
        while True:  # the signal ends the wait
            time.sleep(0.005)

    for round_ in range(p["rounds"]):
        try:
            run_steps(interrupted)
            _wrong(f"round {round_}: the step ended without an error")
        except KeyboardInterrupt:
            pass
        except BaseException as e:  # noqa: BLE001
            _wrong(f"round {round_}: {e!r} (cause {e.__cause__!r}) instead of KeyboardInterrupt")
    try:
        kinevo.step(model, kinevo.KvData(model), 2)  # nothing stale after the interrupts
    except BaseException as e:  # noqa: BLE001
        _wrong(f"a good step after the interrupts raised {e!r}")


def _fixed_mmap_threshold():
    """Large allocations from fresh mappings, so that a cap on the address space fails them
    whatever was freed before (glibc otherwise raises the threshold after large frees). One arena
    for every thread: an allocation that fails in its arena is tried again in another, and an
    arena left by a thread that ended (the driver's, while a render context is made) still has
    room reserved that the cap does not count."""
    import ctypes

    M_MMAP_THRESHOLD, M_ARENA_MAX = -3, -8
    libc = ctypes.CDLL(None)
    libc.mallopt(M_MMAP_THRESHOLD, 128 * 1024)
    libc.mallopt(M_ARENA_MAX, 1)


def _address_space():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024
    return 0


def _out_of_memory(call, capped):
    """Runs `call` with 2 MiB of address space beyond what the process maps now; True when it
    raised MemoryError. Without `capped` (sanitizer runs) it only calls."""
    import resource

    if not capped:
        call()
        return True
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    resource.setrlimit(resource.RLIMIT_AS, (_address_space() + (2 << 20), hard))
    try:
        call()
    except MemoryError:
        return True
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    return False


def child_upload_oom(p):
    capped = not sanitized()
    if capped:
        _fixed_mmap_threshold()
    side = 1024
    rgba = bytes([255, 0, 0, 255]) * (side * side)
    variant = p["variant"]
    world = _world()
    rf = world.rf
    if variant == "headless":
        from kinevo._studio import headless_ui

        ui = headless_ui.HeadlessUi("oom")
        snapshot = _session(ui)
        ui.push_input(snapshot())
        if not _out_of_memory(lambda: ui.upload_image(0, rgba, side, side, 4), capped):
            _wrong("an upload with no memory left raised no MemoryError")
        first = ui.upload_image(0, rgba, side, side, 4)
        if capped and first != 65536:
            _wrong(f"the upload after a MemoryError got id {first}, not the first one")
        frames = 0
        for _ in range(3):
            ui.push_input(snapshot())
            if ui.new_frame():
                ui.end_frame()
                frames += 1
            sizes = [len(m) for m in ui.take_messages()]
            if 32 + side * side * 4 in sizes:
                break
        else:
            _wrong(f"the image never went out ({frames} frames)")
        ui.end_session()
    elif variant == "bridge":
        ctx = world.instance("Context")
        bridge = world.instance("ImguiBridge")
        if not _out_of_memory(lambda: bridge.upload_image(0, rgba, side, side, 4), capped):
            _wrong("a bridge upload with no memory left raised no MemoryError")
        if bridge.upload_image(0, rgba, side, side, 4) <= 0:
            _wrong("the bridge upload after a MemoryError stored nothing")
        if not _render_check(rf, ctx):
            _wrong("no rendering after the bridge's MemoryError")
    else:
        ctx = world.instance("Context")
        texture = ctx.create_texture(rf.TextureConfig(side, side, rf.PixelFormat.PIXEL_FORMAT_RGBA8))
        data = rf.TextureData()
        if not _out_of_memory(lambda: data.set_image(rgba), capped):
            _wrong("TextureData.set_image with no memory left raised no MemoryError")
        U, T = rf.VertexAttributeUsage, rf.VertexAttributeType
        config = rf.MeshConfig(max_vertices=len(rgba) // 16, max_indices=3, attributes=[
            rf.VertexAttribute(U.VERTEX_ATTRIBUTE_USAGE_POSITION, T.VERTEX_ATTRIBUTE_TYPE_FLOAT4)])
        mesh_data = rf.MeshData()
        if not _out_of_memory(lambda: mesh_data.set_vertices(config, rgba), capped):
            _wrong("MeshData.set_vertices with no memory left raised no MemoryError")
        data.set_image(rgba)
        texture.upload(data)
        mesh_data.set_vertices(config, rgba)
        if not _render_check(rf, ctx):
            _wrong("no rendering after the data's MemoryError")


# What the calls of a frame shared between threads may be refused with: a frame start or end
# beside another thread's frame, an end while the frame is being drawn, and a drawing call after
# another thread took the frame over and ended it.
FRAME_REFUSALS = (FRAME_OF_ANOTHER_THREAD, "The Dear ImGui frame is being drawn",
                  "No Dear ImGui frame in progress.",
                  "The Dear ImGui frame in progress belongs to another thread")


def child_frame_threads(p):
    import numpy as np

    import kinevo
    from kinevo import _studio

    hu, ux, rf = _studio.headless_ui, _studio.ux, _studio._render_filament
    variant = p["variant"]
    counts = collections.Counter()
    done = threading.Event()
    lock = threading.Lock()

    def attempt(name, call, refusals=FRAME_REFUSALS):
        """Calls `call`; True when it ran, False when refused with one of `refusals`."""
        try:
            call()
        except RuntimeError as e:
            if not str(e).startswith(refusals) or isinstance(e, kinevo.EngineError):
                raise
            with lock:
                counts[name + " refused"] += 1
            return False
        with lock:
            counts[name] += 1
        return True

    def panels():
        for draw in (ux.console_gui, lambda: ux.console_status_gui(False),
                     lambda: ux.theme_select_gui(ux.GuiTheme.DARK)):
            if not attempt("panel", draw):
                return

    window = ui = None
    if variant in ("present", "update+upload"):
        window = _studio.window.Window("main", 160, 120, "opengl_headless")
        pixels = np.zeros(window.GetWidth() * window.GetHeight() * 3, np.uint8)
    else:
        ui = hu.HeadlessUi("main")
        snapshot = _session(ui)
    idle = hu.HeadlessUi("idle") if variant == "idle" else None

    def other():
        if variant == "present":
            while not done.is_set():
                attempt("other present", lambda: window.Present(pixels),
                        (FRAME_OF_ANOTHER_THREAD,))
        elif variant == "end-frame":
            while not done.is_set():
                attempt("other end_frame", ui.end_frame, (FRAME_OF_ANOTHER_THREAD,))
        elif variant == "idle":
            while not done.is_set():
                began = time.monotonic()
                if idle.new_frame() is not False:
                    _wrong("an idle interface's new_frame started a frame")
                if time.monotonic() - began < 0.009:
                    _wrong("an idle interface's new_frame returned without its wait")
                if idle.end_frame() is not None:
                    _wrong("an idle interface's end_frame returned something")
                with lock:
                    counts["idle"] += 1
        else:
            ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
            bridge = _studio.native_viewer_cc.ImguiBridge(ctx, ctx.create_scene(rf.SceneParams()))
            image = bytes(16 * 16 * 4)
            tex = 0  # Dear ImGui's own textures share the bridge's ids: only this one is ours
            while not done.is_set():
                attempt("update", bridge.update)
                tex = bridge.upload_image(tex, image, 16, 16, 4)
                if tex <= 0:
                    _wrong("a good upload got no id")
                try:
                    bridge.upload_image(tex, image[:-1], 16, 16, 4)
                    _wrong("an upload of mismatched size was accepted")
                except kinevo.EngineError as e:
                    if "does not match 16x16 RGB or RGBA" not in str(e):
                        _wrong(f"a mismatched upload raised {e!r}")
            del bridge, ctx

    other_calls = {"present": "other present", "end-frame": "other end_frame",
                   "update+upload": "update", "idle": "idle"}[variant]

    def progress():
        with lock:
            return min(frames, counts[other_calls] + counts[other_calls + " refused"])

    worker, box = hostile_surface.start_thread(other, daemon=(variant == "present"))
    # Bound by progress as well as by time: on a busy machine the setup (a window, a render
    # context) may take most of the time.
    stop = time.monotonic() + p["seconds"]
    frames = 0
    while (time.monotonic() < stop or progress() < 20) and "error" not in box:
        if window is not None:
            if not attempt("NewFrame", window.NewFrame):
                continue
            panels()
            attempt("Present", lambda: window.Present(pixels))
            frames += 1
            continue
        ui.push_input(snapshot())
        began = []
        if not attempt("new_frame", lambda: began.append(ui.new_frame())):
            continue
        if began[0]:
            panels()
            while not attempt("end_frame", ui.end_frame):
                pass
            frames += 1
        ui.take_messages()
    done.set()
    worker.join()
    if "error" in box:
        _wrong(f"the other thread raised {box['error']!r}")
    if progress() < 20:
        _wrong(f"frames {frames}, {dict(counts)}")
    print(f"frames {frames}: {dict(counts)}", flush=True)
    if ui is not None:
        ui.end_session()


def child_planted(op):
    """Planted ends for the runner's own test."""
    if op == "segv":
        os.kill(os.getpid(), signal.SIGSEGV)
    elif op == "hang":
        time.sleep(3600)
    elif op == "wrong":
        _wrong("planted")
    elif op == "status":
        sys.exit(EXIT_STATUS)
    elif op == "spin":
        while True:
            pass
    elif op == "held-off":
        # Held off the processor for 4 s (stopped, as a busy machine keeps a child waiting for a
        # processor), then ends with the expected status. The helper goes on sending SIGCONT, in
        # case the stop comes late.
        pid = os.getpid()
        process_ends.start(["sh", "-c", f"sleep 4; while kill -CONT {pid}; do sleep 1; done"])
        process_ends.stop(pid)  # a child leads a session of its own
        sys.exit(EXIT_STATUS)
    elif op == "starved":
        # Kept waiting for a processor (at the lowest priority, on the one processor a busy process
        # of its own holds) for its 0.05 s of work, while that process spins: the processor time
        # it uses meanwhile is not the child's own.
        os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
        spinner = process_ends.start(["sh", "-c", "while :; do :; done"])
        os.setpriority(os.PRIO_PROCESS, 0, 19)
        end = time.process_time() + 0.05
        while time.process_time() < end:
            pass
        spinner.kill()
        spinner.wait()
        sys.exit(EXIT_STATUS)


CHILDREN = {
    "two-interfaces": child_two_interfaces,
    "daemon-exit": child_daemon_exit,
    "fork": child_fork,
    "worker-upload": child_worker_upload,
    "capacities": child_capacities,
    "fork-beside-render": child_fork_beside_render,
    "callbacks": child_callbacks,
    "callback-stops": child_callback_stops,
    "upload-oom": child_upload_oom,
    "frame-threads": child_frame_threads,
    "lifetimes": hostile_shapes_lifetimes.child_lifetimes,
    "reentrance": hostile_shapes_reentrance.child_reentrance,
    "frame-drop": _from_frames("child_frame_drop"),
    "frame-turns": _from_frames("child_frame_turns"),
    "update-no-frame": _from_frames("child_update_no_frame"),
    "bridge-unrendered": hostile_shapes_bridge.child_bridge_unrendered,
    "bridge-upload": hostile_shapes_bridge.child_bridge_upload,
    "hooks-in-interfaces": hostile_shapes_reentrance_ui.child_hooks_in_interfaces,
    "construction-retry": hostile_shapes_reentrance_ui.child_construction_retry,
    "bridge-replace": hostile_shapes_images.child_bridge_replace,
    "bridge-drop-uploads": hostile_shapes_images.child_bridge_drop_uploads,
    "bridge-reentry": hostile_shapes_images.child_bridge_reentry,
    "bridge-interfaces": hostile_shapes_images.child_bridge_interfaces,
    "fork-beside-making":
        lambda *a: importlib.import_module("hostile_shapes_fork_making").child_fork_beside_making(*a),
    "fork-beside-held":
        lambda *a: importlib.import_module("hostile_shapes_fork_held").child_fork_beside_held(*a),
    "hook-errors": hostile_shapes_hook_errors.child_hook_errors,
    "fork-first-batch":
        lambda *a: importlib.import_module("hostile_shapes_fork_batch").child_fork_first_batch(*a),
    "fork-beside-reports":
        lambda *a: importlib.import_module("hostile_shapes_waits").child_fork_beside_reports(*a),
    "exit-beside-modules":
        lambda *a: importlib.import_module("hostile_shapes_waits").child_exit_beside_modules(*a),
    "fork-beside-environment": lambda *a: importlib.import_module(
        "hostile_shapes_fork_env").child_fork_beside_environment(*a),
    "fork-beside-first-window": _from_fork_windows("child_fork_beside_first_window"),
    "fork-beside-window-churn": _from_fork_windows("child_fork_beside_window_churn"),
    "fork-beside-silent-display": _from_fork_windows("child_fork_beside_silent_display"),
    "daemon-render-exit": lambda *a: importlib.import_module(
        "hostile_shapes_render_exit").child_daemon_render_exit(*a),
    "fork-amid-first-context": lambda *a: importlib.import_module(
        "hostile_shapes_render_exit").child_fork_amid_first_context(*a),
}


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--child", nargs=2, metavar=("SHAPE", "JSON"))
    p.add_argument("--only", nargs="*", choices=sorted(SHAPES))
    p.add_argument("--jobs", type=int, default=default_jobs())
    p.add_argument("--scale", type=float, default=1.0, help="longer or shorter timed shapes")
    args = p.parse_args(argv)
    if args.child:
        sys.path.insert(0, HERE)
        shape = args.child[0]
        if shape.startswith("!"):
            child_planted(shape[1:])
        else:
            CHILDREN[shape](json.loads(args.child[1]))
        return 0
    runs = make_runs(args.only, args.scale)
    print(f"shapes: {len(runs)} runs, {args.jobs} at a time", flush=True)
    outcomes = ShapeRunner(args.jobs).run_all(runs)
    report(outcomes)
    return 1 if any(o.how != "ok" for o in outcomes) else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Simulation steps per second of kinevo._batch.Batch as a share of what the machine gives.

"Cores" are the CPUs this process may run on (os.sched_getaffinity; run it under `taskset -c
2-7` to use six of them). Virtual cores here run a C loop at one of two speeds that the host
switches between, so a batch's rate next to one C loop timed elsewhere or earlier says little.
Instead every round measures, at the same time and in the same child process:

- the ceiling: one C serial loop pinned to each core (bench/serial_steps.cpp, built as
  <build>/bench/libkv_bench_serial.so), all running at once, each stepping its share of the
  simulations one after the other; their summed rate is timed just before and just after the
  batch with one worker per core, and that batch's rate over the mean of the two is the round's
  share of the ceiling;
- one worker: a batch with one worker, that worker's thread pinned to core k (the calling thread
  kept off it), against a C loop pinned to core k timed just before and after; k moves on to the
  next core every round;
- the batch with the other worker counts, and a Python loop (one engine call per simulation and
  step), for scale.

Each case steps every simulation of a model `nstep` times per call. The models are the sample
model, hinge chains of 5, 15 and 30 links and a branched tree of 25 degrees of freedom (a free
torso, a ball-jointed head and four limbs of four hinges). A second table gives the cost of an
empty call (`step(nstep=0)` over 64 simulations of the sample model); then the CPU time an idle
batch takes just after a run of calls (its workers poll briefly, then sleep). Then ray casts
(`ray` over 8 of 64 simulations of the sample model, one worker per core): calls of 400 rays a
simulation alternating with calls of one ray, and the calls of 400 rays alone, with the CPU time
of the process and of the calling thread over each sort of call (--no-rays leaves them out); all
of them are one kind of work to a batch that cannot see the ray count. Last comes the empty
call again, with one worker per core, over one unbroken run of --empty-seconds (10 by default):
a batch's choice between the calling thread and its workers can change after seconds of calls,
which rounds of a fraction of a second do not see. It gives the median and 90th percentile of
the single calls, the process's CPU time over wall time (in cores), and the median of every
second of the run, with the load average at its end.

With --baseline <python dir of another build> the same measurements of that build are
interleaved with this one's, in alternating order, and repeated, each child with C loops of its
own rounds. Shares and ratios are the median over all rounds, with the lowest and highest beside
them; rates are medians (or, with --stat best, the fastest round), with the process's CPU time
over wall time in brackets (workers included). The load average is printed with each repeat:
the machine is shared, and the C loops only cancel the load that reaches them in the same round.

    PYTHONPATH=<build>/python taskset -c 2-7 /usr/bin/python3 bench/batch_steps.py \\
        [--baseline <other build>/python] [--repeats 3] [--rounds 3] [--seconds 0.3] \\
        [--cases sample:512:10 ...] [--threads 1 6] [--empty-seconds 10] [--no-rays]
"""

import argparse
import ctypes
import json
import math
import os
import subprocess
import sys
import time

CORES = sorted(os.sched_getaffinity(0))
DEFAULT_CASES = ["sample:64:1", "sample:512:1", "sample:512:10", "chain5:512:1", "chain15:512:1",
                 "chain30:512:1", "tree25:64:1", "chain15:64:1", "tree25:512:1"]


# ---- models ----

def capsule_body(name, pos, axis, length, children=()):
    return {"name": name, "pos": pos,
            "joints": [{"name": name + "_hinge", "type": "hinge", "axis": axis, "damping": 0.1}],
            "geoms": [{"name": name + "_geom", "type": "capsule", "size": [0.04, length / 2],
                       "pos": [0, 0, -length / 2]}],
            "bodies": list(children)}


def chain_model(links):
    """A hanging chain of `links` capsules on hinges about alternating axes."""
    body = None
    for i in reversed(range(links)):
        axis = [0, 1, 0] if i % 2 == 0 else [1, 0, 0]
        pos = [0, 0, 2.5] if i == 0 else [0, 0, -0.3]
        body = capsule_body(f"link{i}", pos, axis, 0.3, [body] if body else [])
    return {"option": {"timestep": 0.002}, "worldbody": {"bodies": [body]}}


def tree_model():
    """25 degrees of freedom: free torso (6), ball-jointed head (3), four limbs of four hinges."""
    limbs = []
    for k, (x, y) in enumerate([(0.15, 0.1), (0.15, -0.1), (-0.15, 0.1), (-0.15, -0.1)]):
        body = None
        for i in reversed(range(4)):
            axis = [0, 1, 0] if i % 2 == 0 else [1, 0, 0]
            pos = [x, y, -0.1] if i == 0 else [0, 0, -0.2]
            body = capsule_body(f"limb{k}_{i}", pos, axis, 0.2, [body] if body else [])
        limbs.append(body)
    head = {"name": "head", "pos": [0, 0, 0.25], "joints": [{"type": "ball", "damping": 0.1}],
            "geoms": [{"type": "sphere", "size": [0.1]}]}
    torso = {"name": "torso", "pos": [0, 0, 1.5], "joints": [{"type": "free"}],
             "geoms": [{"type": "box", "size": [0.2, 0.15, 0.1]}], "bodies": [head] + limbs}
    return {"option": {"timestep": 0.002}, "worldbody": {"bodies": [torso]}}


def load(name):
    import kinevo
    if name == "sample":
        return kinevo.load_model("sample")
    if name.startswith("chain"):
        return kinevo.load_model(json.dumps(chain_model(int(name[5:]))))
    if name == "tree25":
        return kinevo.load_model(json.dumps(tree_model()))
    raise SystemExit(f"unknown model {name}")


# ---- measurements (in the child) ----

def rate(run, steps_per_call, seconds):
    """(steps per second, process CPU time / wall time, calling thread's CPU time / wall time)
    of `run`, timed over repeated calls for about `seconds`. The process CPU counts the batch's
    workers too: on a machine with other work, a figure below the thread count shows how much of
    the cores the process got."""
    run()  # warm up: first-call allocations, worker start, learnt costs
    run()
    calls = 0
    start, cpu, caller = time.perf_counter(), time.process_time(), time.thread_time()
    elapsed = 0.0
    while elapsed < seconds:
        run()
        calls += 1
        elapsed = time.perf_counter() - start
    return (calls * steps_per_call / elapsed, (time.process_time() - cpu) / elapsed,
            (time.thread_time() - caller) / elapsed)


def thread_ids():
    return set(os.listdir("/proc/self/task"))


def pin(tid, cpus):
    """Pins thread `tid` (0: the calling thread) to `cpus`; False where the system refuses."""
    try:
        os.sched_setaffinity(int(tid), set(cpus))
        return True
    except OSError:
        return False


class PinnedLoops:
    """The C serial loops of bench/serial_steps.cpp: one per core, pinned, all at once."""

    def __init__(self, helper, model):
        self.lib = ctypes.CDLL(helper)
        self.lib.kvbench_pinnedSerialRates.argtypes = [
            ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_double,
            ctypes.POINTER(ctypes.c_int), ctypes.c_int, ctypes.POINTER(ctypes.c_double)]
        self.lib.kvbench_pinnedSerialRates.restype = ctypes.c_int
        self.model = model

    def rates(self, cpus, nsim, nstep, seconds):
        """Steps per second of the loop on each of `cpus`, each stepping `nsim` simulations."""
        cpu_array = (ctypes.c_int * len(cpus))(*cpus)
        out = (ctypes.c_double * len(cpus))()
        if self.lib.kvbench_pinnedSerialRates(self.model.address, nsim, nstep, seconds, cpu_array,
                                              len(cpus), out) != 0:
            raise SystemExit(f"the C loops could not run pinned to cores {cpus}")
        return list(out)


def measure(job):
    """The job's figures, lists with one entry per round. Rates and costs are (value, process CPU
    / wall, calling thread's CPU / wall); "share" is the batch with one worker per core over the
    ceiling of the same round, "one" one pinned worker over the C loop pinned to its core, "cores"
    the lowest and highest rate of a single pinned C loop in the round's ceiling."""
    import kinevo
    from kinevo._batch import Batch
    seconds, threads, rounds = job["seconds"], job["threads"], job["rounds"]
    cores = job["cores"]
    result = {}

    def add(key, figures):
        result.setdefault(key, []).append(figures)

    if job["kind"] == "empty":
        model = kinevo.load_model("sample")
        batches = {f"{t}{'p' if persistent else ''}": Batch(model, 64, nthread=t,
                                                            persistent=persistent)
                   for persistent in (True, False) for t in threads}
        for _ in range(rounds):
            for key, batch in batches.items():
                calls, cpu, caller = rate(lambda: batch.step(nstep=0), 1, seconds / rounds)
                add(key, (1e6 / calls, cpu, caller))
        # An idle batch: its workers may poll for a moment after the last call, then sleep.
        model = load("tree25")
        busy = Batch(model, 64, nthread=max(threads), persistent=True)
        for _ in range(rounds):
            rate(lambda: busy.step(nstep=1), 1, seconds / rounds)
            start, cpu = time.perf_counter(), time.process_time()
            time.sleep(seconds / rounds)
            add("idle", ((time.process_time() - cpu) / (time.perf_counter() - start), 0, 0))
        batches.clear()
        return result
    if job["kind"] == "empty-long":
        return {"long": [empty_long(len(cores), job["empty_seconds"])]}
    if job["kind"] == "rays":
        return ray_calls(len(cores), seconds / rounds, rounds)
    model = load(job["model"])
    nsim, nstep = job["nsim"], job["nstep"]
    span = seconds / rounds  # time of one measurement
    loops = PinnedLoops(job["helper"], model) if job.get("helper") else None
    datas = [kinevo.KvData(model) for _ in range(nsim)] if job.get("python_loop") else []

    def loop():
        for data in datas:
            for _ in range(nstep):
                kinevo.step(model, data)
    full = len(cores)
    batches = {str(t): Batch(model, nsim, nthread=t, persistent=True) for t in threads if t != 1}
    before = thread_ids()
    one = Batch(model, nsim, nthread=1, persistent=True) if 1 in threads else None
    worker = list(thread_ids() - before)
    if one is not None:
        batches["1"] = one
    one_pinnable = len(worker) == 1 and full > 1
    per_loop = math.ceil(nsim / full)
    for r in range(rounds):
        if datas:
            add("py", rate(loop, nsim * nstep, span))
        for t, batch in batches.items():
            if t == str(full) and loops:
                first = loops.rates(cores, per_loop, nstep, span / 2)
                add(t, rate(lambda: batch.step(nstep=nstep), nsim * nstep, span))
                last = loops.rates(cores, per_loop, nstep, span / 2)
                ceiling = (sum(first) + sum(last)) / 2
                add("C", (ceiling, float("nan"), float("nan")))
                add("share", (result[t][-1][0] / ceiling,) + tuple(result[t][-1][1:]))
                add("cores", (min(first + last), max(first + last)))
            elif t == "1" and loops and one_pinnable:
                k = cores[(job["first_round"] + r) % full]
                if not (pin(worker[0], [k]) and pin(0, [c for c in cores if c != k])):
                    raise SystemExit(f"cannot pin the worker to core {k}")
                first = loops.rates([k], nsim, nstep, span / 2)[0]
                add(t, rate(lambda: batch.step(nstep=nstep), nsim * nstep, span))
                last = loops.rates([k], nsim, nstep, span / 2)[0]
                pin(0, cores)
                add("C1", ((first + last) / 2, float("nan"), float("nan")))
                add("one", (2 * result[t][-1][0] / (first + last),) + tuple(result[t][-1][1:]))
            else:
                add(t, rate(lambda: batch.step(nstep=nstep), nsim * nstep, span))
    batches.clear()
    return result


def empty_long(nthread, seconds):
    """The empty call with `nthread` persistent workers, timed call by call over one run of
    `seconds`: (median us, process CPU / wall, 90th percentile us, [(median us, process CPU /
    wall) of each second], load average at the end)."""
    import kinevo
    from kinevo._batch import Batch
    batch = Batch(kinevo.load_model("sample"), 64, nthread=nthread, persistent=True)
    batch.step(nstep=0)
    batch.step(nstep=0)
    clock = time.perf_counter_ns
    calls, per_second = [], []
    start, cpu = clock(), time.process_time()
    end = start + int(seconds * 1e9)
    second_start, second_cpu, second_first = start, cpu, 0
    now = start
    while now < end:
        before = clock()
        batch.step(nstep=0)
        now = clock()
        calls.append(now - before)
        if now - second_start >= 10**9:
            second = sorted(calls[second_first:])
            used = time.process_time()
            per_second.append((second[len(second) // 2] / 1e3,
                               (used - second_cpu) / ((now - second_start) / 1e9)))
            second_start, second_cpu, second_first = now, used, len(calls)
    cpu = (time.process_time() - cpu) / ((now - start) / 1e9)
    calls.sort()
    return (calls[len(calls) // 2] / 1e3, cpu, calls[int(len(calls) * 0.9)] / 1e3, per_second,
            os.getloadavg()[0])


def ray_calls(nthread, span, rounds):
    """Ray casts over 8 of 64 simulations of the sample model with `nthread` persistent workers:
    calls of 400 rays a simulation alternating with calls of one ray (the same kernel, so the
    same kind of work to a batch that does not count rays), then the calls of 400 rays alone.
    Per round: "dear" and "cheap" are the alternating calls, "alone" the dear ones alone, each
    (median us, process CPU / wall, calling thread's CPU / wall) over the calls of that sort."""
    import numpy as np
    import kinevo
    from kinevo._batch import Batch
    batch = Batch(kinevo.load_model("sample"), 64, nthread=nthread, persistent=True)
    ids = np.arange(8, dtype=np.int32)
    rng = np.random.default_rng(1)

    def arguments(nray):
        pnt = np.zeros((8, nray, 3))
        pnt[:, :, 2] = 2.0
        vec = rng.normal(size=(8, nray, 3)) * 0.3
        vec[:, :, 2] = -1.0
        return dict(ids=ids, pnt=pnt, vec=vec, geomgroup=None, flg_static=True,
                    bodyexclude=np.full((8, nray), -1, np.int32), dist=np.zeros((8, nray)),
                    geomid=np.zeros((8, nray), np.int32), normal=None)
    cheap, dear = arguments(1), arguments(400)

    def timed(args, figures):
        wall, cpu, caller = time.perf_counter_ns(), time.process_time(), time.thread_time()
        batch.ray(**args)
        wall = (time.perf_counter_ns() - wall) / 1e9
        figures.append((wall, time.process_time() - cpu, time.thread_time() - caller))

    def summary(figures):
        walls = sorted(f[0] for f in figures)
        total = sum(walls)
        return (walls[len(walls) // 2] * 1e6, sum(f[1] for f in figures) / total,
                sum(f[2] for f in figures) / total)

    result = {}
    for _ in range(rounds):
        for _ in range(20):  # every kind known
            batch.ray(**cheap)
            batch.ray(**dear)
        mixed = {"cheap": [], "dear": []}
        end = time.perf_counter() + span
        while time.perf_counter() < end:
            timed(cheap, mixed["cheap"])
            timed(dear, mixed["dear"])
        alone = []
        end = time.perf_counter() + span / 2
        while time.perf_counter() < end:
            timed(dear, alone)
        for key, figures in (("cheap", mixed["cheap"]), ("dear", mixed["dear"]),
                             ("alone", alone)):
            result.setdefault(key, []).append(summary(figures))
    return result


# ---- the parent: interleaving, repeats, tables ----

def run_child(python_dir, job):
    env = dict(os.environ, PYTHONPATH=python_dir)
    out = subprocess.run([sys.executable, __file__, "--child", json.dumps(job)], env=env,
                         check=True, capture_output=True, text=True, timeout=600)
    return json.loads(out.stdout.strip().splitlines()[-1])


def default_helper(python_dir):
    return os.path.join(os.path.dirname(os.path.abspath(python_dir)), "bench",
                        "libkv_bench_serial.so")


def pick(figures, how):
    """The figure (value, CPU / wall, caller CPU / wall) that `how` picks by value: the median,
    or the largest (max) or smallest (min)."""
    ordered = sorted(figures, key=lambda f: f[0])
    if how == "median":
        return ordered[len(ordered) // 2]
    return ordered[-1] if how == "max" else ordered[0]


def spread(figures, digits=2):
    """Median of the rounds' ratios, with the lowest and highest."""
    if not figures:
        return "-"
    values = sorted(f[0] for f in figures)
    return (f"{values[len(values) // 2]:.{digits}f} "
            f"[{values[0]:.{digits}f}-{values[-1]:.{digits}f}]")


def thousands(figure):
    rate, cpu = figure[0], figure[1]
    if math.isnan(rate):
        return "-"
    text = f"{rate / 1e3:,.0f}" if rate >= 1e5 else f"{rate / 1e3:.1f}"
    return text if math.isnan(cpu) else f"{text} ({cpu:.2f})"


def table(header, rows):
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for row in rows:
        print("| " + " | ".join(row) + " |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=0.3, help="time per measurement")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--rounds", type=int, default=3,
                        help="alternating rounds of every measurement inside each child")
    parser.add_argument("--cases", nargs="+", default=DEFAULT_CASES,
                        help="model:nsim:nstep, models sample, chain<N>, tree25")
    parser.add_argument("--threads", type=int, nargs="+",
                        default=sorted({1, 2, 4, len(CORES)} & set(range(1, len(CORES) + 1))),
                        help="worker counts; the share of the ceiling needs one per core")
    parser.add_argument("--empty-seconds", type=float, default=10,
                        help="length of the unbroken run of empty calls (0: leave it out)")
    parser.add_argument("--baseline", help="python folder of a build to compare with")
    parser.add_argument("--helper", help="libkv_bench_serial.so (default: <build>/bench/)")
    parser.add_argument("--no-python-loop", action="store_true", help="leave the Python loop out")
    parser.add_argument("--no-rays", action="store_true", help="leave the ray casts out")
    parser.add_argument("--stat", choices=["median", "best"], default="median",
                        help="summary of the rates over rounds; best: the fastest one")
    parser.add_argument("--child", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        print(json.dumps(measure(json.loads(args.child))))
        return

    here = next((p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p), None)
    if not here:
        raise SystemExit("set PYTHONPATH=<build>/python")
    helper = args.helper or default_helper(here)
    if not os.path.exists(helper):
        print(f"no {helper}: the C loops, and with them the ceiling, are left out",
              file=sys.stderr)
        helper = None
    builds = [("candidate", here)] + ([("baseline", args.baseline)] if args.baseline else [])
    cases = [dict(zip(("model", "nsim", "nstep"), (c.split(":")[0], *map(int, c.split(":")[1:]))))
             for c in args.cases]
    full = len(CORES)
    if full not in args.threads:
        print(f"no batch with {full} workers (one per core): no share of the ceiling",
              file=sys.stderr)

    results = {name: {} for name, _ in builds}
    print(f"{full} cores ({','.join(map(str, CORES))}); {args.repeats} repeats of {args.rounds} "
          f"rounds, {args.seconds} s per measurement; load average at start "
          f"{os.getloadavg()[0]:.1f}", flush=True)
    loads = []
    for rep in range(args.repeats):
        order = builds if rep % 2 == 0 else builds[::-1]
        long_run = [{"kind": "empty-long"}] if args.empty_seconds > 0 else []
        rays = [] if args.no_rays else [{"kind": "rays"}]
        for index, case in enumerate(cases + [{"kind": "empty"}] + rays + long_run):
            key = case.get("kind") or "{model}:{nsim}:{nstep}".format(**case)
            for name, python_dir in (order if index % 2 == 0 else order[::-1]):
                job = dict(case, kind=case.get("kind", "steps"), seconds=args.seconds,
                           empty_seconds=args.empty_seconds,
                           threads=args.threads, rounds=args.rounds, cores=CORES, helper=helper,
                           first_round=rep * args.rounds + index,
                           python_loop=name == "candidate" and not args.no_python_loop)
                for k, v in run_child(python_dir, job).items():
                    results[name].setdefault(key, {}).setdefault(k, []).extend(v)
        loads.append(os.getloadavg()[0])
        print(f"repeat {rep + 1}: load average {loads[-1]:.1f}", flush=True)

    cand = results["candidate"]
    base = results.get("baseline", {})
    steps = "median" if args.stat == "median" else "max"  # steps per second: higher is faster
    cost = "median" if args.stat == "median" else "min"   # microseconds per call: lower is faster
    nan = [(float("nan"), float("nan"), float("nan"))]
    sides = ([("base", base)] if base else []) + [("", cand)]

    def label(text, side):
        return f"{text} {side}".strip()

    print()
    print(f"Share of the ceiling, median [lowest-highest] of {args.repeats} x {args.rounds} "
          f"rounds" + ("; 'base' is the baseline build" if base else ""))
    header = ["model", "nsim", "nstep"]
    for side, _ in sides:
        header += [label(f"t={full} / ceiling", side), label("t=1 / C on its core", side)]
    header += ["one C loop per core"]
    rows = []
    for case in cases:
        key = "{model}:{nsim}:{nstep}".format(**case)
        row = [case["model"], str(case["nsim"]), str(case["nstep"])]
        for _, side in sides:
            row += [spread(side[key].get("share", [])), spread(side[key].get("one", []))]
        lows, highs = zip(*cand[key].get("cores", [(float("nan"), float("nan"))]))
        row.append(f"{min(lows) / 1e3:.1f}-{max(highs) / 1e3:.1f}")
        rows.append(row)
    table(header, rows)
    print()
    print(f"'t={full} / ceiling': the batch with one worker per core over the summed rate of one C "
          f"loop pinned to each core, timed around it; 't=1 / C on its core': one worker pinned to "
          f"a core over a C loop pinned there; 'one C loop per core': the slowest and fastest "
          f"single pinned loop (thousand steps per second).")
    print()
    print(f"Steps per second (thousands), {args.stat} of {args.repeats} x {args.rounds}, "
          f"(process CPU time / wall time)")
    header = ["model", "nsim", "nstep", "ceiling", "Python loop"]
    for t in args.threads:
        header += [label(f"t={t}", side) for side, _ in sides]
    header += ["t=1 caller CPU"]
    rows = []
    for case in cases:
        key = "{model}:{nsim}:{nstep}".format(**case)
        c = cand[key]
        row = [case["model"], str(case["nsim"]), str(case["nstep"]),
               thousands(pick(c.get("C", nan), steps)), thousands(pick(c.get("py", nan), steps))]
        for t in args.threads:
            row += [thousands(pick(side[key].get(str(t), nan), steps)) for _, side in sides]
        one = pick(c.get("1", nan), steps)
        row.append(f"{one[2]:.1%}")
        rows.append(row)
    table(header, rows)
    print()
    print(f"Empty call (step(nstep=0), 64 simulations of the sample model), microseconds per "
          f"call, {args.stat} of {args.repeats} x {args.rounds} (CPU / wall)")
    header = ["workers"]
    for kind in ("persistent", "per call"):
        header += [label(kind, side) for side, _ in sides]
    rows = []
    for t in args.threads:
        row = [str(t)]
        for suffix in ("p", ""):
            for _, side in sides:
                figure = pick(side["empty"][f"{t}{suffix}"], cost)
                row.append(f"{figure[0]:.1f} ({figure[1]:.2f})")
        rows.append(row)
    table(header, rows)
    print()
    idle = ", ".join(f"{name or 'this build'} {pick(side['empty']['idle'], 'median')[0]:.1%}"
                     for name, side in sides)
    print(f"Idle batch ({max(args.threads)} workers, right after calls of 64 simulations of tree25): "
          f"process CPU time over {args.seconds / args.rounds:.2f} s of sleep, median: {idle}")
    if not args.no_rays:
        print()
        print(f"Ray casts over 8 of 64 simulations, {full} workers: calls of 400 rays a simulation "
              f"alternating with calls of one, and alone; median [lowest-highest] over "
              f"{args.repeats} x {args.rounds} rounds of the rounds' medians (microseconds per "
              f"call), process CPU / wall time and calling thread's CPU / wall time over the calls")
        header = ["build", "400 rays, mixed", "CPU", "caller CPU", "1 ray, mixed",
                  "400 rays, alone", "CPU", "caller CPU"]
        rows = []
        for name, side in sides:
            row = [name or "this build"]
            for key, cpus in (("dear", True), ("cheap", False), ("alone", True)):
                figures = side["rays"][key]
                row.append(spread(figures, 1))
                if cpus:
                    row += [spread([(f[1],) for f in figures]),
                            spread([(f[2],) for f in figures])]
            rows.append(row)
        table(header, rows)
    if args.empty_seconds > 0:
        print()
        print(f"Empty call over one unbroken run of {args.empty_seconds:g} s, {full} workers "
              f"(one per core), in the order run: median and 90th percentile of the single calls "
              f"(microseconds), process CPU time / wall time (cores), the lowest and highest "
              f"median and CPU of its single seconds, and the load average at its end")
        header = ["repeat", "build", "median", "90th pct", "CPU", "per second: median", "CPU",
                  "load"]
        rows = []
        for rep in range(args.repeats):
            for name, side in sides:
                median, cpu, p90, per_second, load_end = side["empty-long"]["long"][rep]
                medians, cpus = zip(*per_second) if per_second else ([math.nan], [math.nan])
                rows.append([str(rep + 1), name or "this build", f"{median:.1f}", f"{p90:.1f}",
                             f"{cpu:.2f}", f"{min(medians):.1f}-{max(medians):.1f}",
                             f"{min(cpus):.2f}-{max(cpus):.2f}", f"{load_end:.1f}"])
        table(header, rows)
    print()
    print("load average per repeat: " + ", ".join(f"{x:.1f}" for x in loads))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Simulation steps per second: kinevo._batch.Batch against a C serial loop and a Python loop.

Each case steps every simulation of a model `nstep` times per call, so the Batch pays its
per-call cost once for all simulations, the Python loop pays one engine call per simulation
and step, and the C serial loop (bench/serial_steps.cpp, built as <build>/bench/
libkv_bench_serial.so) steps simulations of one shared model one after the other with nothing
in between. The batch runs with persistent workers, 1, 2, 4 and all cores. The models are the
sample model, hinge chains of 5, 15 and 30 links and a branched tree of 25 degrees of freedom
(a free torso, a ball-jointed head and four limbs of four hinges). A second table gives the
cost of an empty call (`step(nstep=0)` over 64 simulations of the sample model).

Every measurement runs in a child process, in rounds: the C loop, the Python loop and each
batch take turns, so that the batch and its baseline, the C loop, see the same load. With
--baseline <python dir of another build> the same measurements of that build are interleaved
with this one's, in alternating order, and repeated; the tables give the median of all rounds
(or, with --stat best, the fastest, least disturbed one), and the ratios to the C loop the
median of each round's ratio. Beside every figure stands the
process's CPU time over wall time (workers included), and for one worker the calling thread's
own CPU time while it waits: on a shared machine these show how much of the cores the process
got. The machine's load average is printed with each repeat: numbers taken under load are only
a guide.

    PYTHONPATH=<build>/python /usr/bin/python3 bench/batch_steps.py \\
        [--baseline <other build>/python] [--repeats 3] [--rounds 3] [--seconds 0.3] \\
        [--cases sample:512:10 ...] [--threads 1 8]
"""

import argparse
import ctypes
import json
import os
import subprocess
import sys
import time

CORES = os.cpu_count() or 1
DEFAULT_CASES = ["sample:64:1", "sample:512:1", "sample:512:10", "chain5:512:1", "chain15:512:1",
                 "chain30:512:1", "tree25:64:1", "tree25:512:1"]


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


def measure(job):
    """The job's figures; each is a list of (rate or cost, CPU / wall, caller CPU / wall), one
    per round. The rounds of the C loop, the Python loop and the batches alternate, so that all
    of them see the same load."""
    import kinevo
    from kinevo._batch import Batch
    seconds, threads, rounds = job["seconds"], job["threads"], job["rounds"]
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
        batches.clear()
        return result
    model = load(job["model"])
    nsim, nstep = job["nsim"], job["nstep"]
    serial = None
    if job.get("helper"):
        serial = ctypes.CDLL(job["helper"])
        serial.kvbench_serialRate.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                              ctypes.c_double]
        serial.kvbench_serialRate.restype = ctypes.c_double
    datas = [kinevo.KvData(model) for _ in range(nsim)] if job.get("python_loop") else []

    def loop():
        for data in datas:
            for _ in range(nstep):
                kinevo.step(model, data)
    batches = {str(t): Batch(model, nsim, nthread=t, persistent=True) for t in threads}
    for _ in range(rounds):
        if serial:
            start, cpu = time.perf_counter(), time.process_time()
            steps = serial.kvbench_serialRate(model.address, nsim, nstep, seconds / rounds)
            elapsed = time.perf_counter() - start
            ratio = (time.process_time() - cpu) / elapsed
            add("C", (steps, ratio, ratio))
        if datas:
            add("py", rate(loop, nsim * nstep, seconds / rounds))
        for t, batch in batches.items():
            add(t, rate(lambda: batch.step(nstep=nstep), nsim * nstep, seconds / rounds))
    batches.clear()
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


def paired_ratio(figures, key):
    """Median over the rounds of the batch's rate over the C loop's rate of the same round: the
    two ran one right after the other, so a change of load between rounds cancels out."""
    if key not in figures or "C" not in figures:
        return "nan"
    ratios = sorted(b[0] / c[0] for b, c in zip(figures[key], figures["C"]) if c[0] > 0)
    return f"{ratios[len(ratios) // 2]:.2f}" if ratios else "nan"


def thousands(figure):
    rate, cpu = figure[0], figure[1]
    text = f"{rate / 1e3:,.0f}" if rate >= 1e5 else f"{rate / 1e3:.1f}"
    return f"{text} ({cpu:.2f})"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=0.3, help="time per measurement")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--rounds", type=int, default=3,
                        help="alternating rounds of every measurement inside each child")
    parser.add_argument("--cases", nargs="+", default=DEFAULT_CASES,
                        help="model:nsim:nstep, models sample, chain<N>, tree25")
    parser.add_argument("--threads", type=int, nargs="+", default=sorted({1, 2, 4, CORES}))
    parser.add_argument("--baseline", help="python folder of a build to compare with")
    parser.add_argument("--helper", help="libkv_bench_serial.so (default: <build>/bench/)")
    parser.add_argument("--stat", choices=["median", "best"], default="median",
                        help="summary of the repeats; best: the fastest (least disturbed) one")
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
        print(f"no {helper}: the C serial loop is left out", file=sys.stderr)
        helper = None
    builds = [("candidate", here)] + ([("baseline", args.baseline)] if args.baseline else [])
    cases = [dict(zip(("model", "nsim", "nstep"), (c.split(":")[0], *map(int, c.split(":")[1:]))))
             for c in args.cases]

    results = {name: {} for name, _ in builds}
    print(f"{CORES} cores; {args.repeats} repeats of {args.rounds} rounds, {args.seconds} s per "
          f"measurement; load average at start {os.getloadavg()[0]:.1f}", flush=True)
    loads = []
    for rep in range(args.repeats):
        order = builds if rep % 2 == 0 else builds[::-1]
        for index, case in enumerate(cases + [{"kind": "empty"}]):
            key = case.get("kind") or "{model}:{nsim}:{nstep}".format(**case)
            for name, python_dir in (order if index % 2 == 0 else order[::-1]):
                job = dict(case, kind=case.get("kind", "steps"), seconds=args.seconds,
                           threads=args.threads, rounds=args.rounds)
                if name == "candidate":
                    job.update(helper=helper, python_loop=True)
                for k, v in run_child(python_dir, job).items():
                    results[name].setdefault(key, {}).setdefault(k, []).extend(v)
        loads.append(os.getloadavg()[0])
        print(f"repeat {rep + 1}: load average {loads[-1]:.1f}", flush=True)

    cand = results["candidate"]
    base = results.get("baseline", {})
    steps = "median" if args.stat == "median" else "max"  # steps per second: higher is faster
    cost = "median" if args.stat == "median" else "min"   # microseconds per call: lower is faster
    nan = [(float("nan"), float("nan"), float("nan"))]
    print()
    print(f"Steps per second (thousands), {args.stat} of {args.repeats} x {args.rounds}; batch "
          f"with persistent workers" + ("; 'base' is the baseline build" if base else ""))
    print("(in brackets: the process's CPU time over wall time, workers included: below the "
          "thread count, other work on the machine took the rest)")
    header = ["model", "nsim", "nstep", "C serial", "Python loop"]
    for t in args.threads:
        header += ([f"t={t} base"] if base else []) + [f"t={t}"]
    top = max(args.threads)
    header += [f"t=1 / C", f"t={top} / C", "t=1 caller CPU"]
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for case in cases:
        key = "{model}:{nsim}:{nstep}".format(**case)
        c = cand[key]
        serial = pick(c.get("C", nan), steps)
        row = [case["model"], str(case["nsim"]), str(case["nstep"]), thousands(serial),
               thousands(pick(c["py"], steps))]
        for t in args.threads:
            if base:
                row.append(thousands(pick(base[key][str(t)], steps)))
            row.append(thousands(pick(c[str(t)], steps)))
        one = pick(c["1"], steps) if "1" in c else nan[0]
        row += [f"{paired_ratio(c, '1')}x", f"{paired_ratio(c, str(top))}x", f"{one[2]:.1%}"]
        print("| " + " | ".join(row) + " |")
    print()
    print("The ratios to the C loop are medians of per-round ratios (each batch round against the C "
          "loop's round of the same turn); 't=1 caller CPU' is the calling thread's CPU time over wall "
          "time while it steps with one worker.")
    print()
    print(f"Empty call (step(nstep=0), 64 simulations of the sample model), microseconds per "
          f"call, {args.stat} of {args.repeats} x {args.rounds} (CPU / wall)")
    header = ["workers"] + (["persistent base", "persistent", "per call base", "per call"]
                            if base else ["persistent", "per call"])
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for t in args.threads:
        row = [str(t)]
        for suffix in ("p", ""):
            for side in ([base] if base else []) + [cand]:
                figure = pick(side["empty"][f"{t}{suffix}"], cost)
                row.append(f"{figure[0]:.1f} ({figure[1]:.2f})")
        print("| " + " | ".join(row) + " |")
    print()
    print("load average per repeat: " + ", ".join(f"{x:.1f}" for x in loads))


if __name__ == "__main__":
    main()

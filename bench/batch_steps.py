#!/usr/bin/env python3
"""Simulation steps per second: kinevo._batch.Batch against a Python loop over kinevo.step.

Each measurement steps every simulation of the sample model `--nstep` times per call (default
1), so the Batch pays its per-call cost once for all simulations and the Python loop pays one
engine call per simulation and step. The batch runs with 1, 2 and all cores, with workers made
per call and with persistent workers. Run on an otherwise idle machine, with
PYTHONPATH=<build>/python:

    /usr/bin/python3 bench/batch_steps.py [--seconds 0.5] [--sizes 1 8 64 512] [--nstep 1]
"""

import argparse
import os
import time

import kinevo
from kinevo._batch import Batch


def rate(run, steps_per_call, seconds):
    """Steps per second of `run`, timed over repeated calls for about `seconds`."""
    run()  # warm up: first-call allocations, worker start
    calls = 0
    start = time.perf_counter()
    elapsed = 0.0
    while elapsed < seconds:
        run()
        calls += 1
        elapsed = time.perf_counter() - start
    return calls * steps_per_call / elapsed


def python_loop_rate(model, nsim, nstep, seconds):
    datas = [kinevo.KvData(model) for _ in range(nsim)]

    def run():
        for _ in range(nstep):
            for data in datas:
                kinevo.step(model, data)

    return rate(run, nsim * nstep, seconds)


def batch_rate(model, nsim, nstep, nthread, persistent, seconds):
    batch = Batch(model, nsim, nthread=nthread, persistent=persistent)
    return rate(lambda: batch.step(nstep=nstep), nsim * nstep, seconds)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=0.5, help="time per measurement")
    parser.add_argument("--sizes", type=int, nargs="+", default=[1, 8, 64, 512])
    parser.add_argument("--nstep", type=int, default=1, help="steps per call")
    args = parser.parse_args()

    model = kinevo.load_model("sample")
    cores = os.cpu_count() or 1
    threads = sorted({1, 2, cores})
    header = ["nsim", "python loop"]
    for persistent in (False, True):
        header += [f"batch t={t}{' pers.' if persistent else ''}" for t in threads]
    header += [f"speed-up t={cores} pers."]
    print(f"sample model, {cores} cores, nstep={args.nstep} per call, "
          f"load average {os.getloadavg()[0]:.1f}; simulation steps per second")
    print(" | ".join(header))
    print(" | ".join("---" for _ in header))
    for nsim in args.sizes:
        loop = python_loop_rate(model, nsim, args.nstep, args.seconds)
        row = [str(nsim), f"{loop:,.0f}"]
        best = 0.0
        for persistent in (False, True):
            for t in threads:
                r = batch_rate(model, nsim, args.nstep, t, persistent, args.seconds)
                row.append(f"{r:,.0f}")
                if persistent and t == cores:
                    best = r
        row.append(f"{best / loop:.1f}x")
        print(" | ".join(row), flush=True)


if __name__ == "__main__":
    main()

"""What a fork made through Python costs the program's other threads, beside a thread that renders
a reflective model frame after frame (tests/mirror_hall.py; each frame seconds of work on Mesa's
software rasteriser, work a fork waits for): how long each fork took, and the longest a plain
Python thread sleeping 50 ms in a loop was held up during the forks. Forks come from 1, 2 or 3 threads at once; each
child leaves at once. Every case runs in a fresh child process per build, the builds interleaved.

  PYTHONPATH=build/python /usr/bin/python3 bench/fork_stall.py [--baseline <other build>/python]
      [--planes 30 100] [--forkers 1 2 3] [--forks 3] [--rounds 2]
Needs an X display (xvfb-run -a)."""
import argparse
import json
import os
import subprocess
import sys
import time

CHILD = r"""
import json, os, sys, threading, time

from mirror_hall import mirror_hall

planes, forkers, forks = (int(a) for a in sys.argv[1:4])
started, stop = threading.Event(), False
frame_seconds = []


def render():
    hall = mirror_hall(planes)
    hall.context.render(hall.requests[:1], [hall.read])
    while not stop:
        begun = time.monotonic()
        hall.context.render(hall.requests[:1], [hall.read])
        frame_seconds.append(time.monotonic() - begun)
        started.set()


gaps = []  # (start, end) of each of the plain thread's sleeps


def plain():
    while not stop:
        begun = time.monotonic()
        time.sleep(0.05)
        gaps.append((begun, time.monotonic()))


fork_spans = []


def fork_loop():
    for _ in range(forks):
        time.sleep(0.3)
        begun = time.monotonic()
        pid = os.fork()
        if pid == 0:
            os._exit(0)
        fork_spans.append((begun, time.monotonic()))
        os.waitpid(pid, 0)


threading.Thread(target=render, daemon=True).start()
started.wait()
threading.Thread(target=plain, daemon=True).start()
threads = [threading.Thread(target=fork_loop) for _ in range(forkers)]
for t in threads:
    t.start()
for t in threads:
    t.join()
stop = True
first = min(s for s, _ in fork_spans)
last = max(e for _, e in fork_spans)
held = [e - s - 0.05 for s, e in gaps if e > first and s < last]
print(json.dumps({"frame": sorted(frame_seconds)[len(frame_seconds) // 2],
                  "forks": [e - s for s, e in fork_spans], "held": max(held)}), flush=True)
os._exit(0)
"""


TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests")


def run(pythonpath, planes, forkers, forks):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([pythonpath, TESTS]))
    out = subprocess.run([sys.executable, "-c", CHILD, str(planes), str(forkers), str(forks)],
                         env=env, capture_output=True, text=True, check=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--baseline")
    parser.add_argument("--planes", type=int, nargs="+", default=[30, 100])
    parser.add_argument("--forkers", type=int, nargs="+", default=[1, 2, 3])
    parser.add_argument("--forks", type=int, default=3)
    parser.add_argument("--rounds", type=int, default=2)
    args = parser.parse_args()
    builds = {"this build": os.environ.get("PYTHONPATH", "")}
    if args.baseline:
        builds["baseline"] = args.baseline
    print(f"load average {os.getloadavg()[0]:.1f}, {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}")
    print("| build | planes | forking threads | frame s | each fork s (min-max) | plain thread held s |")
    print("|---|---|---|---|---|---|")
    for _ in range(args.rounds):
        for planes in args.planes:
            for forkers in args.forkers:
                for name, path in builds.items():
                    r = run(path, planes, forkers, args.forks)
                    print(f"| {name} | {planes} | {forkers} | {r['frame']:.2f} | "
                          f"{min(r['forks']):.2f}-{max(r['forks']):.2f} | {r['held']:.3f} |",
                          flush=True)
    print(f"load average {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()

"""What a fork made through Python costs the program's other threads, beside a thread that renders
a reflective model frame after frame (each frame seconds of work on Mesa's software rasteriser,
work a fork waits for): how long each fork took, and the longest a plain Python thread sleeping
50 ms in a loop was held up during the forks. Forks come from 1, 2 or 3 threads at once; each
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
import numpy as np
import kinevo
from kinevo import _studio

planes, forkers, forks = (int(a) for a in sys.argv[1:4])
SIDE = 64
model = kinevo.load_model(json.dumps({
    "materials": [{"name": "mirror", "reflectance": 0.8}],
    "worldbody": {"geoms": [{"type": "plane", "size": [0.2, 0.2, 0.01], "material": "mirror",
                             "pos": [0.5 * (i % 10) - 2.25, 0.5 * (i // 10), 0]}
                            for i in range(planes)]
                  + [{"type": "sphere", "size": [0.1], "pos": [0, 2, 0.5]}],
                  "lights": [{"type": "directional", "pos": [0, 0, 5], "dir": [0, 0, -1]}]}}))
started, stop = threading.Event(), False
frame_seconds = []


def render():
    data = kinevo.KvData(model)
    kinevo.forward(model, data)
    rf = _studio._render_filament
    context = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    scene = context.create_scene(rf.SceneParams())
    model_scene = _studio.native_viewer_cc.ModelScene(context, scene, model)
    model_scene.sync(SIDE, SIDE, model, data, kinevo.KvPerturb(), kinevo.KvCamera(),
                     kinevo.KvVisOption(), [])
    camera = rf.Camera(pos=(0, -2, 2), forward=(0, 0.7071, -0.7071), up=(0, 0.7071, 0.7071),
                       frustum_bottom=-0.5, frustum_top=0.5, frustum_near=0.1, frustum_far=50)
    target = context.create_render_target(rf.RenderTargetConfig(SIDE, SIDE))
    request = rf.RenderRequest(scene, camera, rf.Rect(0, 0, SIDE, SIDE), target)
    read = rf.ReadRequest(target)
    read.set_buffer(np.zeros((SIDE, SIDE, 4), np.uint8))
    context.render([request], [read])
    while not stop:
        begun = time.monotonic()
        context.render([request], [read])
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


def run(pythonpath, planes, forkers, forks):
    env = dict(os.environ, PYTHONPATH=pythonpath)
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

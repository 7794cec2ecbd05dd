#!/usr/bin/env python3
"""The first render of a process, and of a child made by fork() from a process that rendered,
with Mesa's on-disk shader cache and without it.

Each case runs in a fresh process: "plain" makes a render Context (or a Context and a ModelScene
of the sample model) and renders once; "child" does the same in a child forked from a parent that
rendered the same scene first. The child, or the plain process, sets MESA_SHADER_CACHE_DISABLE
itself ("false": the cache on, "true": off) just before it makes its context; the cache lives in
a directory of the benchmark's own (XDG_CACHE_HOME), filled by one plain run at the start ("warm")
or empty at each run ("cold": the parent fills it while it renders, its writer threads at the
lowest priority). Cases are interleaved, round after round; the figures are the wall time and the
processor time (every thread of the process, Mesa's compiler included) from the context's making
to the read-back of the first frame. Run under a display, on a machine as quiet as you have:

    PYTHONPATH=build/python xvfb-run -a -s "-screen 0 640x480x24" /usr/bin/python3 \\
        bench/fork_first_render.py [--rounds 12] [--scene context model] [--cases ...]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

CASE_CODE = r"""
import json
import os
import resource
import sys
import time

import numpy as np

import kinevo
from kinevo import _studio

rf, nv = _studio._render_filament, _studio.native_viewer_cc
scene_kind, where, cache = sys.argv[1:4]


def first_render():
    ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    scene = ctx.create_scene(rf.SceneParams())
    keep = [scene]
    if scene_kind == "model":
        model = kinevo.load_model("sample")
        data = kinevo.KvData(model)
        kinevo.step(model, data)
        model_scene = nv.ModelScene(ctx, scene, model)
        model_scene.sync(64, 64, model, data, kinevo.KvPerturb(), kinevo.KvCamera(),
                         kinevo.KvVisOption(), [])
        keep.append(model_scene)
    else:
        box = ctx.create_renderable(rf.RenderableParams())
        box.set_geom_mesh(kinevo.kvtGeom.BOX, 8, 16, 2)
        box.set_material(rf.Material())
        box.set_pose((0, 0, 0), (1, 0, 0, 0, 1, 0, 0, 0, 1))
        box.set_size((0.5, 0.5, 0.5))
        scene.add_renderable(box)
        keep.append(box)
    camera = rf.Camera(pos=(0, -3, 0.5), forward=(0, 1, 0), up=(0, 0, 1), frustum_bottom=-0.5,
                       frustum_top=0.5, frustum_near=1, frustum_far=100)
    target = ctx.create_render_target(rf.RenderTargetConfig(64, 64))
    pixels = np.zeros((64, 64, 4), np.uint8)
    read = rf.ReadRequest(target)
    read.set_buffer(pixels)
    ctx.render([rf.RenderRequest(scene, camera, rf.Rect(0, 0, 64, 64), target)], [read])
    if pixels[0, 0, 3] != 255:
        raise SystemExit("no pixels came back")
    return ctx, keep


def timed():
    os.environ["MESA_SHADER_CACHE_DISABLE"] = cache
    usage = resource.getrusage(resource.RUSAGE_SELF)
    cpu0 = usage.ru_utime + usage.ru_stime
    wall0 = time.perf_counter()
    kept = first_render()
    wall = time.perf_counter() - wall0
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return dict(wall=wall, cpu=usage.ru_utime + usage.ru_stime - cpu0), kept


if where == "plain":
    print(json.dumps(timed()[0]), flush=True)
    os._exit(0)
parent = first_render()
read_end, write_end = os.pipe()
sys.stdout.flush()
pid = os.fork()
if pid == 0:
    os.close(read_end)
    os.write(write_end, json.dumps(timed()[0]).encode())
    os._exit(0)
os.close(write_end)
text = b""
while chunk := os.read(read_end, 4096):
    text += chunk
_, status = os.waitpid(pid, 0)
if status != 0 or not text:
    raise SystemExit(f"the child ended with status {status}")
print(text.decode(), flush=True)
os._exit(0)
"""

# (name, where, cache setting, cache directory)
CASES = {
    "plain, cache warm": ("plain", "false", "warm"),
    "plain, cache off": ("plain", "true", "warm"),
    "child, cache warm": ("child", "false", "warm"),
    "child, cache off": ("child", "true", "warm"),
    "child, cache cold": ("child", "false", "cold"),
}


def run_case(scene, where, cache, cache_dir):
    env = dict(os.environ, XDG_CACHE_HOME=cache_dir)
    env.pop("MESA_SHADER_CACHE_DISABLE", None)
    out = subprocess.run([sys.executable, "-c", CASE_CODE, scene, where, cache], env=env,
                         capture_output=True, text=True, timeout=600)
    if out.returncode != 0:
        raise SystemExit(f"{scene} {where} {cache}: status {out.returncode}\n{out.stderr[-2000:]}")
    return json.loads(out.stdout.strip().splitlines()[-1])


def spread(values):
    values = sorted(values)
    return f"{statistics.median(values):.2f} [{values[0]:.2f}-{values[-1]:.2f}]"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=12)
    parser.add_argument("--scene", nargs="+", default=["context", "model"],
                        choices=["context", "model"])
    parser.add_argument("--cases", nargs="+", default=list(CASES), choices=list(CASES))
    args = parser.parse_args()

    root = tempfile.mkdtemp(prefix="fork-first-render-")
    try:
        warm = os.path.join(root, "warm")
        for scene in args.scene:
            run_case(scene, "plain", "false", warm)  # fills the warm cache
        results = {(scene, case): [] for scene in args.scene for case in args.cases}
        print(f"load average at start: {os.getloadavg()}", flush=True)
        for round_ in range(args.rounds):
            # Each round starts its cases at another place in the list.
            order = [(s, c) for s in args.scene for c in args.cases]
            shift = round_ % len(order)
            for scene, case in order[shift:] + order[:shift]:
                where, cache, dir_kind = CASES[case]
                cache_dir = warm
                if dir_kind == "cold":
                    cache_dir = os.path.join(root, f"cold-{round_}")
                results[(scene, case)].append(run_case(scene, where, cache, cache_dir))
                if dir_kind == "cold":
                    shutil.rmtree(cache_dir, ignore_errors=True)
            print(f"round {round_ + 1} of {args.rounds}, load average {os.getloadavg()}",
                  flush=True)
        print(f"load average at end: {os.getloadavg()}, "
              f"{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}")
        print("| scene | case | wall s, median [min-max] | processor s, median [min-max] |")
        print("|---|---|---|---|")
        for (scene, case), runs in results.items():
            print(f"| {scene} | {case} | {spread([r['wall'] for r in runs])} | "
                  f"{spread([r['cpu'] for r in runs])} |")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Render-and-read of 640x480 frames: from Python through kinevo._studio._render_filament
against the same frames drawn by the same renderer from C++ alone.

Both sides draw a lit box on a floor into an offscreen target and read every frame back into
memory (a numpy array on the Python side). Each side runs in a process of its own, since the
C++ side lives in the test-only module `_render_filament_host` (build/test_modules), which cannot
share a process with `_studio`. Run under a display, on an otherwise idle machine:

    PYTHONPATH=build/python:build/test_modules xvfb-run -a /usr/bin/python3 \\
        bench/render_read_frames.py [--frames 200] [--width 640] [--height 480]
"""

import argparse
import os
import subprocess
import sys
import time

PYTHON_SIDE = r"""
import sys, time
import numpy as np
import kinevo
from kinevo._studio import _render_filament as rf

w, h, frames = (int(v) for v in sys.argv[1:4])
ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
scene = ctx.create_scene(rf.SceneParams())
parts = []
for pos, size in (((0, 0, 0), (0.5, 0.5, 0.5)), ((0, 0, -1), (4, 4, 0.05))):
    r = ctx.create_renderable(rf.RenderableParams())
    r.set_geom_mesh(kinevo.kvtGeom.BOX, 8, 16, 2)
    r.set_material(rf.Material())
    r.set_pose(pos, (1, 0, 0, 0, 1, 0, 0, 0, 1))
    r.set_size(size)
    scene.add_renderable(r)
    parts.append(r)
light = ctx.create_light(rf.LightParams(rf.LightType.LIGHT_DIRECTIONAL, color=(1, 1, 1),
                                        intensity=100000, cast_shadow=False))
light.set_pose((0, 0, 10), (0, 0, -1))
scene.add_light(light)
target = ctx.create_render_target(rf.RenderTargetConfig(w, h))
camera = rf.Camera(pos=(0, 0, 5), forward=(0, 0, -1), up=(0, 1, 0), frustum_bottom=-0.5,
                   frustum_top=0.5, frustum_near=1, frustum_far=100)
req = rf.RenderRequest(scene, camera, rf.Rect(0, 0, w, h), target)
pixels = np.zeros((h, w, 4), np.uint8)
read = rf.ReadRequest(target)
read.set_buffer(pixels)
ctx.render([req], [read])  # warm up
start = time.perf_counter()
for _ in range(frames):
    ctx.render([req], [read])
print(time.perf_counter() - start)
"""

CPP_SIDE = r"""
import sys
import _render_filament_host as host
w, h, frames = (int(v) for v in sys.argv[1:4])
print(host.time_frames(w, h, frames))
"""


def seconds(code, args):
    env = dict(os.environ)
    env.setdefault("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch")
    out = subprocess.run([sys.executable, "-c", code, *map(str, args)], env=env, check=True,
                         capture_output=True, text=True).stdout
    return float(out.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--frames", type=int, default=200)
    parser.add_argument("--width", type=int, default=640)
    parser.add_argument("--height", type=int, default=480)
    args = parser.parse_args()
    run = (args.width, args.height, args.frames)
    cpp = seconds(CPP_SIDE, run)
    py = seconds(PYTHON_SIDE, run)
    print(f"{args.width}x{args.height}, {args.frames} frames rendered and read back")
    print(f"  C++:    {1000 * cpp / args.frames:8.3f} ms/frame")
    print(f"  Python: {1000 * py / args.frames:8.3f} ms/frame "
          f"({100 * (py - cpp) / cpp:+.1f}% against C++)")


if __name__ == "__main__":
    main()

"""Loads a model file, steps it, and draws it offscreen into a PNG.

    PYTHONPATH=build/python xvfb-run -a /usr/bin/python3 examples/model_to_png.py \\
        [MODEL] [OUT.png] [--seconds 0.3] [--size 640 480]

The model defaults to examples/models/arm.json; `kinevo.load_model` takes a file path, a JSON text
or a built-in name ("sample"). Rendering needs an X display, even offscreen (Xvfb will do).
"""
import argparse
import os
import sys

import numpy as np

import kinevo
from kinevo import _studio

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tools"))
from studio_client.png_file import write_png  # noqa: E402


def look_at(rf, eye, target, fovy_degrees=45.0, near=0.05, far=50.0):
    """A perspective camera at `eye` looking at `target`, z up, with a vertical field of view."""
    eye, target = np.asarray(eye, float), np.asarray(target, float)
    forward = (target - eye) / np.linalg.norm(target - eye)
    # Up in the picture is the world's z, or its y when looking straight down or up.
    right = np.cross(forward, (0.0, 0.0, 1.0))
    if np.linalg.norm(right) < 1e-6:
        right = np.cross(forward, (0.0, 1.0, 0.0))
    right /= np.linalg.norm(right)
    up = np.cross(right, forward)
    # The frustum is given at the near plane: its top and bottom edges are near * tan(fovy / 2)
    # above and below the centre line. frustum_width 0 lets the renderer take the width from the
    # viewport's aspect ratio.
    half = near * np.tan(np.radians(fovy_degrees) / 2)
    return rf.Camera(pos=tuple(eye), forward=tuple(forward), up=tuple(up), frustum_bottom=-half,
                     frustum_top=half, frustum_width=0, frustum_near=near, frustum_far=far)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("model", nargs="?", default=os.path.join(HERE, "models", "arm.json"),
                        help="the model: a JSON file, a JSON text or a built-in name such as "
                             "'sample' (default: examples/models/arm.json)")
    parser.add_argument("out", nargs="?", default="model.png",
                        help="the PNG file to write (default: model.png)")
    parser.add_argument("--seconds", type=float, default=0.3, help="simulated time before the "
                        "picture (default: 0.3)")
    parser.add_argument("--size", type=int, nargs=2, default=(640, 480),
                        metavar=("WIDTH", "HEIGHT"), help="the picture's size (default: 640 480)")
    args = parser.parse_args()
    if args.model.lower().endswith(".png"):
        parser.error(f"{args.model} is where the picture would go: the model comes first "
                     f"(model_to_png.py [MODEL] [OUT.png])")

    model = kinevo.load_model(args.model)
    data = kinevo.KvData(model)
    if model.nq:
        data.qpos[0] = 0.7  # start away from rest, so the picture shows some motion
    for _ in range(int(args.seconds / model.opt.timestep)):
        kinevo.step(model, data)

    rf, nv = _studio._render_filament, _studio.native_viewer_cc
    width, height = args.size
    ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    scene = ctx.create_scene(rf.SceneParams())
    model_scene = nv.ModelScene(ctx, scene, model)  # the model's meshes, materials and lights
    # Copies the simulation's poses (and decorations) into the scene.
    model_scene.sync(width, height, model, data, kinevo.KvPerturb(), kinevo.KvCamera(),
                     kinevo.KvVisOption(), [])

    # Look at the middle of the bodies from the front, a little above.
    centre = np.asarray(data.xpos)[1:].mean(axis=0)
    camera = look_at(rf, centre + (0.0, -2.5, 1.0), centre)
    target = ctx.create_render_target(rf.RenderTargetConfig(width, height))
    # The model's own render settings. The ModelScene has already put the model's lights into
    # the scene and configured the scene from the model (shadows, multisampling, colour grading);
    # the head light, the haze, the skybox and reflections are chosen per request, so they come
    # from the model only when copied from model_render_opts into the request. The head light's
    # intensity already holds the model's head-light colour (its mean): its colour is white.
    opts = rf.RenderOpts()
    rf.model_render_opts(opts, model)
    request = rf.RenderRequest(scene, camera, rf.Rect(0, 0, width, height), target,
                               headlight=opts.headlight.enable, headlight_color=(1, 1, 1),
                               headlight_intensity=opts.headlight.intensity,
                               haze=opts.haze.enable, skybox=opts.skybox.enable,
                               reflections=opts.reflection.enable,
                               post_processing=opts.post_processing)
    pixels = np.zeros((height, width, 4), np.uint8)  # RGBA rows, top row first
    read = rf.ReadRequest(target)
    read.set_buffer(pixels)
    ctx.render([request], [read])
    write_png(args.out, pixels)
    print(f"{args.model}: t={data.time:.2f} s, drawn to {args.out} ({width}x{height}), head light "
          f"{'on' if opts.headlight.enable else 'off'}")
    # The render objects go before their context.
    del read, request, target, model_scene, scene, ctx
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Picks a body under the pointer, drags it with a perturbation, then scrubs back through the
recorded history: the Studio's direct manipulation, driven from Python, in an SDL window.

    PYTHONPATH=build/python xvfb-run -a /usr/bin/python3 examples/pick_drag_scrub.py \\
        [model.json] [--screenshot pick_drag_scrub.png]

Python gets no mouse position from Dear ImGui: a program takes the pointer from its own input (a
window toolkit, or the input messages its transport passes to a `HeadlessUi`). Here a scripted
pointer stands in for the user's hand, in the units the picking functions take: x and y from 0 to
1 across the view, y from the top.

1. Pick: the pointer moves down the middle of the view until `ux.Pick` finds a body under it.
2. Drag: `ux.InitPerturb` starts a perturbation of that body at the picked point, and each frame
   `ux.MovePerturb` moves its reference point with the pointer. The engine applies no
   perturbation by itself: each frame this program pulls the body's centre of mass towards the
   reference point with a spring force in the data's applied forces (`xfrc_applied`).
3. Scrub: every frame's state is recorded (`ux.record_history`); the timeline scrubber
   (`ux.timeline_scrubber_gui`) shows where the viewed state lies, and dragging its knob sets
   `UxState.history_index`. Here the script moves the index back as a drag of the knob would, and
   each frame loads the state it names (`ux.load_history_frame`). Back at index 0 the
   simulation goes on from the newest state.

The simulation takes a fixed 1/60 s a frame here (`kinevo.step`), so each run prints the same
numbers; a program of your own paces it with `sim.StepControl.advance` instead.
"""
import argparse
import os
import sys

import numpy as np

import kinevo
from kinevo import _studio
from kinevo._studio import sim, ux

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tools"))
from free_camera import render_camera, start_camera  # noqa: E402
from studio_window import window_passes  # noqa: E402
from studio_client.png_file import write_png  # noqa: E402

STEPS_PER_FRAME = 8  # 8 x 2 ms: a frame at 60 frames a second
TRANSLATE = 1  # the perturbation's active flag for a pull (2 would turn the body)
STIFFNESS = 400.0  # 1/s^2: the spring's pull per kilogram of effective mass and metre of stretch


def pick_under_pointer(model, data, camera, aspect, vis):
    """Moves the pointer down the middle of the view until a body is under it; returns the pick
    and the pointer's height."""
    for y in np.linspace(0.0, 1.0, 101):
        hit = ux.Pick(model, data, camera, 0.5, float(y), aspect, vis)
        if hit.body > 0:  # body 0 is the world (the floor)
            return hit, float(y)
    raise SystemExit("no body under the pointer")


def start_drag(model, data, camera, hit):
    """A translation perturbation of the picked body, held at the picked point. Returns it and
    the body's centre of mass in its own frame."""
    pert = kinevo.KvPerturb()
    body = hit.body
    rotation = np.asarray(data.xmat[body]).reshape(3, 3)
    pert.select = body
    # The picked point in the body's frame: the perturbation follows that point of the body.
    pert.localpos[:] = rotation.T @ (np.asarray(hit.point) - np.asarray(data.xpos[body]))
    ux.InitPerturb(model, data, camera, pert, TRANSLATE)
    # InitPerturb puts the reference position at the body's centre of mass.
    com_local = rotation.T @ (np.asarray(pert.refpos) - np.asarray(data.xpos[body]))
    return pert, com_local


def pull(model, data, pert, com_local):
    """The perturbation's spring: a force at the body's centre of mass towards the reference
    position, written into the data's applied forces (6 numbers a body: force, torque)."""
    body = pert.select
    rotation = np.asarray(data.xmat[body]).reshape(3, 3)
    com = np.asarray(data.xpos[body]) + rotation @ com_local
    spec = int(kinevo.kvtState.XFRC_APPLIED)
    forces = np.zeros(kinevo.state_size(model, spec))
    if pert.active:
        forces[6 * body:6 * body + 3] = pert.localmass * STIFFNESS * (np.asarray(pert.refpos) - com)
    kinevo.set_state(model, data, forces, spec)
    return com


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("model", nargs="?", default=os.path.join(HERE, "models", "arm.json"))
    parser.add_argument("--screenshot", default="pick_drag_scrub.png")
    args = parser.parse_args()

    rf, nv = _studio._render_filament, _studio.native_viewer_cc
    window = _studio.window.Window("Pick, drag, scrub", 480, 300, "opengl_headless")
    width, height = window.GetWidth(), window.GetHeight()
    aspect = width / height

    model = kinevo.load_model(args.model)
    data = kinevo.KvData(model)
    kinevo.forward(model, data)
    control, state, history = sim.StepControl(), ux.UxState(), sim.SimHistory()
    ux.reset_history(history, state, model, data)  # sizes the ring and records the first state
    camera, vis = start_camera(model, data), kinevo.KvVisOption()
    camera.distance *= 1.5  # a step back, to see the whole model and room to drag it

    ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    model_content = ctx.create_scene(rf.SceneParams())
    ui_content = ctx.create_scene(rf.SceneParams())
    model_scene = nv.ModelScene(ctx, model_content, model)
    bridge = nv.ImguiBridge(ctx, ui_content)
    model_pass, ui_pass, pixels, read = window_passes(rf, ctx, model, model_content, ui_content,
                                                      camera, width, height)

    hit, pointer_y = pick_under_pointer(model, data, camera, aspect, vis)
    name = model.id2name(int(kinevo.kvtObj.BODY), hit.body)
    print(f"picked body {hit.body} ({name}) at {np.round(hit.point, 3).tolist()}, "
          f"{hit.dist:.3f} from the eye, pointer at (0.5, {pointer_y:.2f})")
    pert, com_local = start_drag(model, data, camera, hit)
    start = pull(model, data, pert, com_local)

    # The script: 20 frames dragging the pointer right (1/60 of the view's height a frame),
    # 5 frames with the pointer let go, then the scrubber's knob dragged back 15 recorded frames
    # and forward to the newest state again, and 3 frames running on from there.
    script = ([("drag", 1 / 60)] * 20 + [("run", 0)] * 5 + [("scrub", -3 * i) for i in range(1, 6)]
              + [("scrub", -15 + 5 * i) for i in range(1, 4)] + [("run", 0)] * 3)
    recorded = {}  # simulation time -> qpos of each recorded state, to check the scrubbing
    frames = 0
    for action, amount in script:
        if not window.NewFrame():
            break
        if action == "drag":
            ux.MovePerturb(model, data, camera, pert, int(kinevo.kvtMouse.MOVE_V), amount, 0.0)
        elif action == "run" and pert.active:
            pert.active = 0  # the button is let go: the perturbation ends
            end = pull(model, data, pert, com_local)
            print(f"dragged the {name}'s centre of mass from {np.round(start, 3).tolist()} to "
                  f"{np.round(end, 3).tolist()}")
        if action == "scrub":
            state.history_index = amount  # what dragging the scrubber's knob does
        ux.timeline_scrubber_gui(model, data, control, state)
        if state.history_index != 0:
            ux.load_history_frame(history, model, data, state.history_index)
            if action == "scrub" and amount == -15:
                print(f"scrubbed back {-state.history_index} frames to t={data.time:.3f} s "
                      f"(newest t={state.sim_head_time:.3f} s), qpos as recorded: "
                      f"{np.array_equal(recorded[round(data.time, 6)], data.qpos)}")
        else:
            if action == "scrub":
                # Back at the newest state: the simulation goes on from there.
                ux.load_history_frame(history, model, data, 0)
            else:
                for _ in range(STEPS_PER_FRAME):
                    pull(model, data, pert, com_local)
                    kinevo.step(model, data)
                ux.record_history(history, state, model, data)
                recorded[round(data.time, 6)] = np.array(data.qpos)
        bridge.update()
        model_scene.sync(width, height, model, data, pert, camera, vis, [])
        model_pass.camera = render_camera(rf, camera)
        ctx.render([model_pass, ui_pass], [read])
        window.Present(np.ascontiguousarray(pixels[..., :3]))
        frames += 1

    write_png(args.screenshot, pixels)
    print(f"{frames} frames, {history.size()} states recorded, t={data.time:.3f} s; last frame in "
          f"{args.screenshot}")
    del read, model_pass, ui_pass, bridge, model_scene, model_content, ui_content, ctx
    del window
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Children made by fork() while another thread of the parent makes render contexts and draws
their first frames: Mesa's driver holds locks of the whole process while it makes a context or
compiles a shader, and a child forked meanwhile once waited for them forever in its own first
frame. Forks now fall between such work, or (when it outlasts the fork's wait) make a child that
refuses to make contexts. The parent forks many children in a row beside the making thread (a
hang struck a few children in every forty); each child draws with a context of its own or is
refused, and is taken for hung, and killed, within the bounds of child_bounds (a child that a busy
machine merely slows is never taken for hung)."""
import os
import sys
import textwrap

import pytest

import process_ends

CHILDREN = 40
REFUSAL = (
    "This process was forked while another thread's render context was using the OpenGL driver, "
    "which may hold locks that no thread of this process will release; make render contexts in a "
    "process started with multiprocessing's spawn or forkserver start methods.")

SOURCE = """
import os
import sys
import threading
import time
import numpy as np
import process_ends
from kinevo import _studio

rf = _studio._render_filament
SIZE = 16


def context():
    return rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))


def alpha(ctx):
    scene = ctx.create_scene(rf.SceneParams())
    target = ctx.create_render_target(rf.RenderTargetConfig(SIZE, SIZE))
    cam = rf.Camera(pos=(0, 0, 5), forward=(0, 0, -1), up=(0, 1, 0), frustum_bottom=-0.5,
                    frustum_top=0.5, frustum_near=1, frustum_far=100)
    read = rf.ReadRequest(target)
    pixels = np.zeros((SIZE, SIZE, 4), np.uint8)
    read.set_buffer(pixels)
    ctx.render([rf.RenderRequest(scene, cam, rf.Rect(0, 0, SIZE, SIZE), target)], [read])
    return int(pixels[0, 0, 3])


stop = threading.Event()
made = []


def make_until_stopped():
    while not stop.is_set():
        made.append(alpha(context()))


maker = threading.Thread(target=make_until_stopped)
maker.start()
children = []
try:
    for _ in range(CHILDREN):
        pid = process_ends.fork()
        if pid == 0:
            try:
                code = 0 if alpha(context()) == 255 else 5
            except RuntimeError as e:
                code = 3 if str(e) == REFUSAL else 6
                print("child raised", repr(e), flush=True)
            except BaseException as e:
                print("child raised", repr(e), flush=True)
                code = 4
            os._exit(code)
        children.append(pid)
        time.sleep(0.1)
finally:
    stop.set()
    maker.join()
outcomes = []
for pid in children:
    status = process_ends.wait_while_working(pid)
    outcomes.append("hung" if status is None else process_ends.exit_code(status))
print("made", len(made), set(made))
print("children", sorted(outcomes, key=str))
"""


def test_children_forked_while_contexts_are_made_draw_their_own_first_frame():
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    proc = process_ends.run(
        [sys.executable, "-c",
         f"CHILDREN, REFUSAL = {CHILDREN}, {REFUSAL!r}\n" + textwrap.dedent(SOURCE)],
        env=env, capture_output=True, text=True)
    out = proc.stdout + proc.stderr
    assert proc.returncode == 0, out
    ends = eval(next(line for line in out.splitlines() if line.startswith("children "))[9:])
    # Only a fork that outwaits driver work makes a child that is refused: most children draw.
    assert set(ends) <= {0, 3} and ends.count(0) > CHILDREN // 2, out
    assert "made " in out and "{255}" in out, out


# A fork while another thread makes the process's first context, stopped at a stage of the making
# (the test module's knob) until the fork's shortened wait has run out. Every stage is driver work
# a fork waits for: the child is refused a context of its own (a fork amid the first materials'
# build once made a child that found the engine's statics half made and waited for them forever),
# and ends with sys.exit(0). Mesa registers its exit handlers while the first context is made, and
# the handler that ends forked children before them was registered only once the making was done:
# a child forked amid it ran Mesa's, which joins threads it does not have (SIGSEGV, or a wait
# without end).
AMID_THE_MAKING = """
import os
import sys
import threading
import time

import kinevo  # engine errors raise (the package's error mode), the refusal among them
import _render_filament_host as host
import process_ends

rf = host._render_filament
host.use_test_assets()
host.set_fork_wait_ms(50)
host.stop_making_at(host.MAKING_STAGES[sys.argv[1]])
REFUSAL = sys.argv[2]


def make():
    context = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    del context


def refused_then_exit():
    try:
        rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    except RuntimeError as e:
        sys.exit(0 if str(e) == REFUSAL else 2)
    sys.exit(1)


maker = threading.Thread(target=make)
maker.start()
while not host.making_stopped():
    if not maker.is_alive():
        sys.exit("the making passed the stage without stopping")
    time.sleep(0.01)
pid = process_ends.fork()
if pid == 0:
    refused_then_exit()
status = process_ends.wait_while_working(pid)
host.let_making_go()
maker.join()
print("child", "hung" if status is None else process_ends.exit_code(status), flush=True)
"""


@pytest.mark.parametrize("stage",
                         ["display_opened", "driver_started", "engine_made", "material_building"])
def test_a_child_forked_amid_the_first_contexts_making_is_refused_and_exits_with_its_status(stage):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    proc = process_ends.run([sys.executable, "-c", AMID_THE_MAKING, stage, REFUSAL], env=env,
                            capture_output=True, text=True)
    out = proc.stdout + proc.stderr
    assert proc.returncode == 0 and "child 0" in proc.stdout.splitlines(), out

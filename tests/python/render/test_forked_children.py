"""Children made by fork() while a render context and objects of every kind are alive, on OpenGL
under the virtual X display. The engine's threads stay in the parent: a child must refuse the
inherited objects, end without waiting for those threads, and may draw with a context of its
own, while the parent goes on drawing. Everything runs in a child interpreter, whose forked
children are each waited for within the bounds of child_bounds."""
from child_attempts import ATTEMPT, attempt_outcomes
from forked_children import FORK, forked_outcomes
from render_support import run_child

INHERITED = ("The render context was made in another process (before fork()); make a new "
             "Context in this process.")

PRELUDE = ATTEMPT + FORK + """
import gc
import numpy as np
import kinevo
from kinevo import _studio
rf = _studio._render_filament
nv = _studio.native_viewer_cc
SIZE = 16


def context():
    return rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))


def drawn(ctx, scene, target, colour):
    '''The pixel (0, 0) of a frame cleared to `colour` and read back, as a tuple.'''
    cam = rf.Camera(pos=(0, 0, 5), forward=(0, 0, -1), up=(0, 1, 0), frustum_bottom=-0.5,
                    frustum_top=0.5, frustum_near=1, frustum_far=100)
    read = rf.ReadRequest(target)
    pixels = np.zeros((SIZE, SIZE, 4), np.uint8)
    read.set_buffer(pixels)
    ctx.set_clear_color(colour)
    ctx.render([rf.RenderRequest(scene, cam, rf.Rect(0, 0, SIZE, SIZE), target)], [read])
    return tuple(int(v) for v in pixels[0, 0, :3])


ctx = context()
model = kinevo.load_model("sample")
data = kinevo.KvData(model)
kinevo.forward(model, data)
perturb, camera, opt = kinevo.KvPerturb(), kinevo.KvCamera(), kinevo.KvVisOption()
position = rf.VertexAttribute(rf.VertexAttributeUsage.VERTEX_ATTRIBUTE_USAGE_POSITION,
                              rf.VertexAttributeType.VERTEX_ATTRIBUTE_TYPE_FLOAT3)
mesh_config = rf.MeshConfig(3, 3, [position])
objects = {
    "scene": ctx.create_scene(rf.SceneParams()),
    "target": ctx.create_render_target(rf.RenderTargetConfig(SIZE, SIZE)),
    "texture": ctx.create_texture(rf.TextureConfig(2, 2, rf.PixelFormat.PIXEL_FORMAT_RGBA8)),
    "mesh": ctx.create_mesh(mesh_config),
    "light": ctx.create_light(rf.LightParams()),
    "renderable": ctx.create_renderable(rf.RenderableParams()),
    "resources": rf.ModelResources(ctx, model),
    "decorations": rf.ModelDecorations(ctx, ctx.create_scene(rf.SceneParams()), model),
    "model_scene": nv.ModelScene(ctx, ctx.create_scene(rf.SceneParams()), model),
    "bridge": nv.ImguiBridge(ctx, ctx.create_scene(rf.SceneParams())),
}
objects["renderables"] = rf.ModelRenderables(ctx.create_scene(rf.SceneParams()),
                                             objects["resources"])
objects["lights"] = rf.ModelLights(ctx.create_scene(rf.SceneParams()), objects["resources"])
objects["renderable"].set_geom_mesh(kinevo.kvtGeom.BOX, 8, 16, 2)
objects["scene"].add_renderable(objects["renderable"])
objects["scene"].add_light(objects["light"])
objects["model_scene"].sync(SIZE, SIZE, model, data, perturb, camera, opt, [])
print("parent drew", *drawn(ctx, objects["scene"], objects["target"], (1, 0, 0)))
"""

# The parent draws after its children, in another colour than before.
PARENT_AGAIN = """
objects["model_scene"].sync(SIZE, SIZE, model, data, perturb, camera, opt, [])
print("parent drew again", *drawn(ctx, objects["scene"], objects["target"], (0, 1, 0)))
"""


def strongest_channel(out, prefix):
    """0, 1 or 2: the strongest of the (r, g, b) printed after `prefix` (the clear colour comes
    back tone-mapped and graded, so only its strongest channel is certain)."""
    line = next(line for line in out.splitlines() if line.startswith(prefix + " "))
    rgb = [int(v) for v in line.split()[-3:]]
    assert max(rgb) > sorted(rgb)[1] + 50, line
    return rgb.index(max(rgb))


def assert_parent_drew_twice(out):
    assert strongest_channel(out, "parent drew") == 0, out
    assert strongest_channel(out, "parent drew again") == 1, out


def test_a_child_refuses_every_inherited_object():
    code, out = run_child(PRELUDE + """
o = objects
uses = {
    "render": lambda: drawn(ctx, o["scene"], o["target"], (0, 0, 1)),
    "wait_for_frame": lambda: ctx.wait_for_frame(100),
    "flush": lambda: ctx.flush(),
    "set_clear_color": lambda: ctx.set_clear_color((0, 0, 0)),
    "create_texture": lambda: ctx.create_texture(
        rf.TextureConfig(2, 2, rf.PixelFormat.PIXEL_FORMAT_RGBA8)),
    "create_mesh": lambda: ctx.create_mesh(mesh_config),
    "create_scene": lambda: ctx.create_scene(rf.SceneParams()),
    "create_light": lambda: ctx.create_light(rf.LightParams()),
    "create_renderable": lambda: ctx.create_renderable(rf.RenderableParams()),
    "create_render_target": lambda: ctx.create_render_target(rf.RenderTargetConfig(4, 4)),
    "texture_upload": lambda: o["texture"].upload(rf.TextureData()),
    "mesh_upload": lambda: o["mesh"].upload(rf.MeshData()),
    "scene_add_light": lambda: o["scene"].add_light(o["light"]),
    "light_set_pose": lambda: o["light"].set_pose((0, 0, 1), (0, 0, -1)),
    "renderable_set_geom_mesh": lambda: o["renderable"].set_geom_mesh(
        kinevo.kvtGeom.SPHERE, 8, 16, 2),
    "target_resize": lambda: o["target"].resize(8, 8),
    "ModelResources": lambda: rf.ModelResources(ctx, model),
    "renderables_update": lambda: o["renderables"].update(data),
    "lights_update": lambda: o["lights"].update(data),
    "decorations_update": lambda: o["decorations"].update(
        data, opt.raw, perturb.raw, camera.raw, rf.Rect(0, 0, SIZE, SIZE), []),
    "ModelScene": lambda: nv.ModelScene(ctx, o["scene"], model),
    "model_scene_sync": lambda: o["model_scene"].sync(
        SIZE, SIZE, model, data, perturb, camera, opt, []),
    "ImguiBridge": lambda: nv.ImguiBridge(ctx, o["scene"]),
    "bridge_update": lambda: o["bridge"].update(),
    "bridge_upload_image": lambda: o["bridge"].upload_image(0, bytes(16), 2, 2, 4),
}


def use_each():
    for name, call in uses.items():
        attempt(name, call)


in_forked_child("use", use_each)
""" + PARENT_AGAIN)
    assert code == 0, out
    assert forked_outcomes(out) == {"use": 0}, out
    found = attempt_outcomes(out, ("accepted", "RuntimeError", "ValueError", "TypeError"))
    assert len(found) == 25, out
    for name, outcome in found.items():
        assert outcome == ("RuntimeError", INHERITED), (name, out)
    assert_parent_drew_twice(out)


def test_children_end_promptly_and_one_draws_with_its_own_context():
    code, out = run_child(PRELUDE + """
def drop_each():
    for name in list(objects):
        del objects[name]
        gc.collect()
        print("dropped", name, flush=True)


def drop_all():
    global ctx, objects
    del ctx, objects
    gc.collect()


def own_context():
    own = context()
    scene = own.create_scene(rf.SceneParams())
    target = own.create_render_target(rf.RenderTargetConfig(SIZE, SIZE))
    print("child drew", *drawn(own, scene, target, (0, 0, 1)), flush=True)


in_forked_child("drop_each", drop_each)
in_forked_child("drop_all", drop_all)
in_forked_child("keep", lambda: None)
in_forked_child("own", own_context)
""" + PARENT_AGAIN)
    assert code == 0, out
    assert forked_outcomes(out) == {"drop_each": 0, "drop_all": 0, "keep": 0, "own": 0}, out
    dropped = [line.split()[1] for line in out.splitlines() if line.startswith("dropped ")]
    assert len(dropped) == 12, out
    assert strongest_channel(out, "child drew") == 2, out
    assert_parent_drew_twice(out)


def test_children_forked_beside_a_rendering_thread_end_with_their_own_status():
    # A thread of the parent draws with its own context while the main thread forks. The children
    # keep what they made until exit(), so their own threads are running then (the driver's exit
    # handler once waited for them). The multiprocessing child ends with os._exit(), as that
    # module's forked children do.
    code, out = run_child(FORK + """
import threading
import time
import process_ends
import numpy as np
import kinevo
from kinevo import _studio
from kinevo._batch import Batch
from loop_gate import LoopGate
rf = _studio._render_filament
SIZE = 16


def context():
    return rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))


def alpha(ctx, scene, target):
    cam = rf.Camera(pos=(0, 0, 5), forward=(0, 0, -1), up=(0, 1, 0), frustum_bottom=-0.5,
                    frustum_top=0.5, frustum_near=1, frustum_far=100)
    read = rf.ReadRequest(target)
    pixels = np.zeros((SIZE, SIZE, 4), np.uint8)
    read.set_buffer(pixels)
    ctx.render([rf.RenderRequest(scene, cam, rf.Rect(0, 0, SIZE, SIZE), target)], [read])
    return int(pixels[0, 0, 3])


gate = LoopGate()  # the drawing goes on while a child is forked, and waits while it is waited for
frames = []


# The sanitizer's runtime (GCC 12's) does not take its allocator's locks across fork(): under it
# the children are forked between two frames.
between_frames = threading.Lock()
sanitized = "libasan" in _os.environ.get("LD_PRELOAD", "")


def draw_until_stopped():
    ctx = context()
    scene = ctx.create_scene(rf.SceneParams())
    target = ctx.create_render_target(rf.RenderTargetConfig(SIZE, SIZE))
    while gate.next():
        with between_frames:
            frames.append(alpha(ctx, scene, target))


def beside_drawing(name, body):
    gate.release([drawer])
    if sanitized:
        with between_frames:
            in_forked_child(name, body, forked=gate.hold)
    else:
        in_forked_child(name, body, forked=gate.hold)


kept = []


def own_context():
    ctx = context()
    scene = ctx.create_scene(rf.SceneParams())
    target = ctx.create_render_target(rf.RenderTargetConfig(SIZE, SIZE))
    print("child alpha", alpha(ctx, scene, target), flush=True)
    kept.append((ctx, scene, target))


def own_batch():
    batch = Batch(kinevo.load_model("sample"), 4, nthread=2, persistent=True)
    print("child batch failed", batch.step(nstep=3), flush=True)
    kept.append(batch)


def own_status():
    own_batch()
    print("child exits with 7")  # left in the buffer: exit() writes it out
    raise SystemExit(7)


drawer = threading.Thread(target=draw_until_stopped)
drawer.start()
while len(frames) < 3 and drawer.is_alive():
    time.sleep(0.01)
beside_drawing("context", own_context)
beside_drawing("batch", own_batch)
beside_drawing("status", own_status)


def own_context_until_parent_ends():
    _ctypes.CDLL(None).prctl(_PR_SET_PDEATHSIG, _signal.SIGKILL)
    own_context()


gate.release([drawer])
if sanitized:
    between_frames.acquire()
process = process_ends.start_forked_process(own_context_until_parent_ends)
if sanitized:
    between_frames.release()
gate.hold()
code = process_ends.join_while_working(process)
print("forked multiprocessing", "hung" if code is None else code)
gate.stop()
drawer.join()
print("parent frames", len(frames), set(frames))
""")
    assert code == 0, out
    assert forked_outcomes(out) == {"context": 0, "batch": 0, "status": 7,
                                    "multiprocessing": 0}, out
    assert out.count("child alpha 255") == 2 and out.count("child batch failed 0") == 2, out
    assert "child exits with 7" in out, out
    assert "parent frames" in out and "{255}" in out, out


def test_a_child_whose_thread_reads_stdin_ends_with_its_status():
    # The child of a process that drew ends at exit() by the renderer's own exit handler, which
    # flushes the C streams. A thread of the child is blocked in C's fgets on stdin (a pipe that
    # the child keeps open) and holds the stream's lock for good: the exit must not wait for it.
    code, out = run_child(FORK + """
import threading
import time

from kinevo import _studio

rf = _studio._render_filament
libc = _ctypes.CDLL(None)
libc.fgets.argtypes = [_ctypes.c_char_p, _ctypes.c_int, _ctypes.c_void_p]
libc.ftrylockfile.argtypes = libc.funlockfile.argtypes = [_ctypes.c_void_p]
stdin = _ctypes.c_void_p.in_dll(libc, "stdin")
stdout = _ctypes.c_void_p.in_dll(libc, "stdout")
ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))


def status():
    never_written, _writer = _os.pipe()
    _os.dup2(never_written, 0)
    line = _ctypes.create_string_buffer(64)
    threading.Thread(target=libc.fgets, args=(line, len(line), stdin), daemon=True).start()
    while libc.ftrylockfile(stdin) == 0:  # until the reader holds the stream
        libc.funlockfile(stdin)
        time.sleep(0.001)
    libc.fputs(b"child's C stream flushed\\n", stdout)
    raise SystemExit(5)


in_forked_child("status", status)
""")
    assert code == 0, out
    assert forked_outcomes(out) == {"status": 5}, out
    assert "child's C stream flushed" in out, out

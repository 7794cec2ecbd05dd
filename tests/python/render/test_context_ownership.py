"""Objects of one render context given to another, and meshes set before they can be drawn, on
OpenGL under the virtual X display. The calls run in a child interpreter: before they were
refused, some of them ended the process."""
import os

from child_attempts import ATTEMPT, attempt_outcomes
from render_support import run_child

OUT_DIR = os.path.join(os.environ.get("KV_BUILD_DIR", os.path.join(
    os.path.dirname(__file__), "../../../build")), "tests", "python", "render")

PRELUDE = ATTEMPT + """
import numpy as np
import kinevo
from kinevo import _studio
rf = _studio._render_filament
SIZE = 32

def context():
    return rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))

def request(scene, target):
    cam = rf.Camera(pos=(0, 0, 5), forward=(0, 0, -1), up=(0, 1, 0), frustum_bottom=-0.5,
                    frustum_top=0.5, frustum_near=1, frustum_far=100)
    return rf.RenderRequest(scene, cam, rf.Rect(0, 0, SIZE, SIZE), target)

def read(target):
    r = rf.ReadRequest(target)
    pixels = np.zeros((SIZE, SIZE, 4), np.uint8)
    r.set_buffer(pixels)
    return r, pixels
"""


def outcomes(output):
    """The lines `name outcome [text]` that `attempt` printed, by name."""
    return attempt_outcomes(output, ("accepted", "ValueError", "RuntimeError", "TypeError",
                                     "IndexError", "EngineError"))


def test_objects_of_another_context_are_refused_before_drawing():
    code, out = run_child(PRELUDE + """
a, b = context(), context()
scene_a, target_a = a.create_scene(rf.SceneParams()), a.create_render_target(
    rf.RenderTargetConfig(SIZE, SIZE))
scene_b, target_b = b.create_scene(rf.SceneParams()), b.create_render_target(
    rf.RenderTargetConfig(SIZE, SIZE))
texture_b = b.create_texture(rf.TextureConfig(2, 2, rf.PixelFormat.PIXEL_FORMAT_RGBA8))
light_b, renderable_b = b.create_light(rf.LightParams()), b.create_renderable(rf.RenderableParams())
renderable_a = a.create_renderable(rf.RenderableParams())
renderable_a.set_geom_mesh(kinevo.kvtGeom.BOX, 8, 16, 2)
scene_a.add_renderable(renderable_a)
config = rf.MeshConfig(3, 3, [rf.VertexAttribute(
    rf.VertexAttributeUsage.VERTEX_ATTRIBUTE_USAGE_POSITION,
    rf.VertexAttributeType.VERTEX_ATTRIBUTE_TYPE_FLOAT3)])
mesh_b = b.create_mesh(config)
data = rf.MeshData(compute_bounds=True)
data.set_vertices(config, np.array([0, 0, 0, 1, 0, 0, 0, 1, 0], np.float32).tobytes())
mesh_b.upload(data)
model = kinevo.load_model("sample")
nv = _studio.native_viewer_cc
attempt("render_scene", lambda: a.render([request(scene_b, target_a)], [read(target_a)[0]]))
attempt("render_target", lambda: a.render([request(scene_a, target_b)], [read(target_b)[0]]))
attempt("read_target", lambda: a.render([request(scene_a, target_a)], [read(target_b)[0]]))
attempt("add_light", lambda: scene_a.add_light(light_b))
attempt("add_renderable", lambda: scene_a.add_renderable(renderable_b))
attempt("set_skybox", lambda: scene_a.set_skybox(texture_b))
attempt("set_mesh", lambda: renderable_a.set_mesh(mesh_b, 0, 0))
attempt("set_material", lambda: renderable_a.set_material(rf.Material(emissive_texture=texture_b)))
attempt("create_light", lambda: a.create_light(rf.LightParams(texture=texture_b)))
attempt("ModelScene", lambda: nv.ModelScene(a, scene_b, model))
attempt("ImguiBridge", lambda: nv.ImguiBridge(a, scene_b))
# Nothing was changed by the refusals: context a still draws its own scene.
req, (r, pixels) = request(scene_a, target_a), read(target_a)
attempt("own", lambda: a.render([req], [r]))
print("drawn", int(pixels[..., :3].astype(int).sum() > 0))
""")
    assert code == 0, out
    found = outcomes(out)
    refused = ["render_scene", "render_target", "read_target", "add_light", "add_renderable",
               "set_skybox", "set_mesh", "set_material", "create_light", "ModelScene",
               "ImguiBridge"]
    for name in refused:
        kind, text = found[name]
        assert kind == "ValueError" and "belongs to another render context" in text, (name, out)
    assert found["own"][0] == "accepted" and "drawn 1" in out, out


def test_a_mesh_without_bounds_is_drawn_with_shadows_on():
    png = os.path.join(OUT_DIR, "mesh_without_bounds_with_shadows.png")
    code, out = run_child(PRELUDE + f"""
from studio_client.png_file import write_png
ctx = context()
ctx.set_clear_color((0, 0, 0))
scene = ctx.create_scene(rf.SceneParams())
target = ctx.create_render_target(rf.RenderTargetConfig(SIZE, SIZE))
U, T = rf.VertexAttributeUsage, rf.VertexAttributeType
config = rf.MeshConfig(3, 3, [
    rf.VertexAttribute(U.VERTEX_ATTRIBUTE_USAGE_POSITION, T.VERTEX_ATTRIBUTE_TYPE_FLOAT3),
    rf.VertexAttribute(U.VERTEX_ATTRIBUTE_USAGE_NORMAL, T.VERTEX_ATTRIBUTE_TYPE_FLOAT3)])
renderable = ctx.create_renderable(rf.RenderableParams(cast_shadow=True, receive_shadow=True))
# Vertices without bounds: the part is drawn, though it cannot take part in shadows.
unbounded = ctx.create_mesh(config)
data = rf.MeshData()
positions = np.array([-1, -1, 0, 1, -1, 0, 0, 1, 0], np.float32)
normals = np.array([0, 0, 1] * 3, np.float32)
data.set_vertices(config, positions.tobytes() + normals.tobytes())
data.set_indices(config, np.array([0, 1, 2], np.uint16).tobytes())
unbounded.upload(data)
attempt("without_bounds", lambda: renderable.set_mesh(unbounded, 0, 0))
renderable.set_material(rf.Material(color=(1, 1, 1, 1), emissive=1))
scene.add_renderable(renderable)
light = ctx.create_light(rf.LightParams(rf.LightType.LIGHT_DIRECTIONAL, color=(1, 1, 1),
                                        intensity=100000, cast_shadow=True))
light.set_pose((0, 0, 10), (0, 0, -1))
scene.add_light(light)
req, (r, pixels) = request(scene, target), read(target)
req.shadows = True
attempt("render", lambda: ctx.render([req], [r]))
write_png({png!r}, pixels)
print("lit", int((pixels[..., :3].max(axis=2) > 50).sum()))
""")
    assert code == 0, out
    assert "unknown exception" not in out
    found = outcomes(out)
    assert found["without_bounds"][0] == "accepted", out
    assert found["render"][0] == "accepted", out
    lit = int(out.split("lit ")[1].split()[0])
    assert lit > 50, out  # the triangle covers a good part of the picture


def test_a_mesh_set_before_its_first_upload_draws_nothing_until_then():
    """A changing mesh is set once and uploaded each frame. Before its first upload its
    renderable draws nothing (Mesa's buffers start out zeroed: every vertex at the origin); after
    it, the quad fills its square, and its wireframe shows all five edges, also when the
    renderable drew a wireframe before the upload (the mesh's line indices come with it)."""
    code, out = run_child(PRELUDE + f"""
from studio_client.png_file import write_png
SIZE = 64
ctx = context()
ctx.set_clear_color((0, 0, 0))
U, T = rf.VertexAttributeUsage, rf.VertexAttributeType
config = rf.MeshConfig(4, 6, [
    rf.VertexAttribute(U.VERTEX_ATTRIBUTE_USAGE_POSITION, T.VERTEX_ATTRIBUTE_TYPE_FLOAT3)])
quad = rf.MeshData()
quad.set_vertices(config, np.array([-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0], np.float32).tobytes())
quad.set_indices(config, np.array([0, 1, 2, 0, 2, 3], np.uint16).tobytes())
target = ctx.create_render_target(rf.RenderTargetConfig(SIZE, SIZE))
modes = {{"default": rf.DrawMode.DRAW_MODE_DEFAULT, "wireframe": rf.DrawMode.DRAW_MODE_WIREFRAME}}
views = {{}}
for name in modes:
    scene = ctx.create_scene(rf.SceneParams())
    mesh = ctx.create_mesh(config)
    renderable = ctx.create_renderable(rf.RenderableParams())
    attempt("set_" + name, lambda: renderable.set_mesh(mesh, 0, 0))
    renderable.set_material(rf.Material(color=(1, 1, 1, 1), emissive=1))
    scene.add_renderable(renderable)
    views[name] = scene, mesh, renderable
# A large mesh never uploaded, drawn beside them.
big = ctx.create_mesh(rf.MeshConfig(100, 3000000, [
    rf.VertexAttribute(U.VERTEX_ATTRIBUTE_USAGE_POSITION, T.VERTEX_ATTRIBUTE_TYPE_FLOAT3)]))
big_renderable = ctx.create_renderable(rf.RenderableParams())
attempt("set_big", lambda: big_renderable.set_mesh(big, 0, 0))
views["default"][0].add_renderable(big_renderable)

def draw(name, when):
    scene = views[name][0]
    req, (r, pixels) = request(scene, target), read(target)
    req.draw_mode = modes[name]
    ctx.render([req], [r])
    write_png({OUT_DIR!r} + f"/mesh_{{name}}_{{when}}_upload.png", pixels)
    lit = pixels[..., :3].max(axis=2) > 50
    rows = lit[24:40]  # between the quad's top and bottom edges
    # Columns of the quad's left and right edges (pixels 19 and 44).
    print(name, when, int(lit.sum()), int(rows[:, 16:23].any(axis=1).sum()),
          int(rows[:, 41:48].any(axis=1).sum()))

for name in modes:
    for frame in range(2):
        draw(name, "before")
for name in modes:
    views[name][1].upload(quad)
    draw(name, "after")
""")
    assert code == 0, out
    found = outcomes(out)
    for name in ("set_default", "set_wireframe", "set_big"):
        assert found[name][0] == "accepted", out
    drawn = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 5 and parts[1] in ("before", "after"):
            drawn[parts[0], parts[1]] = tuple(map(int, parts[2:]))
    assert drawn["default", "before"] == (0, 0, 0), out
    assert drawn["wireframe", "before"] == (0, 0, 0), out
    lit, left, right = drawn["default", "after"]
    assert 500 < lit < 800 and left == right == 16, out  # the 26 x 26 pixel square, filled
    lit, left, right = drawn["wireframe", "after"]
    assert lit < 300 and left >= 12 and right >= 12, out  # thin lines, the sides among them



def test_a_mesh_uploaded_after_it_was_set_casts_and_receives_shadows():
    """A light shining slantwise down casts a red square's shadow beside it onto a floor. Each of
    the two meshes is set after its upload, before it, before it and then set again, or set
    with bounds elsewhere and then uploaded where it is drawn (the square uploaded every frame):
    in every order the floor under the shadow is dark and the floor beside it lit."""
    orders = [("after", "after"), ("before", "after"), ("set again", "after"),
              ("moved", "after"), ("after", "before")]
    code, out = run_child(PRELUDE + f"""
from studio_client.png_file import write_png
SIZE = 64
ctx = context()
ctx.set_clear_color((0, 0, 0))
target = ctx.create_render_target(rf.RenderTargetConfig(SIZE, SIZE))
U, T = rf.VertexAttributeUsage, rf.VertexAttributeType
config = rf.MeshConfig(4, 6, [
    rf.VertexAttribute(U.VERTEX_ATTRIBUTE_USAGE_POSITION, T.VERTEX_ATTRIBUTE_TYPE_FLOAT3),
    rf.VertexAttribute(U.VERTEX_ATTRIBUTE_USAGE_NORMAL, T.VERTEX_ATTRIBUTE_TYPE_FLOAT3)])

def square(x, z, half):
    data = rf.MeshData(compute_bounds=True)
    corners = [(x - half, -half), (x + half, -half), (x + half, half), (x - half, half)]
    positions = np.array([(cx, cy, z) for cx, cy in corners], np.float32)
    data.set_vertices(config, positions.tobytes() + np.array([0, 0, 1] * 4, np.float32).tobytes())
    data.set_indices(config, np.array([0, 1, 2, 0, 2, 3], np.uint16).tobytes())
    return data

def part(data, order, color):
    mesh, renderable = ctx.create_mesh(config), ctx.create_renderable(rf.RenderableParams())
    if order == "after":
        mesh.upload(data)
    if order == "moved":
        mesh.upload(square(20, 0, 0.5))  # out of sight
    renderable.set_mesh(mesh, 0, 0)
    if order != "after":
        mesh.upload(data)
    if order == "set again":
        renderable.set_mesh(mesh, 0, 0)
    renderable.set_material(rf.Material(color=color))
    return mesh, renderable

for caster_order, floor_order in {orders!r}:
    scene = ctx.create_scene(rf.SceneParams())
    # The square spans x -0.75..0.25 at height 1; its shadow falls on x 0.25..1.25.
    parts = [part(square(-0.25, 1, 0.5), caster_order, (0.9, 0.1, 0.1, 1)),
             part(square(0, 0, 2.5), floor_order, (1, 1, 1, 1))]
    for _, renderable in parts:
        scene.add_renderable(renderable)
    light = ctx.create_light(rf.LightParams(rf.LightType.LIGHT_DIRECTIONAL, color=(1, 1, 1),
                                            intensity=100000, cast_shadow=True))
    light.set_pose((0, 0, 10), (1, 0, -1))
    scene.add_light(light)
    req, (r, pixels) = request(scene, target), read(target)
    req.shadows = True
    for frame in range(2):
        ctx.render([req], [r])
    name = f"shadow_caster_{{caster_order}}_floor_{{floor_order}}".replace(" ", "_")
    write_png({OUT_DIR!r} + f"/{{name}}_upload.png", pixels)
    # Floor pixels at x 0.5..0.9, in the shadow, and at x 1.5..1.9, beside it.
    shade = pixels[28:36, 40:46, :3].astype(float).mean()
    lit = pixels[28:36, 52:58, :3].astype(float).mean()
    print("floor", caster_order, "|", floor_order, "|", round(shade, 1), round(lit, 1))
""")
    assert code == 0, out
    floors = {}
    for line in out.splitlines():
        if line.startswith("floor "):
            caster, floor, brightness = line[len("floor "):].split(" | ")
            floors[caster, floor] = tuple(map(float, brightness.split()))
    assert set(floors) == set(orders), out
    for (shade, lit) in floors.values():
        assert lit > 100 and shade < lit / 4, floors

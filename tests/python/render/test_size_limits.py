"""Sizes and values the renderer used to take without limit: each out-of-range one raises
ValueError and changes nothing, and the values at the limits are still taken, as are the negative
sizes that have a meaning. In a child process: before the limits, `set_geom_mesh(nstack=2**31-1)`
asked for 48 GiB."""
import os
import sys

from render_support import run_child

PROBE = """
import math, os
import numpy as np
import kinevo
from kinevo import _studio
rf = _studio._render_filament
os.environ.setdefault("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch")
ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
scene = ctx.create_scene(rf.SceneParams())
light = ctx.create_light(rf.LightParams(rf.LightType.LIGHT_SPOT))
renderable = ctx.create_renderable(rf.RenderableParams())
target = ctx.create_render_target(rf.RenderTargetConfig(8, 8))
read = rf.ReadRequest(target)
read.set_buffer(np.zeros((8, 8, 4), np.uint8))
SPHERE = kinevo.kvtGeom.SPHERE
cam = dict(forward=(0, 0, -1), up=(0, 1, 0), frustum_near=0.1, frustum_far=10, frustum_top=1,
           frustum_bottom=-1)
nan, inf = float("nan"), float("inf")

def request(viewport=(0, 0, 8, 8), into=None, **camera):
    return rf.RenderRequest(scene=scene, camera=rf.Camera(**{**cam, **camera}),
                            viewport=rf.Rect(*viewport), target=into or target)

refused = [
    ("resize huge", lambda: target.resize(8, 2**31 - 1)),
    ("resize negative and huge", lambda: target.resize(-1, 16385)),
    ("target config huge", lambda: ctx.create_render_target(rf.RenderTargetConfig(16385, 8))),
    ("shadow map negative", lambda: light.set_shadow_map_size(-1)),
    ("shadow map huge", lambda: light.set_shadow_map_size(2**31 - 1)),
    ("light params shadow map huge",
     lambda: ctx.create_light(rf.LightParams(shadow_map_size=1 << 20))),
    ("shadow map past the texture limit", lambda: light.set_shadow_map_size(16385)),
    ("light params shadow map past the texture limit",
     lambda: ctx.create_light(rf.LightParams(shadow_map_size=16385))),
    ("geom nstack huge", lambda: renderable.set_geom_mesh(SPHERE, 2**31 - 1, 8, 2)),
    ("geom nslice huge", lambda: renderable.set_geom_mesh(SPHERE, 1, 44739243, 1)),
    ("geom nquad huge", lambda: renderable.set_geom_mesh(SPHERE, 8, 8, 3862)),
    ("viewport negative width", lambda: ctx.render([request((0, 0, -5, 8))], [read])),
    ("viewport negative height", lambda: ctx.render([request((0, 0, 8, -1))], [read])),
    ("viewport huge", lambda: ctx.render([request((0, 0, 2**31 - 1, 8))], [read])),
    ("viewport past the edge", lambda: ctx.render([request((16380, 0, 8, 8))], [read])),
    ("camera nan position", lambda: ctx.render([request(pos=(nan, 0, 0))], [read])),
    ("camera inf far", lambda: ctx.render([request(frustum_far=inf)], [read])),
    ("camera nan forward", lambda: ctx.render([request(forward=(0, nan, -1))], [read])),
    ("camera nan with its sign bit", lambda: ctx.render([request(pos=(0, -nan, 0))], [read])),
]
for name, call in refused:
    try:
        call()
    except ValueError as e:
        print(name, "refused:", e)
    else:
        print(name, "ACCEPTED")

frame = ctx.render([request()], [read])  # the context goes on drawing
accepted = [
    ("resize to none", lambda: target.resize(0, 100)),
    ("resize negative", lambda: target.resize(-1, 5)),
    ("target config negative", lambda: ctx.create_render_target(rf.RenderTargetConfig(8, -2))),
    ("msaa negative", lambda: (scene.set_msaa(-1), scene.set_msaa(-2**31))),
    ("resize to the limit", lambda: target.resize(16384, 1)),
    ("msaa 0 and 1000", lambda: (scene.set_msaa(0), scene.set_msaa(1000))),
    ("shadow map 0 and 16384", lambda: (light.set_shadow_map_size(0),
                                        light.set_shadow_map_size(16384))),
    ("light params shadow map 16384",
     lambda: ctx.create_light(rf.LightParams(shadow_map_size=16384))),
    ("geom resolution past 16-bit indices", lambda: (
        renderable.set_geom_mesh(SPHERE, 16385, 1, 1), renderable.set_geom_mesh(SPHERE, 1, 21846, 1),
        renderable.set_geom_mesh(SPHERE, 8, 8, 104))),
    ("geom 200 slices", lambda: renderable.set_geom_mesh(SPHERE, 4, 200, 4)),
    ("geom resolution 0", lambda: renderable.set_geom_mesh(SPHERE, 0, -3, 0)),
    ("light range nan", lambda: light.set_range(nan)),
    ("negative viewport origin", lambda: target.resize(8, 8) or ctx.render(
        [request((-4, -4, 12, 12))], [read])),
]
for name, call in accepted:
    call()
    print(name, "taken")

# A side of 0 or less leaves a target without attachments: an 8 x 8 read does not fit it until it
# has a size again.
target.resize(-1, 5)
for name, empty in [("resized", target),
                    ("made", ctx.create_render_target(rf.RenderTargetConfig(8, -2)))]:
    try:
        ctx.render([request(into=empty)], [read])
        print(name, "DRAWN")
    except kinevo.EngineError as e:
        print(name, "without attachments:", e)
    empty.resize(8, 8)
    ctx.render([request(into=empty)], [read])
print("done")
"""


def test_sizes_beyond_the_limits_are_refused():
    status, out = run_child(PROBE)
    assert status == 0 and out.rstrip().endswith("done"), out[-3000:]
    assert "ACCEPTED" not in out, out
    assert out.count(" refused: ") == 19
    assert out.count(" taken") == 13
    assert ("light params shadow map past the texture limit refused: The shadow map size must be "
            "from 0 to 16384, got 16385.") in out
    assert ("geom nslice huge refused: Built-in mesh resolution 1 x 44739243 x 1 is too fine: its "
            "haze mesh would pass the engine's 32-bit buffer sizes.") in out
    # A value that is not a number reads as one text whatever its sign bit.
    for name, value in [("nan position", "nan"), ("inf far", "inf"),
                        ("nan with its sign bit", "nan")]:
        assert (f"camera {name} refused: Render request 0's camera must be finite, got {value}."
                in out), out
    assert "resized without attachments: Invalid number of bytes." in out
    assert "made without attachments: Invalid number of bytes." in out


# Mesh capacities are refused where the engine's 32-bit byte counts would wrap, not before. Before
# any limit, a mesh of 2^31 - 1 two-float vertices made the engine build a vertex buffer of the
# wrapped size, 2^32 - 8 bytes, and the next wait for it (two decoration updates without a frame
# between) did not return.
MESHES = """
import numpy as np
import kinevo
from kinevo import _studio
rf = _studio._render_filament
ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
scene = ctx.create_scene(rf.SceneParams())
model = kinevo.load_model("sample")
data = kinevo.KvData(model)
kinevo.forward(model, data)
position = [rf.VertexAttribute(type=rf.VertexAttributeType.VERTEX_ATTRIBUTE_TYPE_FLOAT2)]
for name, vertices, indices in [("all vertices", 2**31 - 1, 0), ("all indices", 3, 2**31 - 1),
                                ("vertices", 2**29, 0), ("indices", 3, 2**30),
                                ("negative vertices", -1, 0), ("negative indices", 3, -3)]:
    try:
        ctx.create_mesh(rf.MeshConfig(vertices, indices, position))
        print(name, "ACCEPTED")
    except ValueError as e:
        print(name, "refused:", e)

# Beyond the earlier limits of 2^24 vertices and 2^26 indices.
meshes = []
for vertices, indices in [(2**24 + 1, 0), (3, 2**26 + 1)]:
    config = rf.MeshConfig(vertices, indices, position)
    meshes.append(ctx.create_mesh(config))
    mesh_data = rf.MeshData()
    mesh_data.set_vertices(config, bytes(8 * vertices))
    meshes[-1].upload(mesh_data)
print("made", len(meshes))
geom = kinevo.KvGeom()
geom.type = int(kinevo.kvtGeom.SPHERE)
geom.size[:] = 0.1
geom.mat[:] = np.eye(3)
opt, perturb, camera = kinevo.KvVisOption(), kinevo.KvPerturb(), kinevo.KvCamera()
decorations = rf.ModelDecorations(ctx, scene, model)
for _ in range(2):
    decorations.update(data, opt.raw, perturb.raw, camera.raw, rf.Rect(0, 0, 8, 8), [geom.raw])
print("updated", ctx.render([], []))
"""


def test_mesh_capacities_are_refused_where_the_engine_counts_wrap_and_the_engine_keeps_up():
    status, out = run_child(MESHES)
    assert status == 0 and out.rstrip().endswith("updated 1"), out[-3000:]
    assert "ACCEPTED" not in out, out
    assert "made 2" in out
    assert out.count(" refused: ") == 6
    limit = "the engine counts at most 4294967295."
    assert ("all vertices refused: Mesh of 2147483647 vertices is too large: vertex buffer 0 "
            "would hold 17179869176 bytes; " + limit) in out
    assert ("all indices refused: Mesh of 2147483647 indices is too large: its wireframe would "
            "hold 8589934588 bytes; " + limit) in out
    assert ("vertices refused: Mesh of 536870912 vertices is too large: vertex buffer 0 would "
            "hold 4294967296 bytes; " + limit) in out
    assert ("indices refused: Mesh of 1073741824 indices is too large: its wireframe would hold "
            "4294967296 bytes; " + limit) in out
    assert "negative vertices refused: The mesh's max_vertices must be at least 0, got -1." in out


# Two attributes of one usage used to reach the engine's precondition: a RuntimeError naming
# utils::PreconditionPanic, and a stack dump on stderr.
TWO_OF_ONE_USAGE = """
from kinevo import _studio
rf = _studio._render_filament
ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
U, T = rf.VertexAttributeUsage, rf.VertexAttributeType
position = rf.VertexAttribute(U.VERTEX_ATTRIBUTE_USAGE_POSITION, T.VERTEX_ATTRIBUTE_TYPE_FLOAT3)
uv = rf.VertexAttribute(U.VERTEX_ATTRIBUTE_USAGE_UV, T.VERTEX_ATTRIBUTE_TYPE_FLOAT2)
for name, attributes, interleaved in [("positions", [position] * 2, False),
                                      ("interleaved positions", [position] * 2, True),
                                      ("uvs", [position, uv, uv], False)]:
    try:
        ctx.create_mesh(rf.MeshConfig(3, 3, attributes, interleaved))
        print(name, "ACCEPTED")
    except ValueError as e:
        print(name, "refused:", e)
ctx.create_mesh(rf.MeshConfig(3, 3, [position, uv]))
print("done")
"""


def test_two_attributes_of_one_usage_are_refused_with_a_value_error():
    status, out = run_child(TWO_OF_ONE_USAGE)
    assert status == 0 and out.rstrip().endswith("done"), out[-3000:]
    assert [line for line in out.splitlines() if " refused: " in line] == [
        "positions refused: Mesh has more than one position attribute.",
        "interleaved positions refused: Mesh has more than one position attribute.",
        "uvs refused: Mesh has more than one uv attribute.",
    ], out
    assert "Panic" not in out, out


# Under a driver that reports GL_MAX_TEXTURE_SIZE 4096 and GL_MAX_CUBE_MAP_TEXTURE_SIZE 2048 (the
# shim in LD_PRELOAD answers the renderer's probe so), 2-D textures, render targets and viewports
# are held to 4096 and a cube map's faces to 2048.
DRIVER_LIMITS = """
import numpy as np
import kinevo
from kinevo import _studio
rf = _studio._render_filament
ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
scene = ctx.create_scene(rf.SceneParams())
RGBA8, RGB8 = rf.PixelFormat.PIXEL_FORMAT_RGBA8, rf.PixelFormat.PIXEL_FORMAT_RGB8
cube, sky = rf.SamplerType.TEXTURE_CUBE, rf.SamplerType.TEXTURE_SKYBOX
cam = rf.Camera(forward=(0, 0, -1), up=(0, 1, 0), frustum_near=0.1, frustum_far=10,
                frustum_top=1, frustum_bottom=-1)
wide = ctx.create_render_target(rf.RenderTargetConfig(3000, 8))
read = rf.ReadRequest(wide)
read.set_buffer(np.zeros((8, 3000, 4), np.uint8))

def draw(viewport):
    return ctx.render([rf.RenderRequest(scene=scene, camera=cam, viewport=rf.Rect(*viewport),
                                        target=wide)], [read])

for name, call in [
        ("2-D texture 4096 x 1", lambda: ctx.create_texture(rf.TextureConfig(4096, 1, RGBA8))),
        ("2-D texture 4097 x 1", lambda: ctx.create_texture(rf.TextureConfig(4097, 1, RGBA8))),
        ("cube of 2048", lambda: ctx.create_texture(
            rf.TextureConfig(2048, 2048, RGB8, sampler_type=cube))),
        ("skybox of 2049", lambda: ctx.create_texture(
            rf.TextureConfig(2049, 6 * 2049, RGB8, sampler_type=sky))),
        ("target 4097 wide", lambda: ctx.create_render_target(rf.RenderTargetConfig(4097, 8))),
        ("target resized to 4096", lambda: wide.resize(4096, 8) or wide.resize(3000, 8)),
        ("viewport 3000 wide", lambda: draw((0, 0, 3000, 8))),
        ("viewport reaching 4097", lambda: draw((1097, 0, 3000, 8))),
        ("shadow map 4096", lambda: ctx.create_light(rf.LightParams(shadow_map_size=4096))),
        ("shadow map 4097", lambda: ctx.create_light(rf.LightParams(shadow_map_size=4097)))]:
    try:
        call()
        print(name, "taken")
    except ValueError as e:
        print(name, "refused:", e)
print("done")
"""


def test_a_drivers_limits_bound_2d_sizes_and_cube_faces_apart():
    shim = next(os.path.join(p, "libkv_gl_limits_shim.so") for p in sys.path
                if os.path.isfile(os.path.join(p, "libkv_gl_limits_shim.so")))
    preload = " ".join(filter(None, [os.environ.get("LD_PRELOAD"), shim]))
    status, out = run_child(DRIVER_LIMITS, env={
        "LD_PRELOAD": preload, "KV_GL_MAX_TEXTURE_SIZE": "4096",
        "KV_GL_MAX_CUBE_MAP_TEXTURE_SIZE": "2048",
        "MESA_EXTENSION_OVERRIDE": "-GL_EXT_shader_framebuffer_fetch"})
    assert status == 0 and out.rstrip().endswith("done"), out[-3000:]
    assert [line for line in out.splitlines() if " taken" in line or " refused: " in line] == [
        "2-D texture 4096 x 1 taken",
        "2-D texture 4097 x 1 refused: The texture width must be at most 4096, got 4097.",
        "cube of 2048 taken",
        "skybox of 2049 refused: The cube map's face side (its width) must be at most 2048, got "
        "2049.",
        "target 4097 wide refused: The render target width must be at most 4096, got 4097.",
        "target resized to 4096 taken",
        "viewport 3000 wide taken",
        "viewport reaching 4097 refused: Render request 0 has a viewport reaching 4097 x 8 "
        "pixels; at most 4096 pixels a side can be drawn.",
        "shadow map 4096 taken",
        "shadow map 4097 refused: The shadow map size must be from 0 to 4096, got 4097.",
    ], out


# A spot light whose shadow map is as large as the driver's textures (16384 texels a side with
# Mesa's software driver, half a GiB of depth) shines slantwise down past a red square onto a floor.
SHADOW_AT_THE_LIMIT = """
import numpy as np
import kinevo
from kinevo import _studio
from studio_client.png_file import write_png
rf = _studio._render_filament
SIZE = 64
ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
ctx.set_clear_color((0, 0, 0))
scene = ctx.create_scene(rf.SceneParams())
held = []
for pos, size, color in [((-0.25, 0, 1), (0.5, 0.5, 0.05), (0.9, 0.1, 0.1, 1)),
                         ((0, 0, 0), (2.5, 2.5, 0.05), (1, 1, 1, 1))]:
    box = ctx.create_renderable(rf.RenderableParams())
    box.set_geom_mesh(kinevo.kvtGeom.BOX, 8, 16, 2)
    box.set_material(rf.Material(color=color))
    box.set_pose(pos, (1, 0, 0, 0, 1, 0, 0, 0, 1))
    box.set_size(size)
    scene.add_renderable(box)
    held.append(box)
light = ctx.create_light(rf.LightParams(rf.LightType.LIGHT_SPOT, color=(1, 1, 1), intensity=1e6,
                                        cast_shadow=True, cutoff=60, range=30,
                                        shadow_map_size=16384))
light.set_pose((-4, 0, 5), (1, 0, -1))
scene.add_light(light)
target = ctx.create_render_target(rf.RenderTargetConfig(SIZE, SIZE))
camera = rf.Camera(pos=(0, 0, 5), forward=(0, 0, -1), up=(0, 1, 0), frustum_bottom=-0.5,
                   frustum_top=0.5, frustum_near=1, frustum_far=100)
pixels = np.zeros((SIZE, SIZE, 4), np.uint8)
read = rf.ReadRequest(target)
read.set_buffer(pixels)
request = rf.RenderRequest(scene, camera, rf.Rect(0, 0, SIZE, SIZE), target)
request.shadows = True
ctx.render([request], [read])
write_png(PNG, pixels)
# The floor in the square's shadow (x 0.5..0.9), and beside it towards the light (x -1.5..-1.1).
print("floor", pixels[28:36, 40:46, :3].mean(), pixels[28:36, 14:20, :3].mean())
"""


def test_a_shadow_map_as_large_as_the_drivers_textures_is_drawn():
    out_dir = os.path.join(os.environ.get("KV_BUILD_DIR", os.path.join(
        os.path.dirname(__file__), "../../../build")), "tests", "python", "render")
    os.makedirs(out_dir, exist_ok=True)
    png = os.path.join(out_dir, "shadow_map_16384.png")
    status, out = run_child(f"PNG = {png!r}\n" + SHADOW_AT_THE_LIMIT)
    assert status == 0, out[-3000:]
    shade, lit = map(float, out.split("floor ")[1].split()[:2])
    assert lit > 50 and shade < lit / 4, out[-3000:]

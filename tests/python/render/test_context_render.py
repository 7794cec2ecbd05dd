"""Context, handles and requests on OpenGL under the virtual X display: frame numbers, refusals,
keep-alive, scene membership, light setters, poses and real frames read into numpy arrays."""
import gc
import os
import weakref

import numpy as np
import pytest
from child_bounds import wait_in_this_process
from studio_client.png_file import write_png

import kinevo

SIZE = 64
CLEAR = (0.2, 0.4, 0.8)
OUT_DIR = os.path.join(os.environ.get("KV_BUILD_DIR", os.path.join(
    os.path.dirname(__file__), "../../../build")), "tests", "python", "render")


@pytest.fixture(scope="module")
def ctx(rf):
    os.environ.setdefault("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch")
    context = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    context.set_clear_color(CLEAR)
    return context


def camera(rf):
    """Looks from (0, 0, 5) down -z with a 1 x 1 frustum at the near plane 1."""
    return rf.Camera(pos=(0, 0, 5), forward=(0, 0, -1), up=(0, 1, 0), frustum_bottom=-0.5,
                     frustum_top=0.5, frustum_near=1, frustum_far=100)


class BoxOnFloor:
    """A red box on a grey floor under a light shining down."""

    def __init__(self, rf, ctx):
        self.rf, self.ctx = rf, ctx
        self.scene = ctx.create_scene(rf.SceneParams())
        self.box = self.part((0, 0, 0), (0.5, 0.5, 0.5), (0.9, 0.1, 0.1, 1), 0x1e140a)
        self.floor = self.part((0, 0, -1), (4, 4, 0.05), (0.6, 0.6, 0.6, 1), 0x030201)
        self.light = ctx.create_light(rf.LightParams(
            rf.LightType.LIGHT_DIRECTIONAL, color=(1, 1, 1), intensity=100000, cast_shadow=False))
        self.light.set_pose((0, 0, 10), (0, 0, -1))
        self.scene.add_light(self.light)
        self.target = ctx.create_render_target(rf.RenderTargetConfig(SIZE, SIZE))

    def part(self, pos, size, color, segmentation_id):
        r = self.ctx.create_renderable(self.rf.RenderableParams())
        r.set_geom_mesh(kinevo.kvtGeom.BOX, 8, 16, 2)
        r.set_material(self.rf.Material(color=color, segmentation_id=segmentation_id))
        r.set_pose(pos, (1, 0, 0, 0, 1, 0, 0, 0, 1))
        r.set_size(size)
        self.scene.add_renderable(r)
        return r

    def draw(self, mode=None, **switches):
        rf = self.rf
        req = rf.RenderRequest(self.scene, camera(rf), rf.Rect(0, 0, SIZE, SIZE), self.target,
                               draw_mode=mode or rf.DrawMode.DRAW_MODE_DEFAULT, **switches)
        pixels = np.zeros((SIZE, SIZE, 4), np.uint8)
        read = rf.ReadRequest(self.target)
        read.set_buffer(pixels)
        frame = self.ctx.render([req], [read])
        return frame, pixels


@pytest.fixture(scope="module")
def stage(rf, ctx):
    return BoxOnFloor(rf, ctx)


def test_request_defaults_none_rules_and_handle_properties(rf, ctx):
    req = rf.RenderRequest()
    assert req.draw_mode == rf.DrawMode.DRAW_MODE_DEFAULT
    assert (req.post_processing, req.reflections, req.shadows, req.skybox, req.haze,
            req.headlight) == (True, True, True, True, True, False)
    assert list(req.headlight_color) == [0, 0, 0] and req.headlight_intensity == 0.0
    assert req.camera.frustum_far == 0 and req.viewport.width == 0
    for getter in (lambda: req.scene, lambda: req.target, lambda: rf.ReadRequest().target):
        with pytest.raises(ValueError):
            getter()
    assert rf.RenderRequest(headlight=True).skybox is True
    assert rf.RenderRequest(skybox=False, post_processing=None).post_processing is True
    req.camera.frustum_near = 0.1
    assert req.camera.frustum_near == pytest.approx(0.1)
    req.headlight_color[1] = 0.5
    assert req.headlight_color[1] == 0.5
    scene = ctx.create_scene(rf.SceneParams())
    req.scene = scene
    a, b = req.scene, req.scene
    assert type(a) is rf.Scene and a is not b and a is not scene
    with pytest.raises(TypeError):
        req.scene = None
    with pytest.raises(TypeError):
        rf.SceneParams(1)
    stats = rf.FrameStats(59.94)
    assert stats.frame_rate == 59.94 and rf.FrameStats().frame_rate == 0.0
    lp = rf.LightParams(rf.LightType.LIGHT_SPOT)
    assert (lp.type, lp.intensity, lp.cast_shadow, lp.range, lp.cutoff, lp.softness,
            lp.shadow_map_size, lp.bulb_radius) == (rf.LightType.LIGHT_SPOT, 0, True, 10, 180,
                                                    0, 2048, 0)
    with pytest.raises(ValueError):
        lp.texture
    with pytest.raises(TypeError):
        lp.type = 1
    with pytest.raises(TypeError):
        lp.shadow_map_size = 1024.0
    rp = rf.RenderableParams()
    assert (rp.cast_shadow, rp.receive_shadow, rp.blend_order) == (True, True, 0)
    rp.blend_order = 65535
    for bad in (65536, -1, 1.0):
        with pytest.raises(TypeError):
            rp.blend_order = bad
    tc = rf.RenderTargetConfig(640, 480)
    assert (tc.width, tc.height, tc.color_format, tc.depth_format) == (
        640, 480, rf.PixelFormat.PIXEL_FORMAT_RGBA8, rf.PixelFormat.PIXEL_FORMAT_DEPTH32F)


def test_read_request_buffers(rf):
    read = rf.ReadRequest()
    pixels = np.zeros((480, 640, 4), np.uint8)
    read.set_buffer(pixels)
    read.set_buffer(bytearray(16))
    with pytest.raises(BufferError):
        read.set_buffer(b"1234")
    with pytest.raises(ValueError, match=r"^Buffer must be C-contiguous\.$"):
        read.set_buffer(np.zeros((4, 8), np.uint8)[:, ::2])
    with pytest.raises(TypeError):
        read.set_buffer(3)
    # The request keeps its buffer alive until it is replaced or freed.
    buffer = np.zeros(16, np.uint8)
    alive = weakref.ref(buffer)
    read.set_buffer(buffer)
    del buffer
    gc.collect()
    assert alive() is not None
    read.free()
    read.free()
    gc.collect()
    assert alive() is None


def test_frame_numbers_waits_and_stats(rf):
    ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    stats = rf.FrameStats()
    ctx.get_frame_stats(0, stats)
    assert stats.frame_rate == 0.0
    ctx.wait_for_frame(0)
    assert [ctx.render([], []) for _ in range(3)] == [1, 2, 3]
    ctx.wait_for_frame(3)
    ctx.wait_for_frame(3)
    ctx.flush()
    with pytest.raises(TypeError):
        ctx.get_frame_stats(0, None)
    with pytest.raises(TypeError):
        ctx.wait_for_frame(-1)
    with pytest.raises(TypeError):
        ctx.render("ab", [])


def test_a_call_with_two_read_requests_still_counts_its_frame(rf):
    ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    assert ctx.render([], []) == 1
    with pytest.raises(kinevo.EngineError, match="Only one read request is supported for now."):
        ctx.render([], [rf.ReadRequest(), rf.ReadRequest()])
    assert ctx.render([], []) == 3


def test_calls_whose_requests_are_refused_count_their_frames_too(rf):
    ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    other = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    scene, target = ctx.create_scene(rf.SceneParams()), ctx.create_render_target(
        rf.RenderTargetConfig(SIZE, SIZE))
    read = rf.ReadRequest(target)
    read.set_buffer(np.zeros((SIZE, SIZE, 4), np.uint8))
    nan = float("nan")

    def request(viewport=(0, 0, SIZE, SIZE), at=None, **changed):
        cam = dict(forward=(0, 0, -1), up=(0, 1, 0), frustum_near=0.1, frustum_far=10,
                   frustum_top=1, frustum_bottom=-1)
        return rf.RenderRequest(scene=at or scene, camera=rf.Camera(**{**cam, **changed}),
                                viewport=rf.Rect(*viewport), target=target)

    foreign = other.create_scene(rf.SceneParams())
    assert ctx.render([], []) == 1
    # (what is refused, the call, its error)
    for name, call, error in [
            ("negative viewport", lambda: ctx.render([request((0, 0, -5, 8))], [read]),
             ValueError),
            ("viewport past the limit", lambda: ctx.render([request((16380, 0, 8, 8))], [read]),
             ValueError),
            ("non-finite camera", lambda: ctx.render([request(pos=(nan, 0, 0))], [read]),
             ValueError),
            ("request without a scene", lambda: ctx.render([rf.RenderRequest()], []),
             ValueError),
            ("scene of another context", lambda: ctx.render([request(at=foreign)], [read]),
             ValueError),
            ("None request", lambda: ctx.render([None], []), TypeError),
            ("None read request", lambda: ctx.render([], [None]), TypeError)]:
        before = ctx.render([request()], [read])
        with pytest.raises(error):
            call()
        assert ctx.render([], []) == before + 2, name


def test_textures_past_the_size_limit_are_refused_and_one_at_it_is_drawn(rf, ctx):
    RGBA8, RGB8 = rf.PixelFormat.PIXEL_FORMAT_RGBA8, rf.PixelFormat.PIXEL_FORMAT_RGB8
    cube, sky = rf.SamplerType.TEXTURE_CUBE, rf.SamplerType.TEXTURE_SKYBOX
    limit = 16384  # llvmpipe's GL_MAX_TEXTURE_SIZE, and the renderer's own ceiling
    # (width, height, format, sampler, the side named in the error)
    for width, height, pixel_format, sampler, side in [
            (limit + 1, 1, RGBA8, rf.SamplerType.TEXTURE_2D, limit + 1),
            (40000, 1, RGBA8, rf.SamplerType.TEXTURE_2D, 40000),
            (1, limit + 1, RGB8, rf.SamplerType.TEXTURE_2D, limit + 1),
            (limit + 1, limit + 1, RGB8, cube, limit + 1),
            (limit + 1, 6 * (limit + 1), RGB8, sky, limit + 1)]:
        config = rf.TextureConfig(width, height, pixel_format, sampler_type=sampler)
        with pytest.raises(ValueError, match=f"at most {limit}, got {side}\\."):
            ctx.create_texture(config)

    # At the limit the texture is made and sampled: a red one on the box shows red, not black.
    stage = BoxOnFloor(rf, ctx)
    texture = ctx.create_texture(rf.TextureConfig(limit, 1, RGBA8))
    data = rf.TextureData()
    data.set_image(bytes([230, 0, 10, 255]) * limit)
    texture.upload(data)
    stage.box.set_material(rf.Material(color=(1, 1, 1, 1), color_texture=texture))
    _, pixels = stage.draw()
    os.makedirs(OUT_DIR, exist_ok=True)
    write_png(os.path.join(OUT_DIR, "texture_at_the_limit.png"), pixels)
    r, g, b, _ = (int(v) for v in pixels[SIZE // 2, SIZE // 2])
    assert r > 100 and r > 4 * max(g, b), (r, g, b)


def test_renderer_refusals_raise_and_leave_the_interpreter_running(rf, ctx, stage):
    with pytest.raises(ValueError, match="no scene"):
        ctx.render([rf.RenderRequest()], [])
    req = rf.RenderRequest(stage.scene, camera(rf), rf.Rect(0, 0, SIZE, SIZE), stage.target)
    with pytest.raises(kinevo.EngineError, match="Only one read request is supported for now."):
        ctx.render([req], [rf.ReadRequest(), rf.ReadRequest()])
    with pytest.raises(kinevo.EngineError, match="without a read request is pointless"):
        ctx.render([req], [])
    with pytest.raises(kinevo.EngineError, match="Output buffer size is zero."):
        ctx.render([req], [rf.ReadRequest()])
    small = rf.ReadRequest()
    small.set_buffer(np.zeros(16, np.uint8))  # not the target's size: nothing read, no success
    with pytest.raises(kinevo.EngineError):
        ctx.render([req], [small])
    for call in (lambda: ctx.create_scene(None), lambda: stage.scene.set_skybox(None),
                 lambda: stage.box.set_material(None), lambda: ctx.render([None], [])):
        with pytest.raises(TypeError):
            call()
    mesh = ctx.create_mesh(rf.MeshConfig(4, 6, [rf.VertexAttribute()]))
    with pytest.raises(ValueError, match="outside the mesh's 6 indices"):
        stage.box.set_mesh(mesh, 4, 3)
    with pytest.raises(ValueError):
        stage.box.set_mesh(mesh, -1, 0)
    # With the engine set to go on after its reports, the render still does not pass for done.
    previous = kinevo._structs.set_error_mode(int(kinevo.kvtErrorMode.RETURN))
    try:
        with pytest.raises(kinevo.EngineError, match="Invalid number of bytes."):
            ctx.render([req], [small])
    finally:
        kinevo._structs.set_error_mode(previous)
    assert ctx.render([], []) > 0  # the context is still usable


def test_scene_membership_and_light_setters(rf, ctx):
    a, b = ctx.create_scene(rf.SceneParams()), ctx.create_scene(rf.SceneParams())
    light = ctx.create_light(rf.LightParams(rf.LightType.LIGHT_SPOT, intensity=10))
    a.add_light(light)
    a.add_light(light)  # twice is harmless
    with pytest.raises(kinevo.EngineError, match="Cannot add light to multiple scenes."):
        b.add_light(light)
    b.remove_light(light)  # not a member: nothing happens
    a.remove_light(light)
    b.add_light(light)  # free to move once removed
    r = ctx.create_renderable(rf.RenderableParams())
    a.add_renderable(r)
    with pytest.raises(kinevo.EngineError, match="Cannot add renderable to multiple scenes."):
        b.add_renderable(r)
    assert light.get_type() == 0 and type(light.get_type()) is int
    assert ctx.create_light(rf.LightParams()).get_type() == 2
    for setter, value in ((light.set_active, False), (light.set_active, True),
                          (light.set_cast_shadow, False), (light.set_color, (1, 0, 0)),
                          (light.set_intensity, 5.0), (light.set_range, 3.0),
                          (light.set_range, float("nan")), (light.set_cutoff, 90.0),
                          (light.set_softness, 0.25), (light.set_bulb_radius, 0.1),
                          (light.set_shadow_map_size, 512), (light.set_shadow_map_size, 0)):
        setter(value)
    light.set_pose((0, 0, 1), (0, 0, -1))
    with pytest.raises(TypeError):
        light.set_color((1, 0))
    for scene in (a, b):
        scene.set_msaa(4)
        scene.set_msaa(1000)
        scene.set_msaa(0)
    target = ctx.create_render_target(rf.RenderTargetConfig(0, 100))
    target.resize(8, 8)
    texture = ctx.create_texture(rf.TextureConfig(4, 2, rf.PixelFormat.PIXEL_FORMAT_RGBA8,
                                                  sampler_type=rf.SamplerType.TEXTURE_2D))
    assert (texture.get_width(), texture.get_height()) == (4, 2)
    assert texture.get_sampler_type() == rf.SamplerType.TEXTURE_2D


def test_dropped_handles_live_while_something_still_uses_them(rf, ctx):
    scene = ctx.create_scene(rf.SceneParams())
    target = ctx.create_render_target(rf.RenderTargetConfig(8, 8))
    texture = ctx.create_texture(rf.TextureConfig(2, 2, rf.PixelFormat.PIXEL_FORMAT_RGBA8))
    mesh = ctx.create_mesh(rf.MeshConfig(3, 3, [rf.VertexAttribute()]))
    refs = {name: weakref.ref(obj) for name, obj in
            (("scene", scene), ("target", target), ("texture", texture), ("mesh", mesh))}
    req = rf.RenderRequest(scene, camera(rf), rf.Rect(0, 0, 8, 8), target)
    read = rf.ReadRequest(target)
    material = rf.Material(color_texture=texture)
    renderable = ctx.create_renderable(rf.RenderableParams())
    renderable.set_material(material)
    scene.add_renderable(renderable)
    pixels = np.zeros((8, 8, 4), np.uint8)
    read.set_buffer(pixels)
    del scene, target, texture, mesh, material, pixels
    gc.collect()
    assert all(r() is not None for r in refs.values() if r is not refs["mesh"])
    assert refs["mesh"]() is None  # nothing used the mesh
    assert ctx.render([req], [read]) > 0  # nothing was destroyed under the render
    got = req.scene  # a handle read back keeps the scene too
    del req, read
    gc.collect()
    assert refs["scene"]() is not None and refs["target"]() is None
    del got
    gc.collect()
    assert refs["scene"]() is None  # its member renderable does not keep a scene
    assert refs["texture"]() is not None  # but the renderable keeps its material's texture
    del renderable
    gc.collect()
    assert refs["texture"]() is None
    # The context outlives the handles made from it.
    own = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    alive = weakref.ref(own)
    sky = own.create_texture(rf.TextureConfig(1, 1, rf.PixelFormat.PIXEL_FORMAT_RGBA8))
    del own
    gc.collect()
    assert alive() is not None
    del sky
    gc.collect()
    assert alive() is None


def test_a_skybox_keeps_its_texture(rf, ctx):
    scene = ctx.create_scene(rf.SceneParams())
    sky = ctx.create_texture(rf.TextureConfig(16, 96, rf.PixelFormat.PIXEL_FORMAT_RGB8,
                                              sampler_type=rf.SamplerType.TEXTURE_SKYBOX))
    data = rf.TextureData()
    data.set_image(bytes([0, 255, 0]) * (16 * 96))
    sky.upload(data)
    scene.set_skybox(sky)
    alive = weakref.ref(sky)
    del sky, data
    gc.collect()
    assert alive() is not None
    target = ctx.create_render_target(rf.RenderTargetConfig(8, 8))
    pixels = np.zeros((8, 8, 4), np.uint8)
    read = rf.ReadRequest()
    read.set_buffer(pixels)
    ctx.render([rf.RenderRequest(scene, camera(rf), rf.Rect(0, 0, 8, 8), target)], [read])
    r, g, b, _ = (int(v) for v in pixels[0, 0])
    assert g > 150 and g > 1.5 * r and g > 2 * b  # the green sky shows
    del scene
    gc.collect()
    assert alive() is None


def test_lit_box_on_a_floor(rf, stage):
    frame, pixels = stage.draw()
    assert frame > 0
    os.makedirs(OUT_DIR, exist_ok=True)
    write_png(os.path.join(OUT_DIR, "python_lit_box.png"), pixels)
    r, g, b, a = (int(v) for v in pixels[SIZE // 2, SIZE // 2])
    assert r > 80 and r > 3 * g and r > 3 * b and a == 255  # the red box faces the viewer
    for y, x in ((0, 0), (0, SIZE - 1), (SIZE - 1, 0), (SIZE - 1, SIZE - 1)):
        r, g, b, _ = (int(v) for v in pixels[y, x])
        assert r > 40 and abs(r - g) < 12 and abs(g - b) < 12, (y, x)  # grey floor, lit

    _, depth = stage.draw(rf.DrawMode.DRAW_MODE_DEPTH)
    write_png(os.path.join(OUT_DIR, "python_depth.png"), depth)
    centre, corner = depth[SIZE // 2, SIZE // 2], depth[0, 0]
    assert centre[0] == centre[1] == centre[2] and corner[0] == corner[1] == corner[2]
    assert centre[0] < corner[0]  # the box is nearer than the floor

    _, ids = stage.draw(rf.DrawMode.DRAW_MODE_SEGMENTATION_BY_ID)
    write_png(os.path.join(OUT_DIR, "python_segmentation.png"), ids)
    assert tuple(ids[SIZE // 2, SIZE // 2]) == (10, 20, 30, 255)
    assert tuple(ids[0, 0]) == (1, 2, 3, 255) and tuple(ids[-1, -1]) == (1, 2, 3, 255)


def test_pose_is_row_major_and_moves_the_box(rf, stage):
    box = stage.box
    try:
        box.set_size((1.2, 0.15, 0.15))  # a bar along x
        _, flat = stage.draw(rf.DrawMode.DRAW_MODE_SEGMENTATION_BY_ID)
        box.set_pose((0, 0, 0), (0, -1, 0, 1, 0, 0, 0, 0, 1))  # x -> y, rows given
        _, turned = stage.draw(rf.DrawMode.DRAW_MODE_SEGMENTATION_BY_ID)
        box.set_pose(np.array([0.8, 0, 0], np.float32), np.eye(3, dtype=np.float32).ravel())
        box.set_size((0.3, 0.3, 0.3))
        _, moved = stage.draw(rf.DrawMode.DRAW_MODE_SEGMENTATION_BY_ID)
    finally:
        box.set_pose((0, 0, 0), (1, 0, 0, 0, 1, 0, 0, 0, 1))
        box.set_size((0.5, 0.5, 0.5))
    is_box = lambda img: np.all(img[..., :3] == (10, 20, 30), axis=-1)
    row, col = SIZE // 2, SIZE // 2
    assert is_box(flat)[row].sum() > 3 * is_box(flat)[:, col].sum()
    assert is_box(turned)[:, col].sum() > 3 * is_box(turned)[row].sum()
    xs = np.nonzero(is_box(moved))[1]
    assert xs.size and xs.min() > col  # moved towards +x, which is right in the image


def test_a_context_refuses_other_threads_and_outlives_their_drops(rf, ctx, stage):
    """The context renders on its own thread while another thread calls into it and drops
    handles of it: the calls are refused, the drops wait for the frame, nothing crashes."""
    import threading
    big = ctx.create_render_target(rf.RenderTargetConfig(320, 240))
    req = rf.RenderRequest(stage.scene, camera(rf), rf.Rect(0, 0, 320, 240), big)
    read = rf.ReadRequest()
    read.set_buffer(np.zeros((240, 320, 4), np.uint8))
    spare = [ctx.create_renderable(rf.RenderableParams()) for _ in range(20)]
    stop = threading.Event()
    refused, other = [], []

    def poke():
        try:
            while not stop.is_set():
                for call in (lambda: ctx.render([], []), lambda: stage.scene.set_msaa(1),
                             lambda: ctx.create_renderable(rf.RenderableParams())):
                    try:
                        call()
                    except RuntimeError as error:
                        refused.append(str(error))
                if spare:
                    del spare[-1]  # destroyed on this thread, or after the frame in flight
        except Exception as error:  # noqa: BLE001 - reported below
            other.append(error)

    thread = threading.Thread(target=poke)
    thread.start()
    try:
        frames = [ctx.render([req], [read]) for _ in range(10)]
    finally:
        stop.set()
        wait_in_this_process(lambda: not thread.is_alive())
    assert not thread.is_alive() and not other, other
    assert frames == sorted(frames) and refused
    assert all("belongs to the thread that created it" in text for text in refused)
    assert ctx.render([], []) > frames[-1]

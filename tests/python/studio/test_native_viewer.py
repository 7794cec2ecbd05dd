"""kinevo._studio.native_viewer_cc: the model scene rendered from Python on OpenGL under the
virtual X display, the extra-geom conversions, keep-alive links and render_to_pixels."""
import gc
import json
import os
import re
import weakref

import numpy as np
import pytest
from model_views import draw_looking_at
from studio_client.png_file import write_png

import kinevo
from kinevo import _studio

W, H = 160, 120
OUT_DIR = os.path.join(os.environ.get("KV_BUILD_DIR", os.path.join(
    os.path.dirname(__file__), "../../../build")), "tests", "python", "studio")


@pytest.fixture(scope="module")
def rf():
    os.environ.setdefault("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch")
    return _studio._render_filament


@pytest.fixture(scope="module")
def ctx(rf):
    return rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))


@pytest.fixture
def nv():
    return _studio.native_viewer_cc


class Viewer:
    def __init__(self, rf, ctx):
        self.rf, self.ctx = rf, ctx
        self.model = kinevo.load_model("sample")
        self.data = kinevo.KvData(self.model)
        kinevo.forward(self.model, self.data)
        self.scene = ctx.create_scene(rf.SceneParams())
        self.target = ctx.create_render_target(rf.RenderTargetConfig(W, H))
        self.perturb, self.camera = kinevo.KvPerturb(), kinevo.KvCamera()
        self.opt = kinevo.KvVisOption()
        self.ms = _studio.native_viewer_cc.ModelScene(ctx, self.scene, self.model)

    def sync(self, extra=()):
        self.ms.sync(W, H, self.model, self.data, self.perturb, self.camera, self.opt, extra)

    def draw(self, centre):
        return draw_looking_at(self.rf, self.ctx, self.scene, self.target, (W, H), centre)


def test_render_to_pixels(nv):
    assert [nv.render_to_pixels(m) for m in (4, 5, 0, 3, 6, -4)] == [True, True] + [False] * 4


def test_the_sample_model_rendered_from_python(rf, ctx):
    v = Viewer(rf, ctx)
    v.sync()
    centre = np.asarray(v.data.xpos)[1:].mean(axis=0)
    first = v.draw(centre)
    write_png(os.path.join(OUT_DIR, "native_viewer_model_scene.png"), first)
    rgb = first[..., :3].astype(int)
    # Not one flat colour: floor, bodies and their shading differ.
    assert len(np.unique(rgb.reshape(-1, 3), axis=0)) > 50
    # The red pole stands in the middle columns; the lower rows are floor (blue-grey, no red).
    red = (rgb[..., 0] > 100) & (rgb[..., 1] < 60) & (rgb[..., 2] < 60)
    assert red[:, W // 2 - 8:W // 2 + 8].sum() > 20
    floor = rgb[H - 10:, :]
    assert (floor[..., 2] > floor[..., 0]).mean() > 0.9 and floor.mean() > 20
    for _ in range(200):
        kinevo.step(v.model, v.data)
    v.sync()
    second = v.draw(centre)
    write_png(os.path.join(OUT_DIR, "native_viewer_model_scene_later.png"), second)
    assert np.abs(second[..., :3].astype(int) - rgb).max(axis=2).astype(bool).sum() > 20
    assert v.ms.get_headlight_intensity() > 0


def test_extra_geoms(rf, ctx):
    v = Viewer(rf, ctx)
    g = kinevo.KvGeom()
    g.type = int(kinevo.kvtGeom.SPHERE)
    v.sync([])
    v.sync([g, kinevo.KvGeom.null(), g])
    v.sync(x for x in [g, kinevo.KvGeom.null()])
    v.sync((g,))
    v.sync({g: 1})  # any iterable: a mapping gives its keys
    # An item that is no geom is named, with its type: the binding library's cast error, or for
    # None the TypeError of an argument of another type.
    with pytest.raises(TypeError, match=r"^extra_geoms: item 1 is NoneType, not KvGeom\.$"):
        v.sync([g, None])
    for items, index, kind in [([g, 3], 1, "int"), ({"a": g}, 0, "str"), ("ab", 0, "str"),
                               (iter([g, g, g.raw]), 2, "kvvGeom_")]:
        with pytest.raises(RuntimeError) as raised:
            v.sync(items)
        assert str(raised.value) == (f"Unable to cast Python instance of type {kind} to KvGeom "
                                     f"(extra_geoms: item {index}).")
    with pytest.raises(TypeError):
        v.ms.sync(W, H, v.model, v.data, v.perturb, v.camera, None, [])
    with pytest.raises(TypeError):
        v.sync(5)

    def failing():
        yield g
        raise KeyError("from the iterator")
    with pytest.raises(KeyError):
        v.sync(failing())


def test_a_model_of_other_sizes_is_refused(rf, ctx):
    v = Viewer(rf, ctx)
    # Another model of the same sizes is accepted; one of other sizes would be read past its
    # arrays and is refused.
    v.ms.sync(W, H, kinevo.load_model("sample"), v.data, v.perturb, v.camera, v.opt, [])
    small = kinevo.load_model(
        '{"worldbody": {"geoms": [{"type": "plane", "size": [1, 1]}]}}')
    with pytest.raises(ValueError, match="sizes differ"):
        v.ms.sync(W, H, small, kinevo.KvData(small), v.perturb, v.camera, v.opt, [])


def test_a_texture_past_the_size_limit_is_skipped_and_the_model_drawn(rf, ctx, tmp_path):
    # One file texture of 16385 x 1 pixels beside a checker: the wide one is left out with a
    # warning, and its box is drawn in its material's colour; the checker is drawn.
    (tmp_path / "wide.ppm").write_bytes(b"P6\n16385 1\n255\n" + bytes([0, 0, 255]) * 16385)
    box = {"type": "box", "size": [0.3, 0.3, 0.3]}
    (tmp_path / "model.json").write_text(json.dumps({
        "textures": [{"name": "checks", "builtin": "checker", "width": 64, "height": 64,
                      "rgb1": [1, 0, 0], "rgb2": [1, 1, 1]},
                     {"name": "wide", "file": "wide.ppm"}],
        "materials": [{"name": "checks", "texture": "checks", "texrepeat": [2, 2]},
                      {"name": "wide", "texture": "wide", "rgba": [0.2, 0.8, 0.2, 1]}],
        "worldbody": {
            "geoms": [dict(box, pos=[-0.5, 0, 0.3], material="checks"),
                      dict(box, pos=[0.5, 0, 0.3], material="wide")],
            "lights": [{"type": "directional", "pos": [0, -2, 3], "dir": [0, 0.5, -1],
                        "diffuse": [0.8, 0.8, 0.8]}]}}))
    model = kinevo.load_model(str(tmp_path / "model.json"))
    heard = []
    kinevo.set_kvu_user_warning(heard.append)
    try:
        resources = rf.ModelResources(ctx, model)
        scene = ctx.create_scene(rf.SceneParams())
        ms = _studio.native_viewer_cc.ModelScene(ctx, scene, model)
    finally:
        kinevo.set_kvu_user_warning(None)
    skipped = ('texture 1 "wide" (wide.ppm): can\'t upload 16385 x 1 pixels, at most 16384 '
               "pixels a side, skipping")
    assert heard == [skipped, skipped], heard
    del resources

    data = kinevo.KvData(model)
    kinevo.forward(model, data)
    ms.sync(W, H, model, data, kinevo.KvPerturb(), kinevo.KvCamera(), kinevo.KvVisOption(), [])
    target = ctx.create_render_target(rf.RenderTargetConfig(W, H))
    pixels = draw_looking_at(rf, ctx, scene, target, (W, H), (0, 0, 0.3))
    write_png(os.path.join(OUT_DIR, "native_viewer_texture_past_the_limit.png"), pixels)
    rgb = pixels[..., :3].astype(int)
    r, g, b = rgb[..., 0], rgb[..., 1], rgb[..., 2]
    left, right = (slice(None), slice(0, W // 2)), (slice(None), slice(W // 2, W))
    # The checker box: red squares and white ones.
    assert ((r > 80) & (r > 3 * g))[left].sum() > 50
    assert ((g > 120) & (abs(r - g) < 30) & (abs(b - g) < 30))[left].sum() > 50
    # The other box: the material's green, never the texture's blue.
    assert ((g > 60) & (g > 2 * r) & (g > 2 * b))[right].sum() > 200
    assert not ((b > 60) & (b > 2 * g))[right].any()


def test_keep_alive(rf):
    context = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    scene = context.create_scene(rf.SceneParams())
    model = kinevo.load_model("sample")
    refs = [weakref.ref(o) for o in (context, scene, model)]
    ms = _studio.native_viewer_cc.ModelScene(context, scene, model)
    bridge = _studio.native_viewer_cc.ImguiBridge(context, scene)
    del context, scene, model
    gc.collect()
    assert all(r() is not None for r in refs)
    del ms, bridge
    gc.collect()
    assert all(r() is None for r in refs)


def test_imgui_bridge_upload_image(rf, ctx, nv):
    scene = ctx.create_scene(rf.SceneParams())
    bridge = nv.ImguiBridge(ctx, scene)
    rgba = bytes(range(256)) * 4  # 16 x 16 RGBA
    tex = bridge.upload_image(0, rgba, 16, 16, 4)
    assert tex > 0
    # bpp is accepted and not used: the bytes per pixel follow from the length.
    for bpp in (3, 0, -4, 99, 2**31 - 1, -2**31):
        assert bridge.upload_image(tex, bytearray(rgba), 16, 16, bpp) == tex
    assert bridge.upload_image(tex, rgba[:768], 16, 16, 4) == tex  # 16 x 16 RGB
    assert bridge.upload_image(tex, b"", 16, 16, 4) == 0
    # Empty bytes come first: they ask for nothing under 0, whatever the sizes.
    for sides in ((16, 16, 4), (0, 2, 4), (65536, 65536, 4), (-1, -1, -1)):
        assert bridge.upload_image(0, b"", *sides) == 0
    with pytest.raises(TypeError):
        bridge.upload_image(0, 5, 16, 16, 4)
    assert "img: str" in nv.ImguiBridge.upload_image.__doc__
    assert bridge.upload_image(0, "a" * 1024, 16, 16, 4) > 0  # a str is taken as its UTF-8 bytes
    # The id is unsigned 64-bit: a negative one is the id of its 64-bit pattern, handed back as
    # given, and empty bytes remove its image.
    for negative in (-1, -2**63):
        assert bridge.upload_image(negative, rgba, 16, 16, 4) == negative
        assert bridge.upload_image(negative, rgba[:256], 8, 8, 4) == negative
        assert bridge.upload_image(negative, b"", 0, 0, 0) == 0


RGBA = bytes(16 * 16 * 4)
# (img, width, height, bpp), then what the bridge and the headless interface say of it (None:
# accepted).
IMAGE_REFUSALS = [
    ((RGBA, 16, 16, 0), None, "UploadImage: unsupported bpp 0 (expected 3 or 4)"),
    ((RGBA, 16, 16, -4), None, "UploadImage: unsupported bpp -4 (expected 3 or 4)"),
    ((RGBA, 16, 16, 99), None, "UploadImage: bad dimensions 16x16x99 for 1024 bytes"),
    ((RGBA, 16, 16, 2**31 - 1), None,
     "UploadImage: bad dimensions 16x16x2147483647 for 1024 bytes"),
    ((b"", 65536, 65536, 4), None, "UploadImage: bad dimensions 65536x65536x4 for 0 bytes"),
    ((b"", 0, 2, 4), None, "UploadImage: bad dimensions 0x2x4 for 0 bytes"),
    ((bytes(10), 2, 2, 3), "Image size (10 bytes) does not match 2x2 RGB or RGBA",
     "UploadImage: bad dimensions 2x2x3 for 10 bytes"),
    ((bytes(12), 0, 2, 3), "Image size (12 bytes) does not match 0x2 RGB or RGBA",
     "UploadImage: bad dimensions 0x2x3 for 12 bytes"),
    ((bytes(48), -2, -2, 3), "Image size (48 bytes) does not match -2x-2 RGB or RGBA",
     "UploadImage: bad dimensions -2x-2x3 for 48 bytes"),
    ((bytes(4 * 16385), 16385, 1, 4),
     "UploadImage: image of 16385x1 pixels is larger than 16384 pixels a side", None),
    ((bytes(4 * 65536), 1, 65536, 4),
     "UploadImage: image of 1x65536 pixels is larger than 16384 pixels a side",
     "UploadImage: image of 1x65536 pixels is larger than 65535 pixels a side"),
]


@pytest.mark.parametrize("args, bridge_text, headless_text", IMAGE_REFUSALS,
                         ids=["x".join(map(str, case[0][1:])) for case in IMAGE_REFUSALS])
def test_both_image_uploads_refuse_what_cannot_be_an_image(rf, ctx, nv, args, bridge_text,
                                                           headless_text):
    """One check serves the bridge and the headless interface: each refuses, stores nothing and
    hands out no id. The bridge's bytes per pixel follow from the length (its `bpp` is not used)
    and its empty bytes only remove an image, so only its byte-count text differs, and bytes that
    do not make the image are the bridge's own error, which the engine reports
    (`kinevo.EngineError`, as every other error of the bridge); its sides end at the renderer's
    largest texture (ValueError). The headless interface refuses with ValueError."""
    bridge = nv.ImguiBridge(ctx, ctx.create_scene(rf.SceneParams()))
    ui = _studio.headless_ui.HeadlessUi("images")
    if bridge_text is None:
        assert bridge.upload_image(0, *args) == (1 if args[0] else 0)
    else:
        error = kinevo.EngineError if "does not match" in bridge_text else ValueError
        with pytest.raises(error, match="^" + re.escape(bridge_text) + "$"):
            bridge.upload_image(0, *args)
    if headless_text is None:
        assert ui.upload_image(0, *args) == 65536
    else:
        with pytest.raises(ValueError, match="^" + re.escape(headless_text) + "$"):
            ui.upload_image(0, *args)
    taken = bridge_text is None and len(args[0]) > 0
    assert bridge.upload_image(0, RGBA, 16, 16, 4) == 1 + taken
    assert ui.upload_image(0, RGBA, 16, 16, 4) == 65536 + (headless_text is None)
    # Empty bytes under an id still remove its image, whatever the sizes.
    assert bridge.upload_image(1, b"", 0, 0, 0) == 0

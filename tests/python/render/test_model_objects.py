"""ModelResources, ModelRenderables, ModelLights and ModelDecorations on OpenGL under the virtual
X display: keep-alive chains, the renderable and light lookups, refusals, and real frames of the
sample model drawn by them alone."""
import collections
import collections.abc
import gc
import importlib.util
import itertools
import os
import time
import types
import weakref

import numpy as np
import pytest
from child_bounds import wait_in_this_process
from model_views import draw_looking_at
from studio_client.png_file import write_png

import kinevo

W, H = 160, 120
OUT_DIR = os.path.join(os.environ.get("KV_BUILD_DIR", os.path.join(
    os.path.dirname(__file__), "../../../build")), "tests", "python", "render")
OBJ = kinevo.kvtObj


@pytest.fixture(scope="module")
def ctx(rf):
    os.environ.setdefault("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch")
    return rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))


@pytest.fixture(scope="module")
def objects(rf, ctx):
    """The hand-made model with every kind of element: its renderables and lights."""
    import _model_fixture_host

    model, data = _model_fixture_host.objects_model()
    scene = ctx.create_scene(rf.SceneParams())
    resources = rf.ModelResources(ctx, model)
    return (model, data, rf.ModelRenderables(scene, resources),
            rf.ModelLights(scene, resources))


def raw_args(rf):
    """The option, perturbation, camera and viewport arguments of ModelDecorations.update. The
    raw structs refer into their wrappers, which are returned too so that they stay alive."""
    opt, perturb, camera = kinevo.KvVisOption(), kinevo.KvPerturb(), kinevo.KvCamera()
    return (opt.raw, perturb.raw, camera.raw, rf.Rect(0, 0, W, H)), (opt, perturb, camera)


def test_keep_alive_chains_and_producers(rf):
    context = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    scene = context.create_scene(rf.SceneParams())
    model = kinevo.load_model("sample")
    data = kinevo.KvData(model)
    kinevo.forward(model, data)
    # Keywords in either order build the same object as positions.
    resources = rf.ModelResources(model=model, ctx=context)
    renderables = rf.ModelRenderables(model_resources=resources, scene=scene)
    lights = rf.ModelLights(scene, resources)
    decorations = rf.ModelDecorations(context, scene, model)
    refs = {name: weakref.ref(o) for name, o in [
        ("context", context), ("scene", scene), ("model", model), ("resources", resources),
        ("renderables", renderables), ("lights", lights)]}
    del context, scene, model, resources
    gc.collect()
    assert all(r() is not None for r in refs.values())
    renderables.update(data)  # still usable through the chain
    lights.update(data)

    # A texture given to a part lives as long as the part.
    geom = renderables.get_renderable(OBJ.GEOM, 0)
    material = geom.get_material()
    texture = refs["context"]().create_texture(
        rf.TextureConfig(2, 2, rf.PixelFormat.PIXEL_FORMAT_RGBA8))
    material.color_texture = texture
    geom.set_material(material)
    refs["texture"] = weakref.ref(texture)
    del material, texture
    gc.collect()
    assert refs["texture"]() is not None

    # A handle from a lookup keeps its producer (and with it the whole chain) alive.
    light = lights.get_light(0)
    del renderables, lights
    gc.collect()
    assert refs["renderables"]() is not None and refs["lights"]() is not None
    geom.set_cast_shadow(False)
    light.set_intensity(1000.0)
    del geom, light
    gc.collect()
    assert all(refs[n]() is None for n in ("renderables", "lights", "texture"))
    # The decorations still hold the context, the scene and the model; the resources are gone.
    assert refs["resources"]() is None
    assert all(refs[n]() is not None for n in ("context", "scene", "model"))
    del decorations, data  # the data refers to its model too
    gc.collect()
    assert all(r() is None for r in refs.values())


def test_get_renderable_table(objects):
    _, _, renderables, _ = objects
    get = renderables.get_renderable
    # Tag each renderable the lookups can reach with its own colour, then ask by object.
    tags = {}
    for key in [(OBJ.GEOM, 0), (OBJ.GEOM, 1), (OBJ.GEOM, 2), (OBJ.SITE, 0), (OBJ.SITE, 1),
                (OBJ.FLEX, 0, 0), (OBJ.FLEX, 0, 4), (OBJ.SKIN, 0), (OBJ.ACTUATOR, 1, 0),
                (OBJ.ACTUATOR, 1, 1)]:
        r = get(*key)
        material = r.get_material()
        material.color = (len(tags) / 16, 0.5, 0.5, 1)
        r.set_material(material)
        tags[key] = round(len(tags) / 16, 4)

    def tag(*args):
        r = get(*args)
        return None if r is None else round(float(r.get_material().color[0]), 4)

    cases = [
        # object type, index, sub index (None: left out), what comes back
        (OBJ.GEOM, 2, None, (OBJ.GEOM, 2)), (OBJ.GEOM, 2, 7, (OBJ.GEOM, 2)),
        (OBJ.GEOM, 3, None, None), (OBJ.GEOM, -1, None, None),
        (OBJ.SITE, 1, None, (OBJ.SITE, 1)), (OBJ.SITE, 2, None, None),
        (OBJ.BODY, 0, None, (OBJ.GEOM, 0)), (OBJ.BODY, 2, 5, (OBJ.GEOM, 2)),
        (OBJ.BODY, 3, None, (OBJ.SITE, 1)), (OBJ.BODY, 4, None, None),
        (OBJ.FLEX, 0, None, None), (OBJ.FLEX, 0, 0, (OBJ.FLEX, 0, 0)),
        (OBJ.FLEX, 0, 4, (OBJ.FLEX, 0, 4)), (OBJ.FLEX, 0, 5, None), (OBJ.FLEX, 1, 0, None),
        (OBJ.SKIN, 0, None, (OBJ.SKIN, 0)), (OBJ.SKIN, 0, -7, (OBJ.SKIN, 0)),
        (OBJ.SKIN, 1, None, None),
        (OBJ.TENDON, 0, None, None), (OBJ.TENDON, 1, 0, None),
        (OBJ.ACTUATOR, 1, 0, (OBJ.ACTUATOR, 1, 0)), (OBJ.ACTUATOR, 1, 1, (OBJ.ACTUATOR, 1, 1)),
        (OBJ.ACTUATOR, 1, None, None), (OBJ.ACTUATOR, 1, 2, None), (OBJ.ACTUATOR, 0, 0, None),
        (OBJ.JOINT, 0, 0, None), (OBJ.CAMERA, 0, None, None), (OBJ.LIGHT, 0, None, None),
    ]
    for obj_type, index, sub, expected in cases:
        args = (obj_type, index) if sub is None else (obj_type, index, sub)
        assert tag(*args) == (None if expected is None else tags[expected]), args
    assert len(set(tags.values())) == len(tags)
    # Every call gives a new handle of the same renderer object.
    assert get(OBJ.GEOM, 1) is not get(OBJ.GEOM, 1)
    assert get(obj_type=OBJ.FLEX, obj_index=0, sub_index=4) is not None
    for bad in [(None, 0), (5, 0), (OBJ.GEOM, 2**31), (OBJ.GEOM, 0, -2**31 - 1), (OBJ.GEOM, None)]:
        with pytest.raises(TypeError):
            get(*bad)


def test_get_light_bounds(objects):
    _, _, _, lights = objects
    assert lights.get_light(-1) is None and lights.get_light(2) is None
    assert lights.get_light(2**31 - 1) is None
    first, again = lights.get_light(0), lights.get_light(0)
    assert first is not None and lights.get_light(1) is not None and first is not again
    assert first.get_type() == again.get_type()
    with pytest.raises(TypeError):
        lights.get_light(2**31)


def test_refusals(rf, ctx, objects):
    model, data, renderables, lights = objects
    scene = ctx.create_scene(rf.SceneParams())
    args, keep = raw_args(rf)
    sample = kinevo.load_model("sample")
    sample_data = kinevo.KvData(sample)
    for call in [lambda: renderables.update(None), lambda: lights.update(None),
                 lambda: renderables.set_options(None), lambda: rf.ModelResources(None, model),
                 lambda: rf.ModelResources(ctx, None), lambda: rf.ModelLights(scene, None),
                 lambda: rf.ModelRenderables(None, rf.ModelResources(ctx, model)),
                 # set_options takes the options' wrapper, update the raw structs
                 lambda: renderables.set_options(keep[0].raw),
                 lambda: rf.ModelDecorations(ctx, scene, model, 2**31),
                 lambda: rf.ModelDecorations(ctx, scene, model).update(data, keep[0], *args[1:],
                                                                       [])]:
        with pytest.raises(TypeError):
            call()
    # Data of a model of other sizes would be read past its arrays.
    decorations = rf.ModelDecorations(ctx, scene, model, num_geoms=10)
    for call in [lambda: renderables.update(sample_data), lambda: lights.update(sample_data),
                 lambda: decorations.update(sample_data, *args, [])]:
        with pytest.raises(ValueError, match="model of other sizes"):
            call()
    with pytest.raises(ValueError, match="num_geoms must not be negative"):
        rf.ModelDecorations(ctx, scene, model, -1)
    # A scene of another context cannot hold this context's renderables.
    other = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    other_scene = other.create_scene(rf.SceneParams())
    resources = rf.ModelResources(ctx, sample)
    for call in [lambda: rf.ModelRenderables(other_scene, resources),
                 lambda: rf.ModelLights(other_scene, resources),
                 lambda: rf.ModelDecorations(ctx, other_scene, sample)]:
        with pytest.raises(ValueError, match="another render context"):
            call()
    lights.update(data)
    renderables.set_options(kinevo.KvVisOption())


def test_decoration_geoms_arguments(rf, ctx):
    model = kinevo.load_model("sample")
    data = kinevo.KvData(model)
    kinevo.forward(model, data)
    decorations = rf.ModelDecorations(ctx, ctx.create_scene(rf.SceneParams()), model)
    args, keep = raw_args(rf)
    geom = kinevo.KvGeom()
    geom.type = int(kinevo.kvtGeom.SPHERE)
    geom.size[:] = 0.1
    raw = geom.raw
    for extra in [[], (raw,), (g.raw for g in [geom, geom]), [raw] * 2500, {raw}, frozenset([raw]),
                  {raw: 1}.keys(), {1: raw}.values(), map(lambda g: g.raw, [geom]), range(0)]:
        decorations.update(data, *args, extra)
    decorations.update(data=data, vis_option=args[0], perturb=args[1], camera=args[2],
                       viewport=args[3], extra_geoms=[raw])

    class Geoms(collections.abc.Mapping):  # a mapping of its own, with geoms for keys
        def __getitem__(self, key):
            return 1

        def __iter__(self):
            return iter([raw])

        def __len__(self):
            return 1

    # Mappings and other iterables are no list of geoms, whatever their keys or items are.
    for extra in ["ab", b"ab", None, {raw: 1}, collections.OrderedDict([(raw, 1)]),
                  types.MappingProxyType({raw: 1}), Geoms(), iter([raw]),
                  itertools.chain([raw])]:
        with pytest.raises(TypeError, match="incompatible function arguments"):
            decorations.update(data, *args, extra)
    for extra in [[raw, None], [geom], {1: raw}.keys(), zip([raw])]:
        with pytest.raises(TypeError, match="^extra_geoms: item "):
            decorations.update(data, *args, extra)


class SampleView:
    """The sample model drawn by the model objects alone, seen from the front of its bodies."""

    def __init__(self, rf, ctx, num_geoms=2000):
        self.rf, self.ctx = rf, ctx
        self.model = kinevo.load_model("sample")
        self.data = kinevo.KvData(self.model)
        self.data.qpos[0] = 0.6  # the pole out of rest: it swings when stepped
        kinevo.forward(self.model, self.data)
        self.scene = ctx.create_scene(rf.SceneParams())
        self.target = ctx.create_render_target(rf.RenderTargetConfig(W, H))
        resources = rf.ModelResources(ctx, self.model)
        self.renderables = rf.ModelRenderables(self.scene, resources)
        self.lights = rf.ModelLights(self.scene, resources)
        self.decorations = rf.ModelDecorations(ctx, self.scene, self.model, num_geoms)
        self.centre = np.asarray(self.data.xpos)[1:].mean(axis=0)

    def update(self):
        self.renderables.update(self.data)
        self.lights.update(self.data)

    def draw(self, shadows=True):
        return self.draw_scene(self.scene, shadows)

    def draw_scene(self, scene, shadows=True):
        return draw_looking_at(self.rf, self.ctx, scene, self.target, (W, H), self.centre, shadows)

    def shot(self, name):
        """Draws a frame, writes it as a PNG and returns its RGB as ints."""
        pixels = self.draw()
        write_png(os.path.join(OUT_DIR, name + ".png"), pixels)
        return pixels[..., :3].astype(int)


def changed(a, b):
    return np.abs(a[..., :3].astype(int) - b[..., :3]).max(axis=2) > 8


def test_update_after_stepping_moves_the_bodies(rf, ctx):
    v = SampleView(rf, ctx)
    v.update()
    first = v.shot("model_objects_sample")
    assert len(np.unique(first.reshape(-1, 3), axis=0)) > 50
    # The red pole leans in the middle of the frame; the lowest rows are the blue-grey floor.
    red = (first[..., 0] > 60) & (first[..., 0] > 2 * (first[..., 1] + first[..., 2]))
    assert red[:, W // 4:3 * W // 4].sum() > 20
    floor = first[H - 10:]
    assert (floor[..., 2] > floor[..., 0]).mean() > 0.9
    # The bodies cast shadows on the floor below them: without shadows those pixels are lighter.
    unshadowed = v.draw(shadows=False)[..., :3].astype(int)
    shade = unshadowed.sum(axis=2) - first.sum(axis=2)
    assert (shade[H // 2:] > 15).sum() > 30 and (shade < -15).sum() < 10
    # Stepping alone changes nothing on screen; the update moves the renderables.
    for _ in range(200):
        kinevo.step(v.model, v.data)
    assert not changed(v.draw(), first).any()
    v.update()
    second = v.shot("model_objects_sample_later")
    assert changed(second, first).sum() > 20
    # Hiding every geom group takes the bodies and the floor out of the scene.
    opt = kinevo.KvVisOption()
    opt.geomgroup[:] = 0
    v.renderables.set_options(opt)
    hidden = v.shot("model_objects_sample_hidden")
    assert changed(hidden, second).mean() > 0.3
    v.renderables.set_options(kinevo.KvVisOption())
    assert not changed(v.draw(), second).any()


def test_decorations_draw_extra_geoms_while_there_is_room(rf, ctx):
    v = SampleView(rf, ctx)
    v.update()
    args, keep = raw_args(rf)
    plain = v.shot("model_objects_plain")
    left, right = (ball(v.centre + np.array([x, -1.0, 0.0])) for x in (-0.6, 0.6))
    v.decorations.update(v.data, *args, [left.raw])
    with_ball = v.shot("model_objects_decoration")
    green = (with_ball[..., 1] > 120) & (with_ball[..., 0] < 80) & (with_ball[..., 2] < 80)
    new = green & changed(with_ball, plain)
    assert new[:, :W // 2].sum() > 50 and not new[:, W // 2:].any()
    # The next update replaces the decorations of the last one.
    v.decorations.update(v.data, *args, [])
    assert not changed(v.draw(), plain).any()
    # Extra geoms beyond the room that the model's own geoms leave are dropped without an error:
    # at the smallest capacity that shows the first of two balls, the second is left out.
    def shown(num_geoms):
        tight = rf.ModelDecorations(ctx, v.scene, v.model, num_geoms=num_geoms)
        tight.update(v.data, *args, [right.raw, left.raw])
        new = changed(v.draw(), plain)
        return new[:, W // 2:].any(), new[:, :W // 2].any()

    capacity = next(n for n in range(v.model.ngeom, v.model.ngeom + 64) if shown(n)[0])
    assert shown(capacity) == (True, False)
    assert shown(capacity + 1) == (True, True)
    assert shown(capacity - 1) == (False, False)


def ball(pos):
    """A green sphere of radius 0.15 at `pos`, marked as a model geom: the decorations draw it
    all the same."""
    geom = kinevo.KvGeom()
    geom.type = int(kinevo.kvtGeom.SPHERE)
    geom.category = 1
    geom.size[:] = 0.15
    geom.pos[:] = pos
    geom.mat[:] = np.eye(3)
    geom.rgba[:] = (0.1, 0.9, 0.1, 1)
    return geom


def test_demo_writes_the_model_frame_and_says_where(tmp_path, capsys):
    spec = importlib.util.spec_from_file_location(
        "demo", os.path.join(os.path.dirname(__file__), "../../../examples/demo.py"))
    demo = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(demo)
    path = demo.render_model_png(str(tmp_path / "demo"))
    assert path == str(tmp_path / "demo" / "model_scene.png")
    assert path in capsys.readouterr().out
    with open(path, "rb") as f:
        png = f.read()
    assert png.startswith(b"\x89PNG\r\n\x1a\n") and len(png) > 10000


def test_other_threads_are_refused_and_their_drops_wait_for_the_frame(rf, ctx):
    import threading
    v = SampleView(rf, ctx)
    v.update()
    before = v.draw()
    # Spares in a scene of their own: a scene shows the environment light of one ModelLights.
    spare_scene = ctx.create_scene(rf.SceneParams())
    resources = rf.ModelResources(ctx, v.model)
    spare = [cls(spare_scene, resources) for cls in (rf.ModelRenderables, rf.ModelLights) * 4]
    spare += [rf.ModelDecorations(ctx, spare_scene, v.model) for _ in range(4)]
    for s in spare[:-4]:
        s.update(v.data)
    del resources, s
    part, light = v.renderables.get_renderable(OBJ.GEOM, 1), v.lights.get_light(0)
    stop = threading.Event()
    refused, other = [], []

    def poke():
        try:
            while not stop.is_set():
                for i, call in enumerate((
                        lambda: v.renderables.update(v.data), lambda: v.lights.update(v.data),
                        lambda: rf.ModelResources(ctx, v.model),
                        lambda: part.set_cast_shadow(True), lambda: light.set_active(True))):
                    try:
                        call()
                    except RuntimeError as error:
                        refused.append((i, str(error)))
                if spare:
                    del spare[-1]  # destroyed on this thread, or after the frame in flight
                time.sleep(0.002)
        except Exception as error:  # noqa: BLE001 - reported below
            other.append(error)

    thread = threading.Thread(target=poke)
    thread.start()
    try:
        # Frames until the other thread has dropped every spare, most of them mid-frame.
        for _ in range(500):
            if not spare:
                break
            v.draw()
            v.draw_scene(spare_scene)
    finally:
        stop.set()
        wait_in_this_process(lambda: not thread.is_alive())
    assert not thread.is_alive() and not other, other
    assert {i for i, _ in refused} == set(range(5))
    assert all("belongs to the thread that created it" in text for _, text in refused)
    assert not spare
    assert not changed(v.draw(), before).any()

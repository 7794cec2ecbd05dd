"""Calls with keep-alive relations given arguments of the wrong type: each raises pybind11's
TypeError and links nothing. Before the fix the factories of `Context` crashed the interpreter, so
the calls run in a child process."""
from render_support import run_child

PRELUDE = """
import gc, os, sys, weakref
import kinevo
from kinevo import _studio
rf = _studio._render_filament
nv = _studio.native_viewer_cc
os.environ.setdefault("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch")
ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
scene = ctx.create_scene(rf.SceneParams())
model = kinevo.load_model("sample")
"""


def test_wrong_argument_types_raise_type_error_without_a_crash():
    status, out = run_child(PRELUDE + """
factories = ("create_scene", "create_texture", "create_mesh", "create_light", "create_renderable",
             "create_render_target")
constructors = (lambda a: rf.ModelResources(ctx, a), lambda a: rf.ModelResources(a, model),
                lambda a: rf.ModelLights(a, rf.ModelResources(ctx, model)),
                lambda a: rf.ModelRenderables(scene, a),
                lambda a: rf.ModelDecorations(ctx, a, model),
                lambda a: nv.ImguiBridge(ctx, a), lambda a: nv.ModelScene(a, scene, model))
calls = [(lambda a, f=f: getattr(ctx, f)(a)) for f in factories] + list(constructors)
count = 0
for call in calls:
    for bad in (1, "x", 2.5, [], object(), rf.Camera()):
        try:
            call(bad)
        except TypeError as e:
            assert "incompatible" in str(e), e
            count += 1
        else:
            raise AssertionError("accepted %r" % (bad,))
print("refused", count)
""" + """
# A refused call links nothing: the wrong argument is not kept alive by the object.
class Probe:
    pass
probe = Probe()
ref = weakref.ref(probe)
try:
    rf.ModelResources(ctx, probe)
except TypeError:
    pass
del probe
gc.collect()
assert ref() is None
# A successful factory still keeps its context alive.
light = ctx.create_light(rf.LightParams())
ctx_ref = weakref.ref(ctx)
del ctx
gc.collect()
assert ctx_ref() is not None
print('ok')
""")
    assert status == 0 and out.rstrip().endswith("ok"), out[-3000:]
    assert "refused %d" % (13 * 6) in out

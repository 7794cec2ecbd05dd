"""Renderer objects made and dropped from Python without ever rendering, on OpenGL under the
virtual X display: the engine's queued commands and freed handles are handed over as they pile
up, and textures beyond what the engine can hold are refused instead of ending the process."""
import pytest
from render_support import run_child

PRELUDE = """
import kinevo
from kinevo import _studio
rf = _studio._render_filament
ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
"""

CASES = {
    "scenes": """
for i in range(1500):
    s = ctx.create_scene(rf.SceneParams()); del s
""",
    "renderables": """
for i in range(12000):
    r = ctx.create_renderable(rf.RenderableParams())
    r.set_geom_mesh(kinevo.kvtGeom.BOX, 8, 16, 2)
    del r
""",
    "replaced images": """
bridge = _studio.native_viewer_cc.ImguiBridge(ctx, ctx.create_scene(rf.SceneParams()))
tex = 0
for i in range(7000):
    side = 4 + i % 2
    tex = bridge.upload_image(tex, bytes(side * side * 4), side, side, 4)
""",
}


@pytest.mark.parametrize("name", sorted(CASES))
def test_churn_without_rendering_ends_normally(name):
    code, out = run_child(PRELUDE + CASES[name] + "print('survived')\n")
    assert code == 0 and "survived" in out, out


def test_new_images_beyond_the_engines_capacity_are_refused():
    code, out = run_child(PRELUDE + """
bridge = _studio.native_viewer_cc.ImguiBridge(ctx, ctx.create_scene(rf.SceneParams()))
made = 0
try:
    for i in range(8000):
        bridge.upload_image(0, bytes(16 * 16 * 4), 16, 16, 4)
        made += 1
except kinevo.EngineError as e:
    print("refused after", made, "|", e)
# Freeing images makes room again; the context still draws.
for tex in range(1, 101):
    bridge.upload_image(tex, b"", 0, 0, 4)
bridge.upload_image(0, bytes(16 * 16 * 4), 16, 16, 4)
print("frame", ctx.render([], []) > 0)
""")
    assert code == 0, out
    refused = [line for line in out.splitlines() if line.startswith("refused after")]
    assert refused and "Too many textures" in refused[0], out
    assert int(refused[0].split()[2]) > 2000, out
    assert "frame True" in out, out

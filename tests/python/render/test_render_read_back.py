"""Context.render with several requests into one read request on OpenGL under the virtual X
display: every target request is read in input order, and a render that fails part-way lets the
caller's buffer go only once the engine has written it."""
from render_support import run_child

# Each case renders into a fresh buffer, drops it at once and fills the freed memory: a read the
# engine still had queued when render left would write into memory the process uses again.
ERROR_PATHS = """
import gc
import numpy as np
import kinevo
from kinevo import _studio
rf = _studio._render_filament
ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
scene = ctx.create_scene(rf.SceneParams())
cam = rf.Camera(pos=(0, 0, 5), forward=(0, 0, -1), up=(0, 1, 0), frustum_bottom=-0.5,
                frustum_top=0.5, frustum_near=1, frustum_far=100)
big = ctx.create_render_target(rf.RenderTargetConfig(64, 64))
small = ctx.create_render_target(rf.RenderTargetConfig(32, 32))

def request(target=None, size=64):
    if target is None:
        return rf.RenderRequest(scene, cam, rf.Rect(0, 0, size, size))
    return rf.RenderRequest(scene, cam, rf.Rect(0, 0, size, size), target)

cases = {
    "window after target": [request(big), request()],
    "target of another size": [request(big), request(small, 32)],
    "two passes, one target": [request(big), request(big)],
}
for round in range(5):
    for name, requests in cases.items():
        pixels = np.zeros((64, 64, 4), np.uint8)
        read = rf.ReadRequest(big)
        read.set_buffer(pixels)
        try:
            ctx.render(requests, [read])
            outcome = "ok"
        except kinevo.EngineError as e:
            outcome = str(e)
        if round == 0:
            print(name, "|", outcome, "|", int(pixels[0, 0, 3]))
        del read, pixels
        gc.collect()
        junk = [np.full(64 * 64 * 4, 7, np.uint8) for _ in range(64)]
        del junk
print("survived")
"""


def test_a_render_failing_part_way_lets_the_buffer_go_only_when_written():
    code, out = run_child(ERROR_PATHS)
    assert code == 0, out
    lines = [line for line in out.splitlines() if "|" in line or line == "survived"]
    # The pixels read before the failure are in the buffer when render leaves (alpha 255 of the
    # clear colour), and the process lives on.
    assert lines == [
        "window after target | Cannot read pixels from the window. | 255",
        "target of another size | Invalid number of bytes. | 255",
        "two passes, one target | ok | 255",
        "survived",
    ], out

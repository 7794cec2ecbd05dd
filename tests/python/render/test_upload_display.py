"""TextureData freed right after its upload: the frame drawn afterwards still shows its bytes.

Runs in a child process on the test-only module (OpenGL under the virtual X display), which
uploads through the same path as the submodule's `Texture.upload`.
"""
import os

from render_support import run_child

CHILD = r"""
import gc, os
import numpy
import _render_filament_host as h
from studio_client.png_file import write_png
rf = h._render_filament

SIZE = 64
green = bytes([0, 255, 0, 255]) * (16 * 16)

def texture_data(pixels):
    data = rf.TextureData()
    data.set_image(pixels)
    return data

def centre(pixels):
    i = ((SIZE // 2) * SIZE + SIZE // 2) * 4
    return tuple(pixels[i:i + 4])

probe = h.BoxProbe()
# A temporary: gone as soon as upload returns.
probe.upload(texture_data(green))
gc.collect()
scribble = [bytes([255, 0, 0, 255]) * (16 * 16) for _ in range(64)]  # red where it was
first = probe.render()
# The same with an explicit free and a data object reused for the next upload.
data = texture_data(green)
probe.upload(data)
data.free()
data.set_image(bytes([255, 0, 0, 255]) * (16 * 16))
del data
second = probe.render()
write_png(os.environ["KV_PNG_DIR"] + "/freed_texture_data_from_python.png",
          numpy.frombuffer(bytes(second), numpy.uint8).reshape(SIZE, SIZE, 4))
print("centres", centre(first), centre(second))
"""


def test_texture_data_deleted_after_upload_still_draws_its_pixels(tmp_path):
    out_dir = os.environ.get("KV_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../../build"))
    png_dir = os.path.join(out_dir, "tests", "python", "render")
    os.makedirs(png_dir, exist_ok=True)
    os.environ["KV_PNG_DIR"] = png_dir
    os.environ.setdefault("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch")
    os.environ.setdefault("LP_NUM_THREADS", "2")
    code, out = run_child(CHILD)
    assert code == 0, out
    line = [l for l in out.splitlines() if l.startswith("centres")][0]
    first, second = eval(line[len("centres "):].replace(") (", "), ("))
    for r, g, b, a in (first, second):
        assert g > 60 and r < g // 4 and b < g // 4, out  # green from the uploaded bytes

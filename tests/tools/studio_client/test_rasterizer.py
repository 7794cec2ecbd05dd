"""The test client's rasteriser on small hand-made draw lists: coverage, blending, clipping,
textures and the display offset."""
import os
import struct

import numpy as np
import pytest

from studio_client.png_file import write_png
from studio_client import wire_decoder as wd
from studio_client.rasterizer import rasterize

BUILD = os.environ.get("KV_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../../build"))
BLACK = (0.0, 0.0, 0.0, 1.0)


def colour(r, g, b, a=255):
    return r | g << 8 | b << 16 | a << 24


def draw_list(vertices, indices, commands):
    """A decoded list from (x, y, u, v, colour) vertices and (texture, vtx_offset, idx_offset,
    count, clip) commands, through the record layout."""
    ox, oy = (vertices[0][0], vertices[0][1]) if vertices else (0.0, 0.0)
    body = struct.pack("<ffIIII", ox, oy, len(vertices), len(indices), len(commands), 0)
    vtx = b"".join(struct.pack("<I4H", c, wd.quantise_position(x, ox), wd.quantise_position(y, oy),
                               wd.quantise_uv(u), wd.quantise_uv(v)) for x, y, u, v, c in vertices)
    idx = struct.pack(f"<{len(indices)}H", *indices)
    cmd = b"".join(struct.pack("<QIII4f", t, vo, io, n, *clip) for t, vo, io, n, clip in commands)
    for section in (vtx, idx, cmd):
        body += section + bytes(-len(section) % 8)
    return wd.decode_draw_list_record(body, key=1)


def quad(x0, y0, x1, y1, col, uv=(0.0, 0.0, 1.0, 1.0)):
    u0, v0, u1, v1 = uv
    return [(x0, y0, u0, v0, col), (x1, y0, u1, v0, col), (x1, y1, u1, v1, col),
            (x0, y1, u0, v1, col)]


def frame(lists, pos=(0.0, 0.0), size=(16.0, 12.0)):
    return wd.Frame(1, False, 0, pos, size, lists)


WHITE_TEXEL = {1: np.full((1, 1, 4), 255, np.uint8)}
EVERYTHING = (-1e4, -1e4, 1e4, 1e4)


def test_translucent_quad_covers_each_pixel_once():
    # Offset by the display position; the quad's diagonal passes through pixel centres.
    half_red = colour(255, 0, 0, 128)
    lst = draw_list(quad(102, 52, 110, 60, half_red), [0, 1, 2, 0, 2, 3],
                    [(1, 0, 0, 6, EVERYTHING)])
    image = rasterize(frame([lst], pos=(100.0, 50.0)), WHITE_TEXEL, background=BLACK)
    write_png(os.path.join(BUILD, "test_output", "rasterizer_quad.png"), image)
    assert image.shape == (12, 16, 4)
    inside = np.zeros((12, 16), bool)
    inside[2:10, 2:10] = True
    assert (image[inside] == (128, 0, 0, 255)).all()
    assert (image[~inside] == (0, 0, 0, 255)).all()

    # Both windings draw the same.
    flipped = draw_list(quad(102, 52, 110, 60, half_red), [0, 2, 1, 0, 3, 2],
                        [(1, 0, 0, 6, EVERYTHING)])
    assert (rasterize(frame([flipped], pos=(100.0, 50.0)), WHITE_TEXEL, background=BLACK)
            == image).all()


def test_clip_rect_and_later_commands_draw_over_earlier():
    red, blue = colour(255, 0, 0), colour(0, 0, 255)
    vertices = quad(0, 0, 16, 12, red) + quad(0, 0, 16, 12, blue)
    lst = draw_list(vertices, [0, 1, 2, 0, 2, 3],
                    [(1, 0, 0, 6, (0, 0, 16, 12)), (1, 4, 0, 6, (4.0, 3.0, 6.0, 100.0))])
    image = rasterize(frame([lst]), WHITE_TEXEL, background=BLACK)
    blue_area = np.zeros((12, 16), bool)
    blue_area[3:, 4:6] = True
    assert (image[blue_area] == (0, 0, 255, 255)).all()
    assert (image[~blue_area] == (255, 0, 0, 255)).all()


@pytest.mark.parametrize("texture, fmt, expected", [
    # 2 x 2 RGBA: each quarter of the quad shows one texel, times the vertex colour (white).
    (np.array([[[255, 0, 0, 255], [0, 255, 0, 255]], [[0, 0, 255, 255], [255, 255, 255, 255]]],
              np.uint8), wd.FORMAT_RGBA32,
     {(0, 0): (255, 0, 0), (0, 1): (0, 255, 0), (1, 0): (0, 0, 255), (1, 1): (255, 255, 255)}),
    # Alpha only: white with the texel's alpha, so the left half keeps the background.
    (np.array([[[0], [255]], [[0], [255]]], np.uint8), wd.FORMAT_ALPHA8,
     {(0, 0): (0, 0, 0), (0, 1): (255, 255, 255), (1, 0): (0, 0, 0), (1, 1): (255, 255, 255)}),
])
def test_textures(texture, fmt, expected):
    lst = draw_list(quad(0, 0, 8, 8, colour(255, 255, 255)), [0, 1, 2, 0, 2, 3],
                    [(7, 0, 0, 6, EVERYTHING)])
    image = rasterize(frame([lst], size=(8.0, 8.0)), {7: texture}, {7: fmt}, background=BLACK)
    for (row, col), rgb in expected.items():
        block = image[row * 4:row * 4 + 4, col * 4:col * 4 + 4, :3]
        assert (block == rgb).all(), (row, col)


def test_missing_texture_draws_untextured_and_vertex_colours_interpolate():
    lst = draw_list([(0, 0, 0, 0, colour(0, 0, 0)), (16, 0, 0, 0, colour(255, 0, 0)),
                     (16, 1, 0, 0, colour(255, 0, 0)), (0, 1, 0, 0, colour(0, 0, 0))],
                    [0, 1, 2, 0, 2, 3], [(99, 0, 0, 6, EVERYTHING)])
    image = rasterize(frame([lst], size=(16.0, 1.0)), {}, background=BLACK)
    red = image[0, :, 0].astype(int)
    assert (np.diff(red) > 0).all()  # a ramp from left to right
    assert abs(red[0] - 8) <= 1 and abs(red[-1] - 247) <= 1  # sampled at pixel centres


@pytest.mark.parametrize("size", [(float("nan"), 10.0), (10.0, float("inf")), (9000.0, 10.0),
                                  (-5.0, 10.0)])
def test_display_size_is_checked(size):
    with pytest.raises(ValueError, match="display"):
        rasterize(frame([], size=size), {})

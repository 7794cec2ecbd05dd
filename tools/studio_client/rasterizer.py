"""Draws a decoded Studio UI frame into an RGBA image the way a browser's renderer would: every
draw command's indexed triangles, with per-vertex colour multiplied by the texture, clipped to the
command's rectangle and blended over what is there (source alpha, one minus source alpha).

Pixels are sampled at their centres; an edge shared by two triangles covers each pixel once.
Textures are sampled at the nearest texel; an alpha-only texture is white with that alpha.
"""
import math

import numpy as np

MAX_SIDE = 8192  # largest image drawn, per side


def texture_rgba(pixels, alpha_only):
    """A float32 (h, w, 4) texture in 0..1 from the decoder's uint8 (h, w, bpp) array."""
    pixels = np.asarray(pixels, np.uint8)
    if alpha_only:
        out = np.ones(pixels.shape[:2] + (4,), np.float32)
        out[..., 3] = pixels[..., 0] / 255.0
        return out
    return pixels.astype(np.float32) / 255.0


def unpack_colours(col):
    """Dear ImGui's packed colours (R in the low byte) as float32 (n, 4) in 0..1."""
    col = np.asarray(col, np.uint32)
    return np.stack([(col >> s) & 0xFF for s in (0, 8, 16, 24)], axis=1).astype(np.float32) / 255.0


def _includes_edge(dx, dy):
    """Whether a triangle owns the pixels exactly on its edge (dx, dy): of an edge's two
    directions exactly one does, so two triangles sharing it never both draw such a pixel."""
    return dy > 0 or (dy == 0 and dx < 0)


def _fill_triangle(image, p, uv, c, texture, clip):
    """Blends one triangle; `p`, `uv` are (3, 2), `c` (3, 4); `clip` is integer x0, y0, x1, y1."""
    area = (p[1, 0] - p[0, 0]) * (p[2, 1] - p[0, 1]) - (p[1, 1] - p[0, 1]) * (p[2, 0] - p[0, 0])
    if not area or not np.isfinite(area):
        return
    if area < 0:  # one winding for all, so the edge rule means the same everywhere
        p, uv, c = p[[0, 2, 1]], uv[[0, 2, 1]], c[[0, 2, 1]]
        area = -area
    x0 = max(clip[0], math.floor(p[:, 0].min()))
    y0 = max(clip[1], math.floor(p[:, 1].min()))
    x1 = min(clip[2], math.ceil(p[:, 0].max()) + 1)
    y1 = min(clip[3], math.ceil(p[:, 1].max()) + 1)
    if x0 >= x1 or y0 >= y1:
        return
    px = np.arange(x0, x1, dtype=np.float64)[None, :] + 0.5
    py = np.arange(y0, y1, dtype=np.float64)[:, None] + 0.5
    inside = np.ones((y1 - y0, x1 - x0), bool)
    weights = []
    for i in range(3):  # the weight of vertex i is its opposite edge's function
        a, b = p[(i + 1) % 3], p[(i + 2) % 3]
        dx, dy = b[0] - a[0], b[1] - a[1]
        e = dx * (py - a[1]) - dy * (px - a[0])
        inside &= (e > 0) | ((e == 0) & _includes_edge(dx, dy))
        weights.append(e / area)
    if not inside.any():
        return
    w = [wi[inside] for wi in weights]
    colour = w[0][:, None] * c[0] + w[1][:, None] * c[1] + w[2][:, None] * c[2]
    if texture is not None:
        th, tw = texture.shape[:2]
        u = w[0] * uv[0, 0] + w[1] * uv[1, 0] + w[2] * uv[2, 0]
        v = w[0] * uv[0, 1] + w[1] * uv[1, 1] + w[2] * uv[2, 1]
        tx = np.clip(np.floor(u * tw), 0, tw - 1).astype(np.intp)
        ty = np.clip(np.floor(v * th), 0, th - 1).astype(np.intp)
        colour = colour * texture[ty, tx]
    region = image[y0:y1, x0:x1]
    dst = region[inside]
    alpha = colour[:, 3:4]
    out = np.empty_like(dst)
    out[:, :3] = colour[:, :3] * alpha + dst[:, :3] * (1 - alpha)
    out[:, 3:] = alpha + dst[:, 3:] * (1 - alpha)
    region[inside] = out


def rasterize(frame, textures, texture_formats=None, background=(0.1, 0.1, 0.1, 1.0)):
    """The frame as a uint8 (height, width, 4) image, top row first. `frame` is a decoded
    wire_decoder.Frame; `textures` maps wire ids to the decoder's pixel arrays and
    `texture_formats` to their formats (0 = alpha only). A command naming a texture that is not
    there draws untextured. Raises ValueError for a display size that is not finite or is larger
    than MAX_SIDE."""
    (dx, dy), (dw, dh) = frame.display_pos, frame.display_size
    if not all(np.isfinite(v) for v in (dx, dy, dw, dh)):
        raise ValueError("display rectangle is not finite")
    width, height = int(round(dw)), int(round(dh))
    if not (0 <= width <= MAX_SIDE and 0 <= height <= MAX_SIDE):
        raise ValueError(f"display of {dw} x {dh} pixels is outside 0..{MAX_SIDE}")
    image = np.empty((height, width, 4), np.float32)
    image[:] = background
    formats = texture_formats or {}
    cache = {}
    for draw_list in frame.lists:
        pos = np.asarray(draw_list.pos, np.float64) - (dx, dy)
        uv = np.asarray(draw_list.uv, np.float64)
        colours = unpack_colours(draw_list.col)
        indices = np.asarray(draw_list.indices, np.int64)
        for cmd in draw_list.commands:
            x1, y1, x2, y2 = (float(v) for v in cmd.clip_rect)
            if not all(math.isfinite(v) for v in (x1, y1, x2, y2)):
                continue
            clip = (max(0, math.floor(x1 - dx)), max(0, math.floor(y1 - dy)),
                    min(width, math.ceil(x2 - dx)), min(height, math.ceil(y2 - dy)))
            if clip[0] >= clip[2] or clip[1] >= clip[3] or cmd.elem_count < 3:
                continue
            if cmd.texture_id not in cache:
                pixels = textures.get(cmd.texture_id)
                cache[cmd.texture_id] = None if pixels is None else texture_rgba(
                    pixels, formats.get(cmd.texture_id) == 0)
            texture = cache[cmd.texture_id]
            end = cmd.idx_offset + cmd.elem_count - cmd.elem_count % 3
            tri = indices[cmd.idx_offset:end] + cmd.vtx_offset
            if tri.size and (tri.max() >= len(pos) or end > len(indices)):
                raise ValueError("draw command refers past the list's vertices or indices")
            for t in tri.reshape(-1, 3):
                _fill_triangle(image, pos[t], uv[t], colours[t], texture, clip)
    return (np.clip(image, 0.0, 1.0) * 255.0 + 0.5).astype(np.uint8)

"""Writes an RGBA or RGB image (a rendered or rasterised frame) as a PNG file, for looking at it."""
import os
import struct
import zlib

# Channels per pixel to the PNG colour type: truecolour, truecolour with alpha.
COLOUR_TYPES = {3: 2, 4: 6}


def write_png(path, rgba):
    """`rgba` is an (height, width, 4) RGBA or an (height, width, 3) RGB array of uint8, top row
    first. Any other array is refused with a ValueError, before the file is opened."""
    shape, dtype = getattr(rgba, "shape", None), getattr(rgba, "dtype", None)
    if (shape is None or len(shape) != 3 or shape[2] not in COLOUR_TYPES or 0 in shape
            or getattr(dtype, "name", None) != "uint8"):
        raise ValueError(f"write_png takes an (height, width, 4) RGBA or (height, width, 3) RGB "
                         f"array of uint8, not empty; got shape {shape} of {dtype}")
    h, w, channels = shape
    raw = b"".join(b"\x00" + rgba[y].tobytes() for y in range(h))

    def chunk(tag, body):
        return (struct.pack(">I", len(body)) + tag + body
                + struct.pack(">I", zlib.crc32(tag + body) & 0xffffffff))
    header = struct.pack(">IIBBBBB", w, h, 8, COLOUR_TYPES[channels], 0, 0, 0)
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw))
                + chunk(b"IEND", b""))

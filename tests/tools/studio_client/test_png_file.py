"""write_png's files read back pixel for pixel with a PNG reader of the test's own, as strict as
any: RGBA and RGB (the form `Window.Present` takes, often a view of RGBA pixels). Any other array
is refused with an error naming its shape, and no file is written."""
import struct
import zlib

import numpy as np
import pytest

from studio_client.png_file import write_png


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def read_png(path):
    """The pixels of an 8-bit truecolour PNG (colour type 2 or 6), each of the five row filters
    undone; anything else, a bad CRC or an unknown filter is an error, as in a reader."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG signature")
    pos, idat, header, tags = 8, b"", None, []
    while pos < len(data):
        length, tag = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if crc != zlib.crc32(tag + body) & 0xffffffff:
            raise ValueError(f"bad CRC in {tag}")
        tags.append(tag)
        if tag == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif tag == b"IDAT":
            idat += body
        pos += 12 + length
    if tags[0] != b"IHDR" or tags[-1] != b"IEND":
        raise ValueError(f"chunks out of order: {tags}")
    width, height, depth, colour, compression, filtering, interlace = header
    if depth != 8 or colour not in (2, 6) or (compression, filtering, interlace) != (0, 0, 0):
        raise ValueError(f"not an 8-bit truecolour PNG: {header}")
    bpp = 3 if colour == 2 else 4
    stride = width * bpp
    raw = zlib.decompress(idat)
    if len(raw) != height * (1 + stride):
        raise ValueError(f"{len(raw)} bytes of rows for {height} rows of {stride}")
    rows, previous = [], [0] * stride
    for y in range(height):
        kind, line = raw[y * (1 + stride)], list(raw[y * (1 + stride) + 1:(y + 1) * (1 + stride)])
        if kind > 4:
            raise ValueError(f"unknown filter {kind} in row {y}")
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b, c = previous[x], previous[x - bpp] if x >= bpp else 0
            line[x] = (line[x] + (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]) & 0xff
        rows.append(line)
        previous = line
    return np.array(rows, np.uint8).reshape(height, width, bpp)


def picture(height, width, channels):
    rng = np.random.default_rng(height * 100 + width * 10 + channels)
    return rng.integers(0, 256, (height, width, channels), dtype=np.uint8)


RGBA = picture(5, 7, 4)


@pytest.mark.parametrize("name, pixels", [
    ("RGBA", RGBA),
    ("RGB", picture(5, 7, 3)),
    ("RGB view of RGBA, as handed to Window.Present", RGBA[..., :3]),
    ("one pixel", picture(1, 1, 3)),
    ("one column of RGBA", picture(9, 1, 4)),
])
def test_reads_back_pixel_for_pixel(tmp_path, name, pixels):
    path = tmp_path / "sub" / "picture.png"
    write_png(str(path), pixels)
    np.testing.assert_array_equal(read_png(path), pixels, err_msg=name)


@pytest.mark.parametrize("pixels, shape", [
    (np.zeros((4, 6), np.uint8), "(4, 6)"),
    (np.zeros((4, 6, 1), np.uint8), "(4, 6, 1)"),
    (np.zeros((4, 6, 2), np.uint8), "(4, 6, 2)"),
    (np.zeros((4, 6, 5), np.uint8), "(4, 6, 5)"),
    (np.zeros((2, 4, 6, 4), np.uint8), "(2, 4, 6, 4)"),
    (np.zeros((0, 6, 4), np.uint8), "(0, 6, 4)"),
    (np.zeros((4, 0, 3), np.uint8), "(4, 0, 3)"),
    (np.zeros((4, 6, 4), np.float32), "(4, 6, 4) of float32"),
    (np.zeros((4, 6, 3), np.uint16), "(4, 6, 3) of uint16"),
    ([[[0, 0, 0, 255]]], "None"),
])
def test_other_arrays_are_refused_naming_their_shape(tmp_path, pixels, shape):
    path = tmp_path / "refused.png"
    with pytest.raises(ValueError, match=r"\(height, width, 4\).*got shape " + shape.replace(
            "(", r"\(").replace(")", r"\)")):
        write_png(str(path), pixels)
    assert not path.exists()

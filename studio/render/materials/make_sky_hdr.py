"""Writes the environment the Studio's default image light is made from: a soft sky, bright at
the horizon and bluer towards the zenith, over a dull ground, as an equirectangular Radiance
(.hdr) image. The top row is straight up."""
import math
import sys

WIDTH, HEIGHT = 256, 128


def rgbe(r, g, b):
    top = max(r, g, b)
    if top < 1e-32:
        return b"\0\0\0\0"
    exponent = math.frexp(top)[1]
    scale = 256.0 / 2.0 ** exponent
    return bytes([int(r * scale), int(g * scale), int(b * scale), exponent + 128])


def radiance(elevation):
    if elevation < 0.0:
        return (0.32, 0.29, 0.26)
    t = math.sin(elevation)
    return (0.95 - 0.6 * t, 0.97 - 0.4 * t, 1.0)


def main(path):
    image = bytearray(b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n")
    image += f"-Y {HEIGHT} +X {WIDTH}\n".encode()
    for row in range(HEIGHT):
        pixel = rgbe(*radiance(math.pi / 2 - (row + 0.5) / HEIGHT * math.pi))
        image += pixel * WIDTH
    with open(path, "wb") as out:
        out.write(image)


if __name__ == "__main__":
    main(sys.argv[1])

#!/usr/bin/env python3
"""Draws the program's icon: demo/resources/MAINICON.png, 64 by 64 pixels with transparency.

A small landscape photograph in a white mount, its outer part dimmed, crossed by two red vertical
and two red horizontal crop lines that frame the part kept, as the program's control shows them.
Run it again after changing the drawing; the PNG is checked in.
"""
import pathlib
import struct
import sys
import zlib

SIZE = 64
SKY_TOP, SKY_BOTTOM = (70, 130, 210), (170, 210, 245)
HILL, HILL_FAR = (60, 150, 70), (110, 180, 90)
SUN = (255, 215, 60)
MOUNT, EDGE, SHADOW = (255, 255, 255), (90, 90, 90), (0, 0, 0, 70)
RED = (230, 20, 20)
# The photograph and the crop lines, as edges in pixels.
PHOTO = (6, 10, 58, 54)
CROP = (17, 20, 47, 44)


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def photo_pixel(x, y):
    left, top, right, bottom = PHOTO
    u = (x - left) / (right - left)
    v = (y - top) / (bottom - top)
    far = 0.62 - 0.10 * (1 - (2 * u - 1.3) ** 2)
    near = 0.75 + 0.12 * (u - 0.4) ** 2 - 0.08 * u
    if (u - 0.72) ** 2 + ((v - 0.28) * 0.85) ** 2 < 0.012:
        return SUN
    if v > near:
        return mix(HILL, (40, 110, 50), (v - near) * 2)
    if v > far:
        return HILL_FAR
    return mix(SKY_TOP, SKY_BOTTOM, v / far)


def draw():
    pixels = [[(0, 0, 0, 0)] * SIZE for _ in range(SIZE)]
    left, top, right, bottom = PHOTO
    # Shadow, mount, photograph.
    for y in range(top - 3, bottom + 5):
        for x in range(left - 3, right + 5):
            pixels[y][x] = SHADOW
    for y in range(top - 4, bottom + 4):
        for x in range(left - 4, right + 4):
            edge = x in (left - 4, right + 3) or y in (top - 4, bottom + 3)
            pixels[y][x] = (*(EDGE if edge else MOUNT), 255)
    cl, ct, cr, cb = CROP
    for y in range(top, bottom):
        for x in range(left, right):
            colour = photo_pixel(x, y)
            if not (cl <= x < cr and ct <= y < cb):
                colour = mix(colour, (40, 40, 40), 0.45)
            pixels[y][x] = (*colour, 255)
    # The crop lines run across the whole photograph, two pixels wide.
    for x in (cl - 1, cl, cr - 1, cr):
        for y in range(top, bottom):
            pixels[y][x] = (*RED, 255)
    for y in (ct - 1, ct, cb - 1, cb):
        for x in range(left, right):
            pixels[y][x] = (*RED, 255)
    return pixels


def png(pixels):
    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    top = pathlib.Path(__file__).resolve().parent.parent
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else top / "demo" / "resources" / "MAINICON.png"
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_bytes(png(draw()))


if __name__ == "__main__":
    main()

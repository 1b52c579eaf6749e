#!/usr/bin/env python3
"""Draws the control's designer glyph: control/resources/TSNIPVIEW.bmp.

A 24 by 24 device-independent bitmap with 16 colours, stored the way a bitmap resource holds it:
the 40-byte info header, the 16-entry colour table and the pixel rows, without the 14-byte file
header of a .bmp file, so 392 bytes in all. Magenta is the transparent colour of the palette.
"""
import pathlib
import struct
import sys

# The 16 standard colours as (red, green, blue), in palette order.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, GREEN, SILVER, GRAY, RED, YELLOW, MAGENTA, AQUA, WHITE = 0, 2, 7, 8, 9, 11, 13, 14, 15
SIZE = 24


def draw():
    pixels = [[MAGENTA] * SIZE for _ in range(SIZE)]
    # The picture: sky, a sun and a green hill inside a raised frame.
    left, top, right, bottom = 2, 3, 21, 20
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            pixels[y][x] = AQUA if y < 13 else GREEN
    for y in range(5, 9):
        for x in range(14, 18):
            pixels[y][x] = YELLOW
    for x in range(left, right + 1):
        pixels[top][x] = WHITE
        pixels[bottom][x] = GRAY
    for y in range(top, bottom + 1):
        pixels[y][left] = WHITE
        pixels[y][right] = GRAY
    for x in range(left - 1, right + 2):
        pixels[bottom + 1][x] = BLACK
    for y in range(top - 1, bottom + 2):
        pixels[y][right + 1] = BLACK
    # Two vertical and two horizontal crop lines across it.
    for x in (7, 16):
        for y in range(1, SIZE - 1):
            pixels[y][x] = RED
    for y in (8, 16):
        for x in range(0, SIZE):
            pixels[y][x] = RED
    return pixels


def encode(pixels):
    row_bytes = SIZE // 2  # 12, already a multiple of 4
    image = bytearray()
    for row in reversed(pixels):  # bottom-up
        for x in range(0, SIZE, 2):
            image.append(row[x] << 4 | row[x + 1])
    assert len(image) == row_bytes * SIZE
    header = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE, 1, 4, 0, len(image), 0, 0, 16, 0)
    table = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in PALETTE)
    data = header + table + bytes(image)
    assert len(data) == 392, len(data)
    return data


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    target = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / 'control' / 'resources' / 'TSNIPVIEW.bmp'
    target.write_bytes(encode(draw()))


if __name__ == '__main__':
    main()

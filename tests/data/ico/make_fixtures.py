#!/usr/bin/env python3
"""Writes the icon fixtures of tests/test_bmp_ico.cpp into this folder. Each is a few dozen bytes."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def dib_entry(width, height, bits, rows, mask_rows=None, palette=()):
    """An icon's BMP-style entry: header (height doubled), palette, XOR rows bottom-up, AND mask."""
    header = struct.pack('<IiiHHIIiiII', 40, width, height * 2, 1, bits, 0, 0, 0, 0, len(palette), 0)
    pal = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in palette)
    stride = (width * bits + 31) // 32 * 4
    xor = b''
    for row in reversed(rows):
        if bits == 32:
            data = b''.join(struct.pack('<BBBB', b, g, r, a) for (r, g, b, a) in row)
        elif bits == 24:
            data = b''.join(struct.pack('<BBB', b, g, r) for (r, g, b) in row)
        elif bits == 8:
            data = bytes(row)
        elif bits == 4:
            padded = list(row) + [0] * (len(row) % 2)
            data = bytes(padded[i] << 4 | padded[i + 1] for i in range(0, len(padded), 2))
        xor += data + b'\0' * (stride - len(data))
    mask = b''
    mstride = (width + 31) // 32 * 4
    for row in reversed(mask_rows or [[0] * width] * height):
        bitsval = 0
        for x, m in enumerate(row):
            bitsval |= m << (31 - x)
        mask += struct.pack('>I', bitsval)[:mstride]
    return header + pal + xor + mask


def png_entry(width, height, rows):
    raw = b''.join(b'\0' + b''.join(bytes(px) for px in row) for row in rows)
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    ihdr = struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')


def icon(entries, kind=1, offsets=None):
    """entries: list of (width, height, bits, data). offsets overrides the computed image offsets."""
    out = struct.pack('<HHH', 0, kind, len(entries))
    pos = 6 + 16 * len(entries)
    blobs = b''
    for i, (w, h, bits, data) in enumerate(entries):
        off = offsets[i] if offsets else pos
        out += struct.pack('<BBBBHHII', w & 255, h & 255, 0, 0, 1, bits, len(data), off)
        pos += len(data)
        blobs += data
    return out + blobs


def write(name, data):
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(data)


RED, GREEN, BLUE, WHITE = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)

small = dib_entry(2, 2, 24, [[RED, RED], [RED, RED]])
large = dib_entry(3, 3, 24, [[BLUE] * 3] * 3)
write('largest-entry-last.ico', icon([(2, 2, 24, small), (3, 3, 24, large)]))

shallow = dib_entry(2, 2, 4, [[1, 1], [1, 1]], palette=[(0, 0, 0), RED])
deep = dib_entry(2, 2, 24, [[GREEN, GREEN], [GREEN, GREEN]])
write('deeper-entry-second.ico', icon([(2, 2, 4, shallow), (2, 2, 24, deep)]))

write('and-mask-top-left.ico',
      icon([(2, 2, 24, dib_entry(2, 2, 24, [[BLUE, BLUE], [BLUE, BLUE]], mask_rows=[[1, 0], [0, 0]]))]))

write('alpha-top-left-clear.ico',
      icon([(2, 2, 32, dib_entry(2, 2, 32, [[(0, 0, 255, 0), (0, 0, 255, 255)], [(0, 0, 255, 255)] * 2],
                                  mask_rows=[[0, 0], [0, 0]]))]))

write('png-entry-top-left-clear.ico',
      icon([(2, 2, 32, png_entry(2, 2, [[(0, 0, 0, 0), (0, 255, 0, 255)], [(0, 255, 0, 255)] * 2]))]))

write('entry-offset-past-end.ico', icon([(2, 2, 24, small)], offsets=[4096]))
write('directory-cut-short.ico', icon([(2, 2, 24, small)])[:12])
write('cursor-not-icon.ico', icon([(2, 2, 24, small)], kind=2))
write('png-entry-claims-100000x100000.ico',
      icon([(0, 0, 32, png_entry(1, 1, [[(0, 0, 0, 0)]]).replace(struct.pack('>II', 1, 1), struct.pack('>II', 100000, 100000), 1))]))

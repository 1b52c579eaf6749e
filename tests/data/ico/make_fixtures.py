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


# Entries whose chunks claim or inflate to far more than the file holds; the picture is small.
def png_chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))


def inflating_to(size, start=b''):
    """A zlib stream of start and then zero bytes, size in all, about a thousandth of that long."""
    squeeze = zlib.compressobj(9)
    block = bytes(1 << 20)
    out = squeeze.compress(start) + squeeze.compress(block[len(start):])
    out += b''.join(squeeze.compress(block) for _ in range((size >> 20) - 1))
    return out + squeeze.flush()


def icc_header(size):
    """A display profile's header as a reader checks it, claiming size bytes in all."""
    header = struct.pack('>I4sI4s4s4s12s4s4sI4s4sQI', size, b'', 0x02100000, b'mntr', b'RGB ', b'XYZ ', b'',
                         b'acsp', b'', 0, b'', b'', 0, 0)
    header += struct.pack('>iii', 0xF6D6, 0x10000, 0xD32D) + bytes(128 - 80)
    return header + struct.pack('>I', 0)


def png_with(chunk, before_pixels=True):
    pixels = png_entry(64, 64, [[(0, 0, 255, 255)] * 64] * 64)
    ihdr_end = 8 + 25
    if before_pixels:
        return pixels[:ihdr_end] + chunk + pixels[ihdr_end:]
    return pixels[:-12] + chunk + pixels[-12:]


# 354 bytes: one 256 by 256 one-bit grey entry whose text chunk says 1,936,946,174 bytes follow.
# A fuzzer found it, so it is kept and replayed with the other findings.
text_header = png_entry(1, 1, [[(0, 0, 0, 0)]])[:8] + png_chunk(b'IHDR', struct.pack('>IIBBBBB', 256, 256, 1, 0, 0, 0, 0))
text_claim = struct.pack('>I', 1936946174) + b'tEXt' + b'Comment\0'
text_png = text_header + text_claim + b'x' * (354 - 22 - len(text_header) - len(text_claim))
write('../fuzz-regressions/ico-png-entry-text-chunk-claims-1936946174-bytes.ico', icon([(0, 0, 1, text_png)]))
write('png-entry-ztxt-inflates-to-100-mb.ico',
      icon([(64, 64, 32, png_with(png_chunk(b'zTXt', b'Comment\0\0' + inflating_to(100 << 20)), False))]))
write('png-entry-iccp-inflates-to-100-mb.ico',
      icon([(64, 64, 32, png_with(png_chunk(b'iCCP', b'Profile\0\0' + inflating_to(100 << 20, icc_header(100 << 20)))))]))

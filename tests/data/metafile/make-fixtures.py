#!/usr/bin/env python3
"""Writes the metafile fixtures of tests/test_allocation_bounds.cpp into this folder: small files
whose records claim far more than they hold. Each is a few hundred bytes."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(name, data):
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(data)


def emf(records):
    """Header, the records as (type, payload), then the end-of-file record. The reference device
    has 10 pixels a millimetre and the frame is 5.29 mm square: 20 by 20 pixels at 96 per inch,
    over 53 of the device's units."""
    body = b''.join(struct.pack('<II', kind, 8 + len(payload)) + payload for kind, payload in records)
    body += struct.pack('<IIIII', 14, 20, 0, 16, 20)
    header = struct.pack('<II8i', 1, 108, 0, 0, 52, 52, 0, 0, 528, 528)
    header += struct.pack('<IIIIHHIII', 0x464D4520, 0x10000, 108 + len(body), len(records) + 2, 1, 0, 0, 0, 0)
    header += struct.pack('<4i', 1000, 1000, 100, 100) + struct.pack('<III', 0, 0, 0) + struct.pack('<ii', 100000, 100000)
    assert len(header) == 108
    return header + body


EMR_POLYLINE16, EMR_SELECTOBJECT, EMR_RECTANGLE = 87, 37, 43
NULL_PEN, BLACK_BRUSH = 0x80000008, 0x80000004

# 40 bytes of record: bounds, a count of one billion and the three points that fit; a rectangle
# after it shows that playback goes on.
polyline = struct.pack('<4iI6h', 0, 0, 52, 52, 1000000000, 1, 1, 50, 50, 1, 50)
assert 8 + len(polyline) == 40
write('emf-polyline-claims-a-billion-points-in-40-bytes.emf',
      emf([(EMR_SELECTOBJECT, struct.pack('<I', NULL_PEN)), (EMR_SELECTOBJECT, struct.pack('<I', BLACK_BRUSH)),
           (EMR_POLYLINE16, polyline), (EMR_RECTANGLE, struct.pack('<4i', 0, 0, 40, 40))]))


def wmf_record(function, words, claimed=None):
    size = 3 + len(words) if claimed is None else claimed
    return struct.pack('<IH', size, function) + struct.pack('<%dh' % len(words), *words)


META_CREATEBRUSHINDIRECT, META_SELECTOBJECT, META_RECTANGLE, META_POLYLINE = 0x02FC, 0x012D, 0x041B, 0x0325

# A placeable picture of 20 by 20 pixels: a black rectangle, then a polyline whose record says it
# is a billion words long in a file of a few dozen bytes. The records before it are kept.
placeable = struct.pack('<IH4hHI', 0x9AC6CDD7, 0, 0, 0, 20, 20, 96, 0)
checksum = 0
for i in range(0, len(placeable), 2):
    checksum ^= struct.unpack_from('<H', placeable, i)[0]
placeable += struct.pack('<H', checksum)
records = (wmf_record(META_CREATEBRUSHINDIRECT, [0, 0, 0, 0]) + wmf_record(META_SELECTOBJECT, [0]) +
           wmf_record(META_RECTANGLE, [10, 10, 0, 0]) +
           wmf_record(META_POLYLINE, [2, 1, 1, 18, 18], claimed=1000000000))
header = struct.pack('<HHHIHIH', 1, 9, 0x300, (18 + len(records)) // 2, 1, 1000000000, 0)
write('wmf-record-claims-more-words-than-the-file-has.wmf', placeable + header + records)

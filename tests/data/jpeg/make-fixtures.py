"""Patches the broken JPEG fixtures out of the good ones that make-fixtures.sh wrote."""
import random
import struct


def segments(data):
    """(marker, offset of the marker, offset past the segment) up to and including the first SOS."""
    pos = 2
    while pos < len(data):
        marker = data[pos + 1]
        length = struct.unpack(">H", data[pos + 2:pos + 4])[0]
        yield marker, pos, pos + 2 + length
        if marker == 0xDA:
            return
        pos += 2 + length


def find(data, marker, nth=0):
    hits = [s for s in segments(data) if s[0] == marker]
    return hits[nth]


def write(name, data):
    with open(name, "wb") as f:
        f.write(bytes(data))


base = bytearray(open("colour-baseline-420.jpg", "rb").read())
progressive = bytearray(open("colour-progressive.jpg", "rb").read())
cmyk = bytearray(open("cmyk-adobe-ycck.jpg", "rb").read())

# SOF0: length(2) precision(1) height(2) width(2) components(1) then 3 bytes per component.
_, sof, _ = find(base, 0xC0)

data = bytearray(base)
data[sof + 5:sof + 9] = struct.pack(">HH", 60000, 60000)
write("header-60000x60000.jpg", data)

data = bytearray(base)
data[sof + 5:sof + 9] = struct.pack(">HH", 46, 65535)
write("header-wider-than-libjpeg.jpg", data)

data = bytearray(base)
data[sof + 2:sof + 4] = struct.pack(">H", 18)
write("sof-bad-length.jpg", data)

# The first component asks for quantisation table 3, which the file never defines.
data = bytearray(base)
data[sof + 12] = 3
write("undefined-quant-table.jpg", data)

# A valid header up to the first scan, then noise in place of the entropy-coded data.
_, _, scan = find(base, 0xDA)
rng = random.Random(4)
write("garbage-after-header.jpg", base[:scan] + bytes(rng.randrange(256) for _ in range(3000)))

# The second scan of the progression gets Ss > Se, which no decoder can follow.
_, sos, _ = find(progressive, 0xDA)
pos = progressive.index(b"\xff\xda", sos + 2)
ns = progressive[pos + 4]
ss = pos + 5 + 2 * ns
progressive[ss] = 10
progressive[ss + 1] = 5
write("progression-ss-after-se.jpg", progressive)

# Without its Adobe marker a four-component file is plain CMYK, 0 meaning no ink.
_, app14, end = find(cmyk, 0xEE)
write("cmyk-no-adobe-marker.jpg", cmyk[:app14] + cmyk[end:])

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

# Every row is there, but junk with an unknown marker stands in place of the end-of-image marker.
assert base[-2:] == b"\xff\xd9"
write("junk-in-place-of-end-of-image.jpg", base[:-2] + b"\xff\x02junk\xff\xd9")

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


def scan_ends(data):
    """Offsets where each scan's entropy-coded data ends (at the next marker that is not RST)."""
    ends = []
    pos = data.index(b"\xff\xda")
    while pos < len(data) - 1:
        if data[pos] == 0xFF and data[pos + 1] == 0xDA:
            length = struct.unpack(">H", data[pos + 2:pos + 4])[0]
            pos += 2 + length
            while not (data[pos] == 0xFF and data[pos + 1] not in (0x00, *range(0xD0, 0xD8))):
                pos += 1
            ends.append(pos)
        else:
            pos += 1
    return ends


def repeated_empty_scans(data, copies):
    """The first scan, then copies of its header with no data, then the rest of the progression."""
    data = bytes(data)
    _, sos, sos_end = find(data, 0xDA)
    first_end = scan_ends(data)[0]
    return data[:first_end] + data[sos:sos_end] * copies + data[first_end:]


# Far more scans than any writer makes. The decoder reads no more than its cap of 100 (MaxJpegScans
# in platform/JpegDecoder.h), so it shows what scans-up-to-the-cap.jpg holds; all of the file would
# give other pixels, since the real scans come after the empty ones.
progressive = bytes(open("colour-progressive.jpg", "rb").read())
many = repeated_empty_scans(progressive, 150)
write("scans-past-the-cap.jpg", many)
write("scans-up-to-the-cap.jpg", many[:scan_ends(many)[99]] + b"\xff\xd9")

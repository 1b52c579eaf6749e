#!/usr/bin/env bash
# A transparent PNG in the widget under a private X server (the undo example): every pixel of the
# picture on the screen must be the picture's own pixel laid over a checkerboard of two tones, in
# squares of 8 from the picture's corner, and the region taken after a key edit must be the
# picture's pixels with their alpha.
#   widget-alpha.sh BUILD_DIR [SCREENSHOT.png]
set -uo pipefail

build=${1:?usage: widget-alpha.sh BUILD_DIR [SCREENSHOT.png]}
shot_out=${2:-}
program="$build/examples/undo-crop"

source "$(dirname "$0")/lib/xserver.sh"
smoke_begin "$program" xdotool convert import identify python3

# 480 by 320: an opaque disc with a soft edge, a half-transparent bar across it, a patch of the
# half-transparent red (255, 0, 0, 128), the rest clear.
python3 - "$work/picture.rgba" <<'PY'
import math, sys
w, h = 480, 320
out = bytearray()
for y in range(h):
    for x in range(w):
        r = g = b = a = 0
        d = math.hypot(x - 220, y - 165)
        if d < 120:
            r, g, b, a = 250, 150 + (x % 64), 30, min(255, int((120 - d) * 255 / 12))
        if 205 <= y < 255 and 40 <= x < 440:
            # The bar over the disc, in straight alpha.
            ba = 128
            oa = ba + a * (255 - ba) // 255
            mix = lambda c, bc: (bc * ba + c * a * (255 - ba) // 255) // oa
            r, g, b, a = mix(r, 40), mix(g, 90), mix(b, 220), oa
        if 360 <= x < 440 and 30 <= y < 90:
            r, g, b, a = 255, 0, 0, 128
        out += bytes((r, g, b, a))
open(sys.argv[1], "wb").write(out)
PY
convert -size 480x320 -depth 8 "rgba:$work/picture.rgba" "PNG32:$work/picture.png" || { echo "FAIL: no picture"; exit 1; }

start_undo_crop "$program" "$work/picture.png"
sleep 0.7
read -r sx sy sw sh zoom cx cy <"$state"
[ "$sw" = 480 ] && [ "$sh" = 320 ] && [ "$zoom" = 1 ] || { echo "FAIL: not the whole picture at 1:1: $sx $sy $sw $sh $zoom"; exit 1; }

shoot "$window" "$work/shot.png" || { echo "FAIL: no screenshot"; exit 1; }
convert "$work/shot.png" -depth 8 "rgb:$work/shot.rgb" || exit 1
size=$(convert "$work/shot.png" -format "%w %h" info:)
python3 - "$work/shot.rgb" $size "$work/picture.rgba" "$cx" "$cy" <<'PY' || exit 1
import math, sys
shot = open(sys.argv[1], "rb").read()
sw, sh = int(sys.argv[2]), int(sys.argv[3])
pic = open(sys.argv[4], "rb").read()
w, h = 480, 320
# The picture's corner in the window at zoom 1, as the widget places it.
ox, oy = math.floor(sw / 2 - float(sys.argv[5])), math.floor(sh / 2 - float(sys.argv[6]))
at = lambda x, y: tuple(shot[3 * ((oy + y) * sw + ox + x):3 * ((oy + y) * sw + ox + x) + 3])
# The two tones, from clear pixels of the first two squares.
tones = [at(3, 3), at(11, 3)]
if tones[0] == tones[1]:
    sys.exit("FAIL: no checkerboard: the clear corner shows one colour %s" % (tones[0],))
bad = 0
# The crop lines lie on the picture's edges: two pixels in from them.
for y in range(2, h - 2):
    for x in range(2, w - 2):
        r, g, b, a = pic[4 * (y * w + x):4 * (y * w + x) + 4]
        t = tones[(x // 8 + y // 8) % 2]
        want = tuple((c * a + tc * (255 - a) + 127) // 255 for c, tc in zip((r, g, b), t))
        if at(x, y) != want:
            bad += 1
            if bad <= 5:
                print("pixel %d,%d shows %s, not %s" % (x, y, at(x, y), want))
if bad:
    sys.exit("FAIL: %d pixels are not the picture over the checkerboard" % bad)
print("ok: the picture over checks of %s and %s, corner at %d,%d" % (tones[0], tones[1], ox, oy))
PY
[ -n "$shot_out" ] && cp "$work/shot.png" "$shot_out"

# Ctrl+Left moves the right edge in by one pixel; the region after the edit keeps the alpha.
xdotool key --window "$window" ctrl+Left
sleep 0.5
[ -s "$region" ] || { echo "FAIL: no region after the key edit"; cat "$work/app.log"; exit 1; }
convert "$work/picture.png" -crop 479x320+0+0 +repage -depth 8 "rgba:$work/expected.rgba" &&
    convert "$region" -depth 8 "rgba:$work/region.rgba" || exit 1
channels=$(identify -format "%[channels]" "$region")
case "$channels" in *a*) ;; *) echo "FAIL: the region has no alpha ($channels)"; exit 1 ;; esac
cmp -s "$work/expected.rgba" "$work/region.rgba" || { echo "FAIL: the region is not the picture's 479x320 with alpha"; exit 1; }
echo "ok: the region 479x320, alpha kept"
echo "PASS"

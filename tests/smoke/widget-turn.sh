#!/usr/bin/env bash
# Turning and straightening in the consumer example by real key events under a private X server:
# ] turns the picture right (the region must be the picture turned, pixel for pixel), the
# Straighten slider moved by its arrow keys to 3 degrees (the region shrinks and shows no empty
# corner), then the right edge moved in by keys: the region is cut from the straightened picture.
#   widget-turn.sh BUILD_DIR [SCREENSHOT.png]
set -uo pipefail

build=${1:?usage: widget-turn.sh BUILD_DIR [SCREENSHOT.png]}
shot_out=${2:-}
program="$build/examples/snipview-consumer"

source "$(dirname "$0")/lib/xserver.sh"
smoke_begin "$program" xdotool convert import compare python3

# 640 by 480 in four flat quarters, red, green / blue, yellow, with a soft ramp across each, so
# that every corner of a turned region names its quarter.
python3 - "$work/picture.ppm" <<'PY'
import sys
w, h = 640, 480
rows = bytearray()
for y in range(h):
    for x in range(w):
        ramp = (x + y) % 32
        left, top = x < w // 2, y < h // 2
        colour = (220, 40, 40) if left and top else (40, 200, 40) if top else (40, 40, 220) if left else (230, 220, 40)
        rows += bytes(min(255, c + ramp) for c in colour)
open(sys.argv[1], "wb").write(b"P6 %d %d 255\n" % (w, h) + rows)
PY
convert "$work/picture.ppm" -type truecolor BMP3:"$work/picture.bmp" || { echo "FAIL: no picture"; exit 1; }

start_xserver "$work"
region="$work/region.png"
start_app "Crop a picture" "$work/app.log" "$program" "$work/picture.bmp" --region-file "$region"
xdotool windowsize --sync "$window" 800 680 2>/dev/null
sleep 0.5

settle() { sleep 0.4; }
read_state() { read -r sx sy sw sh rotation mirrored <"$region.txt"; }
# The quarter (by colour) of the region's pixel at x, y.
quarter_at() { # x y
    convert "$region" -format "%[pixel:p{$1,$2}]" info: | python3 -c "
import re, sys
r, g, b = (int(float(v)) for v in re.findall(r'[\d.]+', sys.stdin.read())[:3])
names = {'red': (220, 40, 40), 'green': (40, 200, 40), 'blue': (40, 40, 220), 'yellow': (230, 220, 40)}
best = min(names, key=lambda n: sum(abs(c - d - 16) for c, d in zip((r, g, b), names[n])))
print(best if sum(abs(c - d - 16) for c, d in zip((r, g, b), names[best])) < 90 else 'none')"
}
check_corners() { # label top-left top-right bottom-right bottom-left
    local label=$1 w h got
    shift
    read -r w h <<<"$(convert "$region" -format '%w %h' info:)"
    [ "$w" = "$sw" ] && [ "$h" = "$sh" ] || { echo "FAIL: $label: a ${w}x${h} region for a ${sw}x${sh} selection"; exit 1; }
    got="$(quarter_at 0 0) $(quarter_at $((w - 1)) 0) $(quarter_at $((w - 1)) $((h - 1))) $(quarter_at 0 $((h - 1)))"
    [ "$got" = "$*" ] || { echo "FAIL: $label: corners $got, not $*"; exit 1; }
}

# The view takes the focus from a click inside the selection, which changes nothing.
xdotool mousemove --window "$window" 400 250 click 1 && settle
xdotool key bracketright && settle
read_state
[ "$rotation" = 90 ] && [ "$sw" = 480 ] && [ "$sh" = 640 ] ||
    { echo "FAIL: ] gave rotation $rotation and a ${sw}x${sh} selection"; exit 1; }
convert "$work/picture.bmp" -rotate 90 "$work/turned.png"
diff=$(compare -metric AE "$region" "$work/turned.png" null: 2>&1)
[ "$diff" = "0" ] || { echo "FAIL: the turned region is not the picture turned ($diff pixels differ)"; exit 1; }
echo "ok: ] turns right, the region the picture turned pixel for pixel"

# Alt+S to the slider, steps of a tenth of a degree up to 3 degrees (a press lost to the focus
# change is made up); the screenshot while the grid shows.
xdotool key alt+s && settle
for _ in $(seq 60); do
    read_state
    python3 -c "import sys; sys.exit(0 if $rotation >= 93 - 1e-9 else 1)" && break
    xdotool key Right
    sleep 0.05
done
sleep 0.1
[ -n "$shot_out" ] && { shoot "$window" "$work/turn.png" && cp "$work/turn.png" "$shot_out"; }
settle
read_state
[ "$rotation" = 93 ] || { echo "FAIL: the slider gave rotation $rotation, not 93"; exit 1; }
[ "$sw" -lt 480 ] && [ "$sh" -lt 640 ] || { echo "FAIL: straightening left the selection ${sw}x${sh}"; exit 1; }
check_corners "straightened by 3 degrees" blue red green yellow
echo "ok: straightened by 3 degrees, ${sw}x${sh} at $sx,$sy, no empty corner"

# Back to the view; Ctrl+Left moves the right edge in by a pixel a press.
before=$sw
xdotool mousemove --window "$window" 400 250 click 1 && settle
for _ in $(seq 20); do xdotool key ctrl+Left; done
settle
read_state
[ "$sw" = $((before - 20)) ] || { echo "FAIL: twenty Ctrl+Left took the width from $before to $sw"; exit 1; }
check_corners "cropped" blue red green yellow
echo "ok: cropped to ${sw}x${sh}"
echo "PASS"

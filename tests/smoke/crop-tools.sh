#!/usr/bin/env bash
# Drags a 16:9 selection by its corners and edges in a real window: the embedding example under a
# private X server, with guides and shading on. After every release the example writes the region
# with the control's Scale; each must keep the ratio rule |w - r*h| <= max(1, r) / Scale.
#   crop-tools.sh BUILD_DIR [SCREENSHOT.png [PICTURE]]
set -uo pipefail

build=${1:?usage: crop-tools.sh BUILD_DIR [SCREENSHOT.png]}
shot_out=${2:-}
program="$build/examples/embed-snipview"
top=$(cd "$(dirname "$0")/../.." && pwd)

if ! command -v Xvfb >/dev/null 2>&1; then
    echo "SKIP: Xvfb is not installed"
    exit 77
fi
for tool in xdotool convert import python3; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing"; exit 1; }
done
[ -x "$program" ] || { echo "FAIL: $program not built"; exit 1; }
corpus=$(sed -n 's/^SNIPVIEW_CORPUS_DIR:PATH=//p' "$build/CMakeCache.txt" 2>/dev/null)
[ -n "$corpus" ] || corpus="$top/../shared/corpus"

work=$(mktemp -d)
source "$(dirname "$0")/lib/xserver.sh"
cleanup() {
    stop_xserver_and_app
    rm -rf "$work"
}
trap cleanup EXIT

convert "${3:-$corpus/jpeg/photos-large/seeding_by_Clements_Engelhardt.jpg}" -resize 1600x "$work/photo.jpg" ||
    { echo "FAIL: no picture"; exit 1; }

start_xserver "$work"
region="$work/region.png"
start_app "TSnipView in a Qt layout" "$work/app.log" \
    "$program" "$work/photo.jpg" --aspect 16:9 --guides --shade --region-file "$region"

# Width, height and the Scale written with the region, and the ratio rule for 16:9.
check_region() { # label
    python3 - "$region" "$1" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
w, h = struct.unpack(">II", data[16:24])
texts, pos = {}, 8
while pos < len(data):
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    if kind == b"tEXt":
        key, _, value = body.partition(b"\0")
        texts[key.decode()] = value.decode()
    elif kind == b"zTXt":
        key, _, rest = body.partition(b"\0")
        texts[key.decode()] = zlib.decompress(rest[1:]).decode()
    elif kind == b"iTXt":
        key, _, rest = body.partition(b"\0")
        texts[key.decode()] = rest.split(b"\0", 3)[-1].decode()
    pos += 12 + length
scale, r = float(texts["Scale"]), 16 / 9
error, allowed = abs(w - r * h), max(1, r) / scale
verdict = "ok" if error <= allowed and w > 0 and h > 0 else "BROKEN"
print("%s: region %dx%d, |w - r*h| = %.2f, allowed %.2f: %s" % (sys.argv[2], w, h, error, allowed, verdict))
sys.exit(0 if verdict == "ok" else 1)
PY
}

# One drag: press on the grabbed point, move in steps, release, and wait for the region.
drag() { # label handles dx dy
    local lines left top right bottom x y
    shoot "$window" "$work/before.png" || return 1
    lines=$(find_lines "$work/before.png") || { echo "FAIL: $1: $lines"; return 1; }
    read -r left top right bottom <<<"$lines"
    case $2 in
        *left*) x=$left ;; *right*) x=$right ;; *) x=$(((left + right) / 2)) ;;
    esac
    case $2 in
        *top*) y=$top ;; *bottom*) y=$bottom ;; *) y=$(((top + bottom) / 2)) ;;
    esac
    rm -f "$region"
    xdotool mousemove --window "$window" "$x" "$y"
    sleep 0.1
    xdotool mousedown 1
    for step in 1 2 3 4 5 6 7 8; do
        xdotool mousemove --window "$window" -- $((x + $3 * step / 8)) $((y + $4 * step / 8))
        sleep 0.03
    done
    xdotool mouseup 1
    for _ in $(seq 50); do [ -s "$region" ] && break; sleep 0.1; done
    [ -s "$region" ] || { echo "FAIL: $1: no region written"; return 1; }
    check_region "$1"
}

failures=0
drag "bottom-right corner inward" bottom-right -120 -20 || failures=$((failures + 1))
drag "top-left corner inward" top-left 50 80 || failures=$((failures + 1))
drag "right edge outward" right 60 0 || failures=$((failures + 1))
drag "bottom edge outward" bottom 0 40 || failures=$((failures + 1))
drag "left edge far out" left -400 0 || failures=$((failures + 1))
drag "top edge inward" top 0 60 || failures=$((failures + 1))
drag "bottom-left corner across" bottom-left 40 -300 || failures=$((failures + 1))
drag "top-right corner out of the window" top-right 600 -600 || failures=$((failures + 1))
drag "bottom-right corner inward again" bottom-right -90 -60 || failures=$((failures + 1))

if [ -n "$shot_out" ]; then
    # "Take region" (right of the row under the control), then guides and shading while the
    # pointer rests away from the lines.
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove --window "$window" $((WIDTH - 50)) $((HEIGHT - 179)) click 1
    sleep 0.5
    xdotool mousemove --window "$window" 5 5
    sleep 0.5
    shoot "$window" "$work/final.png" && cp "$work/final.png" "$shot_out" || { echo "FAIL: no screenshot"; exit 1; }
    echo "screenshot: $shot_out"
fi

if [ "$failures" -gt 0 ]; then
    echo "FAIL: $failures drags"
    exit 1
fi
echo "PASS: every 16:9 drag kept the ratio rule"

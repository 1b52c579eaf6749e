#!/usr/bin/env bash
# The QML example under the qml tool by real pointer events: the left crop line
# dragged 100 pixels in, the Save button, and the saved crop must be the picture's own
# pixels right of the new edge.
#   quick-crop.sh BUILD_DIR
set -uo pipefail

build=${1:?usage: quick-crop.sh BUILD_DIR}
top=$(cd "$(dirname "$0")/../.." && pwd)
qml=/usr/lib/qt6/bin/qml
[ -d "$build/qml/SnipView" ] || { echo "SKIP: the QML module is not built"; exit 77; }
# A sanitized plugin loads only into a sanitized program: there the example's own application.
runner=("$qml" "$top/examples/quick/main.qml" --)
if grep -q '^SNIPVIEW_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
    qml=$build/examples/quick-crop
    runner=("$qml")
fi

source "$(dirname "$0")/lib/xserver.sh"
smoke_begin "$qml" xdotool convert import compare python3

smoke_distinct_picture 1600 800 "$work/picture"

start_xserver "$work"
saved="$work/crop.png"
QML_IMPORT_PATH="$build/qml" QT_QUICK_BACKEND=software start_app "Quick Crop" "$work/app.log" \
    "${runner[@]}" --picture "$work/picture.bmp" --save-to "$saved" --tool-color red
xdotool windowsize --sync "$window" 800 600 2>/dev/null
sleep 0.8
# The picture fits the view's width (zoom 0.5): the left line on the window's left column.
red_columns() { # file -> the columns of the lines that cross the whole view
    convert "$1" -depth 8 rgb:"$1.rgb" || return 1
    python3 - "$1.rgb" $(convert "$1" -format "%w %h" info:) <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
w, h = int(sys.argv[2]), int(sys.argv[3])
cols = [sum(data[3 * (y * w + x):3 * (y * w + x) + 3] == b"\xff\x00\x00" for y in range(h)) for x in range(w)]
print(" ".join(str(x) for x in range(w) if cols[x] >= 0.8 * max(cols) > 0))
PY
}
shoot "$window" "$work/before.png"
before=$(red_columns "$work/before.png")
[ "$before" = 0 ] || { echo "FAIL: the left line is not alone on column 0: $before"; exit 1; }
xdotool mousemove --window "$window" 1 300 && sleep 0.3
xdotool mousedown 1 && sleep 0.3
xdotool mousemove --window "$window" 50 300 && sleep 0.3
xdotool mousemove --window "$window" 100 300 && sleep 0.3
xdotool mouseup 1 && sleep 0.4
shoot "$window" "$work/after.png"
after=$(red_columns "$work/after.png")
[ "$after" = 100 ] || { echo "FAIL: after the drag the lines cross at columns $after, not 100"; exit 1; }

# The toolbar's Save button, where it sits in the example's header.
xdotool mousemove --window "$window" 95 13 && sleep 0.2 && xdotool click 1
for _ in $(seq 50); do [ -s "$saved" ] && break; sleep 0.1; done
[ -s "$saved" ] || { echo "FAIL: the Save button saved nothing"; cat "$work/app.log"; exit 1; }
read -r w h <<<"$(convert "$saved" -format "%w %h" info:)"
[ "$w" = 1400 ] && [ "$h" = 800 ] || { echo "FAIL: saved ${w}x${h}, not the 1400x800 right of picture column 200"; exit 1; }
convert "$work/picture.bmp" -crop "1400x800+200+0" +repage "$work/expected.png"
diff=$(compare -metric AE "$saved" "$work/expected.png" null: 2>&1)
[ "$diff" = "0" ] || { echo "FAIL: the saved crop is not the picture's pixels ($diff differ)"; exit 1; }
echo "PASS: the left line dragged from column 0 to 100, saved 1400x800+200+0"

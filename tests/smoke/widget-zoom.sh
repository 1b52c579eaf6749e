#!/usr/bin/env bash
# The widget's crop in picture pixels by real pointer events: the undo example under a private X
# server. An edge dragged at fit zoom (the loupe shows), Ctrl+wheel to zoom 4 about the pointer,
# a middle-button pan, the edge dragged again at zoom 4; each time the region must be the
# picture's own pixels of the rectangle, and the edge on the boundary nearest the pointer.
#   widget-zoom.sh BUILD_DIR [LOUPE-SCREENSHOT.png [PICTURE]]
set -uo pipefail

build=${1:?usage: widget-zoom.sh BUILD_DIR [LOUPE-SCREENSHOT.png]}
shot_out=${2:-}
program="$build/examples/undo-crop"

source "$(dirname "$0")/lib/xserver.sh"
smoke_begin "$program" xdotool convert import compare python3

smoke_distinct_picture 1600 1200 "$work/picture"
# Or any picture given, made that size.
if [ -n "${3:-}" ]; then
    convert "$3" -resize '1600x1200!' -type truecolor BMP3:"$work/picture.bmp" || { echo "FAIL: no picture"; exit 1; }
fi

start_undo_crop "$program" "$work/picture.bmp"
sleep 0.5

read_state() { read -r sx sy sw sh zoom cx cy <"$state"; }
settle() { sleep 0.4; }

# The boundary nearest a window x at the state's zoom and centre, as the widget maps it.
boundary_at() { # x
    python3 -c "import math,sys; z=$zoom; o=math.floor(800/2-$cx*z); print(min(1600,max(0,math.floor(($1-o)/z+0.5))))"
}

check_region() { # label
    read_state
    convert "$work/picture.bmp" -crop "${sw}x${sh}+${sx}+${sy}" +repage "$work/expected.png"
    local diff
    diff=$(compare -metric AE "$region" "$work/expected.png" null: 2>&1)
    [ "$diff" = "0" ] || { echo "FAIL: $1: the region is not the picture's ${sw}x${sh}+${sx}+${sy} ($diff pixels differ)"; exit 1; }
    echo "ok: $1: ${sw}x${sh}+${sx}+${sy} at zoom $zoom"
}

read_state
[ "$sw" = 1600 ] && [ "$sh" = 1200 ] || { echo "FAIL: a new picture selects all of it, not ${sw}x${sh}"; exit 1; }

# The left edge, on the window's left, dragged in at fit zoom (0.5): the loupe shows meanwhile.
# LOUPE_AT="X Y" ends the drag elsewhere, for a screenshot of some detail.
read -r lx ly <<<"${LOUPE_AT:-401 300}"
xdotool mousemove --window "$window" 2 "$ly" && settle
xdotool mousedown 1 && settle
xdotool mousemove --window "$window" 200 "$ly" && settle
xdotool mousemove --window "$window" "$lx" "$ly" && settle
[ -n "$shot_out" ] && { shoot "$window" "$work/loupe.png" && cp "$work/loupe.png" "$shot_out"; }
xdotool mouseup 1 && settle
read_state
want=$(boundary_at "$lx")
[ "$sx" = "$want" ] || { echo "FAIL: the left edge at $sx, not the boundary $want nearest the pointer"; exit 1; }
check_region "edge at fit zoom"

[ "$lx" = 401 ] || { echo "PASS (screenshot only)"; exit 0; }

# Six notches of Ctrl+wheel about the pointer: zoom 4, the picture point under it kept.
xdotool mousemove --window "$window" 401 300 && settle
xdotool keydown ctrl
for _ in 1 2 3 4 5 6; do xdotool click 4; sleep 0.1; done
xdotool keyup ctrl && settle
read_state
python3 -c "import sys; sys.exit(0 if abs($zoom - 4) < 1e-9 else 1)" || { echo "FAIL: zoom $zoom after six notches"; exit 1; }
python3 -c "import math,sys; o=math.floor(400-$cx*4); sys.exit(0 if abs((401-o)/4-$sx) <= 1 else 1)" ||
    { echo "FAIL: the edge left the pointer while zooming (centre $cx)"; exit 1; }
echo "ok: Ctrl+wheel to zoom $zoom about the pointer, centre $cx $cy"

# A middle-button pan: the view centre follows the pointer's way in picture pixels.
before_cx=$cx before_cy=$cy
xdotool mousemove --window "$window" 500 400 && settle
xdotool mousedown 2 && settle
xdotool mousemove --window "$window" 460 380 && settle
xdotool mouseup 2 && settle
read_state
python3 -c "import sys; sys.exit(0 if abs($cx-($before_cx+10))<1 and abs($cy-($before_cy+5))<1 else 1)" ||
    { echo "FAIL: the pan moved the centre from $before_cx $before_cy to $cx $cy"; exit 1; }
echo "ok: middle-button pan to $cx $cy"

# The edge at zoom 4, grabbed where it shows and moved by 9 pixels: 2 picture pixels, nearest.
before_sx=$sx
grab=$(python3 -c "import math; o=math.floor(400-$cx*4); print(int(round(o+$sx*4)))")
xdotool mousemove --window "$window" "$grab" 300 && settle
xdotool mousedown 1 && settle
xdotool mousemove --window "$window" $((grab + 5)) 300 && settle
xdotool mousemove --window "$window" $((grab + 9)) 300 && settle
xdotool mouseup 1 && settle
want=$(boundary_at $((grab + 9)))
read_state
[ "$sx" = "$want" ] || { echo "FAIL: at zoom 4 the edge went to $sx, not the boundary $want nearest the pointer"; exit 1; }
check_region "edge at zoom 4"

# The example's undo stack: Ctrl+Z takes the last edit back, Ctrl+Shift+Z does it again.
edited_sx=$sx
xdotool key ctrl+z && settle
read_state
[ "$sx" = "$before_sx" ] || { echo "FAIL: Ctrl+Z left the edge at $sx, not $before_sx"; exit 1; }
xdotool key ctrl+shift+z && settle
read_state
[ "$sx" = "$edited_sx" ] || { echo "FAIL: Ctrl+Shift+Z put the edge at $sx, not $edited_sx"; exit 1; }
echo "ok: undo and redo of the last edit"
echo "PASS"

#!/usr/bin/env bash
# The demo and the embedding example as Wayland clients of weston, at output scales 1 and 2. Each
# loads a picture through Qt's own file dialog, draws it in device pixels, shows the cursor theme's
# resize shapes over its lines, gives the region between the lines after a corner is dragged by
# real pointer events, and ends when its own close button is clicked, having printed nothing.
#   wayland.sh BUILD_DIR [SCREENSHOT-PREFIX]
# With a second argument the demo's window after GetRegion, as weston's screenshooter takes it, is
# written to PREFIX-1.png and PREFIX-2.png.
set -uo pipefail

build=${1:?usage: wayland.sh BUILD_DIR [SCREENSHOT-PREFIX]}
shot_prefix=${2:-}
demo="$build/demo/SnipViewDemo"
example="$build/examples/embed-snipview"
top=$(cd "$(dirname "$0")/../.." && pwd)

for tool in weston weston-debug weston-screenshooter Xvfb; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
for tool in xdotool convert python3; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing"; exit 1; }
done
[ -d /usr/share/icons/Adwaita/cursors ] || { echo "FAIL: the Adwaita cursor theme is missing"; exit 1; }
for program in "$demo" "$example"; do
    [ -x "$program" ] || { echo "FAIL: $program not built"; exit 1; }
done
corpus=$(sed -n 's/^SNIPVIEW_CORPUS_DIR:PATH=//p' "$build/CMakeCache.txt" 2>/dev/null)
[ -n "$corpus" ] || corpus="$top/../shared/corpus"

work=$(mktemp -d)
source "$(dirname "$0")/lib/wayland.sh"
# A program left behind by a failed check must not stand in the next one's way.
end_app() {
    [ -n "$app_pid" ] || return
    kill "$app_pid" 2>/dev/null
    wait "$app_pid" 2>/dev/null
    app_pid=""
}

cleanup() {
    end_app
    stop_weston
    stop_xserver_and_app
    rm -rf "$work"
}
trap cleanup EXIT

# A photograph as a BMP, whose pixels every reader decodes alike, at twice the demo control's
# inner size: its Scale is then exactly 0.5, and at scale 2 each device pixel is a picture pixel.
picture="$work/photo.bmp"
convert -define jpeg:size=1800x1000 "$corpus/jpeg/photos-large/seeding_by_Clements_Engelhardt.jpg" \
    -resize 838x662^ -gravity center -extent 838x662 -type TrueColor BMP3:"$picture" &&
    convert "$picture" -depth 8 rgb:"$work/photo.rgb" || { echo "FAIL: no picture"; exit 1; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Picture rows are searched for the region's first row, then the whole region is compared: its
# place in the picture, or nothing when its pixels are not the picture's.
region_place() { # region.rgb width height
    python3 - "$1" "$2" "$3" "$work/photo.rgb" 838 662 <<'PY'
import sys
region, w, h = open(sys.argv[1], "rb").read(), int(sys.argv[2]), int(sys.argv[3])
picture, pw, ph = open(sys.argv[4], "rb").read(), int(sys.argv[5]), int(sys.argv[6])
row = lambda data, width, x, y, n: data[3 * (y * width + x):3 * (y * width + x + n)]
for y in range(ph - h + 1):
    line, at = row(picture, pw, 0, y, pw), -1
    while True:
        at = line.find(region[:3 * w], at + 1)
        if at < 0:
            break
        x = at // 3
        if at % 3 == 0 and x + w <= pw and all(row(picture, pw, x, y + j, w) == row(region, w, 0, j, w) for j in range(h)):
            print(x, y)
            sys.exit(0)
sys.exit(1)
PY
}

# The lines' centres in logical window coordinates, from the control's area on a screenshot.
lines_in() { # shot x y width height (logical, window) -> "left top right bottom"
    local found left top right bottom s=$weston_scale
    cut_logical "$1" $((win_x + $2)) $((win_y + $3)) "$4" "$5" "$1.control.png"
    found=$(find_lines "$1.control.png") || { echo "$found"; return 1; }
    read -r left top right bottom <<<"$found"
    echo $((win_x + $2 + left / s)) $((win_y + $3 + top / s)) $((win_x + $2 + right / s)) $((win_y + $3 + bottom / s))
}

# A new window's first paint, or a new picture's, comes when it comes: screenshots are taken until
# the lines stand where they are expected (=) or have left where they were (!=). Sets lines.
until_lines() { # shot x y width height =|!= "left top right bottom"
    for _ in $(seq 20); do
        if weston_shot "$1" && lines=$(lines_in "$1" "$2" "$3" "$4" "$5" 2>/dev/null); then
            [ "$6" = "=" ] && [ "$lines" = "$7" ] && return 0
            [ "$6" = "!=" ] && [ "$lines" != "$7" ] && return 0
        fi
        sleep 0.25
    done
    return 1
}

# Types the picture's path into the dialog and opens it; the window's place is found again after.
load_through_dialog() { # title dialog-title x y (the button that opens it, logical)
    click_at "$3" "$4"
    wait_window "$2" || return 1
    xdotool type --delay 5 "$picture"
    xdotool key Return
    wait_window_gone "$2" || return 1
    sleep 1
    find_window "$1"
}

# Over a line or a corner the cursor theme's resize shape; the bare screen is taken with the
# pointer on the desktop's panel.
check_cursors() { # label left top right bottom
    local x y name place message
    while read -r x y name; do
        # From inside the selection, as a hand moves it, not in one jump from outside the window.
        pointer_to $((($2 + $4) / 2)) $((($3 + $5) / 2))
        sleep 0.2
        pointer_to "$x" "$y"
        sleep 0.4
        weston_shot "$work/with.png" || { fail "$1: no screenshot"; continue; }
        place=$(cursor_place)
        pointer_away
        sleep 0.3
        weston_shot "$work/without.png" || { fail "$1: no screenshot"; continue; }
        message=$(cursor_is "$name" "$place" "$work/with.png" "$work/without.png" 2>&1) || fail "$1 at ($x, $y): $message"
    done <<EOF
$2 $((($3 + $5) / 2)) sb_h_double_arrow
$((($2 + $4) / 2)) $5 sb_v_double_arrow
$4 $3 fd_double_arrow
$2 $3 bd_double_arrow
EOF
}

# The decoration's close button, drawn by Qt at the right of its title bar.
close_and_check() { # label log
    click_at $((frame_x + frame_width - 17)) $((frame_y + 15))
    for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$app_pid" 2>/dev/null; then
        fail "$1 did not end when its close button was clicked"
        kill "$app_pid"
        wait "$app_pid" 2>/dev/null
    else
        wait "$app_pid"
        local status=$?
        [ "$status" -eq 0 ] || fail "$1 ended with status $status"
    fi
    app_pid=""
    [ ! -s "$2" ] || { fail "$1 printed:"; cat "$2"; }
}

# The control at (8, 8) of the client area, 425 by 337, Border with width 3; the empty control's
# lines stand at 39 and 385 across and 30 and 306 down, as under X11.
run_demo() {
    local s=$weston_scale lines left top right bottom
    start_wayland_app "SnipView Demo" "$work/demo.log" "$demo"
    local empty="$((win_x + 47)) $((win_y + 38)) $((win_x + 393)) $((win_y + 314))"
    until_lines "$work/empty.png" 8 8 425 337 = "$empty" ||
        fail "demo: the empty control's lines stand at ${lines:-no place}, window at ($win_x, $win_y)"

    load_through_dialog "SnipView Demo" Open $((win_x + 64)) $((win_y + 364)) || { fail "demo: no picture loaded"; return; }
    until_lines "$work/loaded.png" 8 8 425 337 != "$empty" || { fail "demo: the loaded picture's lines are not found"; return; }
    read -r left top right bottom <<<"$lines"

    # The thumbnail in device pixels, checked inside the selection, clear of the lines: each device
    # pixel is a picture pixel from about where it lies (the sampling rule itself is the unit
    # tests' business), and at scale 2 the patch is not made of 2 by 2 blocks, as a window drawn at
    # ratio 1 and enlarged by the compositor would be.
    cut_logical "$work/loaded.png" $((left + 4)) $((top + 4)) 100 60 "$work/thumbnail.png"
    convert "$work/thumbnail.png" -depth 8 rgb:"$work/thumbnail.rgb"
    python3 - "$work/thumbnail.rgb" "$work/photo.rgb" $((left + 4 - win_x - 11)) $((top + 4 - win_y - 11)) "$s" <<'PY' ||
import sys
shown, picture = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
x0, y0, s = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
w, h = 100 * s, 60 * s
at = lambda data, width, x, y: data[3 * (y * width + x):3 * (y * width + x) + 3]
misses = 0
for j in range(h):
    for i in range(w):
        px, py = (x0 * s + i) * 2 // s, (y0 * s + j) * 2 // s
        near = {at(picture, 838, x, y) for y in range(max(py - 3, 0), py + 4) for x in range(max(px - 3, 0), px + 4)}
        misses += at(shown, w, i, j) not in near
if misses > w * h // 100:
    sys.exit("%d of %d device pixels are not picture pixels from where they lie" % (misses, w * h))
blocks = sum(len({at(shown, w, i + a, j + b) for a in (0, 1) for b in (0, 1)}) == 1
             for j in range(0, h - 1, 2) for i in range(0, w - 1, 2))
if s == 2 and blocks > w * h // 8:
    sys.exit("%d of %d blocks of 2 by 2 device pixels are one colour: drawn at ratio 1" % (blocks, w * h // 4))
PY
        fail "demo: the thumbnail is not drawn in device pixels"

    check_cursors demo "$left" "$top" "$right" "$bottom"

    # The bottom-right corner dragged in; GetRegion puts the region at the scroll box's origin.
    local to_x=$((left + 150)) to_y=$((top + 110))
    drag "$right" "$bottom" "$to_x" "$to_y"
    click_at $((win_x + 372)) $((win_y + 364))
    sleep 1
    pointer_away
    sleep 0.3
    weston_shot "$work/region-shown.png" || { fail "demo: no screenshot"; return; }
    lines=$(lines_in "$work/region-shown.png" 8 8 425 337) || { fail "demo, dragged: $lines"; return; }
    read -r left top right bottom <<<"$lines"
    [ $((right - to_x)) -ge -2 ] && [ $((right - to_x)) -le 2 ] && [ $((bottom - to_y)) -ge -2 ] && [ $((bottom - to_y)) -le 2 ] ||
        fail "demo: the dragged corner is at ($right, $bottom), released at ($to_x, $to_y)"
    cut_logical "$work/region-shown.png" $((win_x + 450)) $((win_y + 10)) 415 595 "$work/box.png"
    local size
    size=$(python3 - "$work/box.png" "$s" "$work/region.rgb" <<'PY'
import subprocess, sys
path, s, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
w, h = map(int, subprocess.check_output(["convert", path, "-format", "%w %h", "info:"]).split())
data = subprocess.check_output(["convert", path, "-depth", "8", "rgb:-"])
at = lambda x, y: data[3 * (y * w + x):3 * (y * w + x) + 3]
background = at(w - 1, h - 1)
xs = [x for x in range(w) if any(at(x, y) != background for y in range(0, h, 7))]
ys = [y for y in range(h) if any(at(x, y) != background for x in range(0, w, 7))]
if not xs or not ys:
    sys.exit("no region in the scroll box")
# Each region pixel covers s by s device pixels.
x0, y0, rw, rh = xs[0], ys[0], (xs[-1] - xs[0] + 1) // s, (ys[-1] - ys[0] + 1) // s
open(out, "wb").write(b"".join(at(x0 + s * i, y0 + s * j) for j in range(rh) for i in range(rw)))
print(rw, rh)
PY
) || { fail "demo: $size"; return; }
    local width height place x y
    read -r width height <<<"$size"
    place=$(region_place "$work/region.rgb" "$width" "$height") || fail "demo: the region shown is not part of the picture"
    read -r x y <<<"$place"
    within() { [ $(($1 - $2)) -ge -$3 ] && [ $(($1 - $2)) -le "$3" ]; }
    within "$width" $(((right - left) * 2)) 4 && within "$height" $(((bottom - top) * 2)) 4 &&
        within "${x:-0}" $(((left - win_x - 11) * 2)) 4 && within "${y:-0}" $(((top - win_y - 11) * 2)) 4 ||
        fail "demo: region ${width}x${height} at ($x, $y) of the picture for lines at $lines"

    [ -z "$shot_prefix" ] || cut_logical "$work/region-shown.png" "$frame_x" "$frame_y" "$frame_width" "$frame_height" "$shot_prefix-$s.png"
    close_and_check demo "$work/demo.log"
}

# The example writes the region and the control's Scale after every release of a mouse button.
run_example() {
    local region="$work/example-region.png" lines left top right bottom
    start_wayland_app "TSnipView in a Qt layout" "$work/example.log" "$example" --region-file "$region"
    # The control fills the client area down to the row of buttons.
    local control="0 0 $win_width $((win_height - 192))" empty
    until_lines "$work/example.png" $control != "" || { fail "example: the empty control's lines are not found"; return; }
    empty=$lines
    load_through_dialog "TSnipView in a Qt layout" "Open picture" $((win_x + 51)) $((win_y + win_height - 179)) ||
        { fail "example: no picture loaded"; return; }
    until_lines "$work/example.png" $control != "$empty" || { fail "example: the loaded picture's lines are not found"; return; }
    read -r left top right bottom <<<"$lines"
    check_cursors example "$left" "$top" "$right" "$bottom"

    rm -f "$region"
    drag "$right" "$bottom" $((left + 140)) $((top + 100))
    for _ in $(seq 50); do [ -s "$region" ] && break; sleep 0.1; done
    [ -s "$region" ] || { fail "example: no region written"; return; }
    pointer_away
    weston_shot "$work/dragged.png" && lines=$(lines_in "$work/dragged.png" $control) ||
        { fail "example, dragged: $lines"; return; }
    read -r left top right bottom <<<"$lines"
    local scale width height
    read -r scale width height < <(identify -format "%[Scale] %w %h" "$region")
    convert "$region" -depth 8 rgb:"$work/example-region.rgb"
    region_place "$work/example-region.rgb" "$width" "$height" >/dev/null ||
        fail "example: the region is not part of the picture"
    python3 -c 'import sys; s, w, h, dx, dy = map(float, sys.argv[1:]); sys.exit(abs(w - dx / s) > 4 or abs(h - dy / s) > 4)' \
        "$scale" "$width" "$height" $((right - left)) $((bottom - top)) ||
        fail "example: region ${width}x${height} at Scale $scale for lines at $lines"
    close_and_check example "$work/example.log"
}

# Room beside the output's window at scale 2, for the pointer to enter it from.
start_xserver "$work" 2048x1536
for scale in 1 2; do
    start_weston "$work" "$scale" 960x720
    run_demo
    end_app
    run_example
    end_app
    stop_weston
done

if [ "$failures" -gt 0 ]; then
    echo "FAIL: $failures checks"
    exit 1
fi
echo "PASS: the demo and the embedding example on Wayland at scales 1 and 2"

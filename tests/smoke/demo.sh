#!/usr/bin/env bash
# Starts the demo in a private X server, checks on a screenshot that the empty control shows its
# border and its four red crop lines where they belong, and closes the program.
#   demo.sh BUILD_DIR [SCREENSHOT.png [PICTURE]]
# With a second argument it also loads a picture through the dialog, takes a region and saves a
# screenshot of the window there.
set -uo pipefail

build=${1:?usage: demo.sh BUILD_DIR [SCREENSHOT.png]}
shot_out=${2:-}
program="$build/demo/SnipViewDemo"
top=$(cd "$(dirname "$0")/../.." && pwd)

if ! command -v Xvfb >/dev/null 2>&1; then
    echo "SKIP: Xvfb is not installed"
    exit 77
fi
for tool in xdotool convert import; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing"; exit 1; }
done
[ -x "$program" ] || { echo "FAIL: $program not built"; exit 1; }

work=$(mktemp -d)
source "$(dirname "$0")/lib/xserver.sh"
cleanup() {
    stop_xserver_and_app
    rm -rf "$work"
}
trap cleanup EXIT

start_xserver "$work"
start_demo() { start_app "SnipView Demo" "$work/demo.log" "$program"; }

# Asks the window to close as a window manager's close button does: a WM_DELETE_WINDOW message.
close_window() { # window id
    python3 - "$1" <<'PY'
import ctypes, sys

x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [("message", ClientMessage), ("pad", ctypes.c_long * 24)]


display = x.XOpenDisplay(None)
window = int(sys.argv[1])
event = Event()
event.message.type = 33  # ClientMessage
event.message.window = window
event.message.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.message.format = 32
event.message.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
x.XFlush(display)
x.XCloseDisplay(display)
PY
}

pixel() { # file x y -> RRGGBB
    convert "$1" -format "%[hex:p{$2,$3}]" info: | cut -c1-6
}

start_demo
shoot "$window" "$work/empty.png" || { echo "FAIL: no screenshot"; exit 1; }

# SnipView1 sits at (8, 8) of the client area, 425 by 337, Border on with width 3, no picture, tool
# width 3: the lines stand at x 385 and 39 and y 306 and 30 of the control.
failures=0
expect() { # label x y colour
    local got
    got=$(pixel "$work/empty.png" "$2" "$3")
    if [ "$got" != "$4" ]; then
        echo "FAIL: $1 at ($2, $3) is $got, expected $4"
        failures=$((failures + 1))
    fi
}
ox=8
oy=8
red=FF0000
expect "outer border, top-left (highlight)" $((ox + 0)) $((oy + 0)) FFFFFF
expect "outer border, bottom-right (shadow)" $((ox + 424)) $((oy + 336)) A0A0A0
expect "inner border, top-left (shadow)" $((ox + 2)) $((oy + 2)) A0A0A0
expect "inner border, bottom-right (highlight)" $((ox + 422)) $((oy + 334)) FFFFFF
expect "left margin's line" $((ox + 385)) $((oy + 200)) $red
expect "right margin's line" $((ox + 39)) $((oy + 200)) $red
expect "top margin's line" $((ox + 200)) $((oy + 306)) $red
expect "bottom margin's line" $((ox + 200)) $((oy + 30)) $red
expect "between the lines" $((ox + 200)) $((oy + 150)) F0F0F0
expect "line thickness (3 pixels)" $((ox + 387)) $((oy + 200)) F0F0F0

# Closing the window ends the program.
close_window "$window"
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then
    echo "FAIL: the program did not end when its window closed"
    failures=$((failures + 1))
else
    wait "$app_pid"
    status=$?
    app_pid=""
    if [ "$status" -ne 0 ]; then
        echo "FAIL: the program ended with status $status"
        cat "$work/demo.log"
        failures=$((failures + 1))
    fi
fi

if [ -n "$shot_out" ]; then
    # Load Image, type the picture's path into the dialog, Open; then GetRegion.
    # A public-domain (CC0) photograph from the shared corpus, at a size whose selected part
    # fits the scroll box.
    corpus=${SNIPVIEW_CORPUS_DIR:-$top/../shared/corpus}
    picture=${3:-}
    if [ -z "$picture" ]; then
        picture="$work/photo.jpg"
        convert "$corpus/jpeg/photos-large/seeding_by_Clements_Engelhardt.jpg" -resize 1200x "$picture" ||
            { echo "FAIL: no picture for the screenshot"; exit 1; }
    fi
    [ -f "$picture" ] || { echo "FAIL: $picture missing"; exit 1; }
    start_demo
    xdotool mousemove --window "$window" 64 364 click 1
    dialog=""
    for _ in $(seq 50); do
        dialog=$(xdotool search --onlyvisible --name '^Open$' 2>/dev/null | head -n1)
        [ -n "$dialog" ] && break
        sleep 0.1
    done
    [ -n "$dialog" ] || { echo "FAIL: the open dialog did not appear"; exit 1; }
    sleep 0.5
    xdotool windowfocus --sync "$dialog" 2>/dev/null
    xdotool type --delay 5 "$picture"
    xdotool key Return
    sleep 1.5
    # Find the lines on the screen, then drag each to frame the left part of the picture.
    shoot "$window" "$work/loaded.png"
    red_at() { # x y width height -> offsets of red pixels along the strip
        convert "$work/loaded.png" -crop "$3x$4+$1+$2" +repage txt:- | grep -i '#FF0000' |
            sed -E 's/^([0-9]+),([0-9]+):.*/\1 \2/' | awk -v w="$3" '{ print (w > 1 ? $1 : $2) }'
    }
    middle() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }
    first_run() { sort -n | awk 'NR == 1 || $1 == prev + 1 { prev = $1; run[++n] = $1; next } { exit } END { print run[int((n + 1) / 2)] }'; }
    last_run() { sort -rn | awk 'NR == 1 || $1 == prev - 1 { prev = $1; run[++n] = $1; next } { exit } END { print run[int((n + 1) / 2)] }'; }
    ys=$(red_at 200 8 1 337)
    xs=$(red_at 8 $((8 + 330)) 425 1)
    top_line=$(echo "$ys" | first_run)
    bottom_line=$(echo "$ys" | last_run)
    left_line=$(echo "$xs" | first_run)
    right_line=$(echo "$xs" | last_run)
    drag() { # x1 y1 x2 y2
        xdotool mousemove --window "$window" "$1" "$2" mousedown 1
        for step in 1 2 3 4 5; do
            xdotool mousemove --window "$window" $(($1 + ($3 - $1) * step / 5)) $(($2 + ($4 - $2) * step / 5))
            sleep 0.05
        done
        xdotool mouseup 1
        sleep 0.2
    }
    if [ -n "$top_line" ] && [ -n "$left_line" ]; then
        drag $((8 + left_line)) 200 $((8 + 52)) 200
        drag $((8 + right_line)) 200 $((8 + 205)) 200
        drag 150 $((8 + top_line)) 150 $((8 + 66)) 
        drag 150 $((8 + bottom_line)) 150 $((8 + 236))
    else
        echo "note: crop lines not found on the loaded picture; taking the default region"
    fi
    xdotool mousemove --window "$window" 372 364 click 1
    sleep 1
    shoot "$window" "$work/final.png" && cp "$work/final.png" "$shot_out" || { echo "FAIL: no screenshot"; exit 1; }
    echo "screenshot: $shot_out"
fi

if [ "$failures" -gt 0 ]; then
    echo "FAIL: $failures checks"
    exit 1
fi
echo "PASS: border and crop lines in place"

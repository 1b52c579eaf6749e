# Sourced by the smoke tests that open real windows: a private X server, a program started until
# its window shows, screenshots of that window, and the crop lines found on a screenshot. Sets
# xserver_pid, app_pid and window.

xserver_pid=""
app_pid=""
window=""

stop_xserver_and_app() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    [ -n "$xserver_pid" ] && kill "$xserver_pid" 2>/dev/null
    wait 2>/dev/null
}

# Xvfb picks a free display itself and writes its number to fd 3, so parallel runs never clash.
# 96 pixels per inch: the stored layouts then need no scaling.
start_xserver() { # work_dir [WIDTHxHEIGHT]
    Xvfb -displayfd 3 -screen 0 "${2:-1280x1024}x24" -dpi 96 -nolisten tcp 3>"$1/display" >"$1/xvfb.log" 2>&1 &
    xserver_pid=$!
    for _ in $(seq 100); do [ -s "$1/display" ] && break; sleep 0.05; done
    [ -s "$1/display" ] || { echo "FAIL: Xvfb did not start"; cat "$1/xvfb.log"; exit 1; }
    export DISPLAY=":$(head -n1 "$1/display")"
    local ready=""
    for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && { ready=1; break; }; sleep 0.1; done
    [ -n "$ready" ] || { echo "FAIL: no X server on $DISPLAY"; exit 1; }
}

# On a loaded machine a fresh server can refuse the first connection; a program that ended
# without a window gets two more tries.
start_app() { # title log program [arguments...]
    local title=$1 log=$2
    shift 2
    window=""
    for _ in 1 2 3; do
        QT_QPA_PLATFORM=xcb QT_FONT_DPI=96 "$@" >"$log" 2>&1 &
        app_pid=$!
        for _ in $(seq 150); do
            window=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n1)
            [ -n "$window" ] && break 2
            kill -0 "$app_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill "$app_pid" 2>/dev/null
        wait "$app_pid" 2>/dev/null
        app_pid=""
        sleep 0.5
    done
    [ -n "$window" ] || { echo "FAIL: the window \"$title\" did not appear"; cat "$log"; exit 1; }
    sleep 0.7 # the first paint
}

# The undo example on a picture, in an 800 by 600 window on a fresh server, writing its state and
# its region after each edit to files. Sets state and region.
start_undo_crop() { # program picture
    start_xserver "$work"
    state="$work/state"
    region="$work/region.png"
    start_app "Undo crop" "$work/app.log" "$1" "$2" --state-file "$state" --region-file "$region"
    xdotool windowsize --sync "$window" 800 600 2>/dev/null
}

# The window as the screen shows it: the root window cut to the window's place, which stays
# current where grabbing the window alone may hand back an older image of it.
shoot() { # window file
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$1")"
    import -window root "$2.root.png" && convert "$2.root.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$2"
}

# The crop lines on a screenshot: the solid red columns and rows that cross the whole control
# (the dotted guides have half as many red pixels, and only inside the selection).
find_lines() { # file -> "left top right bottom" in window coordinates
    convert "$1" -depth 8 rgb:"$1.rgb" || return 1
    local size
    size=$(convert "$1" -format "%w %h" info:)
    python3 - "$1.rgb" $size <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
w, h = int(sys.argv[2]), int(sys.argv[3])
red = lambda x, y: data[3 * (y * w + x):3 * (y * w + x) + 3] == b"\xff\x00\x00"
cols = [sum(red(x, y) for y in range(h)) for x in range(w)]
rows = [sum(red(x, y) for x in range(w)) for y in range(h)]
def centres(counts):
    top = max(counts)
    runs, start = [], None
    for i, c in enumerate(counts + [0]):
        if c >= 0.8 * top and c > 0:
            start = i if start is None else start
        elif start is not None:
            runs.append((start + i - 1) // 2)
            start = None
    return runs
xs, ys = centres(cols), centres(rows)
if len(xs) != 2 or len(ys) != 2:
    sys.exit("lines not found: columns %s rows %s" % (xs, ys))
print(xs[0], ys[0], xs[1], ys[1])
PY
}

# The start every smoke test shares: skips without Xvfb, fails without a tool or the program, and
# makes the work directory, removed at exit with the server and the program. Sets work.
smoke_begin() { # program tool...
    if ! command -v Xvfb >/dev/null 2>&1; then
        echo "SKIP: Xvfb is not installed"
        exit 77
    fi
    local program=$1 tool
    shift
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing"; exit 1; }
    done
    [ -x "$program" ] || { echo "FAIL: $program not built"; exit 1; }
    work=$(mktemp -d)
    trap 'stop_xserver_and_app; [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
}

# A picture whose every pixel differs from its neighbours, so that an edge one pixel off shows:
# FILE.ppm and FILE.bmp (24-bit), or the test fails.
smoke_distinct_picture() { # width height file-without-extension
    python3 - "$1" "$2" "$3.ppm" <<'PY' || { echo "FAIL: no picture"; exit 1; }
import sys
w, h = int(sys.argv[1]), int(sys.argv[2])
rows = bytearray()
for y in range(h):
    for x in range(w):
        rows += bytes(((x * 7) % 256, (y * 13) % 256, (x * 3 + y * 5) % 256))
open(sys.argv[3], "wb").write(b"P6 %d %d 255\n" % (w, h) + rows)
PY
    convert "$3.ppm" -type truecolor BMP3:"$3.bmp" || { echo "FAIL: no picture"; exit 1; }
}

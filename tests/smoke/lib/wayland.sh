# Sourced by the smoke tests that open windows in a Wayland compositor: weston on its X11 backend
# inside the private X server (its headless backend has no seat, so no pointer and no keyboard),
# driven by xdotool through that X server. Windows are found in weston's scene graph and pictured
# by its screenshooter, both of which need weston's --debug. Brings the X server helpers with it.
# Sets weston_pid, weston_scale, weston_width and weston_height (the output, logical), and for the window found last frame_x, frame_y, frame_width
# and frame_height (the surface with Qt's decorations) and win_x, win_y, win_width and win_height
# (the client area), all in logical pixels.
source "$(dirname "${BASH_SOURCE[0]}")/xserver.sh"

weston_pid=""
weston_scale=1
weston_width=0
weston_height=0

stop_weston() {
    if [ -n "$weston_pid" ]; then
        kill "$weston_pid" 2>/dev/null
        wait "$weston_pid" 2>/dev/null
    fi
    weston_pid=""
}

# weston puts its X window at the X server's origin, one device pixel per X pixel, so a logical
# point p of the output lies at p × scale on the X screen. weston follows the X pointer by its
# moves from where it last entered the window, so the X screen must be larger than the window:
# the pointer then enters it once from outside, and weston knows where it is. Each start has its
# own runtime folder, as root in CI has none.
start_weston() { # work_dir scale [WIDTHxHEIGHT]
    local size=${3:-960x720}
    weston_scale=$2
    weston_width=${size%x*}
    weston_height=${size#*x}
    export XDG_RUNTIME_DIR="$1/runtime-$2"
    export WAYLAND_DISPLAY=wayland-smoke
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
    weston --backend=x11-backend.so --use-pixman --width="$weston_width" --height="$weston_height" --scale="$2" \
        --socket="$WAYLAND_DISPLAY" --no-config --idle-time=0 --debug --log="$1/weston-$2.log" >/dev/null 2>&1 &
    weston_pid=$!
    # Ready once the desktop shell has put up its background.
    local ready=""
    for _ in $(seq 150); do
        scene | grep -q "background for output" && { ready=1; break; }
        kill -0 "$weston_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$ready" ] || { echo "FAIL: weston did not start"; cat "$1/weston-$2.log"; exit 1; }
    eval "$(xdotool getdisplaygeometry --shell)"
    xdotool mousemove $((WIDTH - 1)) $((HEIGHT - 1))
    sleep 0.1
    pointer_away
}

scene() { weston-debug scene-graph 2>/dev/null; }

# The window's place from the scene graph: the surface, and the part of it the client marks
# opaque, which is the client area without the decorations that Qt draws itself on Wayland.
find_window() { # title
    local places
    places=$(scene | awk -v title="top-level window '$1' of " '
        index($0, title) { found = 1; next }
        found && /View [0-9]+ \(/ { exit }
        found && /position: \(|opaque: \(/ { gsub(/[^0-9]+/, " "); split($0, v, " "); printf "%d %d %d %d ", v[1], v[2], v[3] - v[1], v[4] - v[2] }')
    read -r frame_x frame_y frame_width frame_height win_x win_y win_width win_height <<<"$places"
    [ -n "$win_height" ]
}

wait_window() { # title
    for _ in $(seq 150); do find_window "$1" && { sleep 0.7; return 0; }; sleep 0.1; done # the first paint
    echo "FAIL: the window \"$1\" did not appear"
    return 1
}

wait_window_gone() { # title
    for _ in $(seq 100); do (find_window "$1") || return 0; sleep 0.1; done
    echo "FAIL: the window \"$1\" stayed"
    return 1
}

# A pure Wayland client: without DISPLAY it cannot fall back to X11. The cursor theme is named, so
# that the pointer's shapes are known whatever the machine's default theme. Under the sanitizers the
# leak reports get whole stacks: the fast unwinder stops in Qt's Wayland libraries, and their
# suppressions could not see whose the memory is.
start_wayland_app() { # title log program [arguments...]
    local title=$1 log=$2
    shift 2
    env -u DISPLAY QT_QPA_PLATFORM=wayland XCURSOR_THEME=Adwaita XCURSOR_SIZE=24 \
        ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0"} "$@" >"$log" 2>&1 &
    app_pid=$!
    wait_window "$title" || { cat "$log"; exit 1; }
}

# The pointer moves as the X server's, in device pixels.
pointer_to() { # x y, logical
    xdotool mousemove $(($1 * weston_scale)) $(($2 * weston_scale))
}

# The middle of the desktop shell's panel, where no window comes.
pointer_away() {
    pointer_to $((weston_width / 2)) 8
    sleep 0.1
}

drag() { # x1 y1 x2 y2, logical
    pointer_to "$1" "$2"
    sleep 0.1
    xdotool mousedown 1
    for step in 1 2 3 4 5 6 7 8; do
        pointer_to $(($1 + ($3 - $1) * step / 8)) $(($2 + ($4 - $2) * step / 8))
        sleep 0.03
    done
    xdotool mouseup 1
    sleep 0.2
}

click_at() { # x y, logical
    pointer_to "$1" "$2"
    sleep 0.1
    xdotool click 1
}

# The whole output in device pixels as weston composes it, the pointer included.
weston_shot() { # file
    local dir
    dir=$(mktemp -d "$(cd "$(dirname "$1")" && pwd)/shot.XXXXXX")
    (cd "$dir" && XDG_PICTURES_DIR="$dir" weston-screenshooter >/dev/null 2>&1)
    mv "$dir"/*.png "$1" 2>/dev/null
    rm -rf "$dir"
    [ -s "$1" ]
}

# Part of a screenshot in logical pixels, cut from the device pixels.
cut_logical() { # shot x y width height out
    local s=$weston_scale
    convert "$1" -crop "$(($4 * s))x$(($5 * s))+$(($2 * s))+$(($3 * s))" +repage "$6"
}

# The cursor view's place in the scene graph: x y width height, logical.
cursor_place() {
    scene | awk '/role wl_pointer-cursor/ { found = 1; next }
        found && /position: \(/ { gsub(/[^0-9]+/, " "); split($0, v, " "); print v[1], v[2], v[3] - v[1], v[4] - v[2]; exit }'
}

# Whether the pointer's pixels on a screenshot are the theme's image NAME drawn over the same place
# on a screenshot without the pointer. Qt loads the theme's image at its nominal size times the
# scale and hands weston the buffer at that scale, so each device pixel is one pixel of the image.
# Of the shapes a crop line could show, NAME must be the one that comes nearest, and near enough.
cursor_is() { # name place shot-with-pointer shot-without-pointer
    local x y w h
    read -r x y w h <<<"$2"
    [ -n "$h" ] || { echo "no cursor in the scene graph"; return 1; }
    cut_logical "$3" "$x" "$y" "$w" "$h" "$3.cursor.png"
    cut_logical "$4" "$x" "$y" "$w" "$h" "$4.cursor.png"
    convert "$3.cursor.png" -depth 8 rgb:"$3.cursor.rgb" && convert "$4.cursor.png" -depth 8 rgb:"$4.cursor.rgb" || return 1
    python3 - "$1" "$3.cursor.rgb" "$4.cursor.rgb" $((w * weston_scale)) $((h * weston_scale)) "$weston_scale" <<'PY'
import os, struct, sys

want, with_path, without_path = sys.argv[1:4]
w, h, scale = int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
shown, bare = open(with_path, "rb").read(), open(without_path, "rb").read()
theme = "/usr/share/icons/Adwaita/cursors"


def xcursor(name, size):
    """The ARGB image of the given nominal size from an Xcursor file, premultiplied."""
    data = open(os.path.join(theme, name), "rb").read()
    _, header, _, count = struct.unpack_from("<4sIII", data, 0)
    for i in range(count):
        kind, subtype, pos = struct.unpack_from("<III", data, header + 12 * i)
        if kind == 0xFFFD0002 and subtype == size:
            _, _, _, _, iw, ih = struct.unpack_from("<IIIIII", data, pos)
            return iw, ih, struct.unpack_from("<%dI" % (iw * ih), data, pos + 36)
    return None


def error(name):
    image = xcursor(name, 24 * scale)
    if not image or image[0] != w or image[1] != h:
        return float("inf")
    total = 0
    for i, argb in enumerate(image[2]):
        a = argb >> 24
        for c in range(3):
            src = (argb >> (16 - 8 * c)) & 255
            expected = src + bare[3 * i + c] * (255 - a) / 255
            total += abs(shown[3 * i + c] - expected)
    return total / (3 * w * h)


shapes = ["left_ptr", "sb_h_double_arrow", "sb_v_double_arrow", "bd_double_arrow", "fd_double_arrow"]
errors = {name: error(name) for name in shapes}
best = min(errors, key=errors.get)
if best != want or errors[want] > 2:
    sys.exit("the pointer shows %s (mean error %.2f), expected %s (%.2f)" % (best, errors[best], want, errors[want]))
PY
}

#!/usr/bin/env bash
# The widget as a screen reader meets it over the real AT-SPI bus: the undo example under a private
# X server and a private D-Bus session with the accessibility bus. The tree is walked to one canvas
# named "Picture crop" without children, its value text read, a key pressed by the X server, and
# the text change that announces the new crop awaited. Then the in-process event test runs with
# Qt's bridge active, which it cannot be offscreen.
#   accessibility.sh BUILD_DIR
set -uo pipefail

build=${1:?usage: accessibility.sh BUILD_DIR}
program="$build/examples/undo-crop"
unit="$build/tests/test_snipview_accessible"
# The system's interpreter: pyatspi comes as a Debian package.
python=/usr/bin/python3

for tool in dbus-run-session /usr/libexec/at-spi-bus-launcher $python; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is missing (dbus, at-spi2-core)"; exit 77; }
done
$python -c 'import pyatspi' 2>/dev/null || { echo "SKIP: python3-pyatspi is not installed"; exit 77; }
# A session bus of its own, so that nothing of the machine's desktop answers.
if [ -z "${SNIPVIEW_A11Y_SESSION:-}" ]; then
    SNIPVIEW_A11Y_SESSION=1 exec dbus-run-session -- bash "$0" "$@"
fi

source "$(dirname "$0")/lib/xserver.sh"
smoke_begin "$program" xdotool
[ -x "$unit" ] || { echo "FAIL: $unit not built"; exit 1; }

$python - "$work/picture.ppm" <<'PY'
import sys
w, h = 1600, 1200
open(sys.argv[1], "wb").write(b"P6 %d %d 255\n" % (w, h) + bytes(w * h * 3))
PY

start_xserver "$work"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
start_app "Undo crop" "$work/app.log" "$program" "$work/picture.ppm"
xdotool windowfocus --sync "$window" 2>/dev/null

$python - <<'PY' || { echo "--- the program's log:"; cat "$work/app.log"; exit 1; }
import subprocess, sys, time
import pyatspi
from gi.repository import GLib

def fail(message):
    print("FAIL: " + message)
    sys.exit(1)

def walk(node):
    yield node
    for child in node:
        if child is not None:
            yield from walk(child)

app = None
for _ in range(50):
    desktop = pyatspi.Registry.getDesktop(0)
    app = next((a for a in desktop if a is not None and a.name == "undo-crop"), None)
    if app is not None:
        break
    time.sleep(0.2)
if app is None:
    fail("the program is not on the accessibility bus")
canvases = [n for n in walk(app) if n.getRole() == pyatspi.ROLE_CANVAS]
if len(canvases) != 1:
    fail("%d canvases in the tree: %s" % (len(canvases), [n.getRoleName() for n in walk(app)]))
view = canvases[0]
if view.name != "Picture crop":
    fail("the canvas is named %r" % view.name)
if "Arrow keys" not in view.description:
    fail("the description lists no keys: %r" % view.description)
if view.childCount != 0:
    fail("the canvas shows %d internal children" % view.childCount)
text = view.queryText()
value = text.getText(0, -1)
if value != "x 0, y 0, 1600 by 1200 pixels":
    fail("the value text is %r" % value)
action = view.queryAction()
bindings = {action.getName(i): action.getKeyBinding(i) for i in range(action.nActions)}
if bindings.get("Narrow") != "Ctrl+Left":
    fail("no Narrow action on Ctrl+Left: %s" % bindings)
print("ok: a canvas \"Picture crop\" without children, value %r, %d actions" % (value, len(bindings)))

announced = []
def on_text(event):
    if event.source.getRole() == pyatspi.ROLE_CANVAS:
        announced.append(event.any_data)
        pyatspi.Registry.stop()
pyatspi.Registry.registerEventListener(on_text, "object:text-changed:insert")
GLib.timeout_add(500, lambda: subprocess.call(["xdotool", "key", "ctrl+Left"]) and False)
GLib.timeout_add(8000, lambda: pyatspi.Registry.stop() and False)
pyatspi.Registry.start()
expected = "x 0, y 0, 1599 by 1200 pixels"
if announced != [expected]:
    fail("after Ctrl+Left the bus carried %r, not the new crop %r" % (announced, expected))
if text.getText(0, -1) != expected:
    fail("the value text stayed %r" % text.getText(0, -1))
print("ok: Ctrl+Left announced %r" % expected)
PY
stop_xserver_and_app
app_pid="" xserver_pid=""

# The events in process, with Qt's bridge on the bus active.
start_xserver "$work"
if ! QT_QPA_PLATFORM=xcb "$unit" >"$work/unit.log" 2>&1 || grep -q SKIPPED "$work/unit.log"; then
    echo "FAIL: the in-process accessibility test under X:"
    cat "$work/unit.log"
    exit 1
fi
echo "ok: $(grep -c '^\[       OK \]' "$work/unit.log") in-process accessibility tests with the bridge active"

#!/usr/bin/env bash
# The QML tests on the OpenGL scene graph: a private X server, Mesa's software rasterizer, and
# the renderer's own report that it drew with OpenGL on llvmpipe.
#   opengl.sh TEST_PROGRAM ARGUMENTS...
set -uo pipefail
runner=$1
shift

source "$(dirname "$0")/../smoke/lib/xserver.sh"
smoke_begin "$runner" xdotool
start_xserver "$work"
QT_QPA_PLATFORM=xcb QSG_RHI_BACKEND=opengl QSG_INFO=1 LIBGL_ALWAYS_SOFTWARE=1 \
    "$runner" "$@" >"$work/log" 2>&1
rc=$?
cat "$work/log"
grep -qi "llvmpipe" "$work/log" || { echo "FAIL: not drawn with OpenGL on llvmpipe"; exit 1; }
exit $rc

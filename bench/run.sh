#!/usr/bin/env bash
# Runs every benchmark of the project against its yardstick and prints the ratios.
# Usage: bench/run.sh [BUILD_DIR]   (a Release build with -DSNIPVIEW_BUILD_BENCH=ON; or the
# CMake target "bench", which builds the benchmarks first). BENCH_QUICK=1 takes fewer rounds.
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
build=$(cd "$build" && pwd) || exit 1
quick=${BENCH_QUICK:+--quick}
status=0

if [ -x "$build/bench/bench_snipview" ]; then
    QT_QPA_PLATFORM=offscreen "$build/bench/bench_snipview" --memory $quick || status=1
else
    echo "bench_snipview not built"; status=1
fi

if [ -x "$build/bench/bench_first_use" ]; then
    QT_QPA_PLATFORM=offscreen "$build/bench/bench_first_use" $quick || status=1
else
    echo "bench_first_use not built"; status=1
fi

if [ -x "$build/bench/bench_formats" ]; then
    echo "== Qt's formats through the widget against QImageReader =="
    QT_QPA_PLATFORM=offscreen "$build/bench/bench_formats" $quick || status=1
fi

if [ -x "$build/bench/bench_quick" ]; then
    QT_QPA_PLATFORM=offscreen "$build/bench/bench_quick" --memory $quick || status=1
fi

if [ -x "$build/bench/bench_widget" ]; then
    QT_QPA_PLATFORM=offscreen "$build/bench/bench_widget" $quick || status=1
else
    echo "bench_widget not built"; status=1
fi

if [ -x "$build/bench/bench_async" ]; then
    QT_QPA_PLATFORM=offscreen "$build/bench/bench_async" $quick || status=1
fi

if [ -x "$build/bench/bench_jpeg" ]; then
    echo "== JPEG decode against djpeg =="
    "$build/bench/bench_jpeg" || status=1
fi

if [ -x "$build/bench/bench_orientation" ]; then
    echo "== EXIF orientation against memcpy =="
    QT_QPA_PLATFORM=offscreen "$build/bench/bench_orientation" $quick || status=1
fi

if [ -x "$build/bench/bench_turn" ]; then
    echo "== turning and straightening =="
    QT_QPA_PLATFORM=offscreen "$build/bench/bench_turn" $quick || status=1
fi

echo "== start-up =="
demo=$build/demo/SnipViewDemo
if [ ! -x "$demo" ]; then
    echo "start-up: demo not built ($demo)"
elif [ ! -x "$build/bench/bench_startup" ] || [ ! -x "$build/bench/bench_minimal_window" ]; then
    echo "start-up: bench_startup or bench_minimal_window not built"; status=1
elif ! command -v Xvfb >/dev/null; then
    echo "start-up: Xvfb not installed"; status=1
else
    # A display of our own; a black root, so that a window shows as painted once it is not black.
    for n in $(seq 90 130); do [ -e /tmp/.X$n-lock ] || { display=:$n; break; }; done
    Xvfb "$display" -screen 0 1920x1080x24 -br -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
    runs=15; [ -n "$quick" ] && runs=5
    # Against an empty window (the target), then against one with a line of text, which shows
    # how much of the difference is the font machinery that any window with text starts.
    DISPLAY=$display QT_QPA_PLATFORM=xcb "$build/bench/bench_startup" "$runs" \
        "SnipView Demo" "exec '$demo'" "Minimal Window" "exec '$build/bench/bench_minimal_window'" || status=1
    DISPLAY=$display QT_QPA_PLATFORM=xcb "$build/bench/bench_startup" "$runs" \
        "SnipView Demo" "exec '$demo'" "Minimal Window With Text" \
        "exec '$build/bench/bench_minimal_window' --text" || status=1
    kill "$xvfb"; wait "$xvfb" 2>/dev/null
fi
exit $status

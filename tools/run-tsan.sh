#!/usr/bin/env bash
# Builds the background loading's tests with the thread sanitizer in build-tsan/ and runs them;
# any report fails. Separate from run-tests.sh: the sanitizer's build of the whole tree is slow,
# and only these tests run threads of their own against the GUI thread.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${SNIPVIEW_JOBS:-$(nproc)}
dir=$top/build-tsan
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSNIPVIEW_TSAN=ON \
    -DSNIPVIEW_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$dir" -j "$jobs" --target test_snipview_async
# The JPEG preview's own reader runs instrumented here while libjpeg's decoding of the picture does
# not, so the preview comes after every row and the test that looks for it between them cannot
# see it: a matter of speed, which the other builds test.
TSAN_OPTIONS="suppressions=$top/tools/tsan.supp halt_on_error=1 exitcode=66" QT_QPA_PLATFORM=offscreen \
  "$dir/tests/test_snipview_async" --gtest_filter=-AsyncLoad.JpegPreviewIsTheReductionInTheFullPicturesGeometry

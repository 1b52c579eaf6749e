#!/usr/bin/env bash
# Builds an optimised tree with the benchmarks and runs them all; each prints its ratios.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh"
build="$top/build-release"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSNIPVIEW_BUILD_BENCH=ON >/dev/null
cmake --build "$build"
exec bash "$top/bench/run.sh" "$build"

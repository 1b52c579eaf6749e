#!/usr/bin/env bash
# Builds the demo program and starts it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" --target SnipViewDemo
exec "$top/build/demo/SnipViewDemo" "$@"

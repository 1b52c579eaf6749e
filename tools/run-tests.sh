#!/usr/bin/env bash
# Builds everything and runs the whole test suite twice: the normal build in build/, then the
# same tests built with the address, leak and undefined-behaviour sanitizers in build-asan/, where
# any sanitizer report fails its test. Ends with both ctest summaries.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh"
jobs=${SNIPVIEW_JOBS:-$(nproc)}  # fewer on a shared machine

# Configures only once, so a second run with nothing changed costs a no-op build and the tests.
configure() {
  local dir=$1
  shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$top" -B "$dir" -G Ninja "$@" >/dev/null
  fi
}

# Runs one tree's tests, keeping the summary line for the end; never stops the script.
summaries=()
failed=0
run_ctest() {
  local label=$1 dir=$2 log rc=0
  log=$(mktemp)
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600 </dev/null 2>&1 | tee "$log" || rc=$?
  summaries+=("$label: $(grep -E 'tests passed|No tests were found' "$log" | tail -n 1)")
  rm -f "$log"
  [ "$rc" -eq 0 ] || failed=1
}

configure "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$top/build" -j "$jobs"
run_ctest "normal build" "$top/build"

# Every report ends the process with a failure code; leaks are checked at exit. Set before the
# build too, since listing a test binary's tests runs it.
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=0:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$top/tools/lsan.supp:print_suppressions=0
configure "$top/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSNIPVIEW_SANITIZE=ON -DSNIPVIEW_BUILD_BENCH=OFF
cmake --build "$top/build-asan" -j "$jobs"
run_ctest "sanitizer build" "$top/build-asan"

echo
printf '%s\n' "${summaries[@]}"
exit "$failed"

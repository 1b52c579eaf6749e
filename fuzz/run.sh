#!/usr/bin/env bash
# fuzz/run.sh FORMAT SECONDS [JOBS]: builds the clang tree in build-fuzz/ if needed, gathers seeds
# from tests/data and the shared corpus, and fuzzes one reader for SECONDS with JOBS processes at
# once, going on after a crash so that one run collects all it finds.
# FORMAT is bmp, ico, jpeg, jpeg_preview (the preview's reader of the DC terms), emf, wmf, or any
# (the Qt faces' reader, which picks by content; seeded with fuzz/seeds-any/ too). Crashes land in
# build-fuzz/fuzz/artifacts-FORMAT/.
#
# Memory is part of what is fuzzed. The rule every reader keeps: no allocation beyond a small
# multiple of the bytes the file holds, plus the pixels of the picture it declares, which are
# themselves under the picture-size cap. The targets lower that cap to 2^22 pixels (16 MiB at 32
# bits; FuzzPictureSizeCap in fuzz/FuzzSupport.h), so that with inputs of at most 256 KiB:
#   -malloc_limit_mb=17  any single allocation of 17 MiB or more, just above one picture at the cap,
#                        is a finding (an oom- file with the allocating stack);
#   -rss_limit_mb=256    so is a process past 256 MiB: about 100 MiB of Qt, fonts and the
#                        sanitizer's own memory, a 32 MiB quarantine of freed blocks (set below),
#                        and what a picture at the cap takes at the most to decode and draw at its
#                        natural size: its 16 MiB and the target's, and up to five more of either
#                        for a metafile's raster operation over the whole picture.
# An excess is kept as a finding, like a crash, not dropped as noise.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
format=${1:?format: bmp ico jpeg jpeg_preview emf wmf any}
seconds=${2:?seconds}
jobs=${3:-1}
build=$top/build-fuzz
corpus_dir=${SNIPVIEW_CORPUS_DIR:-$top/../shared/corpus}

# Inputs up to 256 KiB: enough for every structure the readers know, small enough to stay fast.
max_len=262144
case $format in
  bmp)  patterns=(-iname '*.bmp') ;;
  ico)  patterns=(-iname '*.ico' -o -iname '*.cur') ;;
  jpeg|jpeg_preview) patterns=(-iname '*.jpg' -o -iname '*.jpeg') ;;
  emf)  patterns=(-iname '*.emf') ;;
  wmf)  patterns=(-iname '*.wmf') ;;
  any)  patterns=(-iname '*.png' -o -iname '*.gif' -o -iname '*.webp' -o -iname '*.tif*' -o -iname '*.svg'
                  -o -iname '*.ppm' -o -iname '*.bmp' -o -iname '*.ico' -o -iname '*.jpg' -o -iname '*.wmf') ;;
  *) echo "unknown format $format" >&2; exit 2 ;;
esac

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DSNIPVIEW_BUILD_FUZZ=ON -DSNIPVIEW_BUILD_BENCH=OFF >/dev/null
fi
# A tree caught mid-edit need not stop a long run: the last good binary fuzzes on.
# Runs started side by side take turns at building the one tree.
if ! flock "$build/.build-lock" cmake --build "$build" --target "fuzz_$format" >"$build/fuzz-build-$format.log" 2>&1; then
  [ -x "$build/fuzz/fuzz_$format" ] || { cat "$build/fuzz-build-$format.log" >&2; exit 1; }
  echo "build failed (see $build/fuzz-build-$format.log); fuzzing the previous fuzz_$format" >&2
fi

work=$build/fuzz
seeds=$work/seeds-$format
mkdir -p "$seeds" "$work/corpus-$format" "$work/artifacts-$format"
# Seeds are named by content, since different folders hold files of the same name; those larger
# than the input cap would be cut anyway. The kept regression inputs join them.
seed_dirs=("$top/tests/data")
[ "$format" = any ] && seed_dirs+=("$top/fuzz/seeds-any")
[ -d "$corpus_dir" ] && seed_dirs+=("$corpus_dir")
find "${seed_dirs[@]}" -type f \( "${patterns[@]}" \) -size -$((max_len / 1024))k -print0 |
  while IFS= read -r -d '' f; do cp -f "$f" "$seeds/$(sha1sum <"$f" | cut -c1-16)"; done

# libFuzzer may write its logs into the current directory, one per format here.
mkdir -p "$work/logs-$format"
cd "$work/logs-$format"
export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS=suppressions=$top/tools/lsan.supp
# The sanitizer's default quarantine of 256 MiB would hide any RSS limit near the rule.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=32
exec "$work/fuzz_$format" "$work/corpus-$format" "$seeds" \
  -max_len=$max_len -timeout=5 -malloc_limit_mb=17 -rss_limit_mb=256 -max_total_time="$seconds" \
  -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
  -artifact_prefix="$work/artifacts-$format/" -print_final_stats=1

#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds examples/consumer from a copy against that
# prefix alone, runs it offscreen on a real picture (load, crop, save) and checks the pixels saved.
. "$(dirname "$0")/common.sh"

cp -r "$source/examples/consumer" "$work/consumer"
cmake -S "$work/consumer" -B "$work/consumer-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$work/configure.log"
cmake --build "$work/consumer-build" >"$work/build.log"
if found=$(refer_to_tree "$work/consumer-build/compile_commands.json" "$work/consumer-build/build.ninja") && [ -n "$found" ]; then
  echo "the consumer's build reaches into the package's tree: $found"
  exit 1
fi
if ! prints "libsnipview.so.1 => $prefix/" ldd "$work/consumer-build/snipview-consumer"; then
  echo "the consumer does not load the installed library:"
  ldd "$work/consumer-build/snipview-consumer"
  exit 1
fi

# At scale 1 every rectangle is on the grid, so the region is exactly the picture's pixels there.
"$work/consumer-build/snipview-consumer" "$corpus/bmp/bmpsuite/g/rgb24.bmp" --crop 10,20,100,40 \
  --save "$work/region.png"
convert "$corpus/bmp/bmpsuite/reference-png/rgb24.png" -crop 100x40+10+20 +repage "$work/expected.png"
size=$(identify -format '%wx%h' "$work/region.png")
[ "$size" = 100x40 ] || { echo "region is $size, expected 100x40"; exit 1; }
differing=$(compare -metric AE "$work/region.png" "$work/expected.png" null: 2>&1) || true
[ "$differing" = 0 ] || { echo "$differing pixels differ from the reference"; exit 1; }
# A 16:9 choice fits the selection before the region is taken: at scale 1 the width is within
# 16/9 picture pixels of 16/9 of the height.
"$work/consumer-build/snipview-consumer" "$corpus/bmp/bmpsuite/g/rgb24.bmp" --aspect 16:9 --save "$work/wide.png"
wide=$(identify -format '%w %h' "$work/wide.png")
w=${wide% *} h=${wide#* }
awk -v w="$w" -v h="$h" 'BEGIN { r = 16 / 9; d = w - r * h; exit !((d < 0 ? -d : d) <= r && h > 0) }' ||
  { echo "the 16:9 region is ${w}x${h}"; exit 1; }
echo "consumer built against $prefix alone; its region matches the reference pixel for pixel, its 16:9 one is ${w}x${h}"

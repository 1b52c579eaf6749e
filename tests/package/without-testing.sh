#!/usr/bin/env bash
# Configures and builds a fresh tree with BUILD_TESTING off and GoogleTest, Google Benchmark and
# Doxygen hidden from CMake, as a packager's machine with Qt, libjpeg and libpng alone: the
# library, the Designer plugin and the demo build and install, and nothing of the tests does.
. "$(dirname "$0")/common.sh"
fresh=$work/build

cmake -S "$source" -B "$fresh" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_Doxygen=ON >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; echo "configuring without the test frameworks failed"; exit 1; }
targets=$(ninja -C "$fresh" -t targets all)
if grep -E '^(tests|bench|tools|examples)/' <<<"$targets" | grep -vE '\.(cmake|txt)' | head -n 5 | grep .; then
  echo "BUILD_TESTING=OFF still builds the targets above"
  exit 1
fi
cmake --build "$fresh" -j "${SNIPVIEW_JOBS:-4}" >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log"; exit 1; }
cmake --install "$fresh" --prefix "$work/fresh-prefix" >"$work/install.log"
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$fresh/CMakeCache.txt")
for path in "$libdir/libsnipview.so.1" bin/SnipViewDemo "$libdir/qt6/plugins/designer/libsnipviewdesigner.so" \
  include/SnipView/SnipViewWidget.h share/man/man1/SnipViewDemo.1.gz; do
  [ -e "$work/fresh-prefix/$path" ] || { echo "not installed: $path"; exit 1; }
done
echo "built and installed the library, the Designer plugin and the demo without GoogleTest, Google Benchmark and Doxygen"

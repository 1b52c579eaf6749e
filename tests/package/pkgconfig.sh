#!/usr/bin/env bash
# Installs the build into a temporary prefix and compiles, links and runs a one-file program with
# the flags that pkg-config gives for snipview there.
. "$(dirname "$0")/common.sh"

export PKG_CONFIG_PATH=$libdir/pkgconfig
flags=$(pkg-config --cflags --libs snipview)
case "$flags" in
  *"$build"* | *"$source"*) echo "pkg-config names the package's tree: $flags"; exit 1 ;;
esac
c++ -std=c++17 "$source/tests/package/one-file.cpp" -o "$work/one-file" $flags -Wl,-rpath,"$libdir"
"$work/one-file"
echo "compiled with: $flags"

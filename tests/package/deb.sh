#!/usr/bin/env bash
# Builds the Debian packages with cpack and holds them to what Debian asks: lintian --pedantic
# with no error, no warning and only the informational tags that the README lists; each
# package's files, relations and control files; stripped, hardened binaries. Then unpacks them
# into a throw-away root and builds and runs the consumer example against that root alone.
. "$(dirname "$0")/common.sh"

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
failures=0
fail() {
  echo "$*"
  failures=$((failures + 1))
}
deb_of() { echo "$work/deb/$1_${version}_$(dpkg --print-architecture).deb"; }
# Whether the output of a command holds an extended regular expression; read whole, so that no
# early exit of grep breaks the pipe.
prints() {
  local output
  output=$("${@:2}" 2>&1) || true
  grep -qE -- "$1" <<<"$output"
}

lintian --pedantic --display-info --display-experimental --tag-display-limit 0 "$work"/deb/*.deb \
  >"$work/lintian.txt" 2>"$work/lintian.err" || true
if grep -E '^[EW]: ' "$work/lintian.txt"; then
  fail "lintian reports errors or warnings (above)"
fi
# The README's table of the tags that remain: "| `tag` | package | reason |".
awk -F'|' '/^\| `[a-z0-9-]+` \| [a-z0-9-]+ \|/ { gsub(/[` ]/, "", $2); gsub(/ /, "", $3); print $3 " " $2 }' \
  "$source/README.md" | sort -u >"$work/listed"
awk '/^[IPX]: / { sub(/:$/, "", $2); print $2 " " $3 }' "$work/lintian.txt" | sort -u >"$work/emitted"
if ! diff -u "$work/listed" "$work/emitted" >"$work/tags.diff"; then
  cat "$work/tags.diff"
  fail "lintian's informational tags (+) differ from those the README lists (-)"
fi

# Every file of each package matches one of its patterns, and every pattern matches a file.
set -f # the patterns are globs over the package's paths, not over this machine's
usrlib=/usr/lib/$arch
declare -A patterns=(
  [libsnipview1]="$usrlib/libsnipview.so.1 $usrlib/libsnipview.so.1.0.0"
  [libsnipview-dev]="/usr/include/SnipView/SnipViewWidget.h /usr/include/SnipView/SnipViewExport.h
    $usrlib/libsnipview.so $usrlib/cmake/SnipView/SnipView*.cmake $usrlib/pkgconfig/snipview.pc
    /usr/share/doc/libsnipview-dev/html/index.html /usr/share/doc/libsnipview-dev/html/threads.html
    /usr/share/doc/libsnipview-dev/html/* /usr/share/doc-base/libsnipview-dev.libsnipview-manual"
  [snipview-demo]="/usr/bin/SnipViewDemo /usr/share/applications/snipviewdemo.desktop
    /usr/share/icons/hicolor/64x64/apps/snipviewdemo.png /usr/share/man/man1/SnipViewDemo.1.gz"
  [libsnipview-designer]="$usrlib/qt6/plugins/designer/libsnipviewdesigner.so"
  [qml6-module-snipview]="$usrlib/qt6/qml/SnipView/libsnipviewquickplugin.so $usrlib/qt6/qml/SnipView/qmldir
    $usrlib/qt6/qml/SnipView/snipviewquickplugin.qmltypes /usr/share/doc/qml6-module-snipview/examples/main.qml
    /usr/share/doc/qml6-module-snipview/examples/main.cpp"
)
# The Python module, where the build has it.
pydir=/usr/lib/python3/dist-packages
python=$(sed -n 's/^SNIPVIEW_PYTHON_EXECUTABLE:FILEPATH=//p' "$build/CMakeCache.txt")
module=""
if grep -q '^SNIPVIEW_PYTHON:BOOL=ON' "$build/CMakeCache.txt"; then
  module=$pydir/snipview$("$python" -c "import sysconfig; print(sysconfig.get_config_var('EXT_SUFFIX'))")
  patterns[python3-snipview]="$module $pydir/snipview.pyi $pydir/PyQt6/uic/widget-plugins/snipview.py"
fi
for package in "${!patterns[@]}"; do
  deb=$(deb_of "$package")
  [ -f "$deb" ] || { fail "no package $package"; continue; }
  wanted="${patterns[$package]} /usr/share/doc/$package/copyright /usr/share/doc/$package/changelog.gz"
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./|/|' >"$work/$package.files"
  while read -r path; do
    matched=0
    for pattern in $wanted; do
      # shellcheck disable=SC2053 # the pattern is a glob on purpose
      [[ $path == $pattern ]] && matched=1 && break
    done
    [ $matched = 1 ] || fail "$package holds $path, which belongs elsewhere"
  done <"$work/$package.files"
  for pattern in $wanted; do
    found=0
    while read -r path; do
      # shellcheck disable=SC2053
      [[ $path == $pattern ]] && found=1 && break
    done <"$work/$package.files"
    [ $found = 1 ] || fail "$package lacks $pattern"
  done
done
set +f

field() { dpkg-deb -f "$(deb_of "$1")" "$2"; }
recommends="qt6-wayland, adwaita-icon-theme | dmz-cursor-theme"
for package in libsnipview1 snipview-demo libsnipview-designer qml6-module-snipview; do
  [ "$(field $package Recommends)" = "$recommends" ] || fail "$package recommends '$(field $package Recommends)'"
done
[ -z "$(field libsnipview-dev Recommends)" ] || fail "libsnipview-dev recommends '$(field libsnipview-dev Recommends)'"
relation_cases=(
  "libsnipview1|libqt6widgets6 ("
  "libsnipview-dev|libsnipview1 (= $version)"
  "libsnipview-dev|qt6-base-dev"
  "snipview-demo|libqt6widgets6 ("
  "libsnipview-designer|libsnipview1 (>= $version)"
  "qml6-module-snipview|libqt6quick6 ("
  "qml6-module-snipview|qml6-module-qtquick"
)
if [ -n "$module" ]; then
  pyversion=$("$python" -c "import sys; print('%d.%d' % sys.version_info[:2])")
  relation_cases+=("python3-snipview|libsnipview1 (>= $version)" "python3-snipview|python3-pyqt6"
    "python3-snipview|python3 (>= $pyversion~)" "python3-snipview|libqt6widgets6 (")
fi
for row in "${relation_cases[@]}"; do
  package=${row%%|*} wanted=${row#*|}
  case "$(field "$package" Depends)" in
    *"$wanted"*) ;;
    *) fail "$package does not depend on '$wanted': $(field "$package" Depends)" ;;
  esac
done

# The library's package says which package provides the SONAME and has ldconfig run by a
# trigger; no package has maintainer scripts.
dpkg-deb -e "$(deb_of libsnipview1)" "$work/control-lib"
[ "$(cat "$work/control-lib/shlibs")" = "libsnipview 1 libsnipview1 (>= $version)" ] ||
  fail "shlibs: $(cat "$work/control-lib/shlibs")"
grep -qx 'activate-noawait ldconfig' "$work/control-lib/triggers" || fail "no ldconfig trigger"
for package in "${!patterns[@]}"; do
  dpkg-deb -e "$(deb_of "$package")" "$work/control-$package"
  for script in preinst postinst prerm postrm; do
    [ ! -e "$work/control-$package/$script" ] || fail "$package has a $script"
  done
done

# Into the throw-away root: every package unpacked, as dpkg would place the files.
root=$work/root
for deb in "$work"/deb/*.deb; do
  dpkg-deb -x "$deb" "$root"
done
# Each binary stripped, with read-only relocations bound at start, a stack protector, and the
# checked string functions where it uses any.
binaries=("$root$usrlib/libsnipview.so.1.0.0" "$root/usr/bin/SnipViewDemo" "$root$usrlib/qt6/plugins/designer/libsnipviewdesigner.so"
  "$root$usrlib/qt6/qml/SnipView/libsnipviewquickplugin.so")
[ -z "$module" ] || binaries+=("$root$module")
for binary in "${binaries[@]}"; do
  name=${binary#"$root"}
  prints ', stripped' file -b "$binary" || fail "$name is not stripped"
  prints 'BIND_NOW' readelf -d "$binary" || fail "$name is not linked with -z now"
  prints 'GNU_RELRO' readelf -lW "$binary" || fail "$name is not linked with -z relro"
  prints ' U __stack_chk_fail' nm -D "$binary" || fail "$name has no stack protector"
  ! prints '\.comment' readelf -S "$binary" || fail "$name keeps its .comment section"
done
for binary in "${binaries[@]:0:2}"; do
  prints ' U __[a-z]+_chk@' nm -D "$binary" || fail "${binary#"$root"} calls no checked function (_FORTIFY_SOURCE)"
done
# The plugin finds the library beside it in whatever root it is unpacked to.
plugin=$root$usrlib/qt6/plugins/designer/libsnipviewdesigner.so
prints "libsnipview.so.1 => $root$usrlib/" ldd "$plugin" || fail "the Designer plugin does not find the packaged library"

# The module imports from the root alone and loads the packaged library.
if [ -n "$module" ]; then
  (cd "$work" && PYTHONNOUSERSITE=1 PYTHONDONTWRITEBYTECODE=1 PYTHONPATH=$root$pydir LD_LIBRARY_PATH=$root$usrlib \
    "$python" -c "import snipview, sys; sys.exit(not snipview.__file__.startswith('$root/'))") ||
    fail "the packaged Python module does not import from the root"
fi

# The qml tool finds the packaged module in the root by QML_IMPORT_PATH, as under /usr without
# it, and runs the packaged example until it is stopped.
qml_root=$root$usrlib/qt6/qml
printf 'import QtQuick\nimport SnipView\nSnipView { Component.onCompleted: { console.log("loaded " + asynchronous); Qt.quit() } }\n' \
  >"$work/probe.qml"
QT_QPA_PLATFORM=offscreen QML_IMPORT_TRACE=1 QML_IMPORT_PATH=$qml_root timeout 60 /usr/lib/qt6/bin/qml "$work/probe.qml" \
  >"$work/probe.log" 2>&1 || { cat "$work/probe.log"; fail "the qml tool did not run the packaged module"; }
grep -q "loaded true" "$work/probe.log" || fail "the packaged SnipView did not load"
grep -q "$qml_root/SnipView" "$work/probe.log" || fail "the module did not come from the packages' QML folder"
QT_QPA_PLATFORM=offscreen QML_IMPORT_PATH=$qml_root timeout 5 /usr/lib/qt6/bin/qml \
  "$root/usr/share/doc/qml6-module-snipview/examples/main.qml" -- --picture "$corpus/bmp/bmpsuite/g/rgb24.bmp" \
  >"$work/example.log" 2>&1 && rc=0 || rc=$?
[ "$rc" = 124 ] || { cat "$work/example.log"; fail "the packaged example did not keep running"; }

cp -r "$source/examples/consumer" "$work/consumer"
cmake -S "$work/consumer" -B "$work/consumer-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$root/usr" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/consumer-build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
consumer=$work/consumer-build/snipview-consumer
prints "libsnipview.so.1 => $root$usrlib/" ldd "$consumer" || fail "the consumer does not load the packaged library"
"$consumer" "$corpus/bmp/bmpsuite/g/rgb24.bmp" --crop 10,20,100,40 --save "$work/region.png"
size=$(identify -format '%wx%h' "$work/region.png")
[ "$size" = 100x40 ] || fail "the consumer built against the packages saved a ${size} region, not 100x40"

[ "$failures" = 0 ] || exit 1
echo "packages: $(cd "$work/deb" && ls ./*.deb | tr '\n' ' ')"
echo "lintian --pedantic: no error, no warning; information: $(tr '\n' ';' <"$work/emitted")"
echo "the consumer built against the unpacked packages alone and took a ${size} region"

#!/usr/bin/env bash
# Builds the Debian package with cpack and checks that it holds what cmake --install puts in place.
. "$(dirname "$0")/common.sh"

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/deb/snipview_*.deb)
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
for path in /usr/lib/libsnipview.so.1 /usr/include/SnipView/SnipViewWidget.h /usr/include/SnipView/SnipViewExport.h \
  /usr/lib/cmake/SnipView/SnipViewConfig.cmake /usr/lib/cmake/SnipView/SnipViewConfigVersion.cmake \
  /usr/lib/pkgconfig/snipview.pc /usr/bin/SnipViewDemo /usr/share/applications/snipviewdemo.desktop \
  /usr/share/icons/hicolor/64x64/apps/snipviewdemo.png; do
  grep -qx "$path" "$work/contents" || { echo "missing from the package: $path"; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in
  *libqt6widgets6*) ;;
  *) echo "the package does not depend on Qt's widgets library: $depends"; exit 1 ;;
esac
echo "$(basename "$deb"): $(wc -l <"$work/contents") entries; Depends: $depends"

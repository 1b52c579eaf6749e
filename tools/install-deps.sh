#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need; does nothing when all are there.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev libgl-dev qt6-image-formats-plugins libqt6svg6
  qt6-tools-dev qt6-tools-dev-tools libqt6opengl6-dev
  qt6-declarative-dev qt6-declarative-dev-tools qml-qt6 libgl1-mesa-dri
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-templates
  qml6-module-qtquick-controls qml6-module-qtquick-layouts qml6-module-qtquick-dialogs
  qml6-module-qttest
  libjpeg62-turbo-dev libjpeg-turbo-progs libpng-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool imagemagick x11-apps
  qt6-wayland weston adwaita-icon-theme python3
  fonts-liberation2
  doxygen
  dpkg-dev file binutils lintian abigail-tools
  dbus-daemon at-spi2-core python3-pyatspi
  python3-pyqt6 pyqt6-dev pyqt6-dev-tools sip-tools python3-pyqtbuild python3-pytest python3-pytestqt mypy
)
if [ "${1:-}" = "--with-fuzz" ]; then
  packages+=(clang libclang-rt-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"

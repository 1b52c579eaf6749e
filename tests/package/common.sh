# Shared by the package tests: arguments, the sanitizer skip and a temporary install prefix.
#   BUILD_DIR SOURCE_DIR CORPUS_DIR SANITIZE
set -euo pipefail
build=$1 source=$2 corpus=$3 sanitize=$4

# An installed library built with the sanitizers needs their runtime loaded before anything
# else, which a plain outside program does not do; the normal build runs these tests.
if [ "$sanitize" = ON ]; then
  echo "skipped: the package is checked in the normal build; a sanitizer build's library needs the sanitizer runtime preloaded"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
# Where the library and its pkg-config file went under the prefix (the multiarch folder on Debian).
libdir=$prefix/$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
export QT_QPA_PLATFORM=offscreen

# Whether the output of a command holds an extended regular expression; read whole, so that an
# early exit of grep cannot break the command's pipe.
prints() {
  local output
  output=$("${@:2}" 2>&1) || true
  grep -qE -- "$1" <<<"$output"
}

# Fails when a file of the consumer's build names the source or build tree of the package.
refer_to_tree() {
  grep -rlF -e "$build" -e "$source" "$@" 2>/dev/null | head -n 1
}

#!/usr/bin/env bash
# Compares the built libsnipview with the ABI stored for its SONAME (an abidw dump of the first
# release with that SONAME): fails on a removed or changed function or variable, and on any change
# of the widget class's size, base or virtual table; additions pass and are listed. A library with
# a SONAME that has no stored dump is a new major version and has nothing to keep.
#   abi.sh LIBRARY SOURCE_DIR SANITIZE [--store]   (--store writes the dump for LIBRARY's SONAME)
set -euo pipefail
library=$1 source=$2 sanitize=$3
here=$source/tests/abi

# The sanitizers add their own symbols and types; the normal build holds the ABI.
if [ "$sanitize" = ON ]; then
  echo "skipped: the ABI is checked in the normal build; a sanitizer build's library differs on purpose"
  exit 77
fi
if ! readelf -S "$library" | grep -q '\.debug_info'; then
  echo "skipped: $library has no debug information (build it as RelWithDebInfo or Debug)"
  exit 77
fi

# Exported interfaces only, without source locations and build folders, so that the dump changes
# only with the ABI.
dump() {
  abidw --exported-interfaces-only --suppressions "$here/private.abignore" --drop-undefined-syms \
    --no-corpus-path --no-comp-dir-path --no-show-locs "$1"
}
soname=$(readelf -d "$library" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
stored=$here/$soname.abi
if [ "${4:-}" = --store ]; then
  dump "$library" >"$stored"
  echo "stored the ABI of $library as $stored"
  exit 0
fi
if [ ! -f "$stored" ]; then
  echo "$soname is a new SONAME: no earlier release to stay compatible with ($(cd "$here" && ls ./*.abi))."
  echo "Store the ABI of its first release: bash tests/abi/abi.sh $library $source OFF --store"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dump "$library" >"$work/built.abi"
status=0
abidiff --suppressions "$here/private.abignore" "$stored" "$work/built.abi" >"$work/report" || status=$?
failed=0
# Bit 1: abidiff failed; bit 2: wrong usage; bit 8: an incompatible change.
if ((status & 3)); then
  cat "$work/report"
  echo "abidiff could not compare (status $status)"
  exit 1
fi
if ((status & 8)) || grep -E 'changes summary: .*\b[1-9][0-9]* (Removed|Changed)' "$work/report" >/dev/null; then
  failed=1
fi

# The class: its size, its base class and the size of its virtual table. An override keeps all
# three; a new data member or a new virtual function changes one.
layout() {
  local abi=$1 block base
  block=$(awk "/<class-decl name='SnipViewWidget' size-in-bits=/,/<\/class-decl>/" "$abi")
  base=$(sed -n "s/.*<base-class [^>]*type-id='\([^']*\)'.*/\1/p" <<<"$block" | head -n 1)
  echo "size in bits: $(sed -n "s/.*<class-decl name='SnipViewWidget' size-in-bits='\([0-9]*\)'.*/\1/p" <<<"$block" | head -n 1)"
  echo "base class: $(sed -n "s/.*<class-decl name='\([^']*\)'[^>]* id='$base'.*/\1/p" "$abi" | head -n 1)"
  echo "virtual table bytes: $(sed -n "s/.*<elf-symbol name='_ZTV14SnipViewWidget' size='\([0-9]*\)'.*/\1/p" "$abi")"
}
layout "$stored" >"$work/layout.stored"
layout "$work/built.abi" >"$work/layout.built"
if ! diff "$work/layout.stored" "$work/layout.built" >"$work/layout.diff"; then
  echo "SnipViewWidget's layout changed (< stored, > built):"
  cat "$work/layout.diff"
  failed=1
fi

if [ "$failed" = 1 ]; then
  cat "$work/report"
  echo "$(basename "$library") is not compatible with the ABI stored in $stored."
  echo "Keep every exported function (a deprecated one stays compiled in the library), add no data"
  echo "member and no new virtual function to the class; or change the SONAME."
  exit 1
fi
added=$(grep -E '^  \[A\] ' "$work/report" | sed 's/^  \[A\] /  /' | c++filt || true)
echo "$(basename "$library") is compatible with $soname as stored ($(grep -c '<elf-symbol ' "$stored") symbols)."
if [ -n "$added" ]; then
  echo "Added since:"
  echo "$added"
fi

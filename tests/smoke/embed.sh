#!/usr/bin/env bash
# Runs the embedding example on a small BMP under the offscreen platform, lets it save the region
# between the starting crop lines, and checks that region's size against the picture's.
#   embed.sh BUILD_DIR
set -uo pipefail

build=${1:?usage: embed.sh BUILD_DIR}
program="$build/examples/embed-snipview"
[ -x "$program" ] || { echo "FAIL: $program not built"; exit 1; }

# The corpus the build was configured with, else the one beside the workspace.
corpus=$(sed -n 's/^SNIPVIEW_CORPUS_DIR:PATH=//p' "$build/CMakeCache.txt" 2>/dev/null)
[ -n "$corpus" ] || corpus="$(cd "$(dirname "$0")/../.." && pwd)/../shared/corpus"
picture="$corpus/bmp/bmpsuite/g/rgb24.bmp"
[ -f "$picture" ] || { echo "FAIL: $picture is missing"; exit 1; }
picture_width=127
picture_height=64

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out="$work/region.png"

QT_QPA_PLATFORM=offscreen timeout 60 "$program" "$picture" --save-region "$out" >"$work/log" 2>&1
status=$?
[ "$status" -eq 0 ] || { echo "FAIL: embed-snipview exited with $status"; cat "$work/log"; exit 1; }
[ -s "$out" ] || { echo "FAIL: no region was saved"; exit 1; }

# A PNG starts with its signature and the IHDR chunk: width and height, big-endian, at bytes 16-23.
signature=$(od -An -tx1 -N8 "$out" | tr -d ' \n')
[ "$signature" = "89504e470d0a1a0a" ] || { echo "FAIL: $out is not a PNG"; exit 1; }
read -r width height < <(od -An -tu1 -j16 -N8 "$out" |
    awk '{ printf "%d %d\n", (($1*256+$2)*256+$3)*256+$4, (($5*256+$6)*256+$7)*256+$8 }')

# The lines start a few pixels inside the picture, and one scale serves both axes, so each side
# may come out a little larger or smaller than the picture less the margins; never empty, and
# never far beyond the picture.
check() {
    local name=$1 got=$2 full=$3
    if [ "$got" -lt $((full / 2)) ] || [ "$got" -gt $((full + 4)) ]; then
        echo "FAIL: region $name $got is not sane for a picture $full pixels across"
        exit 1
    fi
}
check width "$width" "$picture_width"
check height "$height" "$picture_height"
echo "PASS: region ${width}x${height} from a ${picture_width}x${picture_height} picture"

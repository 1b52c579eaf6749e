#!/bin/sh
# Rebuilds the JPEG fixtures from ImageMagick's built-in "rose:" picture (70x46, so the last
# blocks of every row and column are partial) with cjpeg and ImageMagick, writes two CMYK files
# with make-cmyk.c (libjpeg's compressor), then patches bytes with make-fixtures.py to make the
# broken ones. Run from this folder.
set -eu
convert rose: rose.ppm
convert rose: -crop 1x1+0+0 +repage one-pixel.ppm
convert rose: -colorspace gray gray.pgm

cjpeg -outfile colour-baseline-420.jpg rose.ppm
cjpeg -sample 1x1 -outfile colour-444.jpg rose.ppm
cjpeg -sample 2x1 -restart 1 -outfile colour-422-restart-every-row.jpg rose.ppm
cjpeg -progressive -outfile colour-progressive.jpg rose.ppm
cjpeg -arithmetic -outfile colour-arithmetic.jpg rose.ppm
cjpeg -arithmetic -progressive -outfile colour-arithmetic-progressive.jpg rose.ppm
cjpeg -rgb -outfile colour-rgb-components.jpg rose.ppm
cjpeg -outfile colour-1x1.jpg one-pixel.ppm
cjpeg -grayscale -outfile gray.jpg gray.pgm
cjpeg -grayscale -progressive -outfile gray-progressive.jpg gray.pgm
convert rose: -colorspace CMYK -quality 90 cmyk-adobe-ycck.jpg
cc -o make-cmyk make-cmyk.c -ljpeg
./make-cmyk
rm -f make-cmyk

head -c 1500 colour-baseline-420.jpg > truncated-mid-scan.jpg
head -c 900 colour-progressive.jpg > truncated-mid-progression.jpg
head -c 300 colour-baseline-420.jpg > truncated-in-header.jpg

python3 make-fixtures.py
rm -f rose.ppm one-pixel.ppm gray.pgm

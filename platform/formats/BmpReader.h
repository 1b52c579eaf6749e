// Decoding of BMP and ICO files into Qt images. Platform-internal.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>

// A BMP file's pixels as Format_RGB32, or Format_Indexed8 for palette images (the colour table is
// padded with black so every index resolves). Raises EInvalidGraphic ("Bitmap image is not
// valid", or the picture-size message before any pixel buffer exists) for anything else.
//
// What is read: Windows headers of 40, 52, 56, 108 and 124 bytes, OS/2 headers of 12, 16 and 64
// bytes; 1, 4, 8, 16, 24 and 32 bits per pixel; uncompressed, RLE8, RLE4 and bit fields. Alpha is
// ignored, as a desktop's bitmap drawing ignores it. Refused: 2 and 64 bits per pixel, embedded
// JPEG or PNG, OS/2 Huffman and RLE24, top-down RLE, planes other than 1.
//
// Truncation: uncompressed pixel rows must all be present (only the last row's padding may be
// missing). An RLE stream ends at its end-of-bitmap code or at the end of the file, whichever
// comes first; pixels it never sets, or skips with a delta, are palette index 0. Runs reaching
// past a row's end are cut at the edge.
QImage ReadBmpImage(const uint8_t* data, size_t size);

// The largest image of an icon file (the deepest among equally large ones) as Format_ARGB32.
// Entries are BMP-style (XOR image and AND mask) or PNG. A 32-bit entry with any non-zero alpha
// uses its alpha; otherwise the AND mask decides which pixels are transparent. Raises
// EInvalidGraphic ("Icon image is not valid", or the picture-size message).
QImage ReadIcoImage(const uint8_t* data, size_t size);

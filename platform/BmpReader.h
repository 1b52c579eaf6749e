// Decoding of BMP and ICO files into Qt images. Platform-internal.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>

// A BMP file's pixels as Format_RGB32 or Format_Indexed8; raises EInvalidGraphic
// ("Bitmap image is not valid", or the picture-size message) for anything else.
QImage ReadBmpImage(const uint8_t* data, size_t size);

// The largest, deepest image of an icon file as Format_ARGB32; raises EInvalidGraphic
// ("Icon image is not valid", or the picture-size message).
QImage ReadIcoImage(const uint8_t* data, size_t size);

// JPEG decoding and EXIF turns on bitmaps, as the JPEG graphic does them, for tests that compare
// bitmaps pixel by pixel.
#pragma once

#include "formats/ExifOrientation.h"
#include "formats/JpegDecoder.h"
#include "graphics/Bitmap.h"
#include "graphics/QtBridge.h"

#include <memory>

inline std::unique_ptr<TBitmap> DecodeJpegBitmap(const uint8_t* data, size_t size,
                                                 TJpegOutput output = TJpegOutput::Picture)
{
    auto bitmap = std::make_unique<TBitmap>();
    SetBitmapImage(*bitmap, DecodeJpeg(data, size, output));
    return bitmap;
}

inline void OrientBitmapPixels(TBitmap& bitmap, int32_t orientation)
{
    QImage image = BitmapImage(bitmap);
    OrientImage(image, orientation);
    SetBitmapImage(bitmap, std::move(image));
}

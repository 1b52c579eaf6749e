// Bitmaps for the tests that draw: one of a single colour, and one whose pixels name their own
// column and row.
#pragma once

#include "base/SystemColors.h"
#include "graphics/Bitmap.h"
#include "graphics/Canvas.h"

#include <cstdint>
#include <memory>

inline constexpr TColor Paper = 0x0C0B0A;

inline std::unique_ptr<TBitmap> SolidBitmap(int32_t width, int32_t height, TColor color)
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetHeight(height);
    bitmap->SetWidth(width);
    bitmap->Canvas().Brush().SetStyle(bsSolid);
    bitmap->Canvas().Brush().SetColor(color);
    bitmap->Canvas().FillRect(Rect(0, 0, width, height));
    return bitmap;
}

// A bitmap of the given size filled with Paper.
inline std::unique_ptr<TBitmap> Sheet(int32_t width, int32_t height) { return SolidBitmap(width, height, Paper); }

// 0x00BBGGRR to the 0x00RRGGBB that PixelRGB reports, system colours resolved now.
inline uint32_t Rgb(TColor color) { return ColorToRGB(color); }

// A bitmap whose pixel (x, y) is 0xFF00XXYY, so every pixel names its source.
inline std::unique_ptr<TBitmap> Numbered(int32_t width, int32_t height)
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetHeight(height);
    bitmap->SetWidth(width);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            bitmap->ScanLine32(y)[x] = 0xFF000000u | static_cast<uint32_t>((x & 0xFF) << 8 | (y & 0xFF));
    return bitmap;
}

// A plain reference for the averaging stretch, written from the rule rather than from the
// drawing code: a target pixel is the mean of the source pixels whose centres lie inside it, or the
// source pixel under its centre where it holds none.
#pragma once

#include "base/Types.h"
#include "graphics/Bitmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

struct TPixels {
    int32_t Width, Height;
    std::vector<uint32_t> Rgb; // 0x00RRGGBB

    uint32_t At(int32_t x, int32_t y) const { return Rgb[size_t(y) * size_t(Width) + size_t(x)]; }
};

inline TPixels Noise(int32_t width, int32_t height, uint32_t seed)
{
    std::mt19937 random(seed);
    TPixels p{width, height, std::vector<uint32_t>(size_t(width) * size_t(height))};
    for (uint32_t& rgb : p.Rgb)
        rgb = random() & 0xFFFFFFu;
    return p;
}

// Source indices whose pixel centres lie in target pixel d of an extent scaled from s to t: with
// centres at (k + 1/2) * t / s, those in [d, d + 1).
inline std::vector<int32_t> Covered(int32_t d, int32_t t, int32_t s, bool average)
{
    std::vector<int32_t> indices;
    if (average)
        for (int32_t k = 0; k < s; ++k) {
            const int64_t twiceCentre = (2 * int64_t{k} + 1) * t; // in units of 1 / (2 s)
            if (twiceCentre >= 2 * int64_t{d} * s && twiceCentre < 2 * (int64_t{d} + 1) * s)
                indices.push_back(k);
        }
    if (indices.empty())
        indices.push_back(static_cast<int32_t>(((2 * int64_t{d} + 1) * s) / (2 * int64_t{t})));
    return indices;
}

inline TPixels Reference(const TPixels& source, int32_t width, int32_t height, bool average)
{
    TPixels out{width, height, std::vector<uint32_t>(size_t(width) * size_t(height))};
    std::vector<std::vector<int32_t>> columnsOf(static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x)
        columnsOf[size_t(x)] = Covered(x, width, source.Width, average);
    for (int32_t y = 0; y < height; ++y) {
        const std::vector<int32_t> rows = Covered(y, height, source.Height, average);
        for (int32_t x = 0; x < width; ++x) {
            const std::vector<int32_t>& columns = columnsOf[size_t(x)];
            double sums[3] = {};
            for (int32_t sy : rows)
                for (int32_t sx : columns)
                    for (int c = 0; c < 3; ++c)
                        sums[c] += (source.At(sx, sy) >> (8 * c)) & 0xFF;
            const double n = double(rows.size() * columns.size());
            uint32_t rgb = 0;
            for (int c = 0; c < 3; ++c)
                rgb |= static_cast<uint32_t>(std::floor(sums[c] / n + 0.5)) << (8 * c);
            out.Rgb[size_t(y) * size_t(width) + size_t(x)] = rgb;
        }
    }
    return out;
}

inline std::unique_ptr<TBitmap> ToBitmap(const TPixels& p)
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetSize(p.Width, p.Height);
    for (int32_t y = 0; y < p.Height; ++y)
        for (int32_t x = 0; x < p.Width; ++x)
            bitmap->ScanLine32(y)[x] = 0xFF000000u | p.At(x, y);
    return bitmap;
}

// Pixels (x, y) of the bitmap for the given area against the expected ones, offset by (dx, dy).
inline ::testing::AssertionResult Matches(const TBitmap& got, const TPixels& expected, int32_t dx, int32_t dy, const TRect& area)
{
    int64_t wrong = 0;
    std::ostringstream out;
    for (int32_t y = area.Top; y < area.Bottom; ++y)
        for (int32_t x = area.Left; x < area.Right; ++x) {
            const uint32_t want = expected.At(x - dx, y - dy);
            if (got.PixelRGB(x, y) != want && ++wrong <= 4)
                out << " (" << x << "," << y << ") is " << std::hex << got.PixelRGB(x, y) << " not " << want << std::dec;
        }
    if (wrong == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " pixels differ:" << out.str();
}

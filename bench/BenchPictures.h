// Pictures the benchmarks make for themselves.
#pragma once

#include <QImage>

#include <cstdint>
#include <random>

namespace BenchPictures {

// Noise with some structure, as a photograph's pixels vary; the same for the same size.
inline QImage Picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 random(3);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = 0xFF000000u | ((x * 7 + y) & 0xFF) << 16 | ((y * 3) & 0xFF) << 8 | (random() & 0x3F);
    }
    return image;
}

} // namespace BenchPictures

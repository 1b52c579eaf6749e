// A test picture for the widget's tests: every pixel differs from its neighbours, so that an
// offset by one shows, and none is the pure red of the crop lines.
#pragma once

#include <QImage>

inline QImage PatternImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 7 % 200, y * 13 % 200, (x * 3 + y * 5) % 200));
    return image;
}

#pragma once

// The view's pixels from the picture, shared by the Qt faces: nearest sampling through the view
// mapping, and the halved copies that views below 1:1 sample instead. Private to the library.

#include "CropView.h"

#include <QImage>

#include <vector>

namespace ViewRenderer {

// The picture column (or row) of each device pixel of a span, -1 past the picture.
std::vector<int> PixelsOfSpan(int from, int count, double origin, double zoom, double ratio, int extent);

// A device-pixel area of the view by nearest sampling, into rows of 32-bit pixels.
void RenderNearest(uchar* bits, qsizetype stride, const QRect& device, const QImage& source,
                   const CropGeometry::TViewMap& map, double ratio, QRgb background);

// The same into an image of the area's size.
void RenderView(QImage& target, const QRect& device, const QImage& source, const CropGeometry::TViewMap& map,
                double ratio, QRgb background);

// The picture at half its size, by the mean of four or by the nearest pixel.
QImage Halved(const QImage& source, bool mean);

// Halved copies of the picture, made as views below 1:1 first need them.
struct TReductions {
    std::vector<QImage> Mean;
    std::vector<QImage> Nearest;

    // Level k (k >= 1) is the picture at 1 / 2^k.
    const QImage& Level(const QImage& source, int k, bool mean)
    {
        std::vector<QImage>& levels = mean ? Mean : Nearest;
        while (int(levels.size()) < k)
            levels.push_back(Halved(levels.empty() ? source : levels.back(), mean));
        return levels[size_t(k - 1)];
    }
};

// The picture or halved copy to sample for a view, and the mapping to sample it with.
const QImage& SampledImage(const QImage& source, TReductions& reductions, const CropGeometry::TViewMap& map,
                           double ratio, bool smoothing, CropGeometry::TViewMap& sampled);

} // namespace ViewRenderer

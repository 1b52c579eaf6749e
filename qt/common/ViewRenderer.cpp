#include "ViewRenderer.h"

#include "base/ParallelRows.h"

#include <algorithm>
#include <cstring>

using CropGeometry::PixelAtDevice;
using CropGeometry::TViewMap;

namespace ViewRenderer {

// Which picture column (or row) each device pixel of a span shows by PixelAtDevice, -1 past the
// picture.
std::vector<int> PixelsOfSpan(int from, int count, double origin, double zoom, double ratio, int extent)
{
    std::vector<int> pixels(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const int p = PixelAtDevice(from + i, origin, zoom, ratio);
        pixels[static_cast<size_t>(i)] = p >= 0 && p < extent ? p : -1;
    }
    return pixels;
}

// The picture pixels of a device-pixel area of the view, one per device pixel, the pixel that
// each shows by PixelAtDevice (nearest), written to rows of 32-bit pixels; the background where
// the area lies beyond the picture.
void RenderNearest(uchar* bits, qsizetype stride, const QRect& device, const QImage& source, const TViewMap& map,
                   double ratio, QRgb background)
{
    const int w = device.width();
    const int h = device.height();
    if (w <= 0 || h <= 0)
        return;
    const std::vector<int> columns = PixelsOfSpan(device.left(), w, map.OriginX, map.Zoom, ratio, source.width());
    const std::vector<int> rows = PixelsOfSpan(device.top(), h, map.OriginY, map.Zoom, ratio, source.height());
    const uchar* in = source.constBits();
    const qsizetype inStride = source.bytesPerLine();
    // The columns inside the picture are one run, as PixelAtDevice only grows.
    const bool shrunk = map.Zoom * ratio < 1;
    int first = 0;
    while (first < w && columns[static_cast<size_t>(first)] < 0)
        ++first;
    int last = first;
    while (last < w && columns[static_cast<size_t>(last)] >= 0)
        ++last;
    // Large views share their rows among the pooled threads; each range starts afresh.
    constexpr int64_t SharedFrom = 1 << 18;
    const int32_t parts = int64_t{w} * h >= SharedFrom ? ParallelRowsMaxParts() : 1;
    ParallelRows(h, parts, [&](int32_t firstRow, int32_t lastRow) {
    for (int y = firstRow; y < lastRow; ++y) {
        auto* out = reinterpret_cast<QRgb*>(bits + y * stride);
        const int row = rows[static_cast<size_t>(y)];
        if (y > firstRow && row == rows[static_cast<size_t>(y - 1)]) {
            // Above 1:1 a picture row spans several device rows: copied whole.
            std::memcpy(out, bits + (y - 1) * stride, static_cast<size_t>(w) * 4);
            continue;
        }
        if (row < 0) {
            std::fill(out, out + w, background);
            continue;
        }
        const auto* line = reinterpret_cast<const QRgb*>(in + row * inStride);
        if (shrunk) {
            // Below 1:1 every device pixel shows another picture pixel: a plain gather.
            std::fill(out, out + first, background);
            const int* column = columns.data();
            for (int x = first; x < last; ++x)
                out[x] = line[column[x]];
            std::fill(out + last, out + w, background);
            continue;
        }
        for (int x = 0; x < w;) {
            const int column = columns[static_cast<size_t>(x)];
            int end = x + 1;
            if (column >= 0 && end < w && columns[static_cast<size_t>(end)] == column + 1) {
                // At 1:1 a run of consecutive pixels: copied.
                while (end < w && columns[static_cast<size_t>(end)] == columns[static_cast<size_t>(end - 1)] + 1)
                    ++end;
                std::memcpy(out + x, line + column, static_cast<size_t>(end - x) * 4);
                x = end;
                continue;
            }
            while (end < w && columns[static_cast<size_t>(end)] == column)
                ++end;
            std::fill(out + x, out + end, column < 0 ? background : line[column]);
            x = end;
        }
    }
    });
}

// The same into an image of the area's size.
void RenderView(QImage& target, const QRect& device, const QImage& source, const TViewMap& map, double ratio,
                QRgb background)
{
    if (target.size() != device.size() || target.format() != QImage::Format_RGB32)
        target = QImage(device.size(), QImage::Format_RGB32);
    if (!device.isEmpty())
        RenderNearest(target.bits(), target.bytesPerLine(), device, source, map, ratio, background);
}

// The mean of four straight-alpha pixels: each colour weighted by its alpha, rounded.
QRgb StraightMean(QRgb p, QRgb q, QRgb r, QRgb t)
{
    const uint32_t a = qAlpha(p) + qAlpha(q) + qAlpha(r) + qAlpha(t);
    if (a == 0)
        return 0;
    const auto channel = [&](int shift) {
        const uint32_t sum = ((p >> shift) & 0xFF) * qAlpha(p) + ((q >> shift) & 0xFF) * qAlpha(q) +
                             ((r >> shift) & 0xFF) * qAlpha(r) + ((t >> shift) & 0xFF) * qAlpha(t);
        return (sum + a / 2) / a << shift;
    };
    return (a + 2) / 4 << 24 | channel(16) | channel(8) | channel(0);
}

// The picture at half its size for views below 1:1: with mean set each pixel the rounded mean of
// the (up to) four under it (weighted by their alpha where the picture has one), otherwise the one
// at their lower right, which is the pixel nearest sampling picks at a zoom of one half. Rows are
// shared among the pooled threads.
QImage Halved(const QImage& source, bool mean)
{
    const int w = (source.width() + 1) / 2;
    const int h = (source.height() + 1) / 2;
    const bool alpha = source.hasAlphaChannel();
    QImage result(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const int lastX = source.width() - 1;
    const int lastY = source.height() - 1;
    ParallelRows(h, ParallelRowsMaxParts(), [&](int32_t first, int32_t last) {
        for (int y = first; y < last; ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(source.constScanLine(std::min(2 * y, lastY)));
            const auto* b = reinterpret_cast<const QRgb*>(source.constScanLine(std::min(2 * y + 1, lastY)));
            auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const int x0 = std::min(2 * x, lastX), x1 = std::min(2 * x + 1, lastX);
                if (!mean) {
                    out[x] = b[x1];
                    continue;
                }
                const QRgb p = a[x0], q = a[x1], r = b[x0], t = b[x1];
                if (alpha) {
                    out[x] = StraightMean(p, q, r, t);
                    continue;
                }
                const auto channel = [&](int shift) {
                    return ((((p >> shift) & 0xFF) + ((q >> shift) & 0xFF) + ((r >> shift) & 0xFF) +
                             ((t >> shift) & 0xFF) + 2) /
                            4)
                           << shift;
                };
                out[x] = 0xFF000000u | channel(16) | channel(8) | channel(0);
            }
        }
    });
    return result;
}

// The picture to sample for a view of s device pixels per picture pixel, and the zoom to sample it
// at. Without smoothing, below one half the nearest level that keeps s above one half (so about as
// many pixels are read as written); with smoothing, below 1:1 the mean level that brings s to 1 or
// just above, so that each device pixel shows the mean of a block at least as large as it covers.
const QImage& SampledImage(const QImage& source, TReductions& reductions, const TViewMap& map, double ratio,
                           bool smoothing, TViewMap& sampled)
{
    sampled = map;
    const double s = map.Zoom * ratio;
    int k = 0;
    const auto fits = [&](int level) {
        return level < 30 && (source.width() >> level) > 0 && (source.height() >> level) > 0;
    };
    if (smoothing) {
        while (s * double(int64_t{1} << k) < 1 && fits(k + 1))
            ++k;
    } else {
        while (s * double(int64_t{1} << (k + 1)) <= 1 && fits(k + 1))
            ++k;
    }
    if (k == 0)
        return source;
    sampled.Zoom = map.Zoom * double(int64_t{1} << k);
    return reductions.Level(source, k, smoothing);
}

} // namespace ViewRenderer

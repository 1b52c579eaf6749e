#include "TurnedPixels.h"

#include "base/ParallelRows.h"
#include "base/PixelMemory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using PictureTurn::TAffine;
using PictureTurn::TFrame;

namespace TurnedPixels {

namespace {

// Below this many pixels a loop stays on the calling thread.
constexpr int64_t SharedFrom = 1 << 16;
// The side of a block of a quarter turn: two blocks of 32-bit pixels stay in the first-level cache.
constexpr int Block = 64;

int32_t PartsFor(int64_t pixels)
{
    return pixels >= SharedFrom ? ParallelRowsMaxParts() : 1;
}

int Whole(double v)
{
    return static_cast<int>(std::lround(v));
}

} // namespace

namespace {

// An image of the size asked, in the spare's pixels where it holds as many bytes and shares them
// with no one (a picture turned before, whose memory is already touched); in new pixel memory
// otherwise.
QImage Target(int w, int h, QImage::Format format, QImage&& spare)
{
    const qsizetype stride = qsizetype(w) * 4;
    if (!spare.isNull() && spare.isDetached() && spare.format() == format && spare.depth() == 32 &&
        spare.sizeInBytes() == stride * h && spare.bytesPerLine() * spare.height() == stride * h) {
        auto* owner = new QImage(std::move(spare));
        return QImage(
            owner->bits(), w, h, stride, format, [](void* info) { delete static_cast<QImage*>(info); }, owner);
    }
    spare = QImage();
    return NewPixelImage(w, h, format);
}

} // namespace

QImage Oriented(const QImage& stored, const TFrame& frame, QImage&& spare)
{
    if (frame.Quarters == 0 && !frame.Mirrored)
        return stored;
    const int w = frame.Oriented.Width;
    const int h = frame.Oriented.Height;
    QImage result = Target(w, h, stored.format(), std::move(spare));
    if (result.isNull() || stored.depth() != 32)
        return QImage();
    // The stored pixel under oriented pixel (x, y) is (x0 + x * ax + y * bx, y0 + x * ay + y * by):
    // the inverse map at pixel centres, whose terms are whole numbers.
    const TAffine back = frame.StoredToOriented.Inverted();
    const int ax = Whole(back.A), ay = Whole(back.B), bx = Whole(back.C), by = Whole(back.D);
    const int x0 = Whole(back.Map(CropGeometry::TPointF{0.5, 0.5}).X - 0.5);
    const int y0 = Whole(back.Map(CropGeometry::TPointF{0.5, 0.5}).Y - 0.5);
    const uchar* in = stored.constBits();
    const qsizetype inStride = stored.bytesPerLine();
    uchar* out = result.bits();
    const qsizetype outStride = result.bytesPerLine();
    if (ax != 0) {
        // A stored row stays a row (a half turn, a mirror): copied, or read backwards.
        ParallelRows(h, PartsFor(int64_t{w} * h), [&](int32_t first, int32_t last) {
            for (int y = first; y < last; ++y) {
                const auto* line = reinterpret_cast<const QRgb*>(in + (y0 + y * by) * inStride) + x0;
                auto* row = reinterpret_cast<QRgb*>(out + y * outStride);
                if (ax == 1) {
                    std::memcpy(row, line, size_t(w) * 4);
                    continue;
                }
                for (int x = 0; x < w; ++x)
                    row[x] = line[-x];
            }
        });
        return result;
    }
    // A quarter turn: rows become columns, done in square blocks so that reads and writes both
    // stay within a few cache lines; bands of blocks are shared among the threads.
    const int bands = (h + Block - 1) / Block;
    const qsizetype step = ay * inStride / 4; // along an oriented row the stored pixel moves a row
    ParallelRows(bands, PartsFor(int64_t{w} * h), [=](int32_t first, int32_t last) {
        for (int band = first; band < last; ++band) {
            const int top = band * Block;
            const int bottom = std::min(h, top + Block);
            for (int left = 0; left < w; left += Block) {
                const int right = std::min(w, left + Block);
                for (int y = top; y < bottom; ++y) {
                    QRgb* __restrict row = reinterpret_cast<QRgb*>(out + y * outStride);
                    const QRgb* __restrict from =
                        reinterpret_cast<const QRgb*>(in + (y0 + left * ay) * inStride) + (x0 + y * bx);
                    for (int x = left; x < right; ++x, from += step)
                        row[x] = *from;
                }
            }
        }
    });
    return result;
}

namespace {

// Keys' cubic convolution with a = -1/2 at a distance t of up to 2.
[[maybe_unused]] double Cubic(double t)
{
    t = std::fabs(t);
    if (t < 1)
        return (1.5 * t - 2.5) * t * t + 1;
    if (t < 2)
        return ((-0.5 * t + 2.5) * t - 4) * t + 2;
    return 0;
}

[[maybe_unused]] uint32_t Channel(double v)
{
    const double r = std::floor(v + 0.5);
    return r <= 0 ? 0 : r >= 255 ? 255 : static_cast<uint32_t>(r);
}

// A picture's pixels as the sampling reads them.
struct TPixels {
    const uchar* Bits;
    qsizetype Stride;
    int Width;
    int Height;
    explicit TPixels(const QImage& image)
        : Bits(image.constBits()), Stride(image.bytesPerLine()), Width(image.width()), Height(image.height())
    {
    }
    QRgb At(int x, int y) const
    {
        return reinterpret_cast<const QRgb*>(Bits + std::clamp(y, 0, Height - 1) * Stride)[std::clamp(x, 0, Width - 1)];
    }
};

// One bicubic sample at (u, v) in pixel-centre coordinates of the picture (the centre of pixel
// (x, y) at (x, y)), the edges repeated beyond the outer centres: each of the four rows weighted
// across, then the four rows weighted down.
QRgb Bicubic(const TPixels& picture, double u, double v)
{
    // Toward minus infinity without a call: positions lie within a few pixels of the picture.
    constexpr double Below = 4096;
    const int x = static_cast<int>(u + Below) - static_cast<int>(Below);
    const int y = static_cast<int>(v + Below) - static_cast<int>(Below);
    const double fx = u - x;
    const double fy = v - y;
    const bool inside = x >= 1 && y >= 1 && x + 2 < picture.Width && y + 2 < picture.Height;
    const auto row = [&](int j, QRgb p[4]) {
        if (inside) {
            const auto* line = reinterpret_cast<const QRgb*>(picture.Bits + (y - 1 + j) * picture.Stride) + (x - 1);
            p[0] = line[0], p[1] = line[1], p[2] = line[2], p[3] = line[3];
        } else {
            for (int i = 0; i < 4; ++i)
                p[i] = picture.At(x - 1 + i, y - 1 + j);
        }
    };
#if defined(__SSE2__)
    // The four channels of a pixel side by side in single precision: far finer than a step of
    // the result over sixteen products. The four weights of each axis at once, as polynomials
    // in the fraction (the kernel's pieces for distances 1 + t, t, 1 - t and 2 - t).
    const auto weights = [](float t) {
        const __m128 v = _mm_set1_ps(t);
        __m128 w = _mm_setr_ps(-0.5f, 1.5f, -1.5f, 0.5f);
        w = _mm_add_ps(_mm_mul_ps(w, v), _mm_setr_ps(1.0f, -2.5f, 2.0f, -0.5f));
        w = _mm_add_ps(_mm_mul_ps(w, v), _mm_setr_ps(-0.5f, 0.0f, 0.5f, 0.0f));
        return _mm_add_ps(_mm_mul_ps(w, v), _mm_setr_ps(0.0f, 1.0f, 0.0f, 0.0f));
    };
    const __m128 wxs = weights(float(fx));
    const __m128 wys = weights(float(fy));
    const __m128 wx[4] = {_mm_shuffle_ps(wxs, wxs, 0x00), _mm_shuffle_ps(wxs, wxs, 0x55),
                          _mm_shuffle_ps(wxs, wxs, 0xAA), _mm_shuffle_ps(wxs, wxs, 0xFF)};
    const __m128 wy[4] = {_mm_shuffle_ps(wys, wys, 0x00), _mm_shuffle_ps(wys, wys, 0x55),
                          _mm_shuffle_ps(wys, wys, 0xAA), _mm_shuffle_ps(wys, wys, 0xFF)};
    const __m128i zero = _mm_setzero_si128();
    __m128 sum = _mm_setzero_ps();
    for (int j = 0; j < 4; ++j) {
        // Four pixels' bytes (read straight from the row inside the picture) to four vectors of
        // four channels.
        QRgb p[4];
        const QRgb* four = p;
        if (inside)
            four = reinterpret_cast<const QRgb*>(picture.Bits + (y - 1 + j) * picture.Stride) + (x - 1);
        else
            row(j, p);
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(four));
        const __m128i low = _mm_unpacklo_epi8(bytes, zero);
        const __m128i high = _mm_unpackhi_epi8(bytes, zero);
        const __m128 across = _mm_add_ps(
            _mm_add_ps(_mm_mul_ps(wx[0], _mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero))),
                       _mm_mul_ps(wx[1], _mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero)))),
            _mm_add_ps(_mm_mul_ps(wx[2], _mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero))),
                       _mm_mul_ps(wx[3], _mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero)))));
        sum = _mm_add_ps(sum, _mm_mul_ps(wy[j], across));
    }
    // Rounded, held within 0 to 255 by the saturating packs.
    const __m128i whole = _mm_cvtps_epi32(sum);
    const QRgb packed = QRgb(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(whole, whole), whole)));
    const uint32_t a = packed >> 24;
    const auto held = [a](uint32_t c) { return c < a ? c : a; };
    return a << 24 | held((packed >> 16) & 0xFF) << 16 | held((packed >> 8) & 0xFF) << 8 | held(packed & 0xFF);
#else
    const double wx[4] = {Cubic(fx + 1), Cubic(fx), Cubic(1 - fx), Cubic(2 - fx)};
    const double wy[4] = {Cubic(fy + 1), Cubic(fy), Cubic(1 - fy), Cubic(2 - fy)};
    double sum[4] = {0, 0, 0, 0};
    for (int j = 0; j < 4; ++j) {
        QRgb p[4];
        row(j, p);
        for (int c = 0; c < 4; ++c) {
            const int shift = 24 - 8 * c;
            sum[c] += wy[j] * (wx[0] * ((p[0] >> shift) & 0xFF) + wx[1] * ((p[1] >> shift) & 0xFF) +
                               wx[2] * ((p[2] >> shift) & 0xFF) + wx[3] * ((p[3] >> shift) & 0xFF));
        }
    }
    // The cubic's overshoot can lift a premultiplied colour above its alpha: held there.
    const uint32_t a = Channel(sum[0]);
    return a << 24 | std::min(Channel(sum[1]), a) << 16 | std::min(Channel(sum[2]), a) << 8 | std::min(Channel(sum[3]), a);
#endif
}

// Bilinear along a row of samples from (u, v) in steps of (du, dv), in fixed point: weights of
// 11 bits each way, so that a sum of four products of a channel stays within 32 bits; a
// position is off by at most 1/4096 of a pixel, far below a step of the result.
void BilinearRow(const TPixels& picture, QRgb* out, int count, double u, double v, double du, double dv)
{
    constexpr int Bits = 11;
    constexpr uint32_t One = 1u << Bits;
    const int lastX = picture.Width - 1;
    const int lastY = picture.Height - 1;
    // Positions in fixed point with 32 bits below the point: a row of any picture drifts by
    // less than a millionth of a pixel.
    constexpr double Unit = 4294967296.0;
    int64_t fu = static_cast<int64_t>(std::floor(u * Unit + 0.5));
    int64_t fv = static_cast<int64_t>(std::floor(v * Unit + 0.5));
    const int64_t stepU = static_cast<int64_t>(std::floor(du * Unit + 0.5));
    const int64_t stepV = static_cast<int64_t>(std::floor(dv * Unit + 0.5));
    for (int x = 0; x < count; ++x, fu += stepU, fv += stepV) {
        const int ix = static_cast<int>(fu >> 32);
        const int iy = static_cast<int>(fv >> 32);
        const uint32_t wx = static_cast<uint32_t>(((fu & 0xFFFFFFFF) + (int64_t{1} << (31 - Bits))) >> (32 - Bits));
        const uint32_t wy = static_cast<uint32_t>(((fv & 0xFFFFFFFF) + (int64_t{1} << (31 - Bits))) >> (32 - Bits));
        QRgb p00, p01, p10, p11;
        if (ix >= 0 && iy >= 0 && ix < lastX && iy < lastY) {
            const auto* line = reinterpret_cast<const QRgb*>(picture.Bits + iy * picture.Stride) + ix;
            const auto* next = reinterpret_cast<const QRgb*>(reinterpret_cast<const uchar*>(line) + picture.Stride);
            p00 = line[0];
            p01 = line[1];
            p10 = next[0];
            p11 = next[1];
        } else {
            p00 = picture.At(ix, iy);
            p01 = picture.At(ix + 1, iy);
            p10 = picture.At(ix, iy + 1);
            p11 = picture.At(ix + 1, iy + 1);
        }
        const uint32_t w00 = (One - wx) * (One - wy), w01 = wx * (One - wy), w10 = (One - wx) * wy, w11 = wx * wy;
        QRgb result = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const uint32_t sum = ((p00 >> shift) & 0xFF) * w00 + ((p01 >> shift) & 0xFF) * w01 +
                                 ((p10 >> shift) & 0xFF) * w10 + ((p11 >> shift) & 0xFF) * w11;
            result |= ((sum + (1u << (2 * Bits - 1))) >> (2 * Bits)) << shift;
        }
        out[x] = result;
    }
}

} // namespace

QImage Straightened(const QImage& oriented, const TFrame& frame, const QRect& rect, bool bicubic)
{
    const bool alpha = oriented.hasAlphaChannel();
    const QImage picture = alpha ? oriented.convertToFormat(QImage::Format_ARGB32_Premultiplied) : oriented;
    QImage result = NewPixelImage(rect.width(), rect.height(),
                                  alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (result.isNull() || picture.isNull())
        return QImage();
    const TAffine& m = frame.FrameToOriented;
    const int w = rect.width();
    const TPixels pixels(picture);
    ParallelRows(rect.height(), PartsFor(int64_t{w} * rect.height()), [&](int32_t first, int32_t last) {
        for (int y = first; y < last; ++y) {
            auto* row = reinterpret_cast<QRgb*>(result.scanLine(y));
            const double fy = rect.y() + y + 0.5;
            const double left = rect.x() + 0.5;
            if (bicubic) {
                for (int x = 0; x < w; ++x) {
                    const double fx = left + x;
                    row[x] = Bicubic(pixels, m.A * fx + m.C * fy + m.E - 0.5, m.B * fx + m.D * fy + m.F - 0.5);
                }
            } else {
                BilinearRow(pixels, row, w, m.A * left + m.C * fy + m.E - 0.5, m.B * left + m.D * fy + m.F - 0.5, m.A, m.B);
            }
            if (!alpha)
                for (int x = 0; x < w; ++x)
                    row[x] |= 0xFF000000u;
        }
    });
    return alpha ? result.convertToFormat(QImage::Format_ARGB32) : result;
}

void RenderStraightened(uchar* bits, qsizetype stride, const QRect& device, const QImage& source, double scale,
                        const TFrame& frame, const CropGeometry::TViewMap& map, double ratio, QRgb background,
                        bool smooth)
{
    const int w = device.width();
    const int h = device.height();
    if (w <= 0 || h <= 0 || !(map.Zoom > 0))
        return;
    // Device pixel (x, y) to the source's pixel-centre coordinates: through the view mapping to
    // the frame, the frame to the oriented picture, the oriented picture to the source's scale.
    const TAffine& m = frame.FrameToOriented;
    const double k = 1 / (map.Zoom * ratio * scale);
    const double ax = m.A * k, ay = m.B * k, bx = m.C * k, by = m.D * k;
    const double cx = (m.E - (m.A * map.OriginX + m.C * map.OriginY) / map.Zoom) / scale - 0.5;
    const double cy = (m.F - (m.B * map.OriginX + m.D * map.OriginY) / map.Zoom) / scale - 0.5;
    const int sw = source.width();
    const int sh = source.height();
    const bool opaque = !source.hasAlphaChannel();
    const TPixels pixels(source);
    ParallelRows(h, PartsFor(int64_t{w} * h), [&](int32_t first, int32_t last) {
        for (int y = first; y < last; ++y) {
            auto* out = reinterpret_cast<QRgb*>(bits + y * stride);
            const double dy = device.top() + y + 0.5;
            double u = ax * (device.left() + 0.5) + bx * dy + cx;
            double v = ay * (device.left() + 0.5) + by * dy + cy;
            for (int x = 0; x < w; ++x, u += ax, v += ay) {
                // The content ends half a pixel past the outer centres.
                if (!(u >= -0.5 && v >= -0.5 && u < sw - 0.5 && v < sh - 0.5)) {
                    out[x] = background;
                    continue;
                }
                if (smooth) {
                    BilinearRow(pixels, out + x, 1, u, v, 0, 0);
                    out[x] |= opaque ? 0xFF000000u : 0;
                    continue;
                }
                const int px = static_cast<int>(u + 0.5);
                const int py = static_cast<int>(v + 0.5);
                out[x] = reinterpret_cast<const QRgb*>(pixels.Bits + py * pixels.Stride)[px];
            }
        }
    });
}

QTransform PictureTransform(const TFrame& frame)
{
    const TAffine m = frame.StoredToFrame();
    return QTransform(m.A, m.B, m.C, m.D, m.E, m.F);
}

QPolygonF CropPolygon(const TFrame& frame, const QRect& selection)
{
    const TAffine m = frame.FrameToStored();
    QPolygonF polygon;
    const QPointF corners[4] = {QPointF(selection.left(), selection.top()),
                                QPointF(selection.left() + selection.width(), selection.top()),
                                QPointF(selection.left() + selection.width(), selection.top() + selection.height()),
                                QPointF(selection.left(), selection.top() + selection.height())};
    for (const QPointF& c : corners) {
        const CropGeometry::TPointF p = m.Map(CropGeometry::TPointF{c.x(), c.y()});
        polygon << QPointF(p.X, p.Y);
    }
    return polygon;
}

void TTurnedPicture::Update(const QImage& stored, const TFrame& wanted)
{
    // The frame of these pixels: while a background load has the model on the next picture's
    // size, the one shown still turns by its own.
    const TSize size{stored.width(), stored.height()};
    const TFrame frame = stored.isNull() || wanted.Stored == size
                             ? wanted
                             : PictureTurn::FrameOf(size, 90.0 * wanted.Quarters + wanted.Angle, wanted.Mirrored);
    const bool same = stored.cacheKey() == FStored && frame.Quarters == FFrame.Quarters &&
                      frame.Mirrored == FFrame.Mirrored && frame.Stored == FFrame.Stored;
    FFrame = frame;
    if (same && !FOriented.isNull() == !stored.isNull())
        return;
    FStored = stored.cacheKey();
    if (stored.isNull()) {
        FOriented = QImage();
        return;
    }
    // The pixels of the last turn are written over; the stored picture's own never.
    QImage spare = FOriented.cacheKey() == stored.cacheKey() ? QImage() : std::move(FOriented);
    FOriented = QImage();
    FOriented = TurnedPixels::Oriented(stored, frame, std::move(spare));
}

QImage CopiedRect(const QImage& source, const QRect& rect)
{
    // Copy-on-write keeps the caller's copy apart from a later turn, which writes only into
    // pixels that nobody else shares.
    if (rect == source.rect())
        return source;
    QImage result = NewPixelImage(rect.width(), rect.height(), source.format());
    if (result.isNull())
        return result;
    uchar* bits = result.bits();
    const qsizetype stride = result.bytesPerLine();
    const size_t bytes = size_t(rect.width()) * 4;
    ParallelRows(rect.height(), PartsFor(int64_t{rect.width()} * rect.height()), [&](int32_t first, int32_t last) {
        for (int32_t y = first; y < last; ++y)
            std::memcpy(bits + y * stride, source.constScanLine(rect.y() + y) + size_t(rect.x()) * 4, bytes);
    });
    return result;
}

QImage TTurnedPicture::Region(const QRect& selection, bool bicubic) const
{
    if (FFrame.Straightened())
        return Straightened(FOriented, FFrame, selection, bicubic);
    return CopiedRect(FOriented, selection);
}

void RenderTurnedView(QImage& target, const QRect& device, const TTurnedPicture& picture,
                      ViewRenderer::TReductions& reductions, const CropGeometry::TViewMap& map, double ratio,
                      bool smoothing, QRgb background)
{
    CropGeometry::TViewMap sampledMap;
    const QImage& sampled = ViewRenderer::SampledImage(picture.Oriented(), reductions, map, ratio, smoothing, sampledMap);
    if (!picture.Frame().Straightened()) {
        ViewRenderer::RenderView(target, device, sampled, sampledMap, ratio, background);
        return;
    }
    if (target.size() != device.size() || target.format() != QImage::Format_RGB32)
        target = QImage(device.size(), QImage::Format_RGB32);
    if (!device.isEmpty())
        RenderStraightened(target.bits(), target.bytesPerLine(), device, sampled, sampledMap.Zoom / map.Zoom,
                           picture.Frame(), map, ratio, background, smoothing);
}

void TurnLevels(ViewRenderer::TReductions& reductions, const TFrame& before, const TFrame& after)
{
    // From the old orientation to the new: a turn by the difference of quarters, or with the
    // mirror changed, a mirror then a turn by their sum (a mirror reverses the turns before it).
    const bool mirror = before.Mirrored != after.Mirrored;
    const int32_t quarters = ((mirror ? after.Quarters + before.Quarters : after.Quarters - before.Quarters) % 4 + 4) % 4;
    for (std::vector<QImage>* levels : {&reductions.Mean, &reductions.Nearest})
        for (QImage& level : *levels) {
            level = Oriented(level, PictureTurn::FrameOf(TSize{level.width(), level.height()}, 90.0 * quarters, mirror));
            if (level.isNull()) {
                reductions = ViewRenderer::TReductions();
                return;
            }
        }
}

} // namespace TurnedPixels

// The pixels of a turned picture: quarter turns and mirrors against Qt's own transforms pixel for
// pixel, round trips, and the straightened sampling against a reference written from its rule.
#include "PictureTurn.h"
#include "TurnedPixels.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

using PictureTurn::FrameOf;
using PictureTurn::TFrame;

QImage Noise(int w, int h, QImage::Format format, unsigned seed)
{
    std::mt19937 random(seed);
    QImage image(w, h, format);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = random() | (format == QImage::Format_RGB32 ? 0xFF000000u : 0);
    }
    return image;
}

TEST(TurnedPixels, QuartersAndMirrorsAreQtsOwnTransforms)
{
    // Odd sides and more than one block of the turn each way.
    const QImage pictures[] = {Noise(67, 41, QImage::Format_RGB32, 1), Noise(300, 131, QImage::Format_ARGB32, 2),
                               Noise(1, 9, QImage::Format_RGB32, 3)};
    for (const QImage& stored : pictures)
        for (const int quarters : {0, 1, 2, 3})
            for (const bool mirrored : {false, true}) {
                SCOPED_TRACE(::testing::Message() << stored.width() << " by " << stored.height() << ", " << quarters
                                                  << " quarters" << (mirrored ? ", mirrored" : ""));
                const TFrame frame = FrameOf(TSize{stored.width(), stored.height()}, 90.0 * quarters, mirrored);
                const QImage expected = stored.mirrored(mirrored, false).transformed(QTransform().rotate(90.0 * quarters));
                const QImage turned = TurnedPixels::Oriented(stored, frame);
                EXPECT_EQ(turned.format(), stored.format());
                EXPECT_EQ(turned, expected.convertToFormat(stored.format()));
            }
}

TEST(TurnedPixels, RoundTripsGiveThePictureBack)
{
    const QImage stored = Noise(133, 70, QImage::Format_RGB32, 4);
    QImage turned = stored;
    for (int i = 0; i < 4; ++i)
        turned = TurnedPixels::Oriented(turned, FrameOf(TSize{turned.width(), turned.height()}, 90, false));
    EXPECT_EQ(turned, stored);
    const TFrame mirror = FrameOf(TSize{stored.width(), stored.height()}, 0, true);
    EXPECT_EQ(TurnedPixels::Oriented(TurnedPixels::Oriented(stored, mirror), mirror), stored);
}

// The rule, spelt out: a region pixel's centre turned back by the whole rotation about the frame's
// centre into the stored picture, whose pixel (x, y) has its centre at (x + 1/2, y + 1/2); bilinear between the
// four centres around it, or Catmull-Rom over sixteen; edges repeated; rounded half up, held to
// 0..255 and each colour to its alpha; on premultiplied pixels.
QImage Reference(const QImage& picture, double rotation, const TFrame& frame, const QRect& rect, bool bicubic)
{
    const QImage p = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const double a = -rotation * 3.14159265358979323846 / 180;
    const double c = std::cos(a), s = std::sin(a);
    const auto channel = [&](int x, int y, int shift) {
        x = std::clamp(x, 0, p.width() - 1);
        y = std::clamp(y, 0, p.height() - 1);
        return double((p.pixel(x, y) >> shift) & 0xFF);
    };
    const auto kernel = [](double t) {
        t = std::fabs(t);
        return t < 1 ? 1.5 * t * t * t - 2.5 * t * t + 1 : t < 2 ? -0.5 * t * t * t + 2.5 * t * t - 4 * t + 2 : 0.0;
    };
    QImage out(rect.size(), QImage::Format_ARGB32_Premultiplied);
    for (int j = 0; j < rect.height(); ++j)
        for (int i = 0; i < rect.width(); ++i) {
            const double dx = rect.x() + i + 0.5 - frame.Size.Width / 2.0;
            const double dy = rect.y() + j + 0.5 - frame.Size.Height / 2.0;
            const double u = c * dx - s * dy + p.width() / 2.0 - 0.5;
            const double v = s * dx + c * dy + p.height() / 2.0 - 0.5;
            const int x = int(std::floor(u)), y = int(std::floor(v));
            QRgb result = 0;
            uint32_t alpha = 255;
            for (const int shift : {24, 16, 8, 0}) {
                double sum = 0;
                if (bicubic) {
                    for (int n = -1; n <= 2; ++n)
                        for (int m = -1; m <= 2; ++m)
                            sum += kernel(u - (x + m)) * kernel(v - (y + n)) * channel(x + m, y + n, shift);
                } else {
                    const double fx = u - x, fy = v - y;
                    sum = (1 - fx) * (1 - fy) * channel(x, y, shift) + fx * (1 - fy) * channel(x + 1, y, shift) +
                          (1 - fx) * fy * channel(x, y + 1, shift) + fx * fy * channel(x + 1, y + 1, shift);
                }
                const uint32_t value = uint32_t(std::clamp(std::floor(sum + 0.5), 0.0, 255.0));
                if (shift == 24)
                    alpha = value;
                result |= std::min(value, alpha) << shift;
            }
            out.setPixel(i, j, result);
        }
    return out;
}

int LargestDifference(const QImage& a, const QImage& b)
{
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (const int shift : {24, 16, 8, 0})
                most = std::max(most, std::abs(int((a.pixel(x, y) >> shift) & 0xFF) - int((b.pixel(x, y) >> shift) & 0xFF)));
    return most;
}

TEST(TurnedPixels, StraightenedPixelsMatchTheReference)
{
    // A smooth picture (gradients) and noise, opaque and with alpha, at angles either way.
    QImage smooth(90, 60, QImage::Format_RGB32);
    for (int y = 0; y < smooth.height(); ++y)
        for (int x = 0; x < smooth.width(); ++x)
            smooth.setPixel(x, y, qRgb(x * 255 / 89, y * 255 / 59, (x * y) % 256));
    const QImage pictures[] = {smooth, Noise(41, 77, QImage::Format_RGB32, 5), Noise(64, 64, QImage::Format_ARGB32, 6)};
    for (const QImage& picture : pictures)
        for (const double angle : {3.0, -7.5, 30.0, 45.0, 100.0, -160.0})
            for (const bool bicubic : {false, true}) {
                SCOPED_TRACE(::testing::Message() << picture.width() << " by " << picture.height() << " at " << angle
                                                  << (bicubic ? ", bicubic" : ", bilinear"));
                const TFrame frame = FrameOf(TSize{picture.width(), picture.height()}, angle, false);
                // The whole frame, the empty corners among it, where the edges repeat.
                const QRect rect(0, 0, frame.Size.Width, frame.Size.Height);
                const QImage ours = TurnedPixels::Straightened(TurnedPixels::Oriented(picture, frame), frame, rect, bicubic);
                ASSERT_EQ(ours.size(), rect.size());
                const QImage expected = Reference(picture, angle, frame, rect, bicubic);
                // One step where a rounding of the two ways of turning falls either side of a half;
                // compared premultiplied, as sampled (straight colours of nearly clear pixels
                // magnify a step).
                EXPECT_EQ(ours.format(), picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
                EXPECT_LE(LargestDifference(ours.convertToFormat(QImage::Format_ARGB32_Premultiplied), expected), 1);
            }
}

TEST(TurnedPixels, TheStraightenedViewShowsTheContentAndTheBackgroundAroundIt)
{
    const QImage picture = Noise(40, 30, QImage::Format_RGB32, 7);
    const TFrame frame = FrameOf(TSize{40, 30}, 20, false);
    QImage view(frame.Size.Width, frame.Size.Height, QImage::Format_RGB32);
    const QRgb background = 0xFF123456;
    for (const bool smooth : {false, true}) {
        TurnedPixels::RenderStraightened(view.bits(), view.bytesPerLine(), view.rect(), picture, 1, frame,
                                         CropGeometry::TViewMap{1, 0, 0}, 1, background, smooth);
        SCOPED_TRACE(smooth);
        // The corners of the frame are empty; its middle is the picture's middle.
        EXPECT_EQ(view.pixel(0, 0), background);
        EXPECT_EQ(view.pixel(view.width() - 1, view.height() - 1), background);
        const QImage straight = TurnedPixels::Straightened(picture, frame, view.rect(), false);
        int compared = 0;
        for (int y = 0; y < view.height(); ++y)
            for (int x = 0; x < view.width(); ++x) {
                const CropGeometry::TPointF o = frame.FrameToOriented.Map(CropGeometry::TPointF{x + 0.5, y + 0.5});
                if (o.X < 1 || o.Y < 1 || o.X > 39 || o.Y > 29)
                    continue;
                ++compared;
                if (smooth)
                    ASSERT_EQ(view.pixel(x, y), straight.pixel(x, y)) << x << ", " << y;
                else
                    ASSERT_EQ(view.pixel(x, y), picture.pixel(int(o.X), int(o.Y))) << x << ", " << y;
            }
        EXPECT_GT(compared, 800);
    }
}

} // namespace

namespace {

TEST(TurnedPixels, TheCropPolygonAndTransformNameTheRegionsCorners)
{
    // A smooth picture, so that a corner's pixel and the stored pixel under it agree closely.
    QImage stored(120, 80, QImage::Format_RGB32);
    for (int y = 0; y < stored.height(); ++y)
        for (int x = 0; x < stored.width(); ++x)
            stored.setPixel(x, y, qRgb(x * 2, y * 3, 100));
    for (const double rotation : {0.0, 90.0, -90.0, 180.0, 7.0, -100.0})
        for (const bool mirrored : {false, true}) {
            SCOPED_TRACE(::testing::Message() << rotation << (mirrored ? " mirrored" : ""));
            TurnedPixels::TTurnedPicture turned;
            const TFrame frame = FrameOf(TSize{120, 80}, rotation, mirrored);
            turned.Update(stored, frame);
            const TRect inside = PictureTurn::LargestInside(
                frame, {frame.Size.Width / 2.0 + 5, frame.Size.Height / 2.0 - 3}, 50, 30, {});
            const QRect selection(inside.Left, inside.Top, inside.Width(), inside.Height());
            const QImage region = turned.Region(selection, false);
            ASSERT_EQ(region.size(), selection.size());
            const QPolygonF polygon = TurnedPixels::CropPolygon(frame, selection);
            const QTransform transform = TurnedPixels::PictureTransform(frame);
            ASSERT_EQ(polygon.size(), 4);
            const QPoint regionCorners[4] = {{0, 0}, {region.width() - 1, 0}, {region.width() - 1, region.height() - 1},
                                             {0, region.height() - 1}};
            const QPointF frameCorners[4] = {selection.topLeft(), QPointF(selection.x() + selection.width(), selection.y()),
                                             QPointF(selection.x() + selection.width(), selection.y() + selection.height()),
                                             QPointF(selection.x(), selection.y() + selection.height())};
            const QPointF middle = (polygon[0] + polygon[2]) / 2;
            for (int i = 0; i < 4; ++i) {
                // The transform takes each corner of the polygon to the selection's corner.
                const QPointF back = transform.map(polygon[i]);
                EXPECT_NEAR(back.x(), frameCorners[i].x(), 1e-6);
                EXPECT_NEAR(back.y(), frameCorners[i].y(), 1e-6);
                // The stored pixel just inside the polygon's corner is the region's corner pixel:
                // the same pixel where the turn is exact, within a step of the gradient otherwise.
                const QPointF towards = middle - polygon[i];
                const QPointF in = polygon[i] + towards * (0.5 * std::sqrt(2.0) / std::hypot(towards.x(), towards.y()));
                const QRgb expected = stored.pixel(int(std::floor(in.x())), int(std::floor(in.y())));
                const QRgb got = region.pixel(regionCorners[i]);
                const int slack = frame.Straightened() ? 4 : 0;
                EXPECT_LE(std::abs(qRed(got) - qRed(expected)), slack) << i;
                EXPECT_LE(std::abs(qGreen(got) - qGreen(expected)), slack) << i;
            }
        }
}

} // namespace

namespace {

TEST(TurnedPixels, HalvedCopiesTurnWithThePicture)
{
    // Even sides down to the last level: the mean copies of the turned picture exactly.
    const QImage stored = Noise(64, 32, QImage::Format_RGB32, 8);
    const TFrame steps[] = {FrameOf(TSize{64, 32}, 90, false), FrameOf(TSize{64, 32}, 90, true),
                            FrameOf(TSize{64, 32}, -90, true), FrameOf(TSize{64, 32}, 180, false)};
    TFrame before = FrameOf(TSize{64, 32}, 0, false);
    ViewRenderer::TReductions reductions;
    reductions.Level(stored, 3, true);
    for (const TFrame& after : steps) {
        SCOPED_TRACE(::testing::Message() << after.Quarters << " quarters" << (after.Mirrored ? ", mirrored" : ""));
        TurnedPixels::TurnLevels(reductions, before, after);
        ViewRenderer::TReductions fresh;
        const QImage oriented = TurnedPixels::Oriented(stored, after);
        for (int k = 1; k <= 3; ++k)
            EXPECT_EQ(reductions.Level(oriented, k, true), fresh.Level(oriented, k, true)) << "level " << k;
        before = after;
    }
}

} // namespace

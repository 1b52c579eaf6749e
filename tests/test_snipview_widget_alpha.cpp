// SnipViewWidget with pictures that have an alpha channel: kept from the file or the image to
// image() and region() as straight ARGB32, exactly as Qt's own reader (or our icon reader) gives
// them; opaque pictures stay RGB32; a device pixel ratio is no size; and the view shows the
// transparent parts over a checkerboard in the palette's tones, under the shading.
#include "SnipView/SnipViewWidget.h"

#include "graphics/Icon.h"
#include "graphics/QtBridge.h"

#include "PictureFiles.h"

#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace TestPictures;

// Pixel for pixel and in format; QImage's own comparison would take an ARGB32 and an RGB32 image
// of the same opaque pixels as equal.
void ExpectSamePixels(const QImage& actual, const QImage& expected)
{
    ASSERT_EQ(actual.format(), expected.format());
    ASSERT_EQ(actual.size(), expected.size());
    for (int y = 0; y < expected.height(); ++y)
        ASSERT_EQ(std::memcmp(actual.constScanLine(y), expected.constScanLine(y), size_t(expected.width()) * 4), 0)
            << "row " << y;
}

struct TAlphaFile {
    const char* Name;
    const char* FileName;
    std::function<std::vector<uint8_t>()> Make;
    bool Alpha;
};

void PrintTo(const TAlphaFile& row, std::ostream* out) { *out << row.Name; }

class WidgetAlphaFiles : public ::testing::TestWithParam<TAlphaFile> {};

// From loadFile and from setImage of Qt's own decoding alike: image() is that decoding in straight
// ARGB32 (RGB32 for an opaque picture), region() the same rectangle of it.
TEST_P(WidgetAlphaFiles, ImageAndRegionAreQtsDecodingExactly)
{
    const TAlphaFile& row = GetParam();
    const std::vector<uint8_t> bytes = row.Make();
    const QImage decoded = QtDecoded(bytes);
    ASSERT_FALSE(decoded.isNull());
    ASSERT_EQ(decoded.hasAlphaChannel(), row.Alpha) << "the file is not the case its row names";
    const QImage expected = decoded.convertToFormat(row.Alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const QRect crop(1, 1, expected.width() - 2, expected.height() - 1);
    const std::string path = WriteBytes(row.FileName, bytes);
    enum TWay { Load, LoadInTheBackground, Set };
    for (const TWay way : {Load, LoadInTheBackground, Set}) {
        SCOPED_TRACE(way == Load ? "loadFile" : way == Set ? "setImage" : "loadFile, asynchronous");
        SnipViewWidget widget;
        widget.resize(200, 150);
        widget.setAsynchronous(way == LoadInTheBackground);
        if (way != Set) {
            ASSERT_TRUE(widget.loadFile(QString::fromStdString(path))) << widget.errorString().toStdString();
            QTRY_COMPARE(widget.status(), SnipViewWidget::Ready);
        } else {
            widget.setImage(decoded);
        }
        ExpectSamePixels(widget.image(), expected);
        widget.setCropRect(crop);
        ExpectSamePixels(widget.croppedImage(), expected.copy(crop));
    }
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Files, WidgetAlphaFiles,
    ::testing::Values(
        TAlphaFile{"png_rgba", "rgba.png", [] { return Encoded(Pattern(), "png"); }, true},
        TAlphaFile{"png_palette_with_trns", "palette.png", [] { return Encoded(IndexedWithTransparency(), "png"); },
                   true},
        TAlphaFile{"png_grey_alpha", "grey-alpha.png", [] { return LibpngEncoded(PNG_COLOR_TYPE_GRAY_ALPHA, 8, false); },
                   true},
        TAlphaFile{"png_16bit_rgba", "rgba16.png", [] { return LibpngEncoded(PNG_COLOR_TYPE_RGB_ALPHA, 16, false); },
                   true},
        TAlphaFile{"gif_transparent_index", "transparent.gif", [] { return TransparentGif; }, true},
        TAlphaFile{"webp_lossless_alpha", "lossless.webp", [] { return Encoded(Pattern(), "webp", 100); }, true},
        TAlphaFile{"webp_lossy_alpha", "lossy.webp", [] { return Encoded(Pattern(64, 48), "webp", 70); }, true},
        TAlphaFile{"png_rgb_opaque", "rgb.png", [] { return LibpngEncoded(PNG_COLOR_TYPE_RGB, 8, true); }, false},
        TAlphaFile{"png_grey_opaque", "grey.png", [] { return LibpngEncoded(PNG_COLOR_TYPE_GRAY, 8, false); }, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// Icons read by our own reader keep their alpha as well: the reader's pixels, exactly.
TEST(WidgetAlpha, IconsKeepTheirAlpha)
{
    for (const char* file : {SNIPVIEW_SOURCE_DIR "/tests/data/ico/alpha-top-left-clear.ico",
                             SNIPVIEW_SOURCE_DIR "/tests/data/ico/and-mask-top-left.ico",
                             SNIPVIEW_CORPUS_DIR "/ico/pillow/python.ico"}) {
        SCOPED_TRACE(file);
        TIcon icon;
        icon.LoadFromFile(file);
        const QImage expected = IconImage(icon);
        ASSERT_EQ(expected.format(), QImage::Format_ARGB32);
        SnipViewWidget widget;
        ASSERT_TRUE(widget.loadFile(QString::fromUtf8(file))) << widget.errorString().toStdString();
        ExpectSamePixels(widget.image(), expected);
        ExpectSamePixels(widget.croppedImage(), expected);
    }
}

// The half-transparent red pixel comes back as it went in, whatever the format it came in.
TEST(WidgetAlpha, HalfTransparentRedSurvivesExactly)
{
    const QRgb red = qRgba(255, 0, 0, 128);
    QImage straight(3, 2, QImage::Format_ARGB32);
    straight.fill(qRgba(0, 0, 255, 255));
    straight.setPixel(1, 1, red);
    struct TRow {
        const char* Name;
        QImage Image;
    };
    const TRow rows[] = {
        {"ARGB32", straight},
        {"ARGB32 premultiplied", straight.convertToFormat(QImage::Format_ARGB32_Premultiplied)},
        {"RGBA8888", straight.convertToFormat(QImage::Format_RGBA8888)},
        {"RGBA64", straight.convertToFormat(QImage::Format_RGBA64)},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        SnipViewWidget widget;
        widget.setImage(row.Image);
        widget.setCropRect(QRect(1, 1, 2, 1));
        const QImage region = widget.croppedImage();
        ASSERT_EQ(region.format(), QImage::Format_ARGB32);
        EXPECT_EQ(region.pixel(0, 0), red);
        EXPECT_EQ(region.pixel(1, 0), qRgba(0, 0, 255, 255));
    }
    // Through a PNG file, as QImageWriter saves the region.
    const std::string path = WriteBytes("red.png", Encoded(straight, "png"));
    SnipViewWidget widget;
    ASSERT_TRUE(widget.loadFile(QString::fromStdString(path)));
    std::remove(path.c_str());
    EXPECT_EQ(widget.croppedImage().pixel(1, 1), red);
}

TEST(WidgetAlpha, OpaquePicturesStayRgb32AndArgbIsShared)
{
    QImage rgb(5, 4, QImage::Format_RGB888);
    rgb.fill(QColor(10, 20, 30));
    QImage opaquePalette(5, 4, QImage::Format_Indexed8);
    opaquePalette.setColorTable({qRgb(1, 2, 3), qRgb(200, 100, 50)});
    opaquePalette.fill(1);
    for (const QImage& image : {rgb, opaquePalette, rgb.convertToFormat(QImage::Format_Grayscale8)}) {
        SCOPED_TRACE(image.format());
        SnipViewWidget widget;
        widget.setImage(image);
        ExpectSamePixels(widget.image(), image.convertToFormat(QImage::Format_RGB32));
        EXPECT_EQ(widget.croppedImage().format(), QImage::Format_RGB32);
    }
    // An ARGB32 image is kept as a shallow copy, not converted.
    const QImage argb = Pattern();
    SnipViewWidget widget;
    widget.setImage(argb);
    EXPECT_EQ(widget.image().constBits(), argb.constBits());
}

// A device pixel ratio is not a size: the picture is taken in its own pixels, and the region
// carries the ratio of the image it was cut from.
TEST(WidgetAlpha, ImagesAtOtherRatiosAreTakenInTheirOwnPixels)
{
    for (const QImage::Format format : {QImage::Format_ARGB32, QImage::Format_RGB32}) {
        SCOPED_TRACE(format);
        QImage image = Pattern(40, 30).convertToFormat(format);
        image.setDevicePixelRatio(2);
        SnipViewWidget widget;
        widget.resize(200, 150);
        widget.setImage(image);
        EXPECT_EQ(widget.cropRect(), QRect(0, 0, 40, 30));
        EXPECT_EQ(widget.image().devicePixelRatio(), 2.0);
        widget.setCropRect(QRect(3, 4, 20, 10));
        const QImage region = widget.croppedImage();
        EXPECT_EQ(region.devicePixelRatio(), 2.0);
        QImage expected = image.copy(3, 4, 20, 10);
        ExpectSamePixels(region, expected);
    }
}

// What a view shows: the picture in the widget's own pixels, through both of its painting paths
// (into an image, where it writes the pixels itself, and into a pixmap through the painter).
QImage Shown(SnipViewWidget& widget, bool intoImage)
{
    if (!intoImage)
        return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage image(widget.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    widget.render(&image);
    return image;
}

// A source pixel laid over the check that lies under widget pixel (x, y): squares of 8 from the
// picture's corner at (0, 0), the light tone first.
QRgb OverCheck(QRgb pixel, int x, int y, const QPalette& palette)
{
    const QRgb tone = (x / 8 + y / 8) % 2 ? palette.color(QPalette::Midlight).rgb() : palette.color(QPalette::Light).rgb();
    const int a = qAlpha(pixel);
    const auto channel = [&](int c, int t) { return (c * a + t * (255 - a) + 127) / 255; };
    return qRgb(channel(qRed(pixel), qRed(tone)), channel(qGreen(pixel), qGreen(tone)),
                channel(qBlue(pixel), qBlue(tone)));
}

TEST(WidgetAlpha, TransparentPartsShowOverACheckerboardInThePalettesTones)
{
    // The picture fills the view at 1:1: widget pixel (x, y) shows picture pixel (x, y).
    const QSize size(96, 64);
    QImage picture(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y, x < 40 ? qRgba(0, 0, 0, 0) : x < 70 ? qRgba(255, 0, 0, 128) : qRgb(x, y, 9));
    QPalette palette;
    palette.setColor(QPalette::Light, QColor(250, 240, 230));
    palette.setColor(QPalette::Midlight, QColor(120, 130, 140));
    for (const bool intoImage : {true, false}) {
        SCOPED_TRACE(intoImage ? "into an image" : "into a pixmap");
        SnipViewWidget widget;
        widget.resize(size);
        widget.setPalette(palette);
        widget.setImage(picture);
        ASSERT_EQ(widget.zoom(), 1.0);
        const QImage shown = Shown(widget, intoImage);
        // Inside the crop lines, which lie on the picture's edges.
        for (int y = 2; y < size.height() - 2; ++y)
            for (int x = 2; x < size.width() - 2; ++x)
                ASSERT_EQ(shown.pixel(x, y), OverCheck(picture.pixel(x, y), x, y, palette)) << x << "," << y;

        // Another palette, other tones.
        QPalette dark = palette;
        dark.setColor(QPalette::Light, QColor(60, 60, 60));
        dark.setColor(QPalette::Midlight, QColor(30, 30, 30));
        widget.setPalette(dark);
        const QImage again = Shown(widget, intoImage);
        EXPECT_EQ(again.pixel(4, 4), qRgb(60, 60, 60));
        EXPECT_EQ(again.pixel(12, 4), qRgb(30, 30, 30));

        // The shading lies over the checks.
        widget.setPalette(palette);
        widget.setShadeOutside(true);
        widget.setCropRect(QRect(48, 16, 40, 40));
        const QImage shaded = Shown(widget, intoImage);
        QImage expected(1, 1, QImage::Format_RGB32);
        expected.setPixel(0, 0, OverCheck(0, 20, 4, palette));
        QPainter(&expected).fillRect(0, 0, 1, 1, QColor(0, 0, 0, 128));
        EXPECT_EQ(shaded.pixel(20, 4), expected.pixel(0, 0));
    }
}

// Reduced below one half, the view samples halved copies of the picture: they keep its alpha, so
// a transparent picture still shows checks, with and without smoothing.
TEST(WidgetAlpha, ReducedViewsKeepTheTransparency)
{
    QImage picture(1200, 800, QImage::Format_ARGB32);
    picture.fill(qRgba(0, 200, 0, 0));
    for (const bool smoothing : {false, true}) {
        SCOPED_TRACE(smoothing ? "smoothing" : "nearest");
        SnipViewWidget widget;
        widget.resize(240, 160);
        widget.setSmoothing(smoothing);
        widget.setImage(picture);
        ASSERT_LT(widget.zoom(), 0.5);
        const QImage shown = Shown(widget, true);
        const QPalette& palette = widget.palette();
        EXPECT_EQ(shown.pixel(4, 4), palette.color(QPalette::Light).rgb());
        EXPECT_EQ(shown.pixel(12, 4), palette.color(QPalette::Midlight).rgb());
    }
}

// The loupe magnifies the picture's pixels over the same checks: nothing of a clear picture shows
// black, the colour its transparent pixels hold.
TEST(WidgetAlpha, TheLoupeShowsTransparencyOverTheChecks)
{
    QImage picture(1600, 1200, QImage::Format_ARGB32);
    picture.fill(qRgba(0, 0, 0, 0));
    SnipViewWidget widget;
    widget.resize(425, 337);
    widget.setImage(picture);
    widget.setCropRect(QRect(400, 300, 800, 600));
    const double originX = std::floor(widget.width() / 2.0 - widget.viewCenter().x() * widget.zoom());
    const double originY = std::floor(widget.height() / 2.0 - widget.viewCenter().y() * widget.zoom());
    const QPoint grab(int(std::lround(originX + 400 * widget.zoom())), int(std::lround(originY + 600 * widget.zoom())));
    QTest::mouseMove(&widget, grab);
    QTest::mousePress(&widget, Qt::LeftButton, {}, grab);
    QTest::mouseMove(&widget, grab + QPoint(10, 0));
    const QImage during = Shown(widget, true);
    QTest::mouseRelease(&widget, Qt::LeftButton, {}, grab + QPoint(10, 0));
    const QImage after = Shown(widget, true);
    int loupe = 0, black = 0;
    for (int y = 0; y < during.height(); ++y)
        for (int x = 0; x < during.width(); ++x) {
            loupe += during.pixel(x, y) != after.pixel(x, y);
            black += during.pixel(x, y) == qRgb(0, 0, 0);
        }
    // Where loupe and view show the same tone nothing changes: about half of its 120 by 120.
    EXPECT_GT(loupe, 120 * 120 / 4) << "the loupe shows";
    EXPECT_EQ(black, 0);
}

} // namespace

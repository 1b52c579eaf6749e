// PNG decoding for icon entries and metafile bitmaps: every layout comes out as Qt's own reader
// gave it, and a broken stream is refused without a word on standard error.
#include "formats/PngDecoder.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Runs Qt's own PNG writer into memory, so the test streams don't depend on the decoder under
// test. A failed save is reported but does not stop the caller, which still gets whatever was
// written.
QByteArray Encode(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    return bytes;
}

// The default limit of 2^28 pixels is far above the 91 of the pattern, so it matters only in rows
// that pass their own.
QImage Decode(const QByteArray& bytes, int64_t maxPixels = int64_t{1} << 28)
{
    return DecodePng(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()), maxPixels);
}

// A 13 by 7 picture whose pixels differ in every channel, alpha included.
QImage Pattern()
{
    QImage image(13, 7, QImage::Format_ARGB32);
    // At x = 12, y = 6 this gives red 228, green 216, blue 504 % 256 = 248 and alpha 255 - 108 -
    // 30 = 117, so nothing overflows and no pixel is fully transparent.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x * 19, y * 36, (x * y * 7) % 256, 255 - x * 9 - y * 5));
    return image;
}

TEST(PngDecoder, EveryLayoutDecodesAsQtsReaderDoes)
{
    const QImage pattern = Pattern();
    struct Row {
        const char* Name;
        QImage Image;
    };
    QImage indexed = pattern.convertToFormat(QImage::Format_Indexed8);
    const Row rows[] = {
        {"8-bit RGB", pattern.convertToFormat(QImage::Format_RGB32)},
        {"8-bit RGBA", pattern},
        {"16-bit RGBA", pattern.convertToFormat(QImage::Format_RGBA64)},
        {"16-bit RGB", pattern.convertToFormat(QImage::Format_RGBX64)},
        {"8-bit grey", pattern.convertToFormat(QImage::Format_Grayscale8)},
        {"16-bit grey", pattern.convertToFormat(QImage::Format_Grayscale16)},
        {"palette with alpha", indexed},
        {"1-bit", pattern.convertToFormat(QImage::Format_Mono)},
    };
    for (const Row& r : rows) {
        const QByteArray bytes = Encode(r.Image);
        // The reference is read back from the encoded bytes, not taken from r.Image, so whatever
        // the conversion or the writer changed is the same on both sides.
        const QImage expected = QImage::fromData(bytes, "PNG").convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(expected.isNull()) << r.Name;
        const QImage decoded = Decode(bytes);
        ASSERT_EQ(decoded.format(), QImage::Format_ARGB32) << r.Name;
        ASSERT_EQ(decoded.size(), expected.size()) << r.Name;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                ASSERT_EQ(decoded.pixel(x, y), expected.pixel(x, y)) << r.Name << " at " << x << ", " << y;
    }
}

TEST(PngDecoder, RefusesBrokenOrTooLargeStreamsSilently)
{
    const QByteArray good = Encode(Pattern());
    ASSERT_FALSE(Decode(good).isNull());
    QImage wide(65536, 1, QImage::Format_RGB32);
    wide.fill(Qt::white);
    // The end chunk's type, its last 8 bytes before the CRC, made invalid as in the corpus file
    // that libpng used to report on.
    QByteArray badEnd = good;
    badEnd[badEnd.size() - 8] = '\0';
    QByteArray badData = good;
    // The chunk's data starts 4 bytes after its type begins, so + 6 is the third data byte. The
    // stored CRC no longer matches it.
    badData[good.indexOf("IDAT") + 6] = static_cast<char>(badData[good.indexOf("IDAT") + 6] ^ 0x55);
    struct Row {
        const char* Name;
        QByteArray Bytes;
        int64_t MaxPixels;
    };
    // 20 bytes are the signature (8), the header chunk's length and type (8) and the width (4), so
    // the height is missing. The 65536 by 1 picture stays far below 2^28 pixels, so only its side
    // can get it refused.
    const Row rows[] = {
        {"end chunk with an invalid type", badEnd, int64_t{1} << 28},
        {"image data with a wrong check sum", badData, int64_t{1} << 28},
        {"cut inside the header", good.left(20), int64_t{1} << 28},
        {"cut inside the image data", good.left(good.indexOf("IDAT") + 12), int64_t{1} << 28},
        {"not a PNG", QByteArray("GIF89a and more"), int64_t{1} << 28},
        {"empty", QByteArray(), int64_t{1} << 28},
        {"one pixel over the limit", good, 13 * 7 - 1},
        {"a side past the picture limit's 65535 pixels", Encode(wide), int64_t{1} << 28},
    };
    for (const Row& r : rows) {
        // Both captures end before the expectations below, or a failure message would be swallowed
        // with the decoder's output.
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        const QImage decoded = Decode(r.Bytes, r.MaxPixels);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(decoded.isNull()) << r.Name;
        EXPECT_EQ(out + err, "") << r.Name;
    }
    EXPECT_FALSE(Decode(good, 13 * 7).isNull()) << "exactly at the limit";
}

} // namespace

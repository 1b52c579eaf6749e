// Smoothing at device ratios: the thumbnail of a palette picture, and of a JPEG turned upright by
// its EXIF orientation, averaged on the device pixels; the region comes from the upright pixels.
#include "JpegBitmaps.h"
#include "SnipViewHiDpiTools.h"

#include <QBuffer>
#include <QImage>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

TEST_F(HiDpiToolsTest, SmoothingAPalettePictureAtADeviceRatio)
{
    // Sixteen levels in a palette; the picture is large enough for the averaging to be shared.
    TPixels picture = Noise(1600, 1200, 11);
    std::vector<uint32_t> colours;
    for (uint32_t i = 0; i < 16; ++i)
        colours.push_back(i * 0x0F0D11u);
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf8bit);
    bitmap->SetSize(picture.Width, picture.Height);
    bitmap->SetPaletteColors(colours);
    for (int32_t y = 0; y < picture.Height; ++y)
        for (int32_t x = 0; x < picture.Width; ++x) {
            uint32_t& rgb = picture.Rgb[size_t(y) * size_t(picture.Width) + size_t(x)];
            bitmap->ScanLine8(y)[x] = static_cast<uint8_t>(rgb % 16);
            rgb = colours[rgb % 16];
        }
    ASSERT_EQ(bitmap->PixelFormat(), pf8bit);

    TShownPicture shown(425, 337);
    TSnipView& view = shown.View;
    view.SetBorder(true);
    view.SetSmoothing(true);
    ShowGraphic(view, *bitmap);
    for (const double ratio : {1.5, 2.0, 1.0}) {
        SCOPED_TRACE(::testing::Message() << "ratio " << ratio);
        MoveToScreen(shown.Window, ratio);
        EXPECT_TRUE(ThumbnailFollows(view, picture));
        EXPECT_TRUE(PixelsAre(view.ScreenDevicePixels().get(), ModelDeviceToolsRepaint(view, ratio)));
    }
}

namespace {

// A JPEG of the pixels with an EXIF block that gives the orientation.
std::vector<uint8_t> JpegWithOrientation(const TPixels& pixels, uint16_t orientation)
{
    QImage image(pixels.Width, pixels.Height, QImage::Format_RGB32);
    for (int32_t y = 0; y < pixels.Height; ++y)
        for (int32_t x = 0; x < pixels.Width; ++x)
            image.setPixel(x, y, 0xFF000000u | pixels.At(x, y));
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    // Little-endian TIFF: one directory of one entry, the orientation as a SHORT.
    const uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0,
                            static_cast<uint8_t>(orientation), 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> bytes(encoded.begin(), encoded.begin() + 2);
    const uint16_t length = sizeof exif + 2;
    bytes.insert(bytes.end(), {0xFF, 0xE1, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length & 0xFF)});
    bytes.insert(bytes.end(), std::begin(exif), std::end(exif));
    bytes.insert(bytes.end(), encoded.begin() + 2, encoded.end());
    return bytes;
}

} // namespace

TEST_F(HiDpiToolsTest, ATurnedJpegIsSmoothedUprightOnTheDevicePixels)
{
    // Orientation 6 turns the stored 1500x1000 picture a quarter clockwise.
    const TPixels stored = PatternPixels(1500, 1000);
    const std::vector<uint8_t> bytes = JpegWithOrientation(stored, 6);
    const std::string file = ::testing::TempDir() + "turned-" + std::to_string(getpid()) + ".jpg";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::unique_ptr<TBitmap> decoded = DecodeJpegBitmap(bytes.data(), bytes.size());
    TPixels upright{decoded->Height(), decoded->Width(), std::vector<uint32_t>(size_t(decoded->Width()) * size_t(decoded->Height()))};
    for (int32_t y = 0; y < upright.Height; ++y)
        for (int32_t x = 0; x < upright.Width; ++x)
            upright.Rgb[size_t(y) * size_t(upright.Width) + size_t(x)] = decoded->PixelRGB(y, decoded->Height() - 1 - x);

    TShownPicture shown(425, 337);
    TSnipView& view = shown.View;
    view.SetBorder(true);
    view.SetShadeOutside(true);
    view.Picture()->SetAutoOrientJpeg(true);
    view.Picture()->LoadFromFile(file);
    std::remove(file.c_str());
    ASSERT_EQ(view.Picture()->Width(), 1000);
    ASSERT_EQ(view.Picture()->Height(), 1500);
    for (const bool smoothing : {true, false})
        for (const double ratio : {1.5, 1.0}) {
            SCOPED_TRACE(::testing::Message() << (smoothing ? "smoothed" : "nearest") << ", ratio " << ratio);
            view.SetSmoothing(smoothing);
            MoveToScreen(shown.Window, ratio);
            EXPECT_TRUE(ThumbnailFollows(view, upright));
            EXPECT_TRUE(PixelsAre(view.ScreenDevicePixels().get(), ModelDeviceToolsRepaint(view, ratio)));
            // The region comes from the upright pixels, whatever the screen.
            const auto region = view.GetRegion();
            const TRect crop = view.CropRect();
            ASSERT_TRUE(region);
            int64_t wrong = 0;
            for (int32_t y = 0; y < region->Height(); ++y)
                for (int32_t x = 0; x < region->Width(); ++x)
                    wrong += region->PixelRGB(x, y) != upright.At(crop.Left + x, crop.Top + y);
            EXPECT_EQ(wrong, 0);
        }
}

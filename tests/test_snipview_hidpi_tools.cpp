// Where the device ratio meets the crop tools, Smoothing, EXIF orientation and the rows shared among
// threads: the shading and guides on the device grid, smoothed thumbnails of palette and turned
// pictures at device resolution, and large drawings clipped by the control's device pixels. The
// pictures of the large cases are big enough for their loops to be shared among the row pool's
// threads, so that every pixel of the split result is checked against a reference.
#include "JpegBitmaps.h"
#include "SnipViewHiDpiSupport.h"
#include "StretchReference.h"

#include <QBuffer>
#include <QImage>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

struct HiDpiToolsTest : ::testing::Test {
    void SetUp() override { UseDistinctSystemColors(); }
    void TearDown() override { SetSystemPalette(DefaultSystemPalette()); }
};

// A repaint in device pixels: the logical drawing rules spread over the device pixels each logical
// pixel covers, the thumbnail one to one at the device pixels of the display rectangle, halved
// outside the device pixels of the selection when ShadeOutside is on.
TScreenModel ModelDeviceToolsPaint(TSnipView& view, double ratio, const TScreenModel& under)
{
    TSnipViewInspector state{view};
    TScreenModel logical = under;
    ModelFillAndBorder(view, logical);
    const TRect image = state.ImageRect();
    logical.Fill(image, ThumbnailMark);
    if (view.Guides())
        ModelGuides(logical, view, ColorToRGB(view.ToolColor()));
    ModelLines(logical, LinePositions(image, state.ToolMargins()), view.ToolWidth(),
               view.Border() ? view.BorderWidth() : 0, ColorToRGB(view.ToolColor()));

    const TControlEdges edge(view, ratio);
    const TRect lit = CropGeometry::SelectionRect(image, state.ToolMargins());
    const TRect litDevice = Rect(edge.X(lit.Left), edge.Y(lit.Top), edge.X(lit.Right), edge.Y(lit.Bottom));
    const int32_t left = edge.X(image.Left), top = edge.Y(image.Top);
    const TBitmap& thumbnail = state.Thumbnail();
    return SpreadToDevice(logical, edge, [&](int32_t dx, int32_t dy) {
        const uint32_t rgb = thumbnail.PixelRGB(dx - left, dy - top);
        const bool inside = dx >= litDevice.Left && dx < litDevice.Right && dy >= litDevice.Top && dy < litDevice.Bottom;
        return view.ShadeOutside() && !inside ? Halved(rgb) : rgb;
    });
}

TScreenModel ModelDeviceToolsRepaint(TSnipView& view, double ratio)
{
    return ModelDeviceToolsPaint(view, ratio, TScreenModel(view.Width(), view.Height(), ColorToRGB(ParentColor)));
}

// The thumbnail against the rule it was built by: the nearest or averaged reduction of the picture
// to the device pixels of the display rectangle.
::testing::AssertionResult ThumbnailFollows(TSnipView& view, const TPixels& picture)
{
    TSnipViewInspector state{view};
    const TBitmap& thumbnail = state.Thumbnail();
    const TRect device = view.Canvas().DeviceRect(state.ImageRect());
    if (thumbnail.Width() != device.Width() || thumbnail.Height() != device.Height())
        return ::testing::AssertionFailure() << "thumbnail " << thumbnail.Width() << "x" << thumbnail.Height()
                                             << " on " << device.Width() << "x" << device.Height() << " device pixels";
    return Matches(thumbnail, Reference(picture, thumbnail.Width(), thumbnail.Height(), view.Smoothing()), 0, 0,
                   Rect(0, 0, thumbnail.Width(), thumbnail.Height()));
}

TPixels PatternPixels(int32_t width, int32_t height)
{
    TPixels p{width, height, std::vector<uint32_t>(size_t(width) * size_t(height))};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            p.Rgb[size_t(y) * size_t(width) + size_t(x)] = PatternRGB(x, y);
    return p;
}

// The control showing a picture on a screen of the ratio, with the selection set in picture pixels.
struct TShownPicture {
    TSnipViewWindow Window;
    TSnipView& View;

    TShownPicture(int32_t width, int32_t height) : Window(width, height), View(*Window.View) {}
};

} // namespace

TEST_F(HiDpiToolsTest, ShadingAndGuidesLieOnTheDevicePixelsOfTheSelection)
{
    struct Row {
        const char* name;
        int32_t pictureWidth, pictureHeight;
        int32_t controlWidth, controlHeight;
        bool noFlicker, smoothing;
        int32_t toolWidth;
    };
    const Row rows[] = {
        {"the demo's settings", 1600, 1200, 425, 337, true, false, 3},
        {"enlarged, transparent painting", 300, 200, 425, 337, false, false, 1},
        {"smoothed, of other proportions", 1601, 999, 425, 337, false, true, 3},
        // Over a million device pixels of thumbnail: the shading is shared among threads.
        {"a large control, smoothed", 1600, 1200, 1200, 1000, true, true, 3},
    };
    for (const Row& row : rows) {
        TShownPicture shown(row.controlWidth, row.controlHeight);
        TSnipView& view = shown.View;
        view.SetBorder(true);
        view.SetToolWidth(row.toolWidth);
        view.SetToolColor(clBlue);
        view.SetNoFlicker(row.noFlicker);
        view.SetSmoothing(row.smoothing);
        view.SetGuides(true);
        view.SetShadeOutside(true);
        const TPixels picture = PatternPixels(row.pictureWidth, row.pictureHeight);
        ShowGraphic(view, *ToBitmap(picture));
        for (const double ratio : {1.0, 1.5, 2.0}) {
            MoveToScreen(shown.Window, ratio);
            // Whole and half device pixels for the control's place at 1.5.
            for (const int32_t at : {20, 21}) {
                SCOPED_TRACE(::testing::Message() << row.name << ", ratio " << ratio << ", control at " << at);
                view.SetBounds(at, at, row.controlWidth, row.controlHeight);
                view.SetCropRect(Rect(row.pictureWidth / 5 + 1, row.pictureHeight / 4 + 1, row.pictureWidth * 3 / 4,
                                      row.pictureHeight * 2 / 3 + 1));
                shown.Window.Settle();
                EXPECT_TRUE(ThumbnailFollows(view, picture));
                const auto shaded = view.ScreenDevicePixels();
                EXPECT_TRUE(PixelsAre(shaded.get(), ModelDeviceToolsRepaint(view, ratio)));
                if (ratio == 1) {
                    EXPECT_TRUE(PixelsAre(shaded.get(), TScreenModel::FromBitmap(*view.ScreenPixels())));
                }

                // Unshaded, the selection shows the very same device pixels.
                view.SetShadeOutside(false);
                shown.Window.Settle();
                const auto plain = view.ScreenDevicePixels();
                EXPECT_TRUE(PixelsAre(plain.get(), ModelDeviceToolsRepaint(view, ratio)));
                const TRect lit = view.Canvas().DeviceRect(CropGeometry::SelectionRect(
                    shown.Window.State().ImageRect(), shown.Window.State().ToolMargins()));
                int64_t differ = 0;
                for (int32_t y = lit.Top; y < lit.Bottom; ++y)
                    for (int32_t x = lit.Left; x < lit.Right; ++x)
                        differ += shaded->PixelRGB(x, y) != plain->PixelRGB(x, y);
                EXPECT_EQ(differ, 0);
                view.SetShadeOutside(true);
            }
        }
    }
}

TEST_F(HiDpiToolsTest, AFlickerFreeDragLeavesNoTracesOnTheDeviceGrid)
{
    TShownPicture shown(425, 337);
    TSnipView& view = shown.View;
    view.SetBorder(true);
    view.SetToolWidth(3);
    view.SetToolColor(clBlue);
    view.SetNoFlicker(true);
    view.SetGuides(true);
    view.SetShadeOutside(true);
    ShowGraphic(view, *PatternBitmap(1600, 1200));
    for (const double ratio : {1.5, 2.0}) {
        SCOPED_TRACE(::testing::Message() << "ratio " << ratio);
        MoveToScreen(shown.Window, ratio);
        view.SetBounds(21, 21, 425, 337);
        shown.Window.Settle();
        const TLinePositions at = LinePositions(shown.Window.State().ImageRect(), shown.Window.State().ToolMargins());
        SendMouse(view, QEvent::MouseMove, at.Right, at.Bottom, Qt::NoButton, Qt::NoButton);
        SendMouse(view, QEvent::MouseButtonPress, at.Right, at.Bottom, Qt::LeftButton, Qt::LeftButton);
        for (const TPoint p : {TPoint{at.Right - 41, at.Bottom - 31}, TPoint{at.Right - 7, at.Bottom - 3}}) {
            SendMouse(view, QEvent::MouseMove, p.X, p.Y, Qt::NoButton, Qt::LeftButton);
            // The drag step paints at once, over the fill of the last full paint: nothing of the
            // old lines, guides or shading is left.
            TScreenModel fill(view.Width(), view.Height(), ColorToRGB(ParentColor));
            fill.Fill(Rect(0, 0, view.Width() - 1, view.Height() - 1), FaceRGB);
            EXPECT_TRUE(PixelsAre(view.ScreenDevicePixels().get(), ModelDeviceToolsPaint(view, ratio, fill)))
                << "after the step to " << p.X << "," << p.Y;
        }
        SendMouse(view, QEvent::MouseButtonRelease, 0, 0, Qt::LeftButton, Qt::NoButton);
        shown.Window.Settle();
        EXPECT_TRUE(PixelsAre(view.ScreenDevicePixels().get(), ModelDeviceToolsRepaint(view, ratio)));
    }
}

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

TEST_F(HiDpiToolsTest, LargeDrawingsClippedByTheControlsDevicePixels)
{
    // 1400x1100 logical pixels are 2100x1650 device ones at 1.5: over the row pool's thresholds
    // for the copy, the reductions and the enlargement alike.
    TShownPicture shown(1400, 1100);
    TSnipView& view = shown.View;
    MoveToScreen(shown.Window, 1.5);
    view.SetBounds(21, 21, 1400, 1100);
    shown.Window.Settle();
    const TControlEdges edge(view, 1.5);
    const int32_t deviceWidth = edge.X(1400), deviceHeight = edge.Y(1100);

    const TPixels pattern = PatternPixels(4096, 3000);
    const auto wide = ToBitmap(pattern);
    // A palette picture of over 16 MB, so that its reduction is shared as well.
    TPixels indexed{4800, 3600, std::vector<uint32_t>(size_t{4800} * 3600)};
    std::vector<uint32_t> greys;
    for (uint32_t i = 0; i < 256; ++i)
        greys.push_back(i * 0x010101u ^ 0x400000u);
    auto palette = std::make_unique<TBitmap>();
    palette->SetPixelFormat(pf8bit);
    palette->SetSize(indexed.Width, indexed.Height);
    palette->SetPaletteColors(greys);
    for (int32_t y = 0; y < indexed.Height; ++y)
        for (int32_t x = 0; x < indexed.Width; ++x) {
            const uint8_t i = static_cast<uint8_t>(x * 7 + y * 13 + (x >> 8) * 31 + (y >> 8) * 17);
            palette->ScanLine8(y)[x] = i;
            indexed.Rgb[size_t(y) * size_t(indexed.Width) + size_t(x)] = greys[i];
        }
    // A logical rectangle from about (-601, -407) that covers the picture's own size in device pixels.
    const auto ownSpan = [](const auto& deviceEdge, int32_t from, int32_t extent) {
        for (;; --from)
            for (int32_t to = from; deviceEdge(to) - deviceEdge(from) <= extent; ++to)
                if (deviceEdge(to) - deviceEdge(from) == extent)
                    return std::pair{from, to};
    };
    const auto [ownLeft, ownRight] = ownSpan([&](int32_t v) { return edge.X(v); }, -601, 4096);
    const auto [ownTop, ownBottom] = ownSpan([&](int32_t v) { return edge.Y(v); }, -407, 3000);

    struct Row {
        const char* name;
        const TBitmap* bitmap;
        const TPixels* pixels;
        TRect rect;
        TStretchMode mode;
    };
    const Row rows[] = {
        {"reduction off the left and top", wide.get(), &pattern, Rect(-13, -7, 1390, 1093), smNearest},
        {"reduction off the right and bottom", wide.get(), &pattern, Rect(301, 203, 1711, 1302), smNearest},
        {"palette reduction off the left and top", palette.get(), &indexed, Rect(-13, -7, 1390, 1093), smNearest},
        {"at its own device size, off every side", wide.get(), &pattern,
         Rect(ownLeft, ownTop, ownRight, ownBottom), smNearest},
        {"enlargement of a corner", wide.get(), &pattern, Rect(-100000, -80000, 309600, 240000), smNearest},
        {"averaged reduction off the right and bottom", wide.get(), &pattern, Rect(301, 203, 1711, 1302), smAverage},
        {"averaged palette reduction off the left and top", palette.get(), &indexed, Rect(-13, -7, 1390, 1093), smAverage},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TCanvas& canvas = view.Canvas();
        canvas.SetStretchMode(row.mode);
        canvas.StretchDraw(row.rect, row.bitmap);
        const auto screen = view.ScreenDevicePixels();
        ASSERT_EQ(screen->Width(), deviceWidth);
        ASSERT_EQ(screen->Height(), deviceHeight);
        const TRect device = Rect(edge.X(row.rect.Left), edge.Y(row.rect.Top), edge.X(row.rect.Right), edge.Y(row.rect.Bottom));
        const TRect area = Rect(std::max(device.Left, 0), std::max(device.Top, 0), std::min(device.Right, deviceWidth),
                                std::min(device.Bottom, deviceHeight));
        ASSERT_LT(area.Left, area.Right);
        const int64_t dw = int64_t{device.Right} - device.Left, dh = int64_t{device.Bottom} - device.Top;
        if (row.mode == smAverage) {
            EXPECT_TRUE(Matches(*screen, Reference(*row.pixels, int32_t(dw), int32_t(dh), true), device.Left, device.Top, area));
            continue;
        }
        int64_t wrong = 0;
        for (int32_t y = area.Top; y < area.Bottom; ++y)
            for (int32_t x = area.Left; x < area.Right; ++x)
                wrong += screen->PixelRGB(x, y) != row.pixels->At(NearestSourceIndex(x - device.Left, dw, row.pixels->Width),
                                                                  NearestSourceIndex(y - device.Top, dh, row.pixels->Height));
        EXPECT_EQ(wrong, 0);
    }
}

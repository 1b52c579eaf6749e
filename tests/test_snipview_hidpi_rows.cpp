// Large drawings clipped by the control's device pixels: pictures big enough for the copy, the
// reductions and the enlargement to be shared among the row pool's threads, every pixel checked
// against a reference.
#include "SnipViewHiDpiTools.h"

// Each row is drawn straight onto the settled control's canvas and read back in device pixels.
// Only the part inside the control is compared, so rows may paint over one another.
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
    // The low byte of each colour equals its index, so all 256 entries differ and a wrong index
    // always shows. The XOR makes the top byte differ from the others: entry 0 is 0x400000.
    std::vector<uint32_t> greys;
    for (uint32_t i = 0; i < 256; ++i)
        greys.push_back(i * 0x010101u ^ 0x400000u);
    auto palette = std::make_unique<TBitmap>();
    // At one byte per pixel the picture takes 4800 x 3600 = 17,280,000 bytes.
    palette->SetPixelFormat(pf8bit);
    palette->SetSize(indexed.Width, indexed.Height);
    palette->SetPaletteColors(greys);
    for (int32_t y = 0; y < indexed.Height; ++y)
        for (int32_t x = 0; x < indexed.Width; ++x) {
            // The cast keeps the low 8 bits. The shifted terms stop the pattern repeating every
            // 256 pixels: at y 0, x 0 gives 0 but x 256 gives 31.
            const uint8_t i = static_cast<uint8_t>(x * 7 + y * 13 + (x >> 8) * 31 + (y >> 8) * 17);
            palette->ScanLine8(y)[x] = i;
            indexed.Rgb[size_t(y) * size_t(indexed.Width) + size_t(x)] = greys[i];
        }
    // A logical rectangle from about (-601, -407) that covers the picture's own size in device pixels.
    const auto ownSpan = [](const auto& deviceEdge, int32_t from, int32_t extent) {
        // At 1.5 a logical step covers 1 or 2 device pixels, so spans from one start may run 0, 1,
        // 3, 4 and from the next 0, 2, 3, 5. As 4096 is 3 x 1365 + 1, only the first kind reaches
        // it; otherwise the start moves left. The outer loop has no limit, so some start must fit
        // the extent.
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
        // Must hold the same picture as the bitmap, with palette indices already turned into
        // colours.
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
        // Set for every row, since the mode would otherwise carry over from the previous one.
        canvas.SetStretchMode(row.mode);
        canvas.StretchDraw(row.rect, row.bitmap);
        const auto screen = view.ScreenDevicePixels();
        ASSERT_EQ(screen->Width(), deviceWidth);
        ASSERT_EQ(screen->Height(), deviceHeight);
        const TRect device = Rect(edge.X(row.rect.Left), edge.Y(row.rect.Top), edge.X(row.rect.Right), edge.Y(row.rect.Bottom));
        const TRect area = Rect(std::max(device.Left, 0), std::max(device.Top, 0), std::min(device.Right, deviceWidth),
                                std::min(device.Bottom, deviceHeight));
        // With no columns to compare, the loop below would find nothing wrong and pass.
        ASSERT_LT(area.Left, area.Right);
        const int64_t dw = int64_t{device.Right} - device.Left, dh = int64_t{device.Bottom} - device.Top;
        // The averaged reference is built at the full device size, then compared at its offset.
        // The nearest one is computed per pixel instead, as the enlargement spans 614400 x 480000
        // device pixels.
        if (row.mode == smAverage) {
            EXPECT_TRUE(Matches(*screen, Reference(*row.pixels, int32_t(dw), int32_t(dh), true), device.Left, device.Top, area));
            continue;
        }
        int64_t wrong = 0;
        // Source indices count from the unclipped edge, not from the area's: in the enlargement x
        // 0 lies 150000 device pixels in, at 150 per picture pixel, so it shows column 1000.
        for (int32_t y = area.Top; y < area.Bottom; ++y)
            for (int32_t x = area.Left; x < area.Right; ++x)
                wrong += screen->PixelRGB(x, y) != row.pixels->At(NearestSourceIndex(x - device.Left, dw, row.pixels->Width),
                                                                  NearestSourceIndex(y - device.Top, dh, row.pixels->Height));
        EXPECT_EQ(wrong, 0);
    }
}

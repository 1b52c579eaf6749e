// For the TSnipView tests where the device ratio meets the crop tools, Smoothing and large
// drawings: the fixture, the model of a repaint in device pixels with the tools, the thumbnail's
// rule, and the control showing a picture on a screen of some ratio.
#pragma once

#include "SnipViewHiDpiSupport.h"
#include "StretchReference.h"

struct HiDpiToolsTest : ::testing::Test {
    void SetUp() override { UseDistinctSystemColors(); }
    void TearDown() override { SetSystemPalette(DefaultSystemPalette()); }
};

// A repaint in device pixels: the logical drawing rules spread over the device pixels each logical
// pixel covers, the thumbnail one to one at the device pixels of the display rectangle, halved
// outside the device pixels of the selection when ShadeOutside is on.
inline TScreenModel ModelDeviceToolsPaint(TSnipView& view, double ratio, const TScreenModel& under)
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

inline TScreenModel ModelDeviceToolsRepaint(TSnipView& view, double ratio)
{
    return ModelDeviceToolsPaint(view, ratio, TScreenModel(view.Width(), view.Height(), ColorToRGB(ParentColor)));
}

// The thumbnail against the rule it was built by: the nearest or averaged reduction of the picture
// to the device pixels of the display rectangle.
inline ::testing::AssertionResult ThumbnailFollows(TSnipView& view, const TPixels& picture)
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

inline TPixels PatternPixels(int32_t width, int32_t height)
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

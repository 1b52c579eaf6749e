// The crop tools at device ratios: shading and guides on the device pixels of the selection, and a
// flicker-free drag that leaves no traces on the device grid. The large control's shading is shared
// among the row pool's threads; every device pixel is checked against the model.
#include "SnipViewHiDpiTools.h"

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

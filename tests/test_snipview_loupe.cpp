// TSnipView's opt-in loupe: off by default; on, while a line is dragged on a reduced picture, the
// picture around the line's boundary at six pixels a picture pixel, the line where GetRegion cuts.
#include "CropView.h"
#include "SnipViewSupport.h"

namespace {

class LoupeTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        UseDistinctSystemColors();
        View().SetNoFlicker(GetParam());
        ShowGraphic(View(), *PatternBitmap(1024, 768));
        Window.Settle();
    }
    void TearDown() override { SetSystemPalette(DefaultSystemPalette()); }
    TSnipView& View() { return *Window.View; }
    // The left line (x 2 in the worked layout) grabbed and dragged to x.
    void DragLeftLineTo(int x, int y)
    {
        SendMouse(View(), QEvent::MouseMove, 2, y, Qt::NoButton, Qt::NoButton);
        SendMouse(View(), QEvent::MouseButtonPress, 2, y, Qt::LeftButton, Qt::LeftButton);
        SendMouse(View(), QEvent::MouseMove, x, y, Qt::NoButton, Qt::LeftButton);
        Window.Settle();
    }
    TSnipViewWindow Window;
};

TEST_P(LoupeTest, OffByDefaultTheDragStepDrawsWhatItAlwaysDrew)
{
    EXPECT_FALSE(View().Loupe());
    DragLeftLineTo(100, 150);
    // Flicker-free steps leave the painted-over lines outside the thumbnail, as they always did.
    if (!GetParam()) {
        EXPECT_TRUE(ScreenIs(View(), ModelRepaint(View())));
    }
    SendMouse(View(), QEvent::MouseButtonRelease, 100, 150, Qt::LeftButton, Qt::NoButton);
    Window.Settle();
    EXPECT_TRUE(ScreenIs(View(), ModelRepaint(View())));
}

TEST_P(LoupeTest, ShowsThePixelsEitherSideOfTheCut)
{
    View().SetLoupe(true);
    DragLeftLineTo(100, 150);
    const TRect frame = CropGeometry::LoupeFrame(TPoint{100, 150}, Rect(0, 0, View().Width(), View().Height()), 120);
    EXPECT_EQ(frame, Rect(124, 174, 244, 294));
    const std::unique_ptr<TBitmap> screen = View().ScreenPixels();
    const int32_t cut = View().CropRect().Left;
    // The row of the pointer's picture pixel, ten picture pixels down from the loupe's top.
    const int32_t row = static_cast<int32_t>((150 - 9) / View().Scale());
    for (const int32_t dy : {0, 13, 50}) {
        SCOPED_TRACE(dy);
        const int32_t y = frame.Top + 3 + dy;
        const int32_t pictureRow = row - 10 + (y - frame.Top) / 6;
        EXPECT_EQ(screen->PixelRGB(frame.Left + 60 - 3, y), PatternRGB(cut - 1, pictureRow));
        EXPECT_EQ(screen->PixelRGB(frame.Left + 60 + 3, y), PatternRGB(cut, pictureRow));
        EXPECT_EQ(screen->PixelRGB(frame.Left + 60, y), ColorToRGB(View().ToolColor())) << "the line at the cut";
    }
    // Gone with the release.
    SendMouse(View(), QEvent::MouseButtonRelease, 100, 150, Qt::LeftButton, Qt::NoButton);
    Window.Settle();
    EXPECT_TRUE(ScreenIs(View(), ModelRepaint(View())));
}

INSTANTIATE_TEST_SUITE_P(BothPaintingModes, LoupeTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "NoFlicker" : "Invalidate"; });

} // namespace

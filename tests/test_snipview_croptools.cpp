// The opt-in crop tools of TSnipView: AspectRatio, MinimumCropSize, Guides and ShadeOutside. Their
// setters, the screen they paint in both painting modes (the flicker-free drag step restoring the
// guides as it restores the lines), and 16:9 drags by real Qt mouse events that keep the region's
// ratio.
#include "CropGeometry.h"
#include "SnipViewSupport.h"
#include "base/Messages.h"
#include "base/SysUtils.h"

#include <cmath>
#include <limits>
#include <string>

namespace {

// ModelPaint with the crop tools: the thumbnail shaded outside the selection, the guides under
// the lines.
TScreenModel ModelToolsPaint(TSnipView& view, const TScreenModel& under)
{
    TSnipViewInspector state{view};
    TScreenModel screen = under;
    const int32_t b = view.BorderWidth();
    ModelFillAndBorder(view, screen);
    const TRect image = state.ImageRect();
    const TRect lit = CropGeometry::SelectionRect(image, state.ToolMargins());
    const TBitmap& thumbnail = state.Thumbnail();
    for (int32_t y = 0; y < thumbnail.Height(); ++y)
        for (int32_t x = 0; x < thumbnail.Width(); ++x) {
            const int32_t sx = image.Left + x, sy = image.Top + y;
            const bool inside = sx >= lit.Left && sx < lit.Right && sy >= lit.Top && sy < lit.Bottom;
            const uint32_t rgb = thumbnail.PixelRGB(x, y);
            screen.Set(sx, sy, view.ShadeOutside() && !inside ? Halved(rgb) : rgb);
        }
    if (view.Guides())
        ModelGuides(screen, view, ColorToRGB(view.ToolColor()));
    ModelLines(screen, LinePositions(image, state.ToolMargins()), view.ToolWidth(), view.Border() ? b : 0,
               ColorToRGB(view.ToolColor()));
    return screen;
}

TScreenModel ModelToolsRepaint(TSnipView& view)
{
    return ModelToolsPaint(view, TScreenModel(view.Width(), view.Height(), ColorToRGB(ParentColor)));
}

TEST(SnipViewCropTools, DefaultsRefusalsAndSetters)
{
    TSnipViewWindow window;
    TSnipView& view = *window.View;
    EXPECT_EQ(view.AspectRatio(), 0);
    EXPECT_EQ(view.MinimumCropSize(), (TSize{0, 0}));
    EXPECT_FALSE(view.Guides());
    EXPECT_FALSE(view.ShadeOutside());

    ShowGraphic(view, *PatternBitmap(1024, 768));
    view.SetAspectRatio(2);
    window.Settle();
    const TRect margins = window.State().ToolMargins();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double bad : {-1.0, -1e-300, inf, -inf, std::numeric_limits<double>::quiet_NaN()}) {
        try {
            view.SetAspectRatio(bad);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const EInvalidArgument& e) {
            EXPECT_STREQ(e.what(), Messages::AspectRatioError);
        }
        EXPECT_EQ(view.AspectRatio(), 2);
        EXPECT_EQ(window.State().ToolMargins(), margins);
        EXPECT_FALSE(view.PaintPending()) << bad;
    }
    for (const TSize bad : {TSize{-1, 0}, TSize{0, -1}, TSize{INT32_MIN, INT32_MIN}}) {
        try {
            view.SetMinimumCropSize(bad);
            ADD_FAILURE() << "accepted " << bad.Width << "x" << bad.Height;
        } catch (const EInvalidArgument& e) {
            EXPECT_STREQ(e.what(), Messages::MinimumCropSizeError);
        }
        EXPECT_EQ(view.MinimumCropSize(), (TSize{0, 0}));
        EXPECT_EQ(window.State().ToolMargins(), margins);
    }
    // The value held changes nothing and asks for no paint.
    view.SetAspectRatio(2);
    view.SetMinimumCropSize(TSize{0, 0});
    view.SetGuides(false);
    view.SetShadeOutside(false);
    EXPECT_FALSE(view.PaintPending());
    view.SetGuides(true);
    EXPECT_TRUE(view.PaintPending());
    window.Settle();
    view.SetShadeOutside(true);
    EXPECT_TRUE(view.PaintPending());
}

// Setting a ratio, a minimum, a new picture and a resize all leave a region that obeys them.
TEST(SnipViewCropTools, TheSelectionIsFittedWheneverTheLayoutChanges)
{
    TSnipViewWindow window;
    TSnipView& view = *window.View;
    view.SetBorder(true);
    const auto obeys = [&](const std::string& when) {
        const std::unique_ptr<TBitmap> region = view.GetRegion();
        ASSERT_NE(region, nullptr) << when;
        EXPECT_TRUE(CropGeometry::RatioHeld(Rect(0, 0, region->Width(), region->Height()), view.AspectRatio(),
                                            view.Scale()))
            << when << ": " << region->Width() << "x" << region->Height();
        EXPECT_GE(region->Width(), view.MinimumCropSize().Width) << when;
        EXPECT_GE(region->Height(), view.MinimumCropSize().Height) << when;
        const TRect m = window.State().ToolMargins();
        EXPECT_TRUE(m.Left >= 0 && m.Top >= 0 && m.Right >= 0 && m.Bottom >= 0) << when;
    };
    ShowGraphic(view, *PatternBitmap(1024, 768));
    view.SetAspectRatio(16.0 / 9.0);
    obeys("a ratio set with a picture");
    // The reset lines are 2 x ToolWidth in from the edges; the fit keeps the whole width of them.
    EXPECT_EQ(window.State().ToolMargins().Left, 2);
    EXPECT_EQ(window.State().ToolMargins().Right, 2);
    view.SetMinimumCropSize(TSize{800, 400});
    obeys("a minimum set");
    view.SetBounds(20, 20, 300, 250);
    window.Settle();
    obeys("a resize");
    view.SetMinimumCropSize(TSize{300, 200});
    ShowGraphic(view, *PatternBitmap(600, 900));
    obeys("a new picture");
    view.SetAspectRatio(1);
    obeys("another ratio");
}

// The flicker-free drag step paints the old guides over as it does the old lines, so each step's
// screen is what a full repaint of the new state would be on the flat background.
class CropToolsPaintTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { UseDistinctSystemColors(); }
    void TearDown() override { SetSystemPalette(DefaultSystemPalette()); }
    TSnipViewWindow Window;
};

TEST_P(CropToolsPaintTest, GuidesAndShadingInBothPaintingModes)
{
    const bool noFlicker = GetParam();
    TSnipView& view = *Window.View;
    view.SetBorder(true);
    view.SetToolWidth(3);
    view.SetNoFlicker(noFlicker);
    view.SetGuides(true);
    view.SetShadeOutside(true);
    // Smaller than the control, so that the lines and guides also run over the background.
    ShowGraphic(view, *PatternBitmap(300, 200));
    Window.Settle();
    TScreenModel screen = ModelToolsRepaint(view);
    ASSERT_TRUE(ScreenIs(view, screen));

    const TRect image = Window.State().ImageRect();
    const TLinePositions at = LinePositions(image, Window.State().ToolMargins());
    SendMouse(view, QEvent::MouseMove, at.Right, at.Bottom, Qt::NoButton, Qt::NoButton);
    SendMouse(view, QEvent::MouseButtonPress, at.Right, at.Bottom, Qt::LeftButton, Qt::LeftButton);
    // In, out beyond the thumbnail and the control, and back.
    const TPoint path[] = {{at.Right - 40, at.Bottom - 30}, {at.Right + 30, at.Bottom + 25}, {500, 400},
                           {image.Left + 60, image.Top + 50}, {at.Right - 10, at.Bottom - 5}};
    for (const TPoint p : path) {
        const TLinePositions old = LinePositions(Window.State().ImageRect(), Window.State().ToolMargins());
        ModelGuides(screen, view, FaceRGB);
        SendMouse(view, QEvent::MouseMove, p.X, p.Y, Qt::NoButton, Qt::LeftButton);
        if (noFlicker) {
            ModelLines(screen, old, view.ToolWidth(), view.BorderWidth(), FaceRGB);
            screen = ModelToolsPaint(view, screen);
        } else {
            Window.Settle();
            screen = ModelToolsRepaint(view);
        }
        EXPECT_TRUE(ScreenIs(view, screen)) << "after the drag step to " << p.X << "," << p.Y;
        if (noFlicker) {
            // Nothing of the old lines or guides is left: the screen is a fresh paint over the fill.
            TScreenModel fill(view.Width(), view.Height(), ColorToRGB(ParentColor));
            fill.Fill(Rect(0, 0, view.Width() - 1, view.Height() - 1), FaceRGB);
            EXPECT_TRUE(ScreenIs(view, ModelToolsPaint(view, fill))) << "traces left at " << p.X << "," << p.Y;
        }
    }
    SendMouse(view, QEvent::MouseButtonRelease, 0, 0, Qt::LeftButton, Qt::NoButton);
    Window.Settle();
    EXPECT_TRUE(ScreenIs(view, ModelToolsRepaint(view))) << "after the release";
    if (noFlicker) {
        // What the drag steps left outside the thumbnail is the background, as a full paint has it.
        view.Invalidate();
        Window.Settle();
        EXPECT_TRUE(ScreenIs(view, ModelToolsRepaint(view)));
    }
}

INSTANTIATE_TEST_SUITE_P(PaintingModes, CropToolsPaintTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "NoFlicker" : "Transparent";
                         });

// 16:9 on the demo's layout, dragged by every corner and edge with real mouse events.
TEST(SnipViewCropTools, A16By9SelectionKeepsItsRatioThroughCornerAndEdgeDrags)
{
    TSnipViewWindow window;
    TSnipView& view = *window.View;
    view.SetBorder(true);
    view.SetToolWidth(3);
    view.SetNoFlicker(true);
    view.SetAspectRatio(16.0 / 9.0);
    ShowGraphic(view, *PatternBitmap(1024, 768));
    window.Settle();
    struct TDrag {
        TToolHandles Handles;
        int Dx, Dy;
    } drags[] = {
        {thRight | thBottom, -120, -15}, {thLeft | thTop, 60, 90},   {thRight, 40, 0},   {thBottom, 0, 35},
        {thLeft, -300, 0},               {thTop, 0, -200},           {thLeft | thBottom, 30, -400},
        {thRight | thTop, -200, 10},     {thRight | thBottom, 500, 500},
    };
    for (const TDrag& d : drags) {
        const TLinePositions at = LinePositions(window.State().ImageRect(), window.State().ToolMargins());
        const int x = (d.Handles & thLeft) ? at.Left : (d.Handles & thRight) ? at.Right : (at.Left + at.Right) / 2;
        const int y = (d.Handles & thTop) ? at.Top : (d.Handles & thBottom) ? at.Bottom : (at.Top + at.Bottom) / 2;
        SendMouse(view, QEvent::MouseMove, x, y, Qt::NoButton, Qt::NoButton);
        ASSERT_EQ(window.State().HoverHandles(), d.Handles) << "the selection is too small to grab apart";
        SendMouse(view, QEvent::MouseButtonPress, x, y, Qt::LeftButton, Qt::LeftButton);
        for (int step = 1; step <= 10; ++step)
            SendMouse(view, QEvent::MouseMove, x + d.Dx * step / 10, y + d.Dy * step / 10, Qt::NoButton,
                      Qt::LeftButton);
        SendMouse(view, QEvent::MouseButtonRelease, x + d.Dx, y + d.Dy, Qt::LeftButton, Qt::NoButton);
        window.Settle();
        const std::unique_ptr<TBitmap> region = view.GetRegion();
        ASSERT_NE(region, nullptr);
        EXPECT_TRUE(CropGeometry::RatioHeld(Rect(0, 0, region->Width(), region->Height()), 16.0 / 9.0, view.Scale()))
            << "mask " << d.Handles << ": " << region->Width() << "x" << region->Height();
        const TRect m = window.State().ToolMargins();
        EXPECT_TRUE(m.Left >= 0 && m.Top >= 0 && m.Right >= 0 && m.Bottom >= 0) << "mask " << d.Handles;
    }
}

} // namespace

// The programmatic ways of placing the lines, which the Qt face and its arrow keys use, keep a set
// ratio and minimum as the mouse does.
TEST(SnipViewCropTools, SetCropRectAndMoveCropLinesKeepTheConstraints)
{
    TSnipViewWindow window(425, 337);
    TSnipView& view = *window.View;
    view.SetBorder(true);
    ShowGraphic(view, *PatternBitmap(1600, 1200));
    window.Settle();
    view.SetAspectRatio(16.0 / 9.0);
    view.SetMinimumCropSize(TSize{400, 300});
    const auto holds = [&view, &window](const char* what) {
        const TRect crop = view.CropRect();
        const TRect m = window.State().ToolMargins();
        return ::testing::AssertionResult(CropGeometry::RatioHeld(crop, 16.0 / 9.0, view.Scale()) &&
                                          crop.Width() >= 400 && crop.Height() >= 300 && m.Left >= 0 && m.Top >= 0 &&
                                          m.Right >= 0 && m.Bottom >= 0)
               << what << ": crop " << crop.Left << "," << crop.Top << " " << crop.Width() << "x" << crop.Height();
    };
    ASSERT_TRUE(holds("fitted"));
    const struct {
        const char* what;
        TRect rect;
    } rects[] = {{"square", Rect(100, 100, 700, 700)}, {"too small", Rect(500, 400, 600, 450)},
                 {"tall and off the picture", Rect(-50, -80, 300, 1400)}};
    for (const auto& r : rects) {
        view.SetCropRect(r.rect);
        EXPECT_TRUE(holds(r.what));
    }
    view.SetCropRect(Rect(200, 150, 1000, 600));
    const struct {
        const char* what;
        TToolHandles handles;
        int32_t dx, dy;
    } moves[] = {{"right line out", thRight, 12, 0},      {"bottom line in", thBottom, 0, -9},
                 {"left line in", thLeft, 7, 0},          {"corner out", thRight | thBottom, 10, 3},
                 {"corner in past the minimum", thLeft | thTop, 200, 200},
                 {"the whole selection", thLeft | thRight | thTop | thBottom, -5, 4},
                 {"the whole selection far", thLeft | thRight | thTop | thBottom, 900, 900}};
    for (const auto& move : moves) {
        const TRect before = view.CropRect();
        view.MoveCropLines(move.handles, move.dx, move.dy);
        EXPECT_TRUE(holds(move.what));
        if (move.handles == thRight) {
            EXPECT_GT(view.CropRect().Width(), before.Width()) << "the right line moved out grows the selection";
        }
    }
}

// GetRegion: the picture's own pixels between the crop lines, as a new bitmap.
#include "SnipViewSupport.h"

#include "graphics/Icon.h"

#include <string>

namespace {

// The region's pixels against the picture's pattern, white where the source lies outside it.
::testing::AssertionResult RegionShowsPattern(const TBitmap& region, const TRect& source, int32_t pictureWidth,
                                              int32_t pictureHeight)
{
    // The sizes are compared first, since the loops below run over the region's own size and would
    // not notice missing rows or columns.
    if (region.Width() != source.Width() || region.Height() != source.Height())
        return ::testing::AssertionFailure() << "region is " << region.Width() << "x" << region.Height();
    for (int32_t y = 0; y < region.Height(); ++y)
        for (int32_t x = 0; x < region.Width(); ++x) {
            const int32_t px = source.Left + x;
            const int32_t py = source.Top + y;
            const bool inside = px >= 0 && py >= 0 && px < pictureWidth && py < pictureHeight;
            // The region may reach beyond the picture on any side, and there it must show white.
            const uint32_t expected = inside ? PatternRGB(px, py) : 0xFFFFFFu;
            if (region.PixelRGB(x, y) != expected)
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << std::hex
                                                     << region.PixelRGB(x, y) << " not " << expected;
        }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(SnipViewRegion, NoBitmapWhileTheScaleIsZero)
{
    const int64_t before = TBitmap::LiveCount();
    TSnipView fresh(nullptr);
    const int64_t withControl = TBitmap::LiveCount();
    EXPECT_EQ(fresh.GetRegion(), nullptr) << "never laid out";
    fresh.Picture()->SetGraphic(PatternBitmap(300, 200).get());
    EXPECT_EQ(fresh.GetRegion(), nullptr) << "changed through the picture, not laid out yet";
    fresh.SetPicture(nullptr);
    EXPECT_EQ(fresh.GetRegion(), nullptr) << "no picture";
    // Counted only after the picture is removed, because the picture's own bitmap would be counted
    // too. What remains is the one bitmap the control has held since its construction.
    EXPECT_EQ(TBitmap::LiveCount(), withControl) << "nothing created";
    EXPECT_EQ(withControl, before + 1) << "the thumbnail";
}

// Each line's distance from the display's left or top edge is divided by the scale and rounded. In
// the dragged row the scale is 0.40771484375: 97 gives 237.9, so 238, and the right line at 422 -
// 72 = 350 is 347 from the edge, which gives 851.1, so 851. Negative margins simply give source
// positions outside the picture.
TEST(SnipViewRegion, TheRegionHoldsThePicturesOwnPixels)
{
    struct Row {
        const char* name;
        int32_t pictureWidth, pictureHeight;
        bool border;
        int32_t toolWidth;
        bool asReset;
        TRect margins;
        TRect source;
    };
    const Row rows[] = {
        {"lines as reset", 1024, 768, true, 3, true, TRect{}, Rect(15, 15, 1013, 751)},
        {"lines dragged", 1024, 768, true, 3, false, Rect(97, 38, 72, 44), Rect(238, 93, 851, 657)},
        {"all margins 0: past the right edge, short of the bottom", 1600, 1200, true, 1, false, Rect(0, 0, 0, 0),
         Rect(0, 0, 1606, 1196)},
        {"scale 1: the lines' own positions", 200, 100, false, 1, false, Rect(10, 20, 30, 5), Rect(10, 20, 170, 95)},
        {"margins below 0 during a drag: white before the picture", 200, 100, false, 1, false, Rect(-4, -3, -2, -1),
         Rect(-4, -3, 202, 101)},
    };
    for (const Row& row : rows) {
        TSnipViewWindow window;
        window.View->SetBorder(row.border);
        window.View->SetToolWidth(row.toolWidth);
        ShowGraphic(*window.View, *PatternBitmap(row.pictureWidth, row.pictureHeight));
        // The margins are written after the picture is shown and read by GetRegion without a paint
        // cycle between, so values that a release would clamp reach it unchanged.
        if (!row.asReset)
            window.State().ToolMargins() = row.margins;
        const auto region = window.View->GetRegion();
        ASSERT_NE(region, nullptr) << row.name;
        EXPECT_TRUE(RegionShowsPattern(*region, row.source, row.pictureWidth, row.pictureHeight)) << row.name;
    }
}

// A size that would be negative becomes 0, each direction for itself. In the first row the left
// line maps to 1052 and the right one to 1028, so the width is 0, while the height remains 751 -
// 15 = 736. The result is an empty bitmap; null is kept for a scale of 0.
TEST(SnipViewRegion, CrossedOrCoincidentLinesGiveAnEmptyBitmap)
{
    struct Row {
        const char* name;
        TRect margins;
        int32_t width, height;
    };
    // Display (3, 12, 422, 324), scale 0.40771484375.
    const Row rows[] = {
        {"left line beyond the right one after the single-pass release", Rect(429, 6, 0, 6), 0, 736},
        {"both pairs crossed", Rect(429, 320, 0, 0), 0, 0},
        {"vertical lines on one position", Rect(200, 6, 219, 6), 0, 736},
        {"horizontal lines on one position", Rect(6, 100, 6, 212), 998, 0},
    };
    for (const Row& row : rows) {
        TSnipViewWindow window;
        window.View->SetBorder(true);
        window.View->SetToolWidth(3);
        ShowGraphic(*window.View, *PatternBitmap(1024, 768));
        // Lines coincide when the margins add up to the display's size: 200 + 219 = 419 across,
        // 100 + 212 = 312 down.
        window.State().ToolMargins() = row.margins;
        std::unique_ptr<TBitmap> region;
        ASSERT_NO_THROW(region = window.View->GetRegion()) << row.name;
        ASSERT_NE(region, nullptr) << row.name << ": a bitmap, not null";
        EXPECT_EQ(region->Width(), row.width) << row.name;
        EXPECT_EQ(region->Height(), row.height) << row.name;
        EXPECT_TRUE(region->Empty()) << row.name;
    }
}

TEST(SnipViewRegion, EachCallGivesANewIndependentBitmapAndChangesNothing)
{
    TSnipViewWindow window;
    ShowGraphic(*window.View, *PatternBitmap(640, 480));
    window.Settle();
    TSnipViewInspector state = window.State();
    const TRect margins = state.ToolMargins();
    const TRect imageRect = state.ImageRect();
    const auto first = window.View->GetRegion();
    const auto second = window.View->GetRegion();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.get(), second.get());
    ASSERT_EQ(first->Width(), second->Width());
    ASSERT_EQ(first->Height(), second->Height());
    for (int32_t y = 0; y < first->Height(); ++y)
        for (int32_t x = 0; x < first->Width(); ++x)
            ASSERT_EQ(first->PixelRGB(x, y), second->PixelRGB(x, y));
    // GetRegion only reads: neither the margins nor the layout may move, and no repaint may be
    // asked for.
    EXPECT_EQ(state.ToolMargins(), margins);
    EXPECT_EQ(state.ImageRect(), imageRect);
    EXPECT_FALSE(window.View->PaintPending()) << "nothing invalidated";

    // A copy: writing into the picture afterwards leaves it alone, and it leaves the picture alone.
    const uint32_t before = first->PixelRGB(5, 5);
    auto* picture = dynamic_cast<TBitmap*>(window.View->Picture()->Graphic());
    // The cast yields null if the picture holds another kind of graphic, so this has to stop the
    // test before the pointer is used.
    ASSERT_NE(picture, nullptr);
    // The second region is blackened first, to show that the picture does not change with it. Then
    // the picture is blackened, to show that the first region keeps its pixels.
    second->Canvas().Brush().SetColor(clBlack);
    second->Canvas().FillRect(Rect(0, 0, second->Width(), second->Height()));
    EXPECT_EQ(picture->PixelRGB(10, 10), PatternRGB(10, 10));
    picture->Canvas().Brush().SetColor(clBlack);
    picture->Canvas().FillRect(Rect(0, 0, picture->Width(), picture->Height()));
    EXPECT_EQ(first->PixelRGB(5, 5), before);
}

TEST(SnipViewRegion, UnpaintedPartsOfAnIconAreWhite)
{
    TSnipViewWindow window;
    TIcon icon;
    icon.LoadFromFile(std::string(SNIPVIEW_SOURCE_DIR) + "/tests/data/ico/alpha-top-left-clear.ico");
    ShowGraphic(*window.View, icon);
    // Zero margins put the lines on the display's edges, so the region takes in the whole icon,
    // including the clear corner pixel.
    window.State().ToolMargins() = Rect(0, 0, 0, 0);
    const auto region = window.View->GetRegion();
    ASSERT_NE(region, nullptr);
    ASSERT_EQ(region->Width(), 2);
    EXPECT_EQ(region->PixelRGB(0, 0), 0xFFFFFFu);
    EXPECT_EQ(region->PixelRGB(1, 1), 0x0000FFu);
}

TEST(SnipViewRegion, AFailingGraphicLeavesNoBitmapAndPassesTheSameException)
{
    TSnipViewWindow window;
    TTestGraphic graphic(300, 200);
    ShowGraphic(*window.View, graphic);
    // Switched on only after the graphic was shown: the layout must succeed first, because with a
    // scale of 0 GetRegion would return null without drawing anything.
    graphic.Switches().ThrowOnDraw = true;
    const int64_t before = TBitmap::LiveCount();
    // Caught by hand, not with EXPECT_THROW, so that the message can be compared as well and shows
    // that the graphic's own exception arrives.
    try {
        window.View->GetRegion();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "drawing failed");
    }
    // A bitmap created before the drawing failed must be gone again once the exception has left
    // GetRegion.
    EXPECT_EQ(TBitmap::LiveCount(), before);
}

TEST(SnipViewRegion, NoBitmapOutlivesRepeatedRebuildsAndExtractions)
{
    const int64_t before = TBitmap::LiveCount();
    {
        TSnipViewWindow window;
        window.View->SetBorder(true);
        TTestGraphic rendered(500, 400);
        rendered.Switches().Fill = true;
        // The rounds mix the ways to force a rebuild: bitmaps alternate with a drawn graphic, the
        // width grows by 5, and every third round has no border. Round 3, for example, shows the
        // drawn graphic 315 wide without a border.
        for (int i = 0; i < 20; ++i) {
            if (i % 2 == 0)
                ShowGraphic(*window.View, *PatternBitmap(400 + i, 300));
            else
                ShowGraphic(*window.View, rendered);
            window.View->SetBounds(20, 20, 300 + 5 * i, 250);
            window.View->SetBorder(i % 3 != 0);
            window.Settle();
            // The returned pointer owns the bitmap, so resetting it frees the region at once,
            // before the next one is made.
            window.View->GetRegion().reset();
            window.View->GetRegion().reset();
        }
    }
    EXPECT_EQ(TBitmap::LiveCount(), before);
}

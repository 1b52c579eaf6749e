// TSnipView's painting, pixel by pixel against the drawing rules: border depths, both painting
// modes, the drag paint, the design-time outline and the re-entrancy flag.
#include "SnipViewSupport.h"

#include <string>

namespace {

// The palette is not part of the view, so TearDown has to restore the default for the tests that
// follow. Distinct colours keep a mix-up of face, highlight and shadow from passing unnoticed.
struct PaintTest : ::testing::Test {
    void SetUp() override { UseDistinctSystemColors(); }
    void TearDown() override { SetSystemPalette(DefaultSystemPalette()); }
};

enum TPictureKind { NoPicture, Larger, Smaller, OtherProportions, ExactSize };

// The size is derived from the control's. For 300 by 200, Larger gives 900 by 600 in the same
// proportions and OtherProportions gives 900 by 200. NoPicture falls to the default branch and
// yields null.
std::unique_ptr<TBitmap> PictureOf(TPictureKind kind, int32_t width, int32_t height)
{
    switch (kind) {
    case Larger: return PatternBitmap(width * 3, height * 3);
    case Smaller: return PatternBitmap(width / 2, height / 3);
    case OtherProportions: return PatternBitmap(width * 3, height);
    case ExactSize: return PatternBitmap(width, height);
    default: return nullptr;
    }
}

} // namespace

TEST_F(PaintTest, ARepaintDrawsBorderThumbnailAndLinesByTheRules)
{
    struct Row {
        const char* name;
        int32_t width, height;
        bool border;
        int32_t borderWidth;
        bool noFlicker;
        TPictureKind picture;
        int32_t toolWidth;
    };
    const Row rows[] = {
        {"no border, no picture", 425, 337, false, 3, false, NoPicture, 1},
        {"no border, no picture, NoFlicker", 425, 337, false, 3, true, NoPicture, 1},
        {"border 3, no picture", 425, 337, true, 3, false, NoPicture, 1},
        {"border 3, no picture, NoFlicker", 425, 337, true, 3, true, NoPicture, 1},
        {"border 10, larger picture", 300, 200, true, 10, false, Larger, 3},
        {"border 10, larger picture, NoFlicker", 300, 200, true, 10, true, Larger, 3},
        {"border 4, other proportions: the parent shows beside it", 300, 200, true, 4, false, OtherProportions, 5},
        {"border 4, other proportions, NoFlicker", 300, 200, true, 4, true, OtherProportions, 5},
        {"no border, smaller picture", 200, 150, false, 3, false, Smaller, 1},
        {"no border, smaller picture, NoFlicker", 200, 150, false, 3, true, Smaller, 5},
        {"no border, exact size: opaque", 120, 90, false, 3, false, ExactSize, 3},
        {"no border, exact size, NoFlicker: opaque", 120, 90, false, 3, true, ExactSize, 1},
        {"border 10 in the smallest control", 50, 50, true, 10, false, Larger, 1},
    };
    for (const Row& row : rows) {
        TSnipViewWindow window(row.width, row.height);
        TSnipView& view = *window.View;
        view.SetBorder(row.border);
        view.SetBorderWidth(row.borderWidth);
        view.SetNoFlicker(row.noFlicker);
        view.SetToolWidth(row.toolWidth);
        view.SetToolColor(clTeal);
        // With a null result nothing is shown, and the view stays without a picture, as those rows
        // need.
        if (auto picture = PictureOf(row.picture, row.width, row.height))
            ShowGraphic(view, *picture);
        window.Settle();
        // An opaque control is not erased first: what lay under it must not matter.
        const auto under = view.ScreenPixels();
        view.Invalidate();
        view.Update();
        // An opaque control paints over the old pixels, so its model starts from the snapshot
        // taken before the repaint. For the others the background is erased first, and the model
        // starts afresh.
        const TScreenModel expected = (view.ControlStyle() & csOpaque) ? ModelPaint(view, TScreenModel::FromBitmap(*under))
                                                                       : ModelRepaint(view);
        EXPECT_TRUE(ScreenIs(view, expected)) << row.name;
    }
}

TEST_F(PaintTest, BorderDepthsAndTheNoFlickerFillAreAsDescribed)
{
    // A few pixels named outright, so the model above is not the only witness.
    TSnipViewWindow window(100, 80);
    TSnipView& view = *window.View;
    view.SetBorder(true);
    view.SetBorderWidth(4);
    window.Settle();
    auto shown = view.ScreenPixels();
    // With a width of 4 the border is one raised line at 0, face colour at 1 and 2, and one sunk
    // line at 3. On the right the same depths count back from 99, which puts the inner line at 96.
    EXPECT_EQ(shown->PixelRGB(0, 0), HighlightRGB);
    EXPECT_EQ(shown->PixelRGB(98, 0), HighlightRGB);
    // The top right and bottom left corner pixels belong to the shadow edges, so the highlight
    // along the top ends at x = 98.
    EXPECT_EQ(shown->PixelRGB(99, 0), ShadowRGB);
    EXPECT_EQ(shown->PixelRGB(0, 79), ShadowRGB);
    EXPECT_EQ(shown->PixelRGB(1, 40), FaceRGB);
    EXPECT_EQ(shown->PixelRGB(2, 40), FaceRGB);
    EXPECT_EQ(shown->PixelRGB(3, 40), ShadowRGB) << "the inner frame is sunk";
    EXPECT_EQ(shown->PixelRGB(96, 40), HighlightRGB);
    EXPECT_EQ(shown->PixelRGB(4, 41), ColorToRGB(ParentColor)) << "the parent shows inside";

    view.SetBorder(false);
    view.SetNoFlicker(true);
    window.Settle();
    shown = view.ScreenPixels();
    EXPECT_EQ(shown->PixelRGB(0, 0), FaceRGB);
    // In a control of 100 by 80 the fill covers 99 by 79 pixels. The last column, 99, and the last
    // row, 79, keep the parent's colour.
    EXPECT_EQ(shown->PixelRGB(98, 78), FaceRGB);
    EXPECT_EQ(shown->PixelRGB(99, 40), ColorToRGB(ParentColor)) << "a clear pen shortens the fill";
    EXPECT_EQ(shown->PixelRGB(40, 79), ColorToRGB(ParentColor));
}

TEST_F(PaintTest, ADragPaintLeavesOutTheFillAndKeepsWhatTheScreenShows)
{
    TSnipViewWindow window(300, 200);
    TSnipView& view = *window.View;
    view.SetBorder(true);
    view.SetBorderWidth(5);
    view.SetNoFlicker(true);
    view.SetToolWidth(3);
    // 900 by 200 in this control makes a low, wide thumbnail, which leaves room above it for the
    // patch painted below.
    ShowGraphic(view, *PatternBitmap(900, 200));
    window.Settle();
    TSnipViewInspector state = window.State();

    // Something the fill would cover, to see that it stays.
    view.Canvas().Brush().SetStyle(bsSolid);
    view.Canvas().Brush().SetColor(clLime);
    view.Canvas().FillRect(Rect(20, 10, 40, 60));
    // The snapshot is taken with the patch in place, so the model expects the patch to survive.
    TScreenModel screen = TScreenModel::FromBitmap(*view.ScreenPixels());

    // As the drag step does: the old lines painted over, the margins moved, Paint at once.
    ModelLines(screen, LinePositions(state.ImageRect(), state.ToolMargins()), 3, 5, FaceRGB);
    // DrawTool draws at the current margins, so it has to run before they are moved. The model's
    // lines above were placed from the same old margins.
    state.DrawTool(clBtnFace);
    // Handles that are not 0 make this a drag paint, which leaves out the fill.
    state.DragHandles() = thLeft | thTop;
    state.ToolMargins().Left = 120;
    state.ToolMargins().Top = 40;
    state.Paint();
    EXPECT_TRUE(ScreenIs(view, ModelPaint(view, screen)));
    EXPECT_EQ(view.ScreenPixels()->PixelRGB(25, 12), 0x00FF00u) << "not filled during a drag";
}

TEST_F(PaintTest, TheDesignTimeOutlineIsDashedAndOnlyWithoutABorder)
{
    TSnipViewWindow window(200, 100);
    TSnipView& view = *window.View;
    view.SetDesigning(true);
    view.Invalidate();
    window.Settle();
    auto shown = view.ScreenPixels();
    EXPECT_EQ(shown->PixelRGB(0, 0), 0u);
    EXPECT_EQ(shown->PixelRGB(17, 0), 0u);
    EXPECT_EQ(shown->PixelRGB(18, 0), ColorToRGB(ParentColor)) << "a gap of the dash";
    // The test does not fix where the dashes fall on this edge, so black at either of two pixels
    // ten rows apart is enough.
    EXPECT_EQ(shown->PixelRGB(199, 50) == 0u || shown->PixelRGB(199, 60) == 0u, true) << "the right edge too";
    EXPECT_EQ(shown->PixelRGB(100, 50), ColorToRGB(ParentColor)) << "nothing filled";

    view.SetBorder(true);
    window.Settle();
    EXPECT_TRUE(ScreenIs(view, ModelRepaint(view))) << "no outline with a border";
}

// The pen takes its colour from the argument, not from the view's tool colour, and its width from
// the view. Whatever draws next on this canvas inherits both this pen and the clear brush, so it
// must set its own.
TEST_F(PaintTest, DrawToolLeavesThePenAndBrushItSet)
{
    TSnipViewWindow window;
    window.View->SetToolWidth(5);
    window.State().DrawTool(clNavy);
    TCanvas& canvas = window.View->Canvas();
    EXPECT_EQ(canvas.Pen().Color(), clNavy);
    EXPECT_EQ(canvas.Pen().Width(), 5);
    EXPECT_EQ(canvas.Pen().Style(), psSolid);
    EXPECT_EQ(canvas.Brush().Style(), bsClear);
}

// All four combinations are run. An earlier value of true shows that the flag is restored and not
// just cleared, and since the exception still arrives then, a set flag does not keep Paint from
// drawing the graphic.
TEST_F(PaintTest, TheDrawingFlagGetsItsEarlierValueBackAlsoAfterAnException)
{
    for (const bool throws : {false, true})
        for (const bool earlier : {false, true}) {
            TSnipViewWindow window;
            TTestGraphic graphic(800, 600);
            window.View->Picture()->SetGraphic(&graphic);
            graphic.Switches().ThrowOnDraw = throws;
            TSnipViewInspector state = window.State();
            state.Drawing() = earlier;
            if (throws)
                EXPECT_THROW(state.Paint(), std::runtime_error);
            else
                EXPECT_NO_THROW(state.Paint());
            EXPECT_EQ(state.Drawing(), earlier) << "throws " << throws << ", earlier " << earlier;
            // Cleared so that the window is not destroyed with the flag still set from the test.
            state.Drawing() = false;
        }
}

TEST_F(PaintTest, APictureChangeDuringThePaintKeepsTheLayoutAndAsksForNoRepaint)
{
    TSnipViewWindow window;
    TTestGraphic graphic(800, 600);
    graphic.Switches().Fill = true;
    graphic.Switches().FillColor = clMaroon;
    window.View->Picture()->SetGraphic(&graphic);
    // Armed only after the graphic was assigned, so the change is reported from within the
    // drawing, while Paint is running.
    graphic.Switches().ChangeOnDraw = true;
    window.Settle();
    TSnipViewInspector state = window.State();
    EXPECT_FALSE(graphic.Switches().ChangeOnDraw) << "the change was reported";
    EXPECT_FALSE(window.View->PaintPending());
    // 800 by 600 fitted into 425 by 337 takes the full width and 318 rows. Of the 19 spare rows, 9
    // lie above and 10 below.
    EXPECT_EQ(state.ImageRect(), Rect(0, 9, 425, 327));
    // The thumbnail still holds the drawn colour, so the change during the paint did not discard
    // it.
    EXPECT_EQ(state.Thumbnail().PixelRGB(10, 10), 0x800000u);
    EXPECT_TRUE(ScreenIs(*window.View, ModelRepaint(*window.View)));
}

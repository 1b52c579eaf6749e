// The crop in picture pixels, without a widget: the view mapping at any zoom and pan, the pointer
// rule, device edges against the pixels they bound, and the editor's invariants over a random
// session of resizes, zooms, pans, drags, moves, keys and cancels.
#include "CropEditor.h"
#include "CropView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using namespace CropGeometry;

TEST(CropView, FitZoomAndItsLimits)
{
    // The fit is the smaller of the two side ratios and at most 1. For 6000 by 4000 in 640 by 480
    // the width gives 0.107 and the height 0.12, so the width decides; the tall picture is decided
    // by its height. A missing picture or view gives 0, not a division by zero.
    struct TRow {
        const char* Name;
        TSize Picture, View;
        double Fit;
    } rows[] = {
        {"smaller than the view: never enlarged", {200, 100}, {425, 337}, 1.0},
        {"wide", {6000, 4000}, {640, 480}, 640.0 / 6000},
        {"tall", {1000, 4000}, {640, 480}, 480.0 / 4000},
        {"no picture", {0, 0}, {640, 480}, 0},
        {"no view", {200, 100}, {0, 480}, 0},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(FitZoom(row.Picture, row.View), row.Fit);
    }
    EXPECT_EQ(ClampZoom(0.01, 0.5), 0.5);
    EXPECT_EQ(ClampZoom(100, 0.5), MaxZoom);
    // Comparisons with a NaN are false, so the clamp needs a form that still ends at the lower
    // limit.
    EXPECT_EQ(ClampZoom(std::nan(""), 0.5), 0.5);
    EXPECT_EQ(ClampZoom(3, 0.5), 3.0);
}

TEST(CropView, TheCentreStaysWhereTheViewShowsMostPicture)
{
    const TSize picture{1000, 500};
    const TSize view{200, 100};
    // At zoom 1 half the view is 100 by 50 picture pixels, so the centre may go from (100, 50) to
    // (900, 450); at zoom 2 the half is 50 by 25. At zoom 0.1 the picture takes up 100 by 50 of
    // the 200 by 100 view, so no choice is left but its middle.
    struct TRow {
        const char* Name;
        TPointF Asked;
        double Zoom;
        TPointF Expected;
    } rows[] = {
        {"inside", {500, 250}, 1, {500, 250}},
        {"past the left edge", {0, 250}, 1, {100, 250}},
        {"past the bottom-right corner", {5000, 5000}, 1, {900, 450}},
        {"zoomed out: the picture's middle", {0, 0}, 0.1, {500, 250}},
        {"zoomed in twice", {0, 0}, 2, {50, 25}},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(ClampCenter(row.Asked, picture, view, row.Zoom), row.Expected);
    }
    // The origin is where picture pixel (0, 0) falls: the view's middle, (110, 70), less the
    // centre times the zoom, (600, 400), which gives (-490, -330).
    const TViewMap m = MapView(Rect(10, 20, 210, 120), picture, 2, TPointF{300, 200});
    EXPECT_EQ(m, (TViewMap{2, 10 + 100 - 600, 20 + 50 - 400}));
}

TEST(CropView, ThePointerPicksTheNearestBoundary)
{
    // The boundary is the distance from the origin divided by the zoom, rounded with halves going
    // up: 13.9 / 4 = 3.475 gives 3 and 14 / 4 = 3.5 gives 4. The result is then held between 0 and
    // 640.
    struct TRow {
        const char* Name;
        double View, Origin, Zoom;
        int32_t Expected;
    } rows[] = {
        {"on a boundary at 1:1", 114, 112, 1, 2},
        {"zoom 4: just left of the middle of a pixel", 113.9, 100, 4, 3},
        {"zoom 4: the middle goes up", 114, 100, 4, 4},
        {"zoom 0.25: four pixels a display pixel", 101, 100, 0.25, 4},
        {"before the picture", 0, 100, 2, 0},
        {"past the picture", 10000, 100, 2, 640},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(NearestBoundary(row.View, row.Origin, row.Zoom, 0, 640), row.Expected);
    }
    // Over random mappings: no other boundary is nearer.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> zoom(0.01, 32), at(-100, 2000);
    for (int i = 0; i < 20000; ++i) {
        const double z = zoom(random), origin = at(random), v = at(random);
        const int32_t b = NearestBoundary(v, origin, z, 0, 1000);
        const double distance = std::abs(origin + b * z - v);
        // Checking the two neighbours is enough, since the distance grows steadily on either side
        // of the nearest boundary. The small allowance covers ties that floating-point rounding
        // tips either way.
        for (int32_t other : {b - 1, b + 1})
            if (other >= 0 && other <= 1000) {
                ASSERT_LE(distance, std::abs(origin + other * z - v) + 1e-9) << z << " " << origin << " " << v;
            }
    }
}

TEST(CropView, DevicePixelsShowThePixelBetweenTheirBoundariesAtEveryRatio)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> zoom(0.05, 32);
    for (const double ratio : {1.0, 1.25, 1.5, 2.0, 2.25}) {
        SCOPED_TRACE(ratio);
        EXPECT_EQ(DeviceEdge(3, 1.5), 5) << "4.5 rounds half up";
        for (int i = 0; i < 300; ++i) {
            const double z = zoom(random);
            // The origin is a whole number of logical pixels, negative for small zooms and
            // positive for larger ones.
            const double origin = std::floor(z * 7) - 40;
            for (int32_t device = -20; device < 200; ++device) {
                // Pixel p must own the device column: its left edge is at or before it and the
                // next pixel's edge strictly after it. When zoomed out, several pixels can round
                // to the same edge, and the strict side then leaves just the last of them.
                const int32_t p = PixelAtDevice(device, origin, z, ratio);
                ASSERT_LE(DeviceEdge(origin + p * z, ratio), device);
                ASSERT_GT(DeviceEdge(origin + (p + 1) * z, ratio), device);
            }
        }
    }
}

TEST(CropView, ClippingAndMargins)
{
    const TSize picture{200, 100};
    // The clip cuts to the picture, puts reversed edges in order, and gives a span wholly to the
    // right of the picture no width. The extreme row would overflow if a width were taken before
    // clamping.
    EXPECT_EQ(ClipToPicture(Rect(-5, -5, 500, 50), picture), Rect(0, 0, 200, 50));
    EXPECT_EQ(ClipToPicture(Rect(150, 80, 20, 10), picture), Rect(20, 10, 150, 80));
    EXPECT_EQ(ClipToPicture(Rect(300, 10, 320, 20), picture).Width(), 0);
    EXPECT_EQ(ClipToPicture(Rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), picture), Rect(0, 0, 200, 100));
    const TRect s = Rect(10, 20, 150, 90);
    EXPECT_EQ(MarginsOfSelection(s, picture), Rect(10, 20, 50, 10));
    EXPECT_EQ(SelectionOfMargins(MarginsOfSelection(s, picture), picture), s);
}

// A random session against the model alone: after every step the selection is inside the picture
// and at least one pixel, and only edits change it.
TEST(CropEditor, ARandomSessionKeepsTheSelectionInsideAndMovesItOnlyByEdits)
{
    std::mt19937 random(2024);
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const auto real = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    for (int session = 0; session < 40; ++session) {
        TCropEditor editor;
        const TSize picture{1 + pick(5000), 1 + pick(4000)};
        editor.SetViewport(Rect(0, 0, 50 + pick(1000), 50 + pick(800)));
        editor.SetPicture(picture);
        // The sessions take turns: free, a random ratio, or a minimum of up to half the picture on
        // each side. Only the free ones are sure to start with the whole picture, so only they
        // check it.
        if (session % 3 == 1)
            editor.SetConstraints(TCropConstraints{real(0.2, 4), 0, 0});
        if (session % 3 == 2)
            editor.SetConstraints(TCropConstraints{0, pick(picture.Width / 2 + 1), pick(picture.Height / 2 + 1)});
        if (session % 3 == 0) {
            ASSERT_EQ(editor.Selection(), Rect(0, 0, picture.Width, picture.Height)) << "a new picture selects all";
        }
        for (int step = 0; step < 300; ++step) {
            const TRect before = editor.Selection();
            bool edit = true;
            const TCropEditor::TPointF at{real(-50, 1100), real(-50, 900)};
            // The steps come in no sensible order on purpose: a move or release may arrive without
            // a press, and a resize or zoom in the middle of a drag.
            switch (pick(9)) {
            case 0:
                editor.SetViewport(Rect(pick(10), pick(10), 60 + pick(1000), 60 + pick(800)));
                edit = false;
                break;
            case 1:
                editor.ZoomAbout(editor.Zoom() * real(0.3, 3), at);
                edit = false;
                break;
            case 2:
                editor.ScrollBy(real(-500, 500), real(-500, 500));
                edit = false;
                break;
            case 3: editor.Press(at, pick(4) == 0); break;
            case 4: editor.MoveTo(at); break;
            case 5: editor.Release(); break;
            case 6: editor.Cancel(); break;
            case 7:
                editor.Key(static_cast<TCropEditor::TKey>(pick(5)), pick(2) == 0, pick(2) == 0);
                break;
            case 8: editor.AutoScroll(); break;
            }
            const TRect s = editor.Selection();
            ASSERT_GE(s.Left, 0);
            ASSERT_GE(s.Top, 0);
            ASSERT_LE(s.Right, picture.Width);
            ASSERT_LE(s.Bottom, picture.Height);
            ASSERT_GE(s.Width(), 1);
            ASSERT_GE(s.Height(), 1);
            // While a drag is on, the picture may shift under the pointer, so the selection is
            // held to its old value only when no drag is active.
            if (!edit && editor.Drag() == TCropEditor::TDrag::None) {
                ASSERT_EQ(s, before) << "a resize, zoom or pan moved the selection";
            }
            const double z = editor.Zoom();
            ASSERT_GE(z, editor.FitZoom());
            ASSERT_LE(z, MaxZoom);
        }
    }
}

TEST(CropEditor, MoveNewAndCancelAtZoomFour)
{
    TCropEditor editor;
    editor.SetViewport(Rect(0, 0, 400, 300));
    editor.SetPicture(TSize{1000, 800});
    editor.SetSelection(Rect(100, 100, 200, 150));
    editor.SetZoom(4);
    editor.SetCenter(TCropEditor::TPointF{150, 125});
    // The view is 100 by 75 picture pixels at zoom 4, centred on (150, 125), so the origin is
    // (-400, -350). One copy of the map serves the whole test because nothing below changes the
    // zoom or the centre.
    const TViewMap m = editor.Map();
    const auto view = [&](double x, double y) { return TCropEditor::TPointF{ViewX(m, x), ViewY(m, y)}; };

    // Inside: moved whole, by the pointer's picture pixels.
    ASSERT_EQ(editor.ShapeAt(view(150, 120)), TCropEditor::TShape::OpenHand);
    ASSERT_TRUE(editor.Press(view(150, 120), false));
    editor.MoveTo(view(153, 118));
    EXPECT_EQ(editor.Selection(), Rect(103, 98, 203, 148));
    EXPECT_TRUE(editor.Cancel());
    EXPECT_EQ(editor.Selection(), Rect(100, 100, 200, 150)) << "Esc puts it back";

    // An edge lands on the boundary nearest the pointer.
    ASSERT_TRUE(editor.Press(view(200, 125), false));
    EXPECT_EQ(editor.DragHandles(), thRight);
    // At zoom 4 half a picture pixel is 2 view pixels, so 1.9 past boundary 190 still picks 190
    // and 2.1 past it picks 191.
    editor.MoveTo(TCropEditor::TPointF{ViewX(m, 190) + 1.9, ViewY(m, 125)});
    EXPECT_EQ(editor.Selection().Right, 190);
    editor.MoveTo(TCropEditor::TPointF{ViewX(m, 190) + 2.1, ViewY(m, 125)});
    EXPECT_EQ(editor.Selection().Right, 191);
    EXPECT_FALSE(editor.Loupe(Rect(0, 0, 400, 300)).Visible) << "no loupe above 1:1";
    EXPECT_TRUE(editor.Release());

    // Outside and away from the lines: a new selection from the press.
    ASSERT_EQ(editor.ShapeAt(view(120, 160)), TCropEditor::TShape::Cross);
    ASSERT_TRUE(editor.Press(view(120, 160), false));
    // The pointer goes left and down from the press, so the press becomes the right and top of the
    // selection, and the edges must come out in order.
    editor.MoveTo(view(110, 170));
    EXPECT_EQ(editor.Selection(), Rect(110, 160, 120, 170));
    editor.Release();
}

TEST(CropEditor, ZoomingAboutThePointerKeepsThePictureUnderItOverManySteps)
{
    TCropEditor editor;
    editor.SetViewport(Rect(0, 0, 800, 600));
    editor.SetPicture(TSize{1600, 1200});
    // The fit zoom is 800 / 1600 = 0.5, which puts view position 401 on picture position 802. The
    // first six steps zoom in and the last six zoom out again.
    const TCropEditor::TPointF at{401, 300};
    for (int step = 0; step < 12; ++step) {
        editor.ZoomAbout(editor.Zoom() * (step < 6 ? TCropEditor::ZoomStep : 1 / TCropEditor::ZoomStep), at);
        // Within the one logical pixel by which the view's origin is rounded.
        EXPECT_NEAR(PictureX(editor.Map(), at.X), 802, 1 / editor.Zoom() + 1e-9) << "step " << step;
    }
}

TEST(CropEditor, TheLoupeSitsBesideThePointerInsideTheBounds)
{
    TCropEditor editor;
    editor.SetViewport(Rect(0, 0, 425, 337));
    editor.SetPicture(TSize{4000, 3000});
    const TViewMap m = editor.Map();
    const TRect bounds = Rect(0, 0, 425, 337);
    // The pointer near the top, in the middle and near the bottom, so that the loupe has to find a
    // place where one side has little room.
    for (const double y : {5.0, 168.0, 330.0}) {
        SCOPED_TRACE(y);
        // Each round drags the left edge inwards, so the selection has to go back to the whole
        // picture before the edge can be grabbed at the picture's left again.
        editor.SelectAll();
        // The left edge, at the picture's left, grabbed and dragged in.
        ASSERT_TRUE(editor.Press(TCropEditor::TPointF{ViewX(m, 0) + 1, y}, false));
        editor.MoveTo(TCropEditor::TPointF{100.4, y});
        const TCropEditor::TLoupe loupe = editor.Loupe(bounds);
        ASSERT_TRUE(loupe.Visible);
        EXPECT_EQ(loupe.Frame.Width(), TCropEditor::LoupeSide);
        EXPECT_GE(loupe.Frame.Left, 0);
        EXPECT_LE(loupe.Frame.Right, 425);
        EXPECT_GE(loupe.Frame.Top, 0);
        EXPECT_LE(loupe.Frame.Bottom, 337);
        EXPECT_FALSE(100 >= loupe.Frame.Left && 100 < loupe.Frame.Right && y >= loupe.Frame.Top && y < loupe.Frame.Bottom);
        EXPECT_EQ(loupe.Focus.X, editor.Selection().Left);
        EXPECT_GE(loupe.Map.Zoom, 4);
        editor.Release();
    }
}

} // namespace

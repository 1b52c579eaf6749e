// Turning and mirroring without a widget: the frame of a turned picture, the selection carried
// through quarter turns and mirrors, the selection kept inside the straightened content over a
// table of angles, aspects and picture shapes, and a random session of edits at random turns.
#include "CropEditor.h"
#include "PictureTurn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

namespace {

using namespace PictureTurn;
using CropGeometry::TCropConstraints;

TCropEditor EditorOf(TSize picture)
{
    TCropEditor editor;
    editor.SetViewport(Rect(0, 0, 640, 480));
    editor.SetPicture(picture);
    return editor;
}

// Inside the content, or the one pixel at the frame's centre where the content holds no pixel.
::testing::AssertionResult Kept(const TCropEditor& editor)
{
    const TRect s = editor.Selection();
    const TSize f = editor.Picture();
    std::ostringstream what;
    what << "selection (" << s.Left << ", " << s.Top << ", " << s.Right << ", " << s.Bottom << ") in a frame of "
         << f.Width << " by " << f.Height << " at " << editor.Frame().Angle << " degrees";
    if (s.Width() < 1 || s.Height() < 1 || s.Left < 0 || s.Top < 0 || s.Right > f.Width || s.Bottom > f.Height)
        return ::testing::AssertionFailure() << what.str() << ": empty or outside the frame";
    if (Contains(editor.Frame(), s))
        return ::testing::AssertionSuccess();
    const bool centrePixel = s.Width() == 1 && s.Height() == 1 && s.Left == (f.Width - 1) / 2 && s.Top == (f.Height - 1) / 2;
    if (centrePixel && !Contains(editor.Frame(), LargestInside(editor.Frame(), TPointF{f.Width / 2.0, f.Height / 2.0}, 1, 1, {})))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what.str() << ": leaves the content";
}

TEST(PictureTurn, RotationIsNormalisedIntoTheHalfOpenTurn)
{
    const struct {
        double In, Out;
    } rows[] = {{0, 0}, {180, 180}, {-180, 180}, {270, -90}, {-270, 90}, {540, 180}, {725.5, 5.5}, {-0.25, -0.25},
                {INFINITY, 0}, {NAN, 0}};
    for (const auto& row : rows)
        EXPECT_EQ(NormalizedRotation(row.In), row.Out) << row.In;
}

TEST(PictureTurn, QuartersAndMirrorMovePixelEdgesExactly)
{
    // The stored pixel (x, y) of a 5 by 3 picture lands where QImage's mirror and turn put it.
    const TSize stored{5, 3};
    const struct {
        double Rotation;
        bool Mirrored;
        TSize Oriented;
        TPoint Pixel; // where stored pixel (1, 0) goes
    } rows[] = {
        {0, false, {5, 3}, {1, 0}},  {90, false, {3, 5}, {2, 1}},  {180, false, {5, 3}, {3, 2}},
        {-90, false, {3, 5}, {0, 3}}, {0, true, {5, 3}, {3, 0}},   {90, true, {3, 5}, {2, 3}},
        {180, true, {5, 3}, {1, 2}},  {-90, true, {3, 5}, {0, 1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.Rotation << (row.Mirrored ? " mirrored" : ""));
        const TFrame f = FrameOf(stored, row.Rotation, row.Mirrored);
        EXPECT_FALSE(f.Straightened());
        EXPECT_EQ(f.Oriented, row.Oriented);
        EXPECT_EQ(f.Size, row.Oriented);
        EXPECT_EQ(OrientedOfStored(f, Rect(1, 0, 2, 1)), Rect(row.Pixel.X, row.Pixel.Y, row.Pixel.X + 1, row.Pixel.Y + 1));
        EXPECT_EQ(StoredOfOriented(f, OrientedOfStored(f, Rect(1, 0, 4, 2))), Rect(1, 0, 4, 2));
    }
}

TEST(PictureTurn, TheFrameHoldsTheTurnedPictureAboutItsCentre)
{
    const struct {
        TSize Stored;
        double Rotation;
        TSize Frame;
    } rows[] = {
        {{400, 300}, 0.0001, {402, 302}}, // the smallest tilt grows the frame by a pixel each side
        {{400, 300}, 10, {448, 366}},     {{400, 300}, -10, {448, 366}}, {{400, 300}, 45, {496, 496}},
        {{400, 300}, 100, {366, 448}},    {{1, 200}, 45, {144, 143}},    {{7, 1}, -30, {7, 5}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.Rotation);
        const TFrame f = FrameOf(row.Stored, row.Rotation, false);
        EXPECT_EQ(f.Size, row.Frame);
        TPointF corners[4];
        ContentCorners(f, corners);
        for (const TPointF& c : corners) {
            EXPECT_GE(c.X, -1e-9);
            EXPECT_GE(c.Y, -1e-9);
            EXPECT_LE(c.X, f.Size.Width + 1e-9);
            EXPECT_LE(c.Y, f.Size.Height + 1e-9);
            EXPECT_TRUE(ContainsPoint(f, c));
        }
        // The stored picture's centre lands on the frame's, and the maps are inverse.
        const TPointF mid = f.StoredToFrame().Map(TPointF{row.Stored.Width / 2.0, row.Stored.Height / 2.0});
        EXPECT_NEAR(mid.X, f.Size.Width / 2.0, 1e-9);
        EXPECT_NEAR(mid.Y, f.Size.Height / 2.0, 1e-9);
        const TPointF back = f.FrameToStored().Map(f.StoredToFrame().Map(TPointF{3, 1}));
        EXPECT_NEAR(back.X, 3, 1e-9);
        EXPECT_NEAR(back.Y, 1, 1e-9);
    }
}

TEST(PictureTurn, TheSelectionFollowsThePictureThroughQuartersAndMirrors)
{
    TCropEditor editor = EditorOf(TSize{60, 40});
    ASSERT_TRUE(editor.SetSelection(Rect(5, 7, 25, 17)));
    const TRect stored = editor.Selection();
    const double steps[][2] = {{90, 0}, {180, 0}, {-90, 0}, {0, 1}, {90, 1}, {180, 1}, {-90, 1}, {0, 0}};
    for (const auto& step : steps) {
        editor.SetTurn(step[0], step[1] != 0);
        SCOPED_TRACE(::testing::Message() << step[0] << (step[1] != 0 ? " mirrored" : ""));
        // The same stored pixels stay selected.
        EXPECT_EQ(StoredOfOriented(editor.Frame(), editor.Selection()), stored);
        EXPECT_EQ(editor.Picture(), editor.Frame().Oriented);
    }
    // Four right turns and two mirrors: back where it started.
    for (int i = 0; i < 4; ++i)
        editor.SetTurn(90.0 * (i + 1), false);
    editor.SetTurn(0, true);
    editor.SetTurn(0, false);
    EXPECT_EQ(editor.Selection(), stored);
}

TEST(PictureTurn, StraighteningKeepsTheSelectionInsideItsShapeAndCentre)
{
    const TSize pictures[] = {{400, 300}, {300, 400}, {1000, 1000}, {1, 200}, {200, 1}, {2, 3}, {6000, 4000}};
    const double angles[] = {0.5, -2, 3, 10, -17.5, 30, 44.9, 45, -45, 100, 135, -170};
    const double ratios[] = {0, 1, 16.0 / 9, 0.5};
    for (const TSize picture : pictures)
        for (const double ratio : ratios)
            for (const double angle : angles) {
                SCOPED_TRACE(::testing::Message() << picture.Width << " by " << picture.Height << ", ratio " << ratio
                                                  << ", " << angle << " degrees");
                TCropEditor editor = EditorOf(picture);
                editor.SetConstraints(TCropConstraints{ratio, 0, 0});
                const TRect before = editor.Selection();
                editor.SetTurn(angle, false);
                ASSERT_TRUE(Kept(editor));
                const TRect s = editor.Selection();
                if (s.Width() < 8 || s.Height() < 8)
                    continue;
                // The centre stays, the aspect stays, and, where the content is what bounds it (no
                // quarter turned a ratio's shape across), two pixels taller in the same aspect would
                // not fit.
                const TFrame& f = editor.Frame();
                EXPECT_NEAR((s.Left + s.Right) / 2.0, f.Size.Width / 2.0, 1.0);
                EXPECT_NEAR((s.Top + s.Bottom) / 2.0, f.Size.Height / 2.0, 1.0);
                const double wanted = ratio > 0 ? ratio : double(f.Oriented.Width) / f.Oriented.Height;
                EXPECT_NEAR(s.Width(), wanted * s.Height(), std::max(2.0, wanted) + 1e-9);
                const int32_t taller = s.Height() + 2;
                const int32_t wider = int32_t(std::lround(wanted * taller));
                const int32_t left = int32_t(std::lround((s.Left + s.Right - wider) / 2.0));
                if (std::fabs(angle) < 45) {
                    EXPECT_FALSE(Contains(f, Rect(left, s.Top - 1, left + wider, s.Bottom + 1)));
                }
                // The angle taken back gives the selection back.
                editor.SetTurn(std::round(angle / 90) * 90, false);
                editor.SetTurn(0, false);
                EXPECT_EQ(editor.Selection(), before);
            }
}

TEST(PictureTurn, ASliderShrinksAndRegrowsTheSameSelection)
{
    TCropEditor editor = EditorOf(TSize{800, 600});
    ASSERT_TRUE(editor.SetSelection(Rect(100, 100, 500, 400)));
    TRect previous = editor.Selection();
    for (double a = 0.25; a <= 8; a += 0.25) {
        editor.SetTurn(a, false);
        ASSERT_TRUE(Kept(editor));
        // Each step shrinks it no more than the angle asks: it never grows while the angle grows.
        EXPECT_LE(editor.Selection().Width(), previous.Width() + 1);
        previous = editor.Selection();
    }
    for (double a = 8; a > 0.1; a -= 0.25)
        editor.SetTurn(a, false);
    editor.SetTurn(0, false);
    EXPECT_EQ(editor.Selection(), Rect(100, 100, 500, 400));
}

TEST(PictureTurn, DragsMovesAndKeysStopAtTheContent)
{
    TCropEditor editor = EditorOf(TSize{400, 300});
    editor.SetTurn(20, false);
    ASSERT_TRUE(Kept(editor));
    const CropGeometry::TViewMap m = editor.Map();
    const TRect s = editor.Selection();
    const auto view = [&](double x, double y) {
        return CropGeometry::TPointF{CropGeometry::ViewX(m, x), CropGeometry::ViewY(m, y)};
    };
    // The top left corner dragged to the frame's corner, into the empty part.
    ASSERT_TRUE(editor.Press(view(s.Left, s.Top), false));
    editor.MoveTo(view(0, 0));
    EXPECT_TRUE(Kept(editor));
    EXPECT_EQ(editor.Selection().Right, s.Right);
    EXPECT_EQ(editor.Selection().Bottom, s.Bottom);
    editor.Release();
    // A move far to the right slides along the content's edge.
    const TRect t = editor.Selection();
    ASSERT_TRUE(editor.Press(view((t.Left + t.Right) / 2.0, (t.Top + t.Bottom) / 2.0), false));
    editor.MoveTo(view(t.Right + 400, (t.Top + t.Bottom) / 2.0));
    EXPECT_TRUE(Kept(editor));
    EXPECT_EQ(editor.Selection().Width(), t.Width());
    EXPECT_GT(editor.Selection().Left, t.Left);
    editor.Release();
    // Keys as far as they go.
    for (int i = 0; i < 500; ++i) {
        editor.Key(TCropEditor::TKey::Down, true, false);
        editor.Key(TCropEditor::TKey::Right, false, true);
        ASSERT_TRUE(Kept(editor));
    }
    // A press on the empty corner starts no new selection.
    EXPECT_EQ(editor.ShapeAt(view(1, 1)), TCropEditor::TShape::Arrow);
    EXPECT_FALSE(editor.Press(view(1, 1), false));
}

TEST(PictureTurn, RandomSessionKeepsTheSelectionInsideTheContent)
{
    std::mt19937 random(28);
    const auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const TSize pictures[] = {{400, 300}, {1, 120}, {37, 5}, {3000, 2000}, {250, 250}};
    for (int session = 0; session < 20; ++session) {
        TCropEditor editor = EditorOf(pictures[session % 5]);
        double rotation = 0;
        bool mirrored = false;
        for (int step = 0; step < 400; ++step) {
            SCOPED_TRACE(::testing::Message() << "session " << session << ", step " << step);
            const CropGeometry::TViewMap m = editor.Map();
            const auto somewhere = [&] {
                return CropGeometry::TPointF{uniform(m.OriginX - 20, m.OriginX + editor.Picture().Width * m.Zoom + 20),
                                             uniform(m.OriginY - 20, m.OriginY + editor.Picture().Height * m.Zoom + 20)};
            };
            const int kind = pick(9);
            SCOPED_TRACE(::testing::Message() << "kind " << kind);
            switch (kind) {
            case 0: rotation = uniform(-200, 200); break;
            case 1: rotation += uniform(-1, 1); break;
            case 2: rotation += 90 * (pick(2) ? 1 : -1); break;
            case 3: mirrored = !mirrored; break;
            case 4:
                editor.SetConstraints(TCropConstraints{pick(2) ? uniform(0.2, 5) : 0, pick(3) == 0 ? pick(50) : 0,
                                                       pick(3) == 0 ? pick(50) : 0});
                break;
            case 5: {
                // A press anywhere (an edge, the selection, the empty corners) and a few steps.
                if (editor.Press(somewhere(), false))
                    for (int i = 0; i < 4; ++i) {
                        editor.MoveTo(somewhere());
                        ASSERT_TRUE(Kept(editor));
                    }
                pick(4) == 0 ? editor.Cancel() : editor.Release();
                break;
            }
            case 6: editor.Key(TCropEditor::TKey(pick(5)), pick(2), pick(2)); break;
            case 7: editor.SetSelection(Rect(pick(4000) - 100, pick(4000) - 100, pick(4000) - 100, pick(4000) - 100)); break;
            case 8: editor.ZoomAbout(uniform(0.1, 8), somewhere()); break;
            }
            editor.SetTurn(rotation, mirrored);
            ASSERT_TRUE(Kept(editor));
            // A ratio holds within twice the unturned rule, max(1, r) pixels, as far as the content and the
            // minimum let it.
            const TCropConstraints& c = editor.Constraints();
            const TRect sel = editor.Selection();
            if (c.AspectRatio > 0 && c.MinimumWidth == 0 && c.MinimumHeight == 0 && sel.Width() >= 8 && sel.Height() >= 8) {
                EXPECT_LE(std::fabs(sel.Width() - c.AspectRatio * sel.Height()), 2 * std::max(1.0, c.AspectRatio) + 1e-9)
                    << sel.Width() << " by " << sel.Height() << " for " << c.AspectRatio;
            }
        }
    }
}

} // namespace

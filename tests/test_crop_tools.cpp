// The opt-in crop tools of the geometry: fixed aspect ratio, minimum size, guides and the
// selection rectangle. Tables on a display of scale 1, where every figure is exact, and a seeded
// random drag session over real layouts that checks the invariants after every pointer move.
// SNIPVIEW_CROP_TOOLS_SEED=<seed> replays one session.
#include "CropGeometry.h"
#include "RectAssertions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>

using namespace CropGeometry;

namespace {

// A 400 by 300 picture shown at its own size without a border.
constexpr TRect Display = Rect(0, 0, 400, 300);
// The selection (100, 100)-(300, 200): 200 by 100, a ratio of 2.
constexpr TRect Press = Rect(100, 100, 100, 100);

// Shared by the drag and the move tables. On the 400 by 300 display at scale 1 the expected
// margins read directly as a region: Rect(100, 100, 60, 80) is the selection (100, 100)-(340,
// 220).
struct TDragRow {
    const char* Name;
    TCropConstraints Constraints;
    TToolHandles Handles;
    int32_t X, Y; // the pointer of a drag, the step of a move
    TRect Expected; // margins
};

TEST(CropTools, ConstrainedDragTable)
{
    // The fields are the ratio, the minimum width and the minimum height; 0 leaves the respective
    // rule off.
    const TCropConstraints two{2, 0, 0};
    // With a corner, the extent that asks for the larger selection leads. The pointer (340, 210)
    // gives 240 by 110; a width of 240 needs a height of 120, more than 110, so x leads and the
    // bottom line goes to 220. The pointer (300, 230) gives 200 by 130; a height of 130 needs a
    // width of 260, so y leads and the right line goes to 360. Where the display has no room for
    // the result, both extents shrink together: 300 wide leaves 150 high.
    const TDragRow rows[] = {
        {"corner: the x extent is the larger", two, thRight | thBottom, 340, 210, Rect(100, 100, 60, 80)},
        {"corner: the y extent is the larger", two, thRight | thBottom, 300, 230, Rect(100, 100, 40, 70)},
        {"corner: stops at the display's right edge", two, thRight | thBottom, 320, 260, Rect(100, 100, 0, 50)},
        {"corner: stops at the bottom edge first", two, thRight | thBottom, 700, 400, Rect(100, 100, 0, 50)},
        {"corner: the top-left one keeps the bottom-right fixed", two, thLeft | thTop, 60, 90, Rect(60, 80, 100, 100)},
        {"corner: past the fixed corner gives an empty selection, never crossed", two, thLeft | thTop, 350, 250,
         Rect(300, 200, 100, 100)},
        {"edge: right, height about its centre", two, thRight, 260, 0, Rect(100, 110, 140, 110)},
        {"edge: right, as far as the display", two, thRight, 500, 0, Rect(100, 75, 0, 75)},
        {"edge: top, width about its centre to both edges", two, thTop, 0, 0, Rect(0, 0, 0, 100)},
        {"edge: top beyond the display stops at its edge", two, thTop, 0, -50, Rect(0, 0, 0, 100)},
        {"edge: bottom, width stops where the centre's room ends", TCropConstraints{4, 0, 0}, thBottom, 0, 290,
         Rect(0, 100, 0, 100)},
        {"a parallel pair moves only its left line", two, thLeft | thRight, 80, 0, Rect(80, 95, 100, 95)},
        {"minimum alone: the left line stops short of it", TCropConstraints{0, 100, 100}, thLeft, 250, 0,
         Rect(200, 100, 100, 100)},
        {"minimum alone: a corner, each side for itself", TCropConstraints{0, 100, 50}, thRight | thBottom, 120, 500,
         Rect(100, 100, 200, 0)},
        {"minimum alone: the lines stay inside the display", TCropConstraints{0, 10, 10}, thLeft | thTop, -30, -30,
         Rect(0, 0, 100, 100)},
        {"minimum with a ratio", TCropConstraints{2, 150, 0}, thRight | thBottom, 200, 150, Rect(100, 100, 150, 125)},
        {"a minimum the display cannot hold: never smaller than at the press", TCropConstraints{0, 1000, 1000},
         thRight, 150, 0, Press},
        {"a minimum the display cannot hold: growing is free", TCropConstraints{0, 1000, 1000}, thRight, 350, 0,
         Rect(100, 100, 50, 100)},
        {"no line grabbed changes nothing", two, 0, 10, 10, Press},
    };
    // The ratio is checked on the region as well as through the expected margins, so a wrong
    // figure typed into a row shows up too. Rows with ratio 0 pass that second check, since a free
    // selection holds any shape.
    for (const TDragRow& row : rows) {
        const TRect got = ConstrainedDragMargins(Display, Press, 1.0, row.Constraints, row.Handles, row.X, row.Y);
        EXPECT_EQ(got, row.Expected) << row.Name << ": got " << Describe(got) << ", expected " << Describe(row.Expected);
        const TRect region = SourceRegion(Display, got, 1.0);
        EXPECT_TRUE(RatioHeld(region, row.Constraints.AspectRatio, 1.0)) << row.Name;
    }
    // Without a layout there is nothing to keep the lines inside: the press margins come back.
    EXPECT_EQ(ConstrainedDragMargins(Display, Press, 0.0, two, thRight, 10, 10), Press);
    // The scale is valid here but the display is empty, so a test of the scale alone would not be
    // enough to detect a missing layout.
    EXPECT_EQ(ConstrainedDragMargins(Rect(10, 10, 10, 10), Press, 1.0, two, thRight, 10, 10), Press);
}

struct TFitRow {
    const char* Name;
    TCropConstraints Constraints;
    TRect Margins;
    TRect Expected;
};

TEST(CropTools, FitTable)
{
    const double wide = 16.0 / 9.0;
    // The lines at 6 leave 388 by 288. For 16:9 the width stays and the height becomes 388 * 9 /
    // 16 = 218, about the centre at 150, hence 41 above and below. For 1:1 the height stays and
    // the width becomes 288. The row with a ratio and a minimum of 120 ends at 120 by 119, one
    // pixel off square, which the ratio rule still allows. The last row shows that without
    // constraints even crossed lines come back as they were.
    const TFitRow rows[] = {
        {"16:9 inside the reset lines, about their centre", TCropConstraints{wide, 0, 0}, Rect(6, 6, 6, 6),
         Rect(6, 41, 6, 41)},
        {"1:1 inside the reset lines", TCropConstraints{1, 0, 0}, Rect(6, 6, 6, 6), Rect(56, 6, 56, 6)},
        {"a selection that obeys already stays", TCropConstraints{2, 0, 0}, Press, Press},
        {"crossed lines are put in order", TCropConstraints{2, 0, 0}, Rect(300, 200, 300, 200), Press},
        {"lines outside the display come inside", TCropConstraints{0, 1, 1}, Rect(-20, -5, -30, 10),
         Rect(0, 0, 0, 10)},
        {"the minimum grows the selection about its centre", TCropConstraints{0, 200, 200},
         Rect(180, 140, 180, 140), Rect(100, 50, 100, 50)},
        {"near an edge the grown selection shifts inside", TCropConstraints{0, 100, 100}, Rect(0, 0, 360, 280),
         Rect(0, 0, 300, 200)},
        {"a ratio and a minimum: the smallest pair within the ratio rule", TCropConstraints{1, 120, 0},
         Rect(180, 140, 180, 140), Rect(140, 90, 140, 91)},
        {"free and no minimum: nothing to do", TCropConstraints{}, Rect(300, 200, 300, 200), Rect(300, 200, 300, 200)},
    };
    for (const TFitRow& row : rows) {
        const TRect got = FitMargins(Display, row.Margins, 1.0, row.Constraints);
        EXPECT_EQ(got, row.Expected) << row.Name << ": got " << Describe(got) << ", expected " << Describe(row.Expected);
    }
}

TEST(CropTools, ConstrainedMoveTable)
{
    const TCropConstraints two{2, 0, 0};
    // X and Y are steps here, not a pointer position. Moving the right line by 20 makes the
    // selection 220 wide, so ratio 2 asks for a height of 110, from 95 to 205 about the centre at
    // 150. Moving all four lines by -150 uses up the 100 pixels of room above and adds the same
    // 100 to the bottom margin.
    const TDragRow rows[] = {
        {"all four lines: the pair keeps its extent", two, 15, 10, 0, Rect(110, 100, 90, 100)},
        {"all four lines stop at the display's edge", two, 15, 0, -150, Rect(100, 0, 100, 200)},
        {"the right line alone: the height follows about its centre", two, thRight, 20, 0, Rect(100, 95, 80, 95)},
        {"the bottom line alone: the width follows about its centre", two, thBottom, 0, 10, Rect(90, 100, 90, 90)},
        {"the right line alone stops at the minimum", TCropConstraints{0, 150, 0}, thRight, -100, 0,
         Rect(100, 100, 150, 100)},
        {"the right line alone never crosses the left one", TCropConstraints{0, 1, 1}, thRight, -500, 0,
         Rect(100, 100, 299, 100)},
    };
    for (const TDragRow& row : rows) {
        const TRect got = ConstrainedMoveMargins(Display, Press, 1.0, row.Constraints, row.Handles, row.X, row.Y);
        EXPECT_EQ(got, row.Expected) << row.Name << ": got " << Describe(got) << ", expected " << Describe(row.Expected);
    }

    // 841 by 562 reduced into 494 by 330: moved down by one, the pair's lines round to a region
    // 713 by 537, off 4:3 by more than the rule allows; the refit takes a thumbnail pixel off the
    // height, so the top line moves and the bottom one stays.
    const TRect display = Rect(0, 65, 494, 395);
    const double scale = FitScale(display, 841, 562);
    const TCropConstraints fourThirds{4.0 / 3.0, 0, 0};
    const TRect from = Rect(34, 11, 41, 4);
    // These two assertions keep the case meaningful: the start must obey the ratio and the plain
    // move must break it. If either stopped being true, the expectations after them would no
    // longer exercise the refit.
    ASSERT_TRUE(RatioHeld(SourceRegion(display, from, scale), fourThirds.AspectRatio, scale));
    ASSERT_FALSE(RatioHeld(SourceRegion(display, MoveMargins(display, from, 15, 0, 1), scale),
                           fourThirds.AspectRatio, scale));
    const TRect got = ConstrainedMoveMargins(display, from, scale, fourThirds, 15, 0, 1);
    EXPECT_TRUE(RatioHeld(SourceRegion(display, got, scale), fourThirds.AspectRatio, scale)) << Describe(got);
    EXPECT_EQ(got, Rect(34, 12, 41, 4)) << Describe(got);
}

TEST(CropTools, RatioRuleTable)
{
    // The rows agree with a tolerance on the width of max(1, r) / scale picture pixels. At 16:9 a
    // height of 91 asks for a width of 161.8, 1.8 from 160 and right at the limit for scale 1. A
    // height of 92 asks for 163.6, 3.6 off, which is too much at scale 1 but at the limit for
    // scale 1/2.
    struct TRow {
        const char* Name;
        TRect Region;
        double Ratio, Scale;
        bool Held;
    } rows[] = {
        {"exact", Rect(0, 0, 160, 90), 16.0 / 9.0, 1, true},
        {"the width one picture pixel off at scale 1", Rect(0, 0, 161, 90), 16.0 / 9.0, 1, true},
        {"the height one off: r picture pixels of width at scale 1", Rect(0, 0, 160, 91), 16.0 / 9.0, 1, true},
        {"two off at scale 1", Rect(0, 0, 160, 92), 16.0 / 9.0, 1, false},
        {"two off at scale 1/2", Rect(0, 0, 160, 92), 16.0 / 9.0, 0.5, true},
        {"for r below 1 the width carries the tolerance", Rect(0, 0, 91, 160), 9.0 / 16.0, 1, true},
        {"for r below 1, two off", Rect(0, 0, 92, 160), 9.0 / 16.0, 1, false},
        {"free", Rect(0, 0, 5, 500), 0, 1, true},
        {"empty", Rect(0, 0, 0, 0), 3, 1, true},
    };
    for (const TRow& row : rows)
        EXPECT_EQ(RatioHeld(row.Region, row.Ratio, row.Scale), row.Held) << row.Name;
}

TEST(CropTools, GuidesAndSelection)
{
    // X1 and X2 are the columns of the vertical guides, Y1 and Y2 the rows of the horizontal ones.
    // From 100 to 300 the thirds are 166.7 and 233.3, cut to 166 and 233. The last row shows that
    // the selection is not clamped: it runs from -30 to 430, and its first third is -30 + 153.3,
    // cut to 123.
    struct TRow {
        const char* Name;
        TRect Margins;
        TRect Selection;
        int32_t X1, X2, Y1, Y2;
    } rows[] = {
        {"thirds, truncated", Press, Rect(100, 100, 300, 200), 166, 233, 133, 166},
        {"crossed lines in order", Rect(300, 200, 300, 200), Rect(100, 100, 300, 200), 166, 233, 133, 166},
        {"empty", Rect(200, 150, 200, 150), Rect(200, 150, 200, 150), 200, 200, 150, 150},
        {"beyond the display", Rect(-30, -30, -30, -30), Rect(-30, -30, 430, 330), 123, 276, 90, 210},
    };
    for (const TRow& row : rows) {
        EXPECT_EQ(SelectionRect(Display, row.Margins), row.Selection) << row.Name;
        const TToolLines g = GuideLines(Display, row.Margins);
        const TRect s = row.Selection;
        // The top and bottom guides run the full width of the selection at one height each, and
        // the left and right ones its full height, so an empty selection gives guides of zero
        // length.
        EXPECT_EQ(g.Top, (TSegment{TPoint{s.Left, row.Y1}, TPoint{s.Right, row.Y1}})) << row.Name;
        EXPECT_EQ(g.Bottom, (TSegment{TPoint{s.Left, row.Y2}, TPoint{s.Right, row.Y2}})) << row.Name;
        EXPECT_EQ(g.Left, (TSegment{TPoint{row.X1, s.Top}, TPoint{row.X1, s.Bottom}})) << row.Name;
        EXPECT_EQ(g.Right, (TSegment{TPoint{row.X2, s.Top}, TPoint{row.X2, s.Bottom}})) << row.Name;
    }
}

#if SNIPVIEW_HAS_HARDWARE_EXTENDED
// The rules go through SourceRegion's extended steps, so both backends must give the same lines.
TEST(CropTools, BothExtendedBackendsAgree)
{
    std::mt19937_64 random(7);
    const auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int i = 0; i < 5000; ++i) {
        // All the inputs are drawn into variables before the comparisons. Drawing inside an
        // assertion would advance the generator between the two calls and give each backend other
        // values.
        const int32_t pw = uniform(1, 5000), ph = uniform(1, 5000);
        const TRect display = DestRect(pw, ph, uniform(50, 800), uniform(50, 600), uniform(0, 1) == 1, 3);
        const double scale = FitScale(display, pw, ph);
        // About a quarter of the cases are free of a ratio, the others run from 0.1 to 4.0.
        // Minimums up to 300 can exceed a small display, so the path for a minimum that cannot be
        // held is compared as well.
        const TCropConstraints c{uniform(0, 3) == 0 ? 0.0 : uniform(1, 40) / 10.0, uniform(0, 300), uniform(0, 300)};
        // The margins are passed on without a fit, so some of them lie outside the display or
        // cross, and both backends must put them right in the same way.
        const TRect margins = Rect(uniform(-10, 300), uniform(-10, 300), uniform(-10, 300), uniform(-10, 300));
        const TToolHandles handles = uniform(0, 15);
        const int32_t x = uniform(-50, 900), y = uniform(-50, 700);
        ASSERT_EQ(FitMargins<TSoftExtended>(display, margins, scale, c),
                  FitMargins<THardwareExtended>(display, margins, scale, c))
            << i;
        ASSERT_EQ(ConstrainedDragMargins<TSoftExtended>(display, margins, scale, c, handles, x, y),
                  ConstrainedDragMargins<THardwareExtended>(display, margins, scale, c, handles, x, y))
            << i;
        const int32_t dx = uniform(-10, 10), dy = uniform(-10, 10);
        ASSERT_EQ(ConstrainedMoveMargins<TSoftExtended>(display, margins, scale, c, handles, dx, dy),
                  ConstrainedMoveMargins<THardwareExtended>(display, margins, scale, c, handles, dx, dy))
            << i;
    }
}
#endif

// ---- A seeded random drag session ----

struct TLinesAt {
    // Positions of the four lines in the coordinates of the display rectangle, not margins, so
    // that the same field of two layouts can be subtracted to see how far a line went.
    int64_t Left, Top, Right, Bottom;
};

TLinesAt LinesOf(const TRect& r, const TRect& m)
{
    return {int64_t{r.Left} + m.Left, int64_t{r.Top} + m.Top, int64_t{r.Right} - m.Right, int64_t{r.Bottom} - m.Bottom};
}

int64_t LargestJump(const TLinesAt& from, const TLinesAt& to)
{
    // std::llabs gives all four entries one type, which the initializer list of std::max needs.
    return std::max({std::llabs(to.Left - from.Left), std::llabs(to.Top - from.Top),
                     std::llabs(to.Right - from.Right), std::llabs(to.Bottom - from.Bottom)});
}

// Every invariant of one constrained layout, after the fit and after each move; empty when all hold.
std::string Broken(const TRect& display, const TRect& margins, double scale, const TCropConstraints& c,
                   bool minimumReached)
{
    const TLinesAt l = LinesOf(display, margins);
    // Lines exactly on the display's edge are allowed, and in the next check so are lines that
    // meet; only going past counts as broken.
    if (l.Left < display.Left || l.Right > display.Right || l.Top < display.Top || l.Bottom > display.Bottom)
        return "a line left the display rectangle";
    if (l.Left > l.Right || l.Top > l.Bottom)
        return "lines crossed";
    // The ratio and the minimum are rules about picture pixels, so they are judged on the region
    // that would be cut out, after the rounding, and not on the display lines.
    const TRect region = SourceRegion(display, margins, scale);
    if (!RatioHeld(region, c.AspectRatio, scale))
        return "ratio broken: region " + std::to_string(region.Width()) + "x" + std::to_string(region.Height());
    // The caller finds out once, after the fit, whether the display can hold the minimum. If it
    // can, no later move may give it up; if it cannot, a smaller region is no error.
    if (minimumReached && (region.Width() < c.MinimumWidth || region.Height() < c.MinimumHeight))
        return "region " + std::to_string(region.Width()) + "x" + std::to_string(region.Height()) +
               " below the minimum";
    return "";
}

// The seeded sessions: a random picture in a random control, with random constraints, one layout
// per trial.
class TRandomSession {
public:
    TRandomSession()
    {
        const char* seedText = std::getenv("SNIPVIEW_CROP_TOOLS_SEED");
        // An unset or empty variable takes the fixed seed, so ordinary runs repeat. Base 0 accepts
        // decimal, 0x hexadecimal and octal with a leading 0; text that is no number gives seed 0.
        Seed = seedText && *seedText ? std::strtoull(seedText, nullptr, 0) : 20261224;
        Random.seed(Seed);
    }

    // Both ends are included, and lo must not exceed hi. All trials of a session draw from the one
    // generator, so a failing trial is reached again by replaying the session from its start.
    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(Random); }

    // How much a line may move for a pixel of the pointer: the ratio's stretch.
    double Stretch() const
    {
        // At 16:9 a pixel of height asks for 1.78 pixels of width; at 0.3 a pixel of width asks
        // for 3.33 of height. The larger of r and 1 / r covers both directions, and a free
        // selection moves one for one.
        const double r = Constraints.AspectRatio;
        return r > 0 ? std::max({1.0, r, 1 / r}) : 1.0;
    }

    // Whether the margins' region holds the minimum; one the display cannot hold is only approached.
    bool MinimumReached(const TRect& margins) const
    {
        const TRect region = SourceRegion(Display, margins, Scale);
        return region.Width() >= Constraints.MinimumWidth && region.Height() >= Constraints.MinimumHeight;
    }

    // False, with no constraints drawn, for a layout without a display.
    bool NextLayout(int trial)
    {
        static constexpr double Ratios[] = {0, 1, 4.0 / 3.0, 16.0 / 9.0, 3.0 / 2.0, 9.0 / 16.0, 2.0 / 3.0, 0.3, 5,
                                            21.0 / 9.0};
        const int32_t pw = Uniform(1, 6000), ph = Uniform(1, 4000);
        ClientWidth = Uniform(50, 900);
        ClientHeight = Uniform(50, 700);
        const bool border = Uniform(0, 1) == 1;
        const int32_t bw = Uniform(3, 10);
        Display = DestRect(pw, ph, ClientWidth, ClientHeight, border, bw);
        Scale = FitScale(Display, pw, ph);
        // Writing the test as a negation also rejects a scale that is not a number. Callers must
        // skip the trial on false, because Constraints and Where then still belong to an earlier
        // layout.
        if (!(Scale > 0) || Display.Width() <= 0 || Display.Height() <= 0)
            return false;
        // The session object is reused, so without this reset a minimum from an earlier trial
        // would carry over into this one.
        Constraints = TCropConstraints{};
        Constraints.AspectRatio = Ratios[Uniform(0, int(std::size(Ratios)) - 1)];
        // One layout in three gets a minimum. For a picture under 3 pixels the division gives 0,
        // and std::max keeps the upper bound of the draw from falling below its lower bound of 1.
        if (Uniform(0, 2) == 0) {
            Constraints.MinimumWidth = Uniform(1, std::max(1, pw / 3));
            Constraints.MinimumHeight = Uniform(1, std::max(1, ph / 3));
        }
        // With neither a ratio nor a minimum the fit returns margins untouched, even crossed ones,
        // and the invariants would fail right at the start. A minimum of one pixel keeps the rules
        // in force.
        if (!Constrained(Constraints))
            Constraints.MinimumWidth = 1;
        std::ostringstream where;
        where << "seed " << Seed << " trial " << trial << ": picture " << pw << "x" << ph << " display "
              << Describe(Display) << " scale " << Scale << " ratio " << Constraints.AspectRatio << " minimum "
              << Constraints.MinimumWidth << "x" << Constraints.MinimumHeight;
        Where = where.str();
        return true;
    }

    uint64_t Seed = 0;
    std::mt19937_64 Random;
    int32_t ClientWidth = 0, ClientHeight = 0;
    TRect Display{};
    double Scale = 0;
    TCropConstraints Constraints;
    std::string Where;
};

TEST(CropTools, RandomDragSessionKeepsTheInvariants)
{
    TRandomSession session;
    const auto uniform = [&](int lo, int hi) { return session.Uniform(lo, hi); };
    // The four single bits, the six pairs and all four together; the empty mask and the triples
    // are left out.
    const TToolHandles masks[] = {1, 2, 4, 8, 5, 6, 9, 10, 3, 12, 15};
    int64_t moves = 0;
    for (int trial = 0; trial < 600; ++trial) {
        if (!session.NextLayout(trial))
            continue;
        const TRect& display = session.Display;
        const double scale = session.Scale;
        const TCropConstraints& c = session.Constraints;
        const int32_t cw = session.ClientWidth, ch = session.ClientHeight;
        // Half of the sessions start from the default lines, the others from random ones that may
        // lie outside the display or cross, which the fit has to repair before the drag begins.
        const TRect start = uniform(0, 1) ? DefaultMargins(true, cw, ch, 3)
                                          : Rect(uniform(-20, display.Width()), uniform(-20, display.Height()),
                                                 uniform(-20, display.Width()), uniform(-20, display.Height()));
        const TRect press = FitMargins(display, start, scale, c);
        const bool minimumReached = session.MinimumReached(press);
        const std::string& where = session.Where;
        ASSERT_EQ(Broken(display, press, scale, c, minimumReached), "") << where << " after the fit";
        // Fitting twice must change nothing, but that is asked only where the minimum was reached;
        // a minimum that is merely approached carries no such promise here.
        if (minimumReached) {
            EXPECT_EQ(FitMargins(display, press, scale, c), press) << where << ": a second fit moved the lines";
        }

        // The pointer starts on the grabbed lines and wanders, now and then far away.
        const TToolHandles handles = masks[uniform(0, int(std::size(masks)) - 1)];
        const TLinesAt p0 = LinesOf(display, press);
        int64_t x = (handles & thLeft) ? p0.Left : p0.Right;
        int64_t y = (handles & thTop) ? p0.Top : p0.Bottom;
        TLinesAt before = p0;
        const double k = session.Stretch();
        bool firstMove = true;
        for (int step = 0; step < 60; ++step, ++moves) {
            // One step in ten may go up to 300 pixels, the rest up to 6. Sixty steps add at most
            // 18000 to the start, so the narrowing of x and y in the call below cannot overflow.
            const int reach = uniform(0, 9) == 0 ? 300 : 6;
            const int64_t dx = uniform(-reach, reach), dy = uniform(-reach, reach);
            x += dx;
            y += dy;
            // The call gets the margins at the press and the present pointer, never its own last
            // result. Rounding therefore cannot add up over a drag.
            const TRect m = ConstrainedDragMargins(display, press, scale, c, handles, static_cast<int32_t>(x),
                                                   static_cast<int32_t>(y));
            const std::string broken = Broken(display, m, scale, c, minimumReached);
            ASSERT_EQ(broken, "") << where << " mask " << handles << " step " << step << " pointer " << x
                                  << ", " << y << " press " << Describe(press) << " margins " << Describe(m);
            // No line jumps further than the pointer moved, times the ratio's stretch, plus the
            // rounding; the first move may also close the distance between the lines and the ratio.
            const TLinesAt now = LinesOf(display, m);
            // For example, at 16:9 a pointer step of 6 allows 1.78 * 6 + 2 = 12.7 pixels, and the
            // first move 2.8 more.
            const double allowed = k * static_cast<double>(std::max(std::llabs(dx), std::llabs(dy))) + 2 +
                                   (firstMove ? k + 1 : 0);
            ASSERT_LE(static_cast<double>(LargestJump(before, now)), allowed)
                << where << " mask " << handles << " step " << step << " moved by " << dx << ", " << dy << " press "
                << Describe(press) << " margins " << Describe(m);
            before = now;
            firstMove = false;
        }
    }
    // Skipped layouts add no moves, so this guards against a session that hardly tests anything:
    // at 60 moves each, at least 334 of the 600 trials must have had a display.
    EXPECT_GT(moves, 20000);
}

// The keyboard's moves over the same kind of layouts: a pair moved together keeps the ratio and
// the minimum through the rounding of its new place, a single line as a drag of it would.
TEST(CropTools, RandomKeySessionKeepsTheInvariants)
{
    TRandomSession session;
    const auto uniform = [&](int lo, int hi) { return session.Uniform(lo, hi); };
    // All four lines, the right or bottom line alone (the widget's keys), and the other masks.
    const TToolHandles masks[] = {15, 15, 15, thRight, thBottom, thLeft, thTop, 3, 12, 5, 10};
    const int steps[] = {-10, -1, 1, 10};
    int64_t moves = 0;
    for (int trial = 0; trial < 600; ++trial) {
        if (!session.NextLayout(trial))
            continue;
        const TRect& display = session.Display;
        const TCropConstraints& c = session.Constraints;
        TRect m = FitMargins(display, DefaultMargins(true, session.ClientWidth, session.ClientHeight, 3),
                             session.Scale, c);
        const bool minimumReached = session.MinimumReached(m);
        const double k = session.Stretch();
        for (int step = 0; step < 60; ++step, ++moves) {
            const TToolHandles handles = masks[uniform(0, int(std::size(masks)) - 1)];
            const int d = steps[uniform(0, int(std::size(steps)) - 1)];
            // A key moves along one axis. A mask with just vertical lines always goes along x and
            // one with just horizontal lines along y; where both kinds are in the mask, a draw
            // decides.
            const bool alongX =
                (handles & (thLeft | thRight)) != 0 && ((handles & (thTop | thBottom)) == 0 || uniform(0, 1) == 1);
            const int32_t dx = alongX ? d : 0, dy = alongX ? 0 : d;
            const TRect moved = ConstrainedMoveMargins(display, m, session.Scale, c, handles, dx, dy);
            const std::string at = session.Where + " mask " + std::to_string(handles) + " step " +
                                   std::to_string(step) + " by " + std::to_string(dx) + ", " + std::to_string(dy) +
                                   " from " + Describe(m) + " to " + Describe(moved);
            ASSERT_EQ(Broken(display, moved, session.Scale, c, minimumReached), "") << at;
            // A line moves by the step, times the ratio's stretch where the other extent follows it,
            // plus what a refit and the rounding add.
            ASSERT_LE(static_cast<double>(LargestJump(LinesOf(display, m), LinesOf(display, moved))),
                      k * std::abs(d) + k + 2)
                << at;
            // Unlike the drag, each key starts from the last result, so small errors could pile up
            // over the 60 steps; checking the invariants after each one would show such a drift.
            m = moved;
        }
    }
    EXPECT_GT(moves, 20000);
}

} // namespace

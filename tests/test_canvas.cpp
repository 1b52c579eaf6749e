// The canvas's pixel rules, the 3-D frame, bitmap drawing and stretching, checked against small
// pictures drawn as text: one character per pixel.
#include "BitmapSheets.h"
#include "base/SysUtils.h"
#include "base/SystemColors.h"
#include "graphics/Bitmap.h"
#include "graphics/Canvas.h"
#include "graphics/Graphic.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The three bytes of each colour differ, so a mix-up between TColor's 0x00BBGGRR and the 0xRRGGBB
// of PixelRGB gives a colour outside the legend and shows as '?'.
constexpr TColor Ink = 0x332211;
constexpr TColor Fill = 0x665544;

// The bitmap as rows of characters; a colour without a letter shows as '?'.
std::vector<std::string> Art(const TBitmap& bitmap, const std::map<TColor, char>& legend)
{
    // Rgb() turns each legend colour into the form PixelRGB returns, so both sides of the
    // comparison use the same byte order. The result has one string per row, top row first, and
    // can be compared directly with the pictures in the tests.
    std::vector<std::string> rows;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        std::string row;
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            // Starting from '?' means an unexpected colour, such as a blended edge, breaks the
            // comparison instead of passing for background.
            char c = '?';
            for (const auto& [color, letter] : legend)
                if (Rgb(color) == bitmap.PixelRGB(x, y))
                    c = letter;
            row += c;
        }
        rows.push_back(row);
    }
    return rows;
}

// A sheet from Sheet() starts out filled with Paper, so '.' marks pixels that no drawing call has
// touched.
const std::map<TColor, char> Legend = {{Paper, '.'}, {Ink, '#'}, {Fill, 'o'}};

// Setting colour, width and style together leaves no setting over from an earlier call in the same
// test.
void SetPen(TCanvas& canvas, TColor color, int32_t width, TPenStyle style)
{
    canvas.Pen().SetColor(color);
    canvas.Pen().SetWidth(width);
    canvas.Pen().SetStyle(style);
}

void SetBrush(TCanvas& canvas, TColor color, TBrushStyle style)
{
    canvas.Brush().SetColor(color);
    canvas.Brush().SetStyle(style);
}

// ---------------------------------------------------------------------------------------------
// Rectangle

struct RectangleCase {
    const char* name;
    TPenStyle pen;
    TBrushStyle brush;
    TRect rect;
    std::vector<std::string> expected;
};

class RectangleRule : public ::testing::TestWithParam<RectangleCase> {};

// Pen and brush colours are the same in all cases; only the styles and the rectangle vary.
// Comparing the whole sheet also catches pixels drawn outside the rectangle.
TEST_P(RectangleRule, OutlinesAndFills)
{
    const RectangleCase& c = GetParam();
    auto sheet = Sheet(7, 6);
    TCanvas& canvas = sheet->Canvas();
    SetPen(canvas, Ink, 1, c.pen);
    SetBrush(canvas, Fill, c.brush);
    canvas.Rectangle(c.rect);
    EXPECT_EQ(Art(*sheet, Legend), c.expected);
}

// Right and bottom are exclusive: Rect(1, 1, 6, 5) covers columns 1 to 5 and rows 1 to 4, with the
// outline on its outermost pixels and a 3 by 2 fill inside. With a clear pen the fill covers
// columns 1 to 4 and rows 1 to 3. In the clipped case only the top edge at row 3 and the right
// edge at column 3 lie on the sheet.
INSTANTIATE_TEST_SUITE_P(
    Canvas, RectangleRule,
    ::testing::Values(
        RectangleCase{"SolidPenSolidBrush", psSolid, bsSolid, Rect(1, 1, 6, 5),
                      {".......", ".#####.", ".#ooo#.", ".#ooo#.", ".#####.", "......."}},
        RectangleCase{"SolidPenClearBrush", psSolid, bsClear, Rect(1, 1, 6, 5),
                      {".......", ".#####.", ".#...#.", ".#...#.", ".#####.", "......."}},
        // A clear pen draws no outline and the fill stops one pixel short on the right and bottom.
        RectangleCase{"ClearPenSolidBrush", psClear, bsSolid, Rect(1, 1, 6, 5),
                      {".......", ".oooo..", ".oooo..", ".oooo..", ".......", "......."}},
        RectangleCase{"ClearPenClearBrush", psClear, bsClear, Rect(1, 1, 6, 5),
                      {".......", ".......", ".......", ".......", ".......", "......."}},
        RectangleCase{"TwoByTwoIsAllOutline", psSolid, bsSolid, Rect(2, 2, 4, 4),
                      {".......", ".......", "..##...", "..##...", ".......", "......."}},
        RectangleCase{"CornersGivenReversed", psSolid, bsSolid, Rect(6, 5, 1, 1),
                      {".......", ".#####.", ".#ooo#.", ".#ooo#.", ".#####.", "......."}},
        RectangleCase{"ClippedToTheTarget", psSolid, bsSolid, Rect(-2, 3, 4, 9),
                      {".......", ".......", ".......", "####...", "ooo#...", "ooo#..."}},
        RectangleCase{"WholeTargetWithClearPen", psClear, bsSolid, Rect(0, 0, 7, 6),
                      {"oooooo.", "oooooo.", "oooooo.", "oooooo.", "oooooo.", "......."}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CanvasRectangle, DashedOutlineRunsOnTheOutermostPixels)
{
    auto sheet = Sheet(40, 10);
    TCanvas& canvas = sheet->Canvas();
    SetPen(canvas, Ink, 1, psDash);
    // The clear brush leaves the gaps and the inside as Paper, so any ink there can only have come
    // from the outline.
    SetBrush(canvas, Fill, bsClear);
    canvas.Rectangle(0, 0, 40, 10);
    const std::vector<std::string> art = Art(*sheet, Legend);
    // Dashes of 18 pixels with gaps of 6 along the top row, and never anything inside.
    EXPECT_EQ(art[0], std::string(18, '#') + std::string(6, '.') + std::string(16, '#'));
    // Characters 1 to 38 leave out the two side columns, which belong to the outline and may be
    // ink or gap.
    for (int y = 1; y < 9; ++y)
        EXPECT_EQ(art[static_cast<size_t>(y)].substr(1, 38), std::string(38, '.')) << "row " << y;
    // Only the top row's pattern is pinned exactly. How the dashes continue round the corners is
    // left open, and the counts over the whole border ask only that both ink and gaps occur.
    int inkOnEdges = 0;
    int gapsOnEdges = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 40; ++x)
            if (x == 0 || y == 0 || x == 39 || y == 9)
                (art[static_cast<size_t>(y)][static_cast<size_t>(x)] == '#' ? inkOnEdges : gapsOnEdges)++;
    EXPECT_GT(inkOnEdges, 0);
    EXPECT_GT(gapsOnEdges, 0);
}

// ---------------------------------------------------------------------------------------------
// Lines

struct LineCase {
    // The pictures are seven rows of nine characters. Both points are pixel positions, and the
    // second is where the pen ends up, not the last pixel drawn.
    const char* name;
    int32_t width;
    TPoint from;
    TPoint to;
    std::vector<std::string> expected;
};

class LineRule : public ::testing::TestWithParam<LineCase> {};

// One MoveTo and one LineTo are drawn and the whole sheet is compared. The pen position must equal
// the end point even though its pixel is left blank, since the next LineTo starts there.
TEST_P(LineRule, EndPointLeftOutWidthCentred)
{
    const LineCase& c = GetParam();
    auto sheet = Sheet(9, 7);
    TCanvas& canvas = sheet->Canvas();
    SetPen(canvas, Ink, c.width, psSolid);
    canvas.MoveTo(c.from.X, c.from.Y);
    canvas.LineTo(c.to.X, c.to.Y);
    EXPECT_EQ(Art(*sheet, Legend), c.expected);
    EXPECT_EQ(canvas.PenPos(), c.to);
}

// From (1, 3) to (7, 3) inks columns 1 to 6, and the reverse inks 7 down to 2, so direction
// decides which end stays blank. Wide straight lines end flat: width 3 adds a row on each side but
// nothing beyond the ends. DiagonalThree equals a 3 by 3 square centred on each of (2, 2), (3, 3)
// and (4, 4). At the sheet's edge, width 5 keeps only rows 0 to 2 of -2 to 2.
INSTANTIATE_TEST_SUITE_P(
    Canvas, LineRule,
    ::testing::Values(
        LineCase{"RightwardOnePixel", 1, {1, 3}, {7, 3},
                 {".........", ".........", ".........", ".######..", ".........", ".........", "........."}},
        LineCase{"LeftwardOnePixel", 1, {7, 3}, {1, 3},
                 {".........", ".........", ".........", "..######.", ".........", ".........", "........."}},
        LineCase{"DownwardOnePixel", 1, {4, 1}, {4, 5},
                 {".........", "....#....", "....#....", "....#....", "....#....", ".........", "........."}},
        LineCase{"UpwardOnePixel", 1, {4, 5}, {4, 1},
                 {".........", ".........", "....#....", "....#....", "....#....", "....#....", "........."}},
        LineCase{"RightwardThree", 3, {1, 3}, {7, 3},
                 {".........", ".........", ".######..", ".######..", ".######..", ".........", "........."}},
        LineCase{"UpwardThree", 3, {4, 5}, {4, 1},
                 {".........", ".........", "...###...", "...###...", "...###...", "...###...", "........."}},
        LineCase{"DownwardFive", 5, {4, 0}, {4, 7},
                 {"..#####..", "..#####..", "..#####..", "..#####..", "..#####..", "..#####..", "..#####.."}},
        LineCase{"FiveAtTheEdgeIsClipped", 5, {0, 0}, {9, 0},
                 {"#########", "#########", "#########", ".........", ".........", ".........", "........."}},
        LineCase{"DiagonalOnePixel", 1, {1, 1}, {5, 5},
                 {".........", ".#.......", "..#......", "...#.....", "....#....", ".........", "........."}},
        LineCase{"DiagonalThree", 3, {2, 2}, {5, 5},
                 {".........", ".###.....", ".####....", ".#####...", "..####...", "...###...", "........."}},
        LineCase{"ZeroLengthDrawsNothing", 3, {4, 3}, {4, 3},
                 {".........", ".........", ".........", ".........", ".........", ".........", "........."}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every octant, with slopes chosen so that no pixel is a tie: the pixel on each step of the
// longer axis is the nearest one to the ideal line, and the end point is left out.
TEST(CanvasLine, EveryDirectionFollowsTheIdealLine)
{
    // Starting in the middle of a 41 by 41 sheet leaves 20 pixels on each side, more than the
    // longest offset of 10, so clipping plays no part here.
    const TPoint origin{20, 20};
    const TPoint ends[] = {{6, 2}, {2, 6}, {-2, 6}, {-6, 2}, {-6, -2}, {-2, -6}, {2, -6}, {6, -2}, {10, 0}, {0, -10}};
    for (const TPoint d : ends) {
        auto sheet = Sheet(41, 41);
        TCanvas& canvas = sheet->Canvas();
        SetPen(canvas, Ink, 1, psSolid);
        canvas.MoveTo(origin.X, origin.Y);
        canvas.LineTo(origin.X + d.X, origin.Y + d.Y);
        std::vector<std::string> expected(41, std::string(41, '.'));
        // The longer axis advances one pixel per step, so there are as many pixels as its length.
        // The loop stops before i reaches steps, which leaves the end point out.
        const int steps = std::max(std::abs(d.X), std::abs(d.Y));
        for (int i = 0; i < steps; ++i) {
            // For the offset (6, 2), y follows 0, 0.33, 0.67, 1, 1.33 and 1.67, which rounds to 0,
            // 0, 1, 1, 1 and 2. A new offset must avoid exact halves: std::lround rounds them away
            // from zero, and the canvas might break such ties differently.
            const double t = static_cast<double>(i) / steps;
            const int x = origin.X + static_cast<int>(std::lround(d.X * t));
            const int y = origin.Y + static_cast<int>(std::lround(d.Y * t));
            expected[static_cast<size_t>(y)][static_cast<size_t>(x)] = '#';
        }
        EXPECT_EQ(Art(*sheet, Legend), expected) << "towards " << d.X << "," << d.Y;
    }
}

TEST(CanvasLine, DashedLineAlternatesEighteenOnSixOff)
{
    auto sheet = Sheet(60, 1);
    TCanvas& canvas = sheet->Canvas();
    SetPen(canvas, Ink, 1, psDash);
    canvas.MoveTo(0, 0);
    canvas.LineTo(60, 0);
    // The 60 pixels hold two full periods of 24 and the first 12 pixels of a third dash.
    EXPECT_EQ(Art(*sheet, Legend)[0],
              std::string(18, '#') + std::string(6, '.') + std::string(18, '#') + std::string(6, '.') +
                  std::string(12, '#'));
}

// The dash style applies to one-pixel pens only. At width 3 the line must come out unbroken,
// covering the rows above and below its centre row 1.
TEST(CanvasLine, WiderDashedPenDrawsSolid)
{
    auto sheet = Sheet(40, 3);
    TCanvas& canvas = sheet->Canvas();
    SetPen(canvas, Ink, 3, psDash);
    canvas.MoveTo(0, 1);
    canvas.LineTo(40, 1);
    EXPECT_EQ(Art(*sheet, Legend), std::vector<std::string>(3, std::string(40, '#')));
}

// The style suppresses ink but not movement. If the pen stayed put, a later LineTo would start
// from the wrong place.
TEST(CanvasLine, ClearPenMovesWithoutDrawing)
{
    auto sheet = Sheet(5, 5);
    TCanvas& canvas = sheet->Canvas();
    SetPen(canvas, Ink, 1, psClear);
    canvas.MoveTo(0, 2);
    canvas.LineTo(5, 2);
    EXPECT_EQ(canvas.PenPos(), (TPoint{5, 2}));
    EXPECT_EQ(Art(*sheet, Legend), std::vector<std::string>(5, "....."));
}

TEST(CanvasLine, ConsecutiveLinesJoinAtTheSharedPoint)
{
    auto sheet = Sheet(5, 5);
    TCanvas& canvas = sheet->Canvas();
    SetPen(canvas, Ink, 1, psSolid);
    canvas.MoveTo(0, 0);
    // This line stops at column 3. The corner pixel (4, 0) comes from the next line, which starts
    // there and draws its first point. The end of the second line, (4, 4), stays blank.
    canvas.LineTo(4, 0);
    canvas.LineTo(4, 4);
    EXPECT_EQ(Art(*sheet, Legend), (std::vector<std::string>{"#####", "....#", "....#", "....#", "....."}));
}

// Far-away and extreme coordinates draw only what lies on the target, and do so at once.
TEST(CanvasLine, ExtremeCoordinatesAreClipped)
{
    auto sheet = Sheet(5, 5);
    TCanvas& canvas = sheet->Canvas();
    SetPen(canvas, Ink, 1, psSolid);
    // The distance between these ends is 4,294,967,295, which does not fit a signed 32-bit
    // integer, so length calculations need a wider type. Walking the line pixel by pixel would
    // take over four billion steps to draw five, so the visible part has to be computed.
    canvas.MoveTo(INT_MIN, 2);
    canvas.LineTo(INT_MAX, 2);
    // The same span along the main diagonal must still pass exactly through (0, 0) to (4, 4). An
    // error of one pixel in the clipping would move it off the picture expected below.
    canvas.MoveTo(INT_MIN, INT_MIN);
    canvas.LineTo(INT_MAX, INT_MAX);
    SetPen(canvas, Ink, 1, psDash);
    // x + y = 4 all along; the dash that crosses the target is on.
    canvas.MoveTo(INT_MAX - 2, INT_MIN + 7);
    // Clipping must also keep the dash phase. From x = 2147483645 to x = 4 is 2147483641 steps,
    // which is 89478485 periods of 24 plus 1. The five visible pixels are therefore at positions 1
    // to 5 of a period, inside its 18-pixel dash.
    canvas.LineTo(INT_MIN + 7, INT_MAX - 2);
    EXPECT_EQ(Art(*sheet, Legend), (std::vector<std::string>{"#...#", ".#.#.", "#####", ".#.#.", "#...#"}));

    // The outline, even five pixels wide, lies far outside the sheet, so only the fill may show.
    // The rectangle's width and height also exceed the signed 32-bit range.
    SetPen(canvas, Ink, 5, psSolid);
    SetBrush(canvas, Fill, bsSolid);
    canvas.Rectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    EXPECT_EQ(Art(*sheet, Legend), std::vector<std::string>(5, "ooooo"));
}

// ---------------------------------------------------------------------------------------------
// Settings and colours

TEST(CanvasSettings, PenAndBrushKeepTheirSettingsAcrossCalls)
{
    auto sheet = Sheet(8, 8);
    TCanvas& canvas = sheet->Canvas();
    SetPen(canvas, Ink, 3, psDash);
    SetBrush(canvas, Fill, bsClear);
    // The drawing calls in between are the point of the test: whatever they change internally,
    // including the clear style met by FillRect, must not show in the settings read back
    // afterwards.
    canvas.Rectangle(0, 0, 8, 8);
    canvas.MoveTo(1, 1);
    canvas.LineTo(6, 6);
    canvas.FillRect(Rect(0, 0, 2, 2));
    EXPECT_EQ(canvas.Pen().Color(), Ink);
    EXPECT_EQ(canvas.Pen().Width(), 3);
    EXPECT_EQ(canvas.Pen().Style(), psDash);
    EXPECT_EQ(canvas.Brush().Color(), Fill);
    EXPECT_EQ(canvas.Brush().Style(), bsClear);
    // The same canvas object every time, so the settings survive from one paint to the next.
    EXPECT_EQ(&sheet->Canvas(), &canvas);
}

TEST(CanvasSettings, FreshCanvasDrawsBlackOnePixelSolidOverWhite)
{
    // A plain TBitmap is used instead of Sheet() because the settings of an untouched canvas are
    // what is being tested.
    TBitmap bitmap;
    bitmap.SetHeight(3);
    bitmap.SetWidth(3);
    TCanvas& canvas = bitmap.Canvas();
    EXPECT_EQ(canvas.Pen().Width(), 1);
    EXPECT_EQ(canvas.Pen().Style(), psSolid);
    EXPECT_EQ(canvas.Brush().Style(), bsSolid);
    // No colour has been set. In a 3 by 3 rectangle the outline takes every pixel except the
    // centre, so (0, 0) shows the default pen and (1, 1) the default brush.
    canvas.Rectangle(0, 0, 3, 3);
    EXPECT_EQ(bitmap.PixelRGB(0, 0), 0x000000u);
    EXPECT_EQ(bitmap.PixelRGB(1, 1), 0xFFFFFFu);
}

TEST(CanvasColors, SystemColoursResolveWhenDrawn)
{
    // The system palette is shared by the whole process. Restoring it in a destructor means later
    // tests find the defaults even if this one stops early through an exception.
    struct PaletteGuard {
        ~PaletteGuard() { SetSystemPalette(DefaultSystemPalette()); }
    } guard;
    TSystemPalette pinned = DefaultSystemPalette();
    // The low byte of a system colour constant is its index in the palette. Palette entries are
    // 0xRRGGBB, as the values read back through PixelRGB show, not 0x00BBGGRR like a plain TColor.
    pinned[clBtnFace & 0xFF] = 0x123456;
    pinned[clBtnShadow & 0xFF] = 0x654321;
    SetSystemPalette(pinned);

    auto sheet = Sheet(4, 2);
    TCanvas& canvas = sheet->Canvas();
    SetBrush(canvas, clBtnFace, bsSolid);
    canvas.FillRect(Rect(0, 0, 2, 1));
    SetPen(canvas, clBtnShadow, 1, psSolid);
    canvas.MoveTo(0, 1);
    // The line covers columns 0 and 1, so (1, 1) is its last inked pixel.
    canvas.LineTo(2, 1);
    EXPECT_EQ(sheet->PixelRGB(0, 0), 0x123456u);
    EXPECT_EQ(sheet->PixelRGB(1, 1), 0x654321u);

    // A later change of the desktop's colours reaches new drawing only.
    pinned[clBtnFace & 0xFF] = 0xABCDEF;
    SetSystemPalette(pinned);
    // The brush was not set again after the palette changed. It still holds the symbolic colour,
    // which must be looked up at the time of drawing, while the pixel filled earlier keeps its old
    // value.
    canvas.FillRect(Rect(2, 0, 4, 1));
    EXPECT_EQ(sheet->PixelRGB(0, 0), 0x123456u);
    EXPECT_EQ(sheet->PixelRGB(2, 0), 0xABCDEFu);

    // Plain colours are 0x00BBGGRR.
    SetBrush(canvas, clRed, bsSolid);
    canvas.FillRect(Rect(3, 1, 4, 2));
    EXPECT_EQ(sheet->PixelRGB(3, 1), 0xFF0000u);
    // Pixel() returns a TColor and PixelRGB() returns 0xRRGGBB, so the same red pixel is checked
    // in both forms.
    EXPECT_EQ(canvas.Pixel(3, 1), clRed);
}

// ---------------------------------------------------------------------------------------------
// Frame3D

TEST(Frame3D, WidthOneColoursEdgesAsTheRuleSays)
{
    constexpr TColor Top = 0x0000AA;
    constexpr TColor Bottom = 0x00BB00;
    auto sheet = Sheet(7, 6);
    TCanvas& canvas = sheet->Canvas();
    // A width of 5 that the frame must not use: Frame3D has to set its own pen, and the checks
    // below show that its settings stay on the canvas afterwards.
    SetPen(canvas, Ink, 5, psSolid);
    // The rectangle is passed by reference and comes back shrunk to the area inside the frame, so
    // it cannot be a constant.
    TRect r = Rect(1, 1, 6, 5);
    Frame3D(canvas, r, Top, Bottom, 1);
    // Row T, columns L..R-2 and column L, rows T..B-2 in the top colour; column R-1 and row B-1
    // in the bottom colour, the bottom row running to the bottom-left corner pixel.
    EXPECT_EQ(Art(*sheet, {{Paper, '.'}, {Top, 'T'}, {Bottom, 'B'}}),
              (std::vector<std::string>{".......", ".TTTTB.", ".T...B.", ".T...B.", ".BBBBB.", "......."}));
    EXPECT_EQ(canvas.Pen().Width(), 1);
    EXPECT_EQ(canvas.Pen().Color(), Bottom);
    // One ring takes a pixel off each side, turning (1, 1, 6, 5) into (2, 2, 5, 4), the space left
    // for the contents.
    EXPECT_EQ(r, Rect(2, 2, 5, 4));
}

TEST(Frame3D, EachRingShrinksByOne)
{
    constexpr TColor Top = 0x0000AA;
    constexpr TColor Bottom = 0x00BB00;
    auto sheet = Sheet(8, 7);
    TRect r = Rect(0, 0, 8, 7);
    // The second ring follows the same rule on (1, 1, 7, 6). In row 1, column 0 is the outer
    // ring's left edge, columns 1 to 5 are the inner top edge, column 6 is the inner right edge
    // and column 7 the outer one. In row 5, the inner bottom edge starts at column 1, next to the
    // outer left edge.
    Frame3D(sheet->Canvas(), r, Top, Bottom, 2);
    EXPECT_EQ(Art(*sheet, {{Paper, '.'}, {Top, 'T'}, {Bottom, 'B'}}),
              (std::vector<std::string>{"TTTTTTTB", "TTTTTTBB", "TT....BB", "TT....BB", "TT....BB", "TBBBBBBB",
                                        "BBBBBBBB"}));
    EXPECT_EQ(r, Rect(2, 2, 6, 5));
}

// ---------------------------------------------------------------------------------------------
// Draw, StretchDraw, CopyRect

// Source column and row of each target pixel, or -1 for Paper; what was drawn, as (x, y) pairs.
std::vector<std::vector<std::pair<int, int>>> Sources(const TBitmap& bitmap)
{
    std::vector<std::vector<std::pair<int, int>>> rows;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        std::vector<std::pair<int, int>> row;
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            // Numbered() pictures carry each pixel's own position in its colour, the column in the
            // green byte and the row in the blue. A drawn pixel therefore tells where it came
            // from, for pictures of up to 256 pixels a side. Paper must not equal such a colour,
            // or a drawn pixel would be taken for background.
            const uint32_t p = bitmap.PixelRGB(x, y);
            if (p == Rgb(Paper))
                row.emplace_back(-1, -1);
            else
                row.emplace_back(static_cast<int>(p >> 8 & 0xFF), static_cast<int>(p & 0xFF));
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(CanvasDraw, DrawsAtOwnSizeClippedToTheTarget)
{
    auto picture = Numbered(3, 2);
    auto sheet = Sheet(4, 3);
    // Only the target's last row and its last two columns are reached, so source pixels (0, 0) and
    // (1, 0) appear there.
    sheet->Canvas().Draw(2, 2, picture.get());
    // A negative position cuts off the top and left of the picture, not the right and bottom: only
    // its last pixel, (2, 1), lands on the sheet, at (0, 0).
    sheet->Canvas().Draw(-2, -1, picture.get());
    using P = std::pair<int, int>;
    const P none{-1, -1};
    EXPECT_EQ(Sources(*sheet), (std::vector<std::vector<P>>{{P{2, 1}, none, none, none},
                                                           {none, none, none, none},
                                                           {none, none, P{0, 0}, P{1, 0}}}));
}

TEST(CanvasDraw, EmptyOrMissingGraphicDrawsNothing)
{
    auto sheet = Sheet(3, 3);
    TBitmap empty;
    empty.SetWidth(5); // no height: still empty
    sheet->Canvas().Draw(0, 0, &empty);
    // A null graphic is valid input for Draw and does nothing, so callers need not check for a
    // missing picture.
    sheet->Canvas().Draw(0, 0, nullptr);
    sheet->Canvas().StretchDraw(Rect(0, 0, 3, 3), &empty);
    EXPECT_EQ(Art(*sheet, Legend), std::vector<std::string>(3, "..."));
}

// Source and destination are both square, so one list of picks serves for columns and rows. It
// must hold destSide entries.
struct StretchCase {
    const char* name;
    int32_t sourceSide;
    int32_t destSide;
    std::vector<int> picks; // source index of each destination index
};

class NearestPixel : public ::testing::TestWithParam<StretchCase> {};

// Rows and columns are dropped or repeated, never averaged; each destination pixel takes the
// source pixel under its centre.
TEST_P(NearestPixel, PicksTheSourcePixelUnderTheCentre)
{
    const StretchCase& c = GetParam();
    auto picture = Numbered(c.sourceSide, c.sourceSide);
    auto sheet = Sheet(c.destSide, c.destSide);
    // The rectangle covers the whole sheet, so clipping is not involved and the picks depend on
    // the two sizes alone.
    sheet->Canvas().StretchDraw(Rect(0, 0, c.destSide, c.destSide), picture.get());
    for (int y = 0; y < c.destSide; ++y)
        for (int x = 0; x < c.destSide; ++x)
            ASSERT_EQ(sheet->PixelRGB(x, y),
                      static_cast<uint32_t>(c.picks[static_cast<size_t>(x)] << 8 | c.picks[static_cast<size_t>(y)]))
                << x << "," << y;
}

// The pick for index i is (i + 0.5) * source / destination, rounded down. For 5 to 3 the centres
// fall at 0.83, 2.5 and 4.17, giving 0, 2 and 4. For 4 to 2 they fall at 1 and 3. Doubling gives
// 0.25, 0.75, 1.25 and 1.75, so each source pixel appears twice.
INSTANTIATE_TEST_SUITE_P(Canvas, NearestPixel,
                         ::testing::Values(StretchCase{"HalfTakesOddIndexes", 4, 2, {1, 3}},
                                           StretchCase{"ThirdTakesMiddles", 6, 2, {1, 4}},
                                           StretchCase{"FiveToThree", 5, 3, {0, 2, 4}},
                                           StretchCase{"SevenToThree", 7, 3, {1, 3, 5}},
                                           StretchCase{"ToOnePixel", 9, 1, {4}},
                                           StretchCase{"DoublingRepeats", 2, 4, {0, 0, 1, 1}},
                                           StretchCase{"SameSizeCopies", 3, 3, {0, 1, 2}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CanvasStretch, OffsetAndClippedRectangleKeepsTheMapping)
{
    auto picture = Numbered(8, 8);
    auto sheet = Sheet(3, 3);
    // A 4 by 4 destination at (-1, -1): only its lower-right 3 by 3 lies on the target.
    sheet->Canvas().StretchDraw(Rect(-1, -1, 3, 3), picture.get());
    // The full mapping from 8 to 4 picks 1, 3, 5 and 7. The first column and row are off the
    // sheet, so 3, 5 and 7 remain. Clipping the rectangle before computing the mapping would
    // change the scale and pick other pixels.
    const int picks[] = {3, 5, 7};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(sheet->PixelRGB(x, y), static_cast<uint32_t>(picks[x] << 8 | picks[y]));
}

TEST(CanvasCopyRect, CopiesPixelForPixelAndStretchesWhenSizesDiffer)
{
    auto source = Numbered(10, 10);
    auto sheet = Sheet(5, 4);
    // Both rectangles are 3 by 2, so the pixels are copied unchanged, starting at (6, 7) in the
    // source and (1, 1) on the sheet.
    sheet->Canvas().CopyRect(Rect(1, 1, 4, 3), source->Canvas(), Rect(6, 7, 9, 9));
    using P = std::pair<int, int>;
    const P none{-1, -1};
    EXPECT_EQ(Sources(*sheet), (std::vector<std::vector<P>>{{none, none, none, none, none},
                                                           {none, P{6, 7}, P{7, 7}, P{8, 7}, none},
                                                           {none, P{6, 8}, P{7, 8}, P{8, 8}, none},
                                                           {none, none, none, none, none}}));
    auto shrunk = Sheet(2, 2);
    // Reducing 4 to 2 picks 1 and 3 within the source rectangle. With its corner at 2, these
    // become source columns and rows 3 and 5.
    shrunk->Canvas().CopyRect(Rect(0, 0, 2, 2), source->Canvas(), Rect(2, 2, 6, 6));
    EXPECT_EQ(Sources(*shrunk), (std::vector<std::vector<P>>{{P{3, 3}, P{5, 3}}, {P{3, 5}, P{5, 5}}}));
}

// A source rectangle that reaches past the source leaves those target pixels as they were.
TEST(CanvasCopyRect, PixelsFromOutsideTheSourceAreLeftAlone)
{
    auto source = Numbered(3, 3);
    auto sheet = Sheet(4, 4);
    // The source rectangle covers columns and rows 1 to 4, but the picture ends at 2. The missing
    // pixels are neither replaced by the nearest edge pixel nor made up for by stretching the part
    // that exists.
    sheet->Canvas().CopyRect(Rect(0, 0, 4, 4), source->Canvas(), Rect(1, 1, 5, 5));
    using P = std::pair<int, int>;
    const P none{-1, -1};
    EXPECT_EQ(Sources(*sheet), (std::vector<std::vector<P>>{{P{1, 1}, P{2, 1}, none, none},
                                                           {P{1, 2}, P{2, 2}, none, none},
                                                           {none, none, none, none},
                                                           {none, none, none, none}}));
    auto negative = Sheet(2, 2);
    // With a negative corner, the one available pixel must land at (1, 1), where its offset within
    // the rectangle puts it, not at the target's corner.
    negative->Canvas().CopyRect(Rect(0, 0, 2, 2), source->Canvas(), Rect(-1, -1, 1, 1));
    EXPECT_EQ(Sources(*negative), (std::vector<std::vector<P>>{{none, none}, {none, P{0, 0}}}));
}

TEST(CanvasCopyRect, EmptyOrInvertedRectanglesCopyNothing)
{
    auto source = Numbered(4, 4);
    auto sheet = Sheet(3, 3);
    // The three calls cover a destination of zero width, an inverted source and an inverted
    // destination. CopyRect neither mirrors nor reorders corners, unlike Rectangle, which accepts
    // them reversed.
    sheet->Canvas().CopyRect(Rect(0, 0, 0, 3), source->Canvas(), Rect(0, 0, 3, 3));
    sheet->Canvas().CopyRect(Rect(0, 0, 3, 3), source->Canvas(), Rect(2, 2, 1, 1));
    sheet->Canvas().CopyRect(Rect(3, 3, 0, 0), source->Canvas(), Rect(0, 0, 3, 3));
    EXPECT_EQ(Art(*sheet, Legend), std::vector<std::string>(3, "..."));
}

// The reference for the fast paths: one pixel at a time through the shared sampling rule, for
// 32-bit, 8-bit and transparent pictures, drawn on painted targets and on new (white) ones.
TEST(CanvasStretch, FastPathsMatchAPlainLoopOverRandomSizes)
{
    enum TForm { Plain, Indexed, Keyed };
    // The fixed seed makes a failure repeatable, so the round number in the message is enough to
    // find it again on the same build.
    std::mt19937 random(20261222);
    std::uniform_int_distribution<int32_t> side(1, 97);
    std::uniform_int_distribution<int32_t> offset(-20, 20);
    for (int round = 0; round < 240; ++round) {
        // Cycling through three forms and two kinds of target gives six combinations, each met in
        // 40 of the 240 rounds.
        const TForm form = static_cast<TForm>(round % 3);
        const bool freshTarget = round % 2 == 1;
        const int32_t sw = side(random), sh = side(random);
        const int32_t tw = side(random), th = side(random);
        auto picture = std::make_unique<TBitmap>();
        if (form == Indexed)
            picture->SetPixelFormat(pf8bit);
        picture->SetHeight(sh);
        picture->SetWidth(sw);
        if (form == Indexed) {
            // A full palette of 256 entries gives every random index byte a colour, so indexes
            // beyond the palette do not enter into this test.
            std::vector<uint32_t> palette(256);
            for (uint32_t& c : palette)
                c = static_cast<uint32_t>(random()) & 0xFFFFFFu;
            picture->SetPaletteColors(palette);
        }
        for (int32_t y = 0; y < sh; ++y)
            for (int32_t x = 0; x < sw; ++x) {
                // For keyed pictures the multiplier gives one of four greys, 0x000000 to 0x030303.
                // With fully random colours the key would hardly ever occur a second time, and
                // skipping pixels would go almost untested.
                if (form == Indexed)
                    picture->ScanLine8(y)[x] = static_cast<uint8_t>(random());
                else if (form == Keyed) // few colours, so that the key colour recurs
                    picture->ScanLine32(y)[x] = 0xFF000000u | 0x10101u * (static_cast<uint32_t>(random()) % 4);
                else
                    picture->ScanLine32(y)[x] = 0xFF000000u | (static_cast<uint32_t>(random()) & 0xFFFFFFu);
            }
        picture->SetTransparent(form == Keyed);
        // The transparent colour is that of the bottom-left pixel, so it can only be read once the
        // pixels are filled in. The value is used for keyed pictures only.
        const uint32_t key = picture->PixelRGB(0, sh - 1);
        const int32_t dx = offset(random), dy = offset(random);
        // Offsets from -20 to 20 with sides up to 97 make the rectangles hang over different edges
        // of the target and the source, or miss them altogether, so clipping is exercised together
        // with scaling.
        const TRect d = Rect(dx, dy, dx + side(random), dy + side(random));
        const int32_t sx = offset(random), sy = offset(random);
        const TRect src = Rect(sx, sy, sx + side(random), sy + side(random));

        // StretchDraw and CopyRect each need an untouched target of their own, and the helper
        // builds the same kind for both.
        const auto target = [&] {
            if (!freshTarget)
                return Sheet(tw, th);
            auto b = std::make_unique<TBitmap>();
            b->SetHeight(th);
            b->SetWidth(tw);
            return b;
        };
        // The expected background follows the kind of target: a new bitmap is white, and a sheet
        // is Paper.
        const uint32_t background = freshTarget ? 0xFFFFFFu : Rgb(Paper);
        auto stretched = target();
        stretched->Canvas().StretchDraw(d, picture.get());
        auto copied = target();
        copied->Canvas().CopyRect(d, picture->Canvas(), src);

        for (int32_t y = 0; y < th; ++y)
            for (int32_t x = 0; x < tw; ++x) {
                uint32_t wantStretch = background;
                uint32_t wantCopy = background;
                if (x >= d.Left && x < d.Right && y >= d.Top && y < d.Bottom) {
                    const int32_t i = x - d.Left, j = y - d.Top;
                    // The index is computed from the unclipped width and height of the
                    // destination, so a clipped drawing must show the same pixels as the matching
                    // part of a complete one.
                    const uint32_t p = picture->PixelRGB(NearestSourceIndex(i, d.Width(), sw),
                                                         NearestSourceIndex(j, d.Height(), sh));
                    // A pixel of the key colour leaves the background in place. This applies to
                    // StretchDraw alone; CopyRect copies key-coloured pixels like any others, so
                    // wantCopy has no such test.
                    if (form != Keyed || p != key)
                        wantStretch = p;
                    // The sampling rule works inside the source rectangle, whose corner is added
                    // afterwards. Only then is the position compared with the picture's bounds,
                    // and pixels outside keep the background.
                    const int32_t cx = src.Left + NearestSourceIndex(i, d.Width(), src.Width());
                    const int32_t cy = src.Top + NearestSourceIndex(j, d.Height(), src.Height());
                    if (cx >= 0 && cy >= 0 && cx < sw && cy < sh)
                        wantCopy = picture->PixelRGB(cx, cy);
                }
                // An assertion stops at the first wrong pixel, so one fault does not produce
                // thousands of messages.
                ASSERT_EQ(stretched->PixelRGB(x, y), wantStretch) << "round " << round << " at " << x << "," << y;
                ASSERT_EQ(copied->PixelRGB(x, y), wantCopy) << "round " << round << " at " << x << "," << y;
            }
    }
}

} // namespace

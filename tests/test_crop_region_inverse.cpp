// MarginsForRegion, the inverse of SourceRegion, and MoveMargins, the keyboard's line moves:
// tables on the worked layout and a sweep that checks the rounding rule against SourceRegion.
#include "CropGeometry.h"
#include "RectAssertions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

using namespace CropGeometry;

namespace {

// 1024 by 768 in 425 by 337 with a border of 3: the display (3, 12, 422, 324), 419 by 312.
constexpr TRect DemoRect = Rect(3, 12, 422, 324);
constexpr double DemoScale = 0.40771484375;

// Region holds positions in picture pixels, while ExpectedMargins counts display pixels inward
// from each edge, so a larger right margin means a line further to the left.
struct TInverseRow {
    const char* Name;
    TRect ImageRect;
    TRect Region;
    int32_t PictureWidth, PictureHeight;
    double Scale;
    TRect ExpectedMargins;
};

TEST(MarginsForRegion, Table)
{
    const TInverseRow rows[] = {
        {"the lines where a new picture puts them", DemoRect, Rect(15, 15, 1013, 751), 1024, 768, DemoScale,
         Rect(6, 6, 6, 6)},
        {"worked example 2's drag", DemoRect, Rect(238, 93, 851, 657), 1024, 768, DemoScale, Rect(97, 38, 72, 44)},
        {"edges off the grid grow to the nearest lines outside", DemoRect, Rect(16, 16, 1012, 750), 1024, 768,
         DemoScale, Rect(6, 6, 6, 6)},
        {"edges given in the wrong order", DemoRect, Rect(1013, 751, 15, 15), 1024, 768, DemoScale, Rect(6, 6, 6, 6)},
        {"past the picture: clamped, the far lines as near the edge as the grid allows", DemoRect,
         Rect(-50, -50, 5000, 5000), 1024, 768, DemoScale, Rect(0, 0, 1, 0)},
        {"INT_MIN to INT_MAX is the whole picture", DemoRect, Rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), 1024,
         768, DemoScale, Rect(0, 0, 1, 0)},
        {"empty: x 500 on the grid, y 300 between 299 and 302", DemoRect, Rect(500, 300, 500, 300), 1024, 768,
         DemoScale, Rect(204, 122, 215, 189)},
        {"scale 1: positions are pixels", Rect(112, 118, 312, 218), Rect(10, 20, 150, 90), 200, 100, 1.0,
         Rect(10, 20, 50, 10)},
        {"above a scale of 1 the lines of an empty span do not cross", Rect(0, 0, 10, 10), Rect(2, 2, 2, 2), 5, 5,
         2.0, Rect(5, 5, 5, 5)},
        {"scale 0: no picture laid out", DemoRect, Rect(15, 15, 1013, 751), 1024, 768, 0.0, Rect(0, 0, 0, 0)},
        {"negative scale and extents of a flat picture", Rect(10, 35, 40, 15), Rect(0, 0, 5, 5), 1000, 10, -0.985,
         Rect(0, 0, 0, 0)},
    };
    for (const TInverseRow& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_TRUE(SameRect(MarginsForRegion<TSoftExtended>(row.ImageRect, row.Region, row.PictureWidth,
                                                             row.PictureHeight, row.Scale),
                             row.ExpectedMargins));
#if SNIPVIEW_HAS_HARDWARE_EXTENDED
        EXPECT_TRUE(SameRect(MarginsForRegion<THardwareExtended>(row.ImageRect, row.Region, row.PictureWidth,
                                                                 row.PictureHeight, row.Scale),
                             row.ExpectedMargins));
#endif
    }
}

// Over every span of a small picture on reduced, exact and border-shrunk layouts: the region that
// the margins give contains the span clamped to the picture, equals it where lines exist for its
// edges, and no line could move inward and still contain it.
TEST(MarginsForRegion, InverseOfSourceRegion)
{
    struct TLayout {
        int32_t PictureWidth, PictureHeight, ClientWidth, ClientHeight;
        bool Border;
    };
    // The picture larger than its control gives a reduced layout, the second loses room to the
    // border, and the third has space to spare.
    const TLayout layouts[] = {{97, 61, 40, 40, false}, {60, 60, 60, 60, true}, {30, 20, 100, 100, false}};
    for (const TLayout& layout : layouts) {
        const TRect display =
            DestRect(layout.PictureWidth, layout.PictureHeight, layout.ClientWidth, layout.ClientHeight, layout.Border, 3);
        const double scale = FitScale(display, layout.PictureWidth, layout.PictureHeight);
        const int32_t w = display.Width();
        // Tries each line position of the display and tells whether one maps exactly to picture
        // position p. On a reduced layout many positions have no line, and for those the test asks
        // for containment, not equality.
        const auto onGrid = [&](int32_t p) {
            for (int32_t x = 0; x <= w; ++x)
                if (SourceRegion(display, Rect(x, 0, 0, 0), scale).Left == p)
                    return true;
            return false;
        };
        // The sweep starts two pixels before the picture and ends two after it, so spans partly or
        // wholly outside are covered, and b starting at a includes the empty span at each
        // position.
        for (int32_t a = -2; a <= layout.PictureWidth + 2; ++a) {
            for (int32_t b = a; b <= layout.PictureWidth + 2; ++b) {
                SCOPED_TRACE(std::to_string(layout.PictureWidth) + " wide, span " + std::to_string(a) + " to " +
                             std::to_string(b));
                const TRect m = MarginsForRegion(display, Rect(a, 0, b, 0), layout.PictureWidth,
                                                 layout.PictureHeight, scale);
                const TRect region = SourceRegion(display, m, scale);
                // Each end is clamped on its own side alone: the span -2 to -1 gives ca 0 and cb
                // -1, which the comparisons below still accept.
                const int32_t ca = std::max(a, 0);
                const int32_t cb = std::min(b, layout.PictureWidth);
                // With all margins at 0 this is the furthest picture position a right line can
                // reach. Rounding may leave it short of the picture's width, so no more than this
                // can be asked of the right edge.
                const int32_t lastLine = SourceRegion(display, Rect(0, 0, 0, 0), scale).Right;
                ASSERT_GE(m.Left, 0);
                ASSERT_GE(m.Right, 0);
                ASSERT_LE(m.Left, w - m.Right);
                ASSERT_LE(region.Left, ca);
                ASSERT_GE(region.Right, std::min(cb, lastLine));
                if (onGrid(ca)) {
                    ASSERT_EQ(region.Left, ca);
                }
                if (onGrid(cb)) {
                    ASSERT_EQ(region.Right, cb);
                }
                // One line further in would leave part of the span outside.
                if (m.Left + 1 <= w - m.Right) {
                    ASSERT_GT(SourceRegion(display, Rect(m.Left + 1, 0, m.Right, 0), scale).Left, ca);
                }
                // The guard skips spans whose two lines already meet, where moving one further in
                // would cross them and say nothing about the rounding rule.
                if (w - m.Right - 1 >= m.Left) {
                    ASSERT_LT(SourceRegion(display, Rect(m.Left, 0, m.Right + 1, 0), scale).Right,
                              std::min(cb, lastLine));
                }
            }
        }
    }
}

struct TMoveRow {
    const char* Name;
    TRect Margins;
    TToolHandles Handles;
    int32_t Dx, Dy;
    TRect Expected;
};

TEST(MoveMargins, Table)
{
    constexpr TToolHandles All = thLeft | thRight | thTop | thBottom;
    const TMoveRow rows[] = {
        {"the rectangle one pixel right", Rect(6, 6, 6, 6), All, 1, 0, Rect(7, 6, 5, 6)},
        {"the rectangle ten pixels up and left", Rect(20, 20, 6, 6), All, -10, -10, Rect(10, 10, 16, 16)},
        {"the rectangle stops at the edge and keeps its size", Rect(3, 6, 6, 2), All, -10, 10, Rect(0, 8, 9, 0)},
        {"the right line left", Rect(6, 6, 6, 6), thRight, -1, 0, Rect(6, 6, 7, 6)},
        {"the right line stops on the left line", Rect(100, 6, 314, 6), thRight, -10, 0, Rect(100, 6, 319, 6)},
        {"the right line stops at the display's edge", Rect(6, 6, 2, 6), thRight, 10, 0, Rect(6, 6, 0, 6)},
        {"the bottom line down", Rect(6, 6, 6, 6), thBottom, 0, 1, Rect(6, 6, 6, 5)},
        {"the bottom line stops on the top line", Rect(6, 100, 6, 202), thBottom, 0, -INT32_MAX, Rect(6, 100, 6, 212)},
        {"crossed lines are put in order first", Rect(300, 6, 200, 6), thRight, 1, 0, Rect(219, 6, 118, 6)},
        {"margins past the display are clamped first", Rect(-20, -5, -78, 0), All, 0, 0, Rect(0, 0, 0, 0)},
        {"no lines in the mask", Rect(6, 6, 6, 6), 0, 5, 5, Rect(6, 6, 6, 6)},
    };
    for (const TMoveRow& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_TRUE(SameRect(MoveMargins(DemoRect, row.Margins, row.Handles, row.Dx, row.Dy), row.Expected));
    }
}

} // namespace

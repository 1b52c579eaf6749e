// Crop geometry: worked examples 1 to 3 and the edge cases, one table per rule. The
// rules with floating-point steps run on the software extended format and, on x86, on the x87
// unit as well; both must give every figure exactly.
#include "CropGeometry.h"
#include "RectAssertions.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <type_traits>

using namespace CropGeometry;

namespace {

// Row-wide fixtures of the worked examples.
constexpr TRect Example1Rect = Rect(3, 12, 422, 324);      // 1024x768 in 425x337, border 3
// The width bound gives 300x225. The border takes 3 from each side, leaving 294x219. Centring then
// gives left (300 - 294) / 2 = 3 and top (250 - 219) / 2 = 15, the half dropped.
constexpr TRect Example2Rect = Rect(3, 15, 297, 234);      // resized to 300x250
// A 0x0 picture less 3 on each side is -6 by -6, so the left edge (425 + 6) / 2 = 215 lies to the
// right of the right edge 209. The negative extents are intended and must not be sorted or clamped
// away.
constexpr TRect Example3Rect = Rect(215, 171, 209, 165);   // no picture, border 3
constexpr TRect NoBorderEmptyRect = Rect(212, 168, 212, 168);
// This and the next scale are finite binary fractions, so the literals are exact doubles and the
// tests may compare them with EXPECT_EQ.
constexpr double Example1Scale = 0.40771484375;
constexpr double Example2Scale = 0.2861328125;
// Margins share the TRect type but are not coordinates: each field is the distance from that side
// of the display rectangle inward to its tool line. With the left edge at 3, a Left of 6 puts the
// line at x 9; with the right edge at 422, a Right of 6 puts it at x 416.
constexpr TRect Example1Margins = Rect(6, 6, 6, 6);
// Lines at x 100 and 350 and y 50 and 280, measured from Example1Rect: 100 - 3, 50 - 12, 422 - 350
// and 324 - 280.
constexpr TRect Example2Dragged = Rect(97, 38, 72, 44);
// Example2Dragged times Example2Scale / Example1Scale, about 0.7018, each side rounded to the
// nearest integer by itself: 97 gives 68.07 and so 68, 72 gives 50.53 and so 51.
constexpr TRect Example2Rescaled = Rect(68, 27, 51, 31);
constexpr TRect FortyPercent425x337 = Rect(170, 135, 170, 135);

// ---- Rules with floating-point steps, on each backend ----

template <class TExt>
class CropNumbers : public ::testing::Test {};

#if SNIPVIEW_HAS_HARDWARE_EXTENDED
using TBackends = ::testing::Types<TSoftExtended, THardwareExtended>;
#else
using TBackends = ::testing::Types<TSoftExtended>;
#endif

// googletest calls GetName for each type in the list and puts the result into the test name, so a
// failure shows which arithmetic produced it. A third backend would need its own name here, since
// every type other than TSoftExtended is reported as Hardware.
struct TBackendName {
    template <class T>
    static std::string GetName(int)
    {
        return std::is_same_v<T, TSoftExtended> ? "Soft" : "Hardware";
    }
};

TYPED_TEST_SUITE(CropNumbers, TBackends, TBackendName);

// One call of DestRect and its result. The client size is the area the picture must fit into;
// BorderWidth is filled in even when Border is false, to show that it then has no effect.
struct TDestRectRow {
    const char* Name;
    int32_t PictureWidth, PictureHeight, ClientWidth, ClientHeight;
    bool Border;
    int32_t BorderWidth;
    TRect Expected;
};

TYPED_TEST(CropNumbers, DestRect)
{
    // Each reduced row can be followed by hand. For 768x1024 the height bound gives w = 337 * 0.75
    // = 252 after truncation; the border leaves 246x331, and left is (425 - 246) / 2 = 89. The
    // INT32_MAX row needs wider sums, because 2147483647 + 6 no longer fits in 32 bits before it
    // is halved.
    const TDestRectRow rows[] = {
        {"example 1: 1024x768 in 425x337, border 3", 1024, 768, 425, 337, true, 3, Example1Rect},
        {"example 2: resized to 300x250", 1024, 768, 300, 250, true, 3, Example2Rect},
        {"example 3: no picture, border 3, negative extents", 0, 0, 425, 337, true, 3, Example3Rect},
        {"200x100 fits and keeps its size", 200, 100, 425, 337, false, 3, Rect(112, 118, 312, 218)},
        {"200x100 fits but loses the border", 200, 100, 425, 337, true, 3, Rect(115, 121, 309, 215)},
        {"768x1024 taller than wide: w 252.75 truncated, 246x331", 768, 1024, 425, 337, true, 3, Rect(89, 3, 335, 334)},
        {"1000x1000 square takes the taller branch", 1000, 1000, 425, 337, false, 3, Rect(44, 0, 381, 337)},
        {"1000x900: h 382 above 337, second test of the wider branch", 1000, 900, 425, 337, false, 3, Rect(25, 0, 399, 337)},
        {"900x1000 in 300x337: w 303 above 300, second test of the taller branch", 900, 1000, 300, 337, false, 3, Rect(0, 2, 300, 335)},
        {"exact fit is not reduced", 425, 337, 425, 337, false, 3, Rect(0, 0, 425, 337)},
        {"exact fit with the border", 425, 337, 425, 337, true, 3, Rect(3, 3, 422, 334)},
        {"1000x600: height 254, not 255", 1000, 600, 425, 337, false, 3, Rect(0, 41, 425, 295)},
        {"1000x300 in 400x300: height 119, not 120", 1000, 300, 400, 300, false, 3, Rect(0, 90, 400, 209)},
        {"no picture, border off: 0 by 0 at the centre", 0, 0, 425, 337, false, 3, NoBorderEmptyRect},
        {"width 0, height 500: the whole client area", 0, 500, 425, 337, false, 3, Rect(0, 0, 425, 337)},
        {"1000x10 in 50x50, border 10: h 0.5 truncated, then negative", 1000, 10, 50, 50, true, 10, Rect(10, 35, 40, 15)},
        {"position change alone: 425x400", 1024, 768, 425, 400, true, 3, Rect(3, 44, 422, 356)},
        {"1600x1200 in 425x337, border 3", 1600, 1200, 425, 337, true, 3, Example1Rect},
        {"800x600 in 800x600", 800, 600, 800, 600, false, 3, Rect(0, 0, 800, 600)},
        {"800x600 in 400x300", 800, 600, 400, 300, false, 3, Rect(0, 0, 400, 300)},
        {"new 100x100 control without a picture", 0, 0, 100, 100, false, 3, Rect(50, 50, 50, 50)},
        {"1x1 picture in a 0x0 control", 1, 1, 0, 0, false, 3, Rect(0, 0, 0, 0)},
        {"INT32_MAX by 1 picture: h truncates to 0", INT32_MAX, 1, 425, 337, false, 3, Rect(0, 168, 425, 168)},
        {"1 by INT32_MAX picture: w truncates to 0", 1, INT32_MAX, 425, 337, false, 3, Rect(212, 0, 212, 337)},
        {"INT32_MAX client without a picture", 0, 0, INT32_MAX, INT32_MAX, true, 3,
         Rect(1073741826, 1073741826, 1073741820, 1073741820)},
        {"INT32_MIN client: the far edges saturate", 0, 0, INT32_MIN, INT32_MIN, true, 10,
         Rect(10, 10, INT32_MIN, INT32_MIN)},
    };
    // The checks inside are EXPECT, not ASSERT, so one wrong row does not hide the rows after it.
    // The trace lasts for one pass of the loop and adds the row name to any failure in it.
    for (const TDestRectRow& row : rows) {
        SCOPED_TRACE(row.Name);
        // The backend is named explicitly. Without the template argument the call would use the
        // default backend, and both typed runs would test the same arithmetic.
        EXPECT_TRUE(SameRect(DestRect<TypeParam>(row.PictureWidth, row.PictureHeight, row.ClientWidth, row.ClientHeight,
                                                 row.Border, row.BorderWidth),
                             row.Expected));
    }
}

// The intermediate figures of DestRect in the examples: the aspect ratio A = PW / PH stored as a
// double, then a quotient or product of an integer and A, truncated in extended precision, or
// (to show why it matters) first stored as a double.
enum class TStep { Quotient, Product, QuotientStoredFirst };

// Operand is the client side that bounds the picture: the client width for a quotient, which
// yields a height, and the client height for a product, which yields a width.
struct TAspectStepRow {
    const char* Name;
    int32_t PictureWidth, PictureHeight, Operand;
    TStep Step;
    int32_t Expected;
};

// This test calls no layout function. It repeats the arithmetic on the backend alone, so when
// DestRect fails as well, it tells a fault in the number type from a fault in the branches or the
// centring.
TYPED_TEST(CropNumbers, DestRectSteps)
{
    using E = TypeParam;
    const double example1Aspect = (E::FromInt(1024) / E::FromInt(768)).ToDouble();
    EXPECT_EQ(example1Aspect, 0x1.5555555555555p+0) << "A of example 1 is the double just below 4/3";
    // A * 3 needs 54 significant bits, which the extended format holds exactly, so the sum is
    // exactly -2^-52. In plain double the product would round to 4 and the difference would
    // vanish.
    EXPECT_LT((E::FromDouble(example1Aspect) * E::FromInt(3) + E::FromInt(-4)).ToDouble(), 0.0); // exact steps

    // The direction of the error in A decides the result. For 1000x600 the stored A is slightly
    // above 5/3, so 425 / A is slightly below 255 and truncates to 254. For 1024x768 A is slightly
    // below 4/3, so 300 / A is slightly above 225 and stays 225.
    const TAspectStepRow rows[] = {
        {"example 1: h = 425 / A = 318.75, truncated", 1024, 768, 425, TStep::Quotient, 318},
        {"example 2: h = 300 / A = 225.000..., truncated", 1024, 768, 300, TStep::Quotient, 225},
        {"768x1024: w = 337 * A = 252.75, truncated", 768, 1024, 337, TStep::Product, 252},
        {"1000x900: h = 425 / A = 382.5, truncated", 1000, 900, 425, TStep::Quotient, 382},
        {"1000x900: w = 337 * A = 374.4..., truncated", 1000, 900, 337, TStep::Product, 374},
        {"900x1000: w = 337 * A = 303.3..., truncated", 900, 1000, 337, TStep::Product, 303},
        {"900x1000: h = 300 / A = 333.3..., truncated", 900, 1000, 300, TStep::Quotient, 333},
        {"1000x600: 425 / A just below 255 in extended precision", 1000, 600, 425, TStep::Quotient, 254},
        {"1000x600: the same quotient stored as a double gives 255", 1000, 600, 425, TStep::QuotientStoredFirst, 255},
        {"1000x300: 400 / A just below 120 in extended precision", 1000, 300, 400, TStep::Quotient, 119},
        {"1000x300: the same quotient stored as a double gives 120", 1000, 300, 400, TStep::QuotientStoredFirst, 120},
        {"1000x10: h = 50 / A = 0.5, truncated", 1000, 10, 50, TStep::Quotient, 0},
    };
    for (const TAspectStepRow& row : rows) {
        SCOPED_TRACE(row.Name);
        // A goes through a double and back on purpose. Keeping the extended quotient would remove
        // the rounding error that the expected figures depend on.
        const E a = E::FromDouble((E::FromInt(row.PictureWidth) / E::FromInt(row.PictureHeight)).ToDouble());
        const E operand = E::FromInt(row.Operand);
        int32_t result = 0;
        switch (row.Step) {
        case TStep::Quotient:
            result = (operand / a).TruncToInt32();
            break;
        case TStep::Product:
            result = (operand * a).TruncToInt32();
            break;
        case TStep::QuotientStoredFirst:
            // The detour through a double rounds a value just below 255 up to 255 before the
            // truncation, which makes the result one larger. These rows fix the difference between
            // the two orders of steps.
            result = E::FromDouble((operand / a).ToDouble()).TruncToInt32();
            break;
        }
        EXPECT_EQ(result, row.Expected);
    }
}

// DisplayRect is given directly instead of being computed by DestRect, so a fault in DestRect
// cannot show up here as a wrong scale.
struct TFitScaleRow {
    const char* Name;
    TRect DisplayRect;
    int32_t PictureWidth, PictureHeight;
    double Expected;
};

TYPED_TEST(CropNumbers, FitScale)
{
    // The scale is the mean of the height ratio and the width ratio, because the border and the
    // truncation make the two differ. With the border, 200x100 is shown as 194x94, so the mean of
    // 0.94 and 0.97 is 0.955.
    const TFitScaleRow rows[] = {
        {"example 1: (312/768 + 419/1024) / 2 = (0.40625 + 0.4091796875) / 2", Example1Rect, 1024, 768, Example1Scale},
        {"example 2: (219/768 + 294/1024) / 2", Example2Rect, 1024, 768, Example2Scale},
        {"200x100 that fits: exactly 1", Rect(112, 118, 312, 218), 200, 100, 1.0},
        {"200x100 with the border: the double nearest 0.955", Rect(115, 121, 309, 215), 200, 100, 0.955},
        {"768x1024", Rect(89, 3, 335, 334), 768, 1024, 0.32177734375},
        {"exact fit: exactly 1", Rect(0, 0, 425, 337), 425, 337, 1.0},
        {"exact fit with the border: about 0.98404", Rect(3, 3, 422, 334), 425, 337, 0x1.f7d3f90b1f7b4p-1},
        {"1000x10 flat: (-20/10 + 30/1000) / 2 = -0.985", Rect(10, 35, 40, 15), 1000, 10, -0.985},
        {"1600x1200", Example1Rect, 1600, 1200, 0.2609375},
        {"800x600 in 400x300: 0.5", Rect(0, 0, 400, 300), 800, 600, 0.5},
        {"picture width 0: 0, no division", Rect(0, 0, 425, 337), 0, 500, 0.0},
        {"picture height 0: 0, no division", Rect(0, 0, 425, 337), 500, 0, 0.0},
    };
    for (const TFitScaleRow& row : rows) {
        SCOPED_TRACE(row.Name);
        // The comparison is exact, without a tolerance: both backends must round to the same
        // double, since this scale is later used as a divisor.
        EXPECT_EQ(FitScale<TypeParam>(row.DisplayRect, row.PictureWidth, row.PictureHeight), row.Expected);
    }
    // Ties the hexadecimal literal of the bordered exact fit to a readable figure: 331/337 is
    // about 0.98220 and 419/425 about 0.98588, with the mean near 0.98404.
    EXPECT_NEAR(FitScale<TypeParam>(Rect(3, 3, 422, 334), 425, 337), 0.98404, 0.000005);
}

// Q is the new scale divided by the old one, the factor that keeps a margin over the same part of
// the picture when the display size changes.
struct TRescaleRow {
    const char* Name;
    TRect Margins;
    double Q;
    TRect Expected;
};

TYPED_TEST(CropNumbers, RescaleMargins)
{
    using E = TypeParam;
    // The ratio is divided in the backend under test and rounded once to a double. The next check
    // fixes its last bit, the one after it only gives the decimal value for the reader.
    const double example2Q = (E::FromDouble(Example2Scale) / E::FromDouble(Example1Scale)).ToDouble();
    EXPECT_EQ(example2Q, 0x1.6751dbd2a009dp-1);
    EXPECT_NEAR(example2Q, 0.7017964, 0.0000001);

    // The tie rows separate rounding to even from rounding half up: 5 * 0.5 = 2.5 must give 2,
    // where half up would give 3. In the saturation row 1 * 2.0 still gives 2, so each side is
    // limited by itself.
    const TRescaleRow rows[] = {
        {"example 2: 68.07, 26.67, 50.53, 30.88", Example2Dragged, example2Q, Example2Rescaled},
        {"ties go to the even neighbour: 2.5, 3.5, 4.5, 5.5", Rect(5, 7, 9, 11), 0.5, Rect(2, 4, 4, 6)},
        {"negative ties: -2.5, -3.5, -0.5, -1.5", Rect(-5, -7, -1, -3), 0.5, Rect(-2, -4, 0, -2)},
        {"ratio 1 keeps them", Rect(1, 2, 3, 4), 1.0, Rect(1, 2, 3, 4)},
        {"a negative ratio", Rect(10, -10, 3, 0), -0.25, Rect(-2, 2, -1, 0)},
        {"results beyond 32 bits saturate", Rect(INT32_MAX, INT32_MIN, 1, 0), 2.0, Rect(INT32_MAX, INT32_MIN, 2, 0)},
    };
    for (const TRescaleRow& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_TRUE(SameRect(RescaleMargins<E>(row.Margins, row.Q), row.Expected));
    }
}

// With a picture only ToolWidth counts, without one only Width and Height do. The rows still fill
// in the unused values, to show that they have no influence.
struct TDefaultMarginsRow {
    const char* Name;
    bool PicturePresent;
    int32_t Width, Height, ToolWidth;
    TRect Expected;
};

TYPED_TEST(CropNumbers, DefaultMargins)
{
    // Without a picture the left and right margins come from the width, the top and bottom from
    // the height. The 103x104 row has unequal sides, so mixing them up would fail: 41.2 gives 41
    // and 41.6 gives 42.
    const TDefaultMarginsRow rows[] = {
        {"example 1: picture, ToolWidth 3: 6 on every side", true, 425, 337, 3, Example1Margins},
        {"ToolWidth 1", true, 425, 337, 1, Rect(2, 2, 2, 2)},
        {"ToolWidth 5", true, 425, 337, 5, Rect(10, 10, 10, 10)},
        {"example 3: 425 gives 170, 337 gives 135 (134.8)", false, 425, 337, 3, FortyPercent425x337},
        {"103 gives 41, 104 gives 42", false, 103, 104, 3, Rect(41, 42, 41, 42)},
        {"new 100x100 control", false, 100, 100, 1, Rect(40, 40, 40, 40)},
        {"empty 0x0 control", false, 0, 0, 1, Rect(0, 0, 0, 0)},
        {"INT32_MAX", false, INT32_MAX, INT32_MIN, 1, Rect(858993459, -858993459, 858993459, -858993459)},
    };
    for (const TDefaultMarginsRow& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_TRUE(SameRect(DefaultMargins<TypeParam>(row.PicturePresent, row.Width, row.Height, row.ToolWidth),
                             row.Expected));
    }
    // Two fifths of an integer is never halfway, so every size gets the nearest integer.
    for (int32_t size = 0; size <= 20000; ++size) {
        // Width and height are equal here, so Left stands for all four sides.
        const int32_t margin = DefaultMargins<TypeParam>(false, size, size, 1).Left;
        // The integer formula is an independent check without floating point: adding 2 before
        // dividing by 5 rounds to the nearest, so 337 gives 676 / 5 = 135 and 103 gives 208 / 5 =
        // 41. ASSERT stops at the first wrong size instead of reporting thousands.
        ASSERT_EQ(margin, (2 * size + 2) / 5) << size;
    }
}

// Before and After hold display rectangle, margins and scale in that order. ExtentsChanged says
// whether the width or height of the display rectangle differs between them; a mere move leaves it
// false.
struct TUpdateLayoutRow {
    const char* Name;
    TLayoutState Before;
    TLayoutInputs Inputs;
    TLayoutState After;
    bool ExtentsChanged;
};

// Inputs of a control whose client size equals its size, as for TSnipView.
constexpr TLayoutInputs Control(int32_t pictureWidth, int32_t pictureHeight, bool present, int32_t width,
                                int32_t height, bool border, int32_t borderWidth, int32_t toolWidth)
{
    // The size is passed twice, once as the size of the control and once as its client size. A
    // test that needs the two to differ cannot use this helper.
    return TLayoutInputs{pictureWidth, pictureHeight, present, width, height, width, height, border, borderWidth, toolWidth};
}

// Joins the rules tested above. DestRect gives the new rectangle, a change of its extents brings a
// new scale, and the margins are then rescaled or set to their defaults.
TYPED_TEST(CropNumbers, UpdateLayoutStep)
{
    // The value 20 is not a default margin for any row that uses it, so finding it in a result
    // would mean that the margins were not renewed.
    const TRect initial = Rect(20, 20, 20, 20);
    // The old scale chooses how margins change for a present picture whose extents change. With 0
    // there is nothing to rescale from and they become 2 * ToolWidth; otherwise they are
    // multiplied by new scale / old scale, as in 0.5 / 1.0 turning 5 into 2. When the picture only
    // moves, from top 12 to 44 for example, margins and scale stay untouched. Without a picture
    // the margins are renewed even if the extents are unchanged.
    const TUpdateLayoutRow rows[] = {
        {"example 1: first update after a picture change: scale, 2 x ToolWidth margins",
         {Rect(0, 0, 0, 0), FortyPercent425x337, 0}, Control(1024, 768, true, 425, 337, true, 3, 3),
         {Example1Rect, Example1Margins, Example1Scale}, true},
        {"example 2: resize to 300x250 rescales the dragged margins",
         {Example1Rect, Example2Dragged, Example1Scale}, Control(1024, 768, true, 300, 250, true, 3, 3),
         {Example2Rect, Example2Rescaled, Example2Scale}, true},
        {"example 3: no picture, border on: negative extents, 40 percent margins",
         {Rect(0, 0, 0, 0), initial, 0}, Control(0, 0, false, 425, 337, true, 3, 3),
         {Example3Rect, FortyPercent425x337, 0}, true},
        {"no picture, border off: 0 by 0 extents unchanged, margins still renewed",
         {Rect(0, 0, 0, 0), initial, 0}, Control(0, 0, false, 425, 337, false, 3, 1),
         {NoBorderEmptyRect, FortyPercent425x337, 0}, false},
        {"first update of a new 100x100 control", {Rect(0, 0, 0, 0), initial, 0},
         Control(0, 0, false, 100, 100, false, 3, 1), {Rect(50, 50, 50, 50), Rect(40, 40, 40, 40), 0}, false},
        {"800x600 resized to 400x300: Q 0.5, ties to even", {Rect(0, 0, 800, 600), Rect(5, 7, 9, 11), 1.0},
         Control(800, 600, true, 400, 300, false, 3, 1), {Rect(0, 0, 400, 300), Rect(2, 4, 4, 6), 0.5}, true},
        {"position change alone keeps scale and margins", {Example1Rect, Example2Dragged, Example1Scale},
         Control(1024, 768, true, 425, 400, true, 3, 3), {Rect(3, 44, 422, 356), Example2Dragged, Example1Scale}, false},
        {"a picture smaller than the control only moves", {Rect(112, 118, 312, 218), Rect(2, 2, 2, 2), 1.0},
         Control(200, 100, true, 500, 400, false, 3, 1), {Rect(150, 150, 350, 250), Rect(2, 2, 2, 2), 1.0}, false},
        {"Border on for a picture that fits: 10 x 0.955 = 9.55 gives 10", {Rect(112, 118, 312, 218), Rect(10, 10, 10, 10), 1.0},
         Control(200, 100, true, 425, 337, true, 3, 1), {Rect(115, 121, 309, 215), Rect(10, 10, 10, 10), 0.955}, true},
        {"1000x10 flat picture: negative scale", {Rect(0, 0, 0, 0), initial, 0},
         Control(1000, 10, true, 50, 50, true, 10, 1), {Rect(10, 35, 40, 15), Rect(2, 2, 2, 2), -0.985}, true},
        {"picture removed: scale 0, 40 percent margins", {Example1Rect, Example2Dragged, Example1Scale},
         Control(0, 0, false, 425, 337, true, 3, 3), {Example3Rect, FortyPercent425x337, 0}, true},
        // Our choice: a present picture of zero width or height is laid out as none, as the scale would
        // otherwise divide by zero.
        {"present picture of width 0 is laid out as no picture", {Rect(0, 0, 0, 0), Example1Margins, 0},
         Control(0, 500, true, 425, 337, false, 3, 3), {NoBorderEmptyRect, FortyPercent425x337, 0}, false},
        {"present picture of height 0 after a laid-out one", {Example1Rect, Example1Margins, Example1Scale},
         Control(500, 0, true, 425, 337, true, 3, 3), {Example3Rect, FortyPercent425x337, 0}, true},
    };
    for (const TUpdateLayoutRow& row : rows) {
        SCOPED_TRACE(row.Name);
        const TLayoutUpdate update = UpdateLayoutStep<TypeParam>(row.Before, row.Inputs);
        // All three parts of the state are checked in every row, so a row that expects only a move
        // also proves that the margins and scale were carried over.
        EXPECT_TRUE(SameRect(update.State.FImageRect, row.After.FImageRect));
        EXPECT_TRUE(SameRect(update.State.FToolMargins, row.After.FToolMargins));
        EXPECT_EQ(update.State.FScale, row.After.FScale);
        EXPECT_EQ(update.ExtentsChanged, row.ExtentsChanged);
    }
}

// ImageRect and Margins are in display pixels, Expected is in picture pixels. Its edges count from
// the corner of the picture, so the position of ImageRect within the control drops out.
struct TSourceRegionRow {
    const char* Name;
    TRect ImageRect, Margins;
    double Scale;
    TRect Expected;
};

TYPED_TEST(CropNumbers, SourceRegion)
{
    // Left is Margins.Left / Scale and right is (width - Margins.Right) / Scale, each rounded by
    // itself: in example 1, 6 / 0.4077 = 14.716 and (419 - 6) / 0.4077 = 1012.96. After the resize
    // the right edge is 849 instead of 851, because the margins were already rounded when they
    // were rescaled. One mean scale serves both directions, so 419 / 0.2609375 gives 1606 for a
    // picture only 1600 wide.
    const TSourceRegionRow rows[] = {
        {"example 1: 14.716 -> 15, 1012.96 -> 1013, 750.52 -> 751", Example1Rect, Example1Margins, Example1Scale,
         Rect(15, 15, 1013, 751)},
        {"example 2 after the drag", Example1Rect, Example2Dragged, Example1Scale, Rect(238, 93, 851, 657)},
        {"example 2 after the resize", Example2Rect, Example2Rescaled, Example2Scale, Rect(238, 94, 849, 657)},
        {"1600x1200 with margins 0: wider and less high than the picture", Example1Rect, Rect(0, 0, 0, 0), 0.2609375,
         Rect(0, 0, 1606, 1196)},
        {"ties to even: 0.5, 1.5, 2.5, 1.5", Rect(0, 0, 10, 10), Rect(1, 3, 5, 7), 2.0, Rect(0, 2, 2, 2)},
        {"negative scale, signed extents", Rect(10, 35, 40, 15), Rect(2, 2, 2, 2), -0.985, Rect(-2, -2, -28, 22)},
        {"scale 0: no source rectangle, no division", Example1Rect, Example1Margins, 0.0, Rect(0, 0, 0, 0)},
        {"a tiny scale saturates", Example1Rect, Example1Margins, 1e-300, Rect(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX)},
    };
    for (const TSourceRegionRow& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_TRUE(SameRect(SourceRegion<TypeParam>(row.ImageRect, row.Margins, row.Scale), row.Expected));
    }
    const TRect example1 = SourceRegion<TypeParam>(Example1Rect, Example1Margins, Example1Scale);
    // The size follows from the rounded edges, 1013 - 15 and here below 751 - 15, not from
    // rounding an extent of its own.
    EXPECT_EQ(example1.Width(), 998);
    EXPECT_EQ(example1.Height(), 736);
}

TEST(CropGeometry, DefaultBackend)
{
#if SNIPVIEW_HAS_HARDWARE_EXTENDED && !SNIPVIEW_DEFAULT_SOFT_EXTENDED
    // The additional parentheses are needed: the preprocessor would otherwise take the comma
    // between the template arguments as a separator of macro arguments.
    EXPECT_TRUE((std::is_same_v<TExtended, THardwareExtended>));
#else
    EXPECT_TRUE((std::is_same_v<TExtended, TSoftExtended>));
#endif
    // Called without a template argument, as ordinary callers may do, so this covers the default
    // backend together with the declaration that selects it.
    EXPECT_TRUE(SameRect(DestRect(1024, 768, 425, 337, true, 3), Example1Rect));
}

// ---- Integer rules ----

struct TToolLinesRow {
    const char* Name;
    TRect ImageRect, Margins;
    // The control size sets only the ends of the lines. Their positions come from ImageRect and
    // Margins, so a line can lie outside this size.
    int32_t Width, Height;
    bool Border;
    int32_t BorderWidth;
    TToolLines Expected;
};

// Takes the four positions in the order top, bottom, left, right and derives the ends from the
// inset: with inset 3 and width 425 a horizontal line runs from x 3 to x 422.
constexpr TToolLines Lines(int32_t inset, int32_t width, int32_t height, int32_t top, int32_t bottom, int32_t left,
                           int32_t right)
{
    // The braces fill TToolLines by position, so the order here must stay the same as the order of
    // its members.
    return TToolLines{
        {{inset, top}, {width - inset, top}},
        {{inset, bottom}, {width - inset, bottom}},
        {{left, inset}, {left, height - inset}},
        {{right, inset}, {right, height - inset}},
    };
}

TEST(CropGeometry, ToolLines)
{
    // Left and top lines are edge plus margin, right and bottom lines edge minus margin: 3 + 6 = 9
    // and 422 - 6 = 416. In example 3 this puts the left line at 215 + 170 = 385, to the right of
    // the right line at 209 - 170 = 39, and the function leaves them crossed.
    const TToolLinesRow rows[] = {
        {"example 1: inset 3; y 18 and 318, x 9 and 416", Example1Rect, Example1Margins, 425, 337, true, 3,
         Lines(3, 425, 337, 18, 318, 9, 416)},
        {"example 2 after the resize: x 71 and 246, y 42 and 203", Example2Rect, Example2Rescaled, 300, 250, true, 3,
         Lines(3, 300, 250, 42, 203, 71, 246)},
        {"example 3: left x 385, right 39, top y 306, bottom 30", Example3Rect, FortyPercent425x337, 425, 337, true, 3,
         Lines(3, 425, 337, 306, 30, 385, 39)},
        {"no picture, border off: x 382 and 42, y 303 and 33", NoBorderEmptyRect, FortyPercent425x337, 425, 337, false, 3,
         Lines(0, 425, 337, 303, 33, 382, 42)},
        {"position change: the lines move down by 32", Rect(3, 44, 422, 356), Example1Margins, 425, 400, true, 3,
         Lines(3, 425, 400, 50, 350, 9, 416)},
        {"lines may leave the control", Example1Rect, Rect(-23, -100, -78, 400), 425, 337, true, 3,
         Lines(3, 425, 337, -88, -76, -20, 500)},
        {"positions saturate", Rect(0, 0, INT32_MAX, INT32_MAX), Rect(INT32_MAX, 0, INT32_MIN, 0), 10, 10, false, 3,
         Lines(0, 10, 10, 0, INT32_MAX, INT32_MAX, INT32_MAX)},
    };
    for (const TToolLinesRow& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(ToolLines(row.ImageRect, row.Margins, row.Width, row.Height, row.Border, row.BorderWidth), row.Expected);
    }
}

TEST(CropGeometry, IsNearLine)
{
    // The reach is 3 pixels on both sides, inclusive. The extremes row guards the subtraction:
    // INT32_MIN - INT32_MAX is -4294967295, which wrapped to 32 bits would be 1 and look near.
    const struct {
        const char* Name;
        int32_t A, B;
        bool Expected;
    } rows[] = {
        {"3 to the left is near", 6, 9, true},
        {"on the line", 9, 9, true},
        {"3 to the right is near", 12, 9, true},
        {"4 to the left is not", 5, 9, false},
        {"4 to the right is not", 13, 9, false},
        {"extremes do not overflow", INT32_MIN, INT32_MAX, false},
        {"near at INT32_MIN", INT32_MIN, INT32_MIN + 3, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(IsNearLine(row.A, row.B), row.Expected);
    }
}

// Expected is a bit mask of the lines within reach, where the left line counts 1, the right 2, the
// top 4 and the bottom 8. A corner is therefore a sum, such as 5 for top and left.
struct THitTestRow {
    const char* Name;
    TRect ImageRect, Margins;
    int32_t X, Y;
    TToolHandles Expected;
    TCursor Cursor;
};

TEST(CropGeometry, HitTest)
{
    // Lines at x = 100 and 106, y = 100 and 106.
    const TRect parallel = Rect(0, 0, 200, 200);
    // The right margin is measured from the right edge, so 200 - 94 = 106. The point 103 is then
    // exactly 3 from both lines, the largest distance that still counts.
    const TRect parallelMargins = Rect(100, 100, 94, 94);
    // Each line is tested by one coordinate only, so the mask can hold two parallel lines, which a
    // drag then moves together. At (103, 97) the top line at 100 is in reach and the bottom line
    // at 106 is 9 away, giving 1 + 2 + 4 = 7.
    const THitTestRow rows[] = {
        {"example 1: (6, 100) is 3 left of the left line", Example1Rect, Example1Margins, 6, 100, thLeft, crSizeWE},
        {"example 1: (12, 100) is 3 right of it", Example1Rect, Example1Margins, 12, 100, thLeft, crSizeWE},
        {"example 1: (5, 100) misses", Example1Rect, Example1Margins, 5, 100, 0, crDefault},
        {"example 1: (13, 100) misses", Example1Rect, Example1Margins, 13, 100, 0, crDefault},
        {"example 1: (9, 18) top-left corner", Example1Rect, Example1Margins, 9, 18, 5, crSizeNWSE},
        {"example 1: (416, 18) top-right corner", Example1Rect, Example1Margins, 416, 18, 6, crSizeNESW},
        {"example 1: (9, 318) bottom-left corner", Example1Rect, Example1Margins, 9, 318, 9, crSizeNESW},
        {"example 1: (416, 318) bottom-right corner", Example1Rect, Example1Margins, 416, 318, 10, crSizeNWSE},
        {"example 1: the right line alone", Example1Rect, Example1Margins, 419, 100, thRight, crSizeWE},
        {"example 1: the bottom line alone", Example1Rect, Example1Margins, 200, 315, thBottom, crSizeNS},
        {"only x counts for a vertical line: over the border", Example1Rect, Example1Margins, 9, 1, thLeft, crSizeWE},
        {"only x counts for a vertical line: outside the control", Example1Rect, Example1Margins, 9, -500, thLeft, crSizeWE},
        {"example 3: (385, 200) finds the left line on the right", Example3Rect, FortyPercent425x337, 385, 200, thLeft, crSizeWE},
        {"two vertical lines within reach", parallel, parallelMargins, 103, 50, 3, crDefault},
        {"two horizontal lines within reach", parallel, parallelMargins, 50, 103, 12, crDefault},
        {"all four within reach", parallel, parallelMargins, 103, 103, 15, crDefault},
        {"three within reach", parallel, parallelMargins, 103, 97, 7, crDefault},
        {"INT32_MIN pointer finds nothing", Example1Rect, Example1Margins, INT32_MIN, INT32_MIN, 0, crDefault},
    };
    for (const THitTestRow& row : rows) {
        SCOPED_TRACE(row.Name);
        const TToolHandles handles = HitTest(row.ImageRect, row.Margins, row.X, row.Y);
        EXPECT_EQ(handles, row.Expected);
        // The cursor is looked up from the mask HitTest just returned, not from the expected one,
        // so the row covers the whole way from pointer position to cursor.
        EXPECT_EQ(HandleCursor(handles), row.Cursor);
    }
}

TEST(CropGeometry, HandleCursor)
{
    // Indexed by the mask. A single line gives the arrow across it, and the four corners 5, 6, 9
    // and 10 a diagonal one. Masks with two parallel lines have no single direction and keep the
    // default cursor.
    const TCursor table[16] = {
        crDefault,  crSizeWE,   crSizeWE,  crDefault, crSizeNS,  crSizeNWSE, crSizeNESW, crDefault,
        crSizeNS,   crSizeNESW, crSizeNWSE, crDefault, crDefault, crDefault,  crDefault,  crDefault,
    };
    for (TToolHandles mask = 0; mask < 16; ++mask) {
        SCOPED_TRACE(mask);
        EXPECT_EQ(HandleCursor(mask), table[mask]);
    }
    // Values outside 0 to 15 must give the default cursor too: one below the range, one just above
    // it and the lowest integer. An implementation that indexes a table needs a range check for
    // these.
    EXPECT_EQ(HandleCursor(-1), crDefault);
    EXPECT_EQ(HandleCursor(16), crDefault);
    EXPECT_EQ(HandleCursor(INT32_MIN), crDefault);
}

// X and Y are the pointer position in the same coordinates as ImageRect. A row that moves only
// vertical lines may have any Y, and the reverse.
struct TDragRow {
    const char* Name;
    TRect ImageRect, Margins;
    TToolHandles Handles;
    int32_t X, Y;
    TRect Expected;
};

TEST(CropGeometry, DragMargins)
{
    // Left and top margins are pointer minus edge, right and bottom margins edge minus pointer:
    // 100 - 3 = 97 and 422 - 350 = 72. The first four rows form a chain, each starting from the
    // margins the previous one ended with. Results are not limited during a drag, so -20 - 3 gives
    // -23; NormalizeMargins brings such values back.
    const TDragRow rows[] = {
        {"example 2: left line to x 100", Example1Rect, Example1Margins, thLeft, 100, 0, Rect(97, 6, 6, 6)},
        {"example 2: top line to y 50", Example1Rect, Rect(97, 6, 6, 6), thTop, 0, 50, Rect(97, 38, 6, 6)},
        {"example 2: right line to x 350", Example1Rect, Rect(97, 38, 6, 6), thRight, 350, 0, Rect(97, 38, 72, 6)},
        {"example 2: bottom line to y 280", Example1Rect, Rect(97, 38, 72, 6), thBottom, 0, 280, Example2Dragged},
        {"example 2 by corners: top-left to (100, 50)", Example1Rect, Example1Margins, thLeft | thTop, 100, 50,
         Rect(97, 38, 6, 6)},
        {"example 2 by corners: bottom-right to (350, 280)", Example1Rect, Rect(97, 38, 6, 6), thRight | thBottom, 350, 280,
         Example2Dragged},
        {"no lines: nothing moves", Example1Rect, Example1Margins, 0, 100, 100, Example1Margins},
        {"two parallel lines land on one position", Example1Rect, Example1Margins, thLeft | thRight, 200, 0,
         Rect(197, 6, 222, 6)},
        {"out of the display rectangle, unclamped", Example1Rect, Rect(6, 6, 6, 6), thLeft, -20, 0, Rect(-23, 6, 6, 6)},
        {"past the partner, unclamped", Example1Rect, Example1Margins, thRight, 500, 0, Rect(6, 6, -78, 6)},
        {"INT32_MIN pointer saturates", Example1Rect, Example1Margins, 15, INT32_MIN, INT32_MIN,
         Rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX)},
    };
    for (const TDragRow& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_TRUE(SameRect(DragMargins(row.ImageRect, row.Margins, row.Handles, row.X, row.Y), row.Expected));
    }
}

// The two line positions are stored beside the margins because crossing and clamping are easier to
// see in coordinates than in distances from opposite edges.
struct TNormalizeRow {
    const char* Name;
    TRect ImageRect, Margins, Expected;
    int32_t LeftLineX, RightLineX;
};

TEST(CropGeometry, NormalizeMargins)
{
    // Lines are crossed when the extent is less than the sum of the two margins. For 300 and 200
    // the sum 500 exceeds 419, so the new left is 419 - 200 = 219 and the new right 419 - 300 =
    // 119. Negative margins become 0 only after the exchange, which is why 450 and -10 end as 429
    // and 0. The INT32_MAX sum must be wider than 32 bits, where it would wrap to -2 and look
    // uncrossed.
    const TNormalizeRow rows[] = {
        {"example 2: 419 is not less than 169, 312 not less than 82", Example1Rect, Example2Dragged, Example2Dragged, 100,
         350},
        {"crossed lines are exchanged", Example1Rect, Rect(300, 6, 200, 6), Rect(219, 6, 119, 6), 222, 303},
        {"lines outside come back to the edges (419 not less than -101)", Example1Rect, Rect(-23, 6, -78, 6),
         Rect(0, 6, 0, 6), 3, 422},
        {"a single pass: exchanged, clamped, still crossed", Example1Rect, Rect(450, 6, -10, 6), Rect(429, 6, 0, 6), 432,
         422},
        {"lines on one position stay", Example1Rect, Rect(200, 6, 219, 6), Rect(200, 6, 219, 6), 203, 203},
        {"crossed horizontal lines", Example1Rect, Rect(6, 200, 6, 150), Rect(6, 162, 6, 112), 9, 416},
        {"example 3 release: every margin becomes 0", Example3Rect, FortyPercent425x337, Rect(0, 0, 0, 0), 215, 209},
        {"INT32_MAX margins do not overflow the sums", Example1Rect, Rect(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX),
         Rect(0, 0, 0, 0), 3, 422},
    };
    for (const TNormalizeRow& row : rows) {
        SCOPED_TRACE(row.Name);
        const TRect normalized = NormalizeMargins(row.ImageRect, row.Margins);
        EXPECT_TRUE(SameRect(normalized, row.Expected));
        // Feeds the result back through ToolLines to check where the lines would be drawn. The
        // fixed size and border affect only the ends of the lines, not the two x positions
        // compared below, so they suit every row.
        const TToolLines lines = ToolLines(row.ImageRect, normalized, 425, 337, true, 3);
        EXPECT_EQ(lines.Left.From.X, row.LeftLineX);
        EXPECT_EQ(lines.Right.From.X, row.RightLineX);
    }
}

} // namespace

/*
 * Places a picture inside a client area and converts the four crop lines drawn over it into a
 * picture rectangle and back. UpdateLayoutStep ties the layout together: DestRect gives the
 * display rectangle, FitScale its scale, and the margins follow a change of that scale.
 * DragMargins and MoveMargins then change the margins, ToolLines and HitTest read them,
 * SourceRegion turns them into picture pixels and MarginsForRegion goes the other way with the
 * same rounding. Nothing is stored here, so a caller has to pass a rectangle, margins and scale
 * that belong to the same layout step. Margins count display pixels inward from the image
 * rectangle's edges, not from the client's.
 */
#include "CropGeometry.h"

#include "CropMath.h"

namespace CropGeometry {

namespace {

// Coordinates in the same space as the image rectangle, unlike TLinePair further down, which
// counts from the rectangle's own start.
struct TLinePositions {
    int32_t Top, Bottom, Left, Right;
};

// Where the four lines lie, shared by ToolLines and HitTest so that the pointer
// finds a line where it is drawn.
TLinePositions LinePositions(const TRect& imageRect, const TRect& margins)
{
    // A positive margin moves its line inward: a right edge at 300 with a margin of 20 puts the
    // line at 280. The sums are made in 64 bits and saturated, so extreme margins cannot wrap to
    // the opposite side.
    return TLinePositions{
        SaturateToInt32(static_cast<int64_t>(imageRect.Top) + margins.Top),
        SaturateToInt32(static_cast<int64_t>(imageRect.Bottom) - margins.Bottom),
        SaturateToInt32(static_cast<int64_t>(imageRect.Left) + margins.Left),
        SaturateToInt32(static_cast<int64_t>(imageRect.Right) - margins.Right),
    };
}

} // namespace

// A picture that fits keeps its own size and is only centred; one that is too large on either axis
// is shrunk with its aspect kept. The border is taken off afterwards, in both cases. Without a
// border, 400 by 200 in a client of 100 by 100 has aspect 2, becomes 100 by 50 and lands at (0,
// 25, 100, 75).
template <class TExt>
TRect DestRect(int32_t pictureWidth, int32_t pictureHeight, int32_t clientWidth, int32_t clientHeight, bool border,
               int32_t borderWidth)
{
    int64_t w = pictureWidth;
    int64_t h = pictureHeight;
    if (pictureWidth > clientWidth || pictureHeight > clientHeight) {
        if (pictureWidth <= 0 || pictureHeight <= 0) {
            w = clientWidth;
            h = clientHeight;
        } else {
            // The quotient passes through double before it is used again. Skipping that step could
            // move a truncated extent below by one pixel.
            const double aspect = (TExt::FromInt(pictureWidth) / TExt::FromInt(pictureHeight)).ToDouble();
            const TExt a = TExt::FromDouble(aspect);
            // The longer side is tried first and the other one follows; if that overflows, the
            // client's other side decides instead. For 400 by 300 in 200 by 100 the width gives a
            // height of 150, which is too much, so the height becomes 100 and the width 133. A
            // square picture takes the second branch.
            if (pictureHeight < pictureWidth) {
                w = clientWidth;
                h = (TExt::FromInt(clientWidth) / a).TruncToInt32();
                if (h > clientHeight) {
                    h = clientHeight;
                    w = (TExt::FromInt(clientHeight) * a).TruncToInt32();
                }
            } else {
                h = clientHeight;
                w = (TExt::FromInt(clientHeight) * a).TruncToInt32();
                if (w > clientWidth) {
                    w = clientWidth;
                    h = (TExt::FromInt(clientWidth) / a).TruncToInt32();
                }
            }
        }
    }
    if (border) {
        w -= 2 * static_cast<int64_t>(borderWidth);
        h -= 2 * static_cast<int64_t>(borderWidth);
    }
    const int64_t left = Halve(clientWidth - w);
    const int64_t top = Halve(clientHeight - h);
    return TRect{SaturateToInt32(left), SaturateToInt32(top), SaturateToInt32(left + w), SaturateToInt32(top + h)};
}

// Truncation in DestRect makes the two axes differ slightly, so their mean serves for both: 400 by
// 300 shown at 133 by 100 gives 0.3325 and 0.3333, hence about 0.3329. A result of 0 stands for no
// scale, which UpdateLayoutStep and SourceRegion test for.
template <class TExt>
double FitScale(TRect displayRect, int32_t pictureWidth, int32_t pictureHeight)
{
    if (pictureWidth == 0 || pictureHeight == 0)
        return 0;
    const TExt horizontal = TExt::FromInt(ExtentX(displayRect)) / TExt::FromInt(pictureWidth);
    const TExt vertical = TExt::FromInt(ExtentY(displayRect)) / TExt::FromInt(pictureHeight);
    return (vertical + horizontal).Half().ToDouble();
}

template <class TExt>
TRect RescaleMargins(TRect margins, double q)
{
    const TExt ratio = TExt::FromDouble(q);
    return TRect{
        (TExt::FromInt(margins.Left) * ratio).RoundToInt32(),
        (TExt::FromInt(margins.Top) * ratio).RoundToInt32(),
        (TExt::FromInt(margins.Right) * ratio).RoundToInt32(),
        (TExt::FromInt(margins.Bottom) * ratio).RoundToInt32(),
    };
}

// With a picture the lines start two tool widths in from each side, and width and height play no
// part. Without one, two fifths on either side leave the middle fifth: a width of 200 gives
// margins of 80 with 40 between the lines.
template <class TExt>
TRect DefaultMargins(bool picturePresent, int32_t width, int32_t height, int32_t toolWidth)
{
    if (picturePresent) {
        const int32_t margin = SaturateToInt32(2 * static_cast<int64_t>(toolWidth));
        return TRect{margin, margin, margin, margin};
    }
    const int32_t horizontal = (TExt::FromInt(width) * TExt::TwoFifths()).RoundToInt32();
    const int32_t vertical = (TExt::FromInt(height) * TExt::TwoFifths()).RoundToInt32();
    return TRect{horizontal, vertical, horizontal, vertical};
}

template <class TExt>
TLayoutUpdate UpdateLayoutStep(const TLayoutState& state, const TLayoutInputs& inputs)
{
    const bool laidOut = PictureLaidOut(inputs.PicturePresent, inputs.PictureWidth, inputs.PictureHeight);
    const int32_t pictureWidth = laidOut ? inputs.PictureWidth : 0;
    const int32_t pictureHeight = laidOut ? inputs.PictureHeight : 0;

    TLayoutUpdate update{state, false};
    TLayoutState& next = update.State;
    const TRect r = DestRect<TExt>(pictureWidth, pictureHeight, inputs.ClientWidth, inputs.ClientHeight,
                                   inputs.Border, inputs.BorderWidth);
    // Only a change of size touches scale and margins. A rectangle that merely moved is stored at
    // the end without setting ExtentsChanged, since margins are relative to it.
    if (ExtentY(r) != ExtentY(state.FImageRect) || ExtentX(r) != ExtentX(state.FImageRect)) {
        next.FImageRect = r;
        if (!laidOut) {
            next.FScale = 0;
        } else {
            const double oldScale = state.FScale;
            next.FScale = FitScale<TExt>(r, pictureWidth, pictureHeight);
            // An old scale of 0 means there are no margins worth carrying over, so the defaults
            // are set.
            if (oldScale == 0) {
                next.FToolMargins = DefaultMargins<TExt>(true, inputs.Width, inputs.Height, inputs.ToolWidth);
            } else {
                // Multiplying the margins by the ratio of scales keeps the lines over the same
                // part of the picture. From scale 0.5 to 0.25 the ratio is 0.5 and a margin of 40
                // becomes 20, which is 80 picture pixels both times, up to rounding.
                const double q = (TExt::FromDouble(next.FScale) / TExt::FromDouble(oldScale)).ToDouble();
                next.FToolMargins = RescaleMargins<TExt>(next.FToolMargins, q);
            }
        }
        update.ExtentsChanged = true;
    }
    // Done outside the size check because these defaults depend on Width and Height, which can
    // change while the image rectangle keeps its extents.
    if (!laidOut)
        next.FToolMargins = DefaultMargins<TExt>(false, inputs.Width, inputs.Height, inputs.ToolWidth);
    next.FImageRect = r;
    return update;
}

// Left and top are offsets from the picture's start, and so are right and bottom: the margin is
// taken from the extent before dividing. With an extent of 200, margins 20 and 30 and scale 0.5,
// the span is 40 to 340. The result is not clipped to the picture.
template <class TExt>
TRect SourceRegion(TRect imageRect, TRect margins, double scale)
{
    if (scale == 0)
        return TRect{};
    const TExt s = TExt::FromDouble(scale);
    const auto divide = [&s](int64_t value) { return (TExt::FromInt(value) / s).RoundToInt32(); };
    return TRect{
        divide(margins.Left),
        divide(margins.Top),
        divide(ExtentX(imageRect) - margins.Right),
        divide(ExtentY(imageRect) - margins.Bottom),
    };
}

// The lines run across the whole control inside its border, not just across the image; the image
// rectangle and margins only decide where each one lies.
TToolLines ToolLines(TRect imageRect, TRect margins, int32_t width, int32_t height, bool border, int32_t borderWidth)
{
    const int32_t inset = border ? borderWidth : 0;
    const int32_t right = SaturateToInt32(static_cast<int64_t>(width) - inset);
    const int32_t bottom = SaturateToInt32(static_cast<int64_t>(height) - inset);
    const TLinePositions p = LinePositions(imageRect, margins);
    return TToolLines{
        TSegment{TPoint{inset, p.Top}, TPoint{right, p.Top}},
        TSegment{TPoint{inset, p.Bottom}, TPoint{right, p.Bottom}},
        TSegment{TPoint{p.Left, inset}, TPoint{p.Left, bottom}},
        TSegment{TPoint{p.Right, inset}, TPoint{p.Right, bottom}},
    };
}

// Reaches three pixels to either side: for a line at 10, 13 is near and 14 is not. The 64-bit
// difference cannot overflow.
bool IsNearLine(int32_t a, int32_t b)
{
    return Abs(static_cast<int64_t>(a) - b) < 4;
}

// Each line is tested along one axis only, so it can be hit over its full length and beyond. Close
// parallel lines are both reported, and a point near a crossing yields the two handles of a
// corner.
TToolHandles HitTest(TRect imageRect, TRect margins, int32_t x, int32_t y)
{
    const TLinePositions p = LinePositions(imageRect, margins);
    TToolHandles handles = 0;
    if (IsNearLine(x, p.Left))
        handles += thLeft;
    if (IsNearLine(x, p.Right))
        handles += thRight;
    if (IsNearLine(y, p.Top))
        handles += thTop;
    if (IsNearLine(y, p.Bottom))
        handles += thBottom;
    return handles;
}

TCursor HandleCursor(TToolHandles handles)
{
    // Indexed by the handle sum, so the order of entries is bound to the values of the handle
    // constants: left and top give entry 5, the top-left corner. Sets holding two opposite lines
    // have no sensible direction and show the default cursor.
    static constexpr TCursor Cursors[16] = {
        crDefault,  // none
        crSizeWE,   // left
        crSizeWE,   // right
        crDefault,  // left and right
        crSizeNS,   // top
        crSizeNWSE, // top-left corner
        crSizeNESW, // top-right corner
        crDefault,  // left, right and top
        crSizeNS,   // bottom
        crSizeNESW, // bottom-left corner
        crSizeNWSE, // bottom-right corner
        crDefault,  // left, right and bottom
        crDefault,  // top and bottom
        crDefault,  // left, top and bottom
        crDefault,  // right, top and bottom
        crDefault,  // all four
    };
    if (handles < 0 || handles > 15)
        return crDefault;
    return Cursors[handles];
}

// The inverse of LinePositions for the grabbed sides: with the image starting at 10 and the
// pointer at 25, Left becomes 15 and the line is drawn at 25. Lines may cross or leave the image
// here; NormalizeMargins deals with crossed lines and negative margins.
TRect DragMargins(TRect imageRect, TRect margins, TToolHandles handles, int32_t x, int32_t y)
{
    TRect result = margins;
    if ((handles & thLeft) != 0)
        result.Left = SaturateToInt32(static_cast<int64_t>(x) - imageRect.Left);
    if ((handles & thRight) != 0)
        result.Right = SaturateToInt32(static_cast<int64_t>(imageRect.Right) - x);
    if ((handles & thTop) != 0)
        result.Top = SaturateToInt32(static_cast<int64_t>(y) - imageRect.Top);
    if ((handles & thBottom) != 0)
        result.Bottom = SaturateToInt32(static_cast<int64_t>(imageRect.Bottom) - y);
    return result;
}

TRect NormalizeMargins(TRect imageRect, TRect margins)
{
    const int64_t w = Abs(ExtentX(imageRect));
    const int64_t h = Abs(ExtentY(imageRect));
    int64_t left = margins.Left, top = margins.Top, right = margins.Right, bottom = margins.Bottom;
    // The lines have crossed, so they exchange roles. With w 100, left 70 and right 50 they lie at
    // 70 and 50; the new margins 50 and 30 describe the same two lines in order. Lines that
    // coincide are left alone.
    if (w < left + right) {
        const int64_t oldLeft = left;
        left = w - right;
        right = w - oldLeft;
    }
    if (h < top + bottom) {
        const int64_t oldTop = top;
        top = h - bottom;
        bottom = h - oldTop;
    }
    // Clamping comes after the exchange, which can itself produce a negative margin: w 100, left
    // 120 and right 10 become 90 and -20, and the latter ends as 0.
    const auto clampBelow = [](int64_t value) { return SaturateToInt32(value < 0 ? 0 : value); };
    return TRect{clampBelow(left), clampBelow(top), clampBelow(right), clampBelow(bottom)};
}

// The templates are defined in this source file, so other files can link only to the
// instantiations listed here; a new template or a changed signature needs its line too.
// MarginsForRegion is instantiated separately because its definition comes after this list is
// used.
#define SNIPVIEW_INSTANTIATE_CROP_GEOMETRY(TExt)                                                       \
    template TRect DestRect<TExt>(int32_t, int32_t, int32_t, int32_t, bool, int32_t);                \
    template double FitScale<TExt>(TRect, int32_t, int32_t);                                           \
    template TRect RescaleMargins<TExt>(TRect, double);                                                \
    template TRect DefaultMargins<TExt>(bool, int32_t, int32_t, int32_t);                              \
    template TLayoutUpdate UpdateLayoutStep<TExt>(const TLayoutState&, const TLayoutInputs&);          \
    template TRect SourceRegion<TExt>(TRect, TRect, double);

SNIPVIEW_INSTANTIATE_CROP_GEOMETRY(TSoftExtended)
#if SNIPVIEW_HAS_HARDWARE_EXTENDED
SNIPVIEW_INSTANTIATE_CROP_GEOMETRY(THardwareExtended)
#endif

#undef SNIPVIEW_INSTANTIATE_CROP_GEOMETRY

// ---------------------------------------------------------------------------------------------
// From picture rectangles back to lines, and key moves

namespace {

// The smallest x in [from, to] for which the monotone test holds (false, then true), or to + 1.
template <class F>
int64_t FirstWhere(int64_t from, int64_t to, F holds)
{
    // Bisection over a half-open range: everything below lo fails the test, and hi either passes
    // it or is still to + 1, a position that is never tested itself.
    int64_t lo = from, hi = to + 1;
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (holds(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// Both offsets run from the display's left or top edge; the far one becomes a margin only as
// extent minus Far.
struct TLinePair {
    int64_t Near, Far;
};

// Line positions from the display's start for the picture span [a, b], by the rounding of
// SourceRegion itself, so that SourceRegion gives the span back wherever it can.
template <class TExt>
TLinePair LinesForSpan(int64_t extent, int64_t a, int64_t b, int64_t picture, const TExt& s)
{
    const int64_t limit = MaxOf(picture, 0);
    const int64_t lo = ClampOf(MinOf(a, b), 0, limit);
    const int64_t hi = ClampOf(MaxOf(a, b), 0, limit);
    // Never decreases as x grows, given a positive scale, which is what FirstWhere relies on.
    const auto pictureAt = [&s](int64_t x) -> int64_t { return (TExt::FromInt(x) / s).RoundToInt32(); };
    // Position 0 maps to 0, so the near line always finds a place at or before a.
    const int64_t nearLine = FirstWhere(0, extent, [&](int64_t x) { return pictureAt(x) > lo; }) - 1;
    const int64_t farLine = MinOf(FirstWhere(0, extent, [&](int64_t x) { return pictureAt(x) >= hi; }), extent);
    // Above a scale of 1 several positions map to one pixel; the lines then must not cross.
    return TLinePair{nearLine, MaxOf(farLine, nearLine)};
}

// One axis of MoveMargins over positions from the display's start.
TLinePair MoveSpan(int64_t extent, TLinePair span, bool moveNear, bool moveFar, int64_t d)
{
    // Ordering the span inside the extent first keeps the lower limit of each clamp below from
    // exceeding its upper one.
    span.Near = ClampOf(span.Near, 0, extent);
    span.Far = ClampOf(span.Far, span.Near, extent);
    // Moving both lines limits the step, not the lines, so the span keeps its width at the edge:
    // 20 to 50 in 100 moved by 70 stops at 70 to 100. A single line stops at its partner or the
    // edge instead.
    if (moveNear && moveFar) {
        d = ClampOf(d, -span.Near, extent - span.Far);
        return TLinePair{span.Near + d, span.Far + d};
    }
    if (moveNear)
        span.Near = ClampOf(span.Near + d, 0, span.Far);
    if (moveFar)
        span.Far = ClampOf(span.Far + d, span.Near, extent);
    return span;
}

} // namespace

// Region edges may come in either order or lie outside the picture; LinesForSpan sorts and clamps
// them.
template <class TExt>
TRect MarginsForRegion(TRect imageRect, TRect region, int32_t pictureWidth, int32_t pictureHeight, double scale)
{
    const int64_t w = ExtentX(imageRect);
    const int64_t h = ExtentY(imageRect);
    // Written as a negation so that a NaN scale is refused as well.
    if (!(scale > 0) || w <= 0 || h <= 0)
        return TRect{};
    const TExt s = TExt::FromDouble(scale);
    const TLinePair x = LinesForSpan<TExt>(w, region.Left, region.Right, pictureWidth, s);
    const TLinePair y = LinesForSpan<TExt>(h, region.Top, region.Bottom, pictureHeight, s);
    return TRect{SaturateToInt32(x.Near), SaturateToInt32(y.Near), SaturateToInt32(w - x.Far),
                 SaturateToInt32(h - y.Far)};
}

// Margins are normalised first, so a handle means the line now on that side even if the lines had
// crossed. With w 100, margins 20 and 50 and the right handle, dx 10 moves the far line from 50 to
// 60 and the right margin becomes 40.
TRect MoveMargins(TRect imageRect, TRect margins, TToolHandles handles, int32_t dx, int32_t dy)
{
    const TRect m = NormalizeMargins(imageRect, margins);
    const int64_t w = Abs(ExtentX(imageRect));
    const int64_t h = Abs(ExtentY(imageRect));
    const TLinePair x = MoveSpan(w, TLinePair{m.Left, w - m.Right}, (handles & thLeft) != 0, (handles & thRight) != 0, dx);
    const TLinePair y = MoveSpan(h, TLinePair{m.Top, h - m.Bottom}, (handles & thTop) != 0, (handles & thBottom) != 0, dy);
    return TRect{SaturateToInt32(x.Near), SaturateToInt32(y.Near), SaturateToInt32(w - x.Far),
                 SaturateToInt32(h - y.Far)};
}

template TRect MarginsForRegion<TSoftExtended>(TRect, TRect, int32_t, int32_t, double);
#if SNIPVIEW_HAS_HARDWARE_EXTENDED
template TRect MarginsForRegion<THardwareExtended>(TRect, TRect, int32_t, int32_t, double);
#endif

} // namespace CropGeometry

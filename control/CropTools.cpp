// The crop tools over the lines of CropGeometry.h: aspect ratio, minimum size, guides.
#include "CropGeometry.h"

#include "CropMath.h"

namespace CropGeometry {

namespace {

struct TEdges {
    int64_t Low, High;
};

struct TExtents {
    int64_t Primary, Derived;
};

// Far beyond any display, small enough that sums of a few of them stay exact in 64 bits.
constexpr int64_t FarExtent = int64_t{1} << 40;

// A non-negative double as a thumbnail extent: rounded, NaN and negatives as 0, huge values capped.
int64_t ToExtent(double value)
{
    if (!(value > 0))
        return 0;
    if (value >= static_cast<double>(FarExtent))
        return FarExtent;
    return static_cast<int64_t>(value + 0.5);
}

// Integer division rounding toward minus infinity, for centres of odd sums.
int64_t FloorHalf(int64_t value)
{
    return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

// One axis of the display: line positions Low..High, and the picture edge of a position as
// SourceRegion gives it (the position's distance from the display's left or top, over the scale).
template <class TExt>
struct TAxis {
    int64_t Low;
    int64_t High;
    TExt Scale;

    int64_t PictureEdge(int64_t position) const { return (TExt::FromInt(position - Low) / Scale).RoundToInt32(); }
};

// How a span of a given extent is placed on its axis.
enum class TPlacement {
    Anchored,  // one edge fixed, the other moving in Direction
    Shiftable, // about a centre, shifted as little as needed to stay inside the axis
};

template <class TExt>
struct TSpan {
    TAxis<TExt> Axis;
    TPlacement Placement = TPlacement::Anchored;
    int64_t Fixed = 0;     // Anchored: the fixed edge
    int Direction = 1;     // Anchored: +1 grows toward High, -1 toward Low
    int64_t TwiceCentre = 0; // Shiftable

    int64_t MaxExtent() const
    {
        int64_t extent = 0;
        switch (Placement) {
        case TPlacement::Anchored: extent = Direction > 0 ? Axis.High - Fixed : Fixed - Axis.Low; break;
        case TPlacement::Shiftable: extent = Axis.High - Axis.Low; break;
        }
        return MaxOf(extent, 0);
    }

    // The low and high edges for an extent.
    TEdges Edges(int64_t extent) const
    {
        if (Placement == TPlacement::Anchored)
            return Direction > 0 ? TEdges{Fixed, Fixed + extent} : TEdges{Fixed - extent, Fixed};
        int64_t low = FloorHalf(TwiceCentre - extent);
        if (Placement == TPlacement::Shiftable)
            low = ClampOf(low, Axis.Low, MaxOf(Axis.Low, Axis.High - extent));
        return {low, low + extent};
    }

    int64_t PictureExtent(int64_t extent) const
    {
        const TEdges edges = Edges(extent);
        return Axis.PictureEdge(edges.High) - Axis.PictureEdge(edges.Low);
    }

    // The smallest extent whose picture extent reaches the minimum; when none does, the fallback
    // (or the largest extent, if that is smaller).
    int64_t MinExtent(int64_t minimum, double scale, int64_t fallback) const
    {
        const int64_t most = MaxExtent();
        if (minimum <= 0)
            return 0;
        int64_t extent = MinOf(most, MaxOf(ToExtent(static_cast<double>(minimum) * scale) - 2, 0));
        while (extent < most && PictureExtent(extent) < minimum)
            ++extent;
        return PictureExtent(extent) >= minimum ? extent : MinOf(fallback, most);
    }
};

// The four line positions, in order and inside the display.
struct TLines {
    int64_t Left, Top, Right, Bottom;
};

TLines OrderedLines(const TRect& imageRect, const TRect& margins, bool clampToDisplay)
{
    int64_t left = int64_t{imageRect.Left} + margins.Left;
    int64_t right = int64_t{imageRect.Right} - margins.Right;
    int64_t top = int64_t{imageRect.Top} + margins.Top;
    int64_t bottom = int64_t{imageRect.Bottom} - margins.Bottom;
    if (right < left) {
        const int64_t swapped = left;
        left = right;
        right = swapped;
    }
    if (bottom < top) {
        const int64_t swapped = top;
        top = bottom;
        bottom = swapped;
    }
    if (clampToDisplay) {
        left = ClampOf(left, imageRect.Left, imageRect.Right);
        right = ClampOf(right, imageRect.Left, imageRect.Right);
        top = ClampOf(top, imageRect.Top, imageRect.Bottom);
        bottom = ClampOf(bottom, imageRect.Top, imageRect.Bottom);
    }
    return TLines{left, top, right, bottom};
}

TRect MarginsOf(const TRect& imageRect, const TLines& lines)
{
    return TRect{SaturateToInt32(lines.Left - imageRect.Left), SaturateToInt32(lines.Top - imageRect.Top),
                 SaturateToInt32(imageRect.Right - lines.Right), SaturateToInt32(imageRect.Bottom - lines.Bottom)};
}

// A ratio between a primary span, whose extent the caller asks for, and a derived span, whose
// extent follows the ratio.
template <class TExt>
class TRatioSolver {
public:
    TRatioSolver(const TSpan<TExt>& primary, const TSpan<TExt>& derived, bool primaryIsWidth, double ratio,
                 double scale, int64_t primaryMinimum, int64_t derivedMinimum)
        : FPrimary(primary), FDerived(derived), FPrimaryIsWidth(primaryIsWidth), FRatio(ratio), FScale(scale),
          FPrimaryMinimum(primaryMinimum), FDerivedMinimum(derivedMinimum)
    {
    }

    // The primary extent nearest to the one asked for that keeps the ratio, the minimum and the
    // display; with the derived extent that goes with it. Where the display cannot hold the
    // minimum, the primary extent goes no lower than the fallback.
    TExtents Solve(int64_t wanted, int64_t fallback) const
    {
        const int64_t most = Largest();
        const int64_t smallest = Smallest(most);
        const bool minimumHolds = smallest <= most;
        const int64_t least = minimumHolds ? smallest : MinOf(fallback, most);
        const int64_t primary = ClampOf(wanted, least, most);
        TChoice derived = Derived(primary, minimumHolds);
        if (!derived.Valid)
            derived = Derived(primary, false);
        return TExtents{primary, derived.Extent};
    }

private:
    struct TChoice {
        int64_t Extent = 0;
        int64_t PictureExtent = 0;
        bool Valid = false;
    };

    // The derived extent, inside the display, whose region comes nearest to the ratio and still
    // keeps the ratio rule (and the derived minimum, when asked); of two as near, the smaller.
    // Not Valid when none does. The nearest picture extent lies within half a step of the ideal,
    // and a step is at most 1 / S + 1 picture pixels, so a few thumbnail extents either side of
    // the ideal one suffice.
    TChoice Derived(int64_t primary, bool withMinimum) const
    {
        const int64_t primaryPicture = FPrimary.PictureExtent(primary);
        const double ideal =
            FPrimaryIsWidth ? static_cast<double>(primaryPicture) / FRatio : static_cast<double>(primaryPicture) * FRatio;
        const int64_t guess = ToExtent(ideal * FScale);
        const int64_t room = FDerived.MaxExtent();
        TChoice best;
        double bestError = 0;
        for (int64_t extent = MaxOf(guess - 3, 0); extent <= MinOf(guess + 3, room); ++extent) {
            const int64_t picture = FDerived.PictureExtent(extent);
            const int64_t w = FPrimaryIsWidth ? primaryPicture : picture;
            const int64_t h = FPrimaryIsWidth ? picture : primaryPicture;
            if (!RatioHeld(TRect{0, 0, SaturateToInt32(w), SaturateToInt32(h)}, FRatio, FScale))
                continue;
            if (withMinimum && picture < FDerivedMinimum)
                continue;
            const double error = MagnitudeOf(static_cast<double>(w) - FRatio * static_cast<double>(h));
            if (!best.Valid || error < bestError) {
                best = TChoice{extent, picture, true};
                bestError = error;
            }
        }
        return best;
    }

    bool Fits(int64_t primary, bool withMinimum) const
    {
        if (primary < 0 || primary > FPrimary.MaxExtent())
            return false;
        if (withMinimum && FPrimary.PictureExtent(primary) < FPrimaryMinimum)
            return false;
        return Derived(primary, withMinimum).Valid;
    }

    // The largest primary extent whose derived extent fits; starts from the estimate and steps.
    int64_t Largest() const
    {
        const double derivedRoom = static_cast<double>(FDerived.MaxExtent());
        const double bound = FPrimaryIsWidth ? derivedRoom * FRatio : derivedRoom / FRatio;
        int64_t extent = MinOf(FPrimary.MaxExtent(), ToExtent(bound) + 2);
        while (extent > 0 && !Fits(extent, false))
            --extent;
        while (extent < FPrimary.MaxExtent() && Fits(extent + 1, false))
            ++extent;
        return extent;
    }

    // The smallest primary extent that holds the minimum; more than most when none does.
    int64_t Smallest(int64_t most) const
    {
        if (FPrimaryMinimum <= 0 && FDerivedMinimum <= 0)
            return 0;
        const double fromDerived = FPrimaryIsWidth ? static_cast<double>(FDerivedMinimum) * FRatio
                                                   : static_cast<double>(FDerivedMinimum) / FRatio;
        const double picture = LargerOf(static_cast<double>(FPrimaryMinimum), fromDerived);
        int64_t extent = MinOf(most, MaxOf(ToExtent(picture * FScale) - 3, 0));
        while (extent <= most && !Fits(extent, true))
            ++extent;
        return extent;
    }

    TSpan<TExt> FPrimary;
    TSpan<TExt> FDerived;
    bool FPrimaryIsWidth;
    double FRatio;
    double FScale;
    int64_t FPrimaryMinimum;
    int64_t FDerivedMinimum;
};

template <class TExt>
bool CanConstrain(const TRect& imageRect, double scale)
{
    return scale > 0 && ExtentX(imageRect) > 0 && ExtentY(imageRect) > 0;
}

template <class TExt>
TAxis<TExt> HorizontalAxis(const TRect& imageRect, double scale)
{
    return TAxis<TExt>{imageRect.Left, imageRect.Right, TExt::FromDouble(scale)};
}

template <class TExt>
TAxis<TExt> VerticalAxis(const TRect& imageRect, double scale)
{
    return TAxis<TExt>{imageRect.Top, imageRect.Bottom, TExt::FromDouble(scale)};
}

template <class TExt>
TSpan<TExt> AnchoredSpan(const TAxis<TExt>& axis, int64_t fixed, int direction)
{
    TSpan<TExt> span{axis};
    span.Placement = TPlacement::Anchored;
    span.Fixed = fixed;
    span.Direction = direction;
    return span;
}

template <class TExt>
TSpan<TExt> CentredSpan(const TAxis<TExt>& axis, int64_t low, int64_t high, TPlacement placement)
{
    TSpan<TExt> span{axis};
    span.Placement = placement;
    span.TwiceCentre = low + high;
    return span;
}

// Puts the span of the given extent on the lines of its axis.
template <class TExt>
void Place(TLines& lines, const TSpan<TExt>& span, int64_t extent, bool horizontal)
{
    const TEdges edges = span.Edges(extent);
    (horizontal ? lines.Left : lines.Top) = edges.Low;
    (horizontal ? lines.Right : lines.Bottom) = edges.High;
}

} // namespace

bool RatioHeld(TRect region, double ratio, double scale)
{
    if (!(ratio > 0) || !(scale > 0))
        return true;
    const double w = static_cast<double>(ExtentX(region));
    const double h = static_cast<double>(ExtentY(region));
    // A hair of slack for the double arithmetic of the test itself.
    return MagnitudeOf(w - ratio * h) <= LargerOf(1.0, ratio) / scale * (1 + 1e-12);
}

template <class TExt>
TRect ConstrainedDragMargins(TRect imageRect, TRect pressMargins, double scale, const TCropConstraints& constraints,
                             TToolHandles handles, int32_t x, int32_t y)
{
    if (!CanConstrain<TExt>(imageRect, scale))
        return pressMargins;
    if ((handles & thLeft) != 0)
        handles &= ~thRight;
    if ((handles & thTop) != 0)
        handles &= ~thBottom;
    const bool horizontal = (handles & (thLeft | thRight)) != 0;
    const bool vertical = (handles & (thTop | thBottom)) != 0;
    if (!horizontal && !vertical)
        return pressMargins;

    TLines lines = OrderedLines(imageRect, pressMargins, true);
    const TAxis<TExt> ax = HorizontalAxis<TExt>(imageRect, scale);
    const TAxis<TExt> ay = VerticalAxis<TExt>(imageRect, scale);
    // The grabbed line moves; its partner is the fixed edge.
    const bool left = (handles & thLeft) != 0;
    const bool top = (handles & thTop) != 0;
    const TSpan<TExt> sx = AnchoredSpan(ax, left ? lines.Right : lines.Left, left ? -1 : 1);
    const TSpan<TExt> sy = AnchoredSpan(ay, top ? lines.Bottom : lines.Top, top ? -1 : 1);
    const int64_t wantedX = MaxOf(sx.Direction * (int64_t{x} - sx.Fixed), 0);
    const int64_t wantedY = MaxOf(sy.Direction * (int64_t{y} - sy.Fixed), 0);
    // Where the display cannot hold the minimum, no drag makes the selection smaller than it was.
    const int64_t pressX = lines.Right - lines.Left;
    const int64_t pressY = lines.Bottom - lines.Top;
    const int64_t minX = constraints.MinimumWidth;
    const int64_t minY = constraints.MinimumHeight;
    const double ratio = constraints.AspectRatio;

    const auto apply = [&](const TSpan<TExt>& span, int64_t extent, bool isX) { Place(lines, span, extent, isX); };

    if (!(ratio > 0)) {
        if (horizontal)
            apply(sx, ClampOf(wantedX, sx.MinExtent(minX, scale, pressX), sx.MaxExtent()), true);
        if (vertical)
            apply(sy, ClampOf(wantedY, sy.MinExtent(minY, scale, pressY), sy.MaxExtent()), false);
        return MarginsOf(imageRect, lines);
    }

    if (horizontal && vertical) {
        // The longer side of the ratio leads, so that a pixel of the pointer moves the other side
        // by less than a pixel.
        const bool widthLeads = ratio >= 1;
        const int64_t wanted = widthLeads ? MaxOf(wantedX, ToExtent(static_cast<double>(wantedY) * ratio))
                                          : MaxOf(wantedY, ToExtent(static_cast<double>(wantedX) / ratio));
        const TRatioSolver<TExt> solver(widthLeads ? sx : sy, widthLeads ? sy : sx, widthLeads, ratio, scale,
                                        widthLeads ? minX : minY, widthLeads ? minY : minX);
        const TExtents solved = solver.Solve(wanted, widthLeads ? pressX : pressY);
        apply(widthLeads ? sx : sy, solved.Primary, widthLeads);
        apply(widthLeads ? sy : sx, solved.Derived, !widthLeads);
        return MarginsOf(imageRect, lines);
    }

    // About its centre while there is room; along the display's edge once it meets one, so that a
    // selection against an edge can still grow (and still reach its minimum).
    const TSpan<TExt> across = horizontal ? CentredSpan(ay, lines.Top, lines.Bottom, TPlacement::Shiftable)
                                          : CentredSpan(ax, lines.Left, lines.Right, TPlacement::Shiftable);
    const TRatioSolver<TExt> solver(horizontal ? sx : sy, across, horizontal, ratio, scale, horizontal ? minX : minY,
                                    horizontal ? minY : minX);
    const TExtents solved = solver.Solve(horizontal ? wantedX : wantedY, horizontal ? pressX : pressY);
    apply(horizontal ? sx : sy, solved.Primary, horizontal);
    apply(across, solved.Derived, !horizontal);
    return MarginsOf(imageRect, lines);
}

template <class TExt>
TRect FitMargins(TRect imageRect, TRect margins, double scale, const TCropConstraints& constraints)
{
    if (!CanConstrain<TExt>(imageRect, scale) || !Constrained(constraints))
        return margins;
    TLines lines = OrderedLines(imageRect, margins, true);
    const TRect ordered = MarginsOf(imageRect, lines);
    const TRect region = SourceRegion<TExt>(imageRect, ordered, scale);
    if (ordered == margins && RatioHeld(region, constraints.AspectRatio, scale) &&
        region.Width() >= constraints.MinimumWidth && region.Height() >= constraints.MinimumHeight)
        return margins;

    const TAxis<TExt> ax = HorizontalAxis<TExt>(imageRect, scale);
    const TAxis<TExt> ay = VerticalAxis<TExt>(imageRect, scale);
    const TSpan<TExt> sx = CentredSpan(ax, lines.Left, lines.Right, TPlacement::Shiftable);
    const TSpan<TExt> sy = CentredSpan(ay, lines.Top, lines.Bottom, TPlacement::Shiftable);
    const int64_t width = lines.Right - lines.Left;
    const int64_t height = lines.Bottom - lines.Top;
    const double ratio = constraints.AspectRatio;
    const auto apply = [&](const TSpan<TExt>& span, int64_t extent, bool isX) { Place(lines, span, extent, isX); };

    if (!(ratio > 0)) {
        apply(sx, MaxOf(width, sx.MinExtent(constraints.MinimumWidth, scale, sx.MaxExtent())), true);
        apply(sy, MaxOf(height, sy.MinExtent(constraints.MinimumHeight, scale, sy.MaxExtent())), false);
        return MarginsOf(imageRect, lines);
    }
    // The side that is short for the ratio leads: the other shrinks to it, so the result lies
    // inside the selection (up to the pixel that rounding may add).
    const bool heightLeads = static_cast<double>(width) >= ratio * static_cast<double>(height);
    const TRatioSolver<TExt> solver(heightLeads ? sy : sx, heightLeads ? sx : sy, !heightLeads, ratio, scale,
                                    heightLeads ? constraints.MinimumHeight : constraints.MinimumWidth,
                                    heightLeads ? constraints.MinimumWidth : constraints.MinimumHeight);
    // A minimum that the display cannot hold is approached as far as it goes.
    const TExtents solved = solver.Solve(heightLeads ? height : width, FarExtent);
    apply(heightLeads ? sy : sx, solved.Primary, !heightLeads);
    apply(heightLeads ? sx : sy, solved.Derived, heightLeads);
    return MarginsOf(imageRect, lines);
}

template <class TExt>
TRect ConstrainedMoveMargins(TRect imageRect, TRect margins, double scale, const TCropConstraints& constraints,
                             TToolHandles handles, int32_t dx, int32_t dy)
{
    if (!CanConstrain<TExt>(imageRect, scale))
        return margins;
    TRect moved = margins;
    const TToolHandles pairs = ((handles & (thLeft | thRight)) == (thLeft | thRight) ? thLeft | thRight : 0) |
                               ((handles & (thTop | thBottom)) == (thTop | thBottom) ? thTop | thBottom : 0);
    const TToolHandles singles = handles & ~pairs;
    if (pairs != 0)
        moved = MoveMargins(imageRect, moved, pairs, (pairs & thLeft) ? dx : 0, (pairs & thTop) ? dy : 0);
    if (singles != 0) {
        const TLines lines = OrderedLines(imageRect, moved, true);
        const int64_t x = ((singles & thLeft) ? lines.Left : lines.Right) + dx;
        const int64_t y = ((singles & thTop) ? lines.Top : lines.Bottom) + dy;
        moved = ConstrainedDragMargins<TExt>(imageRect, moved, scale, constraints, singles, SaturateToInt32(x),
                                             SaturateToInt32(y));
    }
    return FitMargins<TExt>(imageRect, moved, scale, constraints);
}

TRect SelectionRect(TRect imageRect, TRect margins)
{
    const TLines lines = OrderedLines(imageRect, margins, false);
    return TRect{SaturateToInt32(lines.Left), SaturateToInt32(lines.Top), SaturateToInt32(lines.Right),
                 SaturateToInt32(lines.Bottom)};
}

TToolLines GuideLines(TRect imageRect, TRect margins)
{
    const TLines s = OrderedLines(imageRect, margins, false);
    const auto third = [](int64_t from, int64_t to, int k) { return SaturateToInt32(from + (to - from) * k / 3); };
    const int32_t left = SaturateToInt32(s.Left), right = SaturateToInt32(s.Right);
    const int32_t top = SaturateToInt32(s.Top), bottom = SaturateToInt32(s.Bottom);
    const int32_t y1 = third(s.Top, s.Bottom, 1), y2 = third(s.Top, s.Bottom, 2);
    const int32_t x1 = third(s.Left, s.Right, 1), x2 = third(s.Left, s.Right, 2);
    return TToolLines{
        TSegment{TPoint{left, y1}, TPoint{right, y1}},
        TSegment{TPoint{left, y2}, TPoint{right, y2}},
        TSegment{TPoint{x1, top}, TPoint{x1, bottom}},
        TSegment{TPoint{x2, top}, TPoint{x2, bottom}},
    };
}

#define SNIPVIEW_INSTANTIATE_CROP_TOOLS(TExt)                                                                  \
    template TRect ConstrainedDragMargins<TExt>(TRect, TRect, double, const TCropConstraints&, TToolHandles,  \
                                                int32_t, int32_t);                                             \
    template TRect FitMargins<TExt>(TRect, TRect, double, const TCropConstraints&);                         \
    template TRect ConstrainedMoveMargins<TExt>(TRect, TRect, double, const TCropConstraints&, TToolHandles,  \
                                                int32_t, int32_t);

SNIPVIEW_INSTANTIATE_CROP_TOOLS(TSoftExtended)
#if SNIPVIEW_HAS_HARDWARE_EXTENDED
SNIPVIEW_INSTANTIATE_CROP_TOOLS(THardwareExtended)
#endif

#undef SNIPVIEW_INSTANTIATE_CROP_TOOLS

} // namespace CropGeometry

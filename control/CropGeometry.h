// Crop tool geometry: every number of the crop control as pure rules over plain values.
// No state, no allocation, constant time; nothing here knows about widgets or drawing.
//
// The rules that do floating-point steps take the extended-precision backend as a template
// argument (ExtendedFloat.h); callers leave it out and get TExtended. Both backends are
// instantiated where the hardware one exists, so tests can run every table on each.
//
// Integer steps are exact: sums and differences are formed in 64 bits, so comparisons never
// overflow, and a result that does not fit a 32-bit field saturates at INT32_MIN or INT32_MAX
// (a choice for inputs far outside any control).
#pragma once

#include <cstdint>

#include "ExtendedFloat.h"
#include "base/Types.h"

namespace CropGeometry {

// A line segment from one point to another, in control coordinates.
struct TSegment {
    TPoint From;
    TPoint To;
    friend constexpr bool operator==(const TSegment&, const TSegment&) = default;
};

// The four crop lines as ToolLines gives them, in the order top, bottom, left, right.
struct TToolLines {
    TSegment Top;
    TSegment Bottom;
    TSegment Left;
    TSegment Right;
    friend constexpr bool operator==(const TToolLines&, const TToolLines&) = default;
};

// The layout state that TSnipView holds and UpdateLayout reads and writes.
struct TLayoutState {
    TRect FImageRect;
    TRect FToolMargins;
    double FScale = 0;
    friend constexpr bool operator==(const TLayoutState&, const TLayoutState&) = default;
};

// Everything else that UpdateLayout reads.
struct TLayoutInputs {
    int32_t PictureWidth = 0;
    int32_t PictureHeight = 0;
    bool PicturePresent = false;
    int32_t ClientWidth = 0;
    int32_t ClientHeight = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    bool Border = false;
    int32_t BorderWidth = 0;
    int32_t ToolWidth = 0;
};

struct TLayoutUpdate {
    TLayoutState State;
    // The display extents changed: the caller rebuilds the thumbnail for State.FImageRect (after
    // storing State, so that a failing rebuild leaves the new layout in place).
    bool ExtentsChanged = false;
};

// Whether the layout treats the picture as present. A picture that is present but reports a width
// or height of 0 or less is laid out as no picture: the
// display rectangle, scale 0 and the 40 percent margins of an empty control. So FitScale never
// divides by a zero size and no scale is made from one. The control uses the same test when it
// decides whether a picture shows (ResetTool, RebuildThumbnail).
constexpr bool PictureLaidOut(bool picturePresent, int32_t pictureWidth, int32_t pictureHeight)
{
    return picturePresent && pictureWidth > 0 && pictureHeight > 0;
}

template <class TExt = TExtended>
TRect DestRect(int32_t pictureWidth, int32_t pictureHeight, int32_t clientWidth, int32_t clientHeight, bool border,
               int32_t borderWidth);

// Needs a non-zero picture width and height; gives 0 for a zero one instead of dividing by it.
template <class TExt = TExtended>
double FitScale(TRect displayRect, int32_t pictureWidth, int32_t pictureHeight);

template <class TExt = TExtended>
TRect RescaleMargins(TRect margins, double q);

template <class TExt = TExtended>
TRect DefaultMargins(bool picturePresent, int32_t width, int32_t height, int32_t toolWidth);

// The steps of UpdateLayout as a function of the old state; the thumbnail rebuild is
// left to the caller through ExtentsChanged.
template <class TExt = TExtended>
TLayoutUpdate UpdateLayoutStep(const TLayoutState& state, const TLayoutInputs& inputs);

// Defined for a non-zero scale only; for a scale of 0 it gives (0, 0, 0, 0) rather than divide.
template <class TExt = TExtended>
TRect SourceRegion(TRect imageRect, TRect margins, double scale);

// Rules without floating-point steps.
TToolLines ToolLines(TRect imageRect, TRect margins, int32_t width, int32_t height, bool border, int32_t borderWidth);
bool IsNearLine(int32_t a, int32_t b);
TToolHandles HitTest(TRect imageRect, TRect margins, int32_t x, int32_t y);
// A mask outside 0 to 15 gives crDefault.
TCursor HandleCursor(TToolHandles handles);
TRect DragMargins(TRect imageRect, TRect margins, TToolHandles handles, int32_t x, int32_t y);
TRect NormalizeMargins(TRect imageRect, TRect margins);

// Opt-in crop tools: a fixed aspect ratio, a minimum size, thirds guides and the selection's
// rectangle. With the default TCropConstraints nothing here is called, and the rules above keep
// the behaviour they have always had.
//
// The ratio rule. With an AspectRatio r, a Scale S and a region of w by h picture pixels
// (SourceRegion of the margins), every margin that these rules give holds
//     |w - r * h| <= max(1, r) / S,
// that is, the width is within one thumbnail pixel's worth of picture pixels (1 / S) of r * h, or
// the height within 1 / S of w / r. The extent that the pointer does not set is chosen, among
// the thumbnail positions next to the ideal one, as the one whose region comes nearest to the
// ratio in picture pixels; so the rounding of SourceRegion is part of the choice, not an error on
// top of it.
struct TCropConstraints {
    double AspectRatio = 0;   // width over height in picture pixels; 0 is free
    int32_t MinimumWidth = 0; // picture pixels
    int32_t MinimumHeight = 0;
};

constexpr bool Constrained(const TCropConstraints& c)
{
    return c.AspectRatio > 0 || c.MinimumWidth > 0 || c.MinimumHeight > 0;
}

// The ratio rule above for a region; true for a ratio of 0 or less (free) and for a scale of 0 or less.
bool RatioHeld(TRect region, double ratio, double scale);

// The drag of constrained lines, a function of the margins at the press and the pointer alone, so
// that nothing drifts over a long drag. The lines never cross and never leave the display
// rectangle. Of each parallel pair in the mask only the left or top line is taken.
//   - Minimum size alone: each grabbed line follows the pointer as far as the minimum and the
//     display rectangle let it.
//   - A ratio, corner grabbed: the opposite corner stays; the pointer decides the larger of the
//     two extents, the other follows the ratio, and both stop where either would leave the display.
//   - A ratio, edge grabbed: the opposite edge stays; the perpendicular extent grows or shrinks
//     about its centre, shifted along the display's edge once it meets one, and the drag stops
//     where that extent no longer fits the display.
// Where the minimum does not fit the display, the display wins. A scale or a display extent of 0
// or less (no drag starts then) gives the margins back unchanged.
template <class TExt = TExtended>
TRect ConstrainedDragMargins(TRect imageRect, TRect pressMargins, double scale, const TCropConstraints& constraints,
                             TToolHandles handles, int32_t x, int32_t y);

// The selection made to obey the constraints: put in order and inside the display rectangle, then,
// with a ratio, the largest rectangle of the ratio about the selection's centre inside it, then
// grown to the minimum (shifted to stay inside the display). A selection that already obeys them
// is given back unchanged.
template <class TExt = TExtended>
TRect FitMargins(TRect imageRect, TRect margins, double scale, const TCropConstraints& constraints);

// MoveMargins for constrained lines. A parallel pair keeps its thumbnail extent and moves as far
// as the display lets it; a single line moves as dragging it to its new position would
// (ConstrainedDragMargins from the margins given). Where the rounding of the new positions breaks
// the ratio or the minimum, the result is fitted (FitMargins), so a key move never breaks them.
template <class TExt = TExtended>
TRect ConstrainedMoveMargins(TRect imageRect, TRect margins, double scale, const TCropConstraints& constraints,
                             TToolHandles handles, int32_t dx, int32_t dy);

// The rectangle between the four lines, in order (Left <= Right, Top <= Bottom), in control coordinates.
TRect SelectionRect(TRect imageRect, TRect margins);

// Rule-of-thirds guides across the selection: Top and Bottom are the two horizontal guides, Left
// and Right the two vertical ones, each from edge to edge of the selection; a third is truncated.
TToolLines GuideLines(TRect imageRect, TRect margins);

} // namespace CropGeometry

namespace CropGeometry {

// The inverse of SourceRegion: the margins whose SourceRegion is the rectangle of picture pixels
// asked for, where the thumbnail grid holds lines for its edges; otherwise the nearest one that
// contains it. The rectangle is put in order and clamped to the picture, the margins to the
// display rectangle. Needs a positive scale and display extents; gives margins of 0 otherwise.
template <class TExt = TExtended>
TRect MarginsForRegion(TRect imageRect, TRect region, int32_t pictureWidth, int32_t pictureHeight, double scale);

// Moves lines by (dx, dy) thumbnail pixels from margins put in order first. A pair of parallel
// lines in the mask moves together and stops at the display's edges; a single line moves between
// its partner and the display's edge.
TRect MoveMargins(TRect imageRect, TRect margins, TToolHandles handles, int32_t dx, int32_t dy);

} // namespace CropGeometry

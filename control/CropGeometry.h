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
#include "Types.h"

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

// The crop in picture pixels: where a picture lies in a view at any zoom and pan, which
// picture-pixel boundary a pointer picks, and where a boundary lands on the device pixels.
// Pure rules over plain values, as the rest of the crop geometry.
#pragma once

#include <cstdint>

#include "base/Types.h"

namespace CropGeometry {

struct TPointF {
    double X = 0;
    double Y = 0;
    friend constexpr bool operator==(const TPointF&, const TPointF&) = default;
};

// A picture position p shows at the logical view position Origin + p * Zoom.
struct TViewMap {
    double Zoom = 0;
    double OriginX = 0;
    double OriginY = 0;
    friend constexpr bool operator==(const TViewMap&, const TViewMap&) = default;
};

// The largest zoom the view offers.
constexpr double MaxZoom = 32;

// The zoom at which the whole picture fits the view, never above 1 (a picture is never enlarged
// to fit); 0 when the picture or the view has no extent.
double FitZoom(TSize picture, TSize view);
// Between the fitted zoom and MaxZoom; the fitted zoom for a value below it or NaN.
double ClampZoom(double zoom, double fit);

// The view centre in picture coordinates kept where the view shows the most picture: along an
// axis that the picture overfills, at least half a view inside its edges; along one it does not
// fill, the picture's middle.
TPointF ClampCenter(TPointF center, TSize picture, TSize view, double zoom);
// The mapping of a picture into a viewport (logical pixels) at a zoom, its centre clamped first;
// the origin on a whole logical pixel (rounded down).
TViewMap MapView(TRect viewport, TSize picture, double zoom, TPointF center);

inline double ViewX(const TViewMap& m, double x) { return m.OriginX + x * m.Zoom; }
inline double ViewY(const TViewMap& m, double y) { return m.OriginY + y * m.Zoom; }
inline double PictureX(const TViewMap& m, double v) { return (v - m.OriginX) / m.Zoom; }
inline double PictureY(const TViewMap& m, double v) { return (v - m.OriginY) / m.Zoom; }

// The picture-pixel boundary whose view position is nearest a pointer's, within [low, high]; a tie
// goes to the higher boundary. The pointer rule of every drag.
int32_t NearestBoundary(double view, double origin, double zoom, int32_t low, int32_t high);

// A logical position on the device pixels at a ratio: the product rounded half up, as Qt places
// and sizes widgets. A line at a boundary covers the device pixels from this edge on.
int32_t DeviceEdge(double logical, double ratio);
// The picture column (or row) that a device pixel shows: the last p whose boundary's device edge
// is at or before it, so pixels and lines agree on every device pixel.
int32_t PixelAtDevice(int32_t device, double origin, double zoom, double ratio);

// Where a loupe of the given side sits beside a pointer: below and to the right, flipped where the
// bounds end, then kept inside them. Covers the pointer only where the bounds are too small.
TRect LoupeFrame(TPoint pointer, TRect bounds, int32_t side);

// A rectangle put in order and clipped to the picture; empty (Right <= Left or Bottom <= Top)
// when nothing of the picture is left.
TRect ClipToPicture(TRect r, TSize picture);

// A selection in picture pixels as the margins of the crop rules over the picture at scale 1, and
// back, so that the ratio and minimum rules work in picture pixels.
TRect MarginsOfSelection(TRect selection, TSize picture);
TRect SelectionOfMargins(TRect margins, TSize picture);

} // namespace CropGeometry

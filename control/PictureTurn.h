// A picture turned and mirrored before it is cut. The stored picture is mirrored (left and right
// exchanged) when asked, then turned clockwise by whole quarters, which moves pixels and loses
// nothing (the oriented picture), then turned about its centre by what is left of the angle, at
// most 45 degrees either way (straightening). The frame is the box around the turned picture; the
// selection is an upright rectangle in the frame's pixels and must lie inside the content, the
// turned picture's own rectangle, so that a crop has no empty corners.
//
// Plain values and pure rules, as the rest of the crop geometry; the trigonometry stays in the
// source file.
#pragma once

#include "CropGeometry.h"
#include "CropView.h"
#include "base/Types.h"

#include <cstdint>

namespace PictureTurn {

using CropGeometry::TPointF;

// Degrees clockwise into (-180, 180]; 0 for a value that is not finite.
double NormalizedRotation(double degrees);

// p' = (A x + C y + E, B x + D y + F): the terms in the order QTransform takes them (m11, m12,
// m21, m22, dx, dy).
struct TAffine {
    double A = 1, B = 0, C = 0, D = 1, E = 0, F = 0;
    TPointF Map(TPointF p) const { return TPointF{A * p.X + C * p.Y + E, B * p.X + D * p.Y + F}; }
    TAffine Inverted() const;
    // This map, then next.
    TAffine Then(const TAffine& next) const;
    friend constexpr bool operator==(const TAffine&, const TAffine&) = default;
};

struct TFrame {
    TSize Stored;
    bool Mirrored = false;
    int32_t Quarters = 0; // clockwise quarter turns after the mirror, 0 to 3
    double Angle = 0;     // the rest of the rotation in degrees clockwise, within [-45, 45]
    TSize Oriented;       // the stored picture mirrored and turned by its quarters
    TSize Size;           // the frame
    // Pixel edges of the stored picture to those of the oriented one: whole numbers, exact.
    TAffine StoredToOriented;
    // The oriented picture turned by Angle about its centre, which lands on the frame's centre.
    TAffine OrientedToFrame;
    TAffine FrameToOriented;

    bool Straightened() const { return Angle != 0; }
    TAffine StoredToFrame() const { return StoredToOriented.Then(OrientedToFrame); }
    TAffine FrameToStored() const { return FrameToOriented.Then(StoredToOriented.Inverted()); }
};

// The frame of a stored picture at a rotation (any value, normalised first) and mirror. A residue
// of the angle below a billionth of a degree counts as none, so that a rotation summed from steps
// lands on the quarter it means.
TFrame FrameOf(TSize stored, double rotation, bool mirrored);

// The oriented picture's corners in the frame: its top left, top right, bottom right, bottom left.
void ContentCorners(const TFrame& frame, TPointF corners[4]);

// A point of the frame lies in the content (its edges included, within a rounding's width).
bool ContainsPoint(const TFrame& frame, TPointF p);
// A rectangle in order lies inside the content: all four corners do. An empty one is its corner.
bool Contains(const TFrame& frame, const TRect& r);

// A rectangle of oriented pixels from stored ones and back; exact.
TRect OrientedOfStored(const TFrame& frame, const TRect& stored);
TRect StoredOfOriented(const TFrame& frame, const TRect& oriented);

// The largest rectangle inside the content about a centre in the frame, of the constraints'
// aspect ratio where one is set and else of the width and height given, and at most these: the
// shape a selection takes when the angle changes. It reaches the minimum where the content holds
// it there (shifted inwards if need be), else the content wins. A centre outside the content is
// brought in towards the content's centre first. Where the content holds no whole pixel (a picture
// one pixel wide turned by 45 degrees), the pixel at the frame's centre.
TRect LargestInside(const TFrame& frame, TPointF center, double width, double height,
                    const CropGeometry::TCropConstraints& constraints);

// From a rectangle inside the content towards another, as far as the content lets it: the last of
// the rectangles on the way (each edge rounded towards where it started) that lies inside. With
// move set the two are the same size and the size is kept. A start outside the content gives the
// start back.
TRect TowardsInside(const TFrame& frame, const TRect& from, const TRect& to, bool move);

} // namespace PictureTurn

/*
 * Keeps a crop selection on a picture that may be turned, mirrored and straightened, along with
 * the zoom and centre of its view, and turns pointer and key input into changes of both. Picture
 * coordinates are those of the turned frame, whose size FPicture holds. Two forms of the selection
 * are kept side by side: FWanted, the one asked for, as an offset from the frame's centre, and
 * FSelection, the whole-pixel rectangle that results once the picture's bounds, its content and
 * the constraints are applied. Press takes a snapshot, MoveTo and AutoScroll work the selection
 * out from that snapshot again, and Release or Cancel ends the drag.
 */
#include "CropEditor.h"

#include "CropMath.h"

#include <cmath>

using namespace CropGeometry;

namespace {

// Within reach of a line, as the control's lines are.
constexpr double Reach = 4;
// How far past the viewport's edge the pointer must be for one step of auto-scroll to move one
// logical pixel.
constexpr double AutoScrollRate = 0.5;

double AbsOf(double v) { return v < 0 ? -v : v; }

// Halves round up on both sides of zero: 2.5 gives 3 and -2.5 gives -2. The result is 64 bits
// wide, so callers clamp or saturate it before narrowing.
int64_t RoundOf(double v) { return static_cast<int64_t>(FloorOf(v + 0.5)); }

TRect Whole(TSize picture) { return Rect(0, 0, picture.Width, picture.Height); }

// One axis of a free edge drag: the moving boundary against the fixed one, at least one pixel.
void SpanTo(int32_t moving, int32_t fixed, int32_t extent, int32_t& low, int32_t& high)
{
    if (moving == fixed) {
        // Against the fixed edge, the pixel on the side the edge came from.
        low = fixed;
        high = fixed + 1;
        // At the far border there is no pixel beyond the fixed edge: with fixed and extent both
        // 100, the span becomes 99 to 100.
        if (high > extent) {
            low = extent - 1;
            high = extent;
        }
        return;
    }
    // The edges may cross: with the fixed edge at 50, moving to 70 gives 50 to 70 and moving to 30
    // gives 30 to 50, so low stays below high.
    low = moving < fixed ? moving : fixed;
    high = moving < fixed ? fixed : moving;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The picture and the selection

void TCropEditor::SetPicture(TSize picture)
{
    // A size without area becomes an empty one. The rotation and mirror set earlier are kept and
    // apply to the new picture too.
    FFrame = PictureTurn::FrameOf(picture.Width > 0 && picture.Height > 0 ? picture : TSize{}, FRotation, FMirrored);
    FPicture = FFrame.Size;
    FDrag = TDrag::None;
    FDragHandles = 0;
    FFitted = true;
    FZoom = 0;
    FCenter = TPointF{FPicture.Width / 2.0, FPicture.Height / 2.0};
    // Asks for the whole oriented picture even when the present angle leaves room for less.
    // FromWanted does the shrinking, so going back to a straight angle brings the full selection
    // back.
    FWanted = TWanted{TPointF{}, double(FFrame.Oriented.Width), double(FFrame.Oriented.Height)};
    FSelection = HasPicture() ? FromWanted(FWanted) : TRect{};
}

// Carries the view's centre and the wanted selection from the old frame into the new one as
// offsets from the picture's centre, then derives the selection afresh. Without a picture only the
// turn is stored, for SetPicture to use.
void TCropEditor::SetTurn(double rotation, bool mirrored)
{
    const double r = PictureTurn::NormalizedRotation(rotation);
    if (r == FRotation && mirrored == FMirrored)
        return;
    const PictureTurn::TFrame old = FFrame;
    // Has to be read before the frame is replaced, because Center() clamps against FPicture and
    // the current zoom.
    const TPointF seen = Center();
    const bool mirroredBefore = FMirrored;
    FRotation = r;
    FMirrored = mirrored;
    FFrame = PictureTurn::FrameOf(old.Stored, r, mirrored);
    FPicture = FFrame.Size;
    // A drag under way ends here, since its press position and selection are in the old frame's
    // coordinates.
    FDrag = TDrag::None;
    FDragHandles = 0;
    if (!HasPicture())
        return;
    // The frame's quarters and mirror move the picture's pixels, and the selection and the view
    // turn with them about the picture's centre; the straightening angle does not: the selection
    // keeps its place and shape in the frame and the picture turns under it. Following the
    // frame's quarters rather than the steps taken, a selection depends on the turn alone, not on
    // the way to it.
    const int32_t quarters = ((FFrame.Quarters - old.Quarters) % 4 + 4) % 4;
    // Applies a change of mirroring first, in the old frame: the picture's own horizontal axis
    // lies along X after an even number of quarters and along Y after an odd one. Each quarter
    // then takes (x, y) to (-y, x), so an offset of (100, 20) becomes (-20, 100) after one.
    const auto carried = [&](TPointF offset) {
        if (mirrored != mirroredBefore)
            (old.Quarters % 2 == 0 ? offset.X : offset.Y) *= -1;
        for (int32_t i = 0; i < quarters; ++i)
            offset = TPointF{-offset.Y, offset.X};
        return offset;
    };
    const TPointF view = carried(TPointF{seen.X - old.Size.Width / 2.0, seen.Y - old.Size.Height / 2.0});
    FCenter = TPointF{FPicture.Width / 2.0 + view.X, FPicture.Height / 2.0 + view.Y};
    FWanted.Center = carried(FWanted.Center);
    // An odd number of quarters swaps the sides: a wanted 300 x 200 becomes 200 x 300.
    if (quarters % 2 != 0)
        FWanted = TWanted{FWanted.Center, FWanted.Height, FWanted.Width};
    // Clamped only now, as both the limits and a fitted zoom depend on the new FPicture.
    FCenter = ClampCenter(FCenter, FPicture, TSize{FViewport.Width(), FViewport.Height()}, Zoom());
    // Derived from FWanted and not from the previous FSelection, so a run of angle steps does not
    // shrink the selection further each time.
    FSelection = FromWanted(FWanted);
}

// The offset of the selection's middle from the picture's middle, with its size. In a picture 100
// wide, a selection from 10 to 30 gives (10 + 30 - 100) / 2 = -30 and a width of 20; FromWanted
// turns that back into 50 - 30 - 10 = 10 for the left edge.
TCropEditor::TWanted TCropEditor::WantedOf(const TRect& selection) const
{
    return TWanted{TPointF{(double(selection.Left) + selection.Right - FPicture.Width) / 2,
                           (double(selection.Top) + selection.Bottom - FPicture.Height) / 2},
                   double(selection.Width()), double(selection.Height())};
}

// On a straightened picture the search for the largest rectangle inside the content takes the
// constraints along. Otherwise the wanted rectangle is rounded, clipped and fitted, and one that
// misses the picture altogether falls back to the whole of it.
TRect TCropEditor::FromWanted(const TWanted& wanted) const
{
    const TPointF center{FPicture.Width / 2.0 + wanted.Center.X, FPicture.Height / 2.0 + wanted.Center.Y};
    if (FFrame.Straightened())
        return PictureTurn::LargestInside(FFrame, center, wanted.Width, wanted.Height, FConstraints);
    // The size is rounded by itself and added to the rounded corner. Rounding both edges
    // separately could change the width by a pixel depending on the position.
    const int32_t left = SaturateToInt32(RoundOf(center.X - wanted.Width / 2));
    const int32_t top = SaturateToInt32(RoundOf(center.Y - wanted.Height / 2));
    const TRect clipped = ClipToPicture(Rect(left, top, SaturateToInt32(left + RoundOf(wanted.Width)),
                                             SaturateToInt32(top + RoundOf(wanted.Height))),
                                        FPicture);
    return Fitted(clipped.Width() > 0 && clipped.Height() > 0 ? clipped : Whole(FPicture));
}

// For selections set by the user or by new constraints: what was asked for becomes exactly what
// resulted. SetTurn and SelectAll go round this on purpose of keeping FWanted larger than what
// fits at the present angle.
void TCropEditor::Choose(const TRect& selection)
{
    FSelection = selection;
    FWanted = WantedOf(selection);
}

// Constraints come first and the content second. The second step is given the constraints again,
// because shrinking into the content could otherwise break them.
TRect TCropEditor::Fitted(TRect selection) const
{
    if (Constrained(FConstraints)) {
        const TRect fitted = SelectionOfMargins(
            FitMargins(Whole(FPicture), MarginsOfSelection(selection, FPicture), 1.0, FConstraints), FPicture);
        // Constraints a picture a pixel or two wide cannot meet at all leave the selection as it is.
        if (fitted.Width() >= 1 && fitted.Height() >= 1)
            selection = fitted;
    }
    if (FFrame.Straightened() && !PictureTurn::Contains(FFrame, selection))
        return PictureTurn::LargestInside(FFrame,
                                          TPointF{(double(selection.Left) + selection.Right) / 2,
                                                  (double(selection.Top) + selection.Bottom) / 2},
                                          selection.Width(), selection.Height(), FConstraints);
    return selection;
}

// Limits a step from one selection to another to the content of a straightened picture; a straight
// picture has no empty corners, so the target passes unchanged. With move set the rectangle is
// shifted, otherwise resized.
TRect TCropEditor::Kept(const TRect& from, const TRect& to, bool move) const
{
    if (!FFrame.Straightened())
        return to;
    TRect r = PictureTurn::TowardsInside(FFrame, from, to, move);
    if (move && r != to) {
        // Stopped at an edge of the content: slides along it, across then down.
        r = PictureTurn::TowardsInside(FFrame, r, Rect(to.Left, r.Top, to.Right, r.Bottom), true);
        // Starts from where the step across ended, so a diagonal move blocked in one direction
        // still goes on in the other.
        r = PictureTurn::TowardsInside(FFrame, r, Rect(r.Left, to.Top, r.Right, to.Bottom), true);
    }
    // A new selection grows from an empty seed, so the result can still be empty; the current
    // selection then stays.
    return r.Width() >= 1 && r.Height() >= 1 ? r : FSelection;
}

bool TCropEditor::SetSelection(const TRect& r)
{
    if (!HasPicture())
        return false;
    // Clipped before anything is stored, so a rectangle entirely outside the picture returns false
    // and leaves the selection as it was.
    const TRect clipped = ClipToPicture(r, FPicture);
    if (clipped.Width() <= 0 || clipped.Height() <= 0)
        return false;
    Choose(Fitted(clipped));
    return true;
}

void TCropEditor::SelectAll()
{
    if (!HasPicture())
        return;
    FWanted = TWanted{TPointF{}, double(FFrame.Oriented.Width), double(FFrame.Oriented.Height)};
    FSelection = FromWanted(FWanted);
}

void TCropEditor::SetConstraints(const TCropConstraints& constraints)
{
    // The same constraints again (a face passes them on after every property) change nothing:
    // the selection obeys them already, and the one chosen before an angle shrank it stays.
    if (constraints.AspectRatio == FConstraints.AspectRatio && constraints.MinimumWidth == FConstraints.MinimumWidth &&
        constraints.MinimumHeight == FConstraints.MinimumHeight)
        return;
    FConstraints = constraints;
    // Goes through Choose, so a real change replaces the wanted selection as well: loosening the
    // constraints later does not bring back the larger one.
    if (HasPicture())
        Choose(Fitted(FSelection));
}

// ---------------------------------------------------------------------------------------------
// Zoom and pan

double TCropEditor::FitZoom() const
{
    return CropGeometry::FitZoom(FPicture, TSize{FViewport.Width(), FViewport.Height()});
}

// Clamped when read as well as when set, because the fit zoom that bounds it follows the sizes of
// the viewport and the picture, and these can change after SetZoom.
double TCropEditor::Zoom() const
{
    const double fit = FitZoom();
    return FFitted ? fit : ClampZoom(FZoom, fit);
}

void TCropEditor::SetZoom(double zoom)
{
    if (!HasPicture())
        return;
    FFitted = false;
    FZoom = ClampZoom(zoom, FitZoom());
    // Comes after FZoom is stored, since Center() clamps for the zoom in force.
    FCenter = Center();
}

void TCropEditor::FitToView()
{
    FFitted = true;
    FZoom = 0;
    FCenter = TPointF{FPicture.Width / 2.0, FPicture.Height / 2.0};
}

// Keeps the picture point under the given view position in place. With the viewport's middle at
// 400, the position at 600, the centre at 1000 and zoom 1, the point is 1200; at zoom 2 the centre
// becomes 1200 - 200 / 2 = 1100, which shows 1200 at 600 again. Near the picture's border the
// clamping of the centre wins and the point shifts.
void TCropEditor::ZoomAbout(double zoom, TPointF view)
{
    if (!HasPicture())
        return;
    // From the centre itself rather than the mapping, whose origin is rounded to a whole pixel:
    // a run of steps then never drifts.
    const double midX = FViewport.Left + FViewport.Width() / 2.0;
    const double midY = FViewport.Top + FViewport.Height() / 2.0;
    const double before = Zoom();
    const TPointF c = Center();
    const TPointF under{c.X + (view.X - midX) / before, c.Y + (view.Y - midY) / before};
    SetZoom(zoom);
    // Read back, because SetZoom may have clamped the value asked for.
    const double z = Zoom();
    SetCenter(TPointF{under.X - (view.X - midX) / z, under.Y - (view.Y - midY) / z});
}

TCropEditor::TPointF TCropEditor::Center() const
{
    return ClampCenter(FCenter, FPicture, TSize{FViewport.Width(), FViewport.Height()}, Zoom());
}

void TCropEditor::SetCenter(TPointF center)
{
    // NaN is unequal to itself, so this turns it away before it can settle in FCenter and spoil
    // every later mapping.
    if (!(center.X == center.X) || !(center.Y == center.Y))
        return;
    FCenter = ClampCenter(center, FPicture, TSize{FViewport.Width(), FViewport.Height()}, Zoom());
}

void TCropEditor::EnsureVisible(const TRect& r)
{
    const double z = Zoom();
    if (!HasPicture() || !(z > 0))
        return;
    const TPointF c = Center();
    // Moves the centre by the least that brings the range into view, or centres on a range too
    // long to fit. With the centre at 500 and half the view 100, a range from 650 to 680 gives
    // 580, its end on the view's edge.
    const auto axis = [](double center, double half, double low, double high) {
        if (high - low > 2 * half)
            return (low + high) / 2;
        if (low < center - half)
            return low + half;
        if (high > center + half)
            return high - half;
        return center;
    };
    SetCenter(TPointF{axis(c.X, FViewport.Width() / (2 * z), r.Left, r.Right),
                      axis(c.Y, FViewport.Height() / (2 * z), r.Top, r.Bottom)});
}

// The distances are in logical pixels of the view: at zoom 0.5, scrolling by 10 moves the centre
// by 20 picture pixels.
void TCropEditor::ScrollBy(double dx, double dy)
{
    const double z = Zoom();
    if (!(z > 0))
        return;
    const TPointF c = Center();
    SetCenter(TPointF{c.X + dx / z, c.Y + dy / z});
}

TCropEditor::TViewMap TCropEditor::Map() const
{
    return MapView(FViewport, FPicture, Zoom(), Center());
}

bool TCropEditor::Scrollable() const
{
    const double z = Zoom();
    // The tolerance absorbs rounding: at fit zoom the product may come out a hair above the
    // viewport's size, which must not count as scrollable.
    return FPicture.Width * z > FViewport.Width() + 1e-9 || FPicture.Height * z > FViewport.Height() + 1e-9;
}

// ---------------------------------------------------------------------------------------------
// The pointer

TToolHandles TCropEditor::HitEdges(TPointF p) const
{
    if (!HasPicture())
        return 0;
    const TViewMap m = Map();
    // Each axis is judged alone, so a corner yields two handles, and a line is caught along its
    // whole length, also beyond the selection. When the selection is so narrow that both lines are
    // within reach, the middle decides between them.
    const auto pick = [](double at, double low, double high, TToolHandles lowLine, TToolHandles highLine) {
        const bool nearLow = AbsOf(at - low) < Reach;
        const bool nearHigh = AbsOf(at - high) < Reach;
        if (nearLow && nearHigh)
            return at > (low + high) / 2 ? highLine : lowLine;
        return nearLow ? lowLine : nearHigh ? highLine : 0;
    };
    return pick(p.X, ViewX(m, FSelection.Left), ViewX(m, FSelection.Right), thLeft, thRight) |
           pick(p.Y, ViewY(m, FSelection.Top), ViewY(m, FSelection.Bottom), thTop, thBottom);
}

namespace {

TCropEditor::TShape EdgeShape(TToolHandles handles)
{
    using S = TCropEditor::TShape;
    switch (handles) {
    case thLeft:
    case thRight: return S::SizeWE;
    case thTop:
    case thBottom: return S::SizeNS;
    case thLeft | thTop:
    case thRight | thBottom: return S::SizeNWSE;
    default: return S::SizeNESW;
    }
}

} // namespace

// Edges come before the inside, and the inside before the outside. Press starts its drag from this
// same answer, so the pointer's shape and the drag that follows agree.
TCropEditor::TShape TCropEditor::ShapeAt(TPointF p) const
{
    if (!HasPicture())
        return TShape::Arrow;
    if (const TToolHandles handles = HitEdges(p))
        return EdgeShape(handles);
    const TViewMap m = Map();
    const bool inside = p.X > ViewX(m, FSelection.Left) && p.X < ViewX(m, FSelection.Right) &&
                        p.Y > ViewY(m, FSelection.Top) && p.Y < ViewY(m, FSelection.Bottom);
    if (inside)
        return FOptions.MoveSelection ? TShape::OpenHand : TShape::Arrow;
    // A new selection starts only on the content of a turned picture.
    if (FFrame.Straightened() &&
        !PictureTurn::ContainsPoint(FFrame, TPointF{double(NearestBoundary(p.X, m.OriginX, m.Zoom, 0, FPicture.Width)),
                                                    double(NearestBoundary(p.Y, m.OriginY, m.Zoom, 0, FPicture.Height))}))
        return TShape::Arrow;
    return FOptions.NewSelection ? TShape::Cross : TShape::Arrow;
}

TCropEditor::TShape TCropEditor::DragShape() const
{
    switch (FDrag) {
    case TDrag::Edges: return EdgeShape(FDragHandles);
    case TDrag::Move:
    case TDrag::Pan: return TShape::ClosedHand;
    case TDrag::New: return TShape::Cross;
    default: return TShape::Arrow;
    }
}

bool TCropEditor::Press(TPointF p, bool pan)
{
    if (!HasPicture() || FDrag != TDrag::None)
        return false;
    const TViewMap m = Map();
    // ApplyDrag works from these values at every step instead of from the step before, so rounding
    // does not add up and moving the pointer back undoes the change. Cancel restores the selection
    // from them.
    FPressView = p;
    FPointer = p;
    FPressPicture = TPointF{PictureX(m, p.X), PictureY(m, p.Y)};
    FPressCenter = Center();
    FPressSelection = FSelection;
    FPressWanted = FWanted;
    FDragHandles = 0;
    if (pan) {
        FDrag = TDrag::Pan;
        return false;
    }
    FDragHandles = HitEdges(p);
    const TShape shape = ShapeAt(p);
    if (FDragHandles != 0)
        FDrag = TDrag::Edges;
    else if (shape == TShape::OpenHand)
        FDrag = TDrag::Move;
    else if (shape == TShape::Cross) {
        FDrag = TDrag::New;
        FPressBoundary = TPoint{NearestBoundary(p.X, m.OriginX, m.Zoom, 0, FPicture.Width),
                                NearestBoundary(p.Y, m.OriginY, m.Zoom, 0, FPicture.Height)};
    }
    return Editing();
}

void TCropEditor::MoveTo(TPointF p)
{
    // Remembered because AutoScroll applies the drag again without a new pointer event.
    FPointer = p;
    if (FDrag != TDrag::None)
        ApplyDrag();
}

void TCropEditor::ApplyDrag()
{
    const TViewMap m = Map();
    const TPointF p = FPointer;
    const int32_t w = FPicture.Width;
    const int32_t h = FPicture.Height;
    const int32_t bx = NearestBoundary(p.X, m.OriginX, m.Zoom, 0, w);
    const int32_t by = NearestBoundary(p.Y, m.OriginY, m.Zoom, 0, h);
    const bool constrained = Constrained(FConstraints);
    switch (FDrag) {
    case TDrag::Pan:
        // Measured in view pixels from the press, as the mapping itself moves with a pan. At zoom
        // 0.5, dragging 50 to the right moves the centre 100 picture pixels to the left.
        SetCenter(TPointF{FPressCenter.X - (p.X - FPressView.X) / m.Zoom,
                          FPressCenter.Y - (p.Y - FPressView.Y) / m.Zoom});
        return;
    case TDrag::Move: {
        const TRect s = FPressSelection;
        // Measured in picture coordinates, so the selection stays with the pointer when
        // auto-scroll shifts the view. The limits keep its size: a selection from 20 to 60 in a
        // picture 100 wide moves by -20 to 40.
        const int64_t dx = ClampOf(RoundOf(PictureX(m, p.X) - FPressPicture.X), -int64_t{s.Left}, int64_t{w} - s.Right);
        const int64_t dy = ClampOf(RoundOf(PictureY(m, p.Y) - FPressPicture.Y), -int64_t{s.Top}, int64_t{h} - s.Bottom);
        Choose(Kept(s, Rect(static_cast<int32_t>(s.Left + dx), static_cast<int32_t>(s.Top + dy),
                            static_cast<int32_t>(s.Right + dx), static_cast<int32_t>(s.Bottom + dy)),
                    true));
        return;
    }
    case TDrag::Edges: {
        const TRect s = FPressSelection;
        if (constrained) {
            Choose(Kept(s,
                        SelectionOfMargins(ConstrainedDragMargins(Whole(FPicture), MarginsOfSelection(s, FPicture), 1.0,
                                                                  FConstraints, FDragHandles, bx, by),
                                           FPicture),
                        false));
            return;
        }
        TRect r = s;
        if (FDragHandles & thLeft)
            SpanTo(bx, s.Right, w, r.Left, r.Right);
        else if (FDragHandles & thRight)
            SpanTo(bx, s.Left, w, r.Left, r.Right);
        if (FDragHandles & thTop)
            SpanTo(by, s.Bottom, h, r.Top, r.Bottom);
        else if (FDragHandles & thBottom)
            SpanTo(by, s.Top, h, r.Top, r.Bottom);
        Choose(Kept(s, r, false));
        return;
    }
    case TDrag::New: {
        const TPoint b0 = FPressBoundary;
        if (constrained) {
            // Picked anew at each step from the side of the starting point the pointer is on, so
            // the selection flips over as the pointer crosses it.
            const TToolHandles handles = (bx >= b0.X ? thRight : thLeft) | (by >= b0.Y ? thBottom : thTop);
            const TRect seed = Rect(b0.X, b0.Y, b0.X, b0.Y);
            const TRect grown = SelectionOfMargins(
                ConstrainedDragMargins(Whole(FPicture), MarginsOfSelection(seed, FPicture), 1.0, FConstraints, handles, bx, by),
                FPicture);
            // A seed the rules could not grow (a minimum larger than the picture): the whole picture.
            if (grown.Width() <= 0 || grown.Height() <= 0)
                Choose(Fitted(Whole(FPicture)));
            else
                Choose(Kept(seed, grown, false));
            return;
        }
        TRect r;
        SpanTo(bx, b0.X, w, r.Left, r.Right);
        SpanTo(by, b0.Y, h, r.Top, r.Bottom);
        Choose(Kept(Rect(b0.X, b0.Y, b0.X, b0.Y), r, false));
        return;
    }
    case TDrag::None: return;
    }
}

bool TCropEditor::Release()
{
    // Read before FDrag is cleared, as the answer depends on it. The selection needs no commit;
    // the last step of the drag already stored it.
    const bool edit = Editing();
    FDrag = TDrag::None;
    FDragHandles = 0;
    return edit;
}

bool TCropEditor::Cancel()
{
    if (!Editing())
        return false;
    // Both are restored directly. Choose would derive FWanted from the selection and lose a larger
    // one that an angle had shrunk. The view stays where auto-scroll left it.
    FSelection = FPressSelection;
    FWanted = FPressWanted;
    FDrag = TDrag::None;
    FDragHandles = 0;
    return true;
}

// Takes one step per call and returns false once there is nothing left to do: no edit, the pointer
// within the viewport, or the view at its limit.
bool TCropEditor::AutoScroll()
{
    if (!Editing() || !Scrollable())
        return false;
    const auto overshoot = [](double at, int32_t low, int32_t high) {
        return at < low ? at - low : at > high ? at - high : 0.0;
    };
    const double dx = overshoot(FPointer.X, FViewport.Left, FViewport.Right);
    const double dy = overshoot(FPointer.Y, FViewport.Top, FViewport.Bottom);
    if (dx == 0 && dy == 0)
        return false;
    const TPointF before = Center();
    // The added pixel keeps a small overshoot moving: 1 pixel past the edge scrolls by 1.5, and 20
    // pixels by 11.
    ScrollBy(dx * AutoScrollRate + (dx > 0 ? 1 : dx < 0 ? -1 : 0), dy * AutoScrollRate + (dy > 0 ? 1 : dy < 0 ? -1 : 0));
    if (Center() == before)
        return false;
    // The pointer stands still but the picture has moved beneath it, so the dragged edge has to
    // catch up.
    ApplyDrag();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Keys

bool TCropEditor::Key(TKey key, bool large, bool edge)
{
    if (key == TKey::Home) {
        SelectAll();
        return true;
    }
    if (!HasPicture())
        return true;
    const double z = Zoom();
    const int64_t tenDisplayPixels = z > 0 ? RoundOf(10 / z) : 10;
    // A large step is ten pixels on screen but never under ten of the picture: zoom 0.25 gives 40,
    // while zoom 4 gives 3, raised to 10.
    const int32_t step = large ? static_cast<int32_t>(ClampOf(tenDisplayPixels, 10, INT32_MAX)) : 1;
    const int32_t dx = key == TKey::Left ? -step : key == TKey::Right ? step : 0;
    const int32_t dy = key == TKey::Up ? -step : key == TKey::Down ? step : 0;
    // With edge set only the right or bottom edge moves; all four handles together move the
    // selection as a whole.
    const TToolHandles handles = edge ? (dx != 0 ? thRight : thBottom) : (thLeft | thRight | thTop | thBottom);
    const TRect whole = Whole(FPicture);
    const TRect margins = MarginsOfSelection(FSelection, FPicture);
    TRect moved = Constrained(FConstraints)
                      ? SelectionOfMargins(ConstrainedMoveMargins(whole, margins, 1.0, FConstraints, handles, dx, dy), FPicture)
                      : SelectionOfMargins(MoveMargins(whole, margins, handles, dx, dy), FPicture);
    // A single edge stops one pixel short of its partner.
    if (moved.Right <= moved.Left)
        moved.Right = moved.Left + 1;
    if (moved.Bottom <= moved.Top)
        moved.Bottom = moved.Top + 1;
    // An unchanged size marks a move, which may slide along the content's edge; anything else is
    // treated as a resize.
    Choose(Kept(FSelection, moved, moved.Width() == FSelection.Width() && moved.Height() == FSelection.Height()));
    return true;
}

// ---------------------------------------------------------------------------------------------
// The loupe

TCropEditor::TLoupe TCropEditor::Loupe(const TRect& bounds) const
{
    TLoupe loupe;
    // Shown only while an edge is dragged and the picture is reduced, when one view pixel covers
    // more than one picture pixel.
    if (FDrag != TDrag::Edges || !FOptions.Loupe || !(Zoom() < 1))
        return loupe;
    const TViewMap m = Map();
    loupe.Focus = TPointF{(FDragHandles & thLeft)    ? double(FSelection.Left)
                          : (FDragHandles & thRight) ? double(FSelection.Right)
                                                     : PictureX(m, FPointer.X),
                          (FDragHandles & thTop)      ? double(FSelection.Top)
                          : (FDragHandles & thBottom) ? double(FSelection.Bottom)
                                                      : PictureY(m, FPointer.Y)};
    const int32_t px = static_cast<int32_t>(FloorOf(FPointer.X));
    const int32_t py = static_cast<int32_t>(FloorOf(FPointer.Y));
    loupe.Frame = LoupeFrame(TPoint{px, py}, bounds, LoupeSide);
    const int32_t left = loupe.Frame.Left;
    const int32_t top = loupe.Frame.Top;
    // Whole logical pixels for the origin, so boundaries fall on the same pixels at every step.
    loupe.Map = TViewMap{LoupeZoom, FloorOf(left + LoupeSide / 2.0 - loupe.Focus.X * LoupeZoom),
                         FloorOf(top + LoupeSide / 2.0 - loupe.Focus.Y * LoupeZoom)};
    // Where the frame could not be placed clear of the pointer, the loupe stays hidden instead of
    // covering the spot being worked on.
    const bool covers = px >= loupe.Frame.Left && px < loupe.Frame.Right && py >= loupe.Frame.Top && py < loupe.Frame.Bottom;
    loupe.Visible = !covers;
    return loupe;
}

#include "CropEditor.h"

#include "CropMath.h"

using namespace CropGeometry;

namespace {

// Within reach of a line, as the control's lines are.
constexpr double Reach = 4;
// How far past the viewport's edge the pointer must be for one step of auto-scroll to move one
// logical pixel.
constexpr double AutoScrollRate = 0.5;

double AbsOf(double v) { return v < 0 ? -v : v; }

int64_t RoundOf(double v) { return static_cast<int64_t>(FloorOf(v + 0.5)); }

TRect Whole(TSize picture) { return Rect(0, 0, picture.Width, picture.Height); }

// One axis of a free edge drag: the moving boundary against the fixed one, at least one pixel.
void SpanTo(int32_t moving, int32_t fixed, int32_t extent, int32_t& low, int32_t& high)
{
    if (moving == fixed) {
        // Against the fixed edge, the pixel on the side the edge came from.
        low = fixed;
        high = fixed + 1;
        if (high > extent) {
            low = extent - 1;
            high = extent;
        }
        return;
    }
    low = moving < fixed ? moving : fixed;
    high = moving < fixed ? fixed : moving;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The picture and the selection

void TCropEditor::SetPicture(TSize picture)
{
    FPicture = picture.Width > 0 && picture.Height > 0 ? picture : TSize{};
    FDrag = TDrag::None;
    FDragHandles = 0;
    FFitted = true;
    FZoom = 0;
    FCenter = TPointF{FPicture.Width / 2.0, FPicture.Height / 2.0};
    FSelection = HasPicture() ? Fitted(Whole(FPicture)) : TRect{};
}

TRect TCropEditor::Fitted(TRect selection) const
{
    if (!Constrained(FConstraints))
        return selection;
    return SelectionOfMargins(FitMargins(Whole(FPicture), MarginsOfSelection(selection, FPicture), 1.0, FConstraints),
                              FPicture);
}

bool TCropEditor::SetSelection(const TRect& r)
{
    if (!HasPicture())
        return false;
    const TRect clipped = ClipToPicture(r, FPicture);
    if (clipped.Width() <= 0 || clipped.Height() <= 0)
        return false;
    FSelection = Fitted(clipped);
    return true;
}

void TCropEditor::SelectAll()
{
    if (HasPicture())
        FSelection = Fitted(Whole(FPicture));
}

void TCropEditor::SetConstraints(const TCropConstraints& constraints)
{
    FConstraints = constraints;
    if (HasPicture())
        FSelection = Fitted(FSelection);
}

// ---------------------------------------------------------------------------------------------
// Zoom and pan

double TCropEditor::FitZoom() const
{
    return CropGeometry::FitZoom(FPicture, TSize{FViewport.Width(), FViewport.Height()});
}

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
    FCenter = Center();
}

void TCropEditor::FitToView()
{
    FFitted = true;
    FZoom = 0;
    FCenter = TPointF{FPicture.Width / 2.0, FPicture.Height / 2.0};
}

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
    const double z = Zoom();
    SetCenter(TPointF{under.X - (view.X - midX) / z, under.Y - (view.Y - midY) / z});
}

TCropEditor::TPointF TCropEditor::Center() const
{
    return ClampCenter(FCenter, FPicture, TSize{FViewport.Width(), FViewport.Height()}, Zoom());
}

void TCropEditor::SetCenter(TPointF center)
{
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
    return FPicture.Width * z > FViewport.Width() + 1e-9 || FPicture.Height * z > FViewport.Height() + 1e-9;
}

// ---------------------------------------------------------------------------------------------
// The pointer

TToolHandles TCropEditor::HitEdges(TPointF p) const
{
    if (!HasPicture())
        return 0;
    const TViewMap m = Map();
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
    FPressView = p;
    FPointer = p;
    FPressPicture = TPointF{PictureX(m, p.X), PictureY(m, p.Y)};
    FPressCenter = Center();
    FPressSelection = FSelection;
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
        SetCenter(TPointF{FPressCenter.X - (p.X - FPressView.X) / m.Zoom,
                          FPressCenter.Y - (p.Y - FPressView.Y) / m.Zoom});
        return;
    case TDrag::Move: {
        const TRect s = FPressSelection;
        const int64_t dx = ClampOf(RoundOf(PictureX(m, p.X) - FPressPicture.X), -int64_t{s.Left}, int64_t{w} - s.Right);
        const int64_t dy = ClampOf(RoundOf(PictureY(m, p.Y) - FPressPicture.Y), -int64_t{s.Top}, int64_t{h} - s.Bottom);
        FSelection = Rect(static_cast<int32_t>(s.Left + dx), static_cast<int32_t>(s.Top + dy),
                          static_cast<int32_t>(s.Right + dx), static_cast<int32_t>(s.Bottom + dy));
        return;
    }
    case TDrag::Edges: {
        const TRect s = FPressSelection;
        if (constrained) {
            FSelection = SelectionOfMargins(ConstrainedDragMargins(Whole(FPicture), MarginsOfSelection(s, FPicture), 1.0,
                                                                   FConstraints, FDragHandles, bx, by),
                                            FPicture);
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
        FSelection = r;
        return;
    }
    case TDrag::New: {
        const TPoint b0 = FPressBoundary;
        if (constrained) {
            const TToolHandles handles = (bx >= b0.X ? thRight : thLeft) | (by >= b0.Y ? thBottom : thTop);
            const TRect seed = Rect(b0.X, b0.Y, b0.X, b0.Y);
            FSelection = SelectionOfMargins(ConstrainedDragMargins(Whole(FPicture), MarginsOfSelection(seed, FPicture),
                                                                   1.0, FConstraints, handles, bx, by),
                                            FPicture);
            // A seed the rules could not grow (a minimum larger than the picture): the whole picture.
            if (FSelection.Width() <= 0 || FSelection.Height() <= 0)
                FSelection = Fitted(Whole(FPicture));
            return;
        }
        TRect r;
        SpanTo(bx, b0.X, w, r.Left, r.Right);
        SpanTo(by, b0.Y, h, r.Top, r.Bottom);
        FSelection = r;
        return;
    }
    case TDrag::None: return;
    }
}

bool TCropEditor::Release()
{
    const bool edit = Editing();
    FDrag = TDrag::None;
    FDragHandles = 0;
    return edit;
}

bool TCropEditor::Cancel()
{
    if (!Editing())
        return false;
    FSelection = FPressSelection;
    FDrag = TDrag::None;
    FDragHandles = 0;
    return true;
}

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
    ScrollBy(dx * AutoScrollRate + (dx > 0 ? 1 : dx < 0 ? -1 : 0), dy * AutoScrollRate + (dy > 0 ? 1 : dy < 0 ? -1 : 0));
    if (Center() == before)
        return false;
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
    const int32_t step = large ? static_cast<int32_t>(ClampOf(tenDisplayPixels, 10, INT32_MAX)) : 1;
    const int32_t dx = key == TKey::Left ? -step : key == TKey::Right ? step : 0;
    const int32_t dy = key == TKey::Up ? -step : key == TKey::Down ? step : 0;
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
    FSelection = moved;
    return true;
}

// ---------------------------------------------------------------------------------------------
// The loupe

TCropEditor::TLoupe TCropEditor::Loupe(const TRect& bounds) const
{
    TLoupe loupe;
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
    const bool covers = px >= loupe.Frame.Left && px < loupe.Frame.Right && py >= loupe.Frame.Top && py < loupe.Frame.Bottom;
    loupe.Visible = !covers;
    return loupe;
}

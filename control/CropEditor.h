// TCropEditor: the interaction model of a crop held in picture pixels, below every face that
// shows one: the selection, hit testing, drags (edges, a move, a new selection, a pan), keys,
// zoom, pan and the loupe. It knows nothing of widgets: a face hands it pointer positions in its
// logical pixels and keys, and paints what it reads back.
//
// The selection is the only truth. It lies inside the picture and is at least 1 by 1 (or the
// minimum size where one is set); a resize, a zoom or a pan never changes it.
//
// A turned picture (PictureTurn) is edited in its frame: Picture() is the frame's size and the
// selection lies in the frame's pixels, inside the turned content. A quarter turn or a mirror
// takes the selection with the picture; a change of the straightening angle keeps its centre and
// shape and shrinks it as far as the content asks, from the selection last chosen, so that an
// angle taken back gives that selection back.
#pragma once

#include "CropGeometry.h"
#include "CropView.h"
#include "PictureTurn.h"
#include "base/Types.h"

#include <cstdint>

class TCropEditor {
public:
    using TPointF = CropGeometry::TPointF;
    using TViewMap = CropGeometry::TViewMap;

    enum class TDrag { None, Edges, Move, New, Pan };
    enum class TShape { Arrow, SizeWE, SizeNS, SizeNWSE, SizeNESW, OpenHand, ClosedHand, Cross };
    enum class TKey { Left, Right, Up, Down, Home };

    // What the user may do beyond dragging the lines.
    struct TOptions {
        bool MoveSelection = true; // drag inside the selection moves it
        bool NewSelection = true;  // drag outside it and away from the lines draws a new one
        bool Loupe = true;
    };

    // Logical pixels of the loupe's side, and its magnification in logical pixels per picture pixel.
    static constexpr int32_t LoupeSide = 120;
    static constexpr double LoupeZoom = 6;
    // The factor of one zoom step.
    static constexpr double ZoomStep = 1.4142135623730951;

    const TOptions& Options() const { return FOptions; }
    void SetOptions(const TOptions& options) { FOptions = options; }

    // A new picture as stored (0 by 0 for none), shown at the turn set: all of it selected (at
    // an angle the largest part of its shape inside the content), fitted to the view, any drag
    // dropped.
    void SetPicture(TSize picture);
    // The frame of the turned picture; the stored picture's size where it is not turned.
    TSize Picture() const { return FPicture; }
    // The stored picture's size.
    TSize Stored() const { return FFrame.Stored; }
    const PictureTurn::TFrame& Frame() const { return FFrame; }
    // Degrees clockwise, any value, and a mirror before the turn; a drag is dropped. Kept for
    // the pictures that follow.
    void SetTurn(double rotation, bool mirrored);
    // The rotation normalised into (-180, 180], and the mirror.
    double Rotation() const { return FRotation; }
    bool Mirrored() const { return FMirrored; }
    bool HasPicture() const { return FPicture.Width > 0 && FPicture.Height > 0; }
    // Where the picture is shown, in the face's logical pixels.
    void SetViewport(const TRect& viewport) { FViewport = viewport; }
    const TRect& Viewport() const { return FViewport; }

    // The selection in picture pixels; (0, 0, 0, 0) without a picture.
    const TRect& Selection() const { return FSelection; }
    // The rectangle put in order and clipped to the picture, then fitted to the constraints;
    // false, and nothing changes, when nothing of it lies inside the picture.
    bool SetSelection(const TRect& r);
    void SelectAll();
    const CropGeometry::TCropConstraints& Constraints() const { return FConstraints; }
    // The selection is fitted to new constraints about its centre.
    void SetConstraints(const CropGeometry::TCropConstraints& constraints);

    // The zoom at which the picture fits the view, never above 1.
    double FitZoom() const;
    // Logical pixels per picture pixel: the fitted zoom until a zoom is set, then that zoom kept
    // between the fitted one and MaxZoom.
    double Zoom() const;
    bool Fitted() const { return FFitted; }
    void SetZoom(double zoom);
    void FitToView();
    // A new zoom with the picture point under a view position kept under it.
    void ZoomAbout(double zoom, TPointF view);
    // The picture point at the view's centre, kept where the view shows the most picture.
    TPointF Center() const;
    void SetCenter(TPointF center);
    // Scrolls as little as it takes to show a picture rectangle (its middle where it is larger).
    void EnsureVisible(const TRect& r);
    // Scrolls by logical pixels of the view.
    void ScrollBy(double dx, double dy);
    TViewMap Map() const;
    // The picture is larger than the view along some axis.
    bool Scrollable() const;

    // The lines within reach of a pointer: of two parallel lines in reach, the nearer.
    TToolHandles HitEdges(TPointF p) const;
    TShape ShapeAt(TPointF p) const;
    TShape DragShape() const;

    // A left press, or with pan a press that pans (Space held, the middle button). True when it
    // starts an edit of the selection.
    bool Press(TPointF p, bool pan);
    void MoveTo(TPointF p);
    // Ends the drag; true when it was an edit.
    bool Release();
    // Ends an edit with the selection as it was at the press; true when there was one.
    bool Cancel();
    TDrag Drag() const { return FDrag; }
    bool Editing() const { return FDrag == TDrag::Edges || FDrag == TDrag::Move || FDrag == TDrag::New; }
    TToolHandles DragHandles() const { return FDragHandles; }
    // While an edit holds the pointer past the viewport's edge of a scrollable view: one step of
    // scrolling towards it, the drag applied again. False when nothing scrolled.
    bool AutoScroll();

    // Arrows move the selection one picture pixel, with large ten display pixels' worth (at least
    // ten picture pixels); with edge the right or bottom edge alone; Home selects all. True when
    // the key is one of these.
    bool Key(TKey key, bool large, bool edge);

    struct TLoupe {
        bool Visible = false;
        TRect Frame;     // logical pixels of the face
        TViewMap Map;    // the picture inside the frame
        TPointF Focus;   // the picture point at its centre: the moving corner or edge
    };
    // The loupe while an edge or corner is dragged and a picture pixel is smaller than a logical
    // pixel: beside the pointer, never under it, inside the bounds.
    TLoupe Loupe(const TRect& bounds) const;

private:
    // The selection as last chosen: its centre relative to the oriented picture's (as if the
    // frame were not turned) and its extents.
    struct TWanted {
        TPointF Center;
        double Width = 0;
        double Height = 0;
    };

    void ApplyDrag();
    TRect Fitted(TRect selection) const;
    // The selection taken and kept as chosen.
    void Choose(const TRect& selection);
    TWanted WantedOf(const TRect& selection) const;
    // The wanted selection in the frame, fitted to the constraints and the content.
    TRect FromWanted(const TWanted& wanted) const;
    // From a selection inside the content towards another, as far as the content lets it.
    TRect Kept(const TRect& from, const TRect& to, bool move) const;

    TOptions FOptions;
    TSize FPicture;
    PictureTurn::TFrame FFrame;
    double FRotation = 0;
    bool FMirrored = false;
    TWanted FWanted;
    TRect FViewport;
    TRect FSelection;
    CropGeometry::TCropConstraints FConstraints;
    bool FFitted = true;
    double FZoom = 0;
    TPointF FCenter;

    TDrag FDrag = TDrag::None;
    TToolHandles FDragHandles = 0;
    TRect FPressSelection;
    TWanted FPressWanted;
    TPointF FPressView;
    TPointF FPressPicture;
    TPointF FPressCenter;
    TPoint FPressBoundary;
    TPointF FPointer;
};

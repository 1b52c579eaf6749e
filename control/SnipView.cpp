#include "SnipView.h"

#include "CropGeometry.h"
#include "CropView.h"
#include "base/Messages.h"
#include "base/SysUtils.h"
#include "graphics/Icon.h"
#include "graphics/Metafile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace CropGeometry;

namespace {

// The smallest width and height the control accepts.
constexpr int32_t MinimumSize = 50;

// Puts a flag back to the value it had when the guard was made, also when an exception passes.
class TFlagRestorer {
public:
    TFlagRestorer(bool& flag, bool value) : FFlag(flag), FSaved(flag) { FFlag = value; }
    TFlagRestorer(const TFlagRestorer&) = delete;
    TFlagRestorer& operator=(const TFlagRestorer&) = delete;
    ~TFlagRestorer() { FFlag = FSaved; }

private:
    bool& FFlag;
    bool FSaved;
};

// Bottom - Top or Right - Left, negative ones as 0 and too large ones left for the bitmap to refuse.
int32_t ClampedExtent(int32_t from, int32_t to)
{
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{to} - from, 0, INT32_MAX));
}

// Paints white everything of the bitmap outside the rectangle.
void WhitenOutside(TBitmap& bitmap, const TRect& keep)
{
    TCanvas& canvas = bitmap.Canvas();
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(clWhite);
    const int32_t w = bitmap.Width();
    const int32_t h = bitmap.Height();
    canvas.FillRect(Rect(0, 0, w, std::max(keep.Top, 0)));
    canvas.FillRect(Rect(0, std::min(keep.Bottom, h), w, h));
    canvas.FillRect(Rect(0, 0, std::max(keep.Left, 0), h));
    canvas.FillRect(Rect(std::min(keep.Right, w), 0, w, h));
}

TCropConstraints ConstraintsOf(const TSnipView& view)
{
    return TCropConstraints{view.AspectRatio(), view.MinimumCropSize().Width, view.MinimumCropSize().Height};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and destruction

TSnipView::TSnipView(TComponent* owner) : TGraphicControl(owner)
{
    SetControlStyle(ControlStyle() | csReplicatable);

    FPicture = std::make_unique<TPicture>();
    FPicture->SetOnChange([this](TPicture* sender) { PictureChanged(sender); });

    OnResize = [this](TObject* sender) { UpdateLayout(sender); };

    // Each goes through SetBounds and so through CanResize and the resize event: the first makes
    // the control 50 by 100, since its width is still 0. The thumbnail does not exist yet; with no
    // picture and no border the display has no size, so neither layout update rebuilds it.
    SetHeight(100);
    SetWidth(100);

    FThumbnail = std::make_unique<TBitmap>();
    FBorderWidth = 3;
    FImageRect = Rect(0, 0, 0, 0);
    FToolMargins = Rect(20, 20, 20, 20);
    FToolColor = clRed;
    FToolWidth = 1;
    FHoverHandles = 0;
    FDragging = false;
    SetNoFlicker(false);
}

TSnipView::~TSnipView()
{
    // The hook points into this object; the base class must not call it while it is torn down.
    OnResize = nullptr;
    FPicture.reset();
    FThumbnail.reset();
}

// ---------------------------------------------------------------------------------------------
// The picture

void TSnipView::SetPicture(const TPicture* value)
{
    if (value && dynamic_cast<const TMetafile*>(value->Graphic()))
        throw EInvalidGraphic(Messages::VectorGraphicError);
    // Runs PictureChanged through the picture's change notification.
    FPicture->Assign(value);
    if (OnResize)
        OnResize(this);
    ResetTool();
}

void TSnipView::PictureChanged(TPicture*)
{
    if (AutoSize() && FPicture->Width() > 0 && FPicture->Height() > 0)
        SetBounds(Left(), Top(), FPicture->Width(), FPicture->Height());

    if (TGraphic* graphic = FPicture->Graphic()) {
        // Icons and metafiles keep their transparency. For any other graphic that was transparent
        // this reports a change, and this handler runs once more, nested, before going on.
        if (!dynamic_cast<TMetafile*>(graphic) && !dynamic_cast<TIcon*>(graphic))
            graphic->SetTransparent(false);

        // Decided here only: a later resize leaves the flag as it is. A picture of no size is laid
        // out as none and draws nothing, so it is measured as none too and never makes the
        // control opaque.
        const bool shows = PictureShows();
        const TRect d = DestRect(shows ? FPicture->Width() : 0, shows ? FPicture->Height() : 0, ClientWidth(),
                                 ClientHeight(), FBorder, FBorderWidth);
        const bool coversControl = d.Left <= 0 && d.Top <= 0 && d.Right >= Width() && d.Bottom >= Height();
        if (!graphic->Transparent() && coversControl)
            SetControlStyle(ControlStyle() | csOpaque);
        else
            SetControlStyle(ControlStyle() & ~csOpaque);

        if (DoPaletteChange() && FDrawing)
            Update();
    } else {
        SetControlStyle(ControlStyle() & ~csOpaque);
    }

    // A graphic that reports a change while Paint draws it into the thumbnail must not discard the
    // layout that Paint is using, nor ask for yet another repaint.
    if (!FDrawing) {
        FImageRect = Rect(0, 0, 0, 0);
        FScale = 0;
        FThumbnail->SetHeight(0);
        FThumbnail->SetWidth(0);
        ResetTool();
        Invalidate();
    }
}

bool TSnipView::DoPaletteChange()
{
    if (!Visible() || IsLoading())
        return false;
    TGraphic* graphic = FPicture->Graphic();
    if (!graphic || !graphic->PaletteModified())
        return false;
    if (graphic->Palette() == 0) {
        graphic->SetPaletteModified(false);
        return false;
    }
    // Without an active form with a window the request waits: PaletteModified stays set, so the
    // next change of the picture tries again.
    TCustomForm* form = GetParentForm();
    if (!form || !form->Active() || !form->HandleAllocated())
        return false;
    // Inside a paint the form realises the palette at once; otherwise the request is queued.
    if (FDrawing)
        form->Perform(WM_QUERYNEWPALETTE, 0, 0);
    else
        PostMessage(form, WM_QUERYNEWPALETTE, 0, 0);
    graphic->SetPaletteModified(false);
    return true;
}

uintptr_t TSnipView::GetPalette()
{
    const TGraphic* graphic = FPicture->Graphic();
    return graphic ? graphic->Palette() : 0;
}

// ---------------------------------------------------------------------------------------------
// Layout

void TSnipView::UpdateLayout(TObject*)
{
    const TLayoutInputs inputs{FPicture->Width(), FPicture->Height(), PictureShows(), ClientWidth(),
                               ClientHeight(),    Width(),            Height(),       FBorder,
                               FBorderWidth,      FToolWidth};
    const TLayoutUpdate update = UpdateLayoutStep(TLayoutState{FImageRect, FToolMargins, FScale}, inputs);
    // Stored before the rebuild, so that a rebuild that fails leaves the new layout in place with
    // a blank thumbnail until the next change of the display size.
    FImageRect = update.State.FImageRect;
    FToolMargins = update.State.FToolMargins;
    FScale = update.State.FScale;
    // The constraints hold through every change of the display size; before the rebuild, which may fail.
    if (update.ExtentsChanged) {
        FitTool();
        RebuildThumbnail();
    } else if (PictureShows() && ThumbnailOffDevice()) {
        RebuildThumbnail();
    }
}

TRect TSnipView::ThumbnailRect() const
{
    return Rect(FImageRect.Left, FImageRect.Top, FImageRect.Left + std::abs(FImageRect.Width()),
                FImageRect.Top + std::abs(FImageRect.Height()));
}

bool TSnipView::ThumbnailOffDevice()
{
    const TRect device = Canvas().DeviceRect(ThumbnailRect());
    return Canvas().DeviceRatio() != FThumbnailRatio || device.Width() != FThumbnailDevice.Width() ||
           device.Height() != FThumbnailDevice.Height();
}

void TSnipView::RebuildThumbnail()
{
    FThumbnail->SetHeight(0);
    FThumbnail->SetWidth(0);
    if (!PictureShows())
        return;
    // Built for the device pixels it will be drawn on, so that it lands on them one to one; a
    // rebuild that fails is not tried again until the next change.
    FThumbnailRatio = Canvas().DeviceRatio();
    FThumbnailDevice = Canvas().DeviceRect(ThumbnailRect());
    FThumbnail->SetHeight(std::abs(FThumbnailDevice.Height()));
    FThumbnail->SetWidth(std::abs(FThumbnailDevice.Width()));
    FThumbnail->Canvas().SetStretchMode(FSmoothing ? smAverage : smNearest);

    TGraphic* graphic = FPicture->Graphic();
    // Pixels held opaque in memory are exactly what the full-size temporary would hold once the
    // graphic is drawn on it, so they are stretched from where they lie: a rebuild then costs the
    // sampled pixels instead of a copy of the whole picture. The size is read after the decode,
    // which may report a change that empties the thumbnail, as the Draw of the temporary would.
    if (const TBitmap* pixels = graphic->OpaquePixelsForDrawing()) {
        FThumbnail->Canvas().StretchDraw(Rect(0, 0, FThumbnail->Width(), FThumbnail->Height()), pixels);
        return;
    }

    // The picture at its full size, freed on every path; transparent parts stay its white.
    const auto fullSize = std::make_unique<TBitmap>();
    fullSize->SetHeight(graphic->Height());
    fullSize->SetWidth(graphic->Width());
    fullSize->Canvas().Draw(0, 0, graphic);
    FThumbnail->Canvas().StretchDraw(Rect(0, 0, FThumbnail->Width(), FThumbnail->Height()), fullSize.get());
}

void TSnipView::ResetTool()
{
    FToolMargins = DefaultMargins(PictureShows(), Width(), Height(), FToolWidth);
    FitTool();
}

void TSnipView::FitTool()
{
    const TCropConstraints constraints = ConstraintsOf(*this);
    if (Constrained(constraints) && FScale > 0 && PictureShows())
        FToolMargins = FitMargins(FImageRect, FToolMargins, FScale, constraints);
    if (FDragging)
        FDragStartMargins = FToolMargins;
}

bool TSnipView::PictureShows() const
{
    const TGraphic* graphic = FPicture->Graphic();
    return PictureLaidOut(graphic && !graphic->Empty(), FPicture->Width(), FPicture->Height());
}

// ---------------------------------------------------------------------------------------------
// Property setters

void TSnipView::SetBorder(bool value)
{
    if (value == FBorder)
        return;
    FBorder = value;
    UpdateLayout(this);
    Invalidate();
}

void TSnipView::SetBorderWidth(int32_t value)
{
    if (value < 3 || value > 10)
        throw EInvalidArgument(Messages::BorderWidthError);
    if (value == FBorderWidth)
        return;
    FBorderWidth = value;
    UpdateLayout(this);
    Invalidate();
}

void TSnipView::SetToolWidth(int32_t value)
{
    if (value != 1 && value != 3 && value != 5)
        throw EInvalidArgument(Messages::ToolWidthError);
    if (value == FToolWidth)
        return;
    FToolWidth = value;
    // The margins stay; the new width enters them at the next ResetTool.
    Invalidate();
}

void TSnipView::SetToolColor(TColor value)
{
    if (value == FToolColor)
        return;
    FToolColor = value;
    Invalidate();
}

void TSnipView::SetNoFlicker(bool value)
{
    if (value == FNoFlicker)
        return;
    FNoFlicker = value;
    Invalidate();
}

void TSnipView::SetAspectRatio(double value)
{
    if (!(value >= 0) || std::isinf(value))
        throw EInvalidArgument(Messages::AspectRatioError);
    if (value == FAspectRatio)
        return;
    FAspectRatio = value;
    FitTool();
    Invalidate();
}

void TSnipView::SetMinimumCropSize(TSize value)
{
    if (value.Width < 0 || value.Height < 0)
        throw EInvalidArgument(Messages::MinimumCropSizeError);
    if (value == FMinimumCropSize)
        return;
    FMinimumCropSize = value;
    FitTool();
    Invalidate();
}

void TSnipView::SetGuides(bool value)
{
    if (value == FGuides)
        return;
    FGuides = value;
    Invalidate();
}

void TSnipView::SetShadeOutside(bool value)
{
    if (value == FShadeOutside)
        return;
    FShadeOutside = value;
    Invalidate();
}

void TSnipView::SetMoveSelection(bool value)
{
    FMoveSelection = value;
}

void TSnipView::SetNewSelection(bool value)
{
    FNewSelection = value;
}

void TSnipView::SetLoupe(bool value)
{
    if (value == FLoupe)
        return;
    FLoupe = value;
    Invalidate();
}

void TSnipView::SetSmoothing(bool value)
{
    if (value == FSmoothing)
        return;
    FSmoothing = value;
    // A discarded layout is rebuilt by the next layout update anyway.
    if (FScale != 0)
        RebuildThumbnail();
    Invalidate();
}

// ---------------------------------------------------------------------------------------------
// Sizes the platform asks for

bool TSnipView::CanResize(int32_t& newWidth, int32_t& newHeight)
{
    if (newWidth < MinimumSize)
        newWidth = MinimumSize;
    if (newHeight < MinimumSize)
        newHeight = MinimumSize;
    return true;
}

bool TSnipView::CanAutoSize(int32_t& newWidth, int32_t& newHeight)
{
    const int32_t pictureWidth = FPicture->Width();
    const int32_t pictureHeight = FPicture->Height();
    if (IsDesigning() && (pictureWidth <= 0 || pictureHeight <= 0))
        return true;
    const TAlign align = Align();
    if (align == alNone || align == alLeft || align == alRight)
        newWidth = pictureWidth;
    if (align == alNone || align == alTop || align == alBottom)
        newHeight = pictureHeight;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Painting

void TSnipView::Paint()
{
    TCanvas& canvas = Canvas();
    const int32_t w = Width();
    const int32_t h = Height();
    const int32_t b = FBorderWidth;

    // During a drag the old lines have been painted over instead, so nothing flickers.
    if (FNoFlicker && FDragHandles == 0) {
        canvas.Pen().SetColor(clBlack);
        canvas.Pen().SetStyle(psClear);
        canvas.Brush().SetStyle(bsSolid);
        canvas.Brush().SetColor(clBtnFace);
        canvas.Rectangle(0, 0, w, h);
    }

    // The pen width is left as the last DrawTool set it.
    if (IsDesigning() && !FBorder) {
        canvas.Pen().SetColor(clBlack);
        canvas.Pen().SetStyle(psDash);
        canvas.Brush().SetStyle(bsClear);
        canvas.Rectangle(0, 0, w, h);
    }

    // Restored rather than cleared, so that a nested Paint leaves the outer one's value.
    const TFlagRestorer drawing(FDrawing, true);

    if (FBorder) {
        canvas.Pen().SetStyle(psSolid);
        TRect outer = Rect(0, 0, w, h);
        Frame3D(canvas, outer, clBtnHighlight, clBtnShadow, 1);
        TRect inner = Rect(b - 1, b - 1, w - b + 1, h - b + 1);
        Frame3D(canvas, inner, clBtnShadow, clBtnHighlight, 1);
        // With NoFlicker on, the background fill has coloured the band between the frames.
        if (!FNoFlicker) {
            canvas.Pen().SetColor(clBtnFace);
            canvas.Brush().SetStyle(bsClear);
            for (int32_t i = 1; i <= b - 2; ++i)
                canvas.Rectangle(i, i, w - i, h - i);
        }
    }

    UpdateLayout(this);
    // At its own size on the device pixels that the display rectangle covers.
    if (FShadeOutside)
        FThumbnail->DrawShaded(canvas, ThumbnailRect(), SelectionRect(FImageRect, FToolMargins));
    else
        canvas.StretchDraw(ThumbnailRect(), FThumbnail.get());
    // Under the crop lines, which leave the pen as DrawTool promises.
    if (FGuides)
        DrawGuides(FToolColor);
    DrawTool(FToolColor);
    if (LoupeShows())
        DrawLoupe();
}

namespace {

constexpr int32_t LoupeSide = 120;
// Picture pixels across the loupe: six display pixels each.
constexpr int32_t LoupePixels = 20;

} // namespace

bool TSnipView::LoupeShows() const
{
    if (!FLoupe || !FDragging || FSelectionDrag != TSelectionDrag::None || !(FScale > 0) || !(FScale < 1) ||
        !PictureShows())
        return false;
    return FPicture->Graphic()->OpaquePixelsForDrawing() != nullptr;
}

TRect TSnipView::LoupeRect() const
{
    return LoupeFrame(FPointer, Rect(0, 0, Width(), Height()), LoupeSide);
}

void TSnipView::DrawLoupe()
{
    // The picture boundaries of the lines, as GetRegion maps them, or the pointer's picture pixel.
    const TRect region = SourceRegion(FImageRect, FToolMargins, FScale);
    const auto pointerAt = [this](int32_t v, int32_t origin) {
        return static_cast<int32_t>(std::floor((static_cast<double>(v) - origin) / FScale));
    };
    const int32_t fx = (FDragHandles & thLeft)    ? region.Left
                       : (FDragHandles & thRight) ? region.Right
                                                  : pointerAt(FPointer.X, FImageRect.Left);
    const int32_t fy = (FDragHandles & thTop)      ? region.Top
                       : (FDragHandles & thBottom) ? region.Bottom
                                                   : pointerAt(FPointer.Y, FImageRect.Top);
    const TBitmap* pixels = FPicture->Graphic()->OpaquePixelsForDrawing();
    // The pixels around the focus, white past the picture's edges, then stretched six times.
    TBitmap window;
    window.SetHeight(LoupePixels);
    window.SetWidth(LoupePixels);
    for (int32_t y = 0; y < LoupePixels; ++y) {
        const int64_t py = int64_t{fy} - LoupePixels / 2 + y;
        if (py < 0 || py >= pixels->Height())
            continue;
        uint32_t* row = window.ScanLine32(y);
        for (int32_t x = 0; x < LoupePixels; ++x) {
            const int64_t px = int64_t{fx} - LoupePixels / 2 + x;
            if (px >= 0 && px < pixels->Width())
                row[x] = 0xFF000000u | pixels->PixelRGB(static_cast<int32_t>(px), static_cast<int32_t>(py));
        }
    }
    TCanvas& canvas = Canvas();
    const TRect frame = LoupeRect();
    canvas.SetStretchMode(smNearest);
    canvas.StretchDraw(frame, &window);
    canvas.Pen().SetStyle(psSolid);
    canvas.Pen().SetWidth(1);
    canvas.Pen().SetColor(FToolColor);
    canvas.Brush().SetStyle(bsClear);
    const int32_t middleX = frame.Left + LoupeSide / 2;
    const int32_t middleY = frame.Top + LoupeSide / 2;
    if (FDragHandles & (thLeft | thRight)) {
        canvas.MoveTo(middleX, frame.Top);
        canvas.LineTo(middleX, frame.Bottom);
    }
    if (FDragHandles & (thTop | thBottom)) {
        canvas.MoveTo(frame.Left, middleY);
        canvas.LineTo(frame.Right, middleY);
    }
    canvas.Pen().SetColor(clBtnShadow);
    canvas.Rectangle(frame.Left, frame.Top, frame.Right, frame.Bottom);
}

void TSnipView::DrawTool(TColor color)
{
    TCanvas& canvas = Canvas();
    canvas.Pen().SetColor(color);
    canvas.Pen().SetWidth(FToolWidth);
    canvas.Pen().SetStyle(psSolid);
    canvas.Brush().SetStyle(bsClear);
    const TToolLines lines = ToolLines(FImageRect, FToolMargins, Width(), Height(), FBorder, FBorderWidth);
    for (const TSegment& line : {lines.Top, lines.Bottom, lines.Left, lines.Right}) {
        canvas.MoveTo(line.From.X, line.From.Y);
        canvas.LineTo(line.To.X, line.To.Y);
    }
}

void TSnipView::DrawGuides(TColor color)
{
    TCanvas& canvas = Canvas();
    canvas.Pen().SetColor(color);
    canvas.Pen().SetWidth(1);
    canvas.Pen().SetStyle(psDot);
    canvas.Brush().SetStyle(bsClear);
    const TToolLines guides = GuideLines(FImageRect, FToolMargins);
    for (const TSegment& line : {guides.Top, guides.Bottom, guides.Left, guides.Right}) {
        canvas.MoveTo(line.From.X, line.From.Y);
        canvas.LineTo(line.To.X, line.To.Y);
    }
}

// ---------------------------------------------------------------------------------------------
// Mouse interaction. None of these passes the event on: the control handles the mouse itself.

namespace {

bool InsideSelection(const TRect& selection, int32_t x, int32_t y)
{
    return x > selection.Left && x < selection.Right && y > selection.Top && y < selection.Bottom;
}

} // namespace

void TSnipView::MouseDown(TMouseButton button, TShiftState, int32_t x, int32_t y)
{
    // The lines grabbed are those the last idle move found, not those at the press position.
    if (button == mbLeft && FHoverHandles > 0 && FScale > 0) {
        FDragging = true;
        FDragHandles = FHoverHandles;
        FDragStartMargins = FToolMargins;
        FPointer = TPoint{x, y};
        return;
    }
    // Away from the lines, the opt-in drags of the whole selection; every line moves in them.
    if (button != mbLeft || FDragging || !(FScale > 0) || HitTest(FImageRect, FToolMargins, x, y) != 0)
        return;
    const bool inside = InsideSelection(SelectionRect(FImageRect, FToolMargins), x, y);
    if (inside ? !FMoveSelection : !FNewSelection)
        return;
    FSelectionDrag = inside ? TSelectionDrag::Move : TSelectionDrag::New;
    FDragging = true;
    FDragHandles = thLeft | thRight | thTop | thBottom;
    FDragStartMargins = FToolMargins;
    FPressPoint = TPoint{x, y};
    SetCursor(inside ? crHandClosed : crCross);
}

void TSnipView::MouseMove(TShiftState, int32_t x, int32_t y)
{
    if (!FDragging) {
        FHoverHandles = HitTest(FImageRect, FToolMargins, x, y);
        TCursor cursor = HandleCursor(FHoverHandles);
        if (FHoverHandles == 0 && FScale > 0 && (FMoveSelection || FNewSelection)) {
            const bool inside = InsideSelection(SelectionRect(FImageRect, FToolMargins), x, y);
            if (inside && FMoveSelection)
                cursor = crHandOpen;
            else if (!inside && FNewSelection)
                cursor = crCross;
        }
        SetCursor(cursor);
        return;
    }
    // The loupe, the guides and the lines are painted over in the background colour.
    if (FNoFlicker && LoupeShows()) {
        Canvas().Brush().SetStyle(bsSolid);
        Canvas().Brush().SetColor(clBtnFace);
        Canvas().FillRect(LoupeRect());
    }
    FPointer = TPoint{x, y};
    if (FNoFlicker && FGuides)
        DrawGuides(clBtnFace);
    if (FNoFlicker)
        DrawTool(clBtnFace);
    const TCropConstraints constraints = ConstraintsOf(*this);
    if (FSelectionDrag == TSelectionDrag::Move) {
        const TToolHandles all = thLeft | thRight | thTop | thBottom;
        FToolMargins = MoveMargins(FImageRect, FDragStartMargins, all, SaturateToInt32(int64_t{x} - FPressPoint.X),
                                   SaturateToInt32(int64_t{y} - FPressPoint.Y));
    } else if (FSelectionDrag == TSelectionDrag::New) {
        // A corner drag from an empty selection at the press, towards the pointer.
        const TToolHandles corner = (x >= FPressPoint.X ? thRight : thLeft) | (y >= FPressPoint.Y ? thBottom : thTop);
        const TRect seed = Rect(SaturateToInt32(int64_t{FPressPoint.X} - FImageRect.Left),
                                SaturateToInt32(int64_t{FPressPoint.Y} - FImageRect.Top),
                                SaturateToInt32(int64_t{FImageRect.Right} - FPressPoint.X),
                                SaturateToInt32(int64_t{FImageRect.Bottom} - FPressPoint.Y));
        FToolMargins = Constrained(constraints)
                           ? ConstrainedDragMargins(FImageRect, seed, FScale, constraints, corner, x, y)
                           : DragMargins(FImageRect, seed, corner, x, y);
    } else if (Constrained(constraints)) {
        FToolMargins = ConstrainedDragMargins(FImageRect, FDragStartMargins, FScale, constraints, FDragHandles, x, y);
    } else {
        FToolMargins = DragMargins(FImageRect, FToolMargins, FDragHandles, x, y);
    }
    if (FNoFlicker)
        Paint();
    else
        Invalidate();
}

void TSnipView::MouseUp(TMouseButton, TShiftState, int32_t, int32_t)
{
    // Any button ends a drag; the cursor stays until the next idle move sets it.
    FDragging = false;
    FHoverHandles = 0;
    FDragHandles = 0;
    FSelectionDrag = TSelectionDrag::None;
    FToolMargins = NormalizeMargins(FImageRect, FToolMargins);
    Invalidate();
}

// ---------------------------------------------------------------------------------------------
// Region extraction

std::unique_ptr<TBitmap> TSnipView::GetRegion() const
{
    if (FScale == 0)
        return nullptr;
    return RegionOf(SourceRegion(FImageRect, FToolMargins, FScale));
}

std::unique_ptr<TBitmap> TSnipView::RegionOf(const TRect& source) const
{
    // Until it is returned the result is freed with any exception that a later step raises.
    auto result = std::make_unique<TBitmap>();
    // Lines left crossed by the single-pass release give a negative width or height here; a
    // bitmap takes that as 0, so the result is an empty bitmap rather than a failure.
    result->SetHeight(ClampedExtent(source.Top, source.Bottom));
    result->SetWidth(ClampedExtent(source.Left, source.Right));
    const TRect dest = Rect(0, 0, result->Width(), result->Height());

    // The full-size temporary, the picture drawn on it and the copy of the source rectangle out
    // of it come down to one drawing: the picture drawn onto the result, shifted by the source
    // rectangle's corner, puts every pixel where the copy would. Pixels of the source rectangle
    // outside the picture keep the white of the new result, as the copy leaves them where the
    // temporary has no pixels.
    TGraphic* graphic = FPicture->Graphic();
    if (!graphic)
        return result;
    const int64_t offsetX = -int64_t{source.Left};
    const int64_t offsetY = -int64_t{source.Top};
    const int64_t pictureRight = offsetX + graphic->Width();
    const int64_t pictureBottom = offsetY + graphic->Height();
    if (offsetX >= dest.Right || pictureRight <= 0 || offsetY >= dest.Bottom || pictureBottom <= 0)
        return result;
    // Overlapping the result, the picture's corners lie within 32 bits.
    const TRect picture = Rect(static_cast<int32_t>(offsetX), static_cast<int32_t>(offsetY),
                               static_cast<int32_t>(pictureRight), static_cast<int32_t>(pictureBottom));
    if (const TBitmap* pixels = graphic->OpaquePixelsForDrawing()) {
        result->Canvas().Draw(picture.Left, picture.Top, pixels);
        return result;
    }
    // A graphic that must be rendered is rendered in place; anything it paints outside its own
    // bounds the temporary would have clipped away, so that goes back to white.
    result->Canvas().Draw(picture.Left, picture.Top, graphic);
    WhitenOutside(*result, picture);
    return result;
}

// ---------------------------------------------------------------------------------------------
// The crop rectangle in picture pixels

TRect TSnipView::CropRect() const
{
    return SourceRegion(FImageRect, FToolMargins, FScale);
}

void TSnipView::SetCropRect(const TRect& value)
{
    if (!(FScale > 0))
        throw EInvalidArgument(Messages::NoPictureError);
    TRect margins = MarginsForRegion(FImageRect, value, FPicture->Width(), FPicture->Height(), FScale);
    // A set ratio or minimum holds here as after a drag.
    const TCropConstraints constraints = ConstraintsOf(*this);
    if (Constrained(constraints))
        margins = FitMargins(FImageRect, margins, FScale, constraints);
    if (margins == FToolMargins)
        return;
    FToolMargins = margins;
    Invalidate();
}

void TSnipView::MoveCropLines(TToolHandles handles, int32_t dx, int32_t dy)
{
    if (!(FScale > 0))
        return;
    const TCropConstraints constraints = ConstraintsOf(*this);
    const TRect margins = Constrained(constraints)
                              ? ConstrainedMoveMargins(FImageRect, FToolMargins, FScale, constraints, handles, dx, dy)
                              : MoveMargins(FImageRect, FToolMargins, handles, dx, dy);
    if (margins == FToolMargins)
        return;
    FToolMargins = margins;
    Invalidate();
}

void TSnipView::ResetCropLines()
{
    ResetTool();
    Invalidate();
}

bool TSnipView::CancelDrag()
{
    if (!FDragging)
        return false;
    FToolMargins = FDragStartMargins;
    FDragging = false;
    FHoverHandles = 0;
    FDragHandles = 0;
    FSelectionDrag = TSelectionDrag::None;
    Invalidate();
    return true;
}

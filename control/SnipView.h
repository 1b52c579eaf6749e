// TSnipView: a windowless control that shows a picture scaled to fit, carries four crop lines the
// user drags with the mouse, and hands out the picture pixels between them (GetRegion).
#pragma once

#include "base/Types.h"
#include "controls/Controls.h"
#include "graphics/Bitmap.h"
#include "graphics/Picture.h"

#include <cstdint>
#include <memory>

class TSnipView : public TGraphicControl {
public:
    explicit TSnipView(TComponent* owner);
    ~TSnipView() override;

    bool Border() const { return FBorder; }
    void SetBorder(bool value);
    int32_t BorderWidth() const { return FBorderWidth; }
    // 3 to 10; raises EInvalidArgument otherwise.
    void SetBorderWidth(int32_t value);
    bool NoFlicker() const { return FNoFlicker; }
    void SetNoFlicker(bool value);
    // Always the same, owned object; load into it or assign through SetPicture.
    TPicture* Picture() const { return FPicture.get(); }
    // Copies the picture's graphic (null empties it); raises EInvalidGraphic for a metafile.
    void SetPicture(const TPicture* value);
    // Display pixels per picture pixel, in logical pixels at any device ratio; 0 while no picture
    // is laid out.
    double Scale() const { return FScale; }
    TColor ToolColor() const { return FToolColor; }
    void SetToolColor(TColor value);
    int32_t ToolWidth() const { return FToolWidth; }
    // 1, 3 or 5; raises EInvalidArgument otherwise.
    void SetToolWidth(int32_t value);
    // Width over height of the region in picture pixels; 0, the default, leaves it free. A new
    // ratio fits the selection to it about its centre. Raises EInvalidArgument for a negative,
    // infinite or NaN value.
    double AspectRatio() const { return FAspectRatio; }
    void SetAspectRatio(double value);
    // In picture pixels; 0 by 0, the default, sets none. While a ratio or a minimum is set the
    // lines stay inside the picture and never cross. Raises EInvalidArgument for a negative side.
    TSize MinimumCropSize() const { return FMinimumCropSize; }
    void SetMinimumCropSize(TSize value);
    // Rule-of-thirds guides inside the selection, dotted in ToolColor, shown whenever this is on.
    bool Guides() const { return FGuides; }
    void SetGuides(bool value);
    // The picture outside the selection drawn at half strength.
    bool ShadeOutside() const { return FShadeOutside; }
    void SetShadeOutside(bool value);
    // Off: each thumbnail pixel is the picture pixel under its centre. On: the mean of the picture
    // pixels whose centres it covers (a box filter over whole pixels).
    bool Smoothing() const { return FSmoothing; }
    void SetSmoothing(bool value);
    // Off by default. On: a left drag inside the selection, away from the lines, moves it whole,
    // its size kept, stopped at the display's edges (an open hand, closed while dragging).
    bool MoveSelection() const { return FMoveSelection; }
    void SetMoveSelection(bool value);
    // Off by default. On: a left drag outside the selection and away from every line draws a new
    // one from the press, under a set AspectRatio and MinimumCropSize.
    bool NewSelection() const { return FNewSelection; }
    void SetNewSelection(bool value);
    // Off by default. On: while a line is dragged and Scale is below 1, a magnifier of 120 by 120
    // pixels beside the pointer shows the picture around the moving line at 6 pixels a picture
    // pixel, the line at the boundary GetRegion cuts at. For pictures held as pixels (not
    // metafiles).
    bool Loupe() const { return FLoupe; }
    void SetLoupe(bool value);

    // The picture pixels between the crop lines as a new bitmap owned by the caller; null while
    // Scale is 0. Where the lines reach past the picture's edges the bitmap is white; crossed
    // lines give a bitmap of width or height 0. Changes nothing in the control.
    std::unique_ptr<TBitmap> GetRegion() const;
    // Any rectangle of picture pixels as GetRegion takes its own: a new bitmap of its size, white
    // where it reaches past the picture; needs no layout.
    std::unique_ptr<TBitmap> RegionOf(const TRect& source) const;

    uintptr_t GetPalette() override;

    // The rectangle of picture pixels that GetRegion takes; (0, 0, 0, 0) while Scale is 0.
    TRect CropRect() const;
    // Places the lines so that GetRegion takes the rectangle, where the thumbnail grid holds
    // lines for its edges, otherwise the nearest one containing it, clamped to the picture; then
    // fitted to a set AspectRatio and MinimumCropSize as a new ratio fits the selection.
    // Raises EInvalidArgument while no picture is laid out.
    void SetCropRect(const TRect& value);
    // Moves the lines of the mask by thumbnail pixels, as MoveMargins does, or while a ratio or a
    // minimum is set as ConstrainedMoveMargins does; nothing while no picture is laid out.
    void MoveCropLines(TToolHandles handles, int32_t dx, int32_t dy);
    // Puts the lines where a new picture puts them.
    void ResetCropLines();
    // Ends a drag with the lines where they were at its press, as Esc does where the host passes
    // it on (a graphic control takes no keys); false, and nothing changes, without a drag.
    bool CancelDrag();

protected:
    bool CanResize(int32_t& newWidth, int32_t& newHeight) override;
    bool CanAutoSize(int32_t& newWidth, int32_t& newHeight) override;
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;

private:
    // Tests read the state through this class; it exists only in the test sources.
    friend struct TSnipViewInspector;

    void PictureChanged(TPicture* sender);
    bool DoPaletteChange();
    void UpdateLayout(TObject* sender);
    void RebuildThumbnail();
    void ResetTool();
    void DrawTool(TColor color);
    void DrawGuides(TColor color);
    bool LoupeShows() const;
    TRect LoupeRect() const;
    void DrawLoupe();
    // Makes the selection obey AspectRatio and MinimumCropSize while a picture is laid out.
    void FitTool();
    // The picture holds a graphic with a positive size, the one test the layout uses as well: a
    // graphic that claims not to be empty but reports a width or height of 0 counts as none.
    bool PictureShows() const;
    // The thumbnail's place in control coordinates, and whether it was built for other device
    // pixels than that place covers now (another screen, or a fractional ratio's rounding).
    TRect ThumbnailRect() const;
    bool ThumbnailOffDevice();

    // Zero-filled, as a new instance of a platform class starts; the constructor sets the rest in
    // its order.
    std::unique_ptr<TPicture> FPicture;
    bool FDrawing = false;
    TRect FImageRect;
    std::unique_ptr<TBitmap> FThumbnail;
    TColor FToolColor = 0;
    int32_t FToolWidth = 0;
    int32_t FBorderWidth = 0;
    TRect FToolMargins;
    bool FBorder = false;
    double FScale = 0;
    bool FNoFlicker = false;
    TToolHandles FHoverHandles = 0;
    bool FDragging = false;
    TToolHandles FDragHandles = 0;
    double FAspectRatio = 0;
    TSize FMinimumCropSize;
    bool FGuides = false;
    bool FShadeOutside = false;
    // Constrained drags are measured from the margins at the press, so that nothing drifts.
    TRect FDragStartMargins;
    bool FSmoothing = false;
    bool FMoveSelection = false;
    bool FNewSelection = false;
    // What a press away from the lines started, and where.
    enum class TSelectionDrag { None, Move, New } FSelectionDrag = TSelectionDrag::None;
    TPoint FPressPoint;
    bool FLoupe = false;
    // The pointer at the last drag step, where the loupe sits.
    TPoint FPointer;
    // The device ratio and size the thumbnail was last built for.
    double FThumbnailRatio = 1;
    TRect FThumbnailDevice;
};

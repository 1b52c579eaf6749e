// A drawing surface with a pen and a brush, drawing pixel-exact on 32-bit pixels.
#pragma once

#include "Types.h"

#include <cstddef>
#include <cstdint>

class TGraphic;

// 32-bit pixels 0xAARRGGBB, premultiplied; everything our drawing writes is opaque (alpha 0xFF).
struct TSurface {
    uint32_t* Bits = nullptr;
    int32_t Width = 0;
    int32_t Height = 0;
    ptrdiff_t Stride = 0; // in pixels

    uint32_t* Row(int32_t y) const { return Bits + static_cast<ptrdiff_t>(y) * Stride; }
    bool Empty() const { return Bits == nullptr || Width <= 0 || Height <= 0; }
};

// Whoever holds the pixels a canvas draws on: a bitmap, or a control's area on the screen.
class TCanvasOwner {
public:
    virtual ~TCanvasOwner() = default;
    // The pixels to draw on, writable; may allocate or detach shared pixels.
    virtual TSurface AcquireSurface() = 0;
    // The same, for a caller that is about to overwrite every pixel of the area (in surface
    // coordinates, not yet clipped): what the pixels there hold until then need not be prepared.
    virtual TSurface AcquireSurfaceFor(const TRect& area)
    {
        (void)area;
        return AcquireSurface();
    }
    // Called after drawing touched the given rectangle (already clipped to the surface).
    virtual void SurfaceChanged(const TRect& area) { (void)area; }
};

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };

class TPen {
public:
    TColor Color() const { return FColor; }
    void SetColor(TColor value) { FColor = value; }
    int32_t Width() const { return FWidth; }
    void SetWidth(int32_t value) { FWidth = value < 1 ? 1 : value; }
    TPenStyle Style() const { return FStyle; }
    void SetStyle(TPenStyle value) { FStyle = value; }

private:
    TColor FColor = clBlack;
    int32_t FWidth = 1;
    TPenStyle FStyle = psSolid;
};

class TBrush {
public:
    TColor Color() const { return FColor; }
    void SetColor(TColor value) { FColor = value; }
    TBrushStyle Style() const { return FStyle; }
    void SetStyle(TBrushStyle value) { FStyle = value; }

private:
    TColor FColor = clWhite;
    TBrushStyle FStyle = bsSolid;
};

class TCanvas {
public:
    explicit TCanvas(TCanvasOwner* owner) : FOwner(owner) {}
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    // The pen and brush keep their settings from one call to the next.
    TPen& Pen() { return FPen; }
    TBrush& Brush() { return FBrush; }
    TPoint PenPos() const { return FPenPos; }

    // Outline with the pen and fill with the brush, columns X1..X2-1 and rows Y1..Y2-1;
    // with a clear pen the fill stops one pixel short on the right and at the bottom.
    void Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
    // Fills columns Left..Right-1, rows Top..Bottom-1 with the brush; no outline.
    void FillRect(const TRect& r);
    void MoveTo(int32_t x, int32_t y);
    // A line of the pen's width, centred on the path, the end point left out.
    void LineTo(int32_t x, int32_t y);

    // Draws the graphic at its own size with its top-left pixel at (x, y).
    void Draw(int32_t x, int32_t y, const TGraphic* graphic);
    // Draws the graphic scaled into the rectangle (nearest-pixel for bitmaps).
    void StretchDraw(const TRect& rect, const TGraphic* graphic);
    // Copies source pixels of another canvas; stretches by nearest pixel when the sizes differ.
    void CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect);

    TColor Pixel(int32_t x, int32_t y);
    void SetPixel(int32_t x, int32_t y, TColor color);

    // The pixels under the canvas; for graphics that draw themselves.
    TSurface Surface() { return FOwner ? FOwner->AcquireSurface() : TSurface{}; }
    // For a graphic that will overwrite every pixel of the area; see TCanvasOwner.
    TSurface SurfaceFor(const TRect& area) { return FOwner ? FOwner->AcquireSurfaceFor(area) : TSurface{}; }
    // Tells the owner that pixels changed outside the canvas's own operations.
    void Changed(const TRect& area);

private:
    void FillSpan(const TSurface& s, int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint32_t pixel);
    void PenDot(const TSurface& s, int64_t x, int64_t y, uint32_t pixel, TRect& dirty);
    void StrokeLine(const TSurface& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t pixel,
                    TRect& dirty, int32_t& dashPhase);

    TCanvasOwner* FOwner = nullptr;
    TPen FPen;
    TBrush FBrush;
    TPoint FPenPos;
};

// The platform's 3-D frame: pen width 1, Right and Bottom taken in by one, then width rings of
// top colour (left and top edges) and bottom colour (right and bottom edges), shrinking by one each.
// The rectangle comes back shrunk by the width on every side.
void Frame3D(TCanvas& canvas, TRect& rect, TColor topColor, TColor bottomColor, int32_t width);

// Nearest-pixel sampling shared by every stretch: source index for destination index i.
// Samples at pixel centres, as a drop-rows-and-columns reduction does.
inline int32_t NearestSourceIndex(int64_t i, int64_t destExtent, int64_t sourceExtent)
{
    return static_cast<int32_t>(((2 * i + 1) * sourceExtent) / (2 * destExtent));
}

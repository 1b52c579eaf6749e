// A drawing surface with a pen and a brush, drawing pixel-exact on 32-bit pixels.
#pragma once

#include "base/Types.h"

#include <cstddef>
#include <cstdint>
#include <string>

class TGraphic;

// How logical coordinates map to device pixels. A logical coordinate v of a surface placed at
// Origin in its window lies at device edge (Origin + v) times the ratio, rounded half up, less
// the edge of Origin itself: Qt places and sizes a widget so. A logical pixel covers the device
// pixels between its two edges. At ratio 1 the identity.
struct TDeviceGrid {
    double Ratio = 1;
    int32_t OriginX = 0;
    int32_t OriginY = 0;

    int64_t X(int64_t v) const;
    int64_t Y(int64_t v) const;
    // The device pixels a logical rectangle covers (saturated to 32 bits).
    TRect Map(const TRect& logical) const;
    // The logical pixels that touch a rectangle of device pixels.
    TRect Cover(const TRect& device) const;
    // How many logical columns or rows reach into so many device ones.
    int64_t LogicalWidth(int64_t deviceWidth) const;
    int64_t LogicalHeight(int64_t deviceHeight) const;

    friend bool operator==(const TDeviceGrid&, const TDeviceGrid&) = default;
};

// 32-bit pixels 0xAARRGGBB, premultiplied; everything our drawing writes is opaque (alpha 0xFF).
struct TSurface {
    uint32_t* Bits = nullptr;
    int32_t Width = 0;
    int32_t Height = 0;
    ptrdiff_t Stride = 0; // in pixels
    // A canvas draws in logical coordinates; these are device pixels on this grid.
    TDeviceGrid Grid;

    uint32_t* Row(int32_t y) const { return Bits + static_cast<ptrdiff_t>(y) * Stride; }
    bool Empty() const { return Bits == nullptr || Width <= 0 || Height <= 0; }
    // Cuts the device pixels from (x0, y0) to (x1, y1) to the surface, in 64 bits so that no edge
    // overflows; false when none of them lies on it.
    bool Clip(int64_t& x0, int64_t& y0, int64_t& x1, int64_t& y1) const;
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
    // Called after drawing touched the given rectangle (already clipped to the surface), in
    // logical coordinates.
    virtual void SurfaceChanged(const TRect& area) { (void)area; }
    // The device grid of the surface, as AcquireSurface will report it.
    virtual TDeviceGrid DeviceGrid() const { return TDeviceGrid{}; }
};

// How a bitmap drawn scaled onto a canvas picks its pixels: the source pixel under each target
// pixel's centre, or the mean of the source pixels whose centres the target pixel covers (the pixel
// under its centre where it covers none, as when enlarging).
enum TStretchMode { smNearest, smAverage };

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

using TFontStyles = int;
constexpr TFontStyles fsBold = 1;
constexpr TFontStyles fsItalic = 2;
constexpr TFontStyles fsUnderline = 4;
constexpr TFontStyles fsStrikeOut = 8;

constexpr uint8_t ANSI_CHARSET = 0;
constexpr uint8_t DEFAULT_CHARSET = 1;

struct TFont {
    std::string Name = "MS Sans Serif";
    // Negative: the height of the characters in pixels, without the internal leading.
    int32_t Height = -11;
    TColor Color = clWindowText;
    uint8_t Charset = DEFAULT_CHARSET;
    TFontStyles Style = 0;
    friend bool operator==(const TFont&, const TFont&) = default;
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
    // For bitmaps drawn scaled onto this canvas; smNearest unless set.
    TStretchMode StretchMode() const { return FStretchMode; }
    void SetStretchMode(TStretchMode value) { FStretchMode = value; }

    // Everything is drawn in logical coordinates onto the device pixels they cover; a bitmap whose
    // size is that of the device rectangle it is drawn into lands one to one.
    TDeviceGrid DeviceGrid() const { return FOwner ? FOwner->DeviceGrid() : TDeviceGrid{}; }
    double DeviceRatio() const { return DeviceGrid().Ratio; }
    TRect DeviceRect(const TRect& logical) const { return DeviceGrid().Map(logical); }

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
    // Tells the owner that pixels changed outside the canvas's own operations (logical area).
    void Changed(const TRect& area);

private:
    // Fills the device pixels of logical columns x1..x2-1 and rows y1..y2-1, clipped to the
    // surface; gives back the device rectangle filled.
    TRect FillSpan(const TSurface& s, int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint32_t pixel);
    // Draws a graphic that knows nothing of device ratios at device resolution, over what the
    // surface shows there.
    void DrawOnDevicePixels(const TRect& rect, TGraphic* graphic);
    void PenDot(const TSurface& s, int64_t x, int64_t y, uint32_t pixel, TRect& dirty);
    void StrokeLine(const TSurface& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t pixel,
                    TRect& dirty, int32_t& dashPhase);

    TCanvasOwner* FOwner = nullptr;
    TPen FPen;
    TBrush FBrush;
    TPoint FPenPos;
    TStretchMode FStretchMode = smNearest;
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

// Destination pixel i of a scaling covers the centres of source pixels FirstCoveredSource(i) to
// FirstCoveredSource(i + 1) - 1 (none, when enlarging, if both are equal).
inline int32_t FirstCoveredSource(int64_t i, int64_t destExtent, int64_t sourceExtent)
{
    // The smallest j with (j + 1/2) * destExtent >= i * sourceExtent.
    const int64_t numerator = 2 * i * sourceExtent - destExtent;
    if (numerator <= 0)
        return 0;
    return static_cast<int32_t>((numerator + 2 * destExtent - 1) / (2 * destExtent));
}

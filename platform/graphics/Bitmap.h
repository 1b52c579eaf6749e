// A raster picture in memory, with a canvas on its pixels.
#pragma once

#include "graphics/Canvas.h"
#include "graphics/Graphic.h"

#include <memory>
#include <vector>

enum TPixelFormat { pf8bit, pf32bit };

class QImage;

class TBitmap : public TGraphic, public TCanvasOwner {
public:
    TBitmap();
    ~TBitmap() override;

    int32_t Width() const override { return FWidth; }
    // A new size keeps the pixels that still fit; new pixels are white.
    void SetWidth(int32_t value);
    int32_t Height() const override { return FHeight; }
    void SetHeight(int32_t value);
    void SetSize(int32_t width, int32_t height);

    // pf32bit is the display's format (0xFFRRGGBB); pf8bit indexes a palette of up to 256 colours.
    TPixelFormat PixelFormat() const { return FPixelFormat; }
    void SetPixelFormat(TPixelFormat value);

    // The palette of a pf8bit bitmap as 0x00RRGGBB entries.
    std::vector<uint32_t> PaletteColors() const;
    void SetPaletteColors(const std::vector<uint32_t>& colors);
    uintptr_t Palette() const override;

    // A drawing surface on the pixels; using it turns a pf8bit bitmap into pf32bit.
    TCanvas& Canvas();

    // Rows of pixels, top-down. ScanLine32 needs pf32bit, ScanLine8 pf8bit; both detach shared pixels.
    uint32_t* ScanLine32(int32_t y);
    uint8_t* ScanLine8(int32_t y);
    const uint32_t* ConstScanLine32(int32_t y) const;
    const uint8_t* ConstScanLine8(int32_t y) const;
    // Bytes from one row to the next.
    ptrdiff_t BytesPerLine() const;

    // The colour of one pixel as 0x00RRGGBB, whatever the format; (0, 0, 0) outside.
    uint32_t PixelRGB(int32_t x, int32_t y) const;

    void Draw(TCanvas& canvas, const TRect& rect) override;
    // Draws into rect as the canvas's StretchDraw does, with every pixel outside lit (canvas
    // coordinates) at half strength. A bitmap the size of rect's device pixels takes one pass over
    // the pixels and no copy of the bitmap.
    void DrawShaded(TCanvas& canvas, const TRect& rect, const TRect& lit);
    void LoadFromBytes(const uint8_t* data, size_t size) override;
    void Assign(const TGraphic& source) override;
    std::unique_ptr<TGraphic> Clone() const override;
    const TBitmap* OpaquePixels() override;

    // Bitmaps alive in this process; tests use it to find leaks.
    static int64_t LiveCount();

private:
    // The pixels as a Qt image, reached from outside only through these two (graphics/QtBridge.h).
    struct TImpl;
    friend const QImage& BitmapImage(const TBitmap& bitmap);
    friend void SetBitmapImage(TBitmap& bitmap, QImage image);

    // The canvas draws straight on the pixels.
    TSurface AcquireSurface() override;
    TSurface AcquireSurfaceFor(const TRect& area) override;
    void Resize(int32_t width, int32_t height);

    std::unique_ptr<TImpl> FImpl;
    std::unique_ptr<TCanvas> FCanvas;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    TPixelFormat FPixelFormat = pf32bit;
};

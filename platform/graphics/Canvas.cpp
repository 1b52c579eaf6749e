#include "graphics/Canvas.h"

#include "base/SystemColors.h"
#include "graphics/Bitmap.h"
#include "graphics/Graphic.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

TRect Union(const TRect& a, const TRect& b)
{
    if (a.Right <= a.Left || a.Bottom <= a.Top)
        return b;
    if (b.Right <= b.Left || b.Bottom <= b.Top)
        return a;
    return Rect(std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
                std::max(a.Bottom, b.Bottom));
}

int64_t RoundedEdge(int64_t v, double ratio)
{
    return static_cast<int64_t>(std::floor(static_cast<double>(v) * ratio + 0.5));
}

// Logical coordinate v of an axis whose origin lies at the given logical place, in device pixels.
int64_t DeviceEdge(int64_t v, int32_t origin, double ratio)
{
    if (ratio == 1)
        return v;
    return RoundedEdge(v + origin, ratio) - RoundedEdge(origin, ratio);
}

// The logical pixel that covers device pixel d: the last one whose device edge is at or before d.
int64_t LogicalPixel(int64_t d, int32_t origin, double ratio)
{
    if (ratio == 1)
        return d;
    int64_t x = static_cast<int64_t>(std::floor(static_cast<double>(d) / ratio));
    while (DeviceEdge(x + 1, origin, ratio) <= d)
        ++x;
    while (DeviceEdge(x, origin, ratio) > d)
        --x;
    return x;
}

// How many logical pixels reach into so many device pixels.
int64_t LogicalExtent(int64_t device, int32_t origin, double ratio)
{
    return device <= 0 ? 0 : LogicalPixel(device - 1, origin, ratio) + 1;
}

// On and off runs of the dashed styles, in pixels, for a one-pixel pen.
struct DashPattern {
    int runs[6];
    int count;
};

DashPattern PatternFor(TPenStyle style)
{
    switch (style) {
    case psDash: return {{18, 6}, 2};
    case psDot: return {{3, 3}, 2};
    case psDashDot: return {{9, 6, 3, 6}, 4};
    case psDashDotDot: return {{9, 3, 3, 3, 3, 3}, 6};
    default: return {{1}, 1};
    }
}

// Every pattern above repeats after this many pixels.
constexpr int64_t DashPeriod = 24;

bool DashOn(TPenStyle style, int32_t phase)
{
    const DashPattern p = PatternFor(style);
    if (p.count == 1)
        return true;
    int total = 0;
    for (int i = 0; i < p.count; ++i)
        total += p.runs[i];
    int pos = phase % total;
    for (int i = 0; i < p.count; ++i) {
        if (pos < p.runs[i])
            return i % 2 == 0;
        pos -= p.runs[i];
    }
    return true;
}

} // namespace

int64_t TDeviceGrid::X(int64_t v) const
{
    return DeviceEdge(v, OriginX, Ratio);
}

int64_t TDeviceGrid::Y(int64_t v) const
{
    return DeviceEdge(v, OriginY, Ratio);
}

TRect TDeviceGrid::Map(const TRect& logical) const
{
    if (Ratio == 1)
        return logical;
    return Rect(SaturateToInt32(X(logical.Left)), SaturateToInt32(Y(logical.Top)), SaturateToInt32(X(logical.Right)),
                SaturateToInt32(Y(logical.Bottom)));
}

TRect TDeviceGrid::Cover(const TRect& device) const
{
    if (Ratio == 1 || device.Right <= device.Left || device.Bottom <= device.Top)
        return device;
    return Rect(SaturateToInt32(LogicalPixel(device.Left, OriginX, Ratio)),
                SaturateToInt32(LogicalPixel(device.Top, OriginY, Ratio)),
                SaturateToInt32(LogicalExtent(device.Right, OriginX, Ratio)),
                SaturateToInt32(LogicalExtent(device.Bottom, OriginY, Ratio)));
}

int64_t TDeviceGrid::LogicalWidth(int64_t deviceWidth) const
{
    return LogicalExtent(deviceWidth, OriginX, Ratio);
}

int64_t TDeviceGrid::LogicalHeight(int64_t deviceHeight) const
{
    return LogicalExtent(deviceHeight, OriginY, Ratio);
}

void TCanvas::Changed(const TRect& area)
{
    if (FOwner && area.Right > area.Left && area.Bottom > area.Top)
        FOwner->SurfaceChanged(area);
}

bool TSurface::Clip(int64_t& x0, int64_t& y0, int64_t& x1, int64_t& y1) const
{
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, Width);
    y1 = std::min<int64_t>(y1, Height);
    return x0 < x1 && y0 < y1;
}

TRect TCanvas::FillSpan(const TSurface& s, int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint32_t pixel)
{
    x1 = s.Grid.X(x1);
    y1 = s.Grid.Y(y1);
    x2 = s.Grid.X(x2);
    y2 = s.Grid.Y(y2);
    if (!s.Clip(x1, y1, x2, y2))
        return TRect{};
    for (int64_t y = y1; y < y2; ++y)
        std::fill(s.Row(static_cast<int32_t>(y)) + x1, s.Row(static_cast<int32_t>(y)) + x2, pixel);
    return Rect(static_cast<int32_t>(x1), static_cast<int32_t>(y1), static_cast<int32_t>(x2), static_cast<int32_t>(y2));
}

void TCanvas::FillRect(const TRect& r)
{
    if (FBrush.Style() == bsClear)
        return;
    const TSurface s = Surface();
    if (s.Empty())
        return;
    Changed(s.Grid.Cover(FillSpan(s, r.Left, r.Top, r.Right, r.Bottom, ColorToPixel(FBrush.Color()))));
}

void TCanvas::Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (x2 < x1)
        std::swap(x1, x2);
    if (y2 < y1)
        std::swap(y1, y2);
    const TSurface s = Surface();
    if (s.Empty())
        return;
    const bool clearPen = FPen.Style() == psClear;
    if (FBrush.Style() != bsClear) {
        const uint32_t fill = ColorToPixel(FBrush.Color());
        if (clearPen)
            FillSpan(s, x1, y1, int64_t{x2} - 1, int64_t{y2} - 1, fill);
        else
            FillSpan(s, x1, y1, x2, y2, fill);
    }
    if (!clearPen && x2 > x1 && y2 > y1) {
        // The outline runs along the outermost pixels, a pen of width w centred on them.
        const uint32_t pixel = ColorToPixel(FPen.Color());
        TRect dirty{};
        int32_t phase = 0;
        const int32_t r = x2 - 1;
        const int32_t b = y2 - 1;
        StrokeLine(s, x1, y1, r, y1, pixel, dirty, phase);
        StrokeLine(s, r, y1, r, b, pixel, dirty, phase);
        StrokeLine(s, r, b, x1, b, pixel, dirty, phase);
        StrokeLine(s, x1, b, x1, y1, pixel, dirty, phase);
    }
    const int32_t logicalWidth = SaturateToInt32(s.Grid.LogicalWidth(s.Width));
    const int32_t logicalHeight = SaturateToInt32(s.Grid.LogicalHeight(s.Height));
    Changed(Rect(std::max(x1, 0), std::max(y1, 0), std::min(x2, logicalWidth), std::min(y2, logicalHeight)));
}

void TCanvas::MoveTo(int32_t x, int32_t y)
{
    FPenPos = TPoint{x, y};
}

void TCanvas::LineTo(int32_t x, int32_t y)
{
    const TPoint from = FPenPos;
    FPenPos = TPoint{x, y};
    if (FPen.Style() == psClear)
        return;
    const TSurface s = Surface();
    if (s.Empty())
        return;
    TRect dirty{};
    int32_t phase = 0;
    StrokeLine(s, from.X, from.Y, x, y, ColorToPixel(FPen.Color()), dirty, phase);
    Changed(s.Grid.Cover(dirty));
}

// One dot of the pen: a square of the pen's width centred on the path pixel. The dirty rectangle
// collects device pixels.
void TCanvas::PenDot(const TSurface& s, int64_t x, int64_t y, uint32_t pixel, TRect& dirty)
{
    const int64_t w = FPen.Width();
    const int64_t x1 = x - (w - 1) / 2;
    const int64_t y1 = y - (w - 1) / 2;
    dirty = Union(dirty, FillSpan(s, x1, y1, x1 + w, y1 + w, pixel));
}

// Draws from (x1, y1) towards (x2, y2), leaving out the end point.
void TCanvas::StrokeLine(const TSurface& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t pixel,
                         TRect& dirty, int32_t& dashPhase)
{
    const int64_t dx = std::llabs(int64_t{x2} - x1);
    const int64_t dy = std::llabs(int64_t{y2} - y1);
    // The desktop's pens draw dashes only one pixel wide; a wider dashed pen draws solid.
    const bool solid = FPen.Style() == psSolid || FPen.Style() == psInsideFrame || FPen.Width() > 1;
    if (solid && (dx == 0 || dy == 0)) {
        // Axis-parallel lines are spans with flat ends: the hot path of the crop lines.
        const int64_t w = FPen.Width();
        const int64_t off = (w - 1) / 2;
        int64_t ax1, ax2, ay1, ay2;
        if (dy == 0) {
            ax1 = x2 >= x1 ? x1 : int64_t{x2} + 1;
            ax2 = x2 >= x1 ? x2 : int64_t{x1} + 1;
            ay1 = y1 - off;
            ay2 = ay1 + w;
        } else {
            ay1 = y2 >= y1 ? y1 : int64_t{y2} + 1;
            ay2 = y2 >= y1 ? y2 : int64_t{y1} + 1;
            ax1 = x1 - off;
            ax2 = ax1 + w;
        }
        if (dx == 0 && dy == 0)
            return;
        dirty = Union(dirty, FillSpan(s, ax1, ay1, ax2, ay2, pixel));
        return;
    }
    // The pixel on step k of the longer axis is the nearest to the ideal line, a tie going back
    // towards the start: the pixels of Bresenham's walk, in closed form so that only the steps
    // that can reach the surface are visited, however far away the ends lie.
    const int64_t sx = x2 >= x1 ? 1 : -1;
    const int64_t sy = y2 >= y1 ? 1 : -1;
    const bool xMajor = dx >= dy;
    const int64_t major = xMajor ? dx : dy;
    const int64_t minor = xMajor ? dy : dx;
    const int64_t start = xMajor ? x1 : y1;
    const int64_t step = xMajor ? sx : sy;
    const int64_t extent = xMajor ? s.Grid.LogicalWidth(s.Width) : s.Grid.LogicalHeight(s.Height);
    const int64_t pad = FPen.Width();
    int64_t first = 0, last = major - 1;
    if (step > 0) {
        first = std::max(first, -pad - start);
        last = std::min(last, extent - 1 + pad - start);
    } else {
        first = std::max(first, start - (extent - 1 + pad));
        last = std::min(last, start + pad);
    }
    for (int64_t k = first; k <= last; ++k) {
        if (!solid && !DashOn(FPen.Style(), static_cast<int32_t>((dashPhase + k) % DashPeriod)))
            continue;
        const int64_t off =
            static_cast<int64_t>((static_cast<__int128>(2) * k * minor + major - 1) / (static_cast<__int128>(2) * major));
        const int64_t x = xMajor ? x1 + sx * k : x1 + sx * off;
        const int64_t y = xMajor ? y1 + sy * off : y1 + sy * k;
        PenDot(s, x, y, pixel, dirty);
    }
    dashPhase = static_cast<int32_t>((dashPhase + major) % DashPeriod);
}

void TCanvas::Draw(int32_t x, int32_t y, const TGraphic* graphic)
{
    if (!graphic || graphic->Empty())
        return;
    StretchDraw(Rect(x, y, static_cast<int32_t>(int64_t{x} + graphic->Width()),
                     static_cast<int32_t>(int64_t{y} + graphic->Height())),
                graphic);
}

void TCanvas::StretchDraw(const TRect& rect, const TGraphic* graphic)
{
    if (!graphic || graphic->Empty())
        return;
    // Bitmaps map their rectangle to device pixels themselves; anything else is drawn as if the
    // device pixels were its own.
    if (DeviceRatio() != 1 && !dynamic_cast<const TBitmap*>(graphic))
        DrawOnDevicePixels(rect, const_cast<TGraphic*>(graphic));
    else
        const_cast<TGraphic*>(graphic)->Draw(*this, rect);
}

void TCanvas::DrawOnDevicePixels(const TRect& rect, TGraphic* graphic)
{
    const TSurface s = Surface();
    if (s.Empty())
        return;
    const TRect device = s.Grid.Map(rect);
    const int32_t left = std::max(device.Left, 0);
    const int32_t top = std::max(device.Top, 0);
    const int32_t right = std::min(device.Right, s.Width);
    const int32_t bottom = std::min(device.Bottom, s.Height);
    if (left >= right || top >= bottom)
        return;
    // The graphic draws on what the surface shows there, so that its transparent parts keep it.
    TBitmap layer;
    layer.SetSize(right - left, bottom - top);
    const size_t rowBytes = static_cast<size_t>(right - left) * 4;
    for (int32_t y = top; y < bottom; ++y)
        std::memcpy(layer.ScanLine32(y - top), s.Row(y) + left, rowBytes);
    graphic->Draw(layer.Canvas(), Rect(device.Left - left, device.Top - top, device.Right - left, device.Bottom - top));
    // Drawing may have reported changes that resized the surface; then nothing is put back.
    const TSurface after = Surface();
    if (after.Width != s.Width || after.Height != s.Height)
        return;
    for (int32_t y = top; y < bottom; ++y)
        std::memcpy(after.Row(y) + left, layer.ConstScanLine32(y - top), rowBytes);
    Changed(s.Grid.Cover(Rect(left, top, right, bottom)));
}

void TCanvas::CopyRect(const TRect& destLogical, TCanvas& source, const TRect& sourceLogical)
{
    // Both rectangles in the device pixels of their own surfaces.
    const TRect dest = DeviceRect(destLogical);
    const TRect sourceRect = source.DeviceRect(sourceLogical);
    const int64_t dw = int64_t{dest.Right} - dest.Left;
    const int64_t dh = int64_t{dest.Bottom} - dest.Top;
    const int64_t sw = int64_t{sourceRect.Right} - sourceRect.Left;
    const int64_t sh = int64_t{sourceRect.Bottom} - sourceRect.Top;
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0)
        return;
    const TSurface from = source.Surface();
    if (from.Empty())
        return;
    const bool stretch = dw != sw || dh != sh;
    // Unstretched, the copy covers exactly the part of dest whose source lies on the source
    // surface; the target need not prepare those pixels.
    TSurface to;
    if (stretch) {
        to = Surface();
    } else {
        const int64_t left = std::max<int64_t>(0, -int64_t{sourceRect.Left});
        const int64_t top = std::max<int64_t>(0, -int64_t{sourceRect.Top});
        const int64_t right = std::min<int64_t>(dw, int64_t{from.Width} - sourceRect.Left);
        const int64_t bottom = std::min<int64_t>(dh, int64_t{from.Height} - sourceRect.Top);
        if (left < right && top < bottom) {
            to = FOwner ? FOwner->AcquireSurfaceFor(Rect(SaturateToInt32(dest.Left + left), SaturateToInt32(dest.Top + top),
                                                         SaturateToInt32(dest.Left + right),
                                                         SaturateToInt32(dest.Top + bottom)))
                        : TSurface{};
        } else {
            to = Surface();
        }
    }
    if (to.Empty())
        return;
    int64_t x0 = dest.Left, y0 = dest.Top, x1 = dest.Right, y1 = dest.Bottom;
    if (!to.Clip(x0, y0, x1, y1))
        return;
    // Source columns are computed once; they rise with the destination column, so those that lie
    // on the source surface form one run, the only part of each row that is copied.
    const size_t n = static_cast<size_t>(x1 - x0);
    std::vector<int64_t> columns(n);
    size_t first = n, last = 0;
    for (size_t k = 0; k < n; ++k) {
        const int64_t i = x0 + static_cast<int64_t>(k) - dest.Left;
        const int64_t sx = sourceRect.Left + (stretch ? NearestSourceIndex(i, dw, sw) : i);
        columns[k] = sx;
        if (sx >= 0 && sx < from.Width) {
            first = std::min(first, k);
            last = k + 1;
        }
    }
    if (first >= last)
        return;
    for (int64_t y = y0; y < y1; ++y) {
        const int64_t i = y - dest.Top;
        const int64_t syy = sourceRect.Top + (stretch ? NearestSourceIndex(i, dh, sh) : i);
        // Pixels from outside the source surface: nothing to copy, as a device would not.
        if (syy < 0 || syy >= from.Height)
            continue;
        uint32_t* out = to.Row(static_cast<int32_t>(y)) + x0;
        const uint32_t* in = from.Row(static_cast<int32_t>(syy));
        if (!stretch) {
            // memmove: a canvas may copy within itself.
            std::memmove(out + first, in + columns[first], (last - first) * 4);
            continue;
        }
        for (size_t k = first; k < last; ++k)
            out[k] = in[columns[k]];
    }
    Changed(to.Grid.Cover(Rect(static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                               static_cast<int32_t>(y1))));
}

TColor TCanvas::Pixel(int32_t x, int32_t y)
{
    const TSurface s = Surface();
    // The first device pixel of the logical one.
    const int64_t dx = s.Grid.X(x);
    const int64_t dy = s.Grid.Y(y);
    if (s.Empty() || dx < 0 || dy < 0 || dx >= s.Width || dy >= s.Height)
        return -1;
    const uint32_t p = s.Row(static_cast<int32_t>(dy))[dx];
    return static_cast<TColor>((p & 0xFFu) << 16 | (p & 0xFF00u) | (p >> 16 & 0xFFu));
}

void TCanvas::SetPixel(int32_t x, int32_t y, TColor color)
{
    const TSurface s = Surface();
    if (s.Empty())
        return;
    Changed(s.Grid.Cover(FillSpan(s, x, y, int64_t{x} + 1, int64_t{y} + 1, ColorToPixel(color))));
}

void Frame3D(TCanvas& canvas, TRect& rect, TColor topColor, TColor bottomColor, int32_t width)
{
    canvas.Pen().SetWidth(1);
    --rect.Bottom;
    --rect.Right;
    TPen& pen = canvas.Pen();
    for (; width > 0; --width) {
        // Left edge upward from the bottom-left corner, then the top edge.
        pen.SetColor(topColor);
        canvas.MoveTo(rect.Left, rect.Bottom);
        canvas.LineTo(rect.Left, rect.Top);
        canvas.LineTo(rect.Right, rect.Top);
        // Right edge down, then the bottom edge as far as the bottom-left corner pixel.
        pen.SetColor(bottomColor);
        canvas.LineTo(rect.Right, rect.Bottom);
        canvas.LineTo(rect.Left - 1, rect.Bottom);
        rect.Left += 1;
        rect.Top += 1;
        rect.Right -= 1;
        rect.Bottom -= 1;
    }
    ++rect.Bottom;
    ++rect.Right;
}

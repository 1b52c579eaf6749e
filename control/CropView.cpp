/*
 * Converts between picture pixels, logical view positions and device pixels, and keeps zoom,
 * centre and rectangles within range. FitZoom gives the floor that ClampZoom works from. MapView
 * clamps the centre and yields the kind of zoom and origin that NearestBoundary and PixelAtDevice
 * need to turn positions back into pixels. PixelAtDevice checks itself against DeviceEdge, so both
 * round alike.
 */
#include "CropView.h"

#include "CropMath.h"

namespace CropGeometry {

double FitZoom(TSize picture, TSize view)
{
    if (picture.Width <= 0 || picture.Height <= 0 || view.Width <= 0 || view.Height <= 0)
        return 0;
    // A 4000 by 3000 picture in an 800 by 800 view gives 0.2 and about 0.27; the smaller lets both
    // axes fit.
    const double zx = static_cast<double>(view.Width) / picture.Width;
    const double zy = static_cast<double>(view.Height) / picture.Height;
    const double fit = zx < zy ? zx : zy;
    return fit < 1 ? fit : 1;
}

double ClampZoom(double zoom, double fit)
{
    if (!(zoom > fit))
        return fit;
    const double high = LargerOf(fit, MaxZoom);
    return zoom < high ? zoom : high;
}

namespace {

double ClampAxis(double center, int32_t picture, int32_t view, double zoom)
{
    // Half the view in picture pixels: a view of 400 at zoom 2 over a picture of 1000 gives 100,
    // so the centre stays within 100 to 900.
    const double half = view / (2 * zoom);
    if (2 * half >= picture)
        return picture / 2.0;
    // Negated so that a NaN centre also lands on the lower limit.
    if (!(center >= half))
        return half;
    return center > picture - half ? picture - half : center;
}

} // namespace

TPointF ClampCenter(TPointF center, TSize picture, TSize view, double zoom)
{
    if (!(zoom > 0))
        return TPointF{picture.Width / 2.0, picture.Height / 2.0};
    return TPointF{ClampAxis(center.X, picture.Width, view.Width, zoom),
                   ClampAxis(center.Y, picture.Height, view.Height, zoom)};
}

TViewMap MapView(TRect viewport, TSize picture, double zoom, TPointF center)
{
    const TSize view{viewport.Width(), viewport.Height()};
    const TPointF c = ClampCenter(center, picture, view, zoom);
    // On whole logical pixels, so that at 1:1 every picture pixel is one display pixel.
    return TViewMap{zoom, FloorOf(viewport.Left + view.Width / 2.0 - c.X * zoom),
                    FloorOf(viewport.Top + view.Height / 2.0 - c.Y * zoom)};
}

int32_t NearestBoundary(double view, double origin, double zoom, int32_t low, int32_t high)
{
    if (!(zoom > 0))
        return low;
    const double b = FloorOf((view - origin) / zoom + 0.5);
    if (!(b > low))
        return low;
    // The range is checked while b is still a double, so the cast only sees values between low and
    // high.
    return b < high ? static_cast<int32_t>(b) : high;
}

int32_t DeviceEdge(double logical, double ratio)
{
    const double d = FloorOf(logical * ratio + 0.5);
    return d < INT32_MIN ? INT32_MIN : d > INT32_MAX ? INT32_MAX : static_cast<int32_t>(d);
}

int32_t PixelAtDevice(int32_t device, double origin, double zoom, double ratio)
{
    if (!(zoom > 0) || !(ratio > 0))
        return 0;
    // The pixel under the device pixel's centre, then corrected by the edges' own rounding, which
    // moves it by a pixel at most.
    const double guess = FloorOf(((device + 0.5) / ratio - origin) / zoom);
    int64_t p = guess < INT32_MIN ? INT32_MIN : guess > INT32_MAX ? INT32_MAX : static_cast<int64_t>(guess);
    // With origin 0, zoom 1 and ratio 1.5 the first edges lie at 0, 2 and 3. Device pixel 1
    // guesses p = 1, whose edge 2 is past it, so the result is 0.
    const auto edge = [&](int64_t b) { return DeviceEdge(origin + static_cast<double>(b) * zoom, ratio); };
    for (int step = 0; step < 2 && edge(p + 1) <= device; ++step)
        ++p;
    for (int step = 0; step < 2 && edge(p) > device; ++step)
        --p;
    return SaturateToInt32(p);
}

TRect LoupeFrame(TPoint pointer, TRect bounds, int32_t side)
{
    constexpr int64_t Gap = 24;
    int64_t left = int64_t{pointer.X} + Gap;
    int64_t top = int64_t{pointer.Y} + Gap;
    if (left + side > bounds.Right)
        left = int64_t{pointer.X} - Gap - side;
    if (top + side > bounds.Bottom)
        top = int64_t{pointer.Y} - Gap - side;
    // The upper limit is at least bounds.Left, so a loupe wider than the bounds starts at their
    // left edge.
    left = ClampOf(left, bounds.Left, MaxOf(bounds.Left, int64_t{bounds.Right} - side));
    top = ClampOf(top, bounds.Top, MaxOf(bounds.Top, int64_t{bounds.Bottom} - side));
    return Rect(SaturateToInt32(left), SaturateToInt32(top), SaturateToInt32(left + side), SaturateToInt32(top + side));
}

TRect ClipToPicture(TRect r, TSize picture)
{
    // Edges are clamped one by one, so a rectangle wholly outside collapses: 120 to 150 in a width
    // of 100 becomes 100 to 100.
    const int64_t left = ClampOf(MinOf(r.Left, r.Right), 0, picture.Width);
    const int64_t right = ClampOf(MaxOf(r.Left, r.Right), 0, picture.Width);
    const int64_t top = ClampOf(MinOf(r.Top, r.Bottom), 0, picture.Height);
    const int64_t bottom = ClampOf(MaxOf(r.Top, r.Bottom), 0, picture.Height);
    return Rect(static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
                static_cast<int32_t>(bottom));
}

TRect MarginsOfSelection(TRect s, TSize picture)
{
    return Rect(s.Left, s.Top, SaturateToInt32(int64_t{picture.Width} - s.Right),
                SaturateToInt32(int64_t{picture.Height} - s.Bottom));
}

// The same subtraction undoes MarginsOfSelection: in a width of 100, right edge 70 becomes margin
// 30, then 70 again.
TRect SelectionOfMargins(TRect m, TSize picture)
{
    return Rect(m.Left, m.Top, SaturateToInt32(int64_t{picture.Width} - m.Right),
                SaturateToInt32(int64_t{picture.Height} - m.Bottom));
}

} // namespace CropGeometry

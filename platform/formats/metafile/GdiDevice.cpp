/*
 * Carries out GDI drawing calls on an image through a QPainter. Logical points pass through the
 * world, page and base transforms to device pixels; figures become device paths that are either
 * gathered in FPath while a path is being built or filled and stroked at once. The drawing state S
 * is copied whole by SaveDC and RestoreDC. The combined transform and the painter's clip are
 * cached, so code that changes their inputs must mark them stale. Drawing is charged to a budget
 * through Spend, and a draw call that finds it used up leaves its figure out.
 */
#include "formats/metafile/GdiDevice.h"

#include "base/PictureLimits.h"
#include "formats/metafile/FontMapping.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mf {
namespace {

constexpr double Pi = std::numbers::pi;
// Glyphs taller or wider than this many pixels are drawn from their outlines.
constexpr double MaxGlyphImageSize = 512;

// Looks at the six affine entries and turns down NaN, infinity and magnitudes above 1e12, before
// such values reach a cast to int or an inverse.
bool Finite(const QTransform& t)
{
    const double v[] = {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()};
    for (double x : v)
        if (!std::isfinite(x) || std::fabs(x) > 1e12)
            return false;
    return true;
}

// Halves go up for negative values too: -1.5 gives -1, where std::round would give -2. A figure
// moved by whole pixels therefore keeps its shape.
double RoundHalfUp(double v) { return std::floor(v + 0.5); }

// The "infinite" region that stands for no clipping at all.
QRegion Everything()
{
    // The rectangle covers -m to m - 1 on both axes, so 2 * m has to fit an int.
    const int m = static_cast<int>(MaxDeviceCoord);
    return QRegion(QRect(-m, -m, 2 * m, 2 * m));
}

// Unions many rectangles pairwise, which keeps QRegion's merging near n log n.
QRegion UnionAll(std::vector<QRegion> parts)
{
    if (parts.empty())
        return QRegion();
    while (parts.size() > 1) {
        std::vector<QRegion> next;
        next.reserve(parts.size() / 2 + 1);
        for (size_t i = 0; i + 1 < parts.size(); i += 2)
            next.push_back(parts[i] | parts[i + 1]);
        // An odd part out moves to the next round unmerged: five regions become three, then two,
        // then one.
        if (parts.size() & 1)
            next.push_back(parts.back());
        parts.swap(next);
    }
    return parts.front();
}

// Qt's scan conversion of a polygon works through every row the polygon spans, in time that grows
// faster than the row count, and refuses one taller than 100000 rows with an empty region, leaking
// its edge table. Polygons are therefore cut to the rows near the target, in bands Qt accepts.
constexpr int ScanBandRows = 1 << 16;
// Rows kept either side of the target, so that the rounding of a cut edge stays out of sight.
constexpr int ScanMargin = 2;

// The part of a closed polygon between two rows; the cut edges run along them.
QPolygonF CutRows(const QPolygonF& poly, double top, double bottom)
{
    QPolygonF out = poly;
    // One pass cuts at the top row and the next cuts that result at the bottom row.
    for (const bool keepBelow : {true, false}) {
        const double limit = keepBelow ? top : bottom;
        auto inside = [&](QPointF p) { return keepBelow ? p.y() >= limit : p.y() <= limit; };
        auto cross = [&](QPointF a, QPointF b) {
            // The division can't meet a zero: this runs for edges with one end on each side of the
            // limit, so their rows differ. An edge from (0, 0) to (10, 20) cut at row 5 gives
            // (2.5, 5).
            return QPointF(a.x() + (limit - a.y()) / (b.y() - a.y()) * (b.x() - a.x()), limit);
        };
        QPolygonF in;
        in.swap(out);
        if (in.isEmpty())
            break;
        out.reserve(in.size() + 2);
        // Starting from the last point brings in the closing edge, which the list doesn't spell
        // out.
        QPointF prev = in.back();
        for (const QPointF& cur : in) {
            if (inside(cur) != inside(prev))
                out.append(cross(prev, cur));
            if (inside(cur))
                out.append(cur);
            prev = cur;
        }
    }
    return out;
}

// The region a device polygon covers within the rows of window.
QRegion PolygonRegion(const QPolygonF& poly, Qt::FillRule rule, const QRect& window)
{
    const QRectF extent = poly.boundingRect();
    const double top = window.top() - ScanMargin;
    // Built from top plus height because QRect::bottom() is one less than that sum.
    const double bottom = window.top() + window.height() + ScanMargin;
    // Inside the window the polygon goes to Qt untouched, which keeps the pixels it always had.
    if (extent.top() >= top && extent.bottom() <= bottom && bottom - top <= ScanBandRows)
        return QRegion(poly.toPolygon(), rule);
    std::vector<QRegion> bands;
    // A band begins on the row where the one before it ended, so the union has no gap between
    // them.
    for (double y = top; y < bottom; y += ScanBandRows) {
        const double end = std::min(bottom, y + ScanBandRows);
        const QPolygonF band = CutRows(poly, y, end);
        // Fewer than three points enclose no area.
        if (band.size() > 2)
            bands.push_back(QRegion(band.toPolygon(), rule));
    }
    return UnionAll(std::move(bands));
}

// Hatch rows, most significant bit leftmost, in the order of the HS_ constants.
constexpr uint8_t Hatches[6][8] = {
    {0x00, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0x00}, {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},
    {0x08, 0x08, 0x08, 0xff, 0x08, 0x08, 0x08, 0x08}, {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}};

// Black, white and no-op don't appear here: BeginRop2 deals with them first. Copy falls to the
// default, a plain source-over.
QPainter::CompositionMode Rop2Mode(int rop)
{
    switch (rop) {
    case R2_NOTMERGEPEN: return QPainter::RasterOp_NotSourceAndNotDestination;
    case R2_MASKNOTPEN: return QPainter::RasterOp_NotSourceAndDestination;
    case R2_NOTCOPYPEN: return QPainter::RasterOp_NotSource;
    case R2_MASKPENNOT: return QPainter::RasterOp_SourceAndNotDestination;
    case R2_NOT: return QPainter::RasterOp_NotDestination;
    case R2_XORPEN: return QPainter::RasterOp_SourceXorDestination;
    case R2_NOTMASKPEN: return QPainter::RasterOp_NotSourceOrNotDestination;
    case R2_MASKPEN: return QPainter::RasterOp_SourceAndDestination;
    case R2_NOTXORPEN: return QPainter::RasterOp_NotSourceXorDestination;
    case R2_MERGENOTPEN: return QPainter::RasterOp_NotSourceOrDestination;
    case R2_MERGEPENNOT: return QPainter::RasterOp_SourceOrNotDestination;
    case R2_MERGEPEN: return QPainter::RasterOp_SourceOrDestination;
    default: return QPainter::CompositionMode_SourceOver;
    }
}

// The ROP3 codes Qt can do by itself on a source image.
bool Rop3Mode(uint32_t rop, QPainter::CompositionMode& mode)
{
    switch (rop) {
    case SRCCOPY: mode = QPainter::CompositionMode_SourceOver; return true;
    case SRCPAINT: mode = QPainter::RasterOp_SourceOrDestination; return true;
    case SRCAND: mode = QPainter::RasterOp_SourceAndDestination; return true;
    case SRCINVERT: mode = QPainter::RasterOp_SourceXorDestination; return true;
    case 0x440328: mode = QPainter::RasterOp_SourceAndNotDestination; return true;    // SRCERASE
    case 0x330008: mode = QPainter::RasterOp_NotSource; return true;                  // NOTSRCCOPY
    case 0x1100A6: mode = QPainter::RasterOp_NotSourceAndNotDestination; return true; // NOTSRCERASE
    case 0xBB0226: mode = QPainter::RasterOp_NotSourceOrDestination; return true;     // MERGEPAINT
    // False sends StretchBlt to the per-pixel Rop3, and mode keeps whatever it held.
    default: return false;
    }
}

} // namespace

// The painter has to draw on target itself, because FloodFill and Rop3 read back from target what
// the painter has drawn. A pen, a brush and a font are in place from the start, so records may
// draw before selecting anything.
TGdiDevice::TGdiDevice(QPainter& painter, QImage& target, const QRect& bounds, const QTransform& base,
                       QPointF pixelsPerMm)
    : P(painter), FTarget(target), FBounds(bounds), FBase(base), FPixelsPerMm(pixelsPerMm)
{
    auto pen = std::make_shared<TPenDef>();
    auto brush = std::make_shared<TBrushDef>();
    auto font = std::make_shared<TFontDef>();
    font->Face = QStringLiteral("System");
    S.Pen = pen;
    S.Brush = brush;
    S.Font = font;
    // Shapes and bitmaps land on whole pixels; TextOut and StretchBlt turn smoothing on for their
    // own call.
    P.setRenderHint(QPainter::Antialiasing, false);
    P.setRenderHint(QPainter::TextAntialiasing, false);
    P.setRenderHint(QPainter::SmoothPixmapTransform, false);
}

TGdiDevice::~TGdiDevice()
{
    // The composition mode is put back for the painter's next user. The clip and the render hints
    // stay as they were last set.
    P.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// Books the cost of a call and tells whether it may go on. A cost of 1 takes 513 from the budget.
// The charge is taken even when the answer is no, so later calls are refused as well.
bool TGdiDevice::Spend(double cost)
{
    // Written as a negated test so that NaN is caught too. The cap also keeps the cast to int64_t
    // in range.
    if (!(cost >= 0) || cost > 1e15)
        cost = 1e15;
    FBudget -= static_cast<int64_t>(cost) + 512; // a draw call costs about as much as 512 pixels
    return FBudget > 0;
}

// ---- objects

bool TGdiDevice::StoreObject(uint32_t index, TGdiObject object)
{
    // Slot 0 stands for the metafile itself. A header that undercounts its handles is common
    // enough that any index up to the cap is taken; the table holds only the objects the records
    // made, not the slots their indices or the header's count would span.
    if (index == 0 || index >= MaxObjects)
        return false;
    // An index already in use is overwritten. State that has selected the old pen, brush or font
    // still holds its own reference to it.
    FObjects[index] = std::move(object);
    return true;
}

// The pointer leads into the table, so use it before that slot is stored to or deleted.
const TGdiObject* TGdiDevice::Object(uint32_t index) const
{
    const auto found = FObjects.find(index);
    if (found == FObjects.end() || found->second.Kind == TGdiObject::None)
        return nullptr;
    return &found->second;
}

// Reserves room for pixels an object is about to keep, to be asked before they are allocated.
bool TGdiDevice::HoldPixels(int64_t pixels)
{
    // Subtracting from the cap avoids a sum that could overflow. With a cap of 100 and 90 held, a
    // request for 20 is refused because 20 exceeds 10.
    if (pixels < 0 || pixels > PictureSizeCap() - FHeldPixels)
        return false;
    FHeldPixels += pixels;
    return true;
}

bool TGdiDevice::SelectObject(uint32_t index)
{
    // The top bit marks a stock object: 0x80000005 is stock number 5, the null brush.
    if (index & 0x80000000u) {
        const uint32_t stock = index & 0x7FFFFFFFu;
        // These helpers make a new definition rather than edit the selected one, since saved
        // states may share it through the same pointer.
        auto solid = [&](int grey) {
            auto b = std::make_shared<TBrushDef>();
            b->Color = QColor(grey, grey, grey);
            S.Brush = b;
        };
        auto pen = [&](uint32_t style, QColor c) {
            auto p = std::make_shared<TPenDef>();
            p->Style = style;
            p->Color = c;
            S.Pen = p;
        };
        auto font = [&](const char* face, int height) {
            auto f = std::make_shared<TFontDef>();
            f->Face = QString::fromLatin1(face);
            f->Height = height;
            S.Font = f;
        };
        switch (stock) {
        case 0: case 18: solid(255); break;
        case 1: solid(192); break;
        case 2: solid(128); break;
        case 3: solid(64); break;
        case 4: solid(0); break;
        case 5: {
            auto b = std::make_shared<TBrushDef>();
            b->Style = BS_NULL;
            S.Brush = b;
            break;
        }
        case 6: pen(PS_SOLID, Qt::white); break;
        case 7: case 19: pen(PS_SOLID, Qt::black); break;
        case 8: pen(PS_NULL, Qt::black); break;
        case 10: case 11: case 16: font("Courier New", 16); break;
        case 12: case 17: font("MS Sans Serif", -11); break;
        case 13: case 14: font("System", 16); break;
        // An unknown stock number leaves the state alone and still counts as selected.
        default: break;
        }
        return true;
    }
    const TGdiObject* o = Object(index);
    if (!o)
        return false;
    switch (o->Kind) {
    case TGdiObject::Pen: S.Pen = o->PenDef; break;
    case TGdiObject::Brush: S.Brush = o->BrushDef; break;
    case TGdiObject::Font: S.Font = o->FontDef; break;
    default: break;
    }
    return true;
}

bool TGdiDevice::DeleteObject(uint32_t index)
{
    // What is selected stays in use: the state holds its own reference.
    return index != 0 && FObjects.erase(index) > 0;
}

// ---- coordinate spaces

void TGdiDevice::SetMapMode(int mode)
{
    // This also guards the table below, which is indexed by the mode.
    if (mode < MM_TEXT || mode > MM_ANISOTROPIC)
        return;
    // Millimetres per logical unit by mode number. The first two entries are never read: MM_TEXT
    // has its own branch and no mode is 0. MM_ANISOTROPIC lies past the end and must not reach the
    // lookup.
    const double mmPerUnit[] = {0, 0, 0.1, 0.01, 0.254, 0.0254, 25.4 / 1440, 0.1};
    S.MapMode = mode;
    if (mode == MM_TEXT) {
        S.WindowExt = S.ViewportExt = QPointF(1, 1);
    } else if (mode != MM_ANISOTROPIC) {
        // 100 mm worth of units on the window, so that a lone SetWindowExt keeps a sane scale.
        const double units = 100 / mmPerUnit[mode];
        S.WindowExt = QPointF(units, units);
        // The negative height makes y grow upward in these modes. At 0.1 mm per unit and 4 pixels
        // per mm, the window is 1000 units and the viewport 400 by -400 pixels, or 0.4 pixels a
        // unit.
        S.ViewportExt = QPointF(100 * FPixelsPerMm.x(), -100 * FPixelsPerMm.y());
    }
    Invalidate();
}

// Makes a unit equally long in both directions by shrinking the viewport along the axis where it
// is longer. With equal pixels per mm, a 100 by 100 window on a 200 by 100 viewport ends with a
// 100 by 100 viewport.
void TGdiDevice::FixIsotropic()
{
    const double xdim = std::fabs(S.ViewportExt.x() / (FPixelsPerMm.x() * S.WindowExt.x()));
    const double ydim = std::fabs(S.ViewportExt.y() / (FPixelsPerMm.y() * S.WindowExt.y()));
    if (!(xdim > 0) || !(ydim > 0))
        return;
    if (xdim > ydim) {
        const double v = RoundHalfUp(S.ViewportExt.x() * ydim / xdim);
        // A viewport extent that rounds to 0 would flatten the picture, so it stays at one pixel
        // with its sign kept.
        S.ViewportExt.setX(v != 0 ? v : (S.ViewportExt.x() >= 0 ? 1 : -1));
    } else {
        const double v = RoundHalfUp(S.ViewportExt.y() * xdim / ydim);
        S.ViewportExt.setY(v != 0 ? v : (S.ViewportExt.y() >= 0 ? 1 : -1));
    }
}

// Works in the two modes with free extents and is ignored in the rest. In the isotropic mode it
// may shrink the viewport, and a later window extent doesn't grow it back, so the order of window
// and viewport calls matters.
void TGdiDevice::SetWindowExt(QPointF e)
{
    // A window extent of 0 has to stay out, as Transform divides by it.
    if ((S.MapMode != MM_ISOTROPIC && S.MapMode != MM_ANISOTROPIC) || e.x() == 0 || e.y() == 0)
        return;
    S.WindowExt = e;
    if (S.MapMode == MM_ISOTROPIC)
        FixIsotropic();
    Invalidate();
}

void TGdiDevice::SetViewportExt(QPointF e)
{
    if ((S.MapMode != MM_ISOTROPIC && S.MapMode != MM_ANISOTROPIC) || e.x() == 0 || e.y() == 0)
        return;
    S.ViewportExt = e;
    if (S.MapMode == MM_ISOTROPIC)
        FixIsotropic();
    Invalidate();
}

void TGdiDevice::ScaleWindowExt(double xn, double xd, double yn, double yd)
{
    if (xd == 0 || yd == 0)
        return;
    // Whole units, cut toward zero: 100 scaled by 1/3 becomes 33. A result of 0 is turned down by
    // the setter, and the old extent stays.
    const QPointF e(std::trunc(S.WindowExt.x() * xn / xd), std::trunc(S.WindowExt.y() * yn / yd));
    SetWindowExt(e);
}

void TGdiDevice::ScaleViewportExt(double xn, double xd, double yn, double yd)
{
    if (xd == 0 || yd == 0)
        return;
    const QPointF e(std::trunc(S.ViewportExt.x() * xn / xd), std::trunc(S.ViewportExt.y() * yn / yd));
    SetViewportExt(e);
}

void TGdiDevice::SetWorldTransform(const QTransform& t)
{
    // The world transform must stay invertible, because ArcTo and TextOut map device points back
    // to logical ones.
    if (!Finite(t) || t.determinant() == 0)
        return;
    S.World = t;
    Invalidate();
}

void TGdiDevice::ModifyWorldTransform(const QTransform& t, uint32_t mode)
{
    QTransform w;
    switch (mode) {
    // Mode 1 resets: w is still the identity here.
    case 1: break;
    case 2: w = t * S.World; break; // the new transform acts first
    case 3: w = S.World * t; break;
    case 4: w = t; break;
    default: return;
    }
    // Tested after multiplying, since two acceptable matrices can have a product that is out of
    // range or singular.
    if (!Finite(w) || w.determinant() == 0)
        return;
    S.World = w;
    Invalidate();
}

// Gives the mapping from logical units to device pixels, rebuilt when a setter has marked it
// stale. The reference is to the cached member, so a later rebuild changes what it shows.
const QTransform& TGdiDevice::Transform()
{
    if (!FTransformValid) {
        const double sx = S.ViewportExt.x() / S.WindowExt.x();
        const double sy = S.ViewportExt.y() / S.WindowExt.y();
        // The translation puts the window origin on the viewport origin. With window origin 10,
        // extent 100, viewport origin 0 and extent 200, the scale is 2 and the offset -20, so x =
        // 15 lands on 10.
        const QTransform page(sx, 0, 0, sy, S.ViewportOrg.x() - S.WindowOrg.x() * sx,
                              S.ViewportOrg.y() - S.WindowOrg.y() * sy);
        // Qt applies the leftmost matrix first: world, then page, then base.
        FTransform = S.World * page * FBase;
        if (!Finite(FTransform))
            FTransform = QTransform(0, 0, 0, 0, 0, 0);
        FTransformValid = true;
    }
    return FTransform;
}

// The device length of one logical unit along x, which holds under rotation as well: entries 3 and
// 4 give 5. Being a length, it loses the sign of a mirrored axis.
double TGdiDevice::XScale()
{
    const QTransform& t = Transform();
    return std::hypot(t.m11(), t.m12());
}

double TGdiDevice::YScale()
{
    const QTransform& t = Transform();
    return std::hypot(t.m21(), t.m22());
}

QPointF TGdiDevice::ClampPoint(QPointF p) const
{
    // NaN and infinity become 0 because std::clamp would not tame a NaN. The limit keeps later
    // casts to int in range.
    auto c = [](double v) { return std::isfinite(v) ? std::clamp(v, -MaxDeviceCoord, MaxDeviceCoord) : 0.0; };
    return QPointF(c(p.x()), c(p.y()));
}

// Rounds to whole pixels, so corners shared by neighbouring figures meet on the same pixel.
QPointF TGdiDevice::Dev(QPointF logical)
{
    const QPointF d = ToDevice(logical);
    return QPointF(RoundHalfUp(d.x()), RoundHalfUp(d.y()));
}

QPolygonF TGdiDevice::DevPoly(const QPolygonF& logical)
{
    QPolygonF out;
    out.reserve(logical.size());
    for (const QPointF& p : logical)
        out.append(Dev(p));
    return out;
}

bool TGdiDevice::AxisAligned()
{
    // A quarter turn keeps boxes upright but still counts as not aligned, because its off-diagonal
    // entries aren't zero.
    const QTransform& t = Transform();
    return t.m12() == 0 && t.m21() == 0;
}

// Box figures keep their right and bottom edges in the advanced graphics mode that enhanced
// metafiles play in, and leave them out in the compatible one.
QRectF TGdiDevice::DeviceBox(QRectF box, bool insideFrame)
{
    // The corners are sorted after mapping, as a mode with y upward or a mirrored transform swaps
    // them.
    QPointF a = Dev(box.topLeft()), b = Dev(box.bottomRight());
    double l = std::min(a.x(), b.x()), r = std::max(a.x(), b.x());
    double t = std::min(a.y(), b.y()), bt = std::max(a.y(), b.y());
    r -= FCompatible ? 1 : 0;
    bt -= FCompatible ? 1 : 0;
    // An inside-frame pen shrinks the figure so that its whole width stays in the box.
    const TPenDef* pen = S.Pen.get();
    if (insideFrame && pen && (pen->Style & PS_STYLE_MASK) == PS_INSIDEFRAME && !pen->Cosmetic) {
        const double w = RoundHalfUp(pen->Width * XScale());
        if (w > 1) {
            // The two sides together lose w - 1 pixels. A width of 5 takes 2 from each side; a
            // width of 4 takes 2 from the left and 1 from the right.
            const double inset = std::floor(w / 2);
            l += inset;
            t += inset;
            r -= w - 1 - inset;
            bt -= w - 1 - inset;
        }
    }
    // A pen wider than its box would turn the size negative; it stops at zero.
    return QRectF(l, t, std::max(0.0, r - l), std::max(0.0, bt - t));
}

void TGdiDevice::SaveDC()
{
    // A save past the limit is dropped without notice, so the depth stays bounded.
    if (FSaved.size() < MaxSavedStates)
        FSaved.push_back(S);
}

void TGdiDevice::RestoreDC(int32_t relative)
{
    // Negative numbers count back from the newest state, positive ones name a state from 1. With
    // three saved, -1 picks index 2 and 1 picks index 0; 0 picks none and is ignored.
    int64_t n = relative < 0 ? static_cast<int64_t>(FSaved.size()) + relative : int64_t{relative} - 1;
    if (n < 0 || n >= static_cast<int64_t>(FSaved.size()))
        return;
    S = FSaved[static_cast<size_t>(n)];
    // The restored state and those saved after it leave the stack, so the same one can't be
    // restored twice.
    FSaved.resize(static_cast<size_t>(n));
    // Both caches were built from the state just replaced. The path under construction isn't part
    // of S and carries on.
    Invalidate();
    FClipValid = false;
}

// ---- lines and shapes

void TGdiDevice::MoveTo(QPointF p)
{
    S.Position = p;
    // No element enters the path yet: the next segment opens a figure at the new position, so a
    // move that nothing follows leaves no trace.
    FFigureOpen = false;
}

void TGdiDevice::AppendToPath(const QPainterPath& device)
{
    // A shape that would pass the element limit is left out whole rather than cut in the middle.
    if (FPath.elementCount() + device.elementCount() <= MaxPathElements)
        FPath.addPath(device);
}

// Common end of the self-contained figures. They leave the current position alone, and inside a
// path they end the open figure, so a following line starts one of its own.
void TGdiDevice::Emit(const QPainterPath& device, bool closed)
{
    if (FInPath) {
        AppendToPath(device);
        FFigureOpen = false;
        return;
    }
    // Filled first, stroked second, so the outline lies on top of the interior.
    if (closed)
        FillDevice(device, S.Brush.get(), S.FillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    StrokeDevice(device);
}

void TGdiDevice::OpenFigure(QPointF deviceStart)
{
    if (!FFigureOpen) {
        FPath.moveTo(deviceStart);
        FFigureOpen = true;
    }
}

// What a "-To" record draws from the current position (where device starts): inside a path it
// continues the open figure or opens one there, otherwise it is stroked. The figure is opened
// before any segment is added, element by element: a record whose points all fall on one
// device pixel adds no segment, and a figure left without its start would begin at the origin.
void TGdiDevice::EmitFromPosition(const QPainterPath& device)
{
    if (!FInPath) {
        StrokeDevice(device);
        return;
    }
    const int count = device.elementCount();
    // The limit is tested before anything is added, so a record goes in whole or not at all.
    if (count == 0 || FPath.elementCount() + count > MaxPathElements)
        return;
    OpenFigure(device.elementAt(0));
    for (int i = 1; i < count; ++i) {
        const QPainterPath::Element& e = device.elementAt(i);
        if (e.isMoveTo()) {
            FPath.moveTo(e);
        } else if (e.isLineTo()) {
            FPath.lineTo(e);
        } else if (e.isCurveTo() && i + 2 < count) {
            // Qt stores a curve as three elements, the first control point being the one marked as
            // a curve.
            FPath.cubicTo(e, device.elementAt(i + 1), device.elementAt(i + 2));
            i += 2;
        }
    }
}

void TGdiDevice::LineTo(QPointF p)
{
    const QPointF a = Dev(S.Position), b = Dev(p);
    // The position moves on before the limit check below, so later records continue from the right
    // point even when this segment is dropped.
    S.Position = p;
    if (FInPath) {
        if (FPath.elementCount() >= MaxPathElements)
            return;
        OpenFigure(a);
        FPath.lineTo(b);
        return;
    }
    QPainterPath path(a);
    path.lineTo(b);
    StrokeDevice(path);
}

void TGdiDevice::Polyline(const QPolygonF& points)
{
    if (points.size() < 2)
        return;
    // The current position is neither used nor changed, unlike in PolylineTo.
    QPainterPath path;
    path.addPolygon(DevPoly(points));
    Emit(path, false);
}

void TGdiDevice::PolylineTo(const QPolygonF& points)
{
    if (points.isEmpty())
        return;
    QPainterPath path(Dev(S.Position));
    for (const QPointF& p : points)
        path.lineTo(Dev(p));
    // Safe to update here because the path has already taken the old position as its start.
    S.Position = points.back();
    EmitFromPosition(path);
}

void TGdiDevice::PolyBezier(const QPolygonF& points)
{
    if (points.size() < 4)
        return;
    const QPolygonF d = DevPoly(points);
    QPainterPath path(d[0]);
    // The first point starts the curve and each further three add a piece. With six points, one
    // curve uses four and the last two are ignored.
    for (qsizetype i = 1; i + 2 < d.size(); i += 3)
        path.cubicTo(d[i], d[i + 1], d[i + 2]);
    Emit(path, false);
}

void TGdiDevice::PolyBezierTo(const QPolygonF& points)
{
    if (points.size() < 3)
        return;
    const QPolygonF d = DevPoly(points);
    QPainterPath path(Dev(S.Position));
    qsizetype i = 0;
    for (; i + 2 < d.size(); i += 3)
        path.cubicTo(d[i], d[i + 1], d[i + 2]);
    // After the loop i is the first unused index, so i - 1 is the end of the last whole curve: six
    // points give 5 and so do seven. The size check above guarantees at least one curve.
    S.Position = points[i - 1];
    EmitFromPosition(path);
}

void TGdiDevice::PolyDraw(const QPolygonF& points, const std::vector<uint8_t>& types)
{
    // Surplus points or types are ignored.
    const qsizetype n = std::min<qsizetype>(points.size(), static_cast<qsizetype>(types.size()));
    // A malformed type list draws nothing, as GDI refuses it.
    for (qsizetype i = 0; i < n; ++i) {
        // The low bit is the close flag, which may accompany a line or a curve, so it is masked
        // off before the kind is compared.
        const uint8_t t = types[static_cast<size_t>(i)] & ~1u;
        if (t == 4 && i + 2 >= n)
            return;
        if (t != 2 && t != 4 && t != 6)
            return;
        if (t == 4)
            i += 2;
    }
    // Twice the count, because a point can bring a figure start of its own besides its segment.
    if (FInPath && FPath.elementCount() + 2 * n > MaxPathElements)
        return;
    const QPolygonF d = DevPoly(points);
    // Inside a path the points go straight into it, figure by figure; outside, into one stroke.
    QPainterPath stroke;
    QPainterPath& out = FInPath ? FPath : stroke;
    // A figure left open by an earlier record is continued rather than begun again.
    bool open = FInPath && FFigureOpen;
    QPointF figureStart = S.Position;
    // Opens a figure at the current position if none is open, which happens at the start of the
    // record and after a closed figure.
    auto start = [&] {
        if (!open) {
            out.moveTo(Dev(S.Position));
            open = true;
        }
    };
    for (qsizetype i = 0; i < n; ++i) {
        switch (types[static_cast<size_t>(i)] & ~1u) {
        case 6: // PT_MOVETO
            out.moveTo(d[i]);
            open = true;
            figureStart = points[i];
            break;
        case 2: // PT_LINETO
            start();
            out.lineTo(d[i]);
            break;
        default: // PT_BEZIERTO, three points at a time
            start();
            out.cubicTo(d[i], d[i + 1], d[i + 2]);
            i += 2;
            break;
        }
        S.Position = points[i];
        // Read after i has moved on, so for a curve this is the flag of its third point.
        if (types[static_cast<size_t>(i)] & 1) { // PT_CLOSEFIGURE
            // In a path the figure is closed and the position stays; outside, a line runs back
            // to the figure's start, which becomes the position.
            out.closeSubpath();
            open = false;
            if (!FInPath)
                S.Position = figureStart;
        }
    }
    if (FInPath)
        FFigureOpen = open;
    else
        StrokeDevice(stroke);
}

void TGdiDevice::Polygon(const QPolygonF& points)
{
    // Two points are enough: the closing line runs back over the first, and the pen still shows
    // it.
    if (points.size() < 2)
        return;
    QPainterPath path;
    path.addPolygon(DevPoly(points));
    path.closeSubpath();
    Emit(path, true);
}

void TGdiDevice::PolyPolygon(const std::vector<QPolygonF>& polygons)
{
    // The polygons share one path, so the fill mode sees them together: under the alternate mode
    // an inner polygon cuts a hole in an outer one.
    QPainterPath path;
    for (const QPolygonF& poly : polygons) {
        if (poly.size() < 2)
            continue;
        path.addPolygon(DevPoly(poly));
        path.closeSubpath();
    }
    Emit(path, true);
}

void TGdiDevice::PolyPolyline(const std::vector<QPolygonF>& polylines)
{
    QPainterPath path;
    for (const QPolygonF& poly : polylines)
        if (poly.size() >= 2)
            path.addPolygon(DevPoly(poly));
    Emit(path, false);
}

void TGdiDevice::Rectangle(QRectF box)
{
    QPainterPath path;
    // DeviceBox applies the rounding, the left-out edges and the inside-frame shrink. These have
    // no meaning for a turned box, which is mapped corner by corner instead.
    if (AxisAligned()) {
        path.addRect(DeviceBox(box));
    } else {
        path.addPolygon(Transform().map(QPolygonF(box.normalized())));
        path.closeSubpath();
    }
    Emit(path, true);
}

void TGdiDevice::RoundRect(QRectF box, QSizeF corner)
{
    QPainterPath path;
    if (AxisAligned()) {
        // The corner is the full size of its ellipse while Qt wants radii, hence the halves: a
        // corner width of 20 at a scale of 0.5 gives a radius of 5 pixels.
        path.addRoundedRect(DeviceBox(box), std::fabs(corner.width()) * XScale() / 2,
                            std::fabs(corner.height()) * YScale() / 2);
    } else {
        QPainterPath logical;
        logical.addRoundedRect(box.normalized(), std::fabs(corner.width()) / 2, std::fabs(corner.height()) / 2);
        path = Transform().map(logical);
    }
    Emit(path, true);
}

void TGdiDevice::Ellipse(QRectF box)
{
    QPainterPath path;
    if (AxisAligned()) {
        path.addEllipse(DeviceBox(box));
    } else {
        // Built in logical units and mapped as a path, since a turned ellipse can't be given to Qt
        // as a box.
        QPainterPath logical;
        logical.addEllipse(box.normalized());
        path = Transform().map(logical);
    }
    Emit(path, true);
}

// Builds the figure in device pixels when the mapping keeps axes, else in logical units mapped
// afterwards. The direction is the one seen on the device.
QPainterPath TGdiDevice::ArcPath(QRectF box, QPointF start, QPointF end, TArcKind kind)
{
    const bool aligned = AxisAligned();
    QRectF r;
    QPointF s, e;
    bool flip = false;
    if (aligned) {
        // The inside-frame shrink is asked for on the closed kinds alone; open arcs keep the full
        // box.
        r = DeviceBox(box, kind == Chord || kind == Pie);
        s = Dev(start);
        e = Dev(end);
    } else {
        r = box.normalized();
        s = start;
        e = end;
        // A mirrored mapping reverses the sense of rotation, so a figure built in logical units
        // has to run the other way to look right on the device.
        flip = Transform().determinant() < 0;
    }
    const QPointF c = r.center();
    // A box without width or height would divide by zero in the angle below.
    const double rx = std::max(r.width() / 2, 1e-9), ry = std::max(r.height() / 2, 1e-9);
    // Offsets are divided by the radii, which gives the ellipse's own angle rather than the visual
    // one, as arcTo expects. Device y grows downward and Qt's angles go counter-clockwise, hence
    // the minus: a point straight above the centre gives 90.
    auto angle = [&](QPointF p) { return std::atan2(-(p.y() - c.y()) / ry, (p.x() - c.x()) / rx) * 180 / Pi; };
    const double a1 = angle(s), a2 = angle(e);
    bool ccw = S.ArcDirection != AD_CLOCKWISE;
    if (flip)
        ccw = !ccw;
    double sweep = ccw ? a2 - a1 : a1 - a2;
    // Counter-clockwise from 90 to 0 starts as -90 and becomes 270. Equal angles become 360, so a
    // start that matches the end draws the whole ellipse.
    while (sweep <= 0)
        sweep += 360;
    while (sweep > 360)
        sweep -= 360;
    // A negative sweep is how arcTo is told to go clockwise.
    if (!ccw)
        sweep = -sweep;
    QPainterPath path;
    if (kind == Pie) {
        path.moveTo(c);
        path.arcTo(r, a1, sweep);
        path.closeSubpath();
    } else {
        // arcMoveTo starts the figure on the ellipse; arcTo alone would first draw a line there
        // from the path's origin.
        path.arcMoveTo(r, a1);
        path.arcTo(r, a1, sweep);
        if (kind == Chord)
            path.closeSubpath();
    }
    return aligned ? path : Transform().map(path);
}

void TGdiDevice::Arc(QRectF box, QPointF start, QPointF end, TArcKind kind)
{
    QPainterPath arc = ArcPath(box, start, end, kind);
    if (kind == ArcTo) {
        QPainterPath path(Dev(S.Position));
        // Adds the straight line from the current position to the start of the arc.
        path.connectPath(arc);
        const QPointF last = arc.currentPosition();
        // The arc is in device pixels while the position is kept in logical units, so the end
        // point is mapped back.
        S.Position = Transform().inverted().map(last);
        EmitFromPosition(path);
        return;
    }
    Emit(arc, kind != ArcOnly);
}

void TGdiDevice::AngleArc(QPointF center, double radius, double startDeg, double sweepDeg)
{
    // Up to ten full turns are taken; more, or a value that isn't finite, draws nothing and leaves
    // the position alone.
    if (!std::isfinite(startDeg) || !std::isfinite(sweepDeg) || std::fabs(sweepDeg) > 3600)
        return;
    const QRectF box(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius);
    QPainterPath logical(S.Position);
    // The path begins at the current position, so arcTo itself adds the line to the start of the
    // arc.
    logical.arcTo(box, startDeg, sweepDeg);
    S.Position = logical.currentPosition();
    const QPainterPath path = Transform().map(logical);
    EmitFromPosition(path);
}

void TGdiDevice::SetPixel(QPointF p, QColor color)
{
    if (!Spend(1))
        return;
    const QPointF d = Dev(p);
    ApplyClip();
    // The colour is set as given, whatever raster operation is selected.
    P.setCompositionMode(QPainter::CompositionMode_SourceOver);
    P.fillRect(QRectF(d.x(), d.y(), 1, 1), color);
}

// Border mode fills up to pixels of the colour, surface mode fills the pixels of the colour,
// both from the start point outward, four-connected, inside the clip.
void TGdiDevice::FloodFill(QPointF start, QColor color, bool surface)
{
    const QPointF d = Dev(start);
    const QRegion clip = EffectiveClip();
    const QRect area = clip.boundingRect();
    // The cast is in range because of the limits on device points. A seed outside the clip ends
    // the fill in the next test.
    const QPoint seed(static_cast<int>(d.x()), static_cast<int>(d.y()));
    if (area.isEmpty() || !clip.contains(seed))
        return;
    // Charged by the clip's bounding box, before the images of that size are allocated, as the
    // extent of the fill isn't known yet.
    if (!Spend(16.0 * area.width() * area.height()))
        return;
    QBrush brush;
    if (!MakeBrush(S.Brush.get(), brush))
        return;
    // A mask of the clip, which may be any set of rectangles inside its bounding box. The fill
    // can't leave it or leap across its gaps.
    QImage allowed(area.size(), QImage::Format_Grayscale8);
    allowed.fill(0);
    {
        QPainter ap(&allowed);
        QPainterPath path;
        path.addRegion(clip.translated(-area.topLeft()));
        ap.fillPath(path, Qt::white);
    }
    // A snapshot of the picture before the fill. The tests read this copy, so what the fill paints
    // can't steer where it goes next.
    const QImage pixels = FTarget.copy(area).convertToFormat(QImage::Format_RGB32);
    const QRgb key = color.rgb() & 0xFFFFFF;
    // Coordinates are relative to area. The alpha byte is masked off on both sides of the
    // comparison, and the clip mask has the last word.
    auto fillable = [&](int x, int y) {
        const QRgb c = reinterpret_cast<const QRgb*>(pixels.constScanLine(y))[x] & 0xFFFFFF;
        return (surface ? c == key : c != key) && allowed.constScanLine(y)[x];
    };
    QImage done(area.size(), QImage::Format_Grayscale8);
    done.fill(0);
    std::vector<QPoint> stack{seed - area.topLeft()};
    if (!fillable(stack.back().x(), stack.back().y()))
        return;
    while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        uchar* row = done.scanLine(p.y());
        // A seed may have been covered by another span since it was pushed, so it is tested again
        // here.
        if (row[p.x()] || !fillable(p.x(), p.y()))
            continue;
        // Widens the seed to a full horizontal span before anything is marked.
        int l = p.x(), r = p.x();
        while (l > 0 && !row[l - 1] && fillable(l - 1, p.y()))
            --l;
        while (r + 1 < area.width() && !row[r + 1] && fillable(r + 1, p.y()))
            ++r;
        for (int x = l; x <= r; ++x)
            row[x] = 255;
        // One seed for each run of open pixels above and below the span, so that the stack
        // holds runs rather than pixels: no more than the area's own pixels would take.
        for (int dy : {-1, 1}) {
            const int y = p.y() + dy;
            if (y < 0 || y >= area.height())
                continue;
            const uchar* next = done.constScanLine(y);
            bool inRun = false;
            for (int x = l; x <= r; ++x) {
                const bool open = !next[x] && fillable(x, y);
                if (open && !inRun)
                    stack.emplace_back(x, y);
                inRun = open;
            }
        }
    }
    QImage paint(area.size(), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter pp(&paint);
        // Shifts the brush by the area's corner, so a pattern falls on the same pixels as in a
        // fill drawn straight on the picture.
        pp.setBrushOrigin(-area.topLeft());
        // Source mode writes the brush's transparent pixels as they are into an image that hasn't
        // been initialised.
        pp.setCompositionMode(QPainter::CompositionMode_Source);
        pp.fillRect(paint.rect(), brush);
    }
    for (int y = 0; y < area.height(); ++y) {
        QRgb* out = reinterpret_cast<QRgb*>(paint.scanLine(y));
        const uchar* in = done.constScanLine(y);
        for (int x = 0; x < area.width(); ++x)
            if (!in[x])
                out[x] = 0;
    }
    ApplyClip();
    P.setCompositionMode(QPainter::CompositionMode_SourceOver);
    P.drawImage(area.topLeft(), paint);
}

// ---- paths

void TGdiDevice::BeginPath()
{
    // Starting a path throws away one that was finished but never painted.
    FPath = QPainterPath();
    FInPath = true;
    FFigureOpen = false;
}

void TGdiDevice::AbortPath()
{
    FPath = QPainterPath();
    FInPath = false;
    FFigureOpen = false;
}

void TGdiDevice::CloseFigure()
{
    if (FInPath)
        FPath.closeSubpath();
    FFigureOpen = false;
}

void TGdiDevice::FillPath()
{
    // Nothing is painted while the path is still being built; it has to be ended first. The same
    // check guards the other calls that use a finished path.
    if (FInPath)
        return;
    FillDevice(FPath, S.Brush.get(), S.FillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    // Painting uses the path up, so a second fill or stroke finds it empty.
    AbortPath();
}

void TGdiDevice::StrokePath()
{
    if (FInPath)
        return;
    StrokeDevice(FPath);
    AbortPath();
}

void TGdiDevice::StrokeAndFillPath()
{
    if (FInPath)
        return;
    // The order puts the outline over the fill, and the path is cleared after both have used it.
    FillDevice(FPath, S.Brush.get(), S.FillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    StrokeDevice(FPath);
    AbortPath();
}

void TGdiDevice::FlattenPath()
{
    if (FInPath || FPath.isEmpty())
        return;
    QPainterPath flat;
    for (const QPolygonF& poly : FPath.toSubpathPolygons()) {
        flat.addPolygon(poly);
        // Lines alone don't make a figure closed: without this, a later stroke would put two caps
        // on the seam instead of a join.
        if (poly.size() > 2 && poly.isClosed())
            flat.closeSubpath();
    }
    FPath = flat;
}

// Replaces the path by the outline of its stroke with the selected pen. With a null pen the path
// stays as it was.
void TGdiDevice::WidenPath()
{
    if (FInPath || FPath.isEmpty())
        return;
    QPen pen;
    bool dashed = false;
    if (!MakePen(pen, dashed))
        return;
    // Thin pens carry a width of 0 in Qt, while the stroker needs a real one, so they count as one
    // pixel.
    const double width = std::max(1.0, pen.widthF());
    const double length = FPath.length();
    if (!Spend(FPath.elementCount() * 64.0 + length * width))
        return;
    if (dashed) {
        double pattern = 0;
        // Dash lengths are in multiples of the pen width, so the sum becomes pixels here. Above
        // 100000 repeats the pen turns solid, as in StrokeDevice.
        for (qreal d : pen.dashPattern())
            pattern += d * width;
        if (pattern <= 0 || length / pattern > 100000)
            pen.setStyle(Qt::SolidLine);
        else
            Spend(length / pattern * pen.dashPattern().size() * 2048);
    }
    QPainterPathStroker stroker(pen);
    stroker.setWidth(width);
    FPath = stroker.createStroke(FPath);
    FPath.setFillRule(Qt::WindingFill);
}

// ---- clipping and regions

QRegion TGdiDevice::EffectiveClip() const
{
    // The picture's bounds are the base; the meta region and the clip can only narrow it.
    QRegion r(FBounds);
    if (S.HasMeta)
        r &= S.Meta;
    if (S.HasClip)
        r &= S.Clip;
    return r;
}

// Hands the clip to the painter when it has changed since the last call. The region is in device
// pixels, so the painter must have no transform set at this point.
void TGdiDevice::ApplyClip()
{
    if (FClipValid)
        return;
    const QRegion clip = EffectiveClip();
    Spend(8.0 * clip.rectCount());
    P.setClipRegion(clip);
    FClipValid = true;
}

void TGdiDevice::CombineClip(const QRegion& region, int mode)
{
    // Without a clip the whole plane stands in, which makes the modes work from the first call:
    // AND gives the region itself and DIFF everything outside it.
    const QRegion current = S.HasClip ? S.Clip : Everything();
    switch (mode) {
    case RGN_AND: S.Clip = current & region; break;
    case RGN_OR: S.Clip = current | region; break;
    case RGN_XOR: S.Clip = current ^ region; break;
    case RGN_DIFF: S.Clip = current - region; break;
    case RGN_COPY: S.Clip = region; break;
    default: return;
    }
    S.HasClip = true;
    // The painter isn't touched yet. A run of clip changes costs one update, at the next draw.
    FClipValid = false;
}

void TGdiDevice::SelectClipPath(int mode)
{
    if (FInPath)
        return;
    if (FPath.elementCount() <= MaxPathElements && Spend(64.0 * FPath.elementCount())) {
        const Qt::FillRule rule = S.FillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill;
        FPath.setFillRule(rule);
        // Just the rows near the picture are converted, since the rest of the path can't show.
        CombineClip(PolygonRegion(FPath.toFillPolygon(), rule, FBounds), mode);
    }
    // The path is used up even when the budget or its size kept it from becoming a clip.
    AbortPath();
}

void TGdiDevice::IntersectClipRect(QRectF box)
{
    std::vector<QRectF> one{box};
    // The clip box gets no inside-frame or compatible-mode changes; its right and bottom edges are
    // exclusive.
    CombineClip(DeviceRects(one, true), RGN_AND);
}

void TGdiDevice::ExcludeClipRect(QRectF box)
{
    std::vector<QRectF> one{box};
    CombineClip(DeviceRects(one, true), RGN_DIFF);
}

void TGdiDevice::OffsetClip(QPointF logicalOffset)
{
    if (!S.HasClip)
        return;
    // Subtracting the mapped origin leaves the offset without the mapping's translation. Mapping
    // the offset alone would add the window and viewport origins to it.
    const QPointF d = Transform().map(logicalOffset) - Transform().map(QPointF(0, 0));
    if (!std::isfinite(d.x()) || !std::isfinite(d.y()) || std::fabs(d.x()) > MaxDeviceCoord ||
        std::fabs(d.y()) > MaxDeviceCoord)
        return;
    S.Clip.translate(static_cast<int>(RoundHalfUp(d.x())), static_cast<int>(RoundHalfUp(d.y())));
    FClipValid = false;
}

// Turns rectangles into one device region. Region data from the file is already in the metafile's
// device space, so with logical false just the base transform applies.
QRegion TGdiDevice::DeviceRects(const std::vector<QRectF>& rects, bool logical)
{
    std::vector<QRegion> parts;
    parts.reserve(std::min<size_t>(rects.size(), MaxRegionRects));
    const bool aligned = !logical || AxisAligned();
    const QTransform& t = logical ? Transform() : FBase;
    for (const QRectF& r : rects) {
        // Rectangles beyond the limit are ignored; those before it still count.
        if (parts.size() >= static_cast<size_t>(MaxRegionRects))
            break;
        if (aligned) {
            QPointF a = ClampPoint(t.map(r.topLeft())), b = ClampPoint(t.map(r.bottomRight()));
            // The right and bottom edges are exclusive: 10 to 20 at a scale of 0.5 becomes 5 to
            // 10, which covers columns 5 to 9.
            const int l = static_cast<int>(RoundHalfUp(std::min(a.x(), b.x())));
            const int rr = static_cast<int>(RoundHalfUp(std::max(a.x(), b.x())));
            const int tp = static_cast<int>(RoundHalfUp(std::min(a.y(), b.y())));
            const int bt = static_cast<int>(RoundHalfUp(std::max(a.y(), b.y())));
            // A rectangle that rounds to no width or height adds nothing.
            if (rr > l && bt > tp)
                parts.emplace_back(QRect(l, tp, rr - l, bt - tp));
        } else {
            QPolygonF poly = t.map(QPolygonF(r));
            for (QPointF& p : poly)
                p = ClampPoint(p);
            // Turned rectangles go in as polygons, cut to the rows near the picture.
            parts.push_back(PolygonRegion(poly, Qt::OddEvenFill, FBounds));
        }
    }
    Spend(64.0 * parts.size());
    return UnionAll(std::move(parts));
}

void TGdiDevice::SelectClipRegion(const std::vector<QRectF>* rects, int mode)
{
    // No region at all means "remove the clip", which makes sense for copying alone; other modes
    // are ignored. An empty list is different: it becomes an empty region that hides everything.
    if (!rects) {
        if (mode == RGN_COPY) {
            S.HasClip = false;
            FClipValid = false;
        }
        return;
    }
    CombineClip(DeviceRects(*rects, false), mode);
}

void TGdiDevice::SetMetaRegion()
{
    if (!S.HasClip)
        return;
    // Moves the current clip into the meta region and leaves the clip free. A later clip, whatever
    // its mode, can't show anything outside the meta region again.
    S.Meta = S.HasMeta ? (S.Meta & S.Clip) : S.Clip;
    S.HasMeta = true;
    S.HasClip = false;
    FClipValid = false;
}

// Regions fill through the clip, which keeps a region of many rectangles one cheap fill.
void TGdiDevice::PaintRegion(const QRegion& region, const TBrushDef* brushDef, bool invert)
{
    const QRect box = region.boundingRect() & FBounds;
    if (box.isEmpty())
        return;
    QBrush brush(Qt::black);
    // An inversion depends on the destination alone, so it needs no brush and works with a null
    // one.
    if (!invert && !MakeBrush(brushDef, brush))
        return;
    if (!Spend(static_cast<double>(box.width()) * box.height() + 16.0 * region.rectCount()))
        return;
    QColor replaceColor;
    bool replace = false;
    // BeginRop2 reads the operation from the state, so it is swapped in and put back before the
    // early return below.
    const int saved = S.Rop2;
    if (invert)
        S.Rop2 = R2_NOT;
    const bool drawn = BeginRop2(replaceColor, replace);
    S.Rop2 = saved;
    if (!drawn)
        return;
    if (replace)
        brush = QBrush(replaceColor);
    // The region goes straight into the painter's clip, past the cache, which is therefore marked
    // stale right after. It comes after BeginRop2 because that call may set the normal clip.
    P.setClipRegion(EffectiveClip() & region);
    FClipValid = false;
    P.fillRect(box, brush);
    EndRop();
}

void TGdiDevice::FillRegion(const std::vector<QRectF>& rects, const TBrushDef* brush)
{
    PaintRegion(DeviceRects(rects, true), brush, false);
}

void TGdiDevice::FrameRegion(const std::vector<QRectF>& rects, const TBrushDef* brush, QSizeF stroke)
{
    const QRegion region = DeviceRects(rects, true);
    // A frame is at least one pixel thick however small the scale.
    const int w = static_cast<int>(std::clamp(RoundHalfUp(std::fabs(stroke.width()) * XScale()), 1.0, 4096.0));
    const int h = static_cast<int>(std::clamp(RoundHalfUp(std::fabs(stroke.height()) * YScale()), 1.0, 4096.0));
    // A pixel is inside when those w to its left and right and h above and below are in the region
    // as well. For columns 0 to 9 and w = 2 that leaves 2 to 7, and the frame is the rest.
    const QRegion inner = region & region.translated(w, 0) & region.translated(-w, 0) & region.translated(0, h) &
                          region.translated(0, -h);
    PaintRegion(region - inner, brush, false);
}

void TGdiDevice::InvertRegion(const std::vector<QRectF>& rects)
{
    // The null brush is allowed here because inverting skips the brush.
    PaintRegion(DeviceRects(rects, true), nullptr, true);
}

// ---- pens and brushes

bool TGdiDevice::MakePen(QPen& pen, bool& dashed)
{
    const TPenDef* def = S.Pen.get();
    dashed = false;
    if (!def || (def->Style & PS_STYLE_MASK) == PS_NULL)
        return false;
    double width = def->Cosmetic ? 0 : RoundHalfUp(def->Width * XScale());
    // A pen far wider than the picture covers it anyway, and the cap keeps the stroker's numbers
    // reasonable.
    const double maxWidth = 4.0 * (FBounds.width() + FBounds.height()) + 16;
    width = std::min(width, maxWidth);
    const bool thin = width <= 1;
    pen = QPen(def->Color);
    // Width 0 is Qt's cosmetic pen, one pixel under any transform.
    pen.setWidthF(thin ? 0 : width);
    if (thin) {
        // A flat cap leaves the last pixel out, as GDI's lines do.
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
    } else {
        switch (def->Style & PS_ENDCAP_MASK) {
        case PS_ENDCAP_SQUARE: pen.setCapStyle(Qt::SquareCap); break;
        case PS_ENDCAP_FLAT: pen.setCapStyle(Qt::FlatCap); break;
        default: pen.setCapStyle(Qt::RoundCap); break;
        }
        switch (def->Style & PS_JOIN_MASK) {
        case PS_JOIN_BEVEL: pen.setJoinStyle(Qt::BevelJoin); break;
        case PS_JOIN_MITER:
            // Past the limit the desktop bevels the corner; Qt's plain miter would instead run a
            // spike ten widths long out of every sharp turn and every reversal.
            pen.setJoinStyle(Qt::SvgMiterJoin);
            pen.setMiterLimit(std::clamp(S.MiterLimit, 1.0, 100.0));
            break;
        default: pen.setJoinStyle(Qt::RoundJoin); break;
        }
    }
    // Cosmetic dashes count device pixels; geometric ones scale with the width.
    QList<qreal> dashes;
    // Qt counts dashes in pen widths, so a wide PS_DASH of width 5 draws 15 pixels and skips 5,
    // while a thin one takes its numbers as pixels.
    switch (def->Style & PS_STYLE_MASK) {
    case PS_DASH: dashes = thin ? QList<qreal>{18, 6} : QList<qreal>{3, 1}; break;
    case PS_DOT: dashes = thin ? QList<qreal>{3, 3} : QList<qreal>{1, 1}; break;
    case PS_DASHDOT: dashes = thin ? QList<qreal>{9, 6, 3, 6} : QList<qreal>{3, 1, 1, 1}; break;
    case PS_DASHDOTDOT: dashes = thin ? QList<qreal>{9, 3, 3, 3, 3, 3} : QList<qreal>{3, 1, 1, 1, 1, 1}; break;
    case PS_ALTERNATE: dashes = {1, 1}; break;
    case PS_USERSTYLE: {
        const double unit = thin ? 1 : std::max(width, 1.0);
        const double scale = def->Cosmetic ? 1 : XScale();
        // Lengths go from logical units to pixels and then to pen widths: 20 units at a scale of
        // 0.5 with a width of 5 give 2. The lower limit keeps a zero length from reaching Qt.
        for (double d : def->UserDashes)
            dashes.append(std::clamp(d * scale / unit, 0.01, 1e6));
        // Qt needs dashes and gaps in pairs, so an odd list repeats its last entry: {5} becomes
        // {5, 5}.
        if (dashes.size() % 2)
            dashes.append(dashes.back());
        break;
    }
    default: break;
    }
    if (!dashes.isEmpty()) {
        double sum = 0;
        for (qreal d : dashes)
            sum += d;
        if (sum > 0.5) {
            pen.setDashPattern(dashes);
            dashed = true;
        }
    }
    // Thin lines stay in the pen's colour, and so do wide ones whose brush can't be made.
    if (def->Brush && def->Brush->Style != BS_SOLID && !thin) {
        QBrush b;
        if (MakeBrush(def->Brush.get(), b))
            pen.setBrush(b);
    }
    return true;
}

// Makes a Qt brush from the definition and the colours in effect now, so it has to be called when
// drawing, not when selecting. False means no fill: a null brush, a missing pattern or an unknown
// style.
bool TGdiDevice::MakeBrush(const TBrushDef* brush, QBrush& out)
{
    if (!brush)
        return false;
    switch (brush->Style) {
    case BS_SOLID: out = QBrush(brush->Color); return true;
    case BS_HATCHED: {
        // Beyond the six patterns the hatch names a solid colour: the brush's, the text
        // colour (HS_SOLIDTEXTCLR, HS_DITHEREDTEXTCLR) or the background colour
        // (HS_SOLIDBKCLR, HS_DITHEREDBKCLR), taken when the brush is used.
        if (brush->Hatch > 5) {
            const uint32_t h = brush->Hatch;
            out = QBrush(h == 8 || h == 9 ? S.TextColor : h == 10 || h == 11 ? S.BkColor : brush->Color);
            return true;
        }
        QImage tile(8, 8, QImage::Format_ARGB32_Premultiplied);
        // The space between hatch lines shows the background colour in opaque mode and the picture
        // underneath otherwise.
        tile.fill(S.BkMode == OPAQUE ? S.BkColor.rgba() : 0u);
        const QRgb ink = brush->Color.rgba();
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                if (Hatches[brush->Hatch][y] & (0x80 >> x))
                    tile.setPixel(x, y, ink);
        out = QBrush(tile);
        return true;
    }
    case BS_PATTERN:
    case BS_DIBPATTERN:
    case BS_DIBPATTERNPT: {
        if (brush->Pattern.isNull())
            return false;
        if (!brush->Monochrome) {
            out = QBrush(brush->Pattern);
            return true;
        }
        // Recolouring makes a copy of the whole pattern for this use, so it is paid for here.
        if (!Spend(4.0 * brush->Pattern.width() * brush->Pattern.height()))
            return false;
        QImage tile = brush->Pattern.convertToFormat(QImage::Format_ARGB32);
        const QRgb fg = S.TextColor.rgba(), bg = S.BkColor.rgba();
        for (int y = 0; y < tile.height(); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(tile.scanLine(y));
            // Dark pattern pixels take the text colour and light ones the background colour.
            for (int x = 0; x < tile.width(); ++x)
                line[x] = qGray(line[x]) < 128 ? fg : bg;
        }
        out = QBrush(tile);
        return true;
    }
    default: return false;
    }
}

// Readies the painter for the selected operation. When replace comes back true, the caller must
// paint in color instead of its own brush or pen. False means nothing to draw; after true, EndRop
// has to follow.
bool TGdiDevice::BeginRop2(QColor& color, bool& replace)
{
    replace = false;
    switch (S.Rop2) {
    // A no-op leaves before the clip and the painter are touched.
    case R2_NOP: return false;
    case R2_BLACK: color = Qt::black; replace = true; break;
    case R2_WHITE: color = Qt::white; replace = true; break;
    default: break;
    }
    ApplyClip();
    P.setCompositionMode(Rop2Mode(S.Rop2));
    return true;
}

void TGdiDevice::EndRop() { P.setCompositionMode(QPainter::CompositionMode_SourceOver); }

void TGdiDevice::FillDevice(const QPainterPath& device, const TBrushDef* brushDef, Qt::FillRule rule)
{
    if (device.isEmpty())
        return;
    QBrush brush;
    if (!MakeBrush(brushDef, brush))
        return;
    // The rasteriser walks every edge on every row it spans.
    const QRectF box = device.controlPointRect() & QRectF(FBounds);
    // A path of 4 elements over 100 by 50 pixels costs 5000 + 4 * (4 + 1200) = 9816. The charge
    // falls due even when the box is empty.
    if (!Spend(box.width() * box.height() + device.elementCount() * (4.0 + 24 * box.height())))
        return;
    if (box.isEmpty())
        return;
    QColor replaceColor;
    bool replace = false;
    if (!BeginRop2(replaceColor, replace))
        return;
    if (replace)
        brush = QBrush(replaceColor);
    // A copy, because the fill rule belongs to the path and the caller's must not change.
    QPainterPath path = device;
    path.setFillRule(rule);
    P.fillPath(path, brush);
    EndRop();
}

void TGdiDevice::StrokeDevice(const QPainterPath& device)
{
    if (device.isEmpty())
        return;
    QPen pen;
    bool dashed = false;
    if (!MakePen(pen, dashed))
        return;
    const double width = std::max(1.0, pen.widthF());
    // Widening by the pen also gives a horizontal or vertical line a box with some area; without
    // it the intersection test below would drop such lines.
    const QRectF box = device.controlPointRect().adjusted(-width, -width, width, width);
    if (!box.intersects(QRectF(FBounds))) {
        // A line outside the picture is still charged for its elements, so endless hidden records
        // use up the budget as well.
        Spend(device.elementCount());
        return;
    }
    // Only what crosses the picture costs: each segment shows at most a diagonal of it.
    const double diagonal = std::hypot(FBounds.width(), FBounds.height()) + 2 * width;
    const double length = device.length();
    const double visible = std::min(length, diagonal * device.elementCount());
    // Thin lines go pixel by pixel, some sixty times slower than a fill.
    double cost = width > 1 ? visible * std::min(width, diagonal) + device.elementCount() * 24 * diagonal
                            : visible * 64 + device.elementCount() * 4.0;
    if (dashed) {
        double pattern = 0;
        for (qreal d : pen.dashPattern())
            pattern += d * width;
        // Millions of dashes would take the stroker very long; such a line reads as solid.
        if (pattern <= 0 || length / pattern > 100000)
            pen.setStyle(Qt::SolidLine);
        else if (width > 1) // every wide dash is a figure of its own
            cost += visible / pattern * pen.dashPattern().size() * 2048;
    }
    if (!Spend(cost))
        return;
    QColor replaceColor;
    bool replace = false;
    if (!BeginRop2(replaceColor, replace))
        return;
    // Both are set because a patterned brush would otherwise survive in the pen and hide the
    // replacement colour.
    if (replace)
        pen.setColor(replaceColor), pen.setBrush(replaceColor);
    P.setBrush(Qt::NoBrush);
    const QPainterPath& path = device;
    // In opaque mode the gaps of a dashed line show the background colour: a solid line in that
    // colour goes down first and the dashes over it.
    if (dashed && pen.style() != Qt::SolidLine && S.BkMode == OPAQUE) {
        QPen gaps = pen;
        gaps.setStyle(Qt::SolidLine);
        gaps.setBrush(S.BkColor);
        P.strokePath(path, gaps);
    }
    P.strokePath(path, pen);
    EndRop();
}

// ---- text

void TGdiDevice::TextOut(QPointF reference, const QString& rawText, const std::vector<double>& dx, uint32_t options,
                         const std::optional<QRectF>& rect)
{
    const TFontDef fallback;
    const TFontDef& f = S.Font ? *S.Font : fallback;
    const bool updateCp = S.TextAlign & TA_UPDATECP;
    // With this flag the record's own reference point is ignored.
    if (updateCp)
        reference = S.Position;
    const QTransform& m = Transform();
    const double kx = XScale(), ky = YScale();
    // A scale of 0 or NaN leaves no text size to work with.
    if (!(kx > 0) || !(ky > 0))
        return;
    QRegion rectRegion;
    if (rect) {
        std::vector<QRectF> one{*rect};
        rectRegion = DeviceRects(one, true);
        // The rectangle is painted before the check for empty text, as a record may use this call
        // just to fill a box.
        if (options & ETO_OPAQUE) {
            ApplyClip();
            if (!Spend(static_cast<double>(rectRegion.boundingRect().width()) * rectRegion.boundingRect().height()))
                return;
            QPainterPath area;
            area.addRegion(rectRegion);
            P.fillPath(area, S.BkColor);
        }
    }
    if (rawText.isEmpty() || (options & ETO_GLYPH_INDEX))
        return; // glyph indices name glyphs of a font we do not have

    // SymbolToUnicode keeps the number of units, so dx still matches text by index.
    QString text = IsSymbolFace(f.Face) ? SymbolToUnicode(rawText) : rawText;
    QFont font(MapFaceName(f.Face));
    // A Windows desktop smooths text unless the font asks for plain pixels.
    const bool smooth = f.Quality != NONANTIALIASED_QUALITY;
    font.setStyleStrategy(smooth ? QFont::PreferAntialias : QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    // A weight of 0 asks for the default, here taken as 400; Qt accepts 1 to 1000.
    font.setWeight(static_cast<QFont::Weight>(std::clamp(f.Weight <= 0 ? 400 : f.Weight, 1, 1000)));
    font.setItalic(f.Italic);
    font.setUnderline(f.Underline);
    font.setStrikeOut(f.StrikeOut);
    // Limits the glyph size by the picture's longer side, beyond which more size just costs time.
    const double maxEm = std::min(16384.0, 2.0 * std::max(FBounds.width(), FBounds.height()) + 64);
    double em;
    if (f.Height < 0) {
        // A negative height is the em size itself, which is what Qt's pixel size means.
        em = -static_cast<double>(f.Height) * ky;
    } else {
        // A positive height is the cell, ascent plus descent.
        font.setPixelSize(100);
        const QFontMetricsF probe(font);
        // The font is measured at 100 pixels and scaled: if ascent and descent add up to 125
        // there, a cell of 20 pixels needs an em of 16. A height of 0 takes 16 device units,
        // untouched by the map mode.
        const double cell = f.Height == 0 ? 16 * std::hypot(FBase.m21(), FBase.m22()) : f.Height * ky;
        em = cell * 100 / std::max(1.0, probe.ascent() + probe.descent());
    }
    const int px = static_cast<int>(RoundHalfUp(std::min(em, maxEm)));
    if (px < 1)
        return;
    font.setPixelSize(px);
    if (f.Width == 0 && FaceStretch(f.Face) != 100)
        font.setStretch(FaceStretch(f.Face));
    if (f.Width != 0) {
        // Measured with no stretch set, as the face's own stretch applies when the width is 0. An
        // average of 8 pixels and a wanted width of 10 give 125 percent.
        const double avg = QFontMetricsF(font).averageCharWidth();
        const double stretch = avg > 0 ? 100 * std::fabs(static_cast<double>(f.Width)) * kx / avg : 100;
        if (std::isfinite(stretch))
            font.setStretch(static_cast<int>(RoundHalfUp(std::clamp(stretch, 1.0, 4000.0))));
    }
    const QFontMetricsF fm(font);

    // Advances in device pixels along the baseline.
    const qsizetype n = text.size();
    // Running totals: entry i is where unit i starts and the last entry is the width of the whole
    // text.
    std::vector<double> pos(static_cast<size_t>(n) + 1, 0);
    const bool useDx = !dx.empty();
    for (qsizetype i = 0; i < n; ++i) {
        double adv;
        if (useDx)
            adv = static_cast<size_t>(i) < dx.size() ? dx[static_cast<size_t>(i)] * kx : 0;
        else
            adv = fm.horizontalAdvance(text.at(i)) + S.CharExtra * kx;
        pos[static_cast<size_t>(i) + 1] = pos[static_cast<size_t>(i)] + adv;
    }
    const double width = pos.back();
    // The charge follows the glyph area, half an em square per unit plus a fixed part, and comes
    // before any glyph is drawn.
    if (!Spend(static_cast<double>(n) * (px * px / 2.0 + 256)))
        return;

    double x0 = 0;
    // The centre flag includes the bit of the right flag, so it needs the full comparison and has
    // to be tested first. The baseline and bottom flags below share a bit in the same way.
    if ((S.TextAlign & TA_CENTER) == TA_CENTER)
        x0 = -width / 2;
    else if (S.TextAlign & TA_RIGHT)
        x0 = -width;
    // Qt places text by its baseline. The default reference is the top of the cell, so the
    // baseline lies one ascent below it.
    double y0 = fm.ascent();
    if ((S.TextAlign & TA_BASELINE) == TA_BASELINE)
        y0 = 0;
    else if (S.TextAlign & TA_BOTTOM)
        y0 = -fm.descent();

    // Upright on the device unless the world transform turns the page.
    double turn = 0;
    // Mirrored axes count as aligned, so text stays readable in modes where y grows upward.
    if (!AxisAligned()) {
        const QPointF xv = m.map(QPointF(1, 0)) - m.map(QPointF(0, 0));
        turn = std::atan2(xv.y(), xv.x()) * 180 / Pi;
    }
    const QPointF origin = ToDevice(reference);
    QTransform frame;
    frame.translate(RoundHalfUp(origin.x()), RoundHalfUp(origin.y()));
    // The escapement is in tenths of a degree counter-clockwise while Qt turns clockwise on the
    // screen, hence the minus: 450 turns the text by -45.
    frame.rotate(turn - f.Escapement / 10.0);

    ApplyClip();
    P.save();
    // The clip goes in before the transform is set, because the painter reads clip regions through
    // its current transform.
    if (rect && (options & ETO_CLIPPED))
        P.setClipRegion(EffectiveClip() & rectRegion);
    P.setCompositionMode(QPainter::CompositionMode_SourceOver);
    P.setTransform(frame);
    // Skipped when the record asked for an opaque rectangle, which has taken care of the
    // background.
    if (S.BkMode == OPAQUE && !(options & ETO_OPAQUE))
        P.fillRect(QRectF(x0, y0 - fm.ascent(), width, fm.ascent() + fm.descent()), S.BkColor);
    // Large glyphs go through outlines: rendering them as glyph images can fail inside the font
    // rasteriser, and the glyph cache then copies from a null image.
    const int stretch = font.stretch() > 0 ? font.stretch() : 100;
    // Width counts as well as height: 300 pixels at a stretch of 200 make 600 and go through
    // outlines.
    const bool outlines = static_cast<double>(px) * std::max(stretch, 100) / 100 > MaxGlyphImageSize;
    QPainterPath path;
    auto draw = [&](QPointF at, const QString& part) {
        if (outlines)
            path.addText(at, font, part);
        else
            P.drawText(at, part);
    };
    P.setFont(font);
    P.setRenderHint(QPainter::TextAntialiasing, smooth);
    P.setPen(S.TextColor);
    // With natural spacing the string is drawn in one go, which lets Qt shape and kern it.
    // Explicit spacing places the characters one by one.
    if (!useDx && S.CharExtra == 0) {
        draw(QPointF(x0, y0), text);
    } else {
        for (qsizetype i = 0; i < n; ++i) {
            qsizetype len = 1;
            // The two halves of a surrogate pair are one glyph and must be drawn together.
            if (text.at(i).isHighSurrogate() && i + 1 < n)
                len = 2;
            draw(QPointF(x0 + pos[static_cast<size_t>(i)], y0), text.mid(i, len));
            i += len - 1;
        }
    }
    if (outlines) {
        P.setRenderHint(QPainter::Antialiasing, smooth);
        P.fillPath(path, S.TextColor);
    }
    P.restore();
    FClipValid = false;
    ApplyClip();

    if (updateCp) {
        // The advance runs along the turned baseline, so the position follows slanted text.
        const QPointF advance = QTransform().rotate(turn - f.Escapement / 10.0).map(QPointF(width, 0));
        const QPointF now = m.map(S.Position);
        bool ok = false;
        const QTransform inv = m.inverted(&ok);
        // Right-aligned text moves the position back by its width and left-aligned text forward.
        // Centred text leaves it where it was.
        if (ok && (S.TextAlign & TA_CENTER) != TA_CENTER)
            S.Position = inv.map(S.TextAlign & TA_RIGHT ? now - advance : now + advance);
    }
}

// ---- bitmaps

void TGdiDevice::Rop3(const QPolygonF& area, const QImage* image, const QTransform& imageToTarget, uint32_t rop)
{
    // The box is limited to the visible clip, which bounds the size of the five images made below.
    const QRect box = area.boundingRect().toAlignedRect() & EffectiveClip().boundingRect();
    if (box.isEmpty())
        return;
    if (!Spend(8.0 * box.width() * box.height()))
        return;
    const QPointF shift(-box.x(), -box.y());
    QImage dst = FTarget.copy(box).convertToFormat(QImage::Format_RGB32);
    QImage src(box.size(), QImage::Format_RGB32);
    src.fill(0);
    if (image) {
        QPainter sp(&src);
        // The image is mapped to the target first and then shifted into the box, whose corner is
        // the origin of these images.
        sp.setTransform(imageToTarget * QTransform::fromTranslate(shift.x(), shift.y()));
        sp.drawImage(QPointF(0, 0), *image);
    }
    QImage pat(box.size(), QImage::Format_RGB32);
    pat.fill(0);
    QBrush brush;
    // A brush that can't be made leaves the pattern black.
    if (MakeBrush(S.Brush.get(), brush)) {
        QPainter pp(&pat);
        pp.setBrushOrigin(shift);
        pp.fillRect(pat.rect(), brush);
    }
    QImage mask(box.size(), QImage::Format_Grayscale8);
    mask.fill(0);
    {
        QPainter mp(&mask);
        mp.setPen(Qt::NoPen);
        mp.setBrush(Qt::white);
        // Marks the pixels the figure really covers, which matters when the area is turned and
        // doesn't fill its box.
        mp.drawPolygon(area.translated(shift));
    }
    // The third byte of the operation is a truth table with one result bit for each mix of
    // pattern, source and destination.
    const uint32_t code = (rop >> 16) & 0xFF;
    QImage out(box.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < box.height(); ++y) {
        const uint32_t* d = reinterpret_cast<const uint32_t*>(dst.constScanLine(y));
        const uint32_t* s = reinterpret_cast<const uint32_t*>(src.constScanLine(y));
        const uint32_t* p = reinterpret_cast<const uint32_t*>(pat.constScanLine(y));
        const uint8_t* k = mask.constScanLine(y);
        uint32_t* o = reinterpret_cast<uint32_t*>(out.scanLine(y));
        for (int x = 0; x < box.width(); ++x) {
            if (!k[x]) {
                o[x] = 0;
                continue;
            }
            uint32_t r = 0;
            // Bit i stands for pattern = 4, source = 2 and destination = 1. Code 0xC0 has bits 6
            // and 7 set: pattern and source on, destination either way, so the result is pattern
            // AND source.
            for (int i = 0; i < 8; ++i)
                if (code & (1u << i))
                    r |= ((i & 4) ? p[x] : ~p[x]) & ((i & 2) ? s[x] : ~s[x]) & ((i & 1) ? d[x] : ~d[x]);
            // Covered pixels are made opaque and replace the target; those outside the mask were
            // set to 0 and leave it alone.
            o[x] = 0xFF000000u | (r & 0xFFFFFFu);
        }
    }
    ApplyClip();
    P.setCompositionMode(QPainter::CompositionMode_SourceOver);
    P.setTransform(QTransform());
    P.drawImage(box.topLeft(), out);
}

void TGdiDevice::StretchBlt(QRectF dest, const QImage* image, QRectF source, uint32_t rop)
{
    const QTransform& m = Transform();
    // The corners are rounded after mapping, so the area lines up with figures drawn from the same
    // coordinates.
    QPolygonF area = m.map(QPolygonF(dest));
    for (QPointF& p : area)
        p = QPointF(RoundHalfUp(ClampPoint(p).x()), RoundHalfUp(ClampPoint(p).y()));
    const QRectF box = area.boundingRect() & QRectF(FBounds);
    if (box.isEmpty())
        return;

    if (!image || image->isNull()) {
        QPainterPath path;
        path.addPolygon(area);
        path.closeSubpath();
        switch (rop) {
        case PATCOPY: {
            // FillDevice draws with the state's operation, which these codes have to ignore, so it
            // is swapped for the fill and put back.
            const int saved = S.Rop2;
            S.Rop2 = R2_COPYPEN;
            FillDevice(path, S.Brush.get(), Qt::WindingFill);
            S.Rop2 = saved;
            return;
        }
        case PATINVERT:
        case DSTINVERT:
        case BLACKNESS:
        case WHITENESS: {
            const int saved = S.Rop2;
            S.Rop2 = rop == PATINVERT ? R2_XORPEN : rop == DSTINVERT ? R2_NOT : rop == BLACKNESS ? R2_BLACK : R2_WHITE;
            // Inverting, blacking and whitening don't depend on the brush. A plain solid one
            // stands in, since a selected null brush would stop the fill.
            TBrushDef solid;
            solid.Color = Qt::black;
            FillDevice(path, rop == PATINVERT ? S.Brush.get() : &solid, Qt::WindingFill);
            S.Rop2 = saved;
            return;
        }
        // An operation ignores the source when its table reads the same with the source bit on and
        // off. Shifting by two lines those halves up: 0xF0 leaves nothing under the mask 0x33,
        // while 0xCC leaves 0x33.
        default:
            // A source ROP without a usable source draws nothing.
            if (((rop >> 18) ^ (rop >> 16)) & 0x33)
                return;
            if (((rop >> 16) & 0xFF) == 0xAA)
                return; // the destination itself
            Rop3(area, nullptr, QTransform(), rop);
            return;
        }
    }

    // Clip the source to the image, moving the destination with it.
    const QRectF whole(0, 0, image->width(), image->height());
    if (source.width() == 0 || source.height() == 0)
        return;
    // Maps the source rectangle onto dest: with source x from 10 to 30 and dest from 0 to 40, x =
    // 15 lands on 10. Negative sizes are kept here, which is how a mirrored copy comes about.
    const QTransform srcToLogical =
        QTransform::fromTranslate(-source.x(), -source.y()) *
        QTransform::fromScale(dest.width() / source.width(), dest.height() / source.height()) *
        QTransform::fromTranslate(dest.x(), dest.y());
    const QRectF src = source.normalized() & whole;
    if (src.isEmpty())
        return;
    // Source pixels that are partly used are taken whole.
    const QRect srcPixels = src.toAlignedRect() & image->rect();
    // The cut-out piece starts at its own (0, 0), so it is first moved back to its place in the
    // full image.
    const QTransform imageToTarget = QTransform::fromTranslate(srcPixels.x(), srcPixels.y()) * srcToLogical * m;
    if (!Finite(imageToTarget))
        return;
    // The copy is saved when the whole image is used.
    const QImage sub = srcPixels == image->rect() ? *image : image->copy(srcPixels);
    if (!Spend(box.width() * box.height() + static_cast<double>(sub.width()) * sub.height() / 4))
        return;

    QPainter::CompositionMode mode;
    if (!Rop3Mode(rop, mode)) {
        Rop3(area, &sub, imageToTarget, rop);
        return;
    }
    // The clip has to be set before the image transform, which would otherwise bend it.
    ApplyClip();
    P.save();
    P.setCompositionMode(mode);
    // Smoothing is for this one stretch mode; the others pick the nearest source pixel.
    P.setRenderHint(QPainter::SmoothPixmapTransform, S.StretchMode == 4);
    P.setTransform(imageToTarget);
    P.drawImage(QPointF(0, 0), sub);
    P.restore();
    FClipValid = false;
}

void TGdiDevice::AlphaBlend(QRectF dest, const QImage& image, QRectF source, bool sourceAlpha, int constantAlpha)
{
    if (image.isNull() || constantAlpha <= 0)
        return;
    // Works on a copy with straight 32-bit pixels, where the channel values can be read unchanged.
    QImage img = image.convertToFormat(QImage::Format_ARGB32);
    if (sourceAlpha) {
        // The pixels come premultiplied; a colour above its alpha would overflow the blend.
        for (int y = 0; y < img.height(); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                const int a = qAlpha(line[x]);
                // A pixel with red 200 and alpha 128 gets red 128, the most that a premultiplied
                // format allows.
                line[x] = qRgba(std::min(qRed(line[x]), a), std::min(qGreen(line[x]), a), std::min(qBlue(line[x]), a), a);
            }
        }
        // The bytes already are premultiplied, so the label changes and not the data; a conversion
        // would multiply them a second time.
        img.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    } else {
        // Without source alpha the alpha byte may hold anything, and this format ignores it.
        img = img.convertToFormat(QImage::Format_RGB32);
    }
    const double saved = P.opacity();
    // The opacity travels with the painter into StretchBlt, whose plain copy draws the image
    // through it. It is put back right after.
    P.setOpacity(std::min(constantAlpha, 255) / 255.0);
    StretchBlt(dest, &img, source, SRCCOPY);
    P.setOpacity(saved);
}

void TGdiDevice::TransparentBlt(QRectF dest, const QImage& image, QRectF source, QColor transparent)
{
    if (image.isNull())
        return;
    QImage img = image.convertToFormat(QImage::Format_ARGB32);
    // Compared by colour alone, whatever the alpha of the pixel.
    const QRgb key = transparent.rgb() & 0xFFFFFF;
    for (int y = 0; y < img.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((line[x] & 0xFFFFFF) == key)
                line[x] = 0;
    }
    StretchBlt(dest, &img, source, SRCCOPY);
}

void TGdiDevice::PlgBlt(const QPointF corners[3], const QImage& image, QRectF source)
{
    if (image.isNull() || source.width() == 0 || source.height() == 0)
        return;
    // The steps on the target for one source pixel to the right and one down. Corners (0, 0), (40,
    // 0) and (10, 20) with a 20 by 10 source give (2, 0) and (1, 2), and the fourth corner falls
    // on (50, 20).
    const QPointF u = (corners[1] - corners[0]) / source.width(), v = (corners[2] - corners[0]) / source.height();
    const QTransform srcToLogical = QTransform::fromTranslate(-source.x(), -source.y()) *
                                    QTransform(u.x(), u.y(), v.x(), v.y(), corners[0].x(), corners[0].y());
    const QTransform t = srcToLogical * Transform();
    // Corners on one line leave no area to draw.
    if (!Finite(t) || t.determinant() == 0)
        return;
    const QRect srcPixels = source.normalized().toAlignedRect() & image.rect();
    if (srcPixels.isEmpty())
        return;
    const QTransform imageToTarget = QTransform::fromTranslate(srcPixels.x(), srcPixels.y()) * t;
    const QRectF box = imageToTarget.mapRect(QRectF(0, 0, srcPixels.width(), srcPixels.height())) & QRectF(FBounds);
    if (!Spend(box.width() * box.height()))
        return;
    ApplyClip();
    P.save();
    P.setCompositionMode(QPainter::CompositionMode_SourceOver);
    P.setTransform(imageToTarget);
    P.drawImage(QPointF(0, 0), image.copy(srcPixels));
    P.restore();
    FClipValid = false;
}

void TGdiDevice::GradientRect(const TVertex& a, const TVertex& b, bool vertical)
{
    QPolygonF area = DevPoly(QPolygonF(QRectF(a.Point, b.Point)));
    const QRectF box = area.boundingRect() & QRectF(FBounds);
    if (box.isEmpty() || !Spend(box.width() * box.height()))
        return;
    const QPointF p0 = Dev(a.Point);
    // The gradient runs straight across or straight down: the second point shares the other
    // coordinate with the first, so the colour is constant along the other axis.
    const QPointF p1 = Dev(vertical ? QPointF(a.Point.x(), b.Point.y()) : QPointF(b.Point.x(), a.Point.y()));
    QLinearGradient g(p0, p1);
    g.setColorAt(0, a.Color);
    g.setColorAt(1, b.Color);
    QPainterPath path;
    path.addPolygon(area);
    path.closeSubpath();
    ApplyClip();
    P.setCompositionMode(QPainter::CompositionMode_SourceOver);
    P.fillPath(path, QBrush(g));
}

void TGdiDevice::GradientTriangle(const TVertex& a, const TVertex& b, const TVertex& c)
{
    const QPointF pa = Dev(a.Point), pb = Dev(b.Point), pc = Dev(c.Point);
    const QPolygonF tri{pa, pb, pc};
    const QRect box = tri.boundingRect().toAlignedRect() & FBounds;
    if (box.isEmpty() || !Spend(4.0 * box.width() * box.height()))
        return;
    // Twice the signed area. Dividing the weights by it makes them positive inside the triangle
    // whichever way its corners run.
    const double det = (pb.y() - pc.y()) * (pa.x() - pc.x()) + (pc.x() - pb.x()) * (pa.y() - pc.y());
    // A triangle without area has no weights.
    if (std::fabs(det) < 1e-9)
        return;
    QImage out(box.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < box.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        // Pixels are judged at their centres.
        const double py = box.y() + y + 0.5;
        for (int x = 0; x < box.width(); ++x) {
            const double px = box.x() + x + 0.5;
            const double l1 = ((pb.y() - pc.y()) * (px - pc.x()) + (pc.x() - pb.x()) * (py - pc.y())) / det;
            const double l2 = ((pc.y() - pa.y()) * (px - pc.x()) + (pa.x() - pc.x()) * (py - pc.y())) / det;
            // The three weights add up to 1, and a negative one puts the pixel outside the
            // triangle.
            const double l3 = 1 - l1 - l2;
            if (l1 < 0 || l2 < 0 || l3 < 0) {
                line[x] = 0;
                continue;
            }
            // Halfway between the first two corners the weights are 0.5, 0.5 and 0, so reds of 200
            // and 100 give 150. The clamp catches small rounding errors at the ends.
            auto mix = [&](int ca, int cb, int cc) {
                return std::clamp(static_cast<int>(l1 * ca + l2 * cb + l3 * cc), 0, 255);
            };
            line[x] = qRgb(mix(a.Color.red(), b.Color.red(), c.Color.red()),
                           mix(a.Color.green(), b.Color.green(), c.Color.green()),
                           mix(a.Color.blue(), b.Color.blue(), c.Color.blue()));
        }
    }
    ApplyClip();
    P.setCompositionMode(QPainter::CompositionMode_SourceOver);
    P.drawImage(box.topLeft(), out);
}

} // namespace mf

// The device context a metafile's records act on: state, objects, and drawing through Qt.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegion>
#include <QString>
#include <QTransform>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QPainter;
class QPen;
class QBrush;

namespace mf {

// Limits that keep any file from exhausting memory or time.
constexpr size_t MaxObjects = 65536;
constexpr size_t MaxSavedStates = 1024;
constexpr int MaxPathElements = 1 << 20;
constexpr double MaxDeviceCoord = 1 << 22;     // target pixels either side of the origin
constexpr uint64_t MaxRecords = uint64_t{1} << 22;
constexpr int MaxRegionRects = 1 << 16;
// Rough pixel operations one playback may spend; a file that wants more stops early.
constexpr int64_t DrawBudget = int64_t{1} << 31; // about a second and a half

enum : int { MM_TEXT = 1, MM_LOMETRIC, MM_HIMETRIC, MM_LOENGLISH, MM_HIENGLISH, MM_TWIPS, MM_ISOTROPIC, MM_ANISOTROPIC };
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
enum : int { ALTERNATE = 1, WINDING = 2 };
enum : int { AD_COUNTERCLOCKWISE = 1, AD_CLOCKWISE = 2 };
enum : int {
    R2_BLACK = 1, R2_NOTMERGEPEN, R2_MASKNOTPEN, R2_NOTCOPYPEN, R2_MASKPENNOT, R2_NOT, R2_XORPEN, R2_NOTMASKPEN,
    R2_MASKPEN, R2_NOTXORPEN, R2_NOP, R2_MERGENOTPEN, R2_COPYPEN, R2_MERGEPENNOT, R2_MERGEPEN, R2_WHITE
};
enum : uint32_t { TA_UPDATECP = 1, TA_RIGHT = 2, TA_CENTER = 6, TA_BOTTOM = 8, TA_BASELINE = 24 };
enum : uint8_t { NONANTIALIASED_QUALITY = 3 };
enum : uint32_t { ETO_OPAQUE = 2, ETO_CLIPPED = 4, ETO_GLYPH_INDEX = 0x10, ETO_PDY = 0x2000 };
enum : int { RGN_AND = 1, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY };
enum : uint32_t { BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2, BS_PATTERN = 3, BS_DIBPATTERN = 5, BS_DIBPATTERNPT = 6 };
enum : uint32_t {
    PS_SOLID = 0, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_NULL, PS_INSIDEFRAME, PS_USERSTYLE, PS_ALTERNATE,
    PS_STYLE_MASK = 0x0F, PS_ENDCAP_MASK = 0x0F00, PS_ENDCAP_SQUARE = 0x100, PS_ENDCAP_FLAT = 0x200,
    PS_JOIN_MASK = 0xF000, PS_JOIN_BEVEL = 0x1000, PS_JOIN_MITER = 0x2000, PS_GEOMETRIC = 0x10000
};
enum : uint32_t {
    SRCCOPY = 0xCC0020, SRCPAINT = 0xEE0086, SRCAND = 0x8800C6, SRCINVERT = 0x660046, PATCOPY = 0xF00021,
    PATINVERT = 0x5A0049, DSTINVERT = 0x550009, BLACKNESS = 0x000042, WHITENESS = 0xFF0062
};

// A COLORREF 0x00BBGGRR as an opaque colour.
inline QColor ColorRef(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

struct TBrushDef {
    uint32_t Style = BS_SOLID;
    QColor Color = Qt::white;
    uint32_t Hatch = 0;
    QImage Pattern;          // BS_PATTERN / BS_DIBPATTERN, top-down
    bool Monochrome = false; // pattern bits take the text (0) and background (1) colours
};

struct TPenDef {
    uint32_t Style = PS_SOLID;
    double Width = 0;       // logical units; 0 draws one pixel
    bool Cosmetic = true;   // one device pixel wide whatever the width says
    QColor Color = Qt::black;
    std::vector<double> UserDashes;
    std::shared_ptr<const TBrushDef> Brush; // geometric pens with a pattern or hatch
};

struct TFontDef {
    int32_t Height = 0, Width = 0, Escapement = 0, Orientation = 0, Weight = 400;
    bool Italic = false, Underline = false, StrikeOut = false;
    uint8_t CharSet = 0;
    uint8_t Quality = 0; // lfQuality: DEFAULT_QUALITY, NONANTIALIASED_QUALITY, ...
    QString Face;
};

struct TGdiObject {
    enum TKind { None, Pen, Brush, Font, Other } Kind = None;
    std::shared_ptr<const TPenDef> PenDef;
    std::shared_ptr<const TBrushDef> BrushDef;
    std::shared_ptr<const TFontDef> FontDef;
};

struct TDcState {
    int MapMode = MM_TEXT;
    QPointF WindowOrg{0, 0}, WindowExt{1, 1}, ViewportOrg{0, 0}, ViewportExt{1, 1};
    QTransform World;
    std::shared_ptr<const TPenDef> Pen;
    std::shared_ptr<const TBrushDef> Brush;
    std::shared_ptr<const TFontDef> Font;
    QColor TextColor = Qt::black;
    QColor BkColor = Qt::white;
    int BkMode = OPAQUE;
    uint32_t TextAlign = 0;
    int FillMode = ALTERNATE;
    int Rop2 = R2_COPYPEN;
    int ArcDirection = AD_COUNTERCLOCKWISE;
    int StretchMode = 1;
    double MiterLimit = 10;
    double CharExtra = 0;
    QPointF Position; // logical
    bool HasClip = false;
    QRegion Clip;     // target pixels
    bool HasMeta = false;
    QRegion Meta;     // target pixels
};

class TGdiDevice {
public:
    // Records draw through base (the file's device units to target pixels) into painter, inside
    // bounds (target pixels). pixelsPerMm gives the fixed mapping modes their scale in the file's
    // device units. target is the image painter paints on; raster operations read it back.
    TGdiDevice(QPainter& painter, QImage& target, const QRect& bounds, const QTransform& base, QPointF pixelsPerMm);
    ~TGdiDevice();

    TDcState& State() { return S; }
    const TDcState& State() const { return S; }
    // The compatible graphics mode leaves the right and bottom edges of box figures out.
    void SetCompatibleMode(bool on) { FCompatible = on; }
    // False once the drawing budget is spent; the player then stops.
    bool Alive() const { return FBudget > 0; }
    // Takes cost from the drawing budget for work done outside the device (decoding bitmaps).
    bool Charge(double cost) { return Spend(cost); }
    // Takes pixels from what the objects of one playback may keep (pattern brushes): the
    // picture-size cap in all, counted as they are made, so that a small file cannot keep more
    // bitmaps alive than one picture's worth. False, taking nothing, when they would not fit.
    bool HoldPixels(int64_t pixels);

    // Objects.
    bool StoreObject(uint32_t index, TGdiObject object);
    bool SelectObject(uint32_t index);
    bool DeleteObject(uint32_t index);
    const TGdiObject* Object(uint32_t index) const;

    // Coordinate spaces.
    void SetMapMode(int mode);
    void SetWindowOrg(QPointF p) { S.WindowOrg = p; Invalidate(); }
    void SetWindowExt(QPointF e);
    void SetViewportOrg(QPointF p) { S.ViewportOrg = p; Invalidate(); }
    void SetViewportExt(QPointF e);
    void ScaleWindowExt(double xn, double xd, double yn, double yd);
    void ScaleViewportExt(double xn, double xd, double yn, double yd);
    void SetWorldTransform(const QTransform& t);
    void ModifyWorldTransform(const QTransform& t, uint32_t mode);
    // Logical to target pixels.
    const QTransform& Transform();
    QPointF ToDevice(QPointF p) { return ClampPoint(Transform().map(p)); }

    void SaveDC();
    void RestoreDC(int32_t relative);

    // Lines and shapes, in logical coordinates.
    void MoveTo(QPointF p);
    void LineTo(QPointF p);
    void Polyline(const QPolygonF& points);
    void PolylineTo(const QPolygonF& points);
    void PolyBezier(const QPolygonF& points);
    void PolyBezierTo(const QPolygonF& points);
    void PolyDraw(const QPolygonF& points, const std::vector<uint8_t>& types);
    void Polygon(const QPolygonF& points);
    void PolyPolygon(const std::vector<QPolygonF>& polygons);
    void PolyPolyline(const std::vector<QPolygonF>& polylines);
    void Rectangle(QRectF box);
    void RoundRect(QRectF box, QSizeF corner);
    void Ellipse(QRectF box);
    enum TArcKind { ArcOnly, ArcTo, Chord, Pie };
    void Arc(QRectF box, QPointF start, QPointF end, TArcKind kind);
    void AngleArc(QPointF center, double radius, double startDeg, double sweepDeg);
    void SetPixel(QPointF p, QColor color);
    void FloodFill(QPointF start, QColor color, bool surface);

    // Paths.
    void BeginPath();
    void EndPath() { FInPath = false; }
    void AbortPath();
    void CloseFigure();
    void FillPath();
    void StrokePath();
    void StrokeAndFillPath();
    void FlattenPath();
    void WidenPath();
    void SelectClipPath(int mode);

    // Clipping; regions given as rectangles in the file's device units unless logical is set.
    void IntersectClipRect(QRectF box);
    void ExcludeClipRect(QRectF box);
    void OffsetClip(QPointF logicalOffset);
    void SelectClipRegion(const std::vector<QRectF>* rects, int mode);
    void SetMetaRegion();
    void FillRegion(const std::vector<QRectF>& rects, const TBrushDef* brush);
    void FrameRegion(const std::vector<QRectF>& rects, const TBrushDef* brush, QSizeF stroke);
    void InvertRegion(const std::vector<QRectF>& rects);

    // Text: reference point and optional rectangle in logical units, dx in logical units.
    void TextOut(QPointF reference, const QString& text, const std::vector<double>& dx, uint32_t options,
                 const std::optional<QRectF>& rect);

    // Bitmaps: the source rectangle of image (top-down pixels) onto the logical destination.
    // A null image blits the pattern alone.
    void StretchBlt(QRectF dest, const QImage* image, QRectF source, uint32_t rop);
    // The source's own alpha (premultiplied as AC_SRC_ALPHA expects) and a constant alpha.
    void AlphaBlend(QRectF dest, const QImage& image, QRectF source, bool sourceAlpha, int constantAlpha);
    void TransparentBlt(QRectF dest, const QImage& image, QRectF source, QColor transparent);
    // The source onto the parallelogram whose first three corners are given (logical).
    void PlgBlt(const QPointF corners[3], const QImage& image, QRectF source);
    // Gradients: vertices in logical units with 8-bit colours.
    struct TVertex {
        QPointF Point;
        QColor Color;
    };
    void GradientRect(const TVertex& a, const TVertex& b, bool vertical);
    void GradientTriangle(const TVertex& a, const TVertex& b, const TVertex& c);

private:
    void Invalidate() { FTransformValid = false; }
    void FixIsotropic();
    bool Spend(double cost);
    QPointF ClampPoint(QPointF p) const;
    QPointF Dev(QPointF logical); // rounded to whole target pixels, as GDI keeps device points
    QPolygonF DevPoly(const QPolygonF& logical);
    bool AxisAligned();
    QRectF DeviceBox(QRectF box, bool insideFrame = true);
    QPainterPath ArcPath(QRectF box, QPointF start, QPointF end, TArcKind kind);
    void AppendToPath(const QPainterPath& device);
    void OpenFigure(QPointF deviceStart);
    void Emit(const QPainterPath& device, bool closed);
    void EmitFromPosition(const QPainterPath& device);
    void PaintRegion(const QRegion& region, const TBrushDef* brush, bool invert);
    void FillDevice(const QPainterPath& device, const TBrushDef* brush, Qt::FillRule rule);
    void StrokeDevice(const QPainterPath& device);
    bool MakePen(QPen& pen, bool& dashed);
    bool MakeBrush(const TBrushDef* brush, QBrush& out);
    bool BeginRop2(QColor& color, bool& ignoreColor);
    void EndRop();
    void ApplyClip();
    QRegion EffectiveClip() const;
    QRegion DeviceRects(const std::vector<QRectF>& rects, bool logical);
    void CombineClip(const QRegion& region, int mode);
    void Rop3(const QPolygonF& area, const QImage* image, const QTransform& imageToTarget, uint32_t rop);
    double XScale();
    double YScale();

    QPainter& P;
    QImage& FTarget;
    QRect FBounds;
    QTransform FBase;
    QPointF FPixelsPerMm;
    TDcState S;
    std::vector<TDcState> FSaved;
    std::unordered_map<uint32_t, TGdiObject> FObjects;
    QTransform FTransform;
    bool FTransformValid = false;
    bool FClipValid = false;
    bool FInPath = false;
    bool FFigureOpen = false;
    bool FCompatible = false;
    QPainterPath FPath; // target pixels
    int64_t FBudget = DrawBudget;
    int64_t FHeldPixels = 0;
};

} // namespace mf

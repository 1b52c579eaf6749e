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
#include <vector>

class QPainter;

namespace mf {

// Limits that keep any file from exhausting memory or time.
constexpr size_t MaxObjects = 65536;
constexpr size_t MaxSavedStates = 1024;
constexpr int MaxPathElements = 1 << 20;
constexpr double MaxDeviceCoord = 1 << 22;
constexpr uint64_t MaxRecords = uint64_t{1} << 22;

enum : int { MM_TEXT = 1, MM_LOMETRIC, MM_HIMETRIC, MM_LOENGLISH, MM_HIENGLISH, MM_TWIPS, MM_ISOTROPIC, MM_ANISOTROPIC };
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
enum : int { ALTERNATE = 1, WINDING = 2 };
enum : int { AD_COUNTERCLOCKWISE = 1, AD_CLOCKWISE = 2 };
enum : int {
    R2_BLACK = 1, R2_NOTMERGEPEN, R2_MASKNOTPEN, R2_NOTCOPYPEN, R2_MASKPENNOT, R2_NOT, R2_XORPEN, R2_NOTMASKPEN,
    R2_MASKPEN, R2_NOTXORPEN, R2_NOP, R2_MERGENOTPEN, R2_COPYPEN, R2_MERGEPENNOT, R2_MERGEPEN, R2_WHITE
};
enum : uint32_t { TA_UPDATECP = 1, TA_RIGHT = 2, TA_CENTER = 6, TA_BOTTOM = 8, TA_BASELINE = 24 };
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

struct TPenDef {
    uint32_t Style = PS_SOLID;
    double Width = 0; // logical units; 0 draws one pixel
    QColor Color = Qt::black;
    std::vector<double> UserDashes;
};

struct TBrushDef {
    uint32_t Style = BS_SOLID;
    QColor Color = Qt::white;
    uint32_t Hatch = 0;
    QImage Pattern;        // BS_PATTERN / BS_DIBPATTERN
    bool Monochrome = false; // pattern bits take the text and background colours
};

struct TFontDef {
    int32_t Height = 0, Width = 0, Escapement = 0, Orientation = 0, Weight = 400;
    bool Italic = false, Underline = false, StrikeOut = false;
    uint8_t CharSet = 0;
    QString Face;
};

struct TGdiObject {
    enum TKind { None, Pen, Brush, Font, Region, Other } Kind = None;
    std::shared_ptr<const TPenDef> PenDef;
    std::shared_ptr<const TBrushDef> BrushDef;
    std::shared_ptr<const TFontDef> FontDef;
    std::shared_ptr<const QRegion> RegionDef;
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
    double MiterLimit = 10;
    int CharExtra = 0;
    QPointF Position; // logical
    bool HasClip = false;
    QRegion Clip; // target pixels
};

class TGdiDevice {
public:
    // Records draw through base (the file's device units to target pixels) into painter, inside
    // bounds. pixelsPerMm gives the fixed mapping modes their scale in the file's device units.
    TGdiDevice(QPainter& painter, const QRect& bounds, const QTransform& base, QPointF pixelsPerMm);
    ~TGdiDevice();

    TDcState& State() { return S; }
    const TDcState& State() const { return S; }

    // Objects.
    void ResizeObjectTable(size_t count);
    // EMF: the slot the record names; WMF: the lowest free slot (index < 0).
    void StoreObject(int64_t index, TGdiObject object);
    void SelectObject(uint32_t index);
    void SelectStockObject(uint32_t stock);
    void DeleteObject(uint32_t index);
    const TGdiObject* Object(uint32_t index) const;

    // Coordinate spaces.
    void SetMapMode(int mode);
    void SetWindowOrg(QPointF p) { S.WindowOrg = p; Invalidate(); }
    void SetWindowExt(QPointF e);
    void SetViewportOrg(QPointF p) { S.ViewportOrg = p; Invalidate(); }
    void SetViewportExt(QPointF e);
    void SetWorldTransform(const QTransform& t);
    void ModifyWorldTransform(const QTransform& t, uint32_t mode);
    // Logical to target pixels.
    const QTransform& Transform();
    QPointF ToDevice(QPointF p) { return Transform().map(p); }
    const QTransform& Base() const { return FBase; }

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

    // Paths.
    void BeginPath();
    void EndPath() { FInPath = false; }
    void AbortPath();
    void CloseFigure();
    void FillPath();
    void StrokePath();
    void StrokeAndFillPath();
    void FlattenPath() {}
    void WidenPath();
    void SelectClipPath(int mode);

    // Clipping; regions given in the file's device units unless logical is set.
    void IntersectClipRect(QRectF box);
    void ExcludeClipRect(QRectF box);
    void OffsetClip(QPointF logicalOffset);
    void SelectClipRegion(const QRegion* region, int mode, bool logical);
    void FillRegion(const QRegion& region, const TBrushDef* brush, bool logical);
    void FrameRegion(const QRegion& region, const TBrushDef* brush, QSizeF stroke, bool logical);
    void InvertRegion(const QRegion& region, bool logical);

    // Text: reference point and optional rectangle in logical units, dx in logical units.
    void TextOut(QPointF reference, const QString& text, const std::vector<double>& dx, uint32_t options,
                 const std::optional<QRectF>& rect);

    // Bitmaps: the source rectangle of image (top-down pixels) onto the logical destination.
    void StretchBlt(QRectF dest, const QImage* image, QRectF source, uint32_t rop, bool premultiplied = false,
                    int constantAlpha = 255);
    void TransparentBlt(QRectF dest, const QImage& image, QRectF source, QColor transparent);
    // Gradients: vertices in logical units with 8-bit colours.
    struct TVertex {
        QPointF Point;
        QColor Color;
    };
    void GradientRect(const TVertex& a, const TVertex& b, bool vertical);
    void GradientTriangle(const TVertex& a, const TVertex& b, const TVertex& c);

private:
    void Invalidate() { FTransformValid = false; }
    void ApplyClip();
    QPainterPath ToDevicePath(const QPainterPath& logical);
    QPolygonF ToDevicePoly(const QPolygonF& logical);
    // Device rectangle of a box-shaped record, right and bottom edges left out as GDI does.
    bool AxisAligned();
    QRectF DeviceBox(QRectF box, bool shrink);
    void EmitOpen(const QPainterPath& device);
    void EmitClosed(const QPainterPath& device, Qt::FillRule rule);
    void Fill(const QPainterPath& device, const TBrushDef* brush, Qt::FillRule rule);
    void Stroke(const QPainterPath& device);
    bool MakePen(QPen& pen);
    bool MakeBrush(const TBrushDef* brush, QBrush& out);
    bool SetRop2();
    void ResetComposition();
    QRegion DeviceRegion(const QRegion& region, bool logical);
    void CombineClip(const QRegion& region, int mode);
    void Rop3Area(const QPainterPath& area, const QImage* image, const QTransform& imageToDevice, uint32_t rop);
    double DeviceScale();
    QPointF ClampPoint(QPointF p) const;

    QPainter& P;
    QRect FBounds;
    QTransform FBase;
    QPointF FPixelsPerMm;
    TDcState S;
    std::vector<TDcState> FSaved;
    std::vector<TGdiObject> FObjects;
    QTransform FTransform;
    bool FTransformValid = false;
    bool FClipValid = false;
    bool FInPath = false;
    QPainterPath FPath; // target pixels
    std::shared_ptr<const TPenDef> FDefaultPen;
    std::shared_ptr<const TBrushDef> FDefaultBrush;
    std::shared_ptr<const TFontDef> FDefaultFont;
};

} // namespace mf

/*
 * Replays an enhanced metafile into an image. PlayEmf checks the header, derives the transform
 * that maps the picture's frame onto the destination, and walks the records by the size each one
 * states. TPlayer::Play decodes a record through a bounds-checked reader and turns it into calls
 * on the TGdiDevice, which holds the drawing state, the object table and the work allowance.
 * Records must be played in file order, since each draws with the state and objects that earlier
 * ones left. A malformed record is left out and playback goes on behind it.
 */
#include "formats/metafile/EmfPlayer.h"

#include "base/Boundary.h"
#include "base/ByteReader.h"
#include "formats/metafile/DibDecoder.h"
#include "formats/metafile/FontMapping.h"
#include "formats/metafile/GdiDevice.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mf {

namespace {

// Copies the bytes instead of casting the pointer, because offsets taken from the file need not be
// aligned.
int32_t ReadI32(const uint8_t* p) { int32_t v; std::memcpy(&v, p, 4); return v; }
uint32_t ReadU32(const uint8_t* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }

// Entries without a number follow the one before, so their order is part of the format:
// EMR_POLYBEZIER is 2 and EMR_POLYBEZIER16 is 85. Play relies on the first five 16-bit shapes
// standing in the same order as their 32-bit twins.
enum : uint32_t {
    EMR_HEADER = 1, EMR_POLYBEZIER, EMR_POLYGON, EMR_POLYLINE, EMR_POLYBEZIERTO, EMR_POLYLINETO, EMR_POLYPOLYLINE,
    EMR_POLYPOLYGON, EMR_SETWINDOWEXTEX, EMR_SETWINDOWORGEX, EMR_SETVIEWPORTEXTEX, EMR_SETVIEWPORTORGEX,
    EMR_SETBRUSHORGEX, EMR_EOF, EMR_SETPIXELV, EMR_SETMAPPERFLAGS, EMR_SETMAPMODE, EMR_SETBKMODE,
    EMR_SETPOLYFILLMODE, EMR_SETROP2, EMR_SETSTRETCHBLTMODE, EMR_SETTEXTALIGN, EMR_SETCOLORADJUSTMENT,
    EMR_SETTEXTCOLOR, EMR_SETBKCOLOR, EMR_OFFSETCLIPRGN, EMR_MOVETOEX, EMR_SETMETARGN, EMR_EXCLUDECLIPRECT,
    EMR_INTERSECTCLIPRECT, EMR_SCALEVIEWPORTEXTEX, EMR_SCALEWINDOWEXTEX, EMR_SAVEDC, EMR_RESTOREDC,
    EMR_SETWORLDTRANSFORM, EMR_MODIFYWORLDTRANSFORM, EMR_SELECTOBJECT, EMR_CREATEPEN, EMR_CREATEBRUSHINDIRECT,
    EMR_DELETEOBJECT, EMR_ANGLEARC, EMR_ELLIPSE, EMR_RECTANGLE, EMR_ROUNDRECT, EMR_ARC, EMR_CHORD, EMR_PIE,
    EMR_EXTFLOODFILL = 53, EMR_LINETO, EMR_ARCTO, EMR_POLYDRAW, EMR_SETARCDIRECTION, EMR_SETMITERLIMIT, EMR_BEGINPATH, EMR_ENDPATH,
    EMR_CLOSEFIGURE, EMR_FILLPATH, EMR_STROKEANDFILLPATH, EMR_STROKEPATH, EMR_FLATTENPATH, EMR_WIDENPATH,
    EMR_SELECTCLIPPATH, EMR_ABORTPATH, EMR_COMMENT = 70, EMR_FILLRGN, EMR_FRAMERGN, EMR_INVERTRGN, EMR_PAINTRGN,
    EMR_EXTSELECTCLIPRGN, EMR_BITBLT, EMR_STRETCHBLT, EMR_MASKBLT, EMR_PLGBLT, EMR_SETDIBITSTODEVICE,
    EMR_STRETCHDIBITS, EMR_EXTCREATEFONTINDIRECTW, EMR_EXTTEXTOUTA, EMR_EXTTEXTOUTW, EMR_POLYBEZIER16,
    EMR_POLYGON16, EMR_POLYLINE16, EMR_POLYBEZIERTO16, EMR_POLYLINETO16, EMR_POLYPOLYLINE16, EMR_POLYPOLYGON16,
    EMR_POLYDRAW16, EMR_CREATEMONOBRUSH, EMR_CREATEDIBPATTERNBRUSHPT, EMR_EXTCREATEPEN, EMR_POLYTEXTOUTA,
    EMR_POLYTEXTOUTW, EMR_SMALLTEXTOUT = 108, EMR_ALPHABLEND = 114, EMR_TRANSPARENTBLT = 116,
    EMR_GRADIENTFILL = 118
};

// Plays one record; false when it is malformed and was left out.
class TPlayer {
public:
    TPlayer(TGdiDevice& device) : D(device) {}

    // r must stand behind the record's 8 bytes of type and size. record and size span the whole
    // record, because the offsets of bitmaps and strings count from its start.
    bool Play(uint32_t type, TByteReader& r, const uint8_t* record, size_t size);

private:
    // x is read in a statement of its own: C++ leaves the order of argument evaluation open, so
    // two reads inside one call could swap the coordinates.
    QPointF Point32(TByteReader& r) { const double x = r.I32(); return QPointF(x, r.I32()); }
    QPointF Point16(TByteReader& r) { const double x = r.I16(); return QPointF(x, r.I16()); }
    QRectF Box(TByteReader& r)
    {
        // Declarators in one declaration are evaluated from left to right, so the fields are read
        // in the record's order.
        const double l = r.I32(), t = r.I32(), rr = r.I32(), b = r.I32();
        return QRectF(QPointF(l, t), QPointF(rr, b));
    }
    bool Points(TByteReader& r, bool small, QPolygonF& out);
    bool PolyPoints(TByteReader& r, bool small, std::vector<QPolygonF>& out);
    bool RegionRects(TByteReader& r, uint32_t size, std::vector<QRectF>& out);
    // Finds a bitmap inside the record by its offsets and decodes it, charging the device for the
    // work. usage is the colour-table kind, where 1 means palette indices.
    bool Dib(const uint8_t* record, size_t size, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits,
             uint32_t cbBits, uint32_t usage, bool keepAlpha, QImage& out, TDibInfo* info = nullptr);
    // Whether a decoded pattern may stay in an object: at most 2^22 pixels, and within what the
    // playback's objects may keep.
    bool KeepPattern(const QImage& pattern)
    {
        const int64_t pixels = int64_t{pattern.width()} * pattern.height();
        return pixels <= (1 << 22) && D.HoldPixels(pixels);
    }
    bool Text(TByteReader& r, const uint8_t* record, size_t size, bool wide);
    bool Blt(uint32_t type, TByteReader& r, const uint8_t* record, size_t size);

    TGdiDevice& D;
};

// Reads the bounds, a count and that many points, and leaves the reader behind the last point,
// where PolyDraw's type bytes follow.
bool TPlayer::Points(TByteReader& r, bool small, QPolygonF& out)
{
    r.Skip(16); // bounds
    const uint32_t count = r.U32();
    // The count is checked against the record before memory is reserved for it. The product is
    // taken in 64 bits because 2^29 points of 8 bytes would wrap to 0 in 32.
    if (r.Failed() || !FitsIn(r.Position(), uint64_t{count} * (small ? 4 : 8), r.Size()))
        return false;
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        out.append(small ? Point16(r) : Point32(r));
    return !r.Failed();
}

// After the bounds come the number of shapes, the number of points in all, one point count for
// each shape, and then the points in a single run.
bool TPlayer::PolyPoints(TByteReader& r, bool small, std::vector<QPolygonF>& out)
{
    r.Skip(16);
    const uint32_t polys = r.U32(), total = r.U32();
    if (r.Failed() || !FitsIn(r.Position(), uint64_t{polys} * 4 + uint64_t{total} * (small ? 4 : 8), r.Size()))
        return false;
    std::vector<uint32_t> counts(polys);
    uint64_t sum = 0;
    for (uint32_t& c : counts) {
        c = r.U32();
        sum += c;
    }
    // Only the total was checked against the record, so the single counts must not add up to more
    // than it. A smaller sum is accepted and the points left over are ignored. The sum is 64 bits
    // wide so that large counts cannot wrap below the total.
    if (sum > total)
        return false;
    out.reserve(polys);
    for (uint32_t c : counts) {
        QPolygonF poly;
        poly.reserve(c);
        for (uint32_t i = 0; i < c; ++i)
            poly.append(small ? Point16(r) : Point32(r));
        out.push_back(std::move(poly));
    }
    return !r.Failed();
}

// RGNDATA: a 32-byte header, then its rectangles.
bool TPlayer::RegionRects(TByteReader& r, uint32_t size, std::vector<QRectF>& out)
{
    // A reader of its own keeps the rectangles within the region's stated size, even where the
    // record goes on behind it.
    TByteReader g = r.Sub(r.Position(), size);
    if (g.Failed() || size < 32)
        return false;
    // Steps over the header's size and type, takes the count, then steps over the data size and
    // the bounds: 8 + 4 + 20 = 32 bytes.
    g.Skip(8);
    const uint32_t count = g.U32();
    g.Skip(20);
    if (!FitsIn(g.Position(), uint64_t{count} * 16, g.Size()))
        return false;
    // Rectangles past MaxRegionRects are dropped, and the region still counts as read.
    out.reserve(std::min<uint32_t>(count, MaxRegionRects));
    for (uint32_t i = 0; i < count && i < static_cast<uint32_t>(MaxRegionRects); ++i)
        out.push_back(Box(g));
    return !g.Failed();
}

bool TPlayer::Dib(const uint8_t* record, size_t size, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits,
                  uint32_t cbBits, uint32_t usage, bool keepAlpha, QImage& out, TDibInfo* info)
{
    if (cbBmi == 0 || !FitsIn(offBmi, cbBmi, size) || !FitsIn(offBits, cbBits, size))
        return false;
    // Decoding costs its pixels whether or not they are drawn; charge them before the work.
    if (cbBmi >= 12) {
        // Peeks at the two sides alone: 16-bit fields in a 12-byte core header, signed 32-bit ones
        // in the others. Magnitudes are used because a top-down bitmap has a negative height. The
        // charge stops at MaxDibPixels, as DecodeDib refuses more than that anyway.
        TByteReader h(record + offBmi, cbBmi);
        const uint32_t headerSize = h.U32();
        const int64_t w = headerSize == 12 ? h.U16() : h.I32();
        const int64_t ht = headerSize == 12 ? h.U16() : h.I32();
        if (!D.Charge(6.0 * std::min<int64_t>(std::llabs(w) * std::llabs(ht), MaxDibPixels)))
            return false;
    }
    // With no bits DecodeDib gets a null pointer and returns false, so a record that carries a
    // header alone has no usable bitmap.
    if (!DecodeDib(record + offBmi, cbBmi, cbBits ? record + offBits : nullptr, cbBits, usage == 1, keepAlpha, out,
                   info))
        return false;
    // Charged by the decoded size, which for JPEG and PNG bits comes from their own stream and not
    // from the header peeked at above. When this charge is refused, out already holds the image,
    // so callers must go by the result.
    return D.Charge(2.0 * out.width() * out.height());
}

// EMRTEXT at the reader's position; offsets count from the record's start.
bool TPlayer::Text(TByteReader& r, const uint8_t* record, size_t size, bool wide)
{
    const QPointF ref = Point32(r);
    const uint32_t chars = r.U32(), offString = r.U32(), options = r.U32();
    const QRectF rect = Box(r);
    const uint32_t offDx = r.U32();
    if (r.Failed())
        return false;
    if (chars > (1u << 20) || !FitsIn(offString, uint64_t{chars} * (wide ? 2 : 1), size))
        return false;
    // One spacing entry per byte of ANSI text, as for the WMF records; decoding regroups them.
    std::vector<int32_t> spacing;
    // With ETO_PDY an entry is a pair of x and y advances, 8 bytes in all, of which the x advance
    // is used.
    const uint32_t step = (options & ETO_PDY) ? 8 : 4;
    // Spacing is optional: an offset of 0, or a table that does not fit the record, leaves it
    // empty and the text is still drawn.
    if (offDx != 0 && chars > 0 && FitsIn(offDx, uint64_t{chars} * step, size)) {
        spacing.resize(chars);
        for (uint32_t i = 0; i < chars; ++i)
            spacing[i] = ReadI32(record + offDx + uint64_t{i} * step);
    }
    QString text;
    if (wide) {
        text.resize(chars);
        std::memcpy(text.data(), record + offString, size_t{chars} * 2);
    } else {
        // Byte text does not name its encoding, so the character set of the selected font decides,
        // or 0 when no font is selected.
        const uint8_t charset = D.State().Font ? D.State().Font->CharSet : 0;
        TAnsiText decoded = DecodeAnsi(record + offString, chars, charset, spacing, 0);
        text = std::move(decoded.Text);
        spacing = std::move(decoded.Dx);
    }
    const std::vector<double> dx(spacing.begin(), spacing.end());
    std::optional<QRectF> clip;
    // The rectangle matters only when it is to be filled or to clip. An empty one is treated as
    // absent, since clipping to it would hide the whole text.
    if ((options & (ETO_OPAQUE | ETO_CLIPPED)) && rect.width() != 0 && rect.height() != 0)
        clip = rect.normalized();
    D.TextOut(ref, text, dx, options, clip);
    return true;
}

// Handles three record layouts: the two that send a DIB straight to the device, PLGBLT, and one
// shared by the remaining types. The reads follow the order of the fields in the record, so moving
// one shifts the meaning of those after it.
bool TPlayer::Blt(uint32_t type, TByteReader& r, const uint8_t* record, size_t size)
{
    r.Skip(16);
    if (type == EMR_STRETCHDIBITS || type == EMR_SETDIBITSTODEVICE) {
        const double xd = r.I32(), yd = r.I32(), xs = r.I32(), ys = r.I32(), cxs = r.I32(), cys = r.I32();
        const uint32_t offBmi = r.U32(), cbBmi = r.U32(), offBits = r.U32(), cbBits = r.U32(), usage = r.U32();
        uint32_t rop = SRCCOPY;
        // SETDIBITSTODEVICE does not scale, so its destination takes the size of the source.
        // STRETCHDIBITS goes on with a raster operation and a destination size of its own.
        double cxd = cxs, cyd = cys;
        if (type == EMR_STRETCHDIBITS) {
            rop = r.U32();
            cxd = r.I32();
            cyd = r.I32();
        }
        if (r.Failed())
            return false;
        QImage img;
        TDibInfo info;
        if (!Dib(record, size, offBmi, cbBmi, offBits, cbBits, usage, false, img, &info)) {
            // A blit without usable bits still paints its pattern-only ROPs.
            D.StretchBlt(QRectF(xd, yd, cxd, cyd), nullptr, QRectF(), rop);
            return true;
        }
        // The source rectangle of a bottom-up DIB counts its rows from the bottom.
        const double top = info.BottomUp ? img.height() - (ys + cys) : ys;
        D.StretchBlt(QRectF(xd, yd, cxd, cyd), &img, QRectF(xs, top, cxs, cys), rop);
        return true;
    }
    if (type == EMR_PLGBLT) {
        QPointF corners[3];
        for (QPointF& c : corners)
            c = Point32(r);
        const double xs = r.I32(), ys = r.I32(), cxs = r.I32(), cys = r.I32();
        // Passes over the source transform, six floats, and the source's background colour.
        r.Skip(24 + 4);
        const uint32_t usage = r.U32(), offBmi = r.U32(), cbBmi = r.U32(), offBits = r.U32(), cbBits = r.U32();
        if (r.Failed())
            return false;
        QImage img;
        if (Dib(record, size, offBmi, cbBmi, offBits, cbBits, usage, false, img))
            D.PlgBlt(corners, img, QRectF(xs, ys, cxs, cys));
        // A bitmap that cannot be decoded draws nothing, but the record was well formed and so is
        // not reported.
        return true;
    }
    const double xd = r.I32(), yd = r.I32(), cxd = r.I32(), cyd = r.I32();
    const uint32_t rop = r.U32();
    const double xs = r.I32(), ys = r.I32();
    float xf[6];
    for (float& v : xf)
        v = r.F32();
    r.U32(); // background colour of the source
    const uint32_t usage = r.U32(), offBmi = r.U32(), cbBmi = r.U32(), offBits = r.U32(), cbBits = r.U32();
    double cxs = cxd, cys = cyd;
    // BITBLT and MASKBLT have no source size at this place; their source is as large as the
    // destination.
    if (type != EMR_BITBLT && type != EMR_MASKBLT) {
        cxs = r.I32();
        cys = r.I32();
    }
    if (r.Failed())
        return false;
    QTransform srcXform(xf[0], xf[1], xf[2], xf[3], xf[4], xf[5]);
    // A transform that is singular, not finite or scaled beyond reason would give a useless source
    // rectangle, so the identity takes its place.
    if (!std::isfinite(srcXform.determinant()) || srcXform.determinant() == 0 || srcXform.m11() > 1e6 ||
        srcXform.m22() > 1e6)
        srcXform = QTransform();
    const QRectF source = srcXform.mapRect(QRectF(xs, ys, cxs, cys));
    const QRectF dest(xd, yd, cxd, cyd);
    QImage img;
    const bool alpha = type == EMR_ALPHABLEND;
    // A record without a bitmap header is a blit without a source, such as a plain fill, and
    // reaches StretchBlt with a null image.
    const bool have = cbBmi != 0 && Dib(record, size, offBmi, cbBmi, offBits, cbBits, usage, alpha, img);
    if (type == EMR_ALPHABLEND) {
        // Here the rop field holds the blend function: bit 24 asks for the pixels' own alpha, and
        // bits 16 to 23 are the constant alpha. 0x01800000 means both, with a constant of 128.
        if (have)
            D.AlphaBlend(dest, img, source, ((rop >> 24) & 1) != 0, (rop >> 16) & 0xFF);
        return true;
    }
    if (type == EMR_TRANSPARENTBLT) {
        // Here the rop field holds the colour that is to be left out of the copy.
        if (have)
            D.TransparentBlt(dest, img, source, ColorRef(rop));
        return true;
    }
    // MASKBLT plays as its foreground ROP, the mask left out.
    const uint32_t code = type == EMR_MASKBLT ? (rop & 0x00FFFFFF) : rop;
    D.StretchBlt(dest, have ? &img : nullptr, source, code);
    return true;
}

// The usual course is to read the fields, test Failed once and only then act, so that a short
// record does not change the state from half-read values. Types without an effect on the drawing
// return true, because false is reported as a malformed record.
bool TPlayer::Play(uint32_t type, TByteReader& r, const uint8_t* record, size_t size)
{
    TDcState& s = D.State();
    switch (type) {
    case EMR_HEADER:
    case EMR_EOF:
        return true;
    case EMR_COMMENT: { // EMF+ and other private data; the EMF records carry the picture
        const uint32_t bytes = r.U32(), id = r.U32();
        const int32_t extra = r.I32();
        // One private comment is understood: exactly 8 bytes of data, made of a known id and the
        // extra character spacing. Other comments are passed over, including those too short to
        // hold these fields.
        if (!r.Failed() && bytes == 8 && id == CharExtraCommentId)
            s.CharExtra = extra;
        return true;
    }

    case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIERTO: case EMR_POLYLINETO:
    case EMR_POLYBEZIER16: case EMR_POLYGON16: case EMR_POLYLINE16: case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16: {
        const bool small = type >= EMR_POLYBEZIER16;
        QPolygonF pts;
        if (!Points(r, small, pts))
            return false;
        // Maps a 16-bit type to its 32-bit twin: EMR_POLYGON16 is 86, and 86 - 85 + 2 = 3 is
        // EMR_POLYGON.
        switch (small ? type - EMR_POLYBEZIER16 + EMR_POLYBEZIER : type) {
        case EMR_POLYBEZIER: D.PolyBezier(pts); break;
        case EMR_POLYGON: D.Polygon(pts); break;
        case EMR_POLYLINE: D.Polyline(pts); break;
        case EMR_POLYBEZIERTO: D.PolyBezierTo(pts); break;
        default: D.PolylineTo(pts); break;
        }
        return true;
    }
    case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON: case EMR_POLYPOLYLINE16: case EMR_POLYPOLYGON16: {
        std::vector<QPolygonF> polys;
        if (!PolyPoints(r, type >= EMR_POLYPOLYLINE16, polys))
            return false;
        if (type == EMR_POLYPOLYGON || type == EMR_POLYPOLYGON16)
            D.PolyPolygon(polys);
        else
            D.PolyPolyline(polys);
        return true;
    }
    case EMR_POLYDRAW: case EMR_POLYDRAW16: {
        QPolygonF pts;
        if (!Points(r, type == EMR_POLYDRAW16, pts))
            return false;
        // One type byte for each point follows the points. Take gives null when the record is too
        // short for them.
        const uint8_t* types = r.Take(static_cast<uint64_t>(pts.size()));
        if (!types)
            return false;
        D.PolyDraw(pts, std::vector<uint8_t>(types, types + pts.size()));
        return true;
    }
    case EMR_SETWINDOWEXTEX: { const QPointF e = Point32(r); if (r.Failed()) return false; D.SetWindowExt(e); return true; }
    case EMR_SETWINDOWORGEX: { const QPointF e = Point32(r); if (r.Failed()) return false; D.SetWindowOrg(e); return true; }
    case EMR_SETVIEWPORTEXTEX: { const QPointF e = Point32(r); if (r.Failed()) return false; D.SetViewportExt(e); return true; }
    case EMR_SETVIEWPORTORGEX: { const QPointF e = Point32(r); if (r.Failed()) return false; D.SetViewportOrg(e); return true; }
    case EMR_SCALEVIEWPORTEXTEX: case EMR_SCALEWINDOWEXTEX: {
        const double xn = r.I32(), xd = r.I32(), yn = r.I32(), yd = r.I32();
        if (r.Failed())
            return false;
        if (type == EMR_SCALEWINDOWEXTEX)
            D.ScaleWindowExt(xn, xd, yn, yd);
        else
            D.ScaleViewportExt(xn, xd, yn, yd);
        return true;
    }
    case EMR_SETPIXELV: {
        const QPointF p = Point32(r);
        const uint32_t c = r.U32();
        if (r.Failed())
            return false;
        D.SetPixel(p, ColorRef(c));
        return true;
    }
    case EMR_SETMAPMODE: case EMR_SETBKMODE: case EMR_SETPOLYFILLMODE: case EMR_SETROP2: case EMR_SETSTRETCHBLTMODE:
    case EMR_SETTEXTALIGN: case EMR_SETTEXTCOLOR: case EMR_SETBKCOLOR: case EMR_SETARCDIRECTION: {
        const uint32_t v = r.U32();
        if (r.Failed())
            return false;
        // Background mode, fill mode, raster operation and arc direction keep their old value when
        // the new one is unknown. Stretch mode, text alignment and the colours are stored as they
        // come.
        switch (type) {
        case EMR_SETMAPMODE: D.SetMapMode(static_cast<int>(v)); break;
        case EMR_SETBKMODE: if (v == TRANSPARENT || v == OPAQUE) s.BkMode = static_cast<int>(v); break;
        case EMR_SETPOLYFILLMODE: if (v == ALTERNATE || v == WINDING) s.FillMode = static_cast<int>(v); break;
        case EMR_SETROP2: if (v >= R2_BLACK && v <= R2_WHITE) s.Rop2 = static_cast<int>(v); break;
        case EMR_SETSTRETCHBLTMODE: s.StretchMode = static_cast<int>(v); break;
        case EMR_SETTEXTALIGN: s.TextAlign = v; break;
        case EMR_SETTEXTCOLOR: s.TextColor = ColorRef(v); break;
        case EMR_SETBKCOLOR: s.BkColor = ColorRef(v); break;
        default: if (v == AD_CLOCKWISE || v == AD_COUNTERCLOCKWISE) s.ArcDirection = static_cast<int>(v); break;
        }
        return true;
    }
    case EMR_SETMITERLIMIT: {
        // Declared an integer, written by Windows as a float: take whichever reads sanely.
        const uint32_t raw = r.U32();
        if (r.Failed())
            return false;
        float f;
        std::memcpy(&f, &raw, 4);
        // An integer 10 is below 1000 and taken as it is, while the float 10.0 has the bits
        // 0x41200000 and is read as a float. Limits below 1 or not finite leave the old one in
        // force.
        double v = raw < 1000 ? static_cast<double>(raw) : static_cast<double>(f);
        if (std::isfinite(v) && v >= 1)
            s.MiterLimit = std::min(v, 1000.0);
        return true;
    }
    case EMR_MOVETOEX: { const QPointF p = Point32(r); if (r.Failed()) return false; D.MoveTo(p); return true; }
    case EMR_LINETO: { const QPointF p = Point32(r); if (r.Failed()) return false; D.LineTo(p); return true; }
    case EMR_OFFSETCLIPRGN: { const QPointF p = Point32(r); if (r.Failed()) return false; D.OffsetClip(p); return true; }
    case EMR_SETMETARGN: D.SetMetaRegion(); return true;
    case EMR_EXCLUDECLIPRECT: case EMR_INTERSECTCLIPRECT: {
        const QRectF b = Box(r);
        if (r.Failed())
            return false;
        if (type == EMR_EXCLUDECLIPRECT)
            D.ExcludeClipRect(b);
        else
            D.IntersectClipRect(b);
        return true;
    }
    case EMR_SAVEDC: D.SaveDC(); return true;
    case EMR_RESTOREDC: { const int32_t n = r.I32(); if (r.Failed()) return false; D.RestoreDC(n); return true; }
    case EMR_SETWORLDTRANSFORM: case EMR_MODIFYWORLDTRANSFORM: {
        float m[6];
        for (float& v : m)
            v = r.F32();
        // Mode 4 is GDI's MWT_SET, which replaces the transform instead of multiplying it, so both
        // records can share one call.
        const uint32_t mode = type == EMR_MODIFYWORLDTRANSFORM ? r.U32() : 4;
        if (r.Failed())
            return false;
        D.ModifyWorldTransform(QTransform(m[0], m[1], m[2], m[3], m[4], m[5]), mode);
        return true;
    }
    case EMR_SELECTOBJECT: { const uint32_t i = r.U32(); if (r.Failed()) return false; D.SelectObject(i); return true; }
    case EMR_DELETEOBJECT: { const uint32_t i = r.U32(); if (r.Failed()) return false; D.DeleteObject(i); return true; }
    case EMR_CREATEPEN: {
        const uint32_t index = r.U32(), style = r.U32();
        const int32_t width = r.I32();
        // The width is stored as a point whose y is unused, but it must be read to reach the
        // colour.
        r.I32();
        const uint32_t color = r.U32();
        if (r.Failed())
            return false;
        auto pen = std::make_shared<TPenDef>();
        pen->Style = style & (PS_STYLE_MASK | PS_ENDCAP_MASK | PS_JOIN_MASK);
        // Converted to double before abs, because INT32_MIN has no positive counterpart as an
        // integer.
        pen->Width = std::abs(static_cast<double>(width));
        pen->Cosmetic = width <= 1;
        pen->Color = ColorRef(color);
        // Old-style pens wider than a pixel draw solid whatever their dash style.
        const uint32_t st = pen->Style & PS_STYLE_MASK;
        // Clearing the style bits leaves 0, which is PS_SOLID; the end cap and join bits stay.
        if (!pen->Cosmetic && st >= PS_DASH && st <= PS_DASHDOTDOT)
            pen->Style &= ~PS_STYLE_MASK;
        TGdiObject o;
        o.Kind = TGdiObject::Pen;
        o.PenDef = pen;
        D.StoreObject(index, std::move(o));
        return true;
    }
    case EMR_EXTCREATEPEN: {
        const uint32_t index = r.U32(), offBmi = r.U32(), cbBmi = r.U32(), offBits = r.U32(), cbBits = r.U32();
        const uint32_t style = r.U32(), width = r.U32(), brushStyle = r.U32(), color = r.U32(), hatch = r.U32();
        const uint32_t entries = r.U32();
        if (r.Failed())
            return false;
        auto pen = std::make_shared<TPenDef>();
        pen->Style = style;
        pen->Cosmetic = !(style & PS_GEOMETRIC);
        pen->Width = std::min<double>(width, 1e7);
        pen->Color = ColorRef(color);
        // The dash lengths stand behind the fixed fields. They are read only if the whole list
        // fits the record, and the first 64 are kept.
        if ((style & PS_STYLE_MASK) == PS_USERSTYLE && FitsIn(r.Position(), uint64_t{entries} * 4, r.Size())) {
            for (uint32_t i = 0; i < entries && i < 64; ++i)
                pen->UserDashes.push_back(r.U32());
        }
        if (brushStyle == BS_NULL) {
            pen->Style = (pen->Style & ~PS_STYLE_MASK) | PS_NULL;
        } else if (brushStyle == BS_HATCHED || brushStyle == BS_DIBPATTERN || brushStyle == BS_DIBPATTERNPT) {
            // Hatched and pattern pens carry a brush of their own; for the other styles Brush
            // stays unset and Color is what counts.
            auto b = std::make_shared<TBrushDef>();
            b->Style = brushStyle;
            b->Color = pen->Color;
            b->Hatch = hatch;
            // A hatch needs no bitmap. A pattern that does not decode, or is too large to keep,
            // becomes a solid brush in the pen's colour, so the line is still drawn.
            if (brushStyle != BS_HATCHED &&
                (!Dib(record, size, offBmi, cbBmi, offBits, cbBits, 0, false, b->Pattern) ||
                 !KeepPattern(b->Pattern))) {
                b->Style = BS_SOLID;
                b->Pattern = QImage();
            }
            pen->Brush = b;
        }
        TGdiObject o;
        o.Kind = TGdiObject::Pen;
        o.PenDef = pen;
        D.StoreObject(index, std::move(o));
        return true;
    }
    case EMR_CREATEBRUSHINDIRECT: {
        const uint32_t index = r.U32(), style = r.U32(), color = r.U32(), hatch = r.U32();
        if (r.Failed())
            return false;
        auto b = std::make_shared<TBrushDef>();
        // Pattern brushes arrive in records of their own, so any style here other than null and
        // hatched is treated as solid.
        b->Style = style == BS_NULL || style == BS_HATCHED ? style : BS_SOLID;
        b->Color = ColorRef(color);
        b->Hatch = hatch;
        TGdiObject o;
        o.Kind = TGdiObject::Brush;
        o.BrushDef = b;
        D.StoreObject(index, std::move(o));
        return true;
    }
    case EMR_CREATEMONOBRUSH: case EMR_CREATEDIBPATTERNBRUSHPT: {
        const uint32_t index = r.U32(), usage = r.U32(), offBmi = r.U32(), cbBmi = r.U32(), offBits = r.U32(),
                       cbBits = r.U32();
        if (r.Failed())
            return false;
        auto b = std::make_shared<TBrushDef>();
        b->Style = BS_DIBPATTERNPT;
        TDibInfo info;
        if (!Dib(record, size, offBmi, cbBmi, offBits, cbBits, usage, false, b->Pattern, &info) ||
            !KeepPattern(b->Pattern)) {
            // Without a usable pattern the object is still stored, as solid black, so that later
            // records selecting this index find a brush.
            b->Style = BS_SOLID;
            b->Color = Qt::black;
            b->Pattern = QImage();
        }
        // The record type alone is not enough: a bitmap deeper than one bit is kept as an ordinary
        // colour pattern.
        b->Monochrome = type == EMR_CREATEMONOBRUSH && info.BitCount == 1;
        TGdiObject o;
        o.Kind = TGdiObject::Brush;
        o.BrushDef = b;
        D.StoreObject(index, std::move(o));
        return true;
    }
    case EMR_EXTCREATEFONTINDIRECTW: {
        const uint32_t index = r.U32();
        auto f = std::make_shared<TFontDef>();
        f->Height = r.I32();
        f->Width = r.I32();
        f->Escapement = r.I32();
        f->Orientation = r.I32();
        f->Weight = r.I32();
        f->Italic = r.U8() != 0;
        f->Underline = r.U8() != 0;
        f->StrikeOut = r.U8() != 0;
        f->CharSet = r.U8();
        r.Skip(2); // precisions
        f->Quality = r.U8();
        r.Skip(1); // pitch and family
        const uint8_t* face = r.Take(64);
        if (r.Failed() || !face)
            return false;
        char16_t name[32];
        std::memcpy(name, face, 64);
        int len = 0;
        // A name that fills all 32 units has no terminating zero, so the scan must also stop at
        // the end of the array.
        while (len < 32 && name[len] != 0)
            ++len;
        f->Face = QString(reinterpret_cast<const QChar*>(name), len);
        // The sign of a font height carries meaning in GDI, and this one value cannot be negated,
        // so it becomes 0, the default height.
        if (f->Height == INT32_MIN)
            f->Height = 0;
        // Angles are in tenths of a degree and 3600 is a full turn: 3700 becomes 100, and -3700
        // becomes -100.
        f->Escapement %= 3600;
        TGdiObject o;
        o.Kind = TGdiObject::Font;
        o.FontDef = f;
        D.StoreObject(index, std::move(o));
        return true;
    }
    case EMR_ANGLEARC: {
        const QPointF c = Point32(r);
        const uint32_t radius = r.U32();
        const float start = r.F32(), sweep = r.F32();
        if (r.Failed())
            return false;
        D.AngleArc(c, std::min<double>(radius, 1e8), start, sweep);
        return true;
    }
    case EMR_ELLIPSE: case EMR_RECTANGLE: {
        const QRectF b = Box(r);
        if (r.Failed())
            return false;
        if (type == EMR_ELLIPSE)
            D.Ellipse(b);
        else
            D.Rectangle(b);
        return true;
    }
    case EMR_ROUNDRECT: {
        const QRectF b = Box(r);
        const QPointF corner = Point32(r);
        if (r.Failed())
            return false;
        D.RoundRect(b, QSizeF(corner.x(), corner.y()));
        return true;
    }
    case EMR_ARC: case EMR_ARCTO: case EMR_CHORD: case EMR_PIE: {
        const QRectF b = Box(r);
        const QPointF p1 = Point32(r), p2 = Point32(r);
        if (r.Failed())
            return false;
        const TGdiDevice::TArcKind kind = type == EMR_ARC ? TGdiDevice::ArcOnly
                                          : type == EMR_ARCTO ? TGdiDevice::ArcTo
                                          : type == EMR_CHORD ? TGdiDevice::Chord
                                                              : TGdiDevice::Pie;
        D.Arc(b, p1, p2, kind);
        return true;
    }
    case EMR_EXTFLOODFILL: {
        const QPointF p = Point32(r);
        const uint32_t color = r.U32(), mode = r.U32();
        if (r.Failed())
            return false;
        // Mode 1 is GDI's surface fill, which spreads over pixels of the given colour; otherwise
        // the colour is the border at which the fill stops.
        D.FloodFill(p, ColorRef(color), mode == 1);
        return true;
    }
    case EMR_BEGINPATH: D.BeginPath(); return true;
    case EMR_ENDPATH: D.EndPath(); return true;
    case EMR_CLOSEFIGURE: D.CloseFigure(); return true;
    case EMR_FILLPATH: D.FillPath(); return true;
    case EMR_STROKEANDFILLPATH: D.StrokeAndFillPath(); return true;
    case EMR_STROKEPATH: D.StrokePath(); return true;
    case EMR_FLATTENPATH: D.FlattenPath(); return true;
    case EMR_WIDENPATH: D.WidenPath(); return true;
    case EMR_ABORTPATH: D.AbortPath(); return true;
    case EMR_SELECTCLIPPATH: { const uint32_t m = r.U32(); if (r.Failed()) return false; D.SelectClipPath(static_cast<int>(m)); return true; }
    case EMR_EXTSELECTCLIPRGN: {
        const uint32_t cb = r.U32(), mode = r.U32();
        if (r.Failed())
            return false;
        // No region data means no region at all, which the device gets as null. A region that has
        // no rectangles is something else and is passed on as an empty list.
        if (cb == 0) {
            D.SelectClipRegion(nullptr, static_cast<int>(mode));
            return true;
        }
        std::vector<QRectF> rects;
        if (!RegionRects(r, cb, rects))
            return false;
        D.SelectClipRegion(&rects, static_cast<int>(mode));
        return true;
    }
    case EMR_FILLRGN: case EMR_FRAMERGN: case EMR_INVERTRGN: case EMR_PAINTRGN: {
        r.Skip(16);
        const uint32_t cb = r.U32();
        uint32_t brush = 0;
        QPointF stroke;
        // The fields depend on the type: FILLRGN and FRAMERGN name a brush, and FRAMERGN adds the
        // size of the frame's strokes. These reads must come before the region data.
        if (type == EMR_FILLRGN || type == EMR_FRAMERGN)
            brush = r.U32();
        if (type == EMR_FRAMERGN)
            stroke = Point32(r);
        if (r.Failed())
            return false;
        std::vector<QRectF> rects;
        if (!RegionRects(r, cb, rects))
            return false;
        // PAINTRGN names no brush and uses the one selected now; the two records that do name one
        // replace b below.
        const TBrushDef* b = s.Brush.get();
        std::shared_ptr<const TBrushDef> keep;
        if (type == EMR_FILLRGN || type == EMR_FRAMERGN) {
            const TGdiObject* o = D.Object(brush);
            if (brush & 0x80000000u) {
                // A stock brush: select it for a moment to learn what it is.
                keep = s.Brush;
                D.SelectObject(brush);
                auto chosen = s.Brush;
                s.Brush = keep;
                // b is a plain pointer, so keep takes over ownership of the stock brush until the
                // region is drawn, now that s.Brush is back to the old one.
                keep = chosen;
                b = keep.get();
            } else if (o && o->Kind == TGdiObject::Brush) {
                b = o->BrushDef.get();
            } else {
                // An index that holds no brush draws nothing, and the record is not reported as
                // malformed.
                return true;
            }
        }
        if (type == EMR_INVERTRGN)
            D.InvertRegion(rects);
        else if (type == EMR_FRAMERGN)
            D.FrameRegion(rects, b, QSizeF(stroke.x(), stroke.y()));
        else
            D.FillRegion(rects, b);
        return true;
    }
    case EMR_BITBLT: case EMR_STRETCHBLT: case EMR_MASKBLT: case EMR_PLGBLT: case EMR_SETDIBITSTODEVICE:
    case EMR_STRETCHDIBITS: case EMR_ALPHABLEND: case EMR_TRANSPARENTBLT:
        return Blt(type, r, record, size);
    case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW:
        r.Skip(16 + 12); // bounds, graphics mode, scales
        return Text(r, record, size, type == EMR_EXTTEXTOUTW);
    case EMR_POLYTEXTOUTA: case EMR_POLYTEXTOUTW: {
        r.Skip(16 + 12);
        const uint32_t count = r.U32();
        // An entry has 40 bytes: 8 for the point, 12 for length, offset and options, 16 for the
        // rectangle and 4 for the spacing offset.
        if (r.Failed() || !FitsIn(r.Position(), uint64_t{count} * 40, r.Size()))
            return false;
        // Text reads the fixed fields through r and fetches characters and spacing by offset, so
        // after each call the reader stands at the next entry.
        for (uint32_t i = 0; i < count; ++i)
            if (!Text(r, record, size, type == EMR_POLYTEXTOUTW))
                return false;
        return true;
    }
    case EMR_SMALLTEXTOUT: {
        const QPointF ref = Point32(r);
        const uint32_t chars = r.U32(), options = r.U32();
        r.Skip(12);
        std::optional<QRectF> rect;
        // The flag says that the record has no rectangle, in which case the characters start 16
        // bytes earlier.
        if (!(options & 0x100)) { // ETO_NO_RECT
            const QRectF b = Box(r);
            if (options & (ETO_OPAQUE | ETO_CLIPPED))
                rect = b.normalized();
        }
        const bool small = options & 0x200; // ETO_SMALL_CHARS: one byte a character
        if (r.Failed() || chars > (1u << 20))
            return false;
        const uint8_t* bytes = r.Take(uint64_t{chars} * (small ? 1 : 2));
        if (!bytes)
            return false;
        QString text;
        if (small) {
            text = DecodeAnsi(bytes, chars, s.Font ? s.Font->CharSet : 0);
        } else {
            text.resize(chars);
            std::memcpy(text.data(), bytes, size_t{chars} * 2);
        }
        // The two flags describe the layout of this record and mean nothing to the device, so they
        // are taken out. The spacing is empty because the record has none.
        D.TextOut(ref, text, {}, options & ~0x300u, rect);
        return true;
    }
    case EMR_GRADIENTFILL: {
        r.Skip(16);
        const uint32_t nVer = r.U32(), nTri = r.U32(), mode = r.U32();
        if (r.Failed() || !FitsIn(r.Position(), uint64_t{nVer} * 16, r.Size()))
            return false;
        std::vector<TGdiDevice::TVertex> v(nVer);
        for (auto& x : v) {
            x.Point = Point32(r);
            // Channels are 16 bits wide and the high byte is kept, so 0xFF00 becomes 255. The
            // alpha that follows is read and dropped.
            const int cr = r.U16() >> 8, cg = r.U16() >> 8, cb = r.U16() >> 8;
            r.U16();
            x.Color = QColor(cr, cg, cb);
        }
        const uint32_t per = mode == 2 ? 3 : 2; // GRADIENT_FILL_TRIANGLE
        if (!FitsIn(r.Position(), uint64_t{nTri} * per * 4, r.Size()))
            return false;
        for (uint32_t i = 0; i < nTri; ++i) {
            // A rectangle fills two of the three indices. The third stays 0 and passes the range
            // test whenever there is a vertex, so one test serves both shapes.
            uint32_t idx[3] = {0, 0, 0};
            for (uint32_t k = 0; k < per; ++k)
                idx[k] = r.U32();
            // An index without a vertex drops its own shape; the others are still drawn.
            if (idx[0] >= nVer || idx[1] >= nVer || idx[2] >= nVer)
                continue;
            if (mode == 2)
                D.GradientTriangle(v[idx[0]], v[idx[1]], v[idx[2]]);
            else if (mode <= 1)
                D.GradientRect(v[idx[0]], v[idx[1]], mode == 1);
        }
        return !r.Failed();
    }
    default:
        // Palettes, colour management, escapes, layout, brush origin: no effect on how we draw,
        // or not worth the risk.
        return true;
    }
}

} // namespace

// Takes the first 88 bytes, which must begin with record type 1 and carry the EMF signature at
// offset 40. On false the header is left as it was.
bool ReadEmfHeader(const uint8_t* data, size_t size, TEmfHeader& header)
{
    if (!data || size < 88 || ReadU32(data) != 1 || ReadU32(data + 40) != 0x464D4520)
        return false;
    header.BoundsLeft = ReadI32(data + 8);
    header.BoundsTop = ReadI32(data + 12);
    header.BoundsRight = ReadI32(data + 16);
    header.BoundsBottom = ReadI32(data + 20);
    // The frame is in hundredths of a millimetre, while the bounds above are in device pixels.
    header.FrameLeft = ReadI32(data + 24);
    header.FrameTop = ReadI32(data + 28);
    header.FrameRight = ReadI32(data + 32);
    header.FrameBottom = ReadI32(data + 36);
    header.Bytes = ReadU32(data + 48);
    header.Records = ReadU32(data + 52);
    // The handle count is a 16-bit field; the upper half of this word is reserved.
    header.Handles = static_cast<uint16_t>(ReadU32(data + 56) & 0xFFFF);
    header.DeviceWidth = ReadI32(data + 72);
    header.DeviceHeight = ReadI32(data + 76);
    header.MillimetersWidth = ReadI32(data + 80);
    header.MillimetersHeight = ReadI32(data + 84);
    return true;
}

void PlayEmf(const uint8_t* data, size_t size, QImage& target, const QRectF& dest, const QRect& clip)
{
    PlayEmf(data, size, target, dest, clip, TGraphicsMode::Advanced);
}

void PlayEmf(const uint8_t* data, size_t size, QImage& target, const QRectF& dest, const QRect& clip,
             TGraphicsMode mode)
{
    TEmfHeader h;
    if (!ReadEmfHeader(data, size, h) || target.isNull())
        return;
    // Drawing is confined to the part of clip that lies on the image; if nothing is left, playback
    // does not start.
    const QRect bounds = clip & target.rect();
    if (bounds.isEmpty() || !dest.isValid() || !std::isfinite(dest.width()) || !std::isfinite(dest.height()))
        return;

    // Reference-device pixels per millimetre; a header without them gets 96 dpi.
    QPointF ppm(96 / 25.4, 96 / 25.4);
    if (h.DeviceWidth > 0 && h.DeviceHeight > 0 && h.MillimetersWidth > 0 && h.MillimetersHeight > 0)
        ppm = QPointF(double(h.DeviceWidth) / h.MillimetersWidth, double(h.DeviceHeight) / h.MillimetersHeight);
    // Hundredths of a millimetre times pixels per millimetre, over 100: a frame of 5000 at 4
    // pixels per millimetre is 200 device pixels wide.
    double fl = h.FrameLeft * ppm.x() / 100, ft = h.FrameTop * ppm.y() / 100;
    double fw = (double(h.FrameRight) - h.FrameLeft) * ppm.x() / 100;
    double fh = (double(h.FrameBottom) - h.FrameTop) * ppm.y() / 100;
    if (!(fw > 0) || !(fh > 0)) {
        // No usable frame: the bounds, which are inclusive device pixels, stand in.
        fl = h.BoundsLeft;
        ft = h.BoundsTop;
        // Because both edges belong to the picture, a left of 0 and a right of 99 make a width of
        // 100.
        fw = double(h.BoundsRight) - h.BoundsLeft + 1;
        fh = double(h.BoundsBottom) - h.BoundsTop + 1;
        if (!(fw > 0) || !(fh > 0))
            return;
    }
    const double sx = dest.width() / fw, sy = dest.height() / fh;
    // Puts the frame's corner on the corner of dest. A frame 200 wide starting at 10, drawn 400
    // wide at 0, gives a scale of 2 and an offset of -20, so x = 10 lands on 0.
    const QTransform base(sx, 0, 0, sy, dest.x() - fl * sx, dest.y() - ft * sy);

    // Painter, device and player are declared in this order because each works on the one before.
    // They are destroyed in reverse, so the painter ends last.
    QPainter painter(&target);
    TGdiDevice device(painter, target, bounds, base, ppm);
    device.SetCompatibleMode(mode == TGraphicsMode::Compatible);
    TPlayer player(device);

    // Playback begins behind the header record, whose size is at offset 4. The byte and record
    // counts in the header are not relied on; the real size of the data and MaxRecords bound the
    // loop.
    uint64_t offset = ReadU32(data + 4);
    for (uint64_t count = 0; count < MaxRecords && FitsIn(offset, 8, size); ++count) {
        const uint32_t type = ReadU32(data + offset), recordSize = ReadU32(data + offset + 4);
        // A size below 8 would not even cover the record's own type and size, and a size of 0
        // would play the same record again and again.
        if (recordSize < 8 || !FitsIn(offset, recordSize, size))
            break;
        const uint8_t* record = data + offset;
        TByteReader r(record, recordSize);
        r.Skip(8);
        // A record whose frame fits the file but whose contents make no sense is skipped, as the
        // desktop's own playback does; only a record cut off by the end of the file ends playback.
        if (!player.Play(type, r, record, recordSize) && MessagesRequested()) {
            // The longest text, with a ten-digit type and a twenty-digit offset, fits into 96
            // characters.
            char text[96];
            std::snprintf(text, sizeof text, "the record of type %u at byte %llu is malformed and left out", type,
                          static_cast<unsigned long long>(offset));
            Warn("EMF", text);
        }
        // Tested after the record has been played. Stopping here is not a failure: what has been
        // drawn so far stays in target.
        if (type == EMR_EOF || !device.Alive())
            break;
        offset += recordSize;
    }
}

} // namespace mf

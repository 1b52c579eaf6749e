/*
 * Turns a classic metafile into an EMF byte stream. ConvertWmfToEmf checks the file header,
 * settles the picture's size and frame (from the placeable box, the first window records or a
 * measuring pass), then lets TConverter::Run walk the records. Each record is offered to the
 * themed handlers, which update the tracked state S and the object table and write EMF records
 * through W where one corresponds. The order matters: the initial mapping is written before Run,
 * the closing record after it, and the EMF header last, since it holds the totals, though it goes
 * in front of the body.
 */
#include "formats/metafile/WmfToEmf.h"

#include "formats/metafile/EmfPlayer.h"
#include "formats/metafile/FontMapping.h"
#include "formats/metafile/WmfConverter.h"

#include <QString>

#include <tuple>

namespace mf::wmf {

// ---- the file header

namespace {

// Accepts a file only when the 18-byte standard header has type 1 or 2 and a length of 9 words;
// the optional placeable header of 22 bytes may come before it. RecordsStart is then 18 or 40.
bool ReadHeader(const uint8_t* data, size_t size, TWmfHeader& h)
{
    TByteReader r(data, size);
    size_t start = 0;
    if (size >= 4 && r.U32() == PlaceableKey) {
        r.U16(); // metafile handle, meaningless on disk
        h.BoxLeft = r.I16();
        h.BoxTop = r.I16();
        h.BoxRight = r.I16();
        h.BoxBottom = r.I16();
        h.Inch = r.U16();
        r.U32();
        r.U16(); // checksum: many writers get it wrong and Windows ignores it
        h.Placeable = true;
        start = 22;
    }
    if (!r.Seek(start))
        return false;
    const uint16_t type = r.U16();
    const uint16_t headerWords = r.U16();
    r.U16(); // version
    r.U32(); // size in words: often wrong, the records themselves are authoritative
    r.U16(); // objects: the table grows as the records need it
    r.U32(); // largest record
    r.U16();
    if (r.Failed() || (type != 1 && type != 2) || headerWords != 9)
        return false;
    h.RecordsStart = start + 18;
    return true;
}

} // namespace

// ---- the record loop and what every record writes

bool TConverter::Run(bool placementOwnsViewport, bool measureOnly)
{
    FPlacementOwnsViewport = placementOwnsViewport;
    size_t offset = FHeader.RecordsStart;
    // The bound on the count limits the work a huge file can cause; running into it reports the
    // picture as cut short, as damage does.
    for (uint64_t count = 0; count < MaxWmfRecords; ++count) {
        // The reader starts afresh at each record from offset, so a handler that reads too little
        // or fails cannot throw the walk out of step.
        TByteReader r(FData, FSize);
        if (!r.Seek(offset))
            return false;
        const uint32_t words = r.U32();
        const uint16_t function = r.U16();
        if (r.Failed())
            return false;
        // Tested before the length, so an end record with a wrong size still ends the picture
        // properly.
        if (function == META_EOF)
            return true;
        const uint64_t bytes = uint64_t{words} * 2;
        // Three words are the size and function themselves. Anything shorter would make bytes - 6
        // wrap around or leave offset standing still; 5 words give 10 bytes, 4 of them parameters.
        if (words < 3 || !FitsIn(offset, bytes, FSize))
            return false;
        TByteReader params(FData + offset + 6, static_cast<size_t>(bytes - 6));
        Record(function, params);
        // A record was dropped at the cap. Smaller ones after it might still fit, but would play
        // without what it set up.
        if (W.Full)
            return false;
        if (measureOnly)
            W.Buf.clear();
        offset += static_cast<size_t>(bytes);
    }
    return false;
}

bool TConverter::Point(TByteReader& p, int32_t& x, int32_t& y)
{
    y = p.I16();
    x = p.I16();
    return !p.Failed();
}

void TConverter::Simple(uint32_t type, uint32_t value)
{
    W.Begin(type);
    W.U32(value);
    W.End();
}

void TConverter::EmitPoint(uint32_t type, int32_t x, int32_t y)
{
    W.Begin(type);
    W.I32(x);
    W.I32(y);
    W.End();
}

void TConverter::EmitRect(uint32_t type, TRectL r)
{
    W.Begin(type);
    W.Rect(r);
    W.End();
}

void TConverter::EmitWindowOrg()
{
    EmitPoint(EMR_SETWINDOWORGEX, ClampToInt32(S.WinOrgX), ClampToInt32(S.WinOrgY));
}
void TConverter::EmitWindowExt()
{
    EmitPoint(EMR_SETWINDOWEXTEX, ClampToInt32(S.WinExtX), ClampToInt32(S.WinExtY));
}
void TConverter::EmitViewportOrg()
{
    EmitPoint(EMR_SETVIEWPORTORGEX, ClampToInt32(S.VpOrgX), ClampToInt32(S.VpOrgY));
}
void TConverter::EmitViewportExt()
{
    EmitPoint(EMR_SETVIEWPORTEXTEX, ClampToInt32(S.VpExtX), ClampToInt32(S.VpExtY));
}

// Logical units to reference-device pixels along each axis, as the mapping mode defines it.
void TConverter::DeviceScale(double& sx, double& sy) const
{
    // The reference device has 96 pixels per inch, and the metric and English modes are fractions
    // of an inch: in MM_LOMETRIC 254 units make 96 pixels. Their y axis points up while device y
    // runs down, hence the negative sy. These modes ignore the extents.
    const double px = 96.0;
    switch (S.MapMode) {
    case 2: sx = px / 254.0; sy = -sx; return;      // MM_LOMETRIC, 0.1 mm
    case 3: sx = px / 2540.0; sy = -sx; return;     // MM_HIMETRIC
    case 4: sx = px / 100.0; sy = -sx; return;      // MM_LOENGLISH
    case 5: sx = px / 1000.0; sy = -sx; return;     // MM_HIENGLISH
    case 6: sx = px / 1440.0; sy = -sx; return;     // MM_TWIPS
    case MM_ISOTROPIC_:
    case MM_ANISOTROPIC_: {
        // The quotient keeps its sign, so a negative extent mirrors the axis. A zero window extent
        // falls back to a scale of one instead of dividing by zero.
        sx = S.WinExtX != 0 ? S.VpExtX / S.WinExtX : 1;
        sy = S.WinExtY != 0 ? S.VpExtY / S.WinExtY : 1;
        if (S.MapMode == MM_ISOTROPIC_) {
            // Isotropic mapping needs equal scales, so the smaller magnitude wins on both axes and
            // each keeps its direction: 2 and -0.5 become 0.5 and -0.5.
            const double m = std::min(std::fabs(sx), std::fabs(sy));
            sx = std::copysign(m, sx);
            sy = std::copysign(m, sy);
        }
        return;
    }
    default: sx = sy = 1; return;
    }
}

// ---- the records

// The records by theme: each handler takes the functions it knows and returns false for the rest.
void TConverter::Record(uint16_t function, TByteReader& p)
{
    // Escapes, palette animation and the rest draw nothing a converted picture needs.
    StateRecord(function, p) || MappingRecord(function, p) || DrawingRecord(function, p) ||
        TextRecord(function, p) || ObjectRecord(function, p);
}

// Colours, modes and text settings.
bool TConverter::StateRecord(uint16_t function, TByteReader& p)
{
    switch (function) {
    case META_SETBKCOLOR:
        // The mask leaves the three colour bytes 0x00BBGGRR and drops the high byte, which in a
        // Windows colour value can mark a palette reference.
        S.BkColor = p.U32() & 0xFFFFFF;
        if (!p.Failed())
            Simple(EMR_SETBKCOLOR, S.BkColor);
        return true;
    case META_SETTEXTCOLOR:
        S.TextColor = p.U32() & 0xFFFFFF;
        if (!p.Failed())
            Simple(EMR_SETTEXTCOLOR, S.TextColor);
        return true;
    case META_SETBKMODE:
    case META_SETMAPMODE:
    case META_SETROP2:
    case META_SETPOLYFILLMODE:
    case META_SETSTRETCHBLTMODE:
    case META_SETTEXTALIGN: {
        const uint16_t v = p.U16();
        if (p.Failed())
            return true;
        static constexpr struct {
            uint16_t Meta;
            uint32_t Emr;
        } map[] = {{META_SETBKMODE, EMR_SETBKMODE}, {META_SETMAPMODE, EMR_SETMAPMODE},
                   {META_SETROP2, EMR_SETROP2}, {META_SETPOLYFILLMODE, EMR_SETPOLYFILLMODE},
                   {META_SETSTRETCHBLTMODE, EMR_SETSTRETCHBLTMODE}, {META_SETTEXTALIGN, EMR_SETTEXTALIGN}};
        for (const auto& m : map)
            if (m.Meta == function)
                Simple(m.Emr, v);
        // The converter must follow the mode itself, because clipping regions and the drawn extent
        // are computed from it. A mode outside 1 to 8 is still written but leaves the tracked
        // mapping alone.
        if (function == META_SETMAPMODE && v >= 1 && v <= 8) {
            S.MapMode = v;
            // MM_TEXT resets the extents to one; MM_ISOTROPIC starts out as MM_LOMETRIC, a tenth
            // of a millimetre to the unit, y upwards; MM_ANISOTROPIC keeps them.
            if (v == MM_TEXT_) {
                S.WinExtX = S.WinExtY = S.VpExtX = S.VpExtY = 1;
            } else if (v == MM_ISOTROPIC_) {
                // 254 tenths of a millimetre are one inch, thus 96 pixels; the negative viewport
                // extent turns y upwards.
                S.WinExtX = S.WinExtY = 254;
                S.VpExtX = 96;
                S.VpExtY = -96;
            }
        }
        return true;
    }
    case META_SETMAPPERFLAGS: {
        const uint32_t v = p.U32();
        if (!p.Failed())
            Simple(EMR_SETMAPPERFLAGS, v);
        return true;
    }
    case META_SETTEXTCHAREXTRA: {
        const int16_t v = p.I16();
        if (p.Failed())
            return true;
        // Spacing given with the text takes the extra here; text without spacing gets it from
        // the player, which knows the widths of the characters.
        S.CharExtra = v;
        // Carried as a comment record with 8 bytes of data, the identifier and the value. EMF has
        // no record of its own for this, and a player that does not know the identifier skips the
        // comment.
        W.Begin(EMR_COMMENT);
        W.U32(8);
        W.U32(CharExtraCommentId);
        W.I32(v);
        W.End();
        return true;
    }
    default:
        return false;
    }
}

// The window and the viewport.
bool TConverter::MappingRecord(uint16_t function, TByteReader& p)
{
    int32_t x = 0, y = 0;
    switch (function) {
    case META_SETWINDOWORG:
        if (!Point(p, x, y))
            return true;
        S.WinOrgX = x;
        S.WinOrgY = y;
        EmitWindowOrg();
        return true;
    case META_SETWINDOWEXT:
        if (!Point(p, x, y) || x == 0 || y == 0)
            return true;
        S.WinExtX = x;
        S.WinExtY = y;
        EmitWindowExt();
        return true;
    case META_OFFSETWINDOWORG:
        if (!Point(p, x, y))
            return true;
        S.WinOrgX += x;
        S.WinOrgY += y;
        EmitWindowOrg();
        return true;
    case META_SCALEWINDOWEXT:
    case META_SCALEVIEWPORTEXT: {
        const int16_t yDenom = p.I16(), yNum = p.I16(), xDenom = p.I16(), xNum = p.I16();
        if (p.Failed() || xDenom == 0 || yDenom == 0)
            return true;
        const bool window = function == META_SCALEWINDOWEXT;
        if (!window && FPlacementOwnsViewport)
            return true;
        double& ex = window ? S.WinExtX : S.VpExtX;
        double& ey = window ? S.WinExtY : S.VpExtY;
        // Truncated to whole units, as integer arithmetic would do it; an extent of 100 scaled by
        // 1/3 becomes 33. Both results are tested before either is stored, so a scale that reaches
        // zero changes nothing.
        const double nx = std::trunc(ex * xNum / xDenom), ny = std::trunc(ey * yNum / yDenom);
        if (nx == 0 || ny == 0)
            return true;
        ex = nx;
        ey = ny;
        W.Begin(window ? EMR_SCALEWINDOWEXTEX : EMR_SCALEVIEWPORTEXTEX);
        W.I32(xNum);
        W.I32(xDenom);
        W.I32(yNum);
        W.I32(yDenom);
        W.End();
        return true;
    }
    // A placeable picture is placed by its header: the viewport belongs to the placement, as when
    // Windows plays such a file into a rectangle.
    case META_SETVIEWPORTORG:
    case META_OFFSETVIEWPORTORG:
        // With the placement in charge the record is swallowed and neither S nor the output
        // changes, which keeps the two in agreement.
        if (!Point(p, x, y) || FPlacementOwnsViewport)
            return true;
        if (function == META_SETVIEWPORTORG) {
            S.VpOrgX = x;
            S.VpOrgY = y;
        } else {
            S.VpOrgX += x;
            S.VpOrgY += y;
        }
        EmitViewportOrg();
        return true;
    case META_SETVIEWPORTEXT:
        if (!Point(p, x, y) || FPlacementOwnsViewport || x == 0 || y == 0)
            return true;
        S.VpExtX = x;
        S.VpExtY = y;
        EmitViewportExt();
        return true;
    default:
        return false;
    }
}

// Lines, shapes, fills, clipping and saved states.
bool TConverter::DrawingRecord(uint16_t function, TByteReader& p)
{
    int32_t x = 0, y = 0;
    switch (function) {
    case META_LINETO:
    case META_MOVETO:
        if (!Point(p, x, y))
            return true;
        AddDrawn(x, y);
        EmitPoint(function == META_LINETO ? EMR_LINETO : EMR_MOVETOEX, x, y);
        return true;
    case META_EXCLUDECLIPRECT:
    case META_INTERSECTCLIPRECT:
    case META_ELLIPSE:
    case META_RECTANGLE: {
        const int16_t b = p.I16(), r = p.I16(), t = p.I16(), l = p.I16();
        if (p.Failed())
            return true;
        // Clip rectangles draw nothing and must not widen the measured extent; only the ellipse
        // and the rectangle reach AddDrawn.
        uint32_t type = EMR_RECTANGLE;
        if (function == META_EXCLUDECLIPRECT)
            type = EMR_EXCLUDECLIPRECT;
        else if (function == META_INTERSECTCLIPRECT)
            type = EMR_INTERSECTCLIPRECT;
        else {
            if (function == META_ELLIPSE)
                type = EMR_ELLIPSE;
            AddDrawn(l, t);
            AddDrawn(r, b);
        }
        EmitRect(type, {l, t, r, b});
        return true;
    }
    case META_ROUNDRECT: {
        const int16_t h = p.I16(), w = p.I16(), b = p.I16(), r = p.I16(), t = p.I16(), l = p.I16();
        if (p.Failed())
            return true;
        AddDrawn(l, t);
        AddDrawn(r, b);
        W.Begin(EMR_ROUNDRECT);
        W.Rect({l, t, r, b});
        W.I32(w);
        W.I32(h);
        W.End();
        return true;
    }
    case META_ARC:
        EmitArc(EMR_ARC, p);
        return true;
    case META_PIE:
        EmitArc(EMR_PIE, p);
        return true;
    case META_CHORD:
        EmitArc(EMR_CHORD, p);
        return true;
    case META_FLOODFILL:
    case META_EXTFLOODFILL: {
        // Only the extended form has a fill mode in the file. The plain one gets 0, filling up to
        // a border of the given colour, which is what the older call does.
        const uint16_t mode = function == META_EXTFLOODFILL ? p.U16() : 0;
        const uint32_t color = p.U32();
        if (!Point(p, x, y))
            return true;
        W.Begin(EMR_EXTFLOODFILL);
        W.I32(x);
        W.I32(y);
        W.U32(color & 0xFFFFFF);
        W.U32(mode);
        W.End();
        return true;
    }
    case META_SETPIXEL: {
        const uint32_t color = p.U32();
        if (!Point(p, x, y))
            return true;
        AddDrawn(x, y);
        W.Begin(EMR_SETPIXELV);
        W.I32(x);
        W.I32(y);
        W.U32(color & 0xFFFFFF);
        W.End();
        return true;
    }
    case META_OFFSETCLIPRGN:
        if (Point(p, x, y))
            EmitPoint(EMR_OFFSETCLIPRGN, x, y);
        return true;
    case META_SAVEDC:
        // Neither saved nor written beyond 1024 levels, so FSaved and the EMF's own stack keep the
        // same depth.
        if (FSaved.size() >= 1024)
            return true;
        FSaved.push_back(S);
        W.Begin(EMR_SAVEDC);
        W.End();
        return true;
    case META_RESTOREDC: {
        const int16_t n = p.I16();
        if (p.Failed() || n == 0)
            return true;
        // Relative when negative, an absolute level when positive; out of range fails as in GDI.
        const int64_t level = n < 0 ? static_cast<int64_t>(FSaved.size()) + n : n - 1;
        // Here level counts from zero: with three saved states, -1 and 3 both give level 2, and 1
        // gives level 0. Rejecting the rest also keeps the vector access in range.
        if (level < 0 || level >= static_cast<int64_t>(FSaved.size()))
            return true;
        // EMF only knows the relative form.
        const int32_t relative = static_cast<int32_t>(level - static_cast<int64_t>(FSaved.size()));
        // The state must be copied out before the resize drops it along with the levels above it.
        // Restoring level 0 of three is written as -3.
        S = FSaved[static_cast<size_t>(level)];
        FSaved.resize(static_cast<size_t>(level));
        Simple(EMR_RESTOREDC, static_cast<uint32_t>(relative));
        return true;
    }
    case META_POLYGON:
        EmitPoly(EMR_POLYGON16, p);
        return true;
    case META_POLYLINE:
        EmitPoly(EMR_POLYLINE16, p);
        return true;
    case META_POLYPOLYGON:
        EmitPolyPolygon(p);
        return true;
    default:
        return false;
    }
}

// Text.
bool TConverter::TextRecord(uint16_t function, TByteReader& p)
{
    int32_t x = 0, y = 0;
    switch (function) {
    case META_TEXTOUT: {
        const int16_t count = p.I16();
        if (p.Failed() || count <= 0)
            return true;
        const uint8_t* text = p.Take(static_cast<uint64_t>(count));
        p.Skip(count & 1);
        if (!text || !Point(p, x, y))
            return true;
        EmitText(x, y, 0, std::nullopt, text, static_cast<size_t>(count), nullptr);
        return true;
    }
    case META_EXTTEXTOUT: {
        if (!Point(p, x, y))
            return true;
        const int16_t count = p.I16();
        const uint16_t options = p.U16();
        std::optional<TRectL> rect;
        // The rectangle is in the record only when one of these options asks for it; reading it
        // otherwise would eat the start of the text.
        if (options & (ETO_OPAQUE_ | ETO_CLIPPED_)) {
            const int16_t l = p.I16(), t = p.I16(), r = p.I16(), b = p.I16();
            rect = TRectL{l, t, r, b};
        }
        // Zero passes this test, unlike in META_TEXTOUT, as such a record can still ask for its
        // rectangle to be filled.
        if (p.Failed() || count < 0)
            return true;
        const uint8_t* text = p.Take(static_cast<uint64_t>(count));
        if (!text)
            return true;
        p.Skip(count & 1);
        // The spacing array is optional: present only when the record has room for it.
        const int16_t* dx = nullptr;
        std::vector<int16_t> dxCopy;
        if (count > 0 && p.Remaining() >= static_cast<size_t>(count) * 2) {
            dxCopy.resize(static_cast<size_t>(count));
            std::memcpy(dxCopy.data(), p.Take(static_cast<uint64_t>(count) * 2), dxCopy.size() * 2);
            dx = dxCopy.data();
        }
        EmitText(x, y, options, rect, text, static_cast<size_t>(count), dx);
        return true;
    }
    default:
        return false;
    }
}

// Bitmaps, objects and regions.
bool TConverter::ObjectRecord(uint16_t function, TByteReader& p)
{
    int32_t x = 0, y = 0;
    switch (function) {
    case META_PATBLT: {
        const uint32_t rop = p.U32();
        const int16_t h = p.I16(), w = p.I16();
        if (!Point(p, x, y))
            return true;
        // The two corners cover the block even when width or height is negative, as TBox sorts the
        // coordinates itself.
        AddDrawn(x, y);
        AddDrawn(x + w, y + h);
        EmitBitBltRecord(EMR_BITBLT, x, y, w, h, rop, 0, 0, 0, 0, nullptr);
        return true;
    }
    case META_STRETCHDIB:
        EmitStretchDib(p);
        return true;
    case META_DIBBITBLT:
    case META_DIBSTRETCHBLT:
    case META_BITBLT:
    case META_STRETCHBLT:
        // The reader p begins after the six header bytes; the added 3 gives back the length of the
        // whole record in words, 5 for 4 bytes of parameters.
        EmitBlt(function, p, p.Size() / 2 + 3);
        return true;
    case META_SETDIBTODEV:
        EmitSetDibToDev(p);
        return true;
    case META_SELECTOBJECT:
    case META_DELETEOBJECT:
    case META_SELECTPALETTE: {
        const uint16_t index = p.U16();
        if (p.Failed())
            return true;
        if (function == META_DELETEOBJECT)
            DeleteObject(index);
        else
            SelectObject(index);
        return true;
    }
    case META_SELECTCLIPREGION:
    case META_FILLREGION:
    case META_FRAMEREGION:
    case META_INVERTREGION:
    case META_PAINTREGION:
        RegionRecord(function, p);
        return true;
    case META_CREATEPENINDIRECT:
        CreatePen(p);
        return true;
    case META_CREATEBRUSHINDIRECT:
        CreateBrush(p);
        return true;
    case META_CREATEFONTINDIRECT:
        CreateFont(p);
        return true;
    case META_CREATEPALETTE:
        CreatePalette(p);
        return true;
    case META_CREATEREGION:
        CreateRegion(p);
        return true;
    case META_DIBCREATEPATTERNBRUSH:
        CreateDibPatternBrush(p);
        return true;
    case META_CREATEPATTERNBRUSH:
        CreatePatternBrush(p);
        return true;
    case META_CREATEBRUSH:
    case META_CREATEBITMAPINDIRECT:
    case META_CREATEBITMAP:
        // Objects without an EMF counterpart still take their slot, or later indices would shift.
        Allocate(MakeSlot(TSlotKind::Other));
        return true;
    default:
        return false;
    }
}

// ---- lines and shapes

void TConverter::EmitArc(uint32_t type, TByteReader& p)
{
    // Stored in reverse: end point, start point, then the box. The output wants the box first and
    // start before end, each as x, y.
    const int16_t ye = p.I16(), xe = p.I16(), ys = p.I16(), xs = p.I16();
    const int16_t b = p.I16(), r = p.I16(), t = p.I16(), l = p.I16();
    if (p.Failed())
        return;
    AddDrawn(l, t);
    AddDrawn(r, b);
    W.Begin(type);
    W.Rect({l, t, r, b});
    W.I32(xs);
    W.I32(ys);
    W.I32(xe);
    W.I32(ye);
    W.End();
}

void TConverter::EmitPoly(uint32_t type, TByteReader& p)
{
    const int16_t count = p.I16();
    // Checked in full before the record is begun, so that a short one leaves nothing half written.
    // Four bytes make one point.
    if (p.Failed() || count < 0 || p.Remaining() < static_cast<size_t>(count) * 4)
        return;
    const uint8_t* points = p.Take(static_cast<uint64_t>(count) * 4);
    W.Begin(type);
    W.EmptyBounds();
    W.U32(static_cast<uint32_t>(count));
    W.Raw(points, static_cast<size_t>(count) * 4);
    W.End();
    for (int i = 0; i < count; ++i) {
        int16_t xy[2];
        std::memcpy(xy, points + 4 * i, 4);
        AddDrawn(xy[0], xy[1]);
    }
}

void TConverter::EmitPolyPolygon(TByteReader& p)
{
    const uint16_t polys = p.U16();
    if (p.Failed() || p.Remaining() < size_t{polys} * 2)
        return;
    std::vector<uint16_t> counts(polys);
    // 64 bits wide, so adding up to 65535 counts of up to 65535 points cannot wrap and slip past
    // the size test.
    uint64_t total = 0;
    for (auto& c : counts) {
        c = p.U16();
        total += c;
    }
    if (p.Failed() || p.Remaining() < total * 4)
        return;
    const uint8_t* points = p.Take(total * 4);
    W.Begin(EMR_POLYPOLYGON16);
    W.EmptyBounds();
    W.U32(polys);
    W.U32(static_cast<uint32_t>(total));
    for (uint16_t c : counts)
        W.U32(c);
    W.Raw(points, static_cast<size_t>(total) * 4);
    W.End();
    for (uint64_t i = 0; i < total; ++i) {
        int16_t xy[2];
        std::memcpy(xy, points + 4 * i, 4);
        AddDrawn(xy[0], xy[1]);
    }
}

// ---- text

void TConverter::EmitText(int32_t x, int32_t y, uint16_t options, const std::optional<TRectL>& rect,
                          const uint8_t* text, size_t count, const int16_t* dx)
{
    // Decoding uses the character set of the font selected last. A character may take more than
    // one byte, so from here on the length is that of the decoded text, and the spacing handed
    // back in decoded.Dx replaces dx.
    const TAnsiText decoded = DecodeAnsi(text, count, S.CharSet, dx ? std::vector<int32_t>(dx, dx + count) : std::vector<int32_t>{},
                                         S.CharExtra);
    const QString& s = decoded.Text;
    const size_t chars = static_cast<size_t>(s.size());
    W.Begin(EMR_EXTTEXTOUTW);
    W.EmptyBounds();
    W.U32(1); // GM_COMPATIBLE
    W.F32(0);
    W.F32(0);
    W.I32(x);
    W.I32(y);
    W.U32(static_cast<uint32_t>(chars));
    // String and spacing come after the fixed part; their offset fields go out as zero and are
    // patched once the data's place is known. Without spacing the second one stays zero.
    const uint32_t offStringField = W.Offset();
    W.U32(0);
    W.U32(options);
    if (rect)
        W.Rect(*rect);
    else
        W.Rect({0, 0, 0, 0});
    const uint32_t offDxField = W.Offset();
    W.U32(0);
    W.PatchU32(offStringField, W.Offset());
    W.Raw(s.utf16(), chars * 2);
    W.Pad4();
    double advance = 0;
    if (!decoded.Dx.empty()) {
        W.PatchU32(offDxField, W.Offset());
        for (int32_t d : decoded.Dx) {
            // The sum places the far end of the text: at x = 100, spacings of 8, 8 and 9 reach
            // 125.
            advance += d;
            W.I32(d);
        }
    }
    W.End();
    AddDrawn(x, y);
    if (rect) {
        AddDrawn(rect->Left, rect->Top);
        AddDrawn(rect->Right, rect->Bottom);
    }
    AddDrawn(x + advance, y);
}

// ---- the object table

int64_t TConverter::Allocate(TSlot slot)
{
    // The lowest free number is taken first. WMF records name objects by number without storing it
    // at creation, so any other choice would make later selections hit the wrong object. With
    // slots 0 to 3 in use and 1 and 2 deleted, the next object becomes 1.
    size_t index;
    if (!FFree.empty()) {
        index = *FFree.begin();
        FFree.erase(FFree.begin());
    } else {
        if (FSlots.size() >= MaxSlots)
            return -1;
        index = FSlots.size();
        FSlots.emplace_back();
    }
    FSlots[index] = std::move(slot);
    return static_cast<int64_t>(index);
}

const TSlot* TConverter::SlotAt(uint16_t index) const
{
    if (index >= FSlots.size() || FSlots[index].Kind == TSlotKind::Free)
        return nullptr;
    return &FSlots[index];
}

void TConverter::SelectObject(uint16_t index)
{
    const TSlot* slot = SlotAt(index);
    if (!slot)
        return;
    switch (slot->Kind) {
    case TSlotKind::Pen:
    case TSlotKind::Brush:
    case TSlotKind::Font:
        if (slot->Kind == TSlotKind::Font)
            S.CharSet = slot->CharSet;
        // Handle 0 is reserved in EMF, so slot 0 becomes handle 1. The creating records and
        // DeleteObject use the same shift.
        Simple(EMR_SELECTOBJECT, uint32_t{index} + 1);
        return;
    case TSlotKind::Palette:
        S.Palette = slot->Colors;
        return;
    case TSlotKind::Region:
        // Selecting a region into a DC makes it the clipping region.
        SelectClip(slot->Rects.get());
        return;
    default:
        return;
    }
}

void TConverter::DeleteObject(uint16_t index)
{
    const TSlot* slot = SlotAt(index);
    if (!slot)
        return;
    // Regions and palettes have no EMF object to delete. The test comes before the slot is
    // cleared, as slot points into the table.
    if (slot->Kind == TSlotKind::Pen || slot->Kind == TSlotKind::Brush || slot->Kind == TSlotKind::Font)
        Simple(EMR_DELETEOBJECT, uint32_t{index} + 1);
    // Assigning an empty slot lets go of the shared region or palette, and the number becomes free
    // for reuse. A palette still selected lives on through S.
    FSlots[index] = TSlot{};
    FFree.insert(index);
}

void TConverter::CreatePen(TByteReader& p)
{
    const uint16_t style = p.U16();
    const int16_t width = p.I16();
    p.I16();
    const uint32_t color = p.U32();
    // Even a damaged record takes a slot, as Other, so the numbering of what follows holds;
    // SelectObject then ignores it.
    const int64_t slot = Allocate(MakeSlot(p.Failed() ? TSlotKind::Other : TSlotKind::Pen));
    if (slot < 0 || p.Failed())
        return;
    W.Begin(EMR_CREATEPEN);
    W.U32(static_cast<uint32_t>(slot + 1));
    W.U32(style);
    W.I32(width);
    W.I32(0);
    W.U32(color & 0xFFFFFF);
    W.End();
}

void TConverter::CreateBrush(TByteReader& p)
{
    const uint16_t style = p.U16();
    const uint32_t color = p.U32();
    const uint16_t hatch = p.U16();
    const int64_t slot = Allocate(MakeSlot(p.Failed() ? TSlotKind::Other : TSlotKind::Brush));
    if (slot < 0 || p.Failed())
        return;
    W.Begin(EMR_CREATEBRUSHINDIRECT);
    W.U32(static_cast<uint32_t>(slot + 1));
    W.U32(style);
    W.U32(color & 0xFFFFFF);
    W.U32(hatch);
    W.End();
}

void TConverter::CreateFont(TByteReader& p)
{
    const int16_t height = p.I16(), width = p.I16(), escapement = p.I16(), orientation = p.I16(), weight = p.I16();
    // Italic, underline, strike-out, charset, precisions, quality, pitch and family, as EMF has them.
    uint8_t flags[8] = {};
    if (const uint8_t* raw = p.Take(sizeof flags))
        std::memcpy(flags, raw, sizeof flags);
    if (p.Failed()) {
        Allocate(MakeSlot(TSlotKind::Other));
        return;
    }
    // The face name is up to 32 bytes, null-terminated, and often cut short by the record.
    const size_t nameBytes = std::min<size_t>(p.Remaining(), 32);
    const uint8_t* name = p.Take(nameBytes);
    size_t nameLength = 0;
    while (nameLength < nameBytes && name[nameLength] != 0)
        ++nameLength;
    const QString face = DecodeAnsi(name, std::min<size_t>(nameLength, 31), 0);
    TSlot slot = MakeSlot(TSlotKind::Font);
    slot.CharSet = flags[3];
    const int64_t index = Allocate(slot);
    if (index < 0)
        return;
    W.Begin(EMR_EXTCREATEFONTINDIRECTW);
    W.U32(static_cast<uint32_t>(index + 1));
    W.I32(height);
    W.I32(width);
    W.I32(escapement);
    W.I32(orientation);
    W.I32(weight);
    W.Raw(flags, 8);
    // Zero-filled, and at most 31 units are copied, so a terminating null remains. The EMF field
    // takes the full 64 bytes whatever the name's length.
    char16_t faceW[32] = {};
    std::memcpy(faceW, face.utf16(), std::min<size_t>(static_cast<size_t>(face.size()), 31) * 2);
    W.Raw(faceW, sizeof faceW);
    W.End();
}

void TConverter::CreatePalette(TByteReader& p)
{
    p.U16(); // version
    const uint16_t count = p.U16();
    auto colors = std::make_shared<std::vector<uint32_t>>();
    if (!p.Failed() && p.Remaining() >= size_t{count} * 4) {
        colors->reserve(count);
        for (uint16_t i = 0; i < count; ++i) {
            const uint8_t r = p.U8(), g = p.U8(), b = p.U8();
            p.U8();
            // Red lands in the low byte: 0x10, 0x20, 0x30 become 0x00302010. The fourth byte of an
            // entry, its flags, is read and dropped.
            colors->push_back(uint32_t{r} | uint32_t{g} << 8 | uint32_t{b} << 16);
        }
    }
    TSlot slot = MakeSlot(TSlotKind::Palette);
    slot.Colors = std::move(colors);
    Allocate(std::move(slot));
}

// ---- regions and clipping

void TConverter::CreateRegion(TByteReader& p)
{
    p.Skip(2 + 2 + 4 + 2); // next in chain, object type, object count, region size
    const int16_t scans = p.I16();
    p.I16(); // largest scan
    p.Skip(8); // bounding box: the scans themselves say where the region lies
    auto rects = std::make_shared<std::vector<TRectL>>();
    bool ok = !p.Failed() && scans >= 0;
    for (int16_t i = 0; ok && i < scans; ++i) {
        // Here count is the number of x coordinates, two to a span, hence even. A scan from 0 to
        // 10 with 0, 5, 20, 30 gives the rectangles 0..5 and 20..30, both 10 high.
        const uint16_t count = p.U16();
        const int16_t top = p.I16(), bottom = p.I16();
        if (p.Failed() || count % 2 != 0 || p.Remaining() < size_t{count} * 2) {
            ok = false;
            break;
        }
        for (uint16_t k = 0; k < count / 2; ++k) {
            const int16_t left = p.I16(), right = p.I16();
            if (left < right && top < bottom)
                rects->push_back({left, top, right, bottom});
        }
        p.U16(); // the count again
        ok = !p.Failed();
    }
    TSlot slot = MakeSlot(ok ? TSlotKind::Region : TSlotKind::Other);
    slot.Bound = BoundOf(*rects);
    slot.Rects = std::move(rects);
    Allocate(std::move(slot));
}

// Writes a region data block: a 32-byte header (its own size, type, count, byte size of the
// rectangles, bound) and then 16 bytes a rectangle. Callers put the total size, 32 + 16 * n, in
// front.
void TConverter::WriteRegionData(const std::vector<TRectL>& rects, const TRectL& bound)
{
    W.U32(32);
    W.U32(1); // RDH_RECTANGLES
    W.U32(static_cast<uint32_t>(rects.size()));
    W.U32(static_cast<uint32_t>(rects.size() * 16));
    W.Rect(bound);
    static_assert(sizeof(TRectL) == 16);
    W.Raw(rects.data(), rects.size() * sizeof(TRectL));
}

void TConverter::SelectClip(const std::vector<TRectL>* rects)
{
    W.Begin(EMR_EXTSELECTCLIPRGN);
    if (!rects) {
        // No region: clipping is switched off.
        W.U32(0);
        W.U32(RGN_COPY_);
        W.End();
        return;
    }
    // EMF clipping regions are in device units; the WMF ones were drawn in logical units.
    double sx = 1, sy = 1;
    // The mapping in force at selection time counts, not the one when the region was created.
    DeviceScale(sx, sy);
    std::vector<TRectL> device;
    device.reserve(rects->size());
    for (const TRectL& r : *rects) {
        const double x1 = (r.Left - S.WinOrgX) * sx + S.VpOrgX, x2 = (r.Right - S.WinOrgX) * sx + S.VpOrgX;
        const double y1 = (r.Top - S.WinOrgY) * sy + S.VpOrgY, y2 = (r.Bottom - S.WinOrgY) * sy + S.VpOrgY;
        // A mirrored axis swaps the edges, so they are sorted again. In MM_LOMETRIC with zero
        // origins, a region from 0 to 254 both ways becomes x 0 to 96 and y -96 to 0.
        const TRectL d{ClampToInt32(std::min(x1, x2)), ClampToInt32(std::min(y1, y2)), ClampToInt32(std::max(x1, x2)),
                       ClampToInt32(std::max(y1, y2))};
        // Rounding can shrink a thin rectangle to nothing. If all go, a region with no rectangles
        // is written, which clips everything, unlike the null case above.
        if (d.Left < d.Right && d.Top < d.Bottom)
            device.push_back(d);
    }
    W.U32(static_cast<uint32_t>(32 + device.size() * 16));
    W.U32(RGN_COPY_);
    WriteRegionData(device, BoundOf(device));
    W.End();
}

void TConverter::RegionRecord(uint16_t function, TByteReader& p)
{
    const uint16_t regionIndex = p.U16();
    if (p.Failed())
        return;
    const TSlot* region = SlotAt(regionIndex);
    if (function == META_SELECTCLIPREGION) {
        if (!region)
            SelectClip(nullptr);
        else if (region->Kind == TSlotKind::Region)
            SelectClip(region->Rects.get());
        return;
    }
    if (!region || region->Kind != TSlotKind::Region)
        return;
    const std::vector<TRectL>& rects = *region->Rects;
    // 0 stands for no brush, which cannot be mistaken for a real one, as handles start at 1.
    uint32_t brush = 0;
    int16_t strokeH = 0, strokeW = 0;
    if (function == META_FILLREGION || function == META_FRAMEREGION) {
        const uint16_t brushIndex = p.U16();
        if (function == META_FRAMEREGION) {
            strokeH = p.I16();
            strokeW = p.I16();
        }
        const TSlot* b = SlotAt(brushIndex);
        if (p.Failed() || !b || b->Kind != TSlotKind::Brush)
            return;
        brush = uint32_t{brushIndex} + 1;
    }
    const uint32_t type = function == META_FILLREGION    ? EMR_FILLRGN
                          : function == META_FRAMEREGION ? EMR_FRAMERGN
                          : function == META_INVERTREGION ? EMR_INVERTRGN
                                                          : EMR_PAINTRGN;
    W.Begin(type);
    W.EmptyBounds();
    // Byte size of the region data that follows, 64 for two rectangles. The rectangles stay in
    // logical units here, unlike in SelectClip.
    W.U32(static_cast<uint32_t>(32 + rects.size() * 16));
    if (brush)
        W.U32(brush);
    if (function == META_FRAMEREGION) {
        W.I32(strokeW);
        W.I32(strokeH);
    }
    WriteRegionData(rects, region->Bound);
    W.End();
    if (!rects.empty()) {
        AddDrawn(region->Bound.Left, region->Bound.Top);
        AddDrawn(region->Bound.Right, region->Bound.Bottom);
    }
}

// ---- the picture's frame and the header record

namespace {

// The natural size in pixels at 96 per inch, or nothing when the file does not say.
struct TWindow {
    bool HasOrg = false, HasExt = false;
    int32_t OrgX = 0, OrgY = 0, ExtX = 0, ExtY = 0;
};

// Looks ahead for the first window origin and the first usable extent without converting anything.
// Damage just ends the search and whatever was found is kept; reporting it is left to Run.
TWindow FindWindow(const uint8_t* data, size_t size, size_t start)
{
    TWindow w;
    size_t offset = start;
    for (uint64_t count = 0; count < MaxWmfRecords && !(w.HasOrg && w.HasExt); ++count) {
        TByteReader r(data, size);
        if (!r.Seek(offset))
            break;
        const uint32_t words = r.U32();
        const uint16_t function = r.U16();
        const int16_t y = r.I16(), x = r.I16();
        if (r.Failed() || function == META_EOF || words < 3 || !FitsIn(offset, uint64_t{words} * 2, size))
            break;
        // Five words are three of header and two of parameters; a shorter record would have y and
        // x read from the next one.
        if (words >= 5 && function == META_SETWINDOWORG && !w.HasOrg) {
            w.HasOrg = true;
            w.OrgX = x;
            w.OrgY = y;
        } else if (words >= 5 && function == META_SETWINDOWEXT && !w.HasExt && x != 0 && y != 0) {
            w.HasExt = true;
            w.ExtX = x;
            w.ExtY = y;
        }
        offset += size_t{words} * 2;
    }
    return w;
}

// The frame, in reference-device pixels, is what a player maps onto its destination.
struct TFrame {
    double Left = 0, Top = 0, Width = 0, Height = 0;
};

void WriteHeader(TEmfWriter& out, const TFrame& f, uint32_t bytes, uint32_t records, uint16_t handles)
{
    out.Begin(EMR_HEADER);
    // Bounds are inclusive pixels, hence the - 1: a picture 96 wide from 0 has bounds 0 to 95 and,
    // in the units of the frame below, 0 to 2540.
    out.Rect({ClampToInt32(f.Left), ClampToInt32(f.Top), ClampToInt32(f.Left + f.Width) - 1,
              ClampToInt32(f.Top + f.Height) - 1});
    // The frame is in 0.01 mm, 2540/96 of them to a pixel. Taken as inclusive it is a few
    // hundredths of a pixel larger than the picture; players that scale it onto the destination
    // exclusively, as ours does, then scale by almost exactly one.
    const auto frame = [](double pixels) { return ClampToInt32(pixels * 2540.0 / 96.0); };
    out.Rect({frame(f.Left), frame(f.Top), frame(f.Left + f.Width), frame(f.Top + f.Height)});
    out.U32(0x464D4520); // " EMF"
    out.U32(0x10000);
    out.U32(bytes);
    out.U32(records);
    out.U16(handles);
    out.U16(0);
    out.U32(0); // no description
    out.U32(0);
    out.U32(0); // no palette
    // 9600 pixels over 2540 mm, which is 100 inches, give the 96 per inch; the same size follows
    // at the end in micrometres.
    out.I32(RefDevicePixels);
    out.I32(RefDevicePixels);
    out.I32(RefDeviceMm);
    out.I32(RefDeviceMm);
    out.U32(0); // no pixel format
    out.U32(0);
    out.U32(0); // not OpenGL
    out.I32(RefDeviceMm * 1000);
    out.I32(RefDeviceMm * 1000);
    out.End();
}

} // namespace
} // namespace mf::wmf

namespace mf {

using namespace wmf;

bool LooksLikeWmf(const uint8_t* data, size_t size)
{
    TWmfHeader h;
    return ReadHeader(data, size, h);
}

bool ConvertWmfToEmf(const uint8_t* data, size_t size, TWmfConversion& out, const TSizeCheck& checkSize)
{
    TWmfHeader header;
    if (!ReadHeader(data, size, header))
        return false;

    // The window the records map onto, in logical units, and the size it is shown at.
    double orgX = 0, orgY = 0, extX = 0, extY = 0;
    int64_t width = 0, height = 0;
    std::optional<TFrame> drawn;
    if (header.Placeable) {
        // Units per inch 0 would divide by zero; 1440 (twips) is what most writers mean.
        const double inch = header.Inch ? header.Inch : 1440;
        orgX = header.BoxLeft;
        orgY = header.BoxTop;
        // The box may be given right to left or bottom to top; extX and extY keep the sign for the
        // mapping and only the size uses the magnitude. 2880 units at 1440 per inch give 192
        // pixels.
        extX = static_cast<double>(header.BoxRight) - header.BoxLeft;
        extY = static_cast<double>(header.BoxBottom) - header.BoxTop;
        width = RoundHalfEven(std::fabs(extX) * 96.0 / inch);
        height = RoundHalfEven(std::fabs(extY) * 96.0 / inch);
    } else {
        const TWindow window = FindWindow(data, size, header.RecordsStart);
        if (window.HasExt) {
            orgX = window.OrgX;
            orgY = window.OrgY;
            extX = window.ExtX;
            extY = window.ExtY;
        } else {
            // Nothing says where the picture lies: measure what it draws, in pixels as the
            // records map it, and make that the frame; the records then play unchanged.
            TConverter measure(data, size, header);
            // Needs the same starting state and viewport rule as the real pass below, or the frame
            // would not fit what is drawn.
            measure.Run(false, true);
            const TBox& box = measure.Drawn();
            if (box.Valid) {
                // Rounded outwards to whole pixels, so nothing at an edge is cut: 10.2 to 19.5
                // becomes 10 to 20, width 10.
                drawn = TFrame{std::floor(box.Left), std::floor(box.Top), 0, 0};
                drawn->Width = std::ceil(box.Right) - drawn->Left;
                drawn->Height = std::ceil(box.Bottom) - drawn->Top;
                extX = drawn->Width;
                extY = drawn->Height;
            }
        }
        // The window's units count as pixels here, as nothing gives their real size; the drawn box
        // is in pixels already.
        width = RoundHalfEven(std::fabs(extX));
        height = RoundHalfEven(std::fabs(extY));
        if (width > MaxUnsizedSide || height > MaxUnsizedSide) {
            // The longer side is set, not scaled, which the product might miss by a hair.
            int64_t& longer = width >= height ? width : height;
            int64_t& shorter = width >= height ? height : width;
            // Keeps the proportions, so a picture twice as wide as high comes out at the limit by
            // half the limit. At least 1, lest a very thin one vanish.
            shorter = std::max<int64_t>(1, static_cast<int64_t>(double(shorter) * MaxUnsizedSide / double(longer)));
            longer = MaxUnsizedSide;
        }
    }
    // Told the size before the conversion and before out is touched, so a check that throws leaves
    // out as it was.
    if (checkSize)
        checkSize(width, height);
    out = TWmfConversion{};
    out.Placeable = header.Placeable;
    out.Width = static_cast<int32_t>(std::clamp<int64_t>(width, 0, INT32_MAX));
    out.Height = static_cast<int32_t>(std::clamp<int64_t>(height, 0, INT32_MAX));

    TConverter converter(data, size, header);
    TState start;
    TFrame frame{0, 0, double(out.Width), double(out.Height)};
    if (drawn) {
        // The records play in the default state, and the frame says which part of the result is
        // the picture.
        frame = *drawn;
    } else if (extX != 0 && extY != 0 && width > 0 && height > 0) {
        // As Windows plays a placed picture into a rectangle: the window is the picture's box,
        // the viewport the rectangle; the file's own window records then replace the window.
        start.MapMode = MM_ANISOTROPIC_;
        start.WinOrgX = orgX;
        start.WinOrgY = orgY;
        start.WinExtX = extX;
        start.WinExtY = extY;
        start.VpExtX = double(width);
        start.VpExtY = double(height);
        // S and the records written below must say the same, or clip regions, computed from S,
        // would drift from the drawing.
        converter.SetInitialState(start);
        TEmfWriter& w = converter.Out();
        // The mode goes first: a device context accepts window and viewport extents only in the
        // isotropic and anisotropic modes.
        w.Begin(EMR_SETMAPMODE);
        w.U32(MM_ANISOTROPIC_);
        w.End();
        for (const auto& [type, x, y] : {std::tuple{EMR_SETWINDOWORGEX, orgX, orgY}, std::tuple{EMR_SETWINDOWEXTEX, extX, extY},
                                         std::tuple{EMR_SETVIEWPORTORGEX, 0.0, 0.0},
                                         std::tuple{EMR_SETVIEWPORTEXTEX, double(width), double(height)}}) {
            w.Begin(type);
            w.I32(ClampToInt32(x));
            w.I32(ClampToInt32(y));
            w.End();
        }
    }
    // A damaged file still yields what was converted up to that point; Truncated tells the caller.
    // Only a placeable file takes the viewport away from the records.
    out.Truncated = !converter.Run(header.Placeable);

    TEmfWriter& body = converter.Out();
    // The closing record is 20 bytes: no palette entries, their offset 16, and its own size again
    // at the end. Written uncapped, since without it the stream would be incomplete.
    body.Begin(EMR_EOF);
    body.U32(0);
    body.U32(16);
    body.U32(20);
    body.End(false);

    TEmfWriter head;
    // Written once with zeros just to learn its length, because the header must state the size of
    // the whole file, itself included.
    WriteHeader(head, frame, 0, 0, 0);
    const uint64_t total = uint64_t{head.Buf.size()} + body.Buf.size();
    // One more than the slots, for reserved handle 0. The table only grows and freed slots are
    // reused, so its size is the highest number of objects alive at once.
    const uint16_t handles = static_cast<uint16_t>(std::min<size_t>(converter.SlotCount() + 1, 0xFFFF));
    head.Buf.clear();
    head.Records = 0;
    WriteHeader(head, frame, static_cast<uint32_t>(total), body.Records + 1, handles);
    // The header goes in front of the body in the body's own buffer, which mostly has room for
    // it, rather than into a third buffer the size of both.
    body.Buf.insert(body.Buf.begin(), head.Buf.begin(), head.Buf.end());
    out.Emf = std::move(body.Buf);
    return true;
}

} // namespace mf

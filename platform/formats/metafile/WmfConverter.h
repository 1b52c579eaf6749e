// The classic-metafile converter's insides, shared by WmfToEmf.cpp (the records, objects, text and
// regions) and WmfBitmaps.cpp (the bitmap records); included nowhere else.
#pragma once

#include "base/ByteReader.h"
#include "formats/metafile/WmfToEmf.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace mf::wmf {

// Run reads a record's 16-bit function number whole and the handlers match it against these
// values, so both bytes count.
enum : uint16_t {
    META_EOF = 0x0000, META_SETBKCOLOR = 0x0201, META_SETBKMODE = 0x0102, META_SETMAPMODE = 0x0103,
    META_SETROP2 = 0x0104, META_SETPOLYFILLMODE = 0x0106, META_SETSTRETCHBLTMODE = 0x0107,
    META_SETTEXTCHAREXTRA = 0x0108, META_SETTEXTCOLOR = 0x0209, META_SETWINDOWORG = 0x020B,
    META_SETWINDOWEXT = 0x020C, META_SETVIEWPORTORG = 0x020D, META_SETVIEWPORTEXT = 0x020E,
    META_OFFSETWINDOWORG = 0x020F, META_SCALEWINDOWEXT = 0x0410, META_OFFSETVIEWPORTORG = 0x0211,
    META_SCALEVIEWPORTEXT = 0x0412, META_LINETO = 0x0213, META_MOVETO = 0x0214, META_EXCLUDECLIPRECT = 0x0415,
    META_INTERSECTCLIPRECT = 0x0416, META_ARC = 0x0817, META_ELLIPSE = 0x0418, META_FLOODFILL = 0x0419,
    META_PIE = 0x081A, META_RECTANGLE = 0x041B, META_ROUNDRECT = 0x061C, META_PATBLT = 0x061D,
    META_SAVEDC = 0x001E, META_SETPIXEL = 0x041F, META_OFFSETCLIPRGN = 0x0220, META_TEXTOUT = 0x0521,
    META_BITBLT = 0x0922, META_STRETCHBLT = 0x0B23, META_POLYGON = 0x0324, META_POLYLINE = 0x0325,
    META_RESTOREDC = 0x0127, META_FILLREGION = 0x0228, META_FRAMEREGION = 0x0429, META_INVERTREGION = 0x012A,
    META_PAINTREGION = 0x012B, META_SELECTCLIPREGION = 0x012C, META_SELECTOBJECT = 0x012D,
    META_SETTEXTALIGN = 0x012E, META_CHORD = 0x0830, META_SETMAPPERFLAGS = 0x0231, META_EXTTEXTOUT = 0x0A32,
    META_SETDIBTODEV = 0x0D33, META_SELECTPALETTE = 0x0234, META_POLYPOLYGON = 0x0538,
    META_DIBBITBLT = 0x0940, META_DIBSTRETCHBLT = 0x0B41, META_DIBCREATEPATTERNBRUSH = 0x0142,
    META_STRETCHDIB = 0x0F43, META_EXTFLOODFILL = 0x0548, META_DELETEOBJECT = 0x01F0,
    META_CREATEPALETTE = 0x00F7, META_CREATEBRUSH = 0x00F8, META_CREATEPATTERNBRUSH = 0x01F9,
    META_CREATEPENINDIRECT = 0x02FA, META_CREATEFONTINDIRECT = 0x02FB, META_CREATEBRUSHINDIRECT = 0x02FC,
    META_CREATEBITMAPINDIRECT = 0x02FD, META_CREATEBITMAP = 0x06FE, META_CREATEREGION = 0x06FF
};

enum : uint32_t {
    EMR_HEADER = 1, EMR_COMMENT = 70, EMR_POLYLINE16 = 87, EMR_POLYGON16 = 86, EMR_POLYPOLYGON16 = 91,
    EMR_SETWINDOWEXTEX = 9,
    EMR_SETWINDOWORGEX = 10, EMR_SETVIEWPORTEXTEX = 11, EMR_SETVIEWPORTORGEX = 12, EMR_EOF = 14,
    EMR_SETPIXELV = 15, EMR_SETMAPPERFLAGS = 16, EMR_SETMAPMODE = 17, EMR_SETBKMODE = 18,
    EMR_SETPOLYFILLMODE = 19, EMR_SETROP2 = 20, EMR_SETSTRETCHBLTMODE = 21, EMR_SETTEXTALIGN = 22,
    EMR_SETTEXTCOLOR = 24, EMR_SETBKCOLOR = 25, EMR_OFFSETCLIPRGN = 26, EMR_MOVETOEX = 27,
    EMR_EXCLUDECLIPRECT = 29, EMR_INTERSECTCLIPRECT = 30, EMR_SCALEVIEWPORTEXTEX = 31,
    EMR_SCALEWINDOWEXTEX = 32, EMR_SAVEDC = 33, EMR_RESTOREDC = 34, EMR_SELECTOBJECT = 37, EMR_CREATEPEN = 38,
    EMR_CREATEBRUSHINDIRECT = 39, EMR_DELETEOBJECT = 40, EMR_ELLIPSE = 42, EMR_RECTANGLE = 43,
    EMR_ROUNDRECT = 44, EMR_ARC = 45, EMR_CHORD = 46, EMR_PIE = 47, EMR_EXTFLOODFILL = 53, EMR_LINETO = 54,
    EMR_FILLRGN = 71, EMR_FRAMERGN = 72, EMR_INVERTRGN = 73, EMR_PAINTRGN = 74, EMR_EXTSELECTCLIPRGN = 75,
    EMR_BITBLT = 76, EMR_STRETCHBLT = 77, EMR_SETDIBITSTODEVICE = 80, EMR_STRETCHDIBITS = 81,
    EMR_EXTCREATEFONTINDIRECTW = 82, EMR_EXTTEXTOUTW = 84, EMR_CREATEMONOBRUSH = 93,
    EMR_CREATEDIBPATTERNBRUSHPT = 94
};

constexpr int MM_TEXT_ = 1, MM_ISOTROPIC_ = 7, MM_ANISOTROPIC_ = 8;
constexpr uint32_t DIB_RGB = 0, DIB_PAL = 1;
constexpr uint16_t ETO_OPAQUE_ = 2, ETO_CLIPPED_ = 4;
constexpr int RGN_COPY_ = 5;
constexpr uint16_t BS_PATTERN_ = 3;
// The reference device of every converted picture: exactly 96 pixels per inch.
constexpr int32_t RefDevicePixels = 9600, RefDeviceMm = 2540;
// A Windows object table holds at most this many handles; the EMF header stores the count in 16 bits.
constexpr size_t MaxSlots = 65534;

// Rounds to the nearest integer, halves to even (the default floating-point rounding mode).
inline int64_t RoundHalfEven(double v) { return static_cast<int64_t>(std::nearbyint(v)); }

// Turns a computed coordinate into the 32-bit integer an EMF field holds. Out-of-range values
// saturate, since casting them directly would be undefined behaviour: 3e9 becomes 2147483647,
// while 2.5 simply rounds to 2.
inline int32_t ClampToInt32(double v)
{
    // Written as a negated comparison so that NaN, for which > is false, also ends here rather
    // than in the cast.
    if (!(v > -2147483648.0))
        return INT32_MIN;
    if (v >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(RoundHalfEven(v));
}

// Edges in the order an EMF rectangle stores them. WriteRegionData copies whole arrays of this
// struct as bytes, so field order and size are part of the output format.
struct TRectL {
    int32_t Left, Top, Right, Bottom;
};

// Smallest rectangle around the given ones. Starting from the first one rather than from zeros
// keeps the origin out of the result; {10,10,20,20} and {30,5,40,15} give {10,5,40,20}.
inline TRectL BoundOf(const std::vector<TRectL>& rects)
{
    if (rects.empty())
        return {0, 0, 0, 0};
    TRectL bound = rects.front();
    for (const TRectL& r : rects) {
        bound.Left = std::min(bound.Left, r.Left);
        bound.Top = std::min(bound.Top, r.Top);
        bound.Right = std::max(bound.Right, r.Right);
        bound.Bottom = std::max(bound.Bottom, r.Bottom);
    }
    return bound;
}

// The EMF byte stream being built, one record at a time.
class TEmfWriter {
public:
    // A record is bracketed by Begin and End. Begin remembers where the record starts, because
    // End, Offset, Pad4 and PatchU32 work relative to that point, so records cannot be nested.
    void Begin(uint32_t type)
    {
        FStart = Buf.size();
        U32(type);
        U32(0);
    }
    // Drops the record instead when the output would grow past its cap (the closing record,
    // uncapped, always fits).
    void End(bool capped = true)
    {
        // EMF records are multiples of four bytes long; since the record before ended aligned, the
        // whole buffer's length serves as well as the record's own.
        while (Buf.size() % 4)
            Buf.push_back(0);
        // Cutting back to FStart leaves the stream ending on a whole record, and Records stays as
        // it was. Full stays set, which lets Run stop once the handler returns.
        if (capped && Buf.size() > Cap) {
            Buf.resize(FStart);
            Full = true;
            return;
        }
        const uint32_t size = static_cast<uint32_t>(Buf.size() - FStart);
        std::memcpy(Buf.data() + FStart + 4, &size, 4);
        ++Records;
    }
    void U32(uint32_t v) { Raw(&v, 4); }
    void I32(int32_t v) { Raw(&v, 4); }
    void U16(uint16_t v) { Raw(&v, 2); }
    void I16(int16_t v) { Raw(&v, 2); }
    void U8(uint8_t v) { Buf.push_back(v); }
    void F32(float v) { Raw(&v, 4); }
    void Raw(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        Buf.insert(Buf.end(), b, b + n);
    }
    void Zeros(size_t n) { Buf.insert(Buf.end(), n, 0); }
    // Aligns within the record, for data that must begin on a four-byte boundary after text of odd
    // length: 3 UTF-16 units take 6 bytes and 2 of padding.
    void Pad4()
    {
        while ((Buf.size() - FStart) % 4)
            Buf.push_back(0);
    }
    // Offset of the next byte from the start of the record being built.
    uint32_t Offset() const { return static_cast<uint32_t>(Buf.size() - FStart); }
    // Fills in a field written earlier as zero, once the offset it has to hold is known. The field
    // must already be in the buffer, as nothing is appended here.
    void PatchU32(uint32_t offsetInRecord, uint32_t v) { std::memcpy(Buf.data() + FStart + offsetInRecord, &v, 4); }
    // An inclusive rectangle whose right and bottom lie before its left and top contains nothing;
    // it stands where a record carries bounds the converter does not compute.
    void EmptyBounds()
    {
        I32(0);
        I32(0);
        I32(-1);
        I32(-1);
    }
    void Rect(const TRectL& r)
    {
        I32(r.Left);
        I32(r.Top);
        I32(r.Right);
        I32(r.Bottom);
    }

    std::vector<uint8_t> Buf;
    uint32_t Records = 0;
    bool Full = false;
    size_t Cap = MaxConvertedBytes;

private:
    size_t FStart = 0;
};

// A bitmap as an EMF record carries it: info block (header and colour table) and pixel bits.
struct TDib {
    std::vector<uint8_t> Info;
    // Not owned: the memory pointed to has to outlive the writing of the record.
    const uint8_t* Bits = nullptr;
    size_t BitsSize = 0;
    std::vector<uint8_t> OwnBits; // when the bits were built here
    uint32_t Usage = DIB_RGB;
};

enum class TSlotKind { Free, Pen, Brush, Font, Palette, Region, Other };

// One entry of the WMF object table. Kind says which other fields mean anything: CharSet for
// fonts, Rects and Bound for regions, Colors for palettes.
struct TSlot {
    TSlotKind Kind = TSlotKind::Free;
    uint8_t CharSet = 0;
    std::shared_ptr<const std::vector<TRectL>> Rects; // regions, logical units
    TRectL Bound{0, 0, 0, 0};
    std::shared_ptr<const std::vector<uint32_t>> Colors; // palettes, 0x00BBGGRR
};

inline TSlot MakeSlot(TSlotKind kind)
{
    TSlot slot;
    slot.Kind = kind;
    return slot;
}

// What SaveDC keeps that the converter itself needs: the coordinate mapping (regions for clipping
// are given in device units in EMF), the selected font's character set and palette, colours.
struct TState {
    // The defaults are those of a fresh device context: MM_TEXT, one unit to a pixel, black text
    // on white.
    int MapMode = MM_TEXT_;
    // Held as double, so that repeated offsets cannot overflow; values are rounded and clamped
    // when written.
    double WinOrgX = 0, WinOrgY = 0, WinExtX = 1, WinExtY = 1;
    double VpOrgX = 0, VpOrgY = 0, VpExtX = 1, VpExtY = 1;
    uint8_t CharSet = 0;
    int32_t CharExtra = 0;
    uint32_t TextColor = 0x000000;
    uint32_t BkColor = 0xFFFFFF;
    std::shared_ptr<const std::vector<uint32_t>> Palette;
};

// Growing extent of the points added. Valid separates no points at all from a single point at the
// origin, which would both read as zeros.
struct TBox {
    bool Valid = false;
    double Left = 0, Top = 0, Right = 0, Bottom = 0;
    void Add(double x, double y)
    {
        if (!Valid) {
            Left = Right = x;
            Top = Bottom = y;
            Valid = true;
            return;
        }
        Left = std::min(Left, x);
        Right = std::max(Right, x);
        Top = std::min(Top, y);
        Bottom = std::max(Bottom, y);
    }
};

struct TWmfHeader {
    bool Placeable = false;
    int16_t BoxLeft = 0, BoxTop = 0, BoxRight = 0, BoxBottom = 0;
    uint16_t Inch = 0;
    size_t RecordsStart = 0;
};

// Replays a WMF record stream into EMF records. S mirrors the device state the emitted records set
// up, FSlots mirrors the file's object table, and W collects the output. Set the initial state
// before Run; a second pass, such as measuring, takes a separate object, because state, slots and
// extent are not reset.
class TConverter {
public:
    TConverter(const uint8_t* data, size_t size, const TWmfHeader& header) : FData(data), FSize(size), FHeader(header)
    {
        W.Cap = ConvertedBytesCap(size);
    }

    // Pass over the records; returns false when it stopped at a damaged or missing record.
    // Measuring keeps only the extent of what the records draw.
    bool Run(bool placementOwnsViewport, bool measureOnly = false);
    const TBox& Drawn() const { return FDrawn; }
    TEmfWriter& Out() { return W; }
    size_t SlotCount() const { return FSlots.size(); }
    void SetInitialState(const TState& s) { S = s; }

private:
    void Record(uint16_t function, TByteReader& p);
    bool StateRecord(uint16_t function, TByteReader& p);
    bool MappingRecord(uint16_t function, TByteReader& p);
    bool DrawingRecord(uint16_t function, TByteReader& p);
    bool TextRecord(uint16_t function, TByteReader& p);
    bool ObjectRecord(uint16_t function, TByteReader& p);
    bool Point(TByteReader& p, int32_t& x, int32_t& y); // reads y then x, the WMF order
    void Simple(uint32_t type, uint32_t value);
    void EmitPoint(uint32_t type, int32_t x, int32_t y);
    void EmitRect(uint32_t type, TRectL r);
    void EmitArc(uint32_t type, TByteReader& p);
    void EmitPoly(uint32_t type, TByteReader& p);
    void EmitPolyPolygon(TByteReader& p);
    void EmitText(int32_t x, int32_t y, uint16_t options, const std::optional<TRectL>& rect, const uint8_t* text,
                  size_t count, const int16_t* dx);
    void EmitWindowOrg();
    void EmitWindowExt();
    void EmitViewportOrg();
    void EmitViewportExt();
    void EmitStretchDib(TByteReader& p);
    void EmitBlt(uint16_t function, TByteReader& p, size_t recordWords);
    void EmitSetDibToDev(TByteReader& p);
    bool ReadRecordDib(const TByteReader& p, uint16_t usage, TDib& dib) const;
    void EmitBitBltRecord(uint32_t type, int32_t xDest, int32_t yDest, int32_t cxDest, int32_t cyDest, uint32_t rop,
                          int32_t xSrc, int32_t ySrc, int32_t cxSrc, int32_t cySrc, const TDib* dib);
    void EmitDibBody(const TDib& dib);
    void AppendDib(const TDib& dib, uint32_t offBmiField);
    bool Bitmap16ToDib(TByteReader& p, bool hasBitsPointer, TDib& out) const;

    void CreatePen(TByteReader& p);
    void CreateBrush(TByteReader& p);
    void CreateFont(TByteReader& p);
    void CreatePalette(TByteReader& p);
    void CreateRegion(TByteReader& p);
    void CreateDibPatternBrush(TByteReader& p);
    void CreatePatternBrush(TByteReader& p);
    int64_t Allocate(TSlot slot);
    // Null for an index past the table or a free slot. The pointer goes stale once Allocate grows
    // FSlots.
    const TSlot* SlotAt(uint16_t index) const;
    void SelectObject(uint16_t index);
    void DeleteObject(uint16_t index);
    void RegionRecord(uint16_t function, TByteReader& p);
    void WriteRegionData(const std::vector<TRectL>& rects, const TRectL& bound);
    // Null switches clipping off; an empty list is written as a region without rectangles.
    void SelectClip(const std::vector<TRectL>* rects);
    void DeviceScale(double& sx, double& sy) const;
    // In reference-device pixels, through the mapping the records have set up so far.
    void AddDrawn(double x, double y)
    {
        double sx = 1, sy = 1;
        DeviceScale(sx, sy);
        // The usual window-to-viewport formula: with WinOrgX 100, scale 0.5 and VpOrgX 10, x = 300
        // lands at 110.
        FDrawn.Add((x - S.WinOrgX) * sx + S.VpOrgX, (y - S.WinOrgY) * sy + S.VpOrgY);
    }

    // Borrowed from the caller; must stay alive for as long as the converter runs.
    const uint8_t* FData;
    size_t FSize;
    TWmfHeader FHeader;
    TEmfWriter W;
    TState S;
    // Index 0 is the oldest SAVEDC. Kept in step with the saves written to the EMF, so that
    // RESTOREDC can turn absolute levels into relative ones.
    std::vector<TState> FSaved;
    // The position is the WMF object index; the EMF handle is that index plus one, handle 0 being
    // reserved for the picture itself.
    std::vector<TSlot> FSlots;
    // Freed slot numbers, ordered so that Allocate takes the lowest first, as WMF playback numbers
    // its objects.
    std::set<size_t> FFree;
    TBox FDrawn;
    bool FPlacementOwnsViewport = false;
};

} // namespace mf::wmf

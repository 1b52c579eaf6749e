/*
 * Turns a Windows metafile (WMF) held in memory into an EMF byte stream. ConvertWmfToEmf reads the
 * header, settles the picture's window and pixel size, then lets a TConverter walk the records and
 * append EMF records to its TEmfWriter; the EMF header is made last, because it holds the totals,
 * and is put in front. While walking, the converter keeps its own copy of the device state
 * (TState) and of the object table (TSlot), since EMF wants numbered objects, clip regions in
 * device units and UTF-16 text. A file that states neither a placement nor a window gets an extra
 * measuring pass first, with a separate converter.
 */
#include "WmfToEmf.h"

#include "ByteReader.h"
#include "EmfPlayer.h"
#include "FontMapping.h"

#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <tuple>

namespace mf {
namespace {

// Function numbers of WMF records. For the blit records the high byte is also the count of
// parameter words when no bitmap follows, which EmitBlt uses: 0x0922 gives 9 words.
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

// Record types of the EMF output. Those ending in 16 take points as pairs of 16-bit numbers, the
// layout WMF has too, so point lists can be copied over as they are.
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

// Mapping mode numbers are the same in WMF and EMF, so a mode read from the file is passed on
// unchanged.
constexpr int MM_TEXT_ = 1, MM_ISOTROPIC_ = 7, MM_ANISOTROPIC_ = 8;
// How a DIB's colour table is to be read: as colours, or as 16-bit indices into the selected
// palette.
constexpr uint32_t DIB_RGB = 0, DIB_PAL = 1;
constexpr uint16_t ETO_OPAQUE_ = 2, ETO_CLIPPED_ = 4;
constexpr int RGN_COPY_ = 5;
constexpr uint16_t BS_PATTERN_ = 3;
// The reference device of every converted picture: exactly 96 pixels per inch.
constexpr int32_t RefDevicePixels = 9600, RefDeviceMm = 2540;
// A Windows object table holds at most this many handles; the EMF header stores the count in 16 bits.
constexpr size_t MaxSlots = 65534;

// Rounds to the nearest integer, halves to even (the default floating-point rounding mode).
int64_t RoundHalfEven(double v) { return static_cast<int64_t>(std::nearbyint(v)); }

// Converting a double outside the integer's range is undefined in C++, so both ends are caught
// before the cast.
int32_t ClampToInt32(double v)
{
    // Written as a negated comparison so that NaN, which compares false with everything, ends here
    // too and not in the cast.
    if (!(v > -2147483648.0))
        return INT32_MIN;
    if (v >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(RoundHalfEven(v));
}

// WriteRegionData copies arrays of this struct straight into the output, so the order of the
// fields and the size of 16 bytes are part of the file format.
struct TRectL {
    int32_t Left, Top, Right, Bottom;
};

// The smallest rectangle around all the given ones: {0,0,10,5} and {8,-3,20,4} give {0,-3,20,5}.
// An empty list gives four zeros, which callers must not mistake for a place on the picture.
TRectL BoundOf(const std::vector<TRectL>& rects)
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
    // Opens a record: its type, then a zero where End puts the size. Only one record can be open
    // at a time, as FStart remembers a single beginning.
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
        // Records must be multiples of four bytes. Padding the whole buffer pads the record as
        // well, because the buffer starts empty and each finished record leaves it aligned.
        while (Buf.size() % 4)
            Buf.push_back(0);
        // The record is already in the buffer when the cap is tested, so dropping it means cutting
        // back to its start. Full then tells TConverter::Run to stop.
        if (capped && Buf.size() > Cap) {
            Buf.resize(FStart);
            Full = true;
            return;
        }
        // The size counts the type and size fields and the padding: a record with a single 32-bit
        // value is 12 bytes long.
        const uint32_t size = static_cast<uint32_t>(Buf.size() - FStart);
        std::memcpy(Buf.data() + FStart + 4, &size, 4);
        ++Records;
    }
    // The number writers copy bytes in the machine's own order, so the little-endian layout of EMF
    // relies on a little-endian host.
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
    // Aligns the next field inside an open record, for instance between a string and its spacing
    // array. It counts from the record's start, as offsets in EMF records do.
    void Pad4()
    {
        while ((Buf.size() - FStart) % 4)
            Buf.push_back(0);
    }
    // Offset of the next byte from the start of the record being built.
    uint32_t Offset() const { return static_cast<uint32_t>(Buf.size() - FStart); }
    // Fills in a field written earlier as zero, once its value is known. The four bytes at that
    // offset must already be in the buffer.
    void PatchU32(uint32_t offsetInRecord, uint32_t v) { std::memcpy(Buf.data() + FStart + offsetInRecord, &v, 4); }
    // An inclusive rectangle ending before it begins, so an empty one. Bounds per record are not
    // worked out here, but the 16 bytes must be present or the fields after them would shift.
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

    // Finished records, followed by the open one between Begin and End.
    std::vector<uint8_t> Buf;
    // Finished records only; a dropped one is not counted. The EMF header takes its total from
    // here.
    uint32_t Records = 0;
    // Set once a record did not fit under Cap and never cleared by the writer.
    bool Full = false;
    // Limit for Buf in bytes. A converter replaces this default by one that depends on the size of
    // its input.
    size_t Cap = MaxConvertedBytes;

private:
    size_t FStart = 0;
};

// A bitmap as an EMF record carries it: info block (header and colour table) and pixel bits.
struct TDib {
    // Header, any colour masks and the colour table, copied from the file, so that
    // ResolvePaletteIndices can rewrite the table.
    std::vector<uint8_t> Info;
    // Points either into the file's bytes or into OwnBits, so the file must outlive this struct. A
    // plain copy of the struct would still point into the first one's OwnBits.
    const uint8_t* Bits = nullptr;
    size_t BitsSize = 0;
    std::vector<uint8_t> OwnBits; // when the bits were built here
    // Must agree with the layout of the colour table in Info; ResolvePaletteIndices changes the
    // two together.
    uint32_t Usage = DIB_RGB;
};

// Other holds a place in the table for an object that could not be read or has no EMF form; Free
// places can be given out again.
enum class TSlotKind { Free, Pen, Brush, Font, Palette, Region, Other };

// What is remembered of a WMF object after its creation. For pens and brushes the kind is enough,
// since their properties went out in the EMF record that created them.
struct TSlot {
    TSlotKind Kind = TSlotKind::Free;
    uint8_t CharSet = 0;
    // Set for a slot of kind Region, even when the region is empty.
    std::shared_ptr<const std::vector<TRectL>> Rects; // regions, logical units
    TRectL Bound{0, 0, 0, 0};
    std::shared_ptr<const std::vector<uint32_t>> Colors; // palettes, 0x00BBGGRR
};

TSlot MakeSlot(TSlotKind kind)
{
    TSlot slot;
    slot.Kind = kind;
    return slot;
}

// What SaveDC keeps that the converter itself needs: the coordinate mapping (regions for clipping
// are given in device units in EMF), the selected font's character set and palette, colours.
struct TState {
    int MapMode = MM_TEXT_;
    // Held as doubles, so adding up offsets and multiplying extents cannot overflow an integer;
    // ClampToInt32 brings them back into range when they are written.
    double WinOrgX = 0, WinOrgY = 0, WinExtX = 1, WinExtY = 1;
    double VpOrgX = 0, VpOrgY = 0, VpExtX = 1, VpExtY = 1;
    uint8_t CharSet = 0;
    // Extra space per character, which DecodeText adds to spacing that the file gives.
    int32_t CharExtra = 0;
    uint32_t TextColor = 0x000000;
    uint32_t BkColor = 0xFFFFFF;
    // Shares ownership with the palette's slot, so the colours stay usable after the palette
    // object is deleted or its slot is reused.
    std::shared_ptr<const std::vector<uint32_t>> Palette;
};

// A bounding box that grows point by point. Valid tells an empty box from one at the origin: the
// first point sets all four edges, so a picture drawn from 500 to 600 does not stretch back to 0.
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

// What is kept of the file's header. The box is in logical units, Inch of them to the inch, and
// both mean something only when Placeable is set.
struct TWmfHeader {
    bool Placeable = false;
    int16_t BoxLeft = 0, BoxTop = 0, BoxRight = 0, BoxBottom = 0;
    uint16_t Inch = 0;
    size_t RecordsStart = 0;
};

// Reads the optional 22-byte placeable header and the 18-byte standard header behind it. Records
// therefore start at byte 40 in a placeable file and at byte 18 otherwise.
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
    // Needed for the plain form as well, because the test for the key has already consumed four
    // bytes.
    if (!r.Seek(start))
        return false;
    const uint16_t type = r.U16();
    const uint16_t headerWords = r.U16();
    r.U16(); // version
    r.U32(); // size in words: often wrong, the records themselves are authoritative
    r.U16(); // objects: the table grows as the records need it
    r.U32(); // largest record
    r.U16();
    // A plain metafile has no signature of its own; it is known by its type, 1 or 2, and by a
    // header length of exactly 9 words.
    if (r.Failed() || (type != 1 && type != 2) || headerWords != 9)
        return false;
    h.RecordsStart = start + 18;
    return true;
}

// Splits a packed DIB into its info block and bits; false when the header does not fit.
bool SplitPackedDib(const uint8_t* p, size_t n, uint32_t usage, TDib& out)
{
    // The info block is the header, then any colour masks, then the colour table; its length has
    // to be worked out from header fields, as a packed DIB does not state where the bits begin.
    TByteReader r(p, n);
    const uint32_t headerSize = r.U32();
    if (r.Failed())
        return false;
    uint64_t colors = 0;
    uint64_t masks = 0;
    // The old 12-byte header has no count of used colours, so the depth alone decides. With 8 bits
    // and RGB colours the table takes 256 * 3 = 768 bytes and the info block 780.
    if (headerSize == 12) {
        r.Skip(6);
        const uint16_t bitCount = r.U16();
        if (bitCount <= 8)
            colors = uint64_t{1} << bitCount;
        // Entries become bytes here: three for a colour, two for a palette index.
        if (usage == DIB_RGB)
            colors *= 3; // RGBTRIPLE
        else
            colors *= 2;
    } else if (headerSize >= 40) {
        // From byte 4 to the bit count at byte 14; the later skip of 12 leads from the end of the
        // compression field to the used colours at byte 32.
        r.Skip(10);
        const uint16_t bitCount = r.U16();
        const uint32_t compression = r.U32();
        r.Skip(12);
        const uint32_t used = r.U32();
        // Only the 40-byte header has its masks behind it, three or four of four bytes each;
        // longer headers hold them inside, where headerSize already counts them.
        if (headerSize == 40 && compression == 3)
            masks = 12;
        else if (headerSize == 40 && compression == 6)
            masks = 16;
        // A stated count wins over the depth, even above 8 bits, where a table is optional. With 4
        // bits and no count there are 16 entries, so 64 bytes and an info block of 104.
        if (used != 0)
            colors = used;
        else if (bitCount <= 8)
            colors = uint64_t{1} << bitCount;
        colors *= usage == DIB_RGB ? 4 : 2;
    } else {
        return false;
    }
    if (r.Failed())
        return false;
    // Summed in 64 bits, so huge values for the header size or the used colours cannot wrap to a
    // small number and pass the test below.
    const uint64_t infoSize = uint64_t{headerSize} + masks + colors;
    if (!FitsIn(0, infoSize, n))
        return false;
    // The info is copied but the bits are only pointed to. Their size is whatever remains of the
    // input, not a size computed from width and height.
    out.Info.assign(p, p + infoSize);
    out.Bits = p + infoSize;
    out.BitsSize = n - static_cast<size_t>(infoSize);
    out.Usage = usage;
    return true;
}

// Replaces a colour table of palette indices by the colours of the selected palette, so the
// picture keeps its colours where the player has no palette of its own.
void ResolvePaletteIndices(TDib& dib, const std::vector<uint32_t>& palette)
{
    // With an empty palette the table stays as indices and Usage stays DIB_PAL; leaving here also
    // keeps the modulo further down from dividing by zero.
    if (dib.Usage != DIB_PAL || palette.empty())
        return;
    uint32_t headerSize = 0;
    std::memcpy(&headerSize, dib.Info.data(), 4);
    size_t tableStart = headerSize;
    if (headerSize == 40) {
        uint32_t compression = 0;
        std::memcpy(&compression, dib.Info.data() + 16, 4);
        if (compression == 3 || compression == 6)
            return; // masks, no indices to resolve
    }
    // Each index takes two bytes. An info block of 72 bytes behind a 40-byte header gives 16
    // entries, and the block grows to 40 + 64 = 104 bytes.
    const size_t entries = (dib.Info.size() - tableStart) / 2;
    std::vector<uint8_t> info(dib.Info.begin(), dib.Info.begin() + static_cast<ptrdiff_t>(tableStart));
    // The 12-byte header goes with three-byte colours, longer headers with four-byte ones whose
    // last byte is zero.
    const bool core = headerSize == 12;
    for (size_t i = 0; i < entries; ++i) {
        uint16_t index = 0;
        std::memcpy(&index, dib.Info.data() + tableStart + 2 * i, 2);
        // An index beyond the palette wraps round: 20 in a palette of 16 colours takes entry 4.
        const uint32_t c = palette[index % palette.size()];
        info.push_back(static_cast<uint8_t>(c >> 16)); // blue
        info.push_back(static_cast<uint8_t>(c >> 8));
        info.push_back(static_cast<uint8_t>(c));
        if (!core)
            info.push_back(0);
    }
    // The new table is as long as its colours need, so anything that stores the size of Info has
    // to read it after this step.
    dib.Info = std::move(info);
    dib.Usage = DIB_RGB;
}

// Text as the selected font's character set encodes it, with the spacing array (one entry per
// byte in the file) regrouped to one entry per UTF-16 unit.
struct TDecodedText {
    QString Text;
    // When not empty it has exactly one entry per UTF-16 unit of Text, as the EMF text record
    // expects.
    std::vector<int32_t> Dx; // empty when the file gave none
};

// The Windows code page of a font character set; null for those read byte for byte.
const char* CodePageOf(uint8_t charset)
{
    // The names are those given to QStringDecoder. Not every build of Qt knows each of them;
    // DecodeText then falls back on DecodeAnsi.
    switch (charset) {
    case 77: return "macintosh";
    case 128: return "Shift_JIS";
    case 129: return "windows-949";
    case 130: return "johab";
    case 134: return "GBK";
    case 136: return "Big5";
    case 161: return "windows-1253";
    case 162: return "windows-1254";
    case 163: return "windows-1258";
    case 177: return "windows-1255";
    case 178: return "windows-1256";
    case 186: return "windows-1257";
    case 204: return "windows-1251";
    case 222: return "windows-874";
    case 238: return "windows-1250";
    case 255: return "IBM437";
    default: return nullptr; // ANSI and default as code page 1252; symbol fonts keep their bytes
    }
}

// Whether a byte begins a two-byte character. Shift_JIS has two ranges because the bytes between
// them, such as 0xB1, are single-byte katakana.
bool IsLeadByte(uint8_t charset, uint8_t b)
{
    switch (charset) {
    case 128: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 129:
    case 130:
    case 134:
    case 136: return b >= 0x81 && b <= 0xFE;
    default: return false;
    }
}

// Decodes count bytes into UTF-16. dx may be null, otherwise it has count entries; charExtra is
// added once per character, and only where dx is given.
TDecodedText DecodeText(const uint8_t* bytes, size_t count, uint8_t charset, const int16_t* dx, int32_t charExtra)
{
    TDecodedText out;
    const char* codePage = CodePageOf(charset);
    std::optional<QStringDecoder> decoder;
    if (codePage) {
        // Stateless keeps an incomplete character from being carried over into the next call,
        // which decodes another character.
        decoder.emplace(codePage, QStringConverter::Flag::Stateless);
        if (!decoder->isValid())
            decoder.reset();
    }
    if (!decoder) {
        out.Text = DecodeAnsi(bytes, count, charset);
        // Spacing is kept only if every byte became one UTF-16 unit; otherwise the entries could
        // not be matched to the characters.
        if (dx && static_cast<size_t>(out.Text.size()) == count)
            for (size_t i = 0; i < count; ++i)
                out.Dx.push_back(int32_t{dx[i]} + charExtra);
        return out;
    }
    // Character by character, so that a double-byte character's two spacing entries become one.
    for (size_t i = 0; i < count;) {
        // A lead byte that is the last byte of the text is taken alone, so the second byte is
        // never read past the end.
        const size_t length = IsLeadByte(charset, bytes[i]) && i + 1 < count ? 2 : 1;
        QString piece = (*decoder)(QByteArrayView(reinterpret_cast<const char*>(bytes + i), static_cast<qsizetype>(length)));
        // Gives undecodable bytes a visible character to carry their spacing. It also keeps
        // piece.size() at one or more, which the subtraction below needs.
        if (piece.isEmpty())
            piece = QString(QChar(0xFFFD));
        if (dx) {
            // The extra counts once for the whole character: a double-byte one with spacing 8 and
            // 8 and an extra of 1 gets 17.
            int32_t sum = charExtra;
            for (size_t k = 0; k < length; ++k)
                sum += dx[i + k];
            out.Dx.push_back(sum);
            // Further units of the same character, such as the second half of a surrogate pair,
            // advance by nothing, as the first carries the full width.
            out.Dx.insert(out.Dx.end(), static_cast<size_t>(piece.size()) - 1, 0);
        }
        out.Text += piece;
        i += length;
    }
    return out;
}

// Replays one metafile into EMF records. An instance serves a single Run, because state, slots and
// output are not reset between runs. The input bytes are referenced, not copied, and must stay
// alive until the run is over.
class TConverter {
public:
    TConverter(const uint8_t* data, size_t size, const TWmfHeader& header) : FData(data), FSize(size), FHeader(header)
    {
        W.Cap = ConvertedBytesCap(size);
    }

    // Pass over the records; returns false when it stopped at a damaged or missing record.
    // Measuring keeps only the extent of what the records draw.
    bool Run(bool placementOwnsViewport, bool measureOnly = false);
    // The extent collected by AddDrawn, in reference-device pixels; not valid when no record gave
    // a point.
    const TBox& Drawn() const { return FDrawn; }
    TEmfWriter& Out() { return W; }
    // The table does not shrink when objects are deleted, so this is the largest number of slots
    // in use at any time.
    size_t SlotCount() const { return FSlots.size(); }
    // Call before Run. It writes no EMF, so the caller must also write the records that bring a
    // player to the same state.
    void SetInitialState(const TState& s) { S = s; }

private:
    void Record(uint16_t function, TByteReader& p);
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
    const TSlot* SlotAt(uint16_t index) const;
    void SelectObject(uint16_t index);
    void DeleteObject(uint16_t index);
    void RegionRecord(uint16_t function, TByteReader& p);
    void WriteRegionData(const std::vector<TRectL>& rects, const TRectL& bound);
    void SelectClip(const std::vector<TRectL>* rects);
    void DeviceScale(double& sx, double& sy) const;
    // In reference-device pixels, through the mapping the records have set up so far.
    void AddDrawn(double x, double y)
    {
        double sx = 1, sy = 1;
        DeviceScale(sx, sy);
        FDrawn.Add((x - S.WinOrgX) * sx + S.VpOrgX, (y - S.WinOrgY) * sy + S.VpOrgY);
    }

    const uint8_t* FData;
    size_t FSize;
    TWmfHeader FHeader;
    TEmfWriter W;
    TState S;
    // States saved by META_SAVEDC, oldest first; kept as deep as the stack of a player that
    // follows the EMF output.
    std::vector<TState> FSaved;
    // The position in this table is the object number WMF records use. EMF numbers are one higher,
    // since 0 stands for the metafile itself.
    std::vector<TSlot> FSlots;
    // Numbers of the free slots. It is an ordered set because Allocate has to find the lowest.
    std::set<size_t> FFree;
    TBox FDrawn;
    // When set, records that change the viewport are read but have no effect, because the caller
    // has fixed it.
    bool FPlacementOwnsViewport = false;
};

// True only when the end record is reached. Running off the data, a bad record length, a full
// output or too many records give false, with whatever was converted so far left in the writer.
bool TConverter::Run(bool placementOwnsViewport, bool measureOnly)
{
    FPlacementOwnsViewport = placementOwnsViewport;
    size_t offset = FHeader.RecordsStart;
    for (uint64_t count = 0; count < MaxWmfRecords; ++count) {
        TByteReader r(FData, FSize);
        if (!r.Seek(offset))
            return false;
        const uint32_t words = r.U32();
        const uint16_t function = r.U16();
        if (r.Failed())
            return false;
        // Tested before the length, so an end record with a wrong length still ends the picture
        // properly.
        if (function == META_EOF)
            return true;
        // Widened first, as a word count near the 32-bit limit would overflow when doubled.
        const uint64_t bytes = uint64_t{words} * 2;
        // The length field and the function number already take three words. A smaller count would
        // be false, and zero would keep the loop at the same place.
        if (words < 3 || !FitsIn(offset, bytes, FSize))
            return false;
        // The reader sees this record's parameters alone, so a case that reads too far fails and
        // does not run into the next record. A record of 5 words has 4 parameter bytes.
        TByteReader params(FData + offset + 6, static_cast<size_t>(bytes - 6));
        Record(function, params);
        // The last record was dropped for lack of room; going on could add later, smaller records
        // without the ones they depend on.
        if (W.Full)
            return false;
        // Measuring needs only FDrawn, so the output is thrown away after each record and does not
        // pile up towards the cap.
        if (measureOnly)
            W.Buf.clear();
        offset += static_cast<size_t>(bytes);
    }
    return false;
}

// x and y are overwritten even on failure, so callers must look at the result before using them.
bool TConverter::Point(TByteReader& p, int32_t& x, int32_t& y)
{
    y = p.I16();
    x = p.I16();
    return !p.Failed();
}

// Writes a record whose whole body is one 32-bit value.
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

// These four write the full value from S, not the change. Offset records thus become plain set
// records, and the player's mapping matches S up to rounding into 32 bits.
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
    // The fixed modes divide 96 pixels per inch by their units per inch: 254 tenths of a
    // millimetre make an inch, so 254 units cover 96 pixels. The minus sign is there because y
    // points up in these modes and down in device pixels.
    const double px = 96.0;
    switch (S.MapMode) {
    case 2: sx = px / 254.0; sy = -sx; return;      // MM_LOMETRIC, 0.1 mm
    case 3: sx = px / 2540.0; sy = -sx; return;     // MM_HIMETRIC
    case 4: sx = px / 100.0; sy = -sx; return;      // MM_LOENGLISH
    case 5: sx = px / 1000.0; sy = -sx; return;     // MM_HIENGLISH
    case 6: sx = px / 1440.0; sy = -sx; return;     // MM_TWIPS
    case MM_ISOTROPIC_:
    case MM_ANISOTROPIC_: {
        // Viewport over window: 1000 units shown on 200 pixels give 0.2. A zero window extent
        // gives 1 and avoids the division.
        sx = S.WinExtX != 0 ? S.VpExtX / S.WinExtX : 1;
        sy = S.WinExtY != 0 ? S.VpExtY / S.WinExtY : 1;
        if (S.MapMode == MM_ISOTROPIC_) {
            // The isotropic mode uses the smaller scale for both axes and keeps each axis's
            // direction: 0.2 and -0.5 become 0.2 and -0.2.
            const double m = std::min(std::fabs(sx), std::fabs(sy));
            sx = std::copysign(m, sx);
            sy = std::copysign(m, sy);
        }
        return;
    }
    default: sx = sy = 1; return;
    }
}

// Translates one record. WMF stores parameters in reverse order of the GDI call, so the last
// argument is read first. Fields are read and checked before W.Begin, so a record cut short leaves
// no half-written EMF record behind.
void TConverter::Record(uint16_t function, TByteReader& p)
{
    int32_t x = 0, y = 0;
    switch (function) {
    case META_SETBKCOLOR:
        // The top byte of a COLORREF can hold palette flags; only the three colour bytes are kept.
        S.BkColor = p.U32() & 0xFFFFFF;
        if (!p.Failed())
            Simple(EMR_SETBKCOLOR, S.BkColor);
        return;
    case META_SETTEXTCOLOR:
        S.TextColor = p.U32() & 0xFFFFFF;
        if (!p.Failed())
            Simple(EMR_SETTEXTCOLOR, S.TextColor);
        return;
    case META_SETBKMODE:
    case META_SETMAPMODE:
    case META_SETROP2:
    case META_SETPOLYFILLMODE:
    case META_SETSTRETCHBLTMODE:
    case META_SETTEXTALIGN: {
        const uint16_t v = p.U16();
        if (p.Failed())
            return;
        // These records differ only in their type number, the value itself means the same in both
        // formats.
        static constexpr struct {
            uint16_t Meta;
            uint32_t Emr;
        } map[] = {{META_SETBKMODE, EMR_SETBKMODE}, {META_SETMAPMODE, EMR_SETMAPMODE},
                   {META_SETROP2, EMR_SETROP2}, {META_SETPOLYFILLMODE, EMR_SETPOLYFILLMODE},
                   {META_SETSTRETCHBLTMODE, EMR_SETSTRETCHBLTMODE}, {META_SETTEXTALIGN, EMR_SETTEXTALIGN}};
        for (const auto& m : map)
            if (m.Meta == function)
                Simple(m.Emr, v);
        if (function == META_SETMAPMODE && v >= 1 && v <= 8) {
            S.MapMode = v;
            // MM_TEXT resets the extents to one; MM_ISOTROPIC starts out as MM_LOMETRIC, a tenth
            // of a millimetre to the unit, y upwards; MM_ANISOTROPIC keeps them.
            if (v == MM_TEXT_) {
                S.WinExtX = S.WinExtY = S.VpExtX = S.VpExtY = 1;
            } else if (v == MM_ISOTROPIC_) {
                // 254 tenths of a millimetre are one inch, which is 96 pixels on the reference
                // device.
                S.WinExtX = S.WinExtY = 254;
                S.VpExtX = 96;
                S.VpExtY = -96;
            }
        }
        return;
    }
    case META_SETMAPPERFLAGS: {
        const uint32_t v = p.U32();
        if (!p.Failed())
            Simple(EMR_SETMAPPERFLAGS, v);
        return;
    }
    case META_SETTEXTCHAREXTRA: {
        const int16_t v = p.I16();
        if (p.Failed())
            return;
        // Spacing given with the text takes the extra here; text without spacing gets it from
        // the player, which knows the widths of the characters.
        S.CharExtra = v;
        W.Begin(EMR_COMMENT);
        // Size of the comment's data: the identifier and the value, four bytes each.
        W.U32(8);
        W.U32(CharExtraCommentId);
        W.I32(v);
        W.End();
        return;
    }
    case META_SETWINDOWORG:
        if (!Point(p, x, y))
            return;
        S.WinOrgX = x;
        S.WinOrgY = y;
        EmitWindowOrg();
        return;
    case META_SETWINDOWEXT:
        // A zero extent would leave the mapping without a scale, so such a record is ignored.
        if (!Point(p, x, y) || x == 0 || y == 0)
            return;
        S.WinExtX = x;
        S.WinExtY = y;
        EmitWindowExt();
        return;
    case META_OFFSETWINDOWORG:
        if (!Point(p, x, y))
            return;
        S.WinOrgX += x;
        S.WinOrgY += y;
        EmitWindowOrg();
        return;
    case META_SCALEWINDOWEXT:
    case META_SCALEVIEWPORTEXT: {
        // Declarators in one declaration are evaluated left to right, so the reads follow the
        // file's order. As arguments of a single call their order would be open. The same holds
        // for the other lists of reads below.
        const int16_t yDenom = p.I16(), yNum = p.I16(), xDenom = p.I16(), xNum = p.I16();
        if (p.Failed() || xDenom == 0 || yDenom == 0)
            return;
        const bool window = function == META_SCALEWINDOWEXT;
        // The parameters are read but not used: the viewport belongs to the placement here.
        if (!window && FPlacementOwnsViewport)
            return;
        double& ex = window ? S.WinExtX : S.VpExtX;
        double& ey = window ? S.WinExtY : S.VpExtY;
        // Cuts off towards zero as integer division does: an extent of 100 scaled by 1/3 becomes
        // 33.
        const double nx = std::trunc(ex * xNum / xDenom), ny = std::trunc(ey * yNum / yDenom);
        // Scaling down to nothing is refused, so an extent in S does not become zero.
        if (nx == 0 || ny == 0)
            return;
        ex = nx;
        ey = ny;
        // EMF gets the factors, not the new extents, with x before y and the numerator before the
        // denominator, the reverse of the WMF order.
        W.Begin(window ? EMR_SCALEWINDOWEXTEX : EMR_SCALEVIEWPORTEXTEX);
        W.I32(xNum);
        W.I32(xDenom);
        W.I32(yNum);
        W.I32(yDenom);
        W.End();
        return;
    }
    // A placeable picture is placed by its header: the viewport belongs to the placement, as when
    // Windows plays such a file into a rectangle.
    case META_SETVIEWPORTORG:
    case META_OFFSETVIEWPORTORG:
        if (!Point(p, x, y) || FPlacementOwnsViewport)
            return;
        if (function == META_SETVIEWPORTORG) {
            S.VpOrgX = x;
            S.VpOrgY = y;
        } else {
            S.VpOrgX += x;
            S.VpOrgY += y;
        }
        EmitViewportOrg();
        return;
    case META_SETVIEWPORTEXT:
        if (!Point(p, x, y) || FPlacementOwnsViewport || x == 0 || y == 0)
            return;
        S.VpExtX = x;
        S.VpExtY = y;
        EmitViewportExt();
        return;
    case META_LINETO:
    case META_MOVETO:
        if (!Point(p, x, y))
            return;
        // A bare move counts towards the measured extent just like a line.
        AddDrawn(x, y);
        EmitPoint(function == META_LINETO ? EMR_LINETO : EMR_MOVETOEX, x, y);
        return;
    case META_EXCLUDECLIPRECT:
    case META_INTERSECTCLIPRECT:
    case META_ELLIPSE:
    case META_RECTANGLE: {
        const int16_t b = p.I16(), r = p.I16(), t = p.I16(), l = p.I16();
        if (p.Failed())
            return;
        // The four records share a layout. Only the two shapes widen the measured extent; a clip
        // rectangle draws nothing, and its size may have little to do with the picture's.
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
        return;
    }
    case META_ROUNDRECT: {
        // The corner's size comes first in the file and goes last into the EMF record.
        const int16_t h = p.I16(), w = p.I16(), b = p.I16(), r = p.I16(), t = p.I16(), l = p.I16();
        if (p.Failed())
            return;
        AddDrawn(l, t);
        AddDrawn(r, b);
        W.Begin(EMR_ROUNDRECT);
        W.Rect({l, t, r, b});
        W.I32(w);
        W.I32(h);
        W.End();
        return;
    }
    case META_ARC:
        EmitArc(EMR_ARC, p);
        return;
    case META_PIE:
        EmitArc(EMR_PIE, p);
        return;
    case META_CHORD:
        EmitArc(EMR_CHORD, p);
        return;
    case META_FLOODFILL:
    case META_EXTFLOODFILL: {
        // The older flood fill has no mode word; 0 is the mode that fills up to a border of the
        // given colour, which is what it does. How far a fill spreads is not known here, so it
        // adds nothing to the extent.
        const uint16_t mode = function == META_EXTFLOODFILL ? p.U16() : 0;
        const uint32_t color = p.U32();
        if (!Point(p, x, y))
            return;
        W.Begin(EMR_EXTFLOODFILL);
        W.I32(x);
        W.I32(y);
        W.U32(color & 0xFFFFFF);
        W.U32(mode);
        W.End();
        return;
    }
    case META_SETPIXEL: {
        const uint32_t color = p.U32();
        if (!Point(p, x, y))
            return;
        AddDrawn(x, y);
        W.Begin(EMR_SETPIXELV);
        W.I32(x);
        W.I32(y);
        W.U32(color & 0xFFFFFF);
        W.End();
        return;
    }
    case META_OFFSETCLIPRGN:
        if (Point(p, x, y))
            EmitPoint(EMR_OFFSETCLIPRGN, x, y);
        return;
    case META_SAVEDC:
        // Beyond this depth the save is dropped from both FSaved and the output, so the two stacks
        // stay equally deep.
        if (FSaved.size() >= 1024)
            return;
        FSaved.push_back(S);
        W.Begin(EMR_SAVEDC);
        W.End();
        return;
    case META_RESTOREDC: {
        const int16_t n = p.I16();
        if (p.Failed() || n == 0)
            return;
        // Relative when negative, an absolute level when positive; out of range fails as in GDI.
        const int64_t level = n < 0 ? static_cast<int64_t>(FSaved.size()) + n : n - 1;
        // With three saved states, -1 means level 2, the latest, and 1 means level 0, the oldest.
        // Levels outside the stack leave everything as it is.
        if (level < 0 || level >= static_cast<int64_t>(FSaved.size()))
            return;
        // EMF only knows the relative form.
        const int32_t relative = static_cast<int32_t>(level - static_cast<int64_t>(FSaved.size()));
        // Copied before the stack is cut, which destroys the entry. The restored level goes
        // together with all above it: restoring level 0 of three writes -3 and leaves the stack
        // empty.
        S = FSaved[static_cast<size_t>(level)];
        FSaved.resize(static_cast<size_t>(level));
        Simple(EMR_RESTOREDC, static_cast<uint32_t>(relative));
        return;
    }
    case META_POLYGON:
        EmitPoly(EMR_POLYGON16, p);
        return;
    case META_POLYLINE:
        EmitPoly(EMR_POLYLINE16, p);
        return;
    case META_POLYPOLYGON:
        EmitPolyPolygon(p);
        return;
    case META_TEXTOUT: {
        const int16_t count = p.I16();
        if (p.Failed() || count <= 0)
            return;
        const uint8_t* text = p.Take(static_cast<uint64_t>(count));
        // Text is padded to a whole word: 5 characters are followed by one filler byte, and the
        // point would be misread without skipping it.
        p.Skip(count & 1);
        if (!text || !Point(p, x, y))
            return;
        EmitText(x, y, 0, std::nullopt, text, static_cast<size_t>(count), nullptr);
        return;
    }
    case META_EXTTEXTOUT: {
        // Here the point comes before the text, unlike in META_TEXTOUT, where it comes after.
        if (!Point(p, x, y))
            return;
        const int16_t count = p.I16();
        const uint16_t options = p.U16();
        std::optional<TRectL> rect;
        // The rectangle is in the record only when one of these options asks for it; read without
        // them, it would swallow the start of the text.
        if (options & (ETO_OPAQUE_ | ETO_CLIPPED_)) {
            const int16_t l = p.I16(), t = p.I16(), r = p.I16(), b = p.I16();
            rect = TRectL{l, t, r, b};
        }
        // A count of zero is allowed, as the record may be there just to fill its rectangle.
        if (p.Failed() || count < 0)
            return;
        const uint8_t* text = p.Take(static_cast<uint64_t>(count));
        if (!text)
            return;
        p.Skip(count & 1);
        // The spacing array is optional: present only when the record has room for it.
        const int16_t* dx = nullptr;
        std::vector<int16_t> dxCopy;
        // Copied into a vector because the bytes in the file may not be aligned for 16-bit access.
        if (count > 0 && p.Remaining() >= static_cast<size_t>(count) * 2) {
            dxCopy.resize(static_cast<size_t>(count));
            std::memcpy(dxCopy.data(), p.Take(static_cast<uint64_t>(count) * 2), dxCopy.size() * 2);
            dx = dxCopy.data();
        }
        EmitText(x, y, options, rect, text, static_cast<size_t>(count), dx);
        return;
    }
    case META_PATBLT: {
        const uint32_t rop = p.U32();
        const int16_t h = p.I16(), w = p.I16();
        if (!Point(p, x, y))
            return;
        AddDrawn(x, y);
        // Width and height may be negative; the box sorts the corners itself.
        AddDrawn(x + w, y + h);
        // EMF has no PatBlt record: a BitBlt without a source bitmap does the same.
        EmitBitBltRecord(EMR_BITBLT, x, y, w, h, rop, 0, 0, 0, 0, nullptr);
        return;
    }
    case META_STRETCHDIB:
        EmitStretchDib(p);
        return;
    case META_DIBBITBLT:
    case META_DIBSTRETCHBLT:
    case META_BITBLT:
    case META_STRETCHBLT:
        // Three header words are added to the parameter words to get the record's full length
        // again, which EmitBlt compares.
        EmitBlt(function, p, p.Size() / 2 + 3);
        return;
    case META_SETDIBTODEV:
        EmitSetDibToDev(p);
        return;
    case META_SELECTOBJECT:
    case META_DELETEOBJECT:
    case META_SELECTPALETTE: {
        const uint16_t index = p.U16();
        if (p.Failed())
            return;
        if (function == META_DELETEOBJECT)
            DeleteObject(index);
        else
            SelectObject(index);
        return;
    }
    case META_SELECTCLIPREGION:
    case META_FILLREGION:
    case META_FRAMEREGION:
    case META_INVERTREGION:
    case META_PAINTREGION:
        RegionRecord(function, p);
        return;
    case META_CREATEPENINDIRECT:
        CreatePen(p);
        return;
    case META_CREATEBRUSHINDIRECT:
        CreateBrush(p);
        return;
    case META_CREATEFONTINDIRECT:
        CreateFont(p);
        return;
    case META_CREATEPALETTE:
        CreatePalette(p);
        return;
    case META_CREATEREGION:
        CreateRegion(p);
        return;
    case META_DIBCREATEPATTERNBRUSH:
        CreateDibPatternBrush(p);
        return;
    case META_CREATEPATTERNBRUSH:
        CreatePatternBrush(p);
        return;
    case META_CREATEBRUSH:
    case META_CREATEBITMAPINDIRECT:
    case META_CREATEBITMAP:
        // Objects without an EMF counterpart still take their slot, or later indices would shift.
        Allocate(MakeSlot(TSlotKind::Other));
        return;
    default:
        // Escapes, palette animation and the rest draw nothing a converted picture needs.
        return;
    }
}

// Shared by arc, pie and chord, which differ only in the type. The file has the end point first,
// then the start point, then the box; EMF wants the box, the start and the end. The whole box
// counts as drawn, even for a short arc.
void TConverter::EmitArc(uint32_t type, TByteReader& p)
{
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
    // Tested before Take and before the record is opened, so a false count writes nothing.
    if (p.Failed() || count < 0 || p.Remaining() < static_cast<size_t>(count) * 4)
        return;
    const uint8_t* points = p.Take(static_cast<uint64_t>(count) * 4);
    W.Begin(type);
    W.EmptyBounds();
    W.U32(static_cast<uint32_t>(count));
    W.Raw(points, static_cast<size_t>(count) * 4);
    W.End();
    // Points are read by memcpy since they may be unaligned. They are raw copies for the output,
    // and looked at here only to widen the extent.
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
    // In 64 bits, because 65535 polygons of 65535 points, at four bytes each, go beyond 32.
    uint64_t total = 0;
    for (auto& c : counts) {
        c = p.U16();
        total += c;
    }
    // The list of counts may be intact while the points are cut short, so both parts are tested on
    // their own.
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

// Writes one text record: fixed fields, then the string, then the spacing array if there is one.
// The last two are found through offsets, which are zero at first and patched when each part's
// place is known.
void TConverter::EmitText(int32_t x, int32_t y, uint16_t options, const std::optional<TRectL>& rect,
                          const uint8_t* text, size_t count, const int16_t* dx)
{
    const TDecodedText decoded = DecodeText(text, count, S.CharSet, dx, S.CharExtra);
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
    const uint32_t offStringField = W.Offset();
    W.U32(0);
    W.U32(options);
    // EMF has room for the rectangle in any case; the options say whether it counts.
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
        // Without spacing the offset stays zero and no array follows, so the player has to use the
        // font's own widths.
        W.PatchU32(offDxField, W.Offset());
        for (int32_t d : decoded.Dx) {
            advance += d;
            W.I32(d);
        }
    }
    W.End();
    // The extent gets the reference point, the rectangle and the sum of the spacing. Glyph sizes
    // are not known here, so text without spacing adds only its reference point.
    AddDrawn(x, y);
    if (rect) {
        AddDrawn(rect->Left, rect->Top);
        AddDrawn(rect->Right, rect->Bottom);
    }
    AddDrawn(x + advance, y);
}

// WMF create records do not name a slot; the object takes the lowest free one, and later records
// count on that. With slots 0, 1 and 2 in use and 1 deleted, the next object gets 1, not 3.
// Returns -1 when the table is full.
int64_t TConverter::Allocate(TSlot slot)
{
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

// Null for a number out of range or a free slot. The pointer holds only until the next Allocate,
// which may move the table.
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
        // EmitText needs the character set to decode bytes, so it is kept in S, where save and
        // restore cover it.
        if (slot->Kind == TSlotKind::Font)
            S.CharSet = slot->CharSet;
        // EMF object numbers start at 1.
        Simple(EMR_SELECTOBJECT, uint32_t{index} + 1);
        return;
    case TSlotKind::Palette:
        // No EMF record is written for a palette; its colours are put directly into the bitmaps
        // that use indices.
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
    // Only these kinds were created as EMF objects, so only they may be deleted there.
    if (slot->Kind == TSlotKind::Pen || slot->Kind == TSlotKind::Brush || slot->Kind == TSlotKind::Font)
        Simple(EMR_DELETEOBJECT, uint32_t{index} + 1);
    // Clears the slot and frees its number for the next object. A selected palette lives on
    // through S.Palette.
    FSlots[index] = TSlot{};
    FFree.insert(index);
}

void TConverter::CreatePen(TByteReader& p)
{
    const uint16_t style = p.U16();
    const int16_t width = p.I16();
    // The pen's width is stored as a point, of which only x counts.
    p.I16();
    const uint32_t color = p.U32();
    // The slot is taken even if the record was too short, since later records number their objects
    // as if it had worked. The other create methods follow the same rule.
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
    // At most 31 characters, so that a terminating zero fits into the 32 places of the EMF record.
    const QString face = DecodeAnsi(name, std::min<size_t>(nameLength, 31), 0);
    TSlot slot = MakeSlot(TSlotKind::Font);
    // The fourth of the eight bytes, after italic, underline and strike-out.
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
    // Zero-filled and written whole, as the name field has a fixed length; a short name is thereby
    // terminated.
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
    // A palette cut short is stored without colours, which ResolvePaletteIndices treats like no
    // palette at all.
    if (!p.Failed() && p.Remaining() >= size_t{count} * 4) {
        colors->reserve(count);
        for (uint16_t i = 0; i < count; ++i) {
            const uint8_t r = p.U8(), g = p.U8(), b = p.U8();
            p.U8();
            // The file has red first; the value is packed as 0x00BBGGRR, so 10, 20, 30 in
            // hexadecimal become 0x00302010.
            colors->push_back(uint32_t{r} | uint32_t{g} << 8 | uint32_t{b} << 16);
        }
    }
    TSlot slot = MakeSlot(TSlotKind::Palette);
    slot.Colors = std::move(colors);
    Allocate(std::move(slot));
}

// A region is stored as horizontal bands, each with a top, a bottom and pairs of left and right
// edges. A band from 0 to 10 with edges 5, 20, 30, 40 gives the rectangles {5,0,20,10} and
// {30,0,40,10}.
void TConverter::CreateRegion(TByteReader& p)
{
    p.Skip(2 + 2 + 4 + 2); // next in chain, object type, object count, region size
    const int16_t scans = p.I16();
    p.I16(); // largest scan
    p.Skip(8); // bounding box: the scans themselves say where the region lies
    auto rects = std::make_shared<std::vector<TRectL>>();
    bool ok = !p.Failed() && scans >= 0;
    for (int16_t i = 0; ok && i < scans; ++i) {
        const uint16_t count = p.U16();
        const int16_t top = p.I16(), bottom = p.I16();
        // The count is in edges, not pairs, so an odd one means damage; the second test keeps the
        // inner loop within the record.
        if (p.Failed() || count % 2 != 0 || p.Remaining() < size_t{count} * 2) {
            ok = false;
            break;
        }
        for (uint16_t k = 0; k < count / 2; ++k) {
            const int16_t left = p.I16(), right = p.I16();
            // Empty or reversed rectangles are left out, so they cannot distort the bound.
            if (left < right && top < bottom)
                rects->push_back({left, top, right, bottom});
        }
        p.U16(); // the count again
        ok = !p.Failed();
    }
    // Any damaged band makes the whole region unusable, while its slot stays taken. A region
    // without bands is valid and empty.
    TSlot slot = MakeSlot(ok ? TSlotKind::Region : TSlotKind::Other);
    slot.Bound = BoundOf(*rects);
    slot.Rects = std::move(rects);
    Allocate(std::move(slot));
}

// Writes the 32-byte region header and 16 bytes per rectangle, 64 bytes for two. Callers put that
// same total into the record beforehand.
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

// Null and an empty list differ: null switches clipping off, an empty list writes a region without
// rectangles, which clips everything away.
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
    // The mapping in force at this moment is used; changing it later does not move a clip region
    // already selected.
    DeviceScale(sx, sy);
    std::vector<TRectL> device;
    device.reserve(rects->size());
    for (const TRectL& r : *rects) {
        const double x1 = (r.Left - S.WinOrgX) * sx + S.VpOrgX, x2 = (r.Right - S.WinOrgX) * sx + S.VpOrgX;
        const double y1 = (r.Top - S.WinOrgY) * sy + S.VpOrgY, y2 = (r.Bottom - S.WinOrgY) * sy + S.VpOrgY;
        // A negative scale swaps the edges, so they are sorted again. With a window origin of 100
        // and a scale of -0.5, the edges 300 and 500 map to -100 and -200, stored as -200 and
        // -100.
        const TRectL d{ClampToInt32(std::min(x1, x2)), ClampToInt32(std::min(y1, y2)), ClampToInt32(std::max(x1, x2)),
                       ClampToInt32(std::max(y1, y2))};
        // Rectangles that shrink to nothing when rounded to pixels are dropped.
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
        // A number without an object switches clipping off; an object of another kind leaves the
        // clip as it was.
        if (!region)
            SelectClip(nullptr);
        else if (region->Kind == TSlotKind::Region)
            SelectClip(region->Rects.get());
        return;
    }
    if (!region || region->Kind != TSlotKind::Region)
        return;
    const std::vector<TRectL>& rects = *region->Rects;
    uint32_t brush = 0;
    int16_t strokeH = 0, strokeW = 0;
    if (function == META_FILLREGION || function == META_FRAMEREGION) {
        const uint16_t brushIndex = p.U16();
        if (function == META_FRAMEREGION) {
            strokeH = p.I16();
            strokeW = p.I16();
        }
        // The EMF record would name an object that does not exist if the slot holds no brush, so
        // the record is skipped.
        const TSlot* b = SlotAt(brushIndex);
        if (p.Failed() || !b || b->Kind != TSlotKind::Brush)
            return;
        brush = uint32_t{brushIndex} + 1;
    }
    const uint32_t type = function == META_FILLREGION    ? EMR_FILLRGN
                          : function == META_FRAMEREGION ? EMR_FRAMERGN
                          : function == META_INVERTREGION ? EMR_INVERTRGN
                                                          : EMR_PAINTRGN;
    // Unlike the clip region, the rectangles go out here in logical units as the file gave them.
    W.Begin(type);
    W.EmptyBounds();
    W.U32(static_cast<uint32_t>(32 + rects.size() * 16));
    // Zero only for inverting and painting, which have no brush field; a real brush number is at
    // least 1.
    if (brush)
        W.U32(brush);
    if (function == META_FRAMEREGION) {
        W.I32(strokeW);
        W.I32(strokeH);
    }
    WriteRegionData(rects, region->Bound);
    W.End();
    // An empty region has a bound of zeros, which would wrongly pull the extent to the origin.
    if (!rects.empty()) {
        AddDrawn(region->Bound.Left, region->Bound.Top);
        AddDrawn(region->Bound.Right, region->Bound.Bottom);
    }
}

// Makes a pattern brush from a packed DIB or an old device bitmap. If the pattern cannot be read,
// the slot is taken as Other, so object numbers stay in step.
void TConverter::CreateDibPatternBrush(TByteReader& p)
{
    const uint16_t style = p.U16();
    const uint16_t usage = p.U16();
    TDib dib;
    bool ok = !p.Failed();
    bool mono = false;
    if (ok && style == BS_PATTERN_) {
        // The pattern form ignores the colour usage, and some writers put the old device
        // bitmap there instead of a DIB; either way a monochrome one takes the DC's colours.
        uint32_t headerSize = 0;
        // Looks at the first four bytes without moving the reader. A DIB starts with its header
        // size, a device bitmap with type and width: type 0 and width 8 read as 524288, which
        // matches none of the known sizes.
        if (p.Remaining() >= 4)
            std::memcpy(&headerSize, p.Data() + p.Position(), 4);
        const bool isDib = headerSize == 12 || headerSize == 40 || headerSize == 52 || headerSize == 56 ||
                           headerSize == 64 || headerSize == 108 || headerSize == 124;
        ok = isDib ? SplitPackedDib(p.Data() + p.Position(), p.Remaining(), DIB_RGB, dib) : Bitmap16ToDib(p, false, dib);
        uint16_t bitCount = 0;
        // The bit count is at byte 10 of the 12-byte header and at byte 14 of the others,
        // including the 40-byte header that Bitmap16ToDib builds.
        if (ok && dib.Info.size() >= 16)
            std::memcpy(&bitCount, dib.Info.data() + (headerSize == 12 ? 10 : 14), 2);
        mono = ok && bitCount == 1;
    } else if (ok) {
        ok = ReadRecordDib(p, usage, dib);
    }
    const int64_t slot = Allocate(MakeSlot(ok ? TSlotKind::Brush : TSlotKind::Other));
    if (!ok || slot < 0)
        return;
    W.Begin(mono ? EMR_CREATEMONOBRUSH : EMR_CREATEDIBPATTERNBRUSHPT);
    W.U32(static_cast<uint32_t>(slot + 1));
    W.U32(dib.Usage);
    EmitDibBody(dib);
    W.End();
}

// Bitmap16: type, width, height, bytes per row, planes, bits per pixel, then the rows top-down.
bool TConverter::Bitmap16ToDib(TByteReader& p, bool hasBitsPointer, TDib& out) const
{
    // Builds a DIB with a 40-byte header in out, its bits in OwnBits. hasBitsPointer tells the
    // form with 22 more bytes between the fields and the rows. Fails without touching out when the
    // fields or the data do not add up.
    p.I16(); // type
    const int16_t width = p.I16(), height = p.I16(), rowBytes = p.I16();
    const uint8_t planes = p.U8(), bitsPixel = p.U8();
    if (hasBitsPointer)
        p.Skip(4 + 18); // a pointer meaningless on disk, then reserved bytes
    if (p.Failed() || width <= 0 || height <= 0 || rowBytes <= 0 || planes != 1)
        return false;
    if (bitsPixel != 1 && bitsPixel != 4 && bitsPixel != 8 && bitsPixel != 24 && bitsPixel != 32)
        return false;
    // Each row must have room for its pixels, or the picture would be put together from
    // neighbouring rows.
    if (int64_t{rowBytes} * 8 < int64_t{width} * bitsPixel)
        return false;
    const uint64_t need = uint64_t(rowBytes) * uint64_t(height);
    if (p.Remaining() < need)
        return false;
    const uint8_t* src = p.Take(need);
    // DIB rows are multiples of four bytes, device bitmap rows usually of two. Ten pixels of one
    // bit need 2 bytes in the source and (10 + 31) / 32 * 4 = 4 here; the zero fill supplies the
    // rest.
    const size_t dibRow = (size_t(width) * bitsPixel + 31) / 32 * 4;
    out.OwnBits.assign(dibRow * size_t(height), 0);
    for (int y = 0; y < height; ++y)
        std::memcpy(out.OwnBits.data() + dibRow * size_t(y), src + size_t(rowBytes) * size_t(y),
                    std::min<size_t>(dibRow, size_t(rowBytes)));
    // Set after the buffer has its final size, since growing it would leave the pointer behind.
    out.Bits = out.OwnBits.data();
    out.BitsSize = out.OwnBits.size();
    out.Usage = DIB_RGB;
    out.Info.assign(40, 0);
    const uint32_t headerSize = 40;
    const int32_t w = width, h = -int32_t{height}; // rows stay top-down
    const uint16_t one = 1, bits = bitsPixel;
    std::memcpy(out.Info.data(), &headerSize, 4);
    std::memcpy(out.Info.data() + 4, &w, 4);
    std::memcpy(out.Info.data() + 8, &h, 4);
    std::memcpy(out.Info.data() + 12, &one, 2);
    std::memcpy(out.Info.data() + 14, &bits, 2);
    if (bitsPixel <= 8) {
        // A device bitmap has no colour table; monochrome ones take the text and background
        // colours when drawn, others get the default palette's greys.
        const size_t entries = size_t{1} << bitsPixel;
        for (size_t i = 0; i < entries; ++i) {
            uint32_t c;
            // The colours are those selected when this record is converted: index 0 takes the text
            // colour and index 1 the background.
            if (bitsPixel == 1)
                c = i == 0 ? S.TextColor : S.BkColor;
            else {
                // Spreads the entries evenly from black to white: with 4 bits, entry 5 becomes 5 *
                // 255 / 15 = 85.
                const uint32_t v = static_cast<uint32_t>(i * 255 / (entries - 1));
                c = v | v << 8 | v << 16;
            }
            out.Info.push_back(static_cast<uint8_t>(c >> 16));
            out.Info.push_back(static_cast<uint8_t>(c >> 8));
            out.Info.push_back(static_cast<uint8_t>(c));
            out.Info.push_back(0);
        }
    }
    return true;
}

void TConverter::CreatePatternBrush(TByteReader& p)
{
    TDib dib;
    const bool ok = Bitmap16ToDib(p, true, dib);
    const int64_t slot = Allocate(MakeSlot(ok ? TSlotKind::Brush : TSlotKind::Other));
    if (!ok || slot < 0)
        return;
    int16_t bitsPixel = 0;
    std::memcpy(&bitsPixel, dib.Info.data() + 14, 2);
    // A monochrome pattern takes the text and background colours where it is used.
    W.Begin(bitsPixel == 1 ? EMR_CREATEMONOBRUSH : EMR_CREATEDIBPATTERNBRUSHPT);
    W.U32(static_cast<uint32_t>(slot + 1));
    W.U32(DIB_RGB);
    EmitDibBody(dib);
    W.End();
}

// Writes offBmi, cbBmi, offBits, cbBits at the current position, then the info and the bits.
void TConverter::EmitDibBody(const TDib& dib)
{
    const uint32_t offBmiField = W.Offset();
    W.Zeros(16);
    AppendDib(dib, offBmiField);
}

// Appends the info and the bits after what the record holds so far, and fills in the offBmi,
// cbBmi, offBits and cbBits fields that start at offBmiField.
void TConverter::AppendDib(const TDib& dib, uint32_t offBmiField)
{
    // The stored size is the exact one; the padding added after the info is not counted in it.
    W.PatchU32(offBmiField + 4, static_cast<uint32_t>(dib.Info.size()));
    W.PatchU32(offBmiField + 12, static_cast<uint32_t>(dib.BitsSize));
    // An offset has to be taken just before its data is appended, because it means the next free
    // byte.
    W.PatchU32(offBmiField, W.Offset());
    W.Raw(dib.Info.data(), dib.Info.size());
    W.Pad4();
    W.PatchU32(offBmiField + 8, W.Offset());
    W.Raw(dib.Bits, dib.BitsSize);
}

// The packed DIB that ends a record, its colour table read as usage says (1: palette indices)
// and those indices resolved against the selected palette.
bool TConverter::ReadRecordDib(const TByteReader& p, uint16_t usage, TDib& dib) const
{
    // Failed is tested here for the callers, which read their fields without a check of their own.
    // The reader is not moved, as the DIB runs to the end of the record.
    if (p.Failed() || !SplitPackedDib(p.Data() + p.Position(), p.Remaining(), usage == 1 ? DIB_PAL : DIB_RGB, dib))
        return false;
    if (S.Palette)
        ResolvePaletteIndices(dib, *S.Palette);
    return true;
}

// Converts StretchDIBits. Nothing is written or measured unless the bitmap could be read.
void TConverter::EmitStretchDib(TByteReader& p)
{
    const uint32_t rop = p.U32();
    const uint16_t usage = p.U16();
    const int16_t srcH = p.I16(), srcW = p.I16(), ySrc = p.I16(), xSrc = p.I16();
    const int16_t destH = p.I16(), destW = p.I16(), yDest = p.I16(), xDest = p.I16();
    TDib dib;
    if (!ReadRecordDib(p, usage, dib))
        return;
    AddDrawn(xDest, yDest);
    AddDrawn(xDest + destW, yDest + destH);
    W.Begin(EMR_STRETCHDIBITS);
    W.EmptyBounds();
    W.I32(xDest);
    W.I32(yDest);
    W.I32(xSrc);
    W.I32(ySrc);
    W.I32(srcW);
    W.I32(srcH);
    const uint32_t offBmiField = W.Offset();
    W.Zeros(16);
    W.U32(dib.Usage);
    W.U32(rop);
    W.I32(destW);
    W.I32(destH);
    // The body goes after the fixed part; its offsets are patched into the fields above.
    AppendDib(dib, offBmiField);
    W.End();
}

// Converts SetDIBitsToDevice, which draws unscaled; w and h therefore serve for both source and
// destination. startScan and scans tell which rows the bits contain.
void TConverter::EmitSetDibToDev(TByteReader& p)
{
    const uint16_t usage = p.U16();
    const uint16_t scans = p.U16(), startScan = p.U16();
    const int16_t yDib = p.I16(), xDib = p.I16(), h = p.I16(), w = p.I16(), yDest = p.I16(), xDest = p.I16();
    TDib dib;
    if (!ReadRecordDib(p, usage, dib))
        return;
    AddDrawn(xDest, yDest);
    AddDrawn(xDest + w, yDest + h);
    W.Begin(EMR_SETDIBITSTODEVICE);
    W.EmptyBounds();
    W.I32(xDest);
    W.I32(yDest);
    W.I32(xDib);
    W.I32(yDib);
    W.I32(w);
    W.I32(h);
    const uint32_t offBmiField = W.Offset();
    W.Zeros(16);
    W.U32(dib.Usage);
    W.U32(startScan);
    W.U32(scans);
    AppendDib(dib, offBmiField);
    W.End();
}

void TConverter::EmitBlt(uint16_t function, TByteReader& p, size_t recordWords)
{
    const bool stretch = function == META_DIBSTRETCHBLT || function == META_STRETCHBLT;
    // Without a bitmap the record holds one reserved word more and acts like PatBlt.
    const bool noBitmap = recordWords == static_cast<size_t>(function >> 8) + 3;
    const uint32_t rop = p.U32();
    int16_t srcH = 0, srcW = 0;
    if (stretch) {
        srcH = p.I16();
        srcW = p.I16();
    }
    const int16_t ySrc = p.I16(), xSrc = p.I16();
    if (noBitmap)
        p.I16();
    const int16_t destH = p.I16(), destW = p.I16(), yDest = p.I16(), xDest = p.I16();
    if (p.Failed())
        return;
    if (!stretch) {
        srcW = destW;
        srcH = destH;
    }
    AddDrawn(xDest, yDest);
    AddDrawn(xDest + destW, yDest + destH);
    const uint32_t type = stretch ? EMR_STRETCHBLT : EMR_BITBLT;
    // Even the stretching form becomes a plain BitBlt here, as there is no source to stretch.
    if (noBitmap) {
        EmitBitBltRecord(EMR_BITBLT, xDest, yDest, destW, destH, rop, 0, 0, 0, 0, nullptr);
        return;
    }
    TDib dib;
    // The two DIB functions carry a packed DIB, the older two a device bitmap. A bitmap that
    // cannot be read leaves out the drawing, though its area was already measured.
    const bool ok = function == META_DIBBITBLT || function == META_DIBSTRETCHBLT
                        ? SplitPackedDib(p.Data() + p.Position(), p.Remaining(), DIB_RGB, dib)
                        : Bitmap16ToDib(p, false, dib);
    if (!ok)
        return;
    EmitBitBltRecord(type, xDest, yDest, destW, destH, rop, xSrc, ySrc, srcW, srcH, &dib);
}

// Writes either blit record. dib may be null, and then its four offset and size fields stay zero,
// which marks a blit without source. Its bits are copied, so it need not outlive the call.
void TConverter::EmitBitBltRecord(uint32_t type, int32_t xDest, int32_t yDest, int32_t cxDest, int32_t cyDest,
                                  uint32_t rop, int32_t xSrc, int32_t ySrc, int32_t cxSrc, int32_t cySrc,
                                  const TDib* dib)
{
    W.Begin(type);
    W.EmptyBounds();
    W.I32(xDest);
    W.I32(yDest);
    W.I32(cxDest);
    W.I32(cyDest);
    W.U32(rop);
    W.I32(xSrc);
    W.I32(ySrc);
    // The source has no transformation of its own.
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    W.Raw(identity, sizeof identity);
    W.U32(S.BkColor);
    W.U32(dib ? dib->Usage : DIB_RGB);
    const uint32_t offBmiField = W.Offset();
    W.Zeros(16);
    // Only the stretching record has these two fields. They belong to the fixed part, so they must
    // be written before the bitmap is appended.
    if (type == EMR_STRETCHBLT) {
        W.I32(cxSrc);
        W.I32(cySrc);
    }
    if (dib) {
        AppendDib(*dib, offBmiField);
    }
    W.End();
}

// The natural size in pixels at 96 per inch, or nothing when the file does not say.
struct TWindow {
    // Two flags, because a file may set one without the other; a missing origin stays at 0, 0.
    bool HasOrg = false, HasExt = false;
    int32_t OrgX = 0, OrgY = 0, ExtX = 0, ExtY = 0;
};

// Finds the first window origin and the first usable window extent, without converting anything.
// It stops at the end record, at damage, or as soon as it has both.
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
        // The two values were read before the length was known to cover them; with fewer than 5
        // words they would belong to the next record.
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

// Called twice by ConvertWmfToEmf: first with zeros to learn the header's length, then with the
// real totals. The length does not depend on the values.
void WriteHeader(TEmfWriter& out, const TFrame& f, uint32_t bytes, uint32_t records, uint16_t handles)
{
    out.Begin(EMR_HEADER);
    // These bounds include their last pixel, hence the minus one.
    out.Rect({ClampToInt32(f.Left), ClampToInt32(f.Top), ClampToInt32(f.Left + f.Width) - 1,
              ClampToInt32(f.Top + f.Height) - 1});
    // The frame is in 0.01 mm, 2540/96 of them to a pixel. Taken as inclusive it is a few
    // hundredths of a pixel larger than the picture; players that scale it onto the destination
    // exclusively, as ours does, then scale by almost exactly one.
    const auto frame = [](double pixels) { return ClampToInt32(pixels * 2540.0 / 96.0); };
    // 96 pixels become 2540 units, and 200 become 5292 after rounding.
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
    // Device size in pixels and then in millimetres; 9600 pixels over 2540 mm is 96 per inch, the
    // density used for the frame above.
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

// Looks at the header alone; the records behind it may still be damaged.
bool LooksLikeWmf(const uint8_t* data, size_t size)
{
    TWmfHeader h;
    return ReadHeader(data, size, h);
}

// False means only that the header is not a WMF one, and out is then unchanged. Damage further on
// still gives a picture, with Truncated set. checkSize may be empty.
bool ConvertWmfToEmf(const uint8_t* data, size_t size, TWmfConversion& out, const TSizeCheck& checkSize)
{
    TWmfHeader header;
    if (!ReadHeader(data, size, header))
        return false;

    // The window the records map onto, in logical units, and the size it is shown at.
    double orgX = 0, orgY = 0, extX = 0, extY = 0;
    // In 64 bits, as a large box with few units per inch can exceed 32 bits before the size check
    // has seen it.
    int64_t width = 0, height = 0;
    std::optional<TFrame> drawn;
    if (header.Placeable) {
        // Units per inch 0 would divide by zero; 1440 (twips) is what most writers mean.
        const double inch = header.Inch ? header.Inch : 1440;
        orgX = header.BoxLeft;
        orgY = header.BoxTop;
        // Computed as double, since the difference of two 16-bit edges may not fit 16 bits. It may
        // be negative for a mirrored box, so the sizes below take the absolute value.
        extX = static_cast<double>(header.BoxRight) - header.BoxLeft;
        extY = static_cast<double>(header.BoxBottom) - header.BoxTop;
        // A box 2880 units wide at 1440 to the inch is two inches, so 192 pixels.
        width = RoundHalfEven(std::fabs(extX) * 96.0 / inch);
        height = RoundHalfEven(std::fabs(extY) * 96.0 / inch);
    } else {
        const TWindow window = FindWindow(data, size, header.RecordsStart);
        // Such a file states no physical size, so one window unit is shown as one pixel.
        if (window.HasExt) {
            orgX = window.OrgX;
            orgY = window.OrgY;
            extX = window.ExtX;
            extY = window.ExtY;
        } else {
            // Nothing says where the picture lies: measure what it draws, in pixels as the
            // records map it, and make that the frame; the records then play unchanged.
            TConverter measure(data, size, header);
            // The result is not needed: when the run stops early, the part before the damage is
            // still measured.
            measure.Run(false, true);
            const TBox& box = measure.Drawn();
            if (box.Valid) {
                // Rounded outwards so no drawn part is cut: a box from 10.4 to 20.2 gives left 10,
                // right 21 and width 11.
                drawn = TFrame{std::floor(box.Left), std::floor(box.Top), 0, 0};
                drawn->Width = std::ceil(box.Right) - drawn->Left;
                drawn->Height = std::ceil(box.Bottom) - drawn->Top;
                extX = drawn->Width;
                extY = drawn->Height;
            }
        }
        width = RoundHalfEven(std::fabs(extX));
        height = RoundHalfEven(std::fabs(extY));
        // Scales both sides down together. With a limit of 1000, 4000 by 500 would become 1000 by
        // 125; the shorter side stays at least 1.
        if (width > MaxUnsizedSide || height > MaxUnsizedSide) {
            // The longer side is set, not scaled, which the product might miss by a hair.
            int64_t& longer = width >= height ? width : height;
            int64_t& shorter = width >= height ? height : width;
            shorter = std::max<int64_t>(1, static_cast<int64_t>(double(shorter) * MaxUnsizedSide / double(longer)));
            longer = MaxUnsizedSide;
        }
    }
    // Comes before out is changed and before the converting pass, so if the check raises, out
    // keeps its old contents.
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
        // The frame keeps the measured place and size even where width and height were reduced;
        // mapping the frame onto its destination does the scaling.
        frame = *drawn;
    } else if (extX != 0 && extY != 0 && width > 0 && height > 0) {
        // As Windows plays a placed picture into a rectangle: the window is the picture's box,
        // the viewport the rectangle; the file's own window records then replace the window.
        start.MapMode = MM_ANISOTROPIC_;
        // Extents keep their signs here, so a mirrored window stays mirrored, while the viewport
        // is positive.
        start.WinOrgX = orgX;
        start.WinOrgY = orgY;
        start.WinExtX = extX;
        start.WinExtY = extY;
        start.VpExtX = double(width);
        start.VpExtY = double(height);
        // Gives the converter the same mapping that the next records give the player; if they
        // differed, clip regions would be off.
        converter.SetInitialState(start);
        TEmfWriter& w = converter.Out();
        w.Begin(EMR_SETMAPMODE);
        w.U32(MM_ANISOTROPIC_);
        w.End();
        // Comes after the mapping mode, because GDI ignores extents while a fixed mode is set.
        for (const auto& [type, x, y] : {std::tuple{EMR_SETWINDOWORGEX, orgX, orgY}, std::tuple{EMR_SETWINDOWEXTEX, extX, extY},
                                         std::tuple{EMR_SETVIEWPORTORGEX, 0.0, 0.0},
                                         std::tuple{EMR_SETVIEWPORTEXTEX, double(width), double(height)}}) {
            w.Begin(type);
            w.I32(ClampToInt32(x));
            w.I32(ClampToInt32(y));
            w.End();
        }
    }
    // Only a placeable file gives up its viewport records; in a plain one they replace the
    // viewport set above.
    out.Truncated = !converter.Run(header.Placeable);

    TEmfWriter& body = converter.Out();
    // Closes the stream: no palette entries, their offset 16, and the record's own size of 20
    // repeated at the end. It is written uncapped, so a truncated picture also has its end record.
    body.Begin(EMR_EOF);
    body.U32(0);
    body.U32(16);
    body.U32(20);
    body.End(false);

    // A trial header, written only for its length, as the header must state the size of the whole
    // file including itself.
    TEmfWriter head;
    WriteHeader(head, frame, 0, 0, 0);
    const uint64_t total = uint64_t{head.Buf.size()} + body.Buf.size();
    // One more than the slots, for the reserved number 0; the field has 16 bits.
    const uint16_t handles = static_cast<uint16_t>(std::min<size_t>(converter.SlotCount() + 1, 0xFFFF));
    head.Buf.clear();
    head.Records = 0;
    // The record total counts the header too, which is not in the body's count.
    WriteHeader(head, frame, static_cast<uint32_t>(total), body.Records + 1, handles);
    // The header goes in front of the body in the body's own buffer, which mostly has room for
    // it, rather than into a third buffer the size of both.
    body.Buf.insert(body.Buf.begin(), head.Buf.begin(), head.Buf.end());
    out.Emf = std::move(body.Buf);
    return true;
}

} // namespace mf

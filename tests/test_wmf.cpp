// Classic metafiles into enhanced ones: the records a conversion writes, the object table, text,
// regions, bitmaps, damaged input and the caps.
#include "WmfWriter.h"
#include "formats/metafile/EmfPlayer.h"
#include "formats/metafile/WmfToEmf.h"
#include "graphics/Bitmap.h"
#include "graphics/Metafile.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

using namespace wmftest;

namespace {

// Function numbers of the classic records the tests write. Fixed parameters are stored last
// argument first, so a LINETO to x 6, y -5 is written as {-5, 6} and a RECTANGLE as bottom, right,
// top, left. Point lists and strings keep their natural order.
enum : uint16_t {
    META_SETBKCOLOR = 0x0201, META_SETTEXTCOLOR = 0x0209, META_SETMAPMODE = 0x0103,
    META_SETTEXTCHAREXTRA = 0x0108, META_SETWINDOWORG = 0x020B, META_SETWINDOWEXT = 0x020C,
    META_SETVIEWPORTORG = 0x020D, META_SETVIEWPORTEXT = 0x020E, META_OFFSETWINDOWORG = 0x020F,
    META_LINETO = 0x0213, META_MOVETO = 0x0214, META_RECTANGLE = 0x041B, META_SAVEDC = 0x001E,
    META_RESTOREDC = 0x0127, META_TEXTOUT = 0x0521, META_EXTTEXTOUT = 0x0A32, META_POLYGON = 0x0324,
    META_POLYPOLYGON = 0x0538, META_SELECTOBJECT = 0x012D, META_DELETEOBJECT = 0x01F0,
    META_CREATEPENINDIRECT = 0x02FA, META_CREATEBRUSHINDIRECT = 0x02FC, META_CREATEFONTINDIRECT = 0x02FB,
    META_CREATEPALETTE = 0x00F7, META_SELECTPALETTE = 0x0234, META_CREATEREGION = 0x06FF,
    META_FILLREGION = 0x0228, META_SELECTCLIPREGION = 0x012C, META_STRETCHDIB = 0x0F43,
    META_DIBBITBLT = 0x0940, META_BITBLT = 0x0922, META_SETRELABS = 0x0105, META_ESCAPE = 0x0626,
    META_PATBLT = 0x061D, META_SETBKMODE = 0x0102, META_CREATEPATTERNBRUSH = 0x01F9, META_INVERTREGION = 0x012A
};
// Record types looked for in the output. The offsets given to U32, I32 and U16 below count from
// the start of the record, so offset 8 is the first field after the type and size.
enum : uint32_t {
    EMR_HEADER = 1, EMR_SETWINDOWEXTEX = 9, EMR_SETWINDOWORGEX = 10, EMR_SETVIEWPORTEXTEX = 11,
    EMR_SETVIEWPORTORGEX = 12, EMR_EOF = 14, EMR_SETMAPMODE = 17, EMR_SETTEXTCOLOR = 24, EMR_SAVEDC = 33,
    EMR_RESTOREDC = 34, EMR_SELECTOBJECT = 37, EMR_CREATEPEN = 38, EMR_CREATEBRUSHINDIRECT = 39,
    EMR_DELETEOBJECT = 40, EMR_RECTANGLE = 43, EMR_LINETO = 54, EMR_COMMENT = 70, EMR_FILLRGN = 71, EMR_EXTSELECTCLIPRGN = 75,
    EMR_BITBLT = 76, EMR_STRETCHDIBITS = 81, EMR_EXTCREATEFONTINDIRECTW = 82, EMR_EXTTEXTOUTW = 84,
    EMR_POLYGON16 = 86, EMR_POLYPOLYGON16 = 91
};

// A failed conversion is recorded with EXPECT, because ASSERT cannot be used in a function that
// returns a value. The caller still gets whatever the result holds and goes on with its own
// checks.
mf::TWmfConversion Convert(const std::vector<uint8_t>& wmf)
{
    mf::TWmfConversion out;
    EXPECT_TRUE(mf::ConvertWmfToEmf(wmf.data(), wmf.size(), out));
    return out;
}

// The records after the header and the placement prefix, without the final EOF.
std::vector<TEmfRecord> Body(const mf::TWmfConversion& c)
{
    std::vector<TEmfRecord> all = EmfRecords(c.Emf);
    // The placement prefix is five records: map mode, window origin and extent, viewport origin
    // and extent. With the header that makes six to skip. It is recognised by its first record
    // alone, so a test that cares about a SETMAPMODE of the file itself has to look at the full
    // list.
    const size_t first = all.size() > 1 && all[1].Type == EMR_SETMAPMODE ? 6 : 1;
    // The minimum keeps the start iterator in range when fewer records came out than the prefix
    // would need.
    std::vector<TEmfRecord> body(all.begin() + static_cast<ptrdiff_t>(std::min(first, all.size())), all.end());
    if (!body.empty() && body.back().Type == EMR_EOF)
        body.pop_back();
    return body;
}

// Reduces records to their types, so one comparison checks which records were written, their order
// and that nothing extra came between them.
std::vector<uint32_t> Types(const std::vector<TEmfRecord>& records)
{
    std::vector<uint32_t> t;
    for (const TEmfRecord& r : records)
        t.push_back(r.Type);
    return t;
}

// Parameters of CREATEFONTINDIRECT: five words from height to weight, then eight single bytes of
// which the fourth is the character set, then the face name with its terminating zero.
TWords Font(int height, uint8_t charset, const std::string& face)
{
    TWords w;
    Append(w, {height, 0, 0, 0, 400});
    AppendBytes(w, {0, 0, 0, charset, 0, 0, 0, 0});
    std::vector<uint8_t> name(face.begin(), face.end());
    name.push_back(0);
    AppendBytes(w, name);
    return w;
}

// A region of one rectangle per scan line, as CREATEREGION stores it.
TWords Region(const std::vector<std::array<int16_t, 4>>& rects)
{
    TWords w;
    // Eleven header words: 6 marks the object as a region and the sixth word is the number of scan
    // lines. Size, longest scan and bounding box stay zero, so the tests using this rely on the
    // scan lines alone.
    Append(w, {0, 6, 0, 0, 0, static_cast<int>(rects.size()), 0, 0, 0, 0, 0});
    // Rectangles are given as left, top, right, bottom, but a scan holds its count of x values,
    // top, bottom, left, right and the count again: {10, 20, 30, 40} becomes 2, 20, 40, 10, 30, 2.
    for (const auto& r : rects)
        Append(w, {2, r[1], r[3], r[0], r[2], 2});
    return w;
}

} // namespace

TEST(WmfConversion, HeaderGivesNaturalSizeAndPlacesTheBoxOntoIt)
{
    // The box is 200 by 100 units at 48 units per inch. At 96 pixels per inch each unit is two
    // pixels, which gives 400 by 200.
    const auto c = Convert(TWmfWriter().Placeable(-10, 20, 190, 120, 48).Bytes());
    EXPECT_TRUE(c.Placeable);
    EXPECT_FALSE(c.Truncated);
    EXPECT_EQ(c.Width, 400);
    EXPECT_EQ(c.Height, 200);
    const auto records = EmfRecords(c.Emf);
    // An empty picture still yields the header, the five placement records and the end record.
    ASSERT_EQ(records.size(), 7u);
    const TEmfRecord& h = records[0];
    EXPECT_EQ(h.Type, EMR_HEADER);
    EXPECT_EQ(h.U32(40), 0x464D4520u);
    // The header states the total size and the record count, both of which depend on everything
    // written after it, so they are compared with the finished output.
    EXPECT_EQ(h.U32(48), c.Emf.size());
    EXPECT_EQ(h.U32(52), records.size());
    // A reference device of exactly 96 pixels per inch, and a frame of 400 by 200 such pixels.
    EXPECT_DOUBLE_EQ(h.I32(72) / (h.I32(80) / 25.4), 96.0);
    EXPECT_EQ(h.I32(24), 0);
    EXPECT_EQ(h.I32(32), 10583); // 400 * 2540 / 96, in 0.01 mm
    // 200 * 2540 / 96 is 5291.67, so the frame is rounded to the nearest hundredth of a millimetre
    // and not cut off.
    EXPECT_EQ(h.I32(36), 5292);
    EXPECT_EQ(Types(records), (std::vector<uint32_t>{EMR_HEADER, EMR_SETMAPMODE, EMR_SETWINDOWORGEX, EMR_SETWINDOWEXTEX,
                                                     EMR_SETVIEWPORTORGEX, EMR_SETVIEWPORTEXTEX, EMR_EOF}));
    EXPECT_EQ(records[1].U32(8), 8u); // MM_ANISOTROPIC
    // The window origin is the box's left and top and the window extent its size in units.
    // Together with a viewport of the natural size, this maps x -10 to pixel 0 and x 190 to pixel
    // 400.
    EXPECT_EQ(records[2].I32(8), -10);
    EXPECT_EQ(records[2].I32(12), 20);
    EXPECT_EQ(records[3].I32(8), 200);
    EXPECT_EQ(records[3].I32(12), 100);
    EXPECT_EQ(records[5].I32(8), 400);
    EXPECT_EQ(records[5].I32(12), 200);
}

TEST(WmfConversion, NaturalSize)
{
    struct TCase {
        const char* Name;
        std::vector<uint8_t> File;
        int32_t Width, Height;
    };
    // Extents and origins are stored y first, so {1000, 9000} is a window 9000 wide and 1000 high.
    TWmfWriter bigWindow, tallWindow, smallWindow, flipped, noWindow, nothing;
    bigWindow.Record(META_SETWINDOWORG, {0, 0}).Record(META_SETWINDOWEXT, {1000, 9000});
    // Scaling to the 4096 cap keeps the proportions and drops the fraction: 7001 * 4096 / 30000 is
    // 955.87 and gives 955. Sizes from a placeable box round halves to even instead, 2.5 to 2 and
    // 3.5 to 4.
    tallWindow.Record(META_SETWINDOWEXT, {30000, 7001});
    // The extent comes before the origin here and after it in bigWindow, so the size must not
    // depend on their order.
    smallWindow.Record(META_SETWINDOWEXT, {30, 50}).Record(META_SETWINDOWORG, {5, 5});
    flipped.Record(META_SETWINDOWEXT, {-300, 200});
    // With no window the size is taken from the drawing: from (20, 10) to (120, 70) is 100 by 60.
    noWindow.Record(META_MOVETO, {10, 20}).Record(META_LINETO, {70, 120});
    TWmfWriter inches;
    // Ten inches wide and five high, at 100 units per inch. The y extent is negative because this
    // mapping mode runs upwards, and the size must still come out positive.
    inches.Record(META_SETMAPMODE, {4}).Record(META_RECTANGLE, {-500, 1000, 0, 0}); // MM_LOENGLISH, y up
    const TCase cases[] = {
        {"placeable in twips", TWmfWriter().Placeable(0, 0, 1440, 720, 1440).Bytes(), 96, 48},
        {"placeable, halves round to even", TWmfWriter().Placeable(0, 0, 5, 7, 192).Bytes(), 2, 4},
        {"placeable box given upside down", TWmfWriter().Placeable(100, 100, 0, 0, 96).Bytes(), 100, 100},
        {"placeable without units per inch takes twips", TWmfWriter().Placeable(0, 0, 2880, 1440, 0).Bytes(), 192, 96},
        {"placeable empty box", TWmfWriter().Placeable(5, 5, 5, 9, 96).Bytes(), 0, 4},
        {"window extent as pixels", smallWindow.Bytes(), 50, 30},
        {"window wider than the cap is scaled down", bigWindow.Bytes(), 4096, 455},
        {"window taller than the cap is scaled down", tallWindow.Bytes(), 955, 4096},
        {"negative extent", flipped.Bytes(), 200, 300},
        {"no window: what the records draw", noWindow.Bytes(), 100, 60},
        {"no window and nothing drawn", nothing.Bytes(), 0, 0},
        {"no window, drawn in hundredths of an inch", inches.Bytes(), 96 * 10, 96 * 5},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto out = Convert(c.File);
        EXPECT_EQ(out.Width, c.Width);
        EXPECT_EQ(out.Height, c.Height);
    }
}

TEST(WmfConversion, RefusesWhatIsNotAMetafileHeader)
{
    const std::vector<uint8_t> good = TWmfWriter().Bytes();
    struct TCase {
        const char* Name;
        std::vector<uint8_t> File;
    };
    std::vector<uint8_t> badType = good, badHeaderSize = good, placeableCut = TWmfWriter().Placeable(0, 0, 9, 9, 96).Bytes();
    // The first word is the metafile type, for which the format allows 1 and 2.
    badType[0] = 3;
    // The second word is the header's own length in words, which is 9, or 18 bytes. That is also
    // why the "short" case keeps 17 bytes.
    badHeaderSize[2] = 8;
    // The placeable header takes 22 bytes, so 30 leaves only 8 of the 18 that the standard header
    // needs.
    placeableCut.resize(30);
    const TCase cases[] = {
        {"empty", {}},
        {"short", std::vector<uint8_t>(good.begin(), good.begin() + 17)},
        {"type 3", badType},
        {"header of 8 words", badHeaderSize},
        {"placeable header then nothing whole", placeableCut},
        {"text", std::vector<uint8_t>({'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!', '!', '!',
                                       '!', '!', '!', '!'})},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        mf::TWmfConversion out;
        EXPECT_FALSE(mf::ConvertWmfToEmf(c.File.data(), c.File.size(), out));
        // The quick probe has to agree with the converter on each refused input, and the check
        // after the loop keeps it from passing by refusing everything.
        EXPECT_FALSE(mf::LooksLikeWmf(c.File.data(), c.File.size()));
    }
    EXPECT_TRUE(mf::LooksLikeWmf(good.data(), good.size()));
}

TEST(WmfConversion, DamagedOrCutOffRecordsEndTheConversionKeepingWhatCameBefore)
{
    TWmfWriter w;
    w.Placeable(0, 0, 100, 100, 96).Record(META_RECTANGLE, {50, 40, 10, 0});
    // The later variants are built on copies of w, so each holds the same good rectangle ahead of
    // its damage.
    const std::vector<uint8_t> whole = w.Bytes();
    struct TCase {
        const char* Name;
        std::vector<uint8_t> File;
    };
    TWmfWriter zeroSize = w, pastEnd = w;
    // Raw record heads are a 32-bit size in words followed by the function number, low byte first.
    // A size of zero gives no way to reach the next record, so the rectangle appended after it
    // must not appear in the output.
    zeroSize.RawBytes({0, 0, 0, 0, 0x1B, 0x04}).Record(META_RECTANGLE, {1, 1, 0, 0});
    // Claims 0xFFFF words where only eight bytes are present.
    pastEnd.RawBytes({0xFF, 0xFF, 0, 0, 0x1B, 0x04, 0, 0});
    // The closing record is six bytes long, so cutting four from the file leaves two, too few even
    // for a record's size field.
    const TCase cases[] = {
        {"cut inside the next record", std::vector<uint8_t>(whole.begin(), whole.end() - 4)},
        {"no end-of-file record", w.Bytes(false)},
        {"record of size zero", zeroSize.Bytes()},
        {"record reaching past the end", pastEnd.Bytes(false)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto out = Convert(c.File);
        EXPECT_TRUE(out.Truncated);
        // Exactly one rectangle: the good record before the damage survives, and nothing from the
        // damaged record or behind it gets in.
        EXPECT_EQ(Types(Body(out)), std::vector<uint32_t>{EMR_RECTANGLE});
        const auto records = EmfRecords(out.Emf);
        // Even a conversion that stops early has to close its output, so the result remains a
        // complete enhanced metafile.
        EXPECT_EQ(records.back().Type, EMR_EOF);
    }
    EXPECT_FALSE(Convert(whole).Truncated);
}

TEST(WmfConversion, ObjectsTakeTheLowestFreeSlot)
{
    TWmfWriter w;
    TWords pen, brush, palette;
    // A pen is style, width, an unused y width and the colour. A brush is style, colour and hatch.
    Append(pen, {0, 3, 0});
    AppendColor(pen, 0x0000FF);
    Append(brush, {0});
    AppendColor(brush, 0x00FF00);
    Append(brush, {0});
    // The palette has one entry, its four bytes packed into two words: red 0x10, green 0x20, blue
    // 0x30 and a zero flag byte.
    Append(palette, {0x300, 1, 0x2010, 0x0030});
    // The file never states slot numbers on creation; they follow from the order of creates and
    // deletes. The converter must therefore count slots as a classic player does, including the
    // palette that produces no record, or later selects would pick the wrong object.
    w.Record(META_CREATEPENINDIRECT, pen)        // slot 0
        .Record(META_CREATEBRUSHINDIRECT, brush) // slot 1
        .Record(META_CREATEPALETTE, palette)     // slot 2, no EMF object
        .Record(META_DELETEOBJECT, {0})
        .Record(META_CREATEFONTINDIRECT, Font(-12, 0, "Arial")) // slot 0 again
        .Record(META_CREATEPENINDIRECT, pen)                    // slot 3
        .Record(META_SELECTOBJECT, {0})
        .Record(META_SELECTOBJECT, {3})
        .Record(META_SELECTOBJECT, {2})  // a palette selects nothing in EMF
        .Record(META_SELECTOBJECT, {9})  // never created
        .Record(META_DELETEOBJECT, {2})
        .Record(META_DELETEOBJECT, {2})  // already free
        .Record(META_DELETEOBJECT, {3})  // slots 2 and 3 free now
        .Record(META_CREATEBRUSHINDIRECT, brush); // takes 2
    const auto body = Body(Convert(w.Bytes()));
    ASSERT_EQ(Types(body), (std::vector<uint32_t>{EMR_CREATEPEN, EMR_CREATEBRUSHINDIRECT, EMR_DELETEOBJECT,
                                                  EMR_EXTCREATEFONTINDIRECTW, EMR_CREATEPEN, EMR_SELECTOBJECT,
                                                  EMR_SELECTOBJECT, EMR_DELETEOBJECT, EMR_CREATEBRUSHINDIRECT}));
    std::vector<uint32_t> indices;
    for (const TEmfRecord& r : body)
        indices.push_back(r.U32(8));
    // An enhanced index is the slot plus one, because index 0 is reserved for the metafile itself.
    // In order: pen 1, brush 2, delete 1, font 1, pen 4, select 1, select 4, delete 4 and the last
    // brush 3. The palette's slot 2 leaves no index until that brush takes it over.
    EXPECT_EQ(indices, (std::vector<uint32_t>{1, 2, 1, 1, 4, 1, 4, 4, 3}));
    // The pen keeps its style, width and colour.
    EXPECT_EQ(body[0].U32(12), 0u);
    EXPECT_EQ(body[0].I32(16), 3);
    EXPECT_EQ(body[0].U32(24), 0x0000FFu);
    EXPECT_EQ(body[3].I32(12), -12);
    // The wide LOGFONT starts at offset 12 and its face name 28 bytes into it.
    EXPECT_EQ(body[3].U16(12 + 28), 'A');
}

TEST(WmfConversion, TextBecomesUnicodeWithItsSpacingAndRectangle)
{
    TWords ext;
    // The order is y, x, byte count, options and then a rectangle as left, top, right, bottom. The
    // rectangle is present because the options ask for clipping. The string and one spacing value
    // per byte follow.
    Append(ext, {30, 20, 3, 4 /*ETO_CLIPPED*/, 1, 2, 60, 40});
    AppendBytes(ext, {'a', 0x80, 'c'});
    Append(ext, {7, 8, 9});
    TWords plain;
    // TEXTOUT puts its position after the string, again y before x, so this text stands at x 12, y
    // 11.
    Append(plain, {2});
    AppendString(plain, "hi");
    Append(plain, {11, 12});
    TWmfWriter w;
    w.Record(META_CREATEFONTINDIRECT, Font(-10, 0, "Arial"))
        .Record(META_SELECTOBJECT, {0})
        .Record(META_SETTEXTCHAREXTRA, {2})
        .Record(META_EXTTEXTOUT, ext)
        .Record(META_TEXTOUT, plain);
    const auto body = Body(Convert(w.Bytes()));
    ASSERT_EQ(Types(body), (std::vector<uint32_t>{EMR_EXTCREATEFONTINDIRECTW, EMR_SELECTOBJECT, EMR_COMMENT,
                                                  EMR_EXTTEXTOUTW, EMR_EXTTEXTOUTW}));
    // The character extra, which EMF has no record for, goes to the player in a comment.
    EXPECT_EQ((std::vector<uint32_t>{body[2].U32(8), body[2].U32(12), body[2].U32(16)}),
              (std::vector<uint32_t>{8, mf::CharExtraCommentId, 2}));
    const TEmfRecord& t = body[3];
    EXPECT_EQ(t.I32(36), 20); // reference point x, y
    EXPECT_EQ(t.I32(40), 30);
    ASSERT_EQ(t.U32(44), 3u);
    EXPECT_EQ(t.U32(52), 4u);
    EXPECT_EQ((std::vector<int32_t>{t.I32(56), t.I32(60), t.I32(64), t.I32(68)}), (std::vector<int32_t>{1, 2, 60, 40}));
    // Both offsets count from the start of the record. Byte 0x80 becomes U+20AC, since character
    // set 0 is read as the western code page.
    const uint32_t offString = t.U32(48), offDx = t.U32(72);
    EXPECT_EQ((std::vector<uint16_t>{t.U16(offString), t.U16(offString + 2), t.U16(offString + 4)}),
              (std::vector<uint16_t>{'a', 0x20AC, 'c'}));
    ASSERT_NE(offDx, 0u);
    // Spacing given with the text takes the extra at once.
    EXPECT_EQ((std::vector<int32_t>{t.I32(offDx), t.I32(offDx + 4), t.I32(offDx + 8)}), (std::vector<int32_t>{9, 10, 11}));
    const TEmfRecord& p = body[4];
    EXPECT_EQ(p.I32(36), 12);
    EXPECT_EQ(p.I32(40), 11);
    EXPECT_EQ(p.U32(44), 2u);
    EXPECT_EQ(p.U16(p.U32(48)), 'h');
}

TEST(WmfConversion, MappingRecordsFollowTheDeviceContextState)
{
    TWmfWriter placed, plain;
    // Both files get the same records and differ only in the placeable header added below. The
    // origin starts at x 20, y 10, because y is stored first.
    for (TWmfWriter* w : {&placed, &plain})
        w->Record(META_SETWINDOWORG, {10, 20})
            .Record(META_SAVEDC, {})
            .Record(META_OFFSETWINDOWORG, {5, 7})
            .Record(META_SETVIEWPORTEXT, {50, 60})
            .Record(META_SETVIEWPORTORG, {1, 2})
            .Record(META_RESTOREDC, {1}) // absolute level 1
            .Record(META_OFFSETWINDOWORG, {1, 1});
    placed.Placeable(0, 0, 100, 100, 96);
    // With a placeable header the file's own viewport records must vanish, as they would undo the
    // placement that maps the box onto the natural size.
    const auto placedBody = Body(Convert(placed.Bytes()));
    // The viewport belongs to the placement; offsets become absolute origins; level 1 is one back.
    ASSERT_EQ(Types(placedBody), (std::vector<uint32_t>{EMR_SETWINDOWORGEX, EMR_SAVEDC, EMR_SETWINDOWORGEX,
                                                        EMR_RESTOREDC, EMR_SETWINDOWORGEX}));
    // The offset of x 7, y 5 is added to the saved origin: 20 + 7 and 10 + 5.
    EXPECT_EQ(placedBody[2].I32(8), 27);
    EXPECT_EQ(placedBody[2].I32(12), 15);
    // A positive RESTOREDC names an absolute level. With one state saved, level 1 is the most
    // recent, which the enhanced record expresses as -1.
    EXPECT_EQ(placedBody[3].I32(8), -1);
    // The offset after the restore starts from the saved 20 and 10, not from 27 and 15. This shows
    // that the converter restores its own copy of the origin along with the device context.
    EXPECT_EQ(placedBody[4].I32(8), 21);
    EXPECT_EQ(placedBody[4].I32(12), 11);
    // Without a placeable header the file's own viewport records have to come through, one of
    // each.
    plain.Record(META_SETWINDOWEXT, {10, 10});
    const auto plainTypes = Types(Body(Convert(plain.Bytes())));
    EXPECT_EQ(std::count(plainTypes.begin(), plainTypes.end(), EMR_SETVIEWPORTEXTEX), 1);
    EXPECT_EQ(std::count(plainTypes.begin(), plainTypes.end(), EMR_SETVIEWPORTORGEX), 1);
}

TEST(WmfConversion, RegionsFillInLogicalUnitsAndClipInDeviceUnits)
{
    TWords brush;
    Append(brush, {0});
    AppendColor(brush, 0x123456);
    Append(brush, {0});
    TWmfWriter w;
    // Slot 0 is the region and slot 1 the brush. Regions create no enhanced object: their
    // rectangles are copied into each record that uses them, so CREATEREGION and its delete leave
    // nothing in the list below.
    w.Placeable(0, 0, 200, 100, 192) // half a pixel per unit
        .Record(META_CREATEREGION, Region({{10, 20, 30, 40}, {10, 40, 50, 60}}))
        .Record(META_CREATEBRUSHINDIRECT, brush)
        .Record(META_FILLREGION, {0, 1})
        .Record(META_SELECTCLIPREGION, {0})
        .Record(0x0429, {0, 1, 3, 4}) // FRAMEREGION, 4 wide and 3 high
        .Record(META_INVERTREGION, {0})
        .Record(0x012B, {0})    // PAINTREGION
        .Record(META_FILLREGION, {1, 1}) // a brush is no region
        .Record(META_FILLREGION, {0, 0}) // nor a region a brush
        .Record(META_DELETEOBJECT, {0})
        .Record(META_SELECTCLIPREGION, {0}); // an empty slot: clipping off
    const auto body = Body(Convert(w.Bytes()));
    // Types 72, 73 and 74 are FRAMERGN, INVERTRGN and PAINTRGN. The two fills that name an object
    // of the wrong kind write nothing.
    ASSERT_EQ(Types(body), (std::vector<uint32_t>{EMR_CREATEBRUSHINDIRECT, EMR_FILLRGN, EMR_EXTSELECTCLIPRGN, 72, 73,
                                                  74, EMR_EXTSELECTCLIPRGN}));
    const TEmfRecord& frame = body[3];
    EXPECT_EQ(frame.U32(28), 2u);
    EXPECT_EQ(frame.I32(32), 4);
    EXPECT_EQ(frame.I32(36), 3);
    // Region data starts at offset 40 in this record, 28 in the invert and paint records and 32 in
    // the fill. The rectangles follow its 32-byte header.
    EXPECT_EQ(frame.I32(40 + 32), 10); // the first rectangle, still in logical units
    EXPECT_EQ(body[4].U32(24), 64u);
    EXPECT_EQ(body[5].I32(28 + 32 + 4), 20);
    const TEmfRecord& fill = body[1];
    // A 32-byte region header and two rectangles of 16 bytes each.
    EXPECT_EQ(fill.U32(24), 32u + 32u);
    EXPECT_EQ(fill.U32(28), 2u); // brush slot 1
    EXPECT_EQ(fill.U32(32 + 8), 2u);
    EXPECT_EQ((std::vector<int32_t>{fill.I32(64), fill.I32(68), fill.I32(72), fill.I32(76)}),
              (std::vector<int32_t>{10, 20, 30, 40}));
    const TEmfRecord& clip = body[2];
    EXPECT_EQ(clip.U32(12), 5u); // RGN_COPY
    // The clip region is stated in device units, so the converter maps it through the window and
    // viewport: at half a pixel per unit 10, 20, 30, 40 becomes 5, 10, 15, 20.
    EXPECT_EQ((std::vector<int32_t>{clip.I32(48), clip.I32(52), clip.I32(56), clip.I32(60)}),
              (std::vector<int32_t>{5, 10, 15, 20}));
    // No region data in a copy-mode record means the clipping is removed.
    EXPECT_EQ(body[6].U32(8), 0u);
}

TEST(WmfConversion, BitmapsKeepTheirBitsAndGetColours)
{
    // A 2 by 1 DIB of 1 bit with palette indices, resolved through the selected palette.
    TWords stretch;
    // After the raster operation and colour usage come source height, width, y and x, then
    // destination height, width, y and x: 20 by 10 at x 4, y 3.
    Append(stretch, {0x0020, 0x00CC, 1 /*DIB_PAL_COLORS*/, 1, 2, 0, 0, 10, 20, 3, 4});
    // A 40-byte header, then a colour table of two 16-bit palette indices, 1 and 0, then a single
    // row padded to four bytes.
    std::vector<uint8_t> dib = {40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x40, 0, 0, 0};
    AppendBytes(stretch, dib);
    TWords palette;
    Append(palette, {0x300, 2, 0x2010, 0x0030, 0x5040, 0x0060});
    // The old device-dependent form: a 3 by 2 monochrome bitmap in the text and background colours.
    TWords blt;
    // Eight words of raster operation and geometry come first. The bitmap follows: type, width 3,
    // height 2, 2 bytes per row, and one word holding plane count and bits per pixel. Its rows are
    // 0xA0 and 0x40.
    Append(blt, {0x0020, 0x00CC, 0, 0, 2, 3, 7, 8, 0, 3, 2, 2, 0x0101});
    Append(blt, {0x00A0, 0x0040});
    TWmfWriter w;
    TWords text, back;
    AppendColor(text, 0x0000FF);
    AppendColor(back, 0x00FF00);
    // Order matters here. The palette must be selected before the DIB that refers to it, and the
    // text and background colours set before the monochrome bitmap, since each is resolved from
    // the state at the moment of drawing.
    w.Record(META_CREATEPALETTE, palette)
        .Record(META_SELECTPALETTE, {0})
        .Record(META_STRETCHDIB, stretch)
        .Record(META_SETTEXTCOLOR, text)
        .Record(META_SETBKCOLOR, back)
        .Record(META_BITBLT, blt)
        .Record(META_DIBBITBLT, {0x0062, 0x00FF, 0, 0, 0, 5, 6, 7, 8}); // WHITENESS, no bitmap
    const auto body = Body(Convert(w.Bytes()));
    ASSERT_EQ(Types(body), (std::vector<uint32_t>{EMR_STRETCHDIBITS, EMR_SETTEXTCOLOR, 25, EMR_BITBLT, EMR_BITBLT}));
    const TEmfRecord& s = body[0];
    EXPECT_EQ((std::vector<int32_t>{s.I32(24), s.I32(28), s.I32(40), s.I32(44), s.I32(72), s.I32(76)}),
              (std::vector<int32_t>{4, 3, 2, 1, 20, 10}));
    EXPECT_EQ(s.U32(64), 0u); // resolved to RGB colours
    EXPECT_EQ(s.U32(68), 0x00CC0020u);
    const uint32_t offBmi = s.U32(48), cbBmi = s.U32(52), offBits = s.U32(56), cbBits = s.U32(60);
    // The table grows from two 16-bit indices to two four-byte colours, giving 40 + 8 bytes.
    EXPECT_EQ(cbBmi, 48u);
    EXPECT_EQ(cbBits, 4u);
    // Entry 0 named palette index 1, entry 1 index 0; RGBQUADs are blue, green, red.
    EXPECT_EQ(s.U32(offBmi + 40), 0x00405060u);
    EXPECT_EQ(s.U32(offBmi + 44), 0x00102030u);
    EXPECT_EQ(s.Bytes[offBits], 0x40);
    const TEmfRecord& b = body[3];
    EXPECT_EQ((std::vector<int32_t>{b.I32(24), b.I32(28), b.I32(32), b.I32(36)}), (std::vector<int32_t>{8, 7, 3, 2}));
    ASSERT_EQ(b.U32(88), 40u + 8u);
    const uint32_t bmi = b.U32(84);
    // Device bitmaps store the top row first while a DIB of positive height starts at the bottom,
    // so the height is made negative and the rows need not be reordered.
    EXPECT_EQ(b.I32(bmi + 8), -2); // rows stay top-down
    // COLORREF keeps red in the low byte and RGBQUAD keeps blue there, so 0x0000FF turns into
    // 0x00FF0000.
    EXPECT_EQ(b.U32(bmi + 40), 0x00FF0000u); // bit 0: the text colour, red
    EXPECT_EQ(b.U32(bmi + 44), 0x0000FF00u);
    EXPECT_EQ(b.U32(96), 8u); // two rows of four bytes
    EXPECT_EQ(b.Bytes[b.U32(92)], 0xA0);
    // The second row moves from byte 2 of the source to byte 4, because DIB rows are padded to
    // four bytes and the old ones to two.
    EXPECT_EQ(b.Bytes[b.U32(92) + 4], 0x40);
    const TEmfRecord& pat = body[4];
    EXPECT_EQ(pat.U32(40), 0x00FF0062u);
    // A blit without a source carries no bitmap header at all; only the rectangle and the raster
    // operation remain.
    EXPECT_EQ(pat.U32(88), 0u);
    EXPECT_EQ((std::vector<int32_t>{pat.I32(24), pat.I32(28), pat.I32(32), pat.I32(36)}),
              (std::vector<int32_t>{8, 7, 6, 5}));
}

TEST(WmfConversion, ShapesKeepTheirCoordinates)
{
    TWords polygon, polyPolygon;
    Append(polygon, {3, 1, 2, -3, 4, 5, -6});
    // Two polygons with 1 and 2 points, then all the points in one list: (7, 8), (9, 10) and (11,
    // 12).
    Append(polyPolygon, {2, 1, 2, 7, 8, 9, 10, 11, 12});
    TWmfWriter w;
    w.Record(META_POLYGON, polygon)
        .Record(META_POLYPOLYGON, polyPolygon)
        .Record(META_RECTANGLE, {40, 30, -20, -10})
        .Record(META_LINETO, {-5, 6})
        .Record(META_ESCAPE, {15, 2, 0x4142})
        .Record(META_SETRELABS, {1})
        .Record(0x0999, {1, 2, 3}); // unknown
    const auto body = Body(Convert(w.Bytes()));
    // The escape, the SETRELABS and the unknown function leave no record, and the shapes keep
    // their order.
    ASSERT_EQ(Types(body), (std::vector<uint32_t>{EMR_POLYGON16, EMR_POLYPOLYGON16, EMR_RECTANGLE, EMR_LINETO}));
    EXPECT_EQ(body[0].U32(24), 3u);
    // Points start at offset 28 with four bytes each, so 32 is the second point's x and 38 the
    // third point's y. The cast restores the sign of the 16-bit value.
    EXPECT_EQ(static_cast<int16_t>(body[0].U16(32)), -3);
    EXPECT_EQ(static_cast<int16_t>(body[0].U16(38)), -6);
    EXPECT_EQ(body[1].U32(24), 2u);
    EXPECT_EQ(body[1].U32(28), 3u);
    EXPECT_EQ(body[1].U32(32), 1u);
    EXPECT_EQ(body[1].U32(36), 2u);
    // The two counts at 32 and 36 put the points at 40, so 40 + 4 is the x of the second one.
    EXPECT_EQ(body[1].U16(40 + 4), 9);
    EXPECT_EQ((std::vector<int32_t>{body[2].I32(8), body[2].I32(12), body[2].I32(16), body[2].I32(20)}),
              (std::vector<int32_t>{-10, -20, 30, 40}));
    EXPECT_EQ(body[3].I32(8), 6);
    EXPECT_EQ(body[3].I32(12), -5);
}

TEST(WmfConversion, CountsThatOverrunTheirRecordAreSkipped)
{
    TWords polygon, polyPolygon, text;
    // Each count promises more than its record holds: 1000 points with one present, 60000 in the
    // second polygon, and 500 characters with two. The SELECTOBJECT and RECTANGLE below lack
    // parameters instead.
    Append(polygon, {1000, 1, 2});
    Append(polyPolygon, {2, 1, 60000, 1, 2});
    Append(text, {500, 0x4142});
    TWmfWriter w;
    w.Record(META_POLYGON, polygon)
        .Record(META_POLYPOLYGON, polyPolygon)
        .Record(META_TEXTOUT, text)
        .Record(META_SELECTOBJECT, {})
        .Record(META_RECTANGLE, {1, 2})
        .Record(META_LINETO, {3, 4});
    const auto out = Convert(w.Bytes());
    // Unlike a bad record size, a bad count leaves the way to the next record intact. Only the
    // faulty record is dropped, the LINETO still comes through, and the result does not count as
    // truncated.
    EXPECT_FALSE(out.Truncated);
    EXPECT_EQ(Types(Body(out)), std::vector<uint32_t>{EMR_LINETO});
}

TEST(WmfConversion, RecordCountIsCapped)
{
    std::vector<uint8_t> records;
    for (uint64_t i = 0; i < mf::MaxWmfRecords + 10; ++i) {
        // The smallest possible record: three words in all, two for the size and one for the
        // function, with no parameters.
        TWmfWriter::Put32(records, 3);
        TWmfWriter::Put16(records, META_SAVEDC);
    }
    const auto out = Convert(TWmfWriter().RawBytes(records).Bytes());
    EXPECT_TRUE(out.Truncated);
    // The 4096 bytes leave room beyond the cap for what is written around the records, such as the
    // closing one.
    EXPECT_LE(out.Emf.size(), mf::MaxConvertedBytes + 4096);
}

TEST(WmfConversion, OutputSizeIsCapped)
{
    // One region of many rectangles, filled over and over: each fill repeats all of them.
    std::vector<std::array<int16_t, 4>> rects;
    // One-unit strips stacked on each other. The largest bottom, 20000, still fits in 16 bits.
    for (int16_t i = 0; i < 20000; ++i)
        rects.push_back({0, i, 1, static_cast<int16_t>(i + 1)});
    TWords brush;
    Append(brush, {0, 0, 0, 0});
    TWmfWriter w;
    w.Record(META_CREATEREGION, Region(rects)).Record(META_CREATEBRUSHINDIRECT, brush);
    // Each fill is tiny in the input, but its output repeats 20000 rectangles of 16 bytes, about
    // 320 KB. A thousand fills would make some 320 MB, so a cap on input size or record count
    // alone would not hold this back.
    for (int i = 0; i < 1000; ++i)
        w.Record(META_FILLREGION, {0, 1});
    const auto out = Convert(w.Bytes());
    EXPECT_TRUE(out.Truncated);
    EXPECT_LE(out.Emf.size(), mf::MaxConvertedBytes + 4096);
    const auto records = EmfRecords(out.Emf);
    EXPECT_EQ(records.back().Type, EMR_EOF);
    // Stopping at the cap must still leave a header whose size matches the output.
    EXPECT_EQ(records.front().U32(48), out.Emf.size());
}

TEST(WmfConversion, TextIsDecodedInTheCodePageOfTheFontsCharacterSet)
{
    struct TCase {
        const char* Name;
        uint8_t CharSet;
        std::vector<uint8_t> Bytes;
        std::vector<uint16_t> Text;
        // With an extra of 1, the first byte's spacing of 10 becomes 11. A double-byte character
        // gets the extra once and not per byte: 10 + 11 + 1 is 22, and the 'a' after it gets 12 +
        // 1. A lead byte with no second byte turns into U+FFFD and keeps its own spacing.
        std::vector<int32_t> Dx; // from 10, 11, 12, ... per byte, plus one of character extra
    };
    const TCase cases[] = {
        {"western", 0, {'A', 0x80, 0xE9}, {'A', 0x20AC, 0xE9}, {11, 12, 13}},
        {"cyrillic", 204, {0xC0, 0xE1}, {0x0410, 0x0431}, {11, 12}},
        {"greek", 161, {0xC1, 'x'}, {0x0391, 'x'}, {11, 12}},
        {"central european", 238, {0x8A, 0xB9}, {0x0160, 0x0105}, {11, 12}},
        {"symbol keeps its bytes", 2, {0x61, 0xB4}, {0x61, 0xB4}, {11, 12}},
        // A double-byte character takes the spacing of both its bytes.
        {"shift-jis", 128, {0x82, 0xA0, 'a'}, {0x3042, 'a'}, {10 + 11 + 1, 13}},
        {"shift-jis lead byte at the end", 128, {'a', 0x82}, {'a', 0xFFFD}, {11, 12}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TWords ext;
        // Options of 0 mean that no rectangle follows, so the string starts right after them.
        Append(ext, {0, 0, static_cast<int>(c.Bytes.size()), 0});
        AppendBytes(ext, c.Bytes);
        for (size_t i = 0; i < c.Bytes.size(); ++i)
            ext.push_back(static_cast<uint16_t>(10 + i));
        TWmfWriter w;
        w.Record(META_CREATEFONTINDIRECT, Font(-10, c.CharSet, "Arial"))
            .Record(META_SELECTOBJECT, {0})
            .Record(META_SETTEXTCHAREXTRA, {1})
            .Record(META_EXTTEXTOUT, ext);
        const auto body = Body(Convert(w.Bytes()));
        // Font, select, the character extra's comment and the text, which is therefore record 3.
        ASSERT_EQ(body.size(), 4u);
        const TEmfRecord& t = body[3];
        ASSERT_EQ(t.U32(44), c.Text.size());
        std::vector<uint16_t> text;
        std::vector<int32_t> dx;
        for (size_t i = 0; i < c.Text.size(); ++i) {
            text.push_back(t.U16(t.U32(48) + 2 * i));
            dx.push_back(t.I32(t.U32(72) + 4 * i));
        }
        EXPECT_EQ(text, c.Text);
        EXPECT_EQ(dx, c.Dx);
    }
}

namespace {

// Plays a conversion at its natural size times scale onto white; colours as 0xRRGGBB.
QImage Render(const std::vector<uint8_t>& wmf, int scale = 1)
{
    // The image has exactly the natural size times scale, so at scale 1 a test's pixel coordinates
    // are the converted picture's own.
    const auto c = Convert(wmf);
    QImage image(c.Width * scale, c.Height * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    mf::PlayEmf(c.Emf.data(), c.Emf.size(), image, QRectF(0, 0, image.width(), image.height()), image.rect());
    return image;
}

// Drops the alpha byte. Red is the high byte here but the low one in the colours written to a
// file, so a brush of 0x0000FF reads back as 0xFF0000.
uint32_t Rgb(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

TWords SolidBrush(uint32_t colorRef)
{
    TWords w;
    Append(w, {0});
    AppendColor(w, colorRef);
    Append(w, {0});
    return w;
}
// Style 5 is the null pen. Shapes drawn with it show only their brush.
TWords NullPen()
{
    TWords w;
    Append(w, {5, 0, 0, 0, 0});
    return w;
}
TWords PatBlt(int x, int y, int w, int h)
{
    TWords p;
    AppendColor(p, 0xF00021); // PATCOPY
    Append(p, {h, w, y, x});
    return p;
}

} // namespace

// What a converted picture looks like once played: the parts only pixels show.
TEST(WmfPlayback, ReusedSlotsSelectTheObjectCreatedLast)
{
    TWmfWriter w;
    // The deleted red brush frees slot 0 for the blue one. If the converter had appended the blue
    // brush instead, selecting 0 would not paint the left half blue.
    w.Placeable(0, 0, 40, 20, 96)
        .Record(META_CREATEBRUSHINDIRECT, SolidBrush(0x0000FF)) // red, slot 0
        .Record(META_CREATEBRUSHINDIRECT, SolidBrush(0x00FF00)) // green, slot 1
        .Record(META_DELETEOBJECT, {0})
        .Record(META_CREATEBRUSHINDIRECT, SolidBrush(0xFF0000)) // blue, slot 0 again
        .Record(META_CREATEPENINDIRECT, NullPen())               // slot 2
        .Record(META_SELECTOBJECT, {2})
        .Record(META_SELECTOBJECT, {0})
        .Record(META_PATBLT, PatBlt(0, 0, 20, 20))
        .Record(META_SELECTOBJECT, {1})
        .Record(META_RECTANGLE, {20, 40, 0, 20});
    const QImage image = Render(w.Bytes());
    // Blue, written as 0xFF0000 in the file.
    EXPECT_EQ(Rgb(image, 10, 10), 0x0000FFu);
    EXPECT_EQ(Rgb(image, 30, 10), 0x00FF00u);
}

TEST(WmfPlayback, PlacementScalesAndFlipsTheFilesOwnWindow)
{
    // A 100 by 50 pixel picture whose window runs y upwards, drawn at twice its size.
    TWmfWriter w;
    // The window starts at y 150 and runs -50, so y 150 is the top edge of the picture and y 100
    // the bottom one.
    w.Placeable(100, 100, 200, 150, 96)
        .Record(META_SETWINDOWORG, {150, 100})
        .Record(META_SETWINDOWEXT, {-50, 100})
        .Record(META_CREATEBRUSHINDIRECT, SolidBrush(0x0000FF))
        .Record(META_SELECTOBJECT, {0})
        .Record(META_PATBLT, PatBlt(100, 150, 20, -10)); // the top-left corner, 20 by 10 pixels
    const QImage image = Render(w.Bytes(), 2);
    ASSERT_EQ(image.size(), QSize(200, 100));
    EXPECT_EQ(Rgb(image, 1, 1), 0xFF0000u);
    // The patch covers x 100 to 120 and y 150 down to 140, which is 20 by 10 pixels, or 40 by 20
    // at double size. This point lies just inside its far corner, and the next two just outside
    // the right and bottom edges.
    EXPECT_EQ(Rgb(image, 38, 18), 0xFF0000u);
    EXPECT_EQ(Rgb(image, 42, 10), 0xFFFFFFu);
    EXPECT_EQ(Rgb(image, 10, 22), 0xFFFFFFu);
    EXPECT_EQ(Rgb(image, 100, 90), 0xFFFFFFu);
}

TEST(WmfPlayback, RegionsFillAndClipWhereTheyWereDrawn)
{
    // Two units a pixel: the clip must follow the mapping, not take the units as pixels.
    TWmfWriter w;
    w.Placeable(0, 0, 200, 100, 192)
        .Record(META_CREATEREGION, Region({{20, 20, 60, 60}}))     // slot 0
        .Record(META_CREATEBRUSHINDIRECT, SolidBrush(0x0000FF))     // slot 1
        .Record(META_CREATEREGION, Region({{100, 20, 180, 80}}))   // slot 2
        .Record(META_FILLREGION, {0, 1})
        .Record(META_SELECTCLIPREGION, {2})
        .Record(META_SELECTOBJECT, {1})
        .Record(META_PATBLT, PatBlt(0, 0, 200, 100));
    const QImage image = Render(w.Bytes());
    ASSERT_EQ(image.size(), QSize(100, 50));
    EXPECT_EQ(Rgb(image, 20, 20), 0xFF0000u); // filled region, units 40..60
    EXPECT_EQ(Rgb(image, 5, 5), 0xFFFFFFu);
    // The clip of 100 to 180 by 20 to 80 units is 50 to 90 by 10 to 40 pixels. Taken as pixels it
    // would lie right of the 100-pixel image and this point would stay white.
    EXPECT_EQ(Rgb(image, 70, 30), 0xFF0000u); // inside the clip, units 140, 60
    EXPECT_EQ(Rgb(image, 95, 30), 0xFFFFFFu); // right of it
    EXPECT_EQ(Rgb(image, 70, 45), 0xFFFFFFu); // below it
}

TEST(WmfPlayback, BitmapsShowTheirColours)
{
    // 2 by 1 pixels, one bit each, colour table of palette indices 1 and 0; bits 01.
    TWords stretch;
    AppendColor(stretch, 0xCC0020);
    // Usage 1 selects palette indices, then come source 2 by 1 and destination 20 by 10, so each
    // source pixel becomes a block ten pixels wide.
    Append(stretch, {1, 1, 2, 0, 0, 10, 20, 0, 0});
    AppendBytes(stretch, {40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                          0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x40, 0, 0, 0});
    TWords palette;
    Append(palette, {0x300, 2});
    AppendColor(palette, 0x0000FF); // entry 0: red
    AppendColor(palette, 0x00FF00); // entry 1: green
    // 2 by 1 monochrome device bitmap, bits 01: text colour, then background colour.
    TWords blt;
    AppendColor(blt, 0xCC0020);
    // The blit is unscaled, 2 by 1 at x 20, y 10. The bitmap starts after the sixth word, and its
    // last word 0x0040 holds the bits 01 in its first byte.
    Append(blt, {0, 0, 1, 2, 10, 20, 0, 2, 1, 2, 0x0101, 0x0040});
    // One 24-bit pixel put at (30, 2) unscaled.
    TWords toDevice;
    // Colour usage, scan count, first scan, source y and x, height, width, then destination y 2
    // and x 30.
    Append(toDevice, {0, 1, 0, 0, 0, 1, 1, 2, 30});
    AppendBytes(toDevice, {40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                           0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x22, 0x33, 0});
    TWmfWriter w;
    TWords text, back;
    AppendColor(text, 0xFF0000);
    AppendColor(back, 0x00FFFF);
    w.Placeable(0, 0, 40, 20, 96)
        .Record(META_CREATEPALETTE, palette)
        .Record(META_SELECTPALETTE, {0})
        .Record(0x0F43, stretch) // STRETCHDIB into 20 by 10 at the origin
        .Record(META_SETTEXTCOLOR, text)
        .Record(META_SETBKCOLOR, back)
        .Record(META_BITBLT, blt)
        .Record(0x0D33, toDevice); // SETDIBTODEV
    const QImage image = Render(w.Bytes());
    // The three bytes are stored blue, green, red: 0x11, 0x22, 0x33 read as 0x332211.
    EXPECT_EQ(Rgb(image, 30, 2), 0x332211u);
    EXPECT_EQ(Rgb(image, 4, 5), 0x00FF00u);  // bit 0: index 1, green
    EXPECT_EQ(Rgb(image, 15, 5), 0xFF0000u); // bit 1: index 0, red
    EXPECT_EQ(Rgb(image, 20, 10), 0x0000FFu); // text colour, blue
    EXPECT_EQ(Rgb(image, 21, 10), 0xFFFF00u); // background colour, yellow
    EXPECT_EQ(Rgb(image, 25, 15), 0xFFFFFFu);
}

TEST(WmfPlayback, UnsizedPictureIsFramedByWhatItDraws)
{
    // Hundredths of an inch with y upwards, drawn away from the origin.
    TWmfWriter w;
    w.Record(META_SETMAPMODE, {4})
        .Record(META_CREATEBRUSHINDIRECT, SolidBrush(0x0000FF))
        .Record(META_SELECTOBJECT, {0})
        .Record(META_RECTANGLE, {-300, 300, -100, 100});
    const QImage image = Render(w.Bytes());
    ASSERT_EQ(image.size(), QSize(192, 192));
    EXPECT_EQ(Rgb(image, 96, 96), 0xFF0000u);
    // Points near opposite corners show that the frame starts at the rectangle and not at the
    // origin. They stay a few pixels inside to keep clear of the outline.
    EXPECT_EQ(Rgb(image, 3, 3), 0xFF0000u);
    EXPECT_EQ(Rgb(image, 188, 188), 0xFF0000u);
}

TEST(WmfPlayback, CharacterExtraSpacesTextThatCarriesNoSpacing)
{
    // The same four letters with no extra, 6 and then -2 logical units after each; the last
    // letter's extra adds no ink, and saving the state keeps the extra set before it.
    const auto inkRight = [](std::initializer_list<int> extras) {
        TWords text;
        Append(text, {4});
        AppendString(text, "IIII");
        Append(text, {10, 10});
        TWmfWriter w;
        w.Placeable(0, 0, 200, 40, 96)
            .Record(META_SETWINDOWEXT, {40, 200})
            .Record(META_CREATEFONTINDIRECT, Font(-20, 0, "Arial"))
            .Record(META_SELECTOBJECT, {0});
        for (int extra : extras)
            w.Record(META_SETTEXTCHAREXTRA, {extra});
        // The state is saved after the extra is set, so the text is spaced correctly only if the
        // player's saved state carries it.
        w.Record(META_SAVEDC, {}).Record(META_TEXTOUT, text).Record(META_RESTOREDC, {-1});
        const QImage image = Render(w.Bytes());
        int right = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (Rgb(image, x, y) != 0xFFFFFFu)
                    right = std::max(right, x);
        return right;
    };
    const int plain = inkRight({});
    // The text starts at x 10. Ink to the right of that proves something was drawn, without which
    // the comparisons below would mean nothing.
    ASSERT_GT(plain, 10);
    // Letters drawn one by one may land a pixel away from the string drawn whole.
    EXPECT_NEAR(inkRight({6}), plain + 18, 1);
    // The second extra replaces the first and does not add to it: three gaps of -2 make -6.
    EXPECT_NEAR(inkRight({6, -2}), plain - 6, 1);
}

TEST(WmfPlayback, ClassicFilesLeaveOutTheRightAndBottomEdgesOfShapes)
{
    // The default pen is black and one pixel wide; a classic file draws the rectangle 2..10 on
    // the pixels 2 to 9, where an enhanced one keeps the edge at 10.
    TWmfWriter w;
    w.Placeable(0, 0, 20, 20, 96).Record(META_RECTANGLE, {10, 10, 2, 2});
    const std::vector<uint8_t> bytes = w.Bytes();
    // Goes through the public picture and canvas classes instead of calling the player directly,
    // so the classic origin of the file has to survive loading for the edge rule to apply.
    TMetafile picture;
    picture.LoadFromBytes(bytes.data(), bytes.size());
    TBitmap bitmap;
    bitmap.SetHeight(20);
    bitmap.SetWidth(20);
    // The target has the picture's own size, so no scaling blurs which pixel an edge falls on.
    bitmap.Canvas().StretchDraw(Rect(0, 0, 20, 20), &picture);
    // The outline's right and bottom sides lie on pixel 9, and column and row 10 stay white.
    EXPECT_EQ(bitmap.PixelRGB(9, 5), 0x000000u);
    EXPECT_EQ(bitmap.PixelRGB(5, 9), 0x000000u);
    EXPECT_EQ(bitmap.PixelRGB(10, 5), 0xFFFFFFu);
    EXPECT_EQ(bitmap.PixelRGB(5, 10), 0xFFFFFFu);
}

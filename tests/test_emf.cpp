// Enhanced-metafile playback: device-context state pinned pixel by pixel, bitmaps of every
// depth, damaged input, and the shared sample files.
#include "EmfWriter.h"
#include "WmfWriter.h"
#include "formats/metafile/EmfPlayer.h"
#include "formats/metafile/WmfToEmf.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

using namespace emftest;

namespace {

constexpr QRgb Red = 0xFFFF0000, White = 0xFFFFFFFF, Black = 0xFF000000, Blue = 0xFF0000FF, Green = 0xFF00FF00;

QImage Play(const std::vector<uint8_t>& bytes, int w, int h, QRgb background = Red,
            QImage::Format format = QImage::Format_RGB32, QRect clip = QRect())
{
    QImage img(w, h, format);
    img.fill(background);
    mf::PlayEmf(bytes.data(), bytes.size(), img, QRectF(0, 0, w, h), clip.isNull() ? img.rect() : clip);
    return img;
}
QImage Play(const TEmfWriter& w, int width, int height, QRgb background = Red)
{
    return Play(w.Bytes(), width, height, background);
}

QRgb Px(const QImage& img, int x, int y) { return img.pixel(x, y) | 0xFF000000; }

// The smallest rectangle holding every pixel that differs from background.
QRect InkBox(const QImage& img, QRgb background)
{
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (Px(img, x, y) != (background | 0xFF000000))
                box |= QRect(x, y, 1, 1);
    return box;
}

uint32_t Ref(QRgb c) { return qRed(c) | (qGreen(c) << 8) | (qBlue(c) << 16); }

void Pen(TEmfWriter& w, uint32_t index, uint32_t style, int32_t width, QRgb color)
{
    w.Add(EMR_CREATEPEN).U32(index).U32(style).I32(width).I32(0).U32(Ref(color));
    w.Add(EMR_SELECTOBJECT, {static_cast<int32_t>(index)});
}
void Brush(TEmfWriter& w, uint32_t index, uint32_t style, QRgb color, uint32_t hatch = 0)
{
    w.Add(EMR_CREATEBRUSHINDIRECT).U32(index).U32(style).U32(Ref(color)).U32(hatch);
    w.Add(EMR_SELECTOBJECT, {static_cast<int32_t>(index)});
}
void Stock(TEmfWriter& w, uint32_t stock) { w.Add(EMR_SELECTOBJECT).U32(0x80000000u | stock); }
constexpr uint32_t NULL_BRUSH = 5, NULL_PEN = 8, BLACK_BRUSH = 4;

// ---- header

TEST(EmfHeader, ReadsTheWriterFieldsAndRefusesOthers)
{
    TEmfWriter w(30, 20);
    std::vector<uint8_t> bytes = w.Bytes();
    mf::TEmfHeader h;
    ASSERT_TRUE(mf::ReadEmfHeader(bytes.data(), bytes.size(), h));
    EXPECT_EQ(h.FrameRight, 300);
    EXPECT_EQ(h.FrameBottom, 200);
    EXPECT_EQ(h.DeviceWidth, 1000);
    EXPECT_EQ(h.MillimetersWidth, 100);
    EXPECT_EQ(h.Bytes, bytes.size());
    EXPECT_FALSE(mf::ReadEmfHeader(bytes.data(), 87, h));
    bytes[40] = 'X';
    EXPECT_FALSE(mf::ReadEmfHeader(bytes.data(), bytes.size(), h));
    EXPECT_FALSE(mf::ReadEmfHeader(nullptr, 0, h));
}

// ---- shapes and pixel rules

TEST(EmfShapes, RectangleKeepsBothCornersAndShrinksWithoutAPen)
{
    TEmfWriter w(12, 12);
    w.Add(EMR_RECTANGLE, {2, 2, 8, 8}); // default black pen, white brush
    const QImage img = Play(w, 12, 12);
    EXPECT_EQ(InkBox(img, Red), QRect(2, 2, 7, 7));
    EXPECT_EQ(Px(img, 2, 5), Black);
    EXPECT_EQ(Px(img, 8, 5), Black);
    EXPECT_EQ(Px(img, 7, 5), White);
    EXPECT_EQ(Px(img, 4, 4), White);

    TEmfWriter n(12, 12);
    Stock(n, NULL_PEN);
    n.Add(EMR_RECTANGLE, {2, 2, 8, 8});
    // With no pen the filled box is one pixel smaller each way.
    EXPECT_EQ(InkBox(Play(n, 12, 12), Red), QRect(2, 2, 6, 6));

    // The compatible mode of converted classic metafiles leaves the right and bottom edges out.
    for (bool pen : {true, false}) {
        const std::vector<uint8_t> bytes = (pen ? w : n).Bytes();
        QImage img(12, 12, QImage::Format_RGB32);
        img.fill(Red);
        mf::PlayEmf(bytes.data(), bytes.size(), img, QRectF(0, 0, 12, 12), img.rect(), mf::TGraphicsMode::Compatible);
        EXPECT_EQ(InkBox(img, Red), pen ? QRect(2, 2, 6, 6) : QRect(2, 2, 5, 5)) << "pen " << pen;
    }
}

TEST(EmfShapes, PolygonFillModesAndPolyPolygon)
{
    // Two nested squares: alternate leaves the inner one empty, winding (same direction) fills it.
    for (int mode : {1, 2}) {
        TEmfWriter w(20, 20);
        Stock(w, NULL_PEN);
        Stock(w, BLACK_BRUSH);
        w.Add(19, {mode}); // SETPOLYFILLMODE
        auto& r = w.Add(EMR_POLYPOLYGON16).Words({0, 0, 20, 20}).U32(2).U32(8).U32(4).U32(4);
        for (int16_t v : {0, 0, 20, 0, 20, 20, 0, 20, 5, 5, 15, 5, 15, 15, 5, 15})
            r.I16(v);
        const QImage img = Play(w, 20, 20);
        EXPECT_EQ(Px(img, 2, 2), Black);
        EXPECT_EQ(Px(img, 10, 10), mode == 1 ? Red : Black) << "mode " << mode;
    }
}

TEST(EmfShapes, PieFollowsTheArcDirection)
{
    for (int dir : {1, 2}) {
        TEmfWriter w(40, 40);
        Stock(w, NULL_PEN);
        Stock(w, BLACK_BRUSH);
        w.Add(EMR_SETARCDIRECTION, {dir});
        w.Add(EMR_PIE, {0, 0, 40, 40, 40, 20, 20, 0}); // from three o'clock to twelve
        const QImage img = Play(w, 40, 40);
        const bool ccw = dir == 1;
        EXPECT_EQ(Px(img, 28, 12), ccw ? Black : Red) << "upper right, dir " << dir;
        EXPECT_EQ(Px(img, 12, 28), ccw ? Red : Black) << "lower left, dir " << dir;
    }
}

// ---- coordinate spaces

struct TMapCase {
    const char* Name;
    int Mode;
    QPoint WindowExt, ViewportExt, WindowOrg, ViewportOrg;
    QRect Logical; // left, top, right, bottom given as x, y, x2, y2
    QRect Device;  // expected ink box of the pen-less fill
};

TEST(EmfMapping, ModesExtentsAndOrigins)
{
    // 10 device pixels a millimetre: LOMETRIC is one pixel a unit, HIMETRIC a tenth.
    const TMapCase cases[] = {
        {"text with origins", 1, {}, {}, {-5, -5}, {2, 3}, {0, 0, 10, 10}, {7, 8, 10, 10}},
        {"lometric flips y", 2, {}, {}, {}, {}, {10, -10, 30, -30}, {10, 10, 20, 20}},
        {"himetric", 3, {}, {}, {}, {}, {100, -100, 300, -300}, {10, 10, 20, 20}},
        {"loenglish", 4, {}, {}, {}, {}, {0, 0, 100, -100}, {0, 0, 254, 254}},
        {"twips", 6, {}, {}, {}, {}, {0, 0, 1440, -1440}, {0, 0, 254, 254}},
        {"anisotropic halves x", 8, {100, 100}, {50, 100}, {}, {}, {0, 0, 40, 40}, {0, 0, 20, 40}},
        {"isotropic keeps aspect", 7, {100, 100}, {50, 100}, {}, {}, {0, 0, 40, 40}, {0, 0, 20, 20}},
        {"anisotropic window origin", 8, {10, 10}, {20, 20}, {5, 5}, {}, {5, 5, 15, 15}, {0, 0, 20, 20}},
    };
    for (const TMapCase& c : cases) {
        TEmfWriter w(300, 300);
        Stock(w, NULL_PEN);
        Stock(w, BLACK_BRUSH);
        w.Add(EMR_SETMAPMODE, {c.Mode});
        if (!c.WindowExt.isNull())
            w.Add(EMR_SETWINDOWEXTEX, {c.WindowExt.x(), c.WindowExt.y()});
        if (!c.ViewportExt.isNull())
            w.Add(EMR_SETVIEWPORTEXTEX, {c.ViewportExt.x(), c.ViewportExt.y()});
        w.Add(EMR_SETWINDOWORGEX, {c.WindowOrg.x(), c.WindowOrg.y()});
        w.Add(EMR_SETVIEWPORTORGEX, {c.ViewportOrg.x(), c.ViewportOrg.y()});
        w.Add(EMR_RECTANGLE, {c.Logical.x(), c.Logical.y(), c.Logical.width(), c.Logical.height()});
        EXPECT_EQ(InkBox(Play(w, 300, 300), Red), c.Device) << c.Name;
    }
}

TEST(EmfMapping, ScaleWindowExtentAndTheFrameOntoDest)
{
    TEmfWriter w(40, 40);
    Stock(w, NULL_PEN);
    Stock(w, BLACK_BRUSH);
    w.Add(EMR_SETMAPMODE, {8});
    w.Add(EMR_SETWINDOWEXTEX, {10, 10});
    w.Add(EMR_SETVIEWPORTEXTEX, {10, 10});
    w.Add(EMR_SCALEWINDOWEXTEX, {2, 1, 2, 1}); // window doubles: logical units halve
    w.Add(EMR_RECTANGLE, {0, 0, 20, 20});
    EXPECT_EQ(InkBox(Play(w, 40, 40), Red), QRect(0, 0, 10, 10));

    // Played into a rectangle twice the frame's size, everything doubles.
    TEmfWriter d(10, 10);
    Stock(d, NULL_PEN);
    Stock(d, BLACK_BRUSH);
    d.Add(EMR_RECTANGLE, {1, 1, 5, 5});
    const std::vector<uint8_t> bytes = d.Bytes();
    QImage img(40, 40, QImage::Format_RGB32);
    img.fill(Red);
    mf::PlayEmf(bytes.data(), bytes.size(), img, QRectF(10, 10, 20, 20), img.rect());
    EXPECT_EQ(InkBox(img, Red), QRect(12, 12, 8, 8));
}

TEST(EmfMapping, WorldTransformSetAndModified)
{
    // A scale of two set, then modified by a matrix in each mode.
    const struct {
        const char* Name;
        float Matrix[6];
        uint32_t Mode;
        QRect Device;
    } cases[] = {
        {"left multiply: the move acts first, so it is scaled too", {1, 0, 0, 1, 5, 0}, 2, QRect(10, 0, 20, 20)},
        {"right multiply: the move acts last", {1, 0, 0, 1, 5, 0}, 3, QRect(5, 0, 20, 20)},
        {"identity, whatever the matrix", {0, 0, 0, 0, 0, 0}, 1, QRect(0, 0, 10, 10)},
    };
    for (const auto& c : cases) {
        TEmfWriter w(60, 60);
        Stock(w, NULL_PEN);
        Stock(w, BLACK_BRUSH);
        w.Add(EMR_SETWORLDTRANSFORM).F32(2).F32(0).F32(0).F32(2).F32(0).F32(0);
        w.Add(EMR_MODIFYWORLDTRANSFORM).Raw(c.Matrix, sizeof c.Matrix).U32(c.Mode);
        w.Add(EMR_RECTANGLE, {0, 0, 10, 10});
        EXPECT_EQ(InkBox(Play(w, 60, 60), Red), c.Device) << c.Name;
    }
}

TEST(EmfState, SaveAndRestoreWithRelativeAndAbsoluteIndices)
{
    auto run = [](int32_t restore) {
        TEmfWriter w(10, 10);
        Stock(w, NULL_PEN);
        Brush(w, 1, 0, Green); // state 1 holds green
        w.Add(EMR_SAVEDC);
        Brush(w, 2, 0, Blue); // state 2 holds blue
        w.Add(EMR_SAVEDC);
        Brush(w, 3, 0, White);
        w.Add(EMR_RESTOREDC, {restore});
        w.Add(EMR_RECTANGLE, {0, 0, 10, 10});
        return Px(Play(w, 10, 10), 3, 3);
    };
    EXPECT_EQ(run(-1), Blue);
    EXPECT_EQ(run(-2), Green);
    EXPECT_EQ(run(1), Green);  // absolute: the first saved state
    EXPECT_EQ(run(-3), White); // beyond the stack: ignored
    EXPECT_EQ(run(0), White);
}

// ---- pens

TEST(EmfPens, WidthsStylesAndTheLastPixel)
{
    {
        TEmfWriter w(30, 30);
        w.Add(EMR_MOVETOEX, {5, 10});
        w.Add(EMR_LINETO, {20, 10});
        // A cosmetic line leaves its last pixel out.
        EXPECT_EQ(InkBox(Play(w, 30, 30), Red), QRect(5, 10, 15, 1));
    }
    {
        TEmfWriter w(30, 30);
        Pen(w, 1, 0x10000 | 0x200, 5, Black); // geometric, flat caps
        w.Add(EMR_MOVETOEX, {5, 10});
        w.Add(EMR_LINETO, {20, 10});
        const QRect box = InkBox(Play(w, 30, 30), Red);
        EXPECT_EQ(box.height(), 5);
        EXPECT_EQ(box.left(), 5);
    }
    {
        // An old-style pen of width 5 and a dash style draws solid.
        TEmfWriter w(30, 30);
        Pen(w, 1, 1, 5, Black);
        w.Add(EMR_MOVETOEX, {5, 10});
        w.Add(EMR_LINETO, {25, 10});
        const QImage img = Play(w, 30, 30);
        for (int x = 6; x < 24; ++x)
            EXPECT_EQ(Px(img, x, 10), Black) << x;
    }
    {
        // Cosmetic dashes: 18 on, 6 off; with an opaque background the gaps take its colour.
        for (int bk : {1, 2}) {
            TEmfWriter w(60, 10);
            w.Add(EMR_SETBKMODE, {bk});
            w.Add(EMR_SETBKCOLOR, {static_cast<int32_t>(Ref(Blue))});
            Pen(w, 1, 1, 1, Black);
            w.Add(EMR_MOVETOEX, {0, 5});
            w.Add(EMR_LINETO, {50, 5});
            const QImage img = Play(w, 60, 10);
            EXPECT_EQ(Px(img, 2, 5), Black);
            EXPECT_EQ(Px(img, 20, 5), bk == 2 ? Blue : Red) << "bk mode " << bk;
            EXPECT_EQ(Px(img, 26, 5), Black);
        }
    }
    {
        // An inside-frame pen keeps its whole width within the rectangle.
        for (uint32_t style : {0u, 6u}) {
            TEmfWriter w(30, 30);
            Pen(w, 1, style, 5, Black);
            w.Add(EMR_RECTANGLE, {5, 5, 25, 25});
            const QRect box = InkBox(Play(w, 30, 30), Red);
            EXPECT_EQ(box, style ? QRect(5, 5, 21, 21) : QRect(3, 3, 25, 25)) << "style " << style;
        }
    }
    {
        TEmfWriter w(20, 20);
        Stock(w, NULL_PEN);
        w.Add(EMR_MOVETOEX, {0, 5});
        w.Add(EMR_LINETO, {20, 5});
        w.Add(EMR_RECTANGLE, {2, 2, 8, 8});
        const QImage img = Play(w, 20, 20);
        EXPECT_EQ(Px(img, 15, 5), Red);
        EXPECT_EQ(Px(img, 2, 2), White);
    }
}

// ---- brushes

TEST(EmfBrushes, HatchWithOpaqueAndTransparentBackground)
{
    for (int bk : {1, 2}) {
        TEmfWriter w(16, 16);
        Stock(w, NULL_PEN);
        w.Add(EMR_SETBKMODE, {bk});
        w.Add(EMR_SETBKCOLOR, {static_cast<int32_t>(Ref(Green))});
        Brush(w, 1, 2, Blue, 0); // HS_HORIZONTAL
        w.Add(EMR_RECTANGLE, {0, 0, 17, 17});
        const QImage img = Play(w, 16, 16);
        for (int y = 0; y < 16; ++y) {
            const QRgb expect = y % 8 == 3 ? Blue : (bk == 2 ? Green : Red);
            EXPECT_EQ(Px(img, 5, y), expect) << "row " << y << " bk " << bk;
        }
    }
    {
        TEmfWriter w(16, 16);
        Stock(w, NULL_PEN);
        Brush(w, 1, 2, Black, 1); // HS_VERTICAL: column 4 of every 8
        w.Add(EMR_SETBKMODE, {1});
        w.Add(EMR_RECTANGLE, {0, 0, 17, 17});
        const QImage img = Play(w, 16, 16);
        EXPECT_EQ(Px(img, 4, 7), Black);
        EXPECT_EQ(Px(img, 12, 0), Black);
        EXPECT_EQ(Px(img, 5, 7), Red);
    }
}

TEST(EmfBrushes, HatchesBeyondThePatternsAreSolidColours)
{
    // HS_SOLIDCLR, HS_DITHEREDCLR: the brush's colour; HS_SOLIDTEXTCLR, HS_DITHEREDTEXTCLR: the
    // text colour; HS_SOLIDBKCLR, HS_DITHEREDBKCLR: the background colour, as set when drawing.
    const struct {
        uint32_t Hatch;
        QRgb Expect;
    } cases[] = {{6, Blue}, {7, Blue}, {8, Black}, {9, Black}, {10, Green}, {11, Green}};
    for (const auto& c : cases) {
        TEmfWriter w(16, 16);
        Stock(w, NULL_PEN);
        Brush(w, 1, 2, Blue, c.Hatch);
        w.Add(EMR_SETTEXTCOLOR, {static_cast<int32_t>(Ref(Black))});
        w.Add(EMR_SETBKCOLOR, {static_cast<int32_t>(Ref(Green))});
        w.Add(EMR_SETBKMODE, {1});
        w.Add(EMR_RECTANGLE, {0, 0, 17, 17});
        const QImage img = Play(w, 16, 16);
        for (int y = 0; y < 16; y += 3)
            for (int x = 0; x < 16; x += 3)
                ASSERT_EQ(Px(img, x, y), c.Expect) << "hatch " << c.Hatch << " at " << x << "," << y;
    }
}

// ---- text

// Creates an Arial of the height (logical units) as object 1 and selects it.
void SelectFont(TEmfWriter& w, int32_t height, uint8_t charset = 0, int32_t escapement = 0, uint8_t quality = 0)
{
    auto& f = w.Add(EMR_EXTCREATEFONTINDIRECTW).U32(1).I32(height).I32(0).I32(escapement).I32(escapement).I32(400);
    f.U8(0).U8(0).U8(0).U8(charset).U8(0).U8(0).U8(quality).U8(0);
    char16_t face[32] = u"Arial";
    f.Raw(face, 64);
    w.Add(EMR_SELECTOBJECT, {1});
}

std::vector<uint8_t> TextFile(uint32_t align, int x, int y, const std::u16string& text, int height = -20,
                              int escapement = 0, bool twice = false, uint8_t quality = 0)
{
    TEmfWriter w(200, 200);
    SelectFont(w, height, 0, escapement, quality);
    w.Add(EMR_SETBKMODE, {1});
    w.Add(EMR_SETTEXTALIGN, {static_cast<int32_t>(align)});
    w.Add(EMR_MOVETOEX, {x, y});
    for (int k = 0; k < (twice ? 2 : 1); ++k) {
        auto& t = w.Add(EMR_EXTTEXTOUTW).Words({0, 0, 0, 0}).U32(1).F32(1).F32(1);
        const uint32_t offString = 76;
        t.I32(x).I32(y).U32(static_cast<uint32_t>(text.size())).U32(offString).U32(0).Words({0, 0, 0, 0}).U32(0);
        t.Raw(text.data(), text.size() * 2);
    }
    return w.Bytes();
}

TEST(EmfText, AlignmentPlacesTheInkAroundTheReference)
{
    const QRect left = InkBox(Play(TextFile(0, 100, 100, u"HH"), 200, 200, White), White);
    ASSERT_FALSE(left.isEmpty());
    EXPECT_GE(left.left(), 100);
    EXPECT_LE(left.left(), 103);
    EXPECT_GE(left.top(), 100);
    EXPECT_LE(left.top(), 106); // below the internal leading
    const QRect right = InkBox(Play(TextFile(2, 100, 100, u"HH"), 200, 200, White), White);
    EXPECT_LE(right.right(), 100);
    EXPECT_GE(right.right(), 96);
    const QRect center = InkBox(Play(TextFile(6, 100, 100, u"HH"), 200, 200, White), White);
    EXPECT_LE(std::abs(center.center().x() - 100), 2);
    const QRect base = InkBox(Play(TextFile(24, 100, 100, u"HH"), 200, 200, White), White);
    EXPECT_EQ(base.bottom(), 99); // "H" sits on the baseline
    const QRect bottom = InkBox(Play(TextFile(8, 100, 100, u"HH"), 200, 200, White), White);
    EXPECT_LT(bottom.bottom(), 97); // the descent lies below the ink of "H"
    EXPECT_EQ(left.size(), base.size());
    // Escapement 90 degrees turns the baseline upward: the ink is tall rather than wide.
    const QRect turned = InkBox(Play(TextFile(0, 100, 100, u"HHHH", -20, 900), 200, 200, White), White);
    EXPECT_GT(turned.height(), turned.width());
    EXPECT_LE(turned.bottom(), 100);
}

TEST(EmfText, QualityDecidesWhetherEdgesAreSmoothed)
{
    // A desktop smooths text by default; NONANTIALIASED_QUALITY asks for plain pixels.
    auto greys = [](const QImage& img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (const QRgb c = Px(img, x, y); c != White && c != Black)
                    ++n;
        return n;
    };
    const QImage smooth = Play(TextFile(0, 20, 20, u"Sow", -40), 200, 200, White);
    const QImage plain = Play(TextFile(0, 20, 20, u"Sow", -40, 0, false, 3), 200, 200, White);
    ASSERT_FALSE(InkBox(plain, White).isEmpty());
    EXPECT_GT(greys(smooth), 20);
    EXPECT_EQ(greys(plain), 0);
    EXPECT_LE((InkBox(smooth, White).center() - InkBox(plain, White).center()).manhattanLength(), 2);
}

TEST(EmfText, UpdateCurrentPositionChainsOutputs)
{
    const QRect once = InkBox(Play(TextFile(1, 20, 100, u"HH"), 200, 200, White), White);
    const QRect twice = InkBox(Play(TextFile(1, 20, 100, u"HH", -20, 0, true), 200, 200, White), White);
    ASSERT_FALSE(once.isEmpty());
    EXPECT_EQ(twice.left(), once.left());
    EXPECT_GT(twice.width(), once.width() * 3 / 2);
}

TEST(EmfText, DxArraySpacesTheCharacters)
{
    TEmfWriter w(200, 60);
    SelectFont(w, -20);
    w.Add(EMR_SETBKMODE, {1});
    auto& t = w.Add(EMR_EXTTEXTOUTW).Words({0, 0, 0, 0}).U32(1).F32(1).F32(1);
    t.I32(10).I32(10).U32(2).U32(76).U32(0).Words({0, 0, 0, 0}).U32(80);
    t.Raw(u"II", 4).I32(100).I32(10);
    const QImage img = Play(w, 200, 60, White);
    const QRect box = InkBox(img, White);
    EXPECT_GE(box.right(), 110); // the second I sits 100 units on
    EXPECT_TRUE(InkBox(img.copy(40, 0, 60, 60), White).isEmpty());
}

// ANSI text is read in the code page of the selected font's character set, whatever the record
// that carries it, as a classic metafile's text is: each drawing matches its classic twin and the
// same text given as UTF-16.
TEST(EmfText, AnsiTextIsDecodedInTheCodePageOfTheFontsCharacterSet)
{
    enum TKind { ExtTextOut, PolyTextOut, SmallTextOut };
    struct TCase {
        const char* Name;
        TKind Kind;
        uint8_t CharSet;
        std::vector<uint8_t> Bytes;
        std::u16string Text;
        std::vector<int32_t> Dx;  // one entry per byte; empty for none
        std::vector<int32_t> DxW; // the same spacing, one entry per UTF-16 unit
    };
    const std::vector<uint8_t> cyrillic = {0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2};
    const std::vector<uint8_t> shiftJis = {0x83, 0xB6, 0x61, 0x83, 0x65, 0x83, 0x58, 0x83, 0x67};
    const TCase cases[] = {
        {"cyrillic", ExtTextOut, 204, cyrillic, u"Привет", {}, {}},
        {"cyrillic spaced", ExtTextOut, 204, cyrillic, u"Привет", {14, 15, 16, 17, 18, 19}, {14, 15, 16, 17, 18, 19}},
        {"cyrillic poly", PolyTextOut, 204, cyrillic, u"Привет", {}, {}},
        {"cyrillic small", SmallTextOut, 204, cyrillic, u"Привет", {}, {}},
        {"shift-jis", ExtTextOut, 128, shiftJis, u"Ωaテスト", {}, {}},
        // A double-byte character takes the spacing of both its bytes.
        {"shift-jis spaced", ExtTextOut, 128, shiftJis, u"Ωaテスト", {20, 2, 12, 20, 2, 20, 2, 20, 2}, {22, 12, 22, 22, 22}},
        {"shift-jis poly", PolyTextOut, 128, shiftJis, u"Ωaテスト", {20, 2, 12, 20, 2, 20, 2, 20, 2}, {22, 12, 22, 22, 22}},
        {"shift-jis small", SmallTextOut, 128, shiftJis, u"Ωaテスト", {}, {}},
    };
    // Sides of whole hundredths of a millimetre at 96 pixels an inch, so that the classic twin's
    // frame maps onto its pixels exactly and the spacing lands on the same subpixels.
    constexpr int Width = 192, Height = 48, X = 10, Y = 10;
    constexpr uint32_t EMR_EXTTEXTOUTA = 83, EMR_POLYTEXTOUTA = 96, EMR_POLYTEXTOUTW = 97, EMR_SMALLTEXTOUT = 108;
    // EMRTEXT, its string and spacing at offString and after it, offsets from the record's start.
    auto emrText = [](TEmfWriter::TRecord& t, uint32_t offString, const void* text, size_t units, size_t unitSize,
                      const std::vector<int32_t>& dx) {
        const size_t textBytes = (units * unitSize + 3) / 4 * 4;
        t.I32(X).I32(Y).U32(static_cast<uint32_t>(units)).U32(offString).U32(0).Words({0, 0, 0, 0});
        t.U32(dx.empty() ? 0 : static_cast<uint32_t>(offString + textBytes));
        t.Raw(text, units * unitSize).Pad();
        for (int32_t d : dx)
            t.I32(d);
    };
    auto emf = [&](const TCase& c, bool wide) {
        TEmfWriter w(Width, Height);
        SelectFont(w, -20, c.CharSet);
        w.Add(EMR_SETBKMODE, {1});
        const void* text = wide ? static_cast<const void*>(c.Text.data()) : c.Bytes.data();
        const size_t units = wide ? c.Text.size() : c.Bytes.size(), unitSize = wide ? 2 : 1;
        const std::vector<int32_t>& dx = wide ? c.DxW : c.Dx;
        if (c.Kind == SmallTextOut) {
            // ETO_NO_RECT, and ETO_SMALL_CHARS for one byte a character.
            auto& t = w.Add(EMR_SMALLTEXTOUT).I32(X).I32(Y).U32(static_cast<uint32_t>(units)).U32(wide ? 0x100 : 0x300);
            t.U32(1).F32(1).F32(1).Raw(text, units * unitSize);
        } else if (c.Kind == PolyTextOut) {
            auto& t = w.Add(wide ? EMR_POLYTEXTOUTW : EMR_POLYTEXTOUTA).Words({0, 0, 0, 0}).U32(1).F32(1).F32(1).U32(1);
            emrText(t, 80, text, units, unitSize, dx);
        } else {
            auto& t = w.Add(wide ? EMR_EXTTEXTOUTW : EMR_EXTTEXTOUTA).Words({0, 0, 0, 0}).U32(1).F32(1).F32(1);
            emrText(t, 76, text, units, unitSize, dx);
        }
        return Play(w.Bytes(), Width, Height, White);
    };
    auto wmf = [&](const TCase& c) {
        using namespace wmftest;
        constexpr uint16_t META_SETBKMODE = 0x0102, META_SETWINDOWEXT = 0x020C, META_SELECTOBJECT = 0x012D,
                           META_CREATEFONTINDIRECT = 0x02FB, META_EXTTEXTOUT = 0x0A32;
        TWords font;
        Append(font, {-20, 0, 0, 0, 400});
        AppendBytes(font, {0, 0, 0, c.CharSet, 0, 0, 0, 0, 'A', 'r', 'i', 'a', 'l', 0});
        TWords text;
        Append(text, {Y, X, static_cast<int>(c.Bytes.size()), 0});
        AppendBytes(text, c.Bytes);
        for (int32_t d : c.Dx)
            text.push_back(static_cast<uint16_t>(d));
        TWmfWriter w;
        w.Record(META_SETWINDOWEXT, {Height, Width})
            .Record(META_CREATEFONTINDIRECT, font)
            .Record(META_SELECTOBJECT, {0})
            .Record(META_SETBKMODE, {1})
            .Record(META_EXTTEXTOUT, text);
        const std::vector<uint8_t> bytes = w.Bytes();
        mf::TWmfConversion converted;
        EXPECT_TRUE(mf::ConvertWmfToEmf(bytes.data(), bytes.size(), converted));
        EXPECT_EQ(converted.Width, Width);
        EXPECT_EQ(converted.Height, Height);
        return Play(converted.Emf, Width, Height, White);
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QImage ansi = emf(c, false);
        ASSERT_FALSE(InkBox(ansi, White).isEmpty());
        EXPECT_EQ(ansi, wmf(c));
        EXPECT_EQ(ansi, emf(c, true));
    }
}

// ---- clipping

TEST(EmfClip, RectanglesRegionsOffsetsAndPaths)
{
    auto fill = [](TEmfWriter& w) {
        Stock(w, NULL_PEN);
        Stock(w, BLACK_BRUSH);
        w.Add(EMR_RECTANGLE, {0, 0, 41, 41});
    };
    {
        TEmfWriter w(40, 40);
        w.Add(EMR_INTERSECTCLIPRECT, {10, 10, 20, 30});
        fill(w);
        EXPECT_EQ(InkBox(Play(w, 40, 40), Red), QRect(10, 10, 10, 20));
    }
    {
        TEmfWriter w(40, 40);
        w.Add(EMR_EXCLUDECLIPRECT, {0, 0, 40, 20});
        fill(w);
        const QImage img = Play(w, 40, 40);
        EXPECT_EQ(InkBox(img, Red), QRect(0, 20, 40, 20));
    }
    {
        TEmfWriter w(40, 40);
        w.Add(EMR_INTERSECTCLIPRECT, {0, 0, 10, 10});
        w.Add(EMR_OFFSETCLIPRGN, {5, 7});
        fill(w);
        EXPECT_EQ(InkBox(Play(w, 40, 40), Red), QRect(5, 7, 10, 10));
    }
    {
        // A region in device units replaces the clip; an empty RGN_COPY removes it again.
        TEmfWriter w(40, 40);
        w.Add(EMR_INTERSECTCLIPRECT, {0, 0, 5, 5});
        w.Add(EMR_EXTSELECTCLIPRGN).U32(48).U32(5).U32(32).U32(1).U32(1).U32(16).Words({0, 0, 0, 0}).Words({20, 20, 30, 25});
        fill(w);
        EXPECT_EQ(InkBox(Play(w, 40, 40), Red), QRect(20, 20, 10, 5));
        w.Add(EMR_EXTSELECTCLIPRGN).U32(0).U32(5);
        fill(w);
        EXPECT_EQ(InkBox(Play(w, 40, 40), Red), QRect(0, 0, 40, 40));
    }
    {
        TEmfWriter w(40, 40);
        w.Add(EMR_BEGINPATH);
        w.Add(EMR_RECTANGLE, {10, 10, 20, 20});
        w.Add(EMR_ENDPATH);
        w.Add(EMR_SELECTCLIPPATH, {5});
        fill(w);
        EXPECT_EQ(InkBox(Play(w, 40, 40), Red), QRect(10, 10, 10, 10));
    }
    {
        // The caller's clip and the pixels outside it stay.
        TEmfWriter w(40, 40);
        fill(w);
        const QImage img = Play(w.Bytes(), 40, 40, Red, QImage::Format_RGB32, QRect(5, 5, 10, 10));
        EXPECT_EQ(InkBox(img, Red), QRect(5, 5, 10, 10));
    }
}

// A turned clip far taller than the picture is cut to the picture's rows before it becomes a
// region; uncut, the region came out empty and clipped everything away.
TEST(EmfClip, TurnedClipsFarBeyondThePictureStillClip)
{
    auto turn = [](TEmfWriter& w) {
        const float c = std::sqrt(0.5f);
        w.Add(EMR_SETWORLDTRANSFORM).F32(c).F32(c).F32(-c).F32(c).F32(20).F32(20);
    };
    auto fill = [](TEmfWriter& w) {
        w.Add(EMR_SETWORLDTRANSFORM).F32(1).F32(0).F32(0).F32(1).F32(0).F32(0);
        Stock(w, NULL_PEN);
        Stock(w, BLACK_BRUSH);
        w.Add(EMR_RECTANGLE, {0, 0, 41, 41});
    };
    struct TCase {
        const char* Name;
        std::function<void(TEmfWriter&)> Clip;
        bool AboveDiagonal; // whether the clip keeps the corner where x > y
    };
    const TCase cases[] = {
        {"rectangle around everything", [](TEmfWriter& w) { w.Add(EMR_INTERSECTCLIPRECT, {-100000, -100000, 100000, 100000}); }, true},
        {"rectangle on one side of the diagonal", [](TEmfWriter& w) { w.Add(EMR_INTERSECTCLIPRECT, {-100000, 0, 100000, 100000}); }, false},
        {"excluded rectangle on one side", [](TEmfWriter& w) { w.Add(EMR_EXCLUDECLIPRECT, {-100000, -100000, 100000, 0}); }, false},
        {"path on one side of the diagonal",
         [](TEmfWriter& w) {
             w.Add(EMR_BEGINPATH);
             w.Add(EMR_RECTANGLE, {-100000, 0, 100000, 100000});
             w.Add(EMR_ENDPATH);
             w.Add(EMR_SELECTCLIPPATH, {5});
         },
         false},
    };
    for (const TCase& c : cases) {
        TEmfWriter w(40, 40);
        turn(w);
        c.Clip(w);
        fill(w);
        const QImage img = Play(w, 40, 40);
        EXPECT_EQ(Px(img, 5, 35), Black) << c.Name;
        EXPECT_EQ(Px(img, 35, 5), c.AboveDiagonal ? Black : Red) << c.Name;
        EXPECT_EQ(Px(img, 20, 39), Black) << c.Name;
        EXPECT_EQ(Px(img, 39, 20), c.AboveDiagonal ? Black : Red) << c.Name;
    }
}

TEST(EmfPaths, FillPathUsesTheBrush)
{
    TEmfWriter w(30, 30);
    Brush(w, 1, 0, Blue);
    w.Add(EMR_BEGINPATH);
    w.Add(EMR_MOVETOEX, {5, 5});
    w.Add(EMR_LINETO, {25, 5});
    w.Add(EMR_LINETO, {25, 25});
    w.Add(EMR_LINETO, {5, 25});
    w.Add(EMR_ENDPATH);
    w.Add(EMR_FILLPATH).Words({0, 0, 0, 0});
    const QImage img = Play(w, 30, 30);
    EXPECT_EQ(Px(img, 15, 15), Blue);
    EXPECT_EQ(InkBox(img, Red), QRect(5, 5, 20, 20));
}

// ---- figures and the current position under a scaled world transform
//
// Diagram writers draw at a world scale of 1/8 or 1/16, so that the pieces of a rounded corner
// fall within one device pixel. Such a piece must neither lose the figure's start point nor
// start the figure at the origin.

// Points and, for the poly-draw records, their types.
void PolyRecord(TEmfWriter& w, uint32_t type, std::initializer_list<QPoint> points, std::vector<uint8_t> types = {})
{
    const bool small = type == EMR_POLYBEZIERTO16 || type == EMR_POLYLINETO16 || type == EMR_POLYDRAW16;
    auto& r = w.Add(type).Words({0, 0, 0, 0}).U32(static_cast<uint32_t>(points.size()));
    for (const QPoint& p : points) {
        if (small)
            r.I16(static_cast<int16_t>(p.x())).I16(static_cast<int16_t>(p.y()));
        else
            r.I32(p.x()).I32(p.y());
    }
    for (uint8_t t : types)
        r.U8(t);
}

constexpr uint8_t PT_LINETO = 2, PT_BEZIERTO = 4, PT_MOVETO = 6, PT_CLOSEFIGURE = 1;

// A record of one kind that draws from the current position c to e.
struct TToRecord {
    const char* Name;
    std::function<void(TEmfWriter&, QPoint c, QPoint e)> Write;
};

const std::vector<TToRecord>& ToRecords()
{
    static const std::vector<TToRecord> records = {
        {"LINETO", [](TEmfWriter& w, QPoint, QPoint e) { w.Add(EMR_LINETO, {e.x(), e.y()}); }},
        {"POLYLINETO", [](TEmfWriter& w, QPoint c, QPoint e) { PolyRecord(w, EMR_POLYLINETO, {(c + e) / 2, e}); }},
        {"POLYLINETO16", [](TEmfWriter& w, QPoint c, QPoint e) { PolyRecord(w, EMR_POLYLINETO16, {(c + e) / 2, e}); }},
        {"POLYBEZIERTO",
         [](TEmfWriter& w, QPoint c, QPoint e) { PolyRecord(w, EMR_POLYBEZIERTO, {c + (e - c) / 3, e - (e - c) / 3, e}); }},
        {"POLYBEZIERTO16",
         [](TEmfWriter& w, QPoint c, QPoint e) { PolyRecord(w, EMR_POLYBEZIERTO16, {c + (e - c) / 3, e - (e - c) / 3, e}); }},
        {"POLYDRAW",
         [](TEmfWriter& w, QPoint c, QPoint e) {
             PolyRecord(w, EMR_POLYDRAW, {(c + e) / 2, c + (e - c) * 2 / 3, c + (e - c) * 5 / 6, e},
                        {PT_LINETO, PT_BEZIERTO, PT_BEZIERTO, PT_BEZIERTO});
         }},
        {"POLYDRAW16",
         [](TEmfWriter& w, QPoint c, QPoint e) { PolyRecord(w, EMR_POLYDRAW16, {(c + e) / 2, e}, {PT_LINETO, PT_LINETO}); }},
        // Half an ellipse whose horizontal diameter runs from c to e (which share their y).
        {"ARCTO",
         [](TEmfWriter& w, QPoint c, QPoint e) {
             const int r = std::max(1, std::abs(e.x() - c.x()) / 2);
             w.Add(EMR_ARCTO, {std::min(c.x(), e.x()), c.y() - r, std::max(c.x(), e.x()), c.y() + r, c.x(), c.y(), e.x(),
                               e.y()});
         }},
        {"ANGLEARC",
         [](TEmfWriter& w, QPoint c, QPoint e) {
             const int r = std::max(1, std::abs(e.x() - c.x()) / 2);
             w.Add(EMR_ANGLEARC).I32((c.x() + e.x()) / 2).I32(c.y()).U32(static_cast<uint32_t>(r)).F32(e.x() > c.x() ? 180.f : 0.f).F32(180);
         }},
    };
    return records;
}

void WorldScale(TEmfWriter& w, float scale)
{
    w.Add(EMR_MODIFYWORLDTRANSFORM).F32(scale).F32(0).F32(0).F32(scale).F32(0).F32(0).U32(2); // left-multiply
}

// Pixels that differ from background inside box.
int InkIn(const QImage& img, QRect box, QRgb background)
{
    int n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            n += Px(img, x, y) != (background | 0xFF000000) ? 1 : 0;
    return n;
}

// The diagram shape of the fault report: a rounded diamond and a diamond inside it, filled
// alternately into an outline, at a world scale of 1/16 with corners of a fraction of a pixel.
TEST(EmfPaths, RoundedDiamondAtASixteenthKeepsItsFigureStarts)
{
    TEmfWriter w(100, 100);
    w.Add(EMR_SAVEDC);
    WorldScale(w, 0.0625f);
    w.Add(EMR_EXTCREATEPEN).U32(1).U32(0).U32(0).U32(0).U32(0).U32(0x12200).U32(16).U32(0).U32(0).U32(0).U32(0);
    w.Add(EMR_SELECTOBJECT, {1});
    Brush(w, 2, 0, Black);
    w.Add(EMR_SETPOLYFILLMODE, {1});
    w.Add(EMR_BEGINPATH);
    // Device corners (50,10), (90,50), (50,90), (10,50); each corner a bezier pair within a pixel.
    auto at = [](int x, int y) { return QPoint(x * 16, y * 16); };
    w.Add(EMR_MOVETOEX, {at(50, 10).x() - 3, at(50, 10).y() + 3});
    PolyRecord(w, EMR_POLYBEZIERTO16, {at(50, 10) + QPoint(-2, 0), at(50, 10), at(50, 10) + QPoint(2, 1),
                                       at(50, 10) + QPoint(3, 2), at(50, 10) + QPoint(4, 3), at(50, 10) + QPoint(5, 4)});
    w.Add(EMR_LINETO, {at(90, 50).x() - 4, at(90, 50).y() - 4});
    PolyRecord(w, EMR_POLYBEZIERTO16, {at(90, 50) + QPoint(-2, -1), at(90, 50), at(90, 50) + QPoint(-3, 3)});
    w.Add(EMR_LINETO, {at(50, 90).x() + 4, at(50, 90).y() - 4});
    PolyRecord(w, EMR_POLYBEZIERTO16, {at(50, 90) + QPoint(1, -1), at(50, 90), at(50, 90) + QPoint(-2, -1),
                                       at(50, 90) + QPoint(-3, -2), at(50, 90) + QPoint(-4, -3), at(50, 90) + QPoint(-4, -4)});
    w.Add(EMR_LINETO, {at(10, 50).x() + 4, at(10, 50).y() + 4});
    PolyRecord(w, EMR_POLYBEZIERTO16, {at(10, 50) + QPoint(1, 1), at(10, 50), at(50, 10) + QPoint(-3, 3)});
    w.Add(EMR_CLOSEFIGURE);
    w.Add(EMR_MOVETOEX, {at(50, 30).x(), at(50, 30).y()});
    PolyRecord(w, EMR_POLYLINETO16, {at(50, 30) + QPoint(2, 2), at(70, 50), at(50, 70), at(30, 50), at(50, 30) - QPoint(2, -2),
                                     at(50, 30) + QPoint(1, 1), at(50, 30)});
    w.Add(EMR_CLOSEFIGURE);
    w.Add(EMR_ENDPATH);
    w.Add(EMR_STROKEANDFILLPATH).Words({0, 0, 0, 0});
    w.Add(EMR_SETPOLYFILLMODE, {2});
    Stock(w, 7); // black pen
    Stock(w, 0); // white brush
    WorldScale(w, 16);
    w.Add(EMR_RESTOREDC, {-1});
    const QImage img = Play(w, 100, 100);
    EXPECT_EQ(InkIn(img, QRect(0, 0, 30, 30), Red), 0) << "ink between the corner and the shape";
    EXPECT_EQ(InkBox(img, Red), QRect(10, 10, 81, 81));
    EXPECT_EQ(Px(img, 50, 20), Black); // the ring
    EXPECT_EQ(Px(img, 50, 50), Red);   // the hole
}

// Each record that draws from the current position, with all its points within one device
// pixel: inside a path, the figure still starts at the MOVETOEX point, a closed figure is
// followed by a new one, and after the fill the current position is the path's last point.
TEST(EmfPaths, EveryToRecordWithinAPixelKeepsTheFigureAndThePosition)
{
    for (const TToRecord& record : ToRecords()) {
        TEmfWriter w(100, 100);
        WorldScale(w, 0.125f);
        Stock(w, NULL_PEN);
        Stock(w, BLACK_BRUSH);
        auto at = [](int x, int y) { return QPoint(x * 8, y * 8); };
        w.Add(EMR_BEGINPATH);
        // Two triangles: (40,40) (90,40) (90,90), then (10,60) (30,90) (10,90).
        w.Add(EMR_MOVETOEX, {at(40, 40).x(), at(40, 40).y()});
        record.Write(w, at(40, 40), at(40, 40) + QPoint(3, 0));
        w.Add(EMR_LINETO, {at(90, 40).x(), at(90, 40).y()});
        w.Add(EMR_LINETO, {at(90, 90).x(), at(90, 90).y()});
        w.Add(EMR_CLOSEFIGURE);
        w.Add(EMR_MOVETOEX, {at(10, 60).x(), at(10, 60).y()});
        record.Write(w, at(10, 60), at(10, 60) + QPoint(3, 0));
        w.Add(EMR_LINETO, {at(30, 90).x(), at(30, 90).y()});
        w.Add(EMR_LINETO, {at(10, 90).x(), at(10, 90).y()});
        w.Add(EMR_CLOSEFIGURE);
        w.Add(EMR_ENDPATH);
        w.Add(EMR_FILLPATH).Words({0, 0, 0, 0});
        // Outside the path, from where the path left the position: (10,90) to (10,10), in blue.
        Pen(w, 3, 0, 1, Blue);
        w.Add(EMR_LINETO, {at(10, 10).x(), at(10, 10).y()});
        const QImage img = Play(w, 100, 100);
        EXPECT_EQ(InkIn(img, QRect(11, 0, 25, 35), Red), 0) << record.Name << ": ink off the figures";
        EXPECT_EQ(Px(img, 80, 60), Black) << record.Name;
        EXPECT_EQ(Px(img, 15, 85), Black) << record.Name;
        EXPECT_EQ(Px(img, 20, 65), Red) << record.Name;
        EXPECT_EQ(Px(img, 10, 30), Blue) << record.Name << ": the position after the fill";
    }
}

// The same records drawn in full, outside and inside a path: each ends at its last point, from
// which the next line starts; a figure closed by CLOSEFIGURE and one begun by MOVETOEX inside the
// path do not run into each other.
TEST(EmfPaths, EveryToRecordLeavesThePositionAtItsEnd)
{
    for (const TToRecord& record : ToRecords())
        for (bool inPath : {false, true}) {
            TEmfWriter w(100, 100);
            WorldScale(w, 0.125f);
            Brush(w, 1, 0, Blue);
            auto at = [](int x, int y) { return QPoint(x * 8, y * 8); };
            if (inPath)
                w.Add(EMR_BEGINPATH);
            w.Add(EMR_MOVETOEX, {at(20, 50).x(), at(20, 50).y()});
            record.Write(w, at(20, 50), at(60, 50));
            w.Add(EMR_LINETO, {at(60, 90).x(), at(60, 90).y()});
            if (inPath) {
                w.Add(EMR_CLOSEFIGURE);
                w.Add(EMR_MOVETOEX, {at(80, 10).x(), at(80, 10).y()});
                w.Add(EMR_LINETO, {at(90, 10).x(), at(90, 10).y()});
                w.Add(EMR_ENDPATH);
                w.Add(EMR_STROKEPATH).Words({0, 0, 0, 0});
            }
            const QImage img = Play(w, 100, 100);
            const std::string name = std::string(record.Name) + (inPath ? " in a path" : "");
            EXPECT_EQ(Px(img, 60, 70), Black) << name << ": the line from the record's end";
            EXPECT_EQ(Px(img, 85, 10), inPath ? Black : Red) << name;
            // Closing runs from (60,90) back to (20,50); nothing joins it to the next figure.
            EXPECT_EQ(Px(img, 50, 80), inPath ? Black : Red) << name;
            EXPECT_EQ(InkIn(img, QRect(62, 12, 38, 70), Red), 0) << name << ": a stray joining line";
        }
}

// A path's points are fixed on the device as they are recorded: a transform changed inside the
// path bracket, or before the fill, moves only the points that follow.
TEST(EmfPaths, PointsKeepTheTransformOfTheirRecord)
{
    TEmfWriter w(60, 60);
    Stock(w, NULL_PEN);
    Stock(w, BLACK_BRUSH);
    w.Add(EMR_BEGINPATH);
    w.Add(EMR_MOVETOEX, {10, 10});
    w.Add(EMR_LINETO, {50, 10});
    WorldScale(w, 0.5f);
    w.Add(EMR_LINETO, {100, 100}); // (50,50) on the device
    w.Add(EMR_CLOSEFIGURE);
    w.Add(EMR_ENDPATH);
    WorldScale(w, 4);
    w.Add(EMR_FILLPATH).Words({0, 0, 0, 0});
    const QImage img = Play(w, 60, 60);
    // The triangle (10,10) (50,10) (50,50); pixels whose centres lie on its diagonal stay out.
    EXPECT_EQ(InkBox(img, Red), QRect(QPoint(11, 10), QPoint(49, 48)));
    EXPECT_EQ(Px(img, 45, 20), Black);
    EXPECT_EQ(Px(img, 20, 45), Red);
}

TEST(EmfPens, MiterJoinsPastTheLimitAreBevelled)
{
    // A diamond far taller than wide: its top and bottom corners are sharper than a miter limit
    // of 10 allows, so they are cut flat, as the desktop does, and not run out into long spikes.
    TEmfWriter w(60, 140);
    w.Add(EMR_EXTCREATEPEN).U32(1).U32(0).U32(0).U32(0).U32(0).U32(0x12000).U32(4).U32(0).U32(0).U32(0).U32(0);
    w.Add(EMR_SELECTOBJECT, {1});
    Stock(w, NULL_BRUSH);
    w.Add(EMR_SETMITERLIMIT, {10});
    w.Add(EMR_POLYGON).Words({0, 0, 0, 0, 4, 30, 40, 32, 70, 30, 100, 28, 70});
    const QRect box = InkBox(Play(w, 60, 140), Red);
    EXPECT_GE(box.top(), 36);
    EXPECT_LE(box.bottom(), 104);
    EXPECT_GE(box.left(), 24);
}

// ---- raster operations

TEST(EmfRop, BinaryRasterOpsOnLines)
{
    struct TCase {
        const char* Name;
        int Rop;
        QRgb Expect; // a blue pen over a white target
    } cases[] = {
        {"copy", 13, Blue},      {"xor", 7, 0xFFFFFF00},   {"not", 6, Black},    {"nop", 11, White},
        {"black", 1, Black},     {"white", 16, White},     {"mask", 9, Blue},    {"merge", 15, White},
        {"notcopy", 4, 0xFFFFFF00},
    };
    for (const TCase& c : cases) {
        TEmfWriter w(20, 20);
        Pen(w, 1, 0, 1, Blue);
        w.Add(EMR_SETROP2, {c.Rop});
        w.Add(EMR_MOVETOEX, {0, 5});
        w.Add(EMR_LINETO, {20, 5});
        EXPECT_EQ(Px(Play(w, 20, 20, White), 10, 5), c.Expect) << c.Name;
    }
}

// A STRETCHDIBITS record of a width x height DIB given as header + colour table and bits.
void StretchDib(TEmfWriter& w, int x, int y, int cx, int cy, const std::vector<uint8_t>& info,
                const std::vector<uint8_t>& bits, int width, int height, uint32_t rop = 0xCC0020)
{
    auto& r = w.Add(EMR_STRETCHDIBITS).Words({0, 0, 0, 0});
    const uint32_t offBmi = 80, offBits = 80 + static_cast<uint32_t>(info.size());
    r.I32(x).I32(y).I32(0).I32(0).I32(width).I32(height);
    r.U32(offBmi).U32(static_cast<uint32_t>(info.size())).U32(offBits).U32(static_cast<uint32_t>(bits.size()));
    r.U32(0).U32(rop).I32(cx).I32(cy);
    r.Raw(info.data(), info.size()).Raw(bits.data(), bits.size());
}

std::vector<uint8_t> InfoHeader(int32_t w, int32_t h, uint16_t bpp, uint32_t compression,
                                std::initializer_list<QRgb> table = {}, std::initializer_list<uint32_t> masks = {})
{
    std::vector<uint8_t> out;
    auto put32 = [&](uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); };
    put32(40);
    put32(static_cast<uint32_t>(w));
    put32(static_cast<uint32_t>(h));
    put32(1u | (uint32_t{bpp} << 16));
    put32(compression);
    for (int i = 0; i < 3; ++i)
        put32(0);
    put32(static_cast<uint32_t>(table.size()));
    put32(0);
    for (uint32_t m : masks)
        put32(m);
    for (QRgb c : table)
        out.insert(out.end(), {uint8_t(qBlue(c)), uint8_t(qGreen(c)), uint8_t(qRed(c)), 0});
    return out;
}

// A picture encoded by Qt's writer in format, as a bitmap record carries a JPEG or PNG.
std::vector<uint8_t> Encoded(const QImage& image, const char* format, int quality)
{
    QByteArray data;
    QBuffer buf(&data);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, format, quality);
    return std::vector<uint8_t>(data.begin(), data.end());
}

TEST(EmfBitmaps, EveryDepthAndCompression)
{
    // Every case is a 4 x 2 bitmap: top row red, green, blue, white; bottom row black, white,
    // blue, red (rows stored bottom-up unless the height is negative).
    const QRgb top[4] = {Red, Green, Blue, White}, bottom[4] = {Black, White, Blue, Red};
    struct TCase {
        const char* Name;
        std::vector<uint8_t> Info, Bits;
    };
    const std::initializer_list<QRgb> table4 = {Black, White, Red, Green, Blue};
    auto jpegOrPng = [&](const char* format, int32_t compression) {
        QImage img(4, 2, QImage::Format_RGB32);
        for (int x = 0; x < 4; ++x) {
            img.setPixel(x, 0, top[x]);
            img.setPixel(x, 1, bottom[x]);
        }
        return TCase{format, InfoHeader(4, 2, 0, static_cast<uint32_t>(compression)), Encoded(img, format, 100)};
    };
    const TCase cases[] = {
        {"1 bpp", InfoHeader(4, 2, 1, 0, {Red, Black}), {0b01110000, 0, 0, 0, 0b10000000, 0, 0, 0}},
        // 1 bpp cannot hold four colours: only the first two columns of each row are compared.
        {"4 bpp", InfoHeader(4, 2, 4, 0, table4), {0x01, 0x42, 0, 0, 0x23, 0x41, 0, 0}},
        {"8 bpp", InfoHeader(4, 2, 8, 0, table4), {0, 1, 4, 2, 2, 3, 4, 1}},
        {"8 bpp top-down", InfoHeader(4, -2, 8, 0, table4), {2, 3, 4, 1, 0, 1, 4, 2}},
        {"16 bpp 555", InfoHeader(4, 2, 16, 0), {0, 0, 0xFF, 0x7F, 0x1F, 0, 0, 0x7C, 0, 0x7C, 0xE0, 0x03, 0x1F, 0, 0xFF, 0x7F}},
        {"16 bpp 565 bitfields", InfoHeader(4, 2, 16, 3, {}, {0xF800, 0x07E0, 0x001F}),
         {0, 0, 0xFF, 0xFF, 0x1F, 0, 0, 0xF8, 0, 0xF8, 0xE0, 0x07, 0x1F, 0, 0xFF, 0xFF}},
        {"24 bpp", InfoHeader(4, 2, 24, 0),
         {0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255}},
        {"32 bpp", InfoHeader(4, 2, 32, 0),
         {0, 0, 0, 0, 255, 255, 255, 0, 255, 0, 0, 0, 0, 0, 255, 0,
          0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0}},
        {"RLE8", InfoHeader(4, 2, 8, 1, table4), {1, 0, 1, 1, 1, 4, 1, 2, 0, 0, 0, 4, 2, 3, 4, 1, 0, 1}},
        {"RLE4", InfoHeader(4, 2, 4, 2, table4), {2, 0x01, 1, 0x40, 1, 0x20, 0, 0, 4, 0x23, 0, 1}},
        jpegOrPng("PNG", 5),
    };
    for (const TCase& c : cases) {
        TEmfWriter w(8, 4);
        StretchDib(w, 0, 0, 8, 4, c.Info, c.Bits, 4, 2);
        const QImage img = Play(w, 8, 4);
        const bool mono = std::string(c.Name) == "1 bpp";
        const bool rle4 = std::string(c.Name) == "RLE4";
        for (int x = 0; x < (mono ? 2 : 4); ++x) {
            QRgb t = top[x], b = bottom[x];
            if (mono)
                t = x == 0 ? Black : Red, b = x == 0 ? Red : Black;
            if (rle4) // RLE4 case holds red, green, red, green over black, white, blue, red
                t = x % 2 ? Green : Red;
            EXPECT_EQ(Px(img, 2 * x, 0), t) << c.Name << " top " << x;
            EXPECT_EQ(Px(img, 2 * x + 1, 3), b) << c.Name << " bottom " << x;
        }
    }
    {
        // JPEG is lossy: flat halves are compared by nearness.
        QImage src(16, 16, QImage::Format_RGB32);
        src.fill(Blue);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x)
                src.setPixel(x, y, Red);
        TEmfWriter w(16, 16);
        StretchDib(w, 0, 0, 16, 16, InfoHeader(16, 16, 0, 4), Encoded(src, "JPEG", 95), 16, 16);
        const QImage img = Play(w, 16, 16, White);
        EXPECT_GT(qRed(Px(img, 3, 8)), 200);
        EXPECT_LT(qBlue(Px(img, 3, 8)), 60);
        EXPECT_GT(qBlue(Px(img, 12, 8)), 200);
    }
    {
        // A grey JPEG keeps every one of its levels: a ramp of 256 does not come out dithered
        // to a palette, as a grey JPEG file shown on its own does.
        QImage src(256, 8, QImage::Format_Grayscale8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 256; ++x)
                src.scanLine(y)[x] = static_cast<uchar>(x);
        TEmfWriter w(256, 8);
        StretchDib(w, 0, 0, 256, 8, InfoHeader(256, 8, 0, 4), Encoded(src, "JPEG", 100), 256, 8);
        const QImage img = Play(w, 256, 8, White);
        std::vector<bool> seen(256, false);
        int worst = 0;
        for (int x = 0; x < 256; ++x) {
            const QRgb c = Px(img, x, 4);
            ASSERT_TRUE(qRed(c) == qGreen(c) && qGreen(c) == qBlue(c)) << x;
            seen[static_cast<size_t>(qRed(c))] = true;
            worst = std::max(worst, std::abs(qRed(c) - x));
        }
        EXPECT_GT(std::count(seen.begin(), seen.end(), true), 236);
        EXPECT_LE(worst, 3);
    }
}

TEST(EmfBitmaps, SourceRopsAndPatternBlits)
{
    const std::vector<uint8_t> info = InfoHeader(1, 1, 24, 0);
    const std::vector<uint8_t> blue = {255, 0, 0, 0};
    struct TCase {
        const char* Name;
        uint32_t Rop;
        QRgb Expect; // a blue source over a green target, a red brush
    } cases[] = {
        {"SRCCOPY", 0xCC0020, Blue},        {"SRCPAINT", 0xEE0086, 0xFF00FFFF}, {"SRCAND", 0x8800C6, Black},
        {"SRCINVERT", 0x660046, 0xFF00FFFF}, {"NOTSRCCOPY", 0x330008, 0xFFFFFF00}, {"MERGECOPY", 0xC000CA, Black},
        {"PATPAINT", 0xFB0A09, 0xFFFFFF00}, {"PSDPxax", 0xB8074A, Red},
    };
    for (const TCase& c : cases) {
        TEmfWriter w(4, 4);
        Brush(w, 1, 0, Red);
        StretchDib(w, 0, 0, 4, 4, info, blue, 1, 1, c.Rop);
        EXPECT_EQ(Px(Play(w, 4, 4, Green), 1, 1), c.Expect) << c.Name;
    }
    // Blits without a source: the pattern, the destination inverted, black and white.
    const std::pair<uint32_t, QRgb> patterns[] = {
        {0xF00021, Red}, {0x5A0049, 0xFFFFFF00}, {0x550009, 0xFFFF00FF}, {0x000042, Black}, {0xFF0062, White}};
    for (const auto& [rop, expect] : patterns) {
        TEmfWriter w(10, 10);
        Brush(w, 1, 0, Red);
        w.Add(EMR_BITBLT).Words({0, 0, 0, 0, 2, 2, 5, 5}).U32(rop).Words({0, 0}).F32(1).F32(0).F32(0).F32(1).F32(0).F32(0).Words({0, 0, 0, 0, 0, 0});
        const QImage img = Play(w, 10, 10, Green);
        EXPECT_EQ(Px(img, 4, 4), expect) << std::hex << rop;
        EXPECT_EQ(InkBox(img, Green), QRect(2, 2, 5, 5)) << std::hex << rop;
    }
}

TEST(EmfBitmaps, AlphaBlendWithSourceAndConstantAlpha)
{
    // A premultiplied half-red pixel over white, then an opaque blue one at half constant alpha.
    struct TCase {
        const char* Name;
        std::vector<uint8_t> Pixel;
        uint32_t Blend;
        QRgb Expect;
    } cases[] = {
        {"source alpha", {0, 0, 128, 128}, 0x01FF0000, qRgb(255, 127, 127)},
        {"constant alpha", {255, 0, 0, 255}, 0x00800000, qRgb(127, 127, 255)},
    };
    for (const TCase& c : cases) {
        TEmfWriter w(4, 4);
        const std::vector<uint8_t> info = InfoHeader(1, 1, 32, 0);
        auto& r = w.Add(114).Words({0, 0, 0, 0, 0, 0, 4, 4}).U32(c.Blend).Words({0, 0});
        r.F32(1).F32(0).F32(0).F32(1).F32(0).F32(0).U32(0).U32(0);
        r.U32(108).U32(static_cast<uint32_t>(info.size())).U32(108 + static_cast<uint32_t>(info.size())).U32(4);
        r.I32(1).I32(1).Raw(info.data(), info.size()).Raw(c.Pixel.data(), 4);
        const QRgb got = Px(Play(w, 4, 4, White), 2, 2);
        EXPECT_LE(std::abs(qRed(got) - qRed(c.Expect)), 3) << c.Name;
        EXPECT_LE(std::abs(qGreen(got) - qGreen(c.Expect)), 3) << c.Name;
        EXPECT_LE(std::abs(qBlue(got) - qBlue(c.Expect)), 3) << c.Name;
    }
}

TEST(EmfRegions, FillFrameInvertAndPaint)
{
    auto region = [](TEmfWriter::TRecord& r, int l, int t, int rr, int b) {
        r.U32(32).U32(1).U32(1).U32(16).Words({l, t, rr, b}).Words({l, t, rr, b});
    };
    {
        TEmfWriter w(12, 12);
        w.Add(EMR_CREATEBRUSHINDIRECT).U32(1).U32(0).U32(Ref(Blue)).U32(0);
        auto& r = w.Add(71).Words({0, 0, 0, 0}).U32(48).U32(1); // FILLRGN with brush 1
        region(r, 2, 2, 8, 8);
        const QImage img = Play(w, 12, 12);
        EXPECT_EQ(InkBox(img, Red), QRect(2, 2, 6, 6));
        EXPECT_EQ(Px(img, 7, 7), Blue);
    }
    {
        TEmfWriter w(12, 12);
        auto& r = w.Add(72).Words({0, 0, 0, 0}).U32(48).U32(0x80000000u | BLACK_BRUSH).Words({1, 1}); // FRAMERGN
        region(r, 2, 2, 10, 10);
        const QImage img = Play(w, 12, 12);
        EXPECT_EQ(InkBox(img, Red), QRect(2, 2, 8, 8));
        EXPECT_EQ(Px(img, 2, 5), Black);
        EXPECT_EQ(Px(img, 9, 5), Black);
        EXPECT_EQ(Px(img, 5, 5), Red);
    }
    {
        TEmfWriter w(12, 12);
        auto& r = w.Add(73).Words({0, 0, 0, 0}).U32(48); // INVERTRGN
        region(r, 0, 0, 6, 12);
        const QImage img = Play(w, 12, 12);
        EXPECT_EQ(Px(img, 3, 3), 0xFF00FFFF);
        EXPECT_EQ(Px(img, 8, 3), Red);
    }
    {
        TEmfWriter w(12, 12);
        Brush(w, 1, 0, Green);
        auto& r = w.Add(74).Words({0, 0, 0, 0}).U32(48); // PAINTRGN with the selected brush
        region(r, 0, 0, 6, 6);
        EXPECT_EQ(Px(Play(w, 12, 12), 3, 3), Green);
    }
}

TEST(EmfText, OpaqueRectangleAndClipping)
{
    auto file = [](uint32_t options, const std::u16string& text) {
        TEmfWriter w(100, 60);
        SelectFont(w, -40);
        w.Add(EMR_SETBKMODE, {1});
        w.Add(EMR_SETBKCOLOR, {static_cast<int32_t>(Ref(Blue))});
        auto& t = w.Add(EMR_EXTTEXTOUTW).Words({0, 0, 0, 0}).U32(1).F32(1).F32(1);
        t.I32(10).I32(10).U32(static_cast<uint32_t>(text.size())).U32(76).U32(options).Words({10, 10, 40, 30}).U32(0);
        t.Raw(text.data(), text.size() * 2);
        return Play(w.Bytes(), 100, 60, White);
    };
    const QImage opaque = file(2, u""); // ETO_OPAQUE with no text still fills
    EXPECT_EQ(InkBox(opaque, White), QRect(10, 10, 30, 20));
    EXPECT_EQ(Px(opaque, 20, 20), Blue);
    const QImage clipped = file(4, u"WWWW"); // ETO_CLIPPED
    const QRect ink = InkBox(clipped, White);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_TRUE(QRect(10, 10, 30, 20).contains(ink)) << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
    const QRect free = InkBox(file(0, u"WWWW"), White);
    EXPECT_GT(free.right(), 40);
}

TEST(EmfShapes, FloodFillByBorderAndBySurface)
{
    for (int mode : {0, 1}) {
        TEmfWriter w(20, 20);
        Stock(w, NULL_BRUSH);
        w.Add(EMR_RECTANGLE, {5, 5, 15, 15}); // a black frame on red
        Brush(w, 1, 0, Blue);
        // Border mode stops at black; surface mode fills the red the start point sits on.
        w.Add(53, {10, 10, mode == 0 ? 0 : static_cast<int32_t>(Ref(Red)), mode});
        const QImage img = Play(w, 20, 20);
        EXPECT_EQ(Px(img, 10, 10), Blue) << mode;
        EXPECT_EQ(Px(img, 5, 10), Black) << mode;
        EXPECT_EQ(Px(img, 2, 2), Red) << mode;
    }
}

// ---- damaged input

TEST(EmfDamage, MalformedRecordsAreLeftOutAndPlaybackGoesOn)
{
    auto base = [] {
        TEmfWriter w(20, 20);
        Stock(w, NULL_PEN);
        Stock(w, BLACK_BRUSH);
        w.Add(EMR_RECTANGLE, {0, 0, 5, 5});
        return w;
    };
    auto after = [](TEmfWriter& w) { w.Add(EMR_RECTANGLE, {10, 10, 15, 15}); };
    struct TCase {
        const char* Name;
        std::function<void(TEmfWriter&)> Damage;
    };
    const TCase cases[] = {
        {"polygon count beyond the record", [](TEmfWriter& w) { w.Add(EMR_POLYGON).Words({0, 0, 0, 0}).U32(0xFFFFFFFF).Words({1, 1}); }},
        {"polypolygon counts beyond the total", [](TEmfWriter& w) { w.Add(EMR_POLYPOLYGON16).Words({0, 0, 0, 0}).U32(1).U32(1).U32(1000).Words({0}); }},
        {"text offset outside", [](TEmfWriter& w) { w.Add(EMR_EXTTEXTOUTW).Words({0, 0, 0, 0}).U32(1).F32(1).F32(1).Words({0, 0, 50, 100000, 0, 0, 0, 0, 0, 0}); }},
        {"region count beyond the record", [](TEmfWriter& w) { w.Add(EMR_EXTSELECTCLIPRGN).U32(48).U32(5).U32(32).U32(1).U32(99).U32(16).Words({0, 0, 0, 0}); }},
        {"bitmap offsets outside", [](TEmfWriter& w) { w.Add(EMR_STRETCHDIBITS).Words({0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 999999, 40, 999999, 64, 0, 0xCC0020, 4, 4}); }},
        {"select of a bad index", [](TEmfWriter& w) { w.Add(EMR_SELECTOBJECT, {12345}); w.Add(EMR_DELETEOBJECT, {-7}); }},
        {"pen at slot zero and far away", [](TEmfWriter& w) { w.Add(EMR_CREATEPEN, {0, 0, 9, 0, 0}); w.Add(EMR_CREATEPEN, {-1, 0, 9, 0, 0}); }},
        {"unknown record", [](TEmfWriter& w) { w.Add(0x7777, {1, 2, 3}); }},
        {"short record", [](TEmfWriter& w) { w.Add(EMR_RECTANGLE, {1}); }},
        {"huge world transform", [](TEmfWriter& w) { w.Add(EMR_SETWORLDTRANSFORM).F32(1e30f).F32(0).F32(0).F32(1e30f).F32(0).F32(0); }},
        {"restore of a deep stack", [](TEmfWriter& w) { for (int i = 0; i < 2000; ++i) w.Add(EMR_SAVEDC); w.Add(EMR_RESTOREDC, {-100000}); }},
    };
    for (const TCase& c : cases) {
        TEmfWriter w = base();
        c.Damage(w);
        after(w);
        const QImage img = Play(w, 20, 20);
        EXPECT_EQ(Px(img, 2, 2), Black) << c.Name;
        EXPECT_EQ(Px(img, 12, 12), Black) << c.Name;
    }
    // Cut anywhere, the file plays what it holds.
    TEmfWriter w = base();
    after(w);
    const std::vector<uint8_t> bytes = w.Bytes();
    for (size_t cut = 0; cut < bytes.size(); cut += 3) {
        const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        Play(part, 20, 20);
    }
    // A record size of zero or past the end stops playback.
    std::vector<uint8_t> zero = bytes;
    std::memset(zero.data() + 108 + 4, 0, 4);
    EXPECT_EQ(Px(Play(zero, 20, 20), 2, 2), Red);
}

TEST(EmfDamage, HugeCoordinatesAndWidthsStayCheap)
{
    TEmfWriter w(50, 50);
    Pen(w, 1, 0x10000, 0x7FFFFFFF, Blue);
    w.Add(EMR_MOVETOEX, {-2000000000, -2000000000});
    w.Add(EMR_LINETO, {2000000000, 2000000000});
    Pen(w, 2, 0x10000 | 2, 1, Blue); // geometric dots over a vast length
    w.Add(EMR_MOVETOEX, {-2000000000, 25});
    w.Add(EMR_LINETO, {2000000000, 25});
    w.Add(EMR_SETMAPMODE, {8});
    w.Add(EMR_SETWINDOWEXTEX, {1, 1});
    w.Add(EMR_SETVIEWPORTEXTEX, {2000000000, 2000000000});
    w.Add(EMR_ELLIPSE, {-100, -100, 100, 100});
    // The last figure, a vast ellipse with the white brush, covers the picture.
    EXPECT_EQ(Px(Play(w, 50, 50, Red), 25, 10), White);
}

TEST(EmfDamage, EmfPlusCommentsAreSkipped)
{
    TEmfWriter w(10, 10);
    w.Add(EMR_COMMENT).U32(16).Raw("EMF+", 4).Words({0x4001, 0, 0});
    Stock(w, NULL_PEN);
    Stock(w, BLACK_BRUSH);
    w.Add(EMR_RECTANGLE, {0, 0, 5, 5});
    EXPECT_EQ(Px(Play(w, 10, 10), 2, 2), Black);
}

// ---- the shared sample files

TEST(EmfCorpus, EveryFilePlaysAtItsNaturalSize)
{
    const QString root = QStringLiteral(SNIPVIEW_CORPUS_DIR "/metafile/emf");
    QDirIterator it(root, {QStringLiteral("*.emf")}, QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray data = f.readAll();
        const auto* bytes = reinterpret_cast<const uint8_t*>(data.constData());
        mf::TEmfHeader h;
        int w = 64, hgt = 64;
        if (mf::ReadEmfHeader(bytes, static_cast<size_t>(data.size()), h)) {
            w = static_cast<int>(std::clamp((int64_t{h.FrameRight} - h.FrameLeft) * 96 / 2540, int64_t{1}, int64_t{2000}));
            hgt = static_cast<int>(std::clamp((int64_t{h.FrameBottom} - h.FrameTop) * 96 / 2540, int64_t{1}, int64_t{2000}));
        }
        QImage img(w, hgt, QImage::Format_ARGB32_Premultiplied);
        img.fill(0);
        mf::PlayEmf(bytes, static_cast<size_t>(data.size()), img, QRectF(0, 0, w, hgt), img.rect());
        ++files;
    }
    EXPECT_GE(files, 100);
}

} // namespace

// TMetafile: loading either kind of file, natural sizes, refusals that keep the old picture,
// copies, and drawing over what the canvas holds; then every corpus file against the reference
// renderings' sizes.
#include "WmfWriter.h"
#include "base/Messages.h"
#include "base/SysUtils.h"
#include "formats/metafile/WmfToEmf.h"
#include "graphics/Bitmap.h"
#include "graphics/Metafile.h"
#include "graphics/Picture.h"
#include "graphics/QtBridge.h"

#include <QDirIterator>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace wmftest;

namespace {

const std::string Corpus = std::string(SNIPVIEW_CORPUS_DIR) + "/metafile/";

// Record numbers in the form TWmfWriter::Record takes them. Parameters follow in file order, which
// for classic metafiles runs last argument first: a window extent is height then width, a
// rectangle is bottom, right, top, left.
enum : uint16_t {
    META_SELECTOBJECT = 0x012D, META_CREATEPENINDIRECT = 0x02FA, META_CREATEBRUSHINDIRECT = 0x02FC,
    META_RECTANGLE = 0x041B, META_SETWINDOWEXT = 0x020C
};

// A header record alone (and an end record): frame in 0.01 mm, bounds in device pixels.
std::vector<uint8_t> Emf(std::array<int32_t, 4> frame, std::array<int32_t, 4> bounds = {0, 0, 0, 0})
{
    // The header comes to 22 values of four bytes, 88 in all, so every field has a fixed offset.
    // RefusalsKeepTheOldPicture damages the record size at byte 4 and the signature at byte 40, so
    // adding or moving a field here breaks those cases.
    std::vector<uint8_t> out;
    const auto put = [&](uint32_t v) { TWmfWriter::Put32(out, v); };
    put(1);
    put(88);
    for (int32_t v : bounds)
        put(static_cast<uint32_t>(v));
    for (int32_t v : frame)
        put(static_cast<uint32_t>(v));
    put(0x464D4520);
    put(0x10000);
    // The whole file's length, header plus the 20-byte end record; it must follow any change to
    // either record.
    put(88 + 20);
    put(2);
    // One 32-bit value fills two 16-bit fields: a handle count of 1 and the reserved word after
    // it, 0.
    put(1);
    put(0);
    put(0);
    put(0);
    // Device size in pixels, then in millimetres: 1024 / 320 and 768 / 240 both give 3.2 pixels to
    // the millimetre, which the case without a frame relies on.
    for (uint32_t v : {1024u, 768u, 320u, 240u})
        put(v);
    // The end record, whose size of 20 stands both second and last.
    for (uint32_t v : {14u, 20u, 0u, 16u, 20u})
        put(v);
    return out;
}

TWords Pen(int style, uint32_t color)
{
    TWords w;
    // The width is a point of two words, x = 1 and y = 0, of which only x counts.
    Append(w, {style, 1, 0});
    AppendColor(w, color);
    return w;
}
TWords Brush(uint32_t color)
{
    TWords w;
    // Style 0 is a solid brush; the closing 0 is the hatch, which a solid brush ignores.
    Append(w, {0});
    AppendColor(w, color);
    Append(w, {0});
    return w;
}

// A 40 by 20 picture (one unit a pixel) with a red rectangle over units 10..30 by 5..15, filled
// without an outline.
std::vector<uint8_t> RedRectangle()
{
    // At 96 units to the inch a unit is one pixel. Created objects take the lowest free slot in
    // turn, so the pen is 0 and the brush is 1, and the two selections depend on that order. The
    // colour has red in its low byte, which makes 0x0000FF red.
    return TWmfWriter()
        .Placeable(0, 0, 40, 20, 96)
        .Record(META_CREATEPENINDIRECT, Pen(5 /*PS_NULL*/, 0))
        .Record(META_CREATEBRUSHINDIRECT, Brush(0x0000FF))
        .Record(META_SELECTOBJECT, {0})
        .Record(META_SELECTOBJECT, {1})
        .Record(META_RECTANGLE, {15, 30, 5, 10})
        .Bytes();
}

void Load(TGraphic& g, const std::vector<uint8_t>& bytes) { g.LoadFromBytes(bytes.data(), bytes.size()); }

std::string Message(const std::function<void()>& f)
{
    // Only EInvalidGraphic is turned into text; another exception type passes through and fails
    // the test. When nothing is thrown the fixed text comes back, which equals none of the
    // expected messages.
    try {
        f();
    } catch (const EInvalidGraphic& e) {
        return e.what();
    }
    return "(no EInvalidGraphic)";
}

// Masks off the alpha byte and gives red in the high byte, the reverse of the canvas colours: a
// brush of 0x00FF0000 reads back here as 0x0000FF, blue.
uint32_t PixelAt(TBitmap& b, int x, int y) { return BitmapImage(b).pixel(x, y) & 0xFFFFFF; }

} // namespace

TEST(Metafile, NaturalSizeAtNinetySixPixelsPerInch)
{
    struct TCase {
        const char* Name;
        std::vector<uint8_t> File;
        int32_t Width, Height;
        bool Enhanced;
    };
    TWmfWriter unplaced;
    // No Placeable call, so the window extent is the only source of a size: 300 high and 500 wide.
    unplaced.Record(META_SETWINDOWEXT, {300, 500});
    // Inclusive frames count both ends: 1000..3539 is 2540 units, one inch or 96 pixels, and 0..25
    // is 26 units, 0.98 of a pixel, rounded to 1. The bounds 10..329 are 320 pixels, 100 mm, so
    // 377.95 pixels become 378. The placeable box is 1 by 2 inches at 1440 units each.
    const TCase cases[] = {
        // The frame is inclusive: 0..2539 is one inch.
        {"enhanced, one by half an inch", Emf({0, 0, 2539, 1269}), 96, 48, true},
        {"enhanced, frame away from the origin", Emf({1000, -2000, 3539, -731}), 96, 48, true},
        {"enhanced, one pixel", Emf({0, 0, 25, 25}), 1, 1, true},
        // 320 by 240 pixels of a device with 3.2 of them to the millimetre: 100 by 75 mm.
        {"enhanced without a frame takes its bounds", Emf({0, 0, -1, -1}, {10, 10, 329, 249}), 378, 283, true},
        {"enhanced without frame or bounds", Emf({0, 0, -1, -1}, {0, 0, -1, -1}), 0, 0, true},
        {"placeable", TWmfWriter().Placeable(0, 0, 1440, 2880, 1440).Bytes(), 96, 192, false},
        {"without placement, from the window", unplaced.Bytes(), 500, 300, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMetafile m;
        Load(m, c.File);
        EXPECT_EQ(m.Width(), c.Width);
        EXPECT_EQ(m.Height(), c.Height);
        EXPECT_EQ(m.Enhanced(), c.Enhanced);
        EXPECT_EQ(m.Empty(), c.Width == 0 || c.Height == 0);
    }
}

// The enhanced metafile a classic one becomes states the same natural size in its own header.
TEST(Metafile, ConvertedPictureCarriesItsSizeInItsFrame)
{
    TWmfWriter window;
    window.Record(META_SETWINDOWEXT, {1000, 4000});
    // The second file is 777 by 333 units at 1000 to the inch, 74.592 by 31.968 pixels before
    // rounding, so a frame that loses precision in the conversion can show up as a different size.
    for (const std::vector<uint8_t>& wmf : {RedRectangle(), TWmfWriter().Placeable(0, 0, 777, 333, 1000).Bytes(),
                                            window.Bytes()}) {
        TMetafile classic;
        Load(classic, wmf);
        mf::TWmfConversion conversion;
        ASSERT_TRUE(mf::ConvertWmfToEmf(wmf.data(), wmf.size(), conversion));
        TMetafile enhanced;
        Load(enhanced, conversion.Emf);
        EXPECT_TRUE(enhanced.Enhanced());
        EXPECT_EQ(enhanced.Width(), classic.Width());
        EXPECT_EQ(enhanced.Height(), classic.Height());
    }
}

TEST(Metafile, LoadsFromFileAndStreamWhateverTheExtension)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<uint8_t> emf = Emf({0, 0, 2539, 2539});
    // The name says classic while the content is enhanced, so the Enhanced check below passes only
    // if the bytes decide.
    const std::string path = dir.filePath(QStringLiteral("really-enhanced.wmf")).toStdString();
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the picture opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(emf.data()), static_cast<std::streamsize>(emf.size()));

    TPicture picture;
    picture.LoadFromFile(path);
    // The pointer form of the cast gives null for another graphic class, which the assertion
    // catches before the pointer is used.
    const auto* loaded = dynamic_cast<const TMetafile*>(picture.Graphic());
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->Enhanced());
    EXPECT_EQ(picture.Width(), 96);

    const std::vector<uint8_t> wmf = RedRectangle();
    std::istringstream stream(std::string(wmf.begin(), wmf.end()));
    TMetafile m;
    m.LoadFromStream(stream);
    EXPECT_EQ(m.Width(), 40);
    EXPECT_FALSE(m.Enhanced());
}

TEST(Metafile, RefusalsKeepTheOldPicture)
{
    const std::vector<uint8_t> emf = Emf({0, 0, 2539, 2539});
    const std::vector<uint8_t> wmf = RedRectangle();
    // Each copy has one byte changed. The file is 108 bytes long, so a header size of 200 runs
    // past its end, while 84 is less than the 88 a header needs.
    std::vector<uint8_t> badSignature = emf, headerPastEnd = emf, headerTooSmall = emf;
    badSignature[40] = 'X';
    headerPastEnd[4] = 200;
    headerTooSmall[4] = 84;
    struct TCase {
        const char* Name;
        std::vector<uint8_t> File;
        std::string Message;
    };
    const std::string invalid = Messages::InvalidMetafile;
    // The cut at 60 bytes keeps the signature but ends inside the header; the cut at 22 leaves
    // just the placeable header. For the limits, 2540001 frame units are 96000 pixels by 96, and
    // 30000 units at 10 to the inch are 3000 inches, 288000 pixels a side.
    const TCase cases[] = {
        {"empty", {}, invalid},
        {"one byte", {1}, invalid},
        {"a bitmap", {'B', 'M', 0x36, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0}, invalid},
        {"enhanced header cut short", std::vector<uint8_t>(emf.begin(), emf.begin() + 60), invalid},
        {"enhanced signature wrong", badSignature, invalid},
        {"enhanced header record larger than the file", headerPastEnd, invalid},
        {"enhanced header record too small", headerTooSmall, invalid},
        {"placeable header then nothing", std::vector<uint8_t>(wmf.begin(), wmf.begin() + 22), invalid},
        {"enhanced frame beyond the picture limit", Emf({0, 0, 2540 * 1000, 2540}),
         Format(Messages::PictureTooLarge, 96000LL, 96LL, static_cast<long long>(MaxPicturePixels))},
        {"placeable box beyond the picture limit", TWmfWriter().Placeable(0, 0, 30000, 30000, 10).Bytes(),
         Format(Messages::PictureTooLarge, 288000LL, 288000LL, static_cast<long long>(MaxPicturePixels))},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMetafile m;
        // A good picture goes in first, and the handler is attached only after it, so the count
        // covers the refused load alone.
        Load(m, RedRectangle());
        int changes = 0;
        m.SetOnChange([&](TGraphic*) { ++changes; });
        EXPECT_EQ(Message([&] { Load(m, c.File); }), c.Message);
        EXPECT_EQ(changes, 0);
        EXPECT_EQ(m.Width(), 40);
        EXPECT_EQ(m.Height(), 20);
        EXPECT_FALSE(m.Enhanced());
    }
}

TEST(Metafile, CopiesShareThePictureAndReportTheChange)
{
    TMetafile source;
    Load(source, RedRectangle());
    TMetafile target;
    int changes = 0;
    target.SetOnChange([&](TGraphic*) { ++changes; });
    target.Assign(source);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(target.Width(), 40);
    EXPECT_EQ(target.Height(), 20);
    // Assigning a picture to itself changes nothing and must not report a change, so the count
    // stays at 1.
    target.Assign(target);
    EXPECT_EQ(changes, 1);

    // The copy keeps its picture when the source loads another.
    Load(source, Emf({0, 0, 2539, 2539}));
    EXPECT_EQ(target.Width(), 40);
    const auto clone = target.Clone();
    ASSERT_NE(dynamic_cast<TMetafile*>(clone.get()), nullptr);
    EXPECT_EQ(clone->Width(), 40);

    TBitmap bitmap;
    // The refused assignment must leave the picture in place, as a refused load does.
    EXPECT_THROW(target.Assign(bitmap), EConvertError);
    EXPECT_EQ(target.Width(), 40);
}

TEST(Metafile, IsAlwaysTransparent)
{
    TMetafile m;
    EXPECT_TRUE(m.Transparent());
    int changes = 0;
    m.SetOnChange([&](TGraphic*) { ++changes; });
    // The request is ignored without an error, and no change is reported.
    m.SetTransparent(false);
    EXPECT_TRUE(m.Transparent());
    EXPECT_EQ(changes, 0);
}

TEST(Metafile, DrawsScaledIntoTheRectangleOverWhatTheCanvasHeld)
{
    TMetafile m;
    Load(m, RedRectangle());
    struct TCase {
        const char* Name;
        TRect Dest;
        TRect Red; // where the rectangle lands
    };
    // Red is the unit rectangle 10..30 by 5..15 scaled from 40 by 20 into Dest. Squeezed into 20
    // by 40, x halves to 5..15 and y doubles to 10..30. In the last row the scale is 1 and the
    // origin -20,-10, which leaves only 0..10 by 0..5 on the canvas.
    const TCase cases[] = {
        {"natural size", {10, 10, 50, 30}, {20, 15, 40, 25}},
        {"twice as large", {0, 0, 80, 40}, {20, 10, 60, 30}},
        {"squeezed", {0, 0, 20, 40}, {5, 10, 15, 30}},
        {"partly off the canvas", {-20, -10, 20, 10}, {-10, -5, 10, 5}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TBitmap canvas;
        canvas.SetSize(90, 50);
        canvas.Canvas().Brush().SetColor(0x00FF0000); // blue
        canvas.Canvas().FillRect({0, 0, 90, 50});
        canvas.Canvas().StretchDraw(c.Dest, &m);
        // The last column and row inside are the player's edge rule (without an outline GDI
        // fills one short); what matters here is where the picture lands and what stays.
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 90; ++x) {
                const bool inside = x >= c.Red.Left && x < c.Red.Right && y >= c.Red.Top && y < c.Red.Bottom;
                if (inside && (x == c.Red.Right - 1 || y == c.Red.Bottom - 1))
                    continue;
                // Pixels outside the rectangle must still be blue, so a player that paints a white
                // page behind the picture fails here.
                ASSERT_EQ(PixelAt(canvas, x, y), inside ? 0xFF0000u : 0x0000FFu) << x << "," << y;
            }
    }
}

TEST(Metafile, EmptyOrUnloadedDrawsNothing)
{
    TBitmap canvas;
    canvas.SetSize(4, 4);
    TMetafile none;
    canvas.Canvas().StretchDraw({0, 0, 4, 4}, &none);
    TMetafile sizeless;
    Load(sizeless, Emf({0, 0, -1, -1}, {0, 0, -1, -1}));
    canvas.Canvas().StretchDraw({0, 0, 4, 4}, &sizeless);
    // White is what the fresh bitmap holds, so neither the metafile that was never loaded nor the
    // one of size 0 by 0 has left a mark.
    EXPECT_EQ(PixelAt(canvas, 0, 0), 0xFFFFFFu);
}

namespace {

// Relative begins with the emf or wmf folder and is spelled as in verdicts.tsv, since it serves as
// the lookup key there and as the path of the reference PNG.
struct TCorpusFile {
    std::string Relative; // below metafile/
    bool Valid = true;
};

std::vector<TCorpusFile> CorpusFiles()
{
    std::map<std::string, bool> valid;
    std::ifstream verdicts(Corpus + "reference/verdicts.tsv");
    for (std::string line; std::getline(verdicts, line);) {
        const size_t tab = line.find('\t');
        // The first column is the file and the second must be exactly "valid" with a tab after it;
        // "invalid", or a line that ends right there, counts as not valid.
        if (tab != std::string::npos)
            valid[line.substr(0, tab)] = line.compare(tab + 1, 6, "valid\t") == 0;
    }
    std::vector<TCorpusFile> files;
    for (const char* kind : {"emf", "wmf"}) {
        QDirIterator it(QString::fromStdString(Corpus + kind), {QStringLiteral("*.emf"), QStringLiteral("*.wmf")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            // Iterated paths start with the Corpus string, so cutting its length, closing slash
            // included, leaves the relative name.
            const std::string rel = it.next().toStdString().substr(Corpus.size());
            // A file without a verdict is taken as valid and so must load. The count comes first
            // because indexing the map would insert a false entry for it.
            files.push_back({rel, !valid.count(rel) || valid[rel]});
        }
    }
    // Directory order is not fixed; sorting keeps the run and the list of misses the same from one
    // machine to the next.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.Relative < b.Relative; });
    return files;
}

QSize ReferenceSize(const std::string& renderer, const std::string& relative)
{
    // The PNG name keeps the metafile's own extension, as in name.emf.png. The reader takes the
    // size without decoding the whole picture, and a missing file gives an invalid QSize.
    const QString path = QString::fromStdString(Corpus + "reference/" + renderer + "/" + relative + ".png");
    return QFile::exists(path) ? QImageReader(path).size() : QSize();
}

bool Near(QSize a, int32_t w, int32_t h) { return std::abs(a.width() - w) <= 1 && std::abs(a.height() - h) <= 1; }

} // namespace

// Every file loads or is refused with the platform's exception, and then draws without harm; the
// natural sizes agree with the reference renderings.
TEST(MetafileCorpusSizes, EveryFileLoadsOrIsRefusedAndSizesAgree)
{
    const std::vector<TCorpusFile> files = CorpusFiles();
    ASSERT_GE(files.size(), 100u);
    int compared = 0, agreed = 0, disputed = 0, agreedLo = 0, withLo = 0;
    std::string misses;
    for (const TCorpusFile& f : files) {
        SCOPED_TRACE(f.Relative);
        TMetafile m;
        try {
            m.LoadFromFile(Corpus + f.Relative);
        } catch (const EInvalidGraphic& e) {
            // Only a file marked valid may not be refused. One marked invalid that loads all the
            // same is no failure and goes on to be drawn and compared.
            EXPECT_FALSE(f.Valid) << e.what();
            continue;
        }
        // Natural size where modest, else scaled down: the player must survive both.
        const bool natural = int64_t{m.Width()} * m.Height() <= int64_t{1} << 22;
        // Natural size is used up to 4194304 pixels, 2048 by 2048 for example; the product is
        // taken in 64 bits so that large sides cannot overflow. Bigger pictures are stretched to
        // 300 by 200 whatever their proportions.
        TBitmap target;
        target.SetSize(natural ? m.Width() : 300, natural ? m.Height() : 200);
        if (natural)
            target.Canvas().Draw(0, 0, &m);
        else
            target.Canvas().StretchDraw({0, 0, 300, 200}, &m);

        const QSize lo = ReferenceSize("lo", f.Relative);
        const QSize wine = ReferenceSize("wine", f.Relative);
        if (!lo.isValid())
            continue;
        ++withLo;
        const bool nearLo = Near(lo, m.Width(), m.Height());
        // Counted before the dispute check, so agreedLo and withLo include disputed files, while
        // agreed and compared do not.
        agreedLo += nearLo;
        // Where the two reference renderers size a file differently (LibreOffice sizes some
        // placeable files from their window records rather than their box, and caps its output
        // at 4096 pixels), neither alone is a reference: the size must match one of them.
        if (wine.isValid() && !Near(lo, wine.width(), wine.height())) {
            ++disputed;
            EXPECT_TRUE(nearLo || Near(wine, m.Width(), m.Height()))
                << m.Width() << "x" << m.Height() << " against " << lo.width() << "x" << lo.height() << " and "
                << wine.width() << "x" << wine.height();
            continue;
        }
        // Reached when Wine's size is near LibreOffice's, and also when there is no Wine rendering
        // at all.
        ++compared;
        if (nearLo)
            ++agreed;
        else
            misses += " " + f.Relative + " (" + std::to_string(m.Width()) + "x" + std::to_string(m.Height()) +
                      " against " + std::to_string(lo.width()) + "x" + std::to_string(lo.height()) + ")";
    }
    std::printf("natural sizes: %d of %d agree with LibreOffice where it and Wine agree (%d disputed); %d of %d "
                "against LibreOffice alone\n",
                agreed, compared, disputed, agreedLo, withLo);
    // Keeps the percentage below from resting on a handful of files when most reference renderings
    // are absent.
    ASSERT_GT(compared, 90);
    // At least 95 percent in whole numbers: of 120 files compared, 114 must agree, 11400 against
    // 11400.
    EXPECT_GE(agreed * 100, compared * 95) << "disagreeing:" << misses;
}

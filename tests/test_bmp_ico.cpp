// BMP and ICO reading: the bmpsuite corpus against its reference renderings, real icons, and small
// fixtures for the faults a reader must survive.
#include "base/SysUtils.h"
#include "graphics/Bitmap.h"
#include "graphics/Graphic.h"
#include "graphics/Icon.h"
#include "graphics/Picture.h"
#include "graphics/QtBridge.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// Corpus has no trailing slash, while Suite and Data end in one. Code that appends to Corpus must
// therefore start with "/", and names appended to the other two must not. Suite is built from
// Corpus, so the two must stay in this order.
const std::string Corpus = SNIPVIEW_CORPUS_DIR;
const std::string Suite = Corpus + "/bmp/bmpsuite/";
// The std::string wrapper is needed because two string literals cannot be joined with +.
const std::string Data = std::string(SNIPVIEW_SOURCE_DIR) + "/tests/data/";

// GoogleTest accepts only letters, digits and underscores in parameter names, so
// "q/pal8os2-sz.bmp" becomes "q_pal8os2_sz_bmp". Two files that differ only in punctuation would
// get the same name, which GoogleTest rejects as a duplicate.
std::string TestName(std::string s)
{
    // The cast to unsigned char matters because std::isalnum is undefined for negative values,
    // which a plain char can hold for non-ASCII bytes.
    for (char& c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return s;
}

// bmpsuite.html names, row by row, the reference renderings of each file ("a.png or b.png").
std::map<std::string, std::vector<std::string>> ReferencesByFile()
{
    // Without the page the map is empty, and each g/ test then fails at its lookup instead of
    // passing with nothing to compare.
    QFile page(QString::fromStdString(Suite + "reference-png/bmpsuite.html"));
    if (!page.open(QIODevice::ReadOnly))
        return {};
    const QString html = QString::fromUtf8(page.readAll());
    std::map<std::string, std::vector<std::string>> result;
    // Group 1 captures the bare path between the quotes. The expression is static so that it is
    // compiled once and reused for all the rows.
    static const QRegularExpression image(QStringLiteral("<img src=\"([^\"]+)\""));
    // Splitting on the opening of a row tag keeps each BMP together with the renderings of its own
    // row. The piece before the first tag belongs to no row and is dropped below if it names no
    // BMP.
    for (const QString& row : html.split(QStringLiteral("<tr"))) {
        std::string file;
        std::vector<std::string> references;
        for (auto it = image.globalMatch(row); it.hasNext();) {
            // The page lies in reference-png/, so a source starting with "../" points back into
            // the suite and is the BMP itself: "../g/x.bmp" loses three characters and becomes
            // "g/x.bmp", the form GoodFiles() returns. Other sources are taken as renderings,
            // relative to reference-png/.
            const QString src = it.next().captured(1);
            if (src.startsWith(QStringLiteral("../")))
                file = src.mid(3).toStdString();
            else
                references.push_back(src.toStdString());
        }
        // Rows without a BMP image, such as headings, add nothing. A BMP with no renderings still
        // gets an entry with an empty list, which the test reports separately from a file that is
        // not listed. If a file appeared in two rows, the later one would replace the earlier.
        if (!file.empty())
            result[file] = references;
    }
    return result;
}

// The names keep the "g/" prefix because they serve both as paths below Suite and as keys into the
// map from ReferencesByFile(). A missing directory yields an empty list, not an error, so
// CorpusIsPresent has to notice that case.
std::vector<std::string> GoodFiles()
{
    std::vector<std::string> files;
    for (const QString& name : QDir(QString::fromStdString(Suite + "g")).entryList({QStringLiteral("*.bmp")}, QDir::Files))
        files.push_back("g/" + name.toStdString());
    return files;
}

// Draws a graphic at its own size onto white, as the picture tool does.
QImage Render(const TGraphic& graphic)
{
    // Height and width must both be set before drawing, since a bitmap with only one of them is
    // still empty. The new bitmap starts out white, which is the background that transparent parts
    // of a graphic would show.
    TBitmap target;
    target.SetHeight(graphic.Height());
    target.SetWidth(graphic.Width());
    target.Canvas().Draw(0, 0, &graphic);
    // RGB32 carries no meaningful alpha, so the comparison that follows is about colours only.
    return BitmapImage(target).convertToFormat(QImage::Format_RGB32);
}

// First differing pixel, or nothing when the two agree on every pixel's colour.
std::optional<std::string> Difference(const QImage& actual, const std::string& referencePath)
{
    // A returned string means a mismatch and an empty optional means success, so callers test for
    // the absence of a value. A reference that cannot be read comes back as a mismatch too, which
    // keeps a missing PNG from counting as a match.
    QImage reference(QString::fromStdString(referencePath));
    if (reference.isNull())
        return "cannot read " + referencePath;
    reference = reference.convertToFormat(QImage::Format_ARGB32);
    // Sizes are compared before the loop because it walks the coordinates of the actual image and
    // reads the reference at the same places. With a smaller reference those reads would fall
    // outside it.
    if (reference.size() != actual.size())
        return Format("size %dx%d, reference %dx%d", actual.width(), actual.height(), reference.width(),
                      reference.height());
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x) {
            // The mask removes the alpha byte from 0xAARRGGBB, leaving the 0xRRGGBB value that the
            // message prints as six hex digits.
            const QRgb a = actual.pixel(x, y) & 0xFFFFFF;
            const QRgb r = reference.pixel(x, y) & 0xFFFFFF;
            if (a != r)
                return Format("pixel (%d, %d) is %06X, reference %06X", x, y, a, r);
        }
    return std::nullopt;
}

// --- bmpsuite g/: every file reads and matches one of the renderings named for it.

class BmpSuiteGood : public ::testing::TestWithParam<std::string> {};

// A file may have several acceptable renderings, and matching one of them is enough. The bitmap is
// loaded and rendered once, then compared with each candidate in turn. The mismatches are
// collected so that a failure shows how the result differs from every candidate, not just the
// last.
TEST_P(BmpSuiteGood, MatchesReferenceRendering)
{
    // Being static, the map is parsed from the page on first use and shared by the later
    // parameters in the same run.
    static const auto references = ReferencesByFile();
    const auto it = references.find(GetParam());
    ASSERT_NE(it, references.end()) << "bmpsuite.html does not list " << GetParam();
    ASSERT_FALSE(it->second.empty());
    TBitmap bitmap;
    ASSERT_NO_THROW(bitmap.LoadFromFile(Suite + GetParam()));
    const QImage actual = Render(bitmap);
    std::string report;
    for (const std::string& reference : it->second) {
        // The optional is empty on a match, so returning here passes the test. FAIL below is
        // reached only when every candidate has differed.
        const auto difference = Difference(actual, Suite + "reference-png/" + reference);
        if (!difference)
            return;
        report += reference + ": " + *difference + "; ";
    }
    FAIL() << report;
}

INSTANTIATE_TEST_SUITE_P(Corpus, BmpSuiteGood, ::testing::ValuesIn(GoodFiles()),
                         [](const auto& info) { return TestName(info.param); });

TEST(BmpSuiteGood, CorpusIsPresent)
{
    // With the corpus missing, the parameterized suite above would have no cases and report no
    // failure. The fixed count turns that, or a partly copied directory, into a visible failure.
    EXPECT_EQ(GoodFiles().size(), 27u);
}

// --- bmpsuite q/ and b/: each file's outcome is a decision, pinned here.

enum class TOutcome { Refused, Read, Matches };

// File is relative to Suite. Reference must be set for Matches, because the test appends it to a
// std::string, which a null pointer does not allow. For the other two outcomes it is not read, and
// the tables leave it null.
struct TSuiteCase {
    const char* File;
    TOutcome Outcome;
    const char* Reference; // for Matches: the rendering in reference-png/
};

// GoogleTest finds this overload through the argument's namespace, so it must stay beside the
// type. Failure messages then show the file name instead of a dump of the struct's bytes.
void PrintTo(const TSuiteCase& c, std::ostream* os) { *os << c.File; }

class BmpSuiteDecisions : public ::testing::TestWithParam<TSuiteCase> {};

// Refused demands the reader's own exception and an empty bitmap afterwards. Read demands only
// that loading succeeds and gives the suite's common size. Matches adds a comparison of all pixels
// with one rendering.
TEST_P(BmpSuiteDecisions, ReadsOrRefusesWithoutHarm)
{
    const TSuiteCase& c = GetParam();
    TBitmap bitmap;
    if (c.Outcome == TOutcome::Refused) {
        try {
            // FAIL runs only if loading returns normally. An exception of another type is not
            // caught here and fails the test through GoogleTest, so a refusal has to be an
            // EInvalidGraphic.
            bitmap.LoadFromFile(Suite + c.File);
            FAIL() << "read " << bitmap.Width() << "x" << bitmap.Height();
        } catch (const EInvalidGraphic& e) {
            // The size message contains the dimensions, which differ from file to file, so only
            // its beginning is compared. The fixture tests further down pin its full text.
            EXPECT_TRUE(e.Message() == "Bitmap image is not valid" || e.Message().starts_with("Picture is too large"))
                << e.Message();
        }
        // A refused load must not leave a half-read picture behind in the object.
        EXPECT_TRUE(bitmap.Empty());
        return;
    }
    ASSERT_NO_THROW(bitmap.LoadFromFile(Suite + c.File));
    const QImage actual = Render(bitmap);
    // The accepted files in both tables are variants of a 127 by 64 picture. For Read this is the
    // only check on the result, and it still catches a misread header.
    EXPECT_EQ(actual.size(), QSize(127, 64));
    if (c.Outcome == TOutcome::Matches) {
        // Dereferencing the optional in the message is valid because GoogleTest evaluates the
        // streamed part only when the expectation fails, which is when a value exists.
        const auto difference = Difference(actual, Suite + "reference-png/" + c.Reference);
        EXPECT_FALSE(difference) << *difference;
    }
}

// Many rows name the rendering of another file, such as pal8.png, because they hold the same
// picture under a different header, palette size or layout. Changing an outcome here changes what
// the reader is expected to support. The list is fixed, so a file added to the corpus is not
// tested until it gets a row.
constexpr TSuiteCase QuestionableCases[] = {
    {"q/pal1huffmsb.bmp", TOutcome::Refused, nullptr}, // OS/2 Huffman coding
    {"q/pal1p1.bmp", TOutcome::Matches, "pal1p1.png"},
    {"q/pal2.bmp", TOutcome::Refused, nullptr}, // 2 bits per pixel exist on handhelds only
    {"q/pal2color.bmp", TOutcome::Refused, nullptr},
    {"q/pal4rlecut.bmp", TOutcome::Matches, "pal4rlecut-0.png"}, // skipped pixels are index 0
    {"q/pal4rletrns.bmp", TOutcome::Matches, "pal4rletrns-0.png"},
    {"q/pal8offs.bmp", TOutcome::Matches, "pal8.png"},
    {"q/pal8os2-hs.bmp", TOutcome::Matches, "pal8.png"},
    {"q/pal8os2-sz.bmp", TOutcome::Matches, "pal8.png"},
    {"q/pal8os2sp.bmp", TOutcome::Matches, "pal8.png"},
    {"q/pal8os2v2-16.bmp", TOutcome::Matches, "pal8.png"},
    {"q/pal8os2v2-40sz.bmp", TOutcome::Matches, "pal8.png"},
    {"q/pal8os2v2-sz.bmp", TOutcome::Matches, "pal8.png"},
    {"q/pal8os2v2.bmp", TOutcome::Matches, "pal8.png"},
    {"q/pal8oversizepal.bmp", TOutcome::Matches, "pal8.png"},
    {"q/pal8rlecut.bmp", TOutcome::Matches, "pal8rlecut-0.png"},
    {"q/pal8rletrns.bmp", TOutcome::Matches, "pal8rletrns-0.png"},
    {"q/rgb16-231.bmp", TOutcome::Matches, "rgb16-231.png"},
    {"q/rgb16-3103.bmp", TOutcome::Matches, "rgb16-3103.png"},
    {"q/rgb16faketrns.bmp", TOutcome::Matches, "rgb16.png"}, // the unused bit is not alpha
    {"q/rgb24jpeg.bmp", TOutcome::Refused, nullptr}, // embedded JPEG is for printers
    {"q/rgb24largepal.bmp", TOutcome::Matches, "rgb24.png"},
    {"q/rgb24lprof.bmp", TOutcome::Matches, "rgb24.png"},
    {"q/rgb24png.bmp", TOutcome::Refused, nullptr},
    {"q/rgb24prof.bmp", TOutcome::Matches, "rgb24.png"},
    {"q/rgb24prof2.bmp", TOutcome::Read, nullptr}, // the profile that swaps channels back is ignored
    {"q/rgb24rle24.bmp", TOutcome::Refused, nullptr}, // OS/2 RLE24
    {"q/rgb32-111110.bmp", TOutcome::Read, nullptr}, // 11-bit channels round to 8 bits, off by one
    {"q/rgb32-7187.bmp", TOutcome::Matches, "rgb32-7187.png"},
    {"q/rgb32-xbgr.bmp", TOutcome::Matches, "rgb24.png"},
    {"q/rgb32fakealpha.bmp", TOutcome::Matches, "rgb24.png"}, // BI_RGB has no alpha
    {"q/rgb32h52.bmp", TOutcome::Matches, "rgb24.png"},
    // Alpha is ignored, as a desktop's bitmap drawing ignores it: colours show unblended.
    {"q/rgba16-1924.bmp", TOutcome::Read, nullptr},
    {"q/rgba16-4444.bmp", TOutcome::Read, nullptr},
    {"q/rgba16-5551.bmp", TOutcome::Read, nullptr},
    {"q/rgba32-1.bmp", TOutcome::Read, nullptr},
    {"q/rgba32-1010102.bmp", TOutcome::Read, nullptr},
    {"q/rgba32-2.bmp", TOutcome::Read, nullptr},
    {"q/rgba32-61754.bmp", TOutcome::Read, nullptr},
    {"q/rgba32-81284.bmp", TOutcome::Read, nullptr},
    {"q/rgba32abf.bmp", TOutcome::Read, nullptr},
    {"q/rgba32h56.bmp", TOutcome::Read, nullptr},
    {"q/rgba64.bmp", TOutcome::Refused, nullptr}, // 64 bits per pixel
};

// Damage to a field the reader can do without must leave the picture intact, so those rows still
// name a rendering. The damaged run-length files need only load at full size, as their pixels are
// not pinned.
constexpr TSuiteCase BadCases[] = {
    {"b/badbitcount.bmp", TOutcome::Refused, nullptr},
    {"b/badbitssize.bmp", TOutcome::Matches, "pal1.png"}, // the image size field is not needed
    {"b/baddens1.bmp", TOutcome::Matches, "pal1.png"},
    {"b/baddens2.bmp", TOutcome::Matches, "pal1.png"},
    {"b/badfilesize.bmp", TOutcome::Matches, "pal1.png"},
    {"b/badheadersize.bmp", TOutcome::Refused, nullptr},
    {"b/badpalettesize.bmp", TOutcome::Matches, "pal8.png"}, // the palette ends where the pixels start
    {"b/badplanes.bmp", TOutcome::Refused, nullptr},
    {"b/badrle.bmp", TOutcome::Read, nullptr},
    {"b/badrle4.bmp", TOutcome::Read, nullptr},
    {"b/badrle4bis.bmp", TOutcome::Read, nullptr},
    {"b/badrle4ter.bmp", TOutcome::Read, nullptr},
    {"b/badrlebis.bmp", TOutcome::Read, nullptr},
    {"b/badrleter.bmp", TOutcome::Read, nullptr},
    {"b/badwidth.bmp", TOutcome::Refused, nullptr},
    {"b/pal8badindex.bmp", TOutcome::Read, nullptr},
    {"b/reallybig.bmp", TOutcome::Refused, nullptr},
    {"b/rgb16-880.bmp", TOutcome::Read, nullptr},
    {"b/rletopdown.bmp", TOutcome::Refused, nullptr},
    {"b/shortfile.bmp", TOutcome::Refused, nullptr},
};

// Both tables run through the same test body, and the prefixes Questionable and Bad keep their
// names apart in the output.
INSTANTIATE_TEST_SUITE_P(Questionable, BmpSuiteDecisions, ::testing::ValuesIn(QuestionableCases),
                         [](const auto& info) { return TestName(info.param.File); });
INSTANTIATE_TEST_SUITE_P(Bad, BmpSuiteDecisions, ::testing::ValuesIn(BadCases),
                         [](const auto& info) { return TestName(info.param.File); });

// --- Small BMP fixtures, each named for the fault it catches.

constexpr uint8_t HeaderClaims100000x100000[] = {
    0x42, 0x4D, 0x3A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00, 0x28, 0x00,
    0x00, 0x00, 0xA0, 0x86, 0x01, 0x00, 0xA0, 0x86, 0x01, 0x00, 0x01, 0x00, 0x18, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// The asserted sizes protect the fixtures: sizeof is passed on as the file length, so a byte lost
// while editing would silently turn one fault into another. This file is far too short for the
// pixels it claims, yet the expected message is about size, so the dimensions must be judged
// before the pixel data is found missing.
static_assert(sizeof HeaderClaims100000x100000 == 58);
// The bytes reach the reader without a file name, so the refusal has to come from the content.
// TBitmap is expected to reject a PNG, not pass it on to another reader.
constexpr uint8_t PngRenamedBmp[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53,
    0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0x00,
    0x00, 0x03, 0x01, 0x01, 0x00, 0xC9, 0xFE, 0x92, 0xEF, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E,
    0x44, 0xAE, 0x42, 0x60, 0x82};
static_assert(sizeof PngRenamedBmp == 69);
// This array serves two cases: its first 14 bytes alone are a file header with nothing after it,
// and all 30 bytes end partway through the info header.
constexpr uint8_t TruncatedInInfoHeader[] = {
    0x42, 0x4D, 0x3A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00, 0x28, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x18, 0x00};
static_assert(sizeof TruncatedInInfoHeader == 30);
// 2 by 2 at 24 bits, one row present.
constexpr uint8_t PixelRowsCutShort[] = {
    0x42, 0x4D, 0x3E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00, 0x28, 0x00,
    0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x18, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00};
// A row of two 24-bit pixels takes 6 bytes and is padded to 8. The headers take 14 + 40 bytes, so
// one row gives 62, where the complete file would have 70.
static_assert(sizeof PixelRowsCutShort == 62);
// 1 by 2 at 24 bits: blue bottom row, green top row without its padding byte.
constexpr uint8_t LastRowPaddingMissing[] = {
    0x42, 0x4D, 0x3D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00, 0x28, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x18, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00};
// One 24-bit pixel takes 3 bytes and is padded to 4. The length is 54 + 4 + 3 = 61, one short of a
// complete file. The missing byte holds no colour, so this file must read, unlike the one above
// that lacks a whole row.
static_assert(sizeof LastRowPaddingMissing == 61);
// 2 by 1 at 8 bits, a one-colour palette (red), indexes 0 and 5.
constexpr uint8_t PaletteIndexOutOfRange[] = {
    0x42, 0x4D, 0x3E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3A, 0x00, 0x00, 0x00, 0x28, 0x00,
    0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x05, 0x00, 0x00};
// The length is 54 bytes of headers, 4 for the single palette entry and 4 for a row of two indexes
// padded to four bytes, 62 in all.
static_assert(sizeof PaletteIndexOutOfRange == 62);
// 3 by 2 RLE8, palette green, red: a run of 5 reds on the bottom row, end of line, then the file ends.
constexpr uint8_t Rle8RunPastRowEndThenFileEnds[] = {
    0x42, 0x4D, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3E, 0x00, 0x00, 0x00, 0x28, 0x00,
    0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 0x01, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x05, 0x01,
    0x00, 0x00};
// The headers, two palette entries and 4 bytes of run-length data make 54 + 8 + 4 = 66.
static_assert(sizeof Rle8RunPastRowEndThenFileEnds == 66);
// A width of zero must be refused as invalid, not accepted as a successful load of an empty
// picture.
constexpr uint8_t ZeroWidth[] = {
    0x42, 0x4D, 0x3A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00, 0x28, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x18, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
static_assert(sizeof ZeroWidth == 58);
// Height -2 with RLE8.
constexpr uint8_t TopDownRle8[] = {
    0x42, 0x4D, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3E, 0x00, 0x00, 0x00, 0x28, 0x00,
    0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x08, 0x00, 0x01, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x03, 0x01,
    0x00, 0x01};
// Run-length data is defined for bottom-up bitmaps only, so a negative height together with
// compression is refused.
static_assert(sizeof TopDownRle8 == 66);

// The fixtures compare messages exactly, so rewording the text in the reader means changing it
// here and in the bmpsuite test above, which spells it out again.
constexpr const char* InvalidBitmap = "Bitmap image is not valid";
// The limit is 2 to the power of 28, or 16384 by 16384 pixels, and the claimed size comes to
// 10,000,000,000. The icon fixtures expect this same text, so both readers must apply one limit
// and one wording.
constexpr const char* TooLarge100000 = "Picture is too large to show: 100000 by 100000 pixels (at most 268435456 pixels)";

// Size is stored separately because a pointer no longer knows its array's length, and a case may
// pass only part of an array. When Message is null, Rows must hold at least one row, since the
// width is taken from the first, and all rows must be equally long.
struct TBmpFixture {
    const char* Name;
    const uint8_t* Bytes;
    size_t Size;
    const char* Message;              // the refusal, or nullptr when the file reads
    std::vector<std::vector<uint32_t>> Rows; // 0xRRGGBB, top row first
};

void PrintTo(const TBmpFixture& f, std::ostream* os) { *os << f.Name; }

class BmpFixtures : public ::testing::TestWithParam<TBmpFixture> {};

// A fixture either fails with exactly the given message and leaves the bitmap empty, or reads and
// matches its rows pixel for pixel.
TEST_P(BmpFixtures, ReadOrRefuse)
{
    const TBmpFixture& f = GetParam();
    TBitmap bitmap;
    if (f.Message) {
        try {
            bitmap.LoadFromBytes(f.Bytes, f.Size);
            FAIL() << "read " << bitmap.Width() << "x" << bitmap.Height();
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), f.Message);
        }
        EXPECT_TRUE(bitmap.Empty());
        return;
    }
    ASSERT_NO_THROW(bitmap.LoadFromBytes(f.Bytes, f.Size));
    // The dimensions are asserted, not merely expected, because the loop below uses them to index
    // Rows. Continuing after a mismatch could read past the end of the expected data.
    ASSERT_EQ(bitmap.Height(), static_cast<int32_t>(f.Rows.size()));
    ASSERT_EQ(bitmap.Width(), static_cast<int32_t>(f.Rows[0].size()));
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        for (int32_t x = 0; x < bitmap.Width(); ++x)
            EXPECT_EQ(bitmap.PixelRGB(x, y), f.Rows[y][x]) << "at " << x << ", " << y;
}

// C++ has no zero-length arrays, so the empty file is a valid pointer to one byte passed with a
// size of 0.
const uint8_t NoBytes[1] = {};

// In the last case the run asks for 5 pixels in a row 3 wide: three are drawn and the other two
// are dropped, not carried into the next row. The file then ends before the top row is written, so
// that row keeps index 0, which is green in this palette. The names are already plain letters and
// digits and need no TestName.
INSTANTIATE_TEST_SUITE_P(
    Inline, BmpFixtures,
    ::testing::Values(
        TBmpFixture{"HeaderClaims100000x100000", HeaderClaims100000x100000, sizeof HeaderClaims100000x100000, TooLarge100000, {}},
        TBmpFixture{"PngRenamedBmp", PngRenamedBmp, sizeof PngRenamedBmp, InvalidBitmap, {}},
        TBmpFixture{"EmptyFile", NoBytes, 0, InvalidBitmap, {}},
        TBmpFixture{"FileHeaderOnly", TruncatedInInfoHeader, 14, InvalidBitmap, {}},
        TBmpFixture{"TruncatedInInfoHeader", TruncatedInInfoHeader, sizeof TruncatedInInfoHeader, InvalidBitmap, {}},
        TBmpFixture{"PixelRowsCutShort", PixelRowsCutShort, sizeof PixelRowsCutShort, InvalidBitmap, {}},
        TBmpFixture{"ZeroWidth", ZeroWidth, sizeof ZeroWidth, InvalidBitmap, {}},
        TBmpFixture{"TopDownRle8", TopDownRle8, sizeof TopDownRle8, InvalidBitmap, {}},
        TBmpFixture{"LastRowPaddingMissing", LastRowPaddingMissing, sizeof LastRowPaddingMissing, nullptr,
                    {{0x00FF00}, {0x0000FF}}},
        TBmpFixture{"PaletteIndexOutOfRangeIsBlack", PaletteIndexOutOfRange, sizeof PaletteIndexOutOfRange, nullptr,
                    {{0xFF0000, 0x000000}}},
        TBmpFixture{"Rle8RunCutAtRowEndRestIndexZero", Rle8RunPastRowEndThenFileEnds,
                    sizeof Rle8RunPastRowEndThenFileEnds, nullptr,
                    {{0x00FF00, 0x00FF00, 0x00FF00}, {0xFF0000, 0xFF0000, 0xFF0000}}}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- Icons: fixtures under tests/data/ico (made by make_fixtures.py there) and real icons.

constexpr const char* InvalidIcon = "Icon image is not valid";
// All three channels are equal, so the value is the same as a TColor and as the 0xRRGGBB that
// PixelRGB returns.
constexpr uint32_t Grey = 0x808080;

// A null Message means the icon must load. For refusals the sizes are not read. If Rows is given,
// it must have Height rows of Width values.
struct TIconCase {
    const char* Path; // "data/..." under tests/data, "corpus/..." in the shared corpus
    const char* Message;
    int32_t Width;
    int32_t Height;
    std::vector<std::vector<uint32_t>> Rows; // drawn over grey; empty: not checked
};

void PrintTo(const TIconCase& c, std::ostream* os) { *os << c.Path; }

class IconFiles : public ::testing::TestWithParam<TIconCase> {};

// The size shows which image of the file was chosen. Where Rows is given, the icon is also drawn
// over grey, so transparent pixels can be told from image pixels and from the white of a new
// bitmap.
TEST_P(IconFiles, ShowLargestDeepestImageWithTransparency)
{
    const TIconCase& c = GetParam();
    const std::string relative = c.Path;
    // Data ends in a slash, so "data/" is dropped whole. Corpus does not, so only the six letters
    // of "corpus" go and the slash after them stays: "corpus/ico/x.ico" becomes Corpus +
    // "/ico/x.ico".
    const std::string path = relative.starts_with("data/") ? Data + relative.substr(5) : Corpus + relative.substr(6);
    TIcon icon;
    if (c.Message) {
        try {
            icon.LoadFromFile(path);
            FAIL() << "read " << icon.Width() << "x" << icon.Height();
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
        // As with bitmaps, a refused file must leave the icon empty.
        EXPECT_TRUE(icon.Empty());
        return;
    }
    ASSERT_NO_THROW(icon.LoadFromFile(path));
    EXPECT_EQ(icon.Width(), c.Width);
    EXPECT_EQ(icon.Height(), c.Height);
    if (c.Rows.empty())
        return;
    TBitmap target;
    target.SetHeight(c.Height);
    target.SetWidth(c.Width);
    // The grey has to be painted before the icon is drawn, because transparent pixels show
    // whatever is already on the target.
    target.Canvas().Brush().SetColor(clGray);
    target.Canvas().FillRect(Rect(0, 0, c.Width, c.Height));
    target.Canvas().Draw(0, 0, &icon);
    for (int32_t y = 0; y < c.Height; ++y)
        for (int32_t x = 0; x < c.Width; ++x)
            EXPECT_EQ(target.PixelRGB(x, y), c.Rows[y][x]) << "at " << x << ", " << y;
}

// The first two cases pin the choice of image: size wins over position, and depth decides between
// equal sizes. The next three must each leave the top-left pixel grey, whether transparency comes
// from the mask, the alpha channel or a PNG entry. The rest must be refused, the last for its
// size, before a picture of that size is allocated or shown.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, IconFiles,
    ::testing::Values(
        TIconCase{"data/ico/largest-entry-last.ico", nullptr, 3, 3, {{0x0000FF, 0x0000FF, 0x0000FF}, {0x0000FF, 0x0000FF, 0x0000FF}, {0x0000FF, 0x0000FF, 0x0000FF}}},
        TIconCase{"data/ico/deeper-entry-second.ico", nullptr, 2, 2, {{0x00FF00, 0x00FF00}, {0x00FF00, 0x00FF00}}},
        TIconCase{"data/ico/and-mask-top-left.ico", nullptr, 2, 2, {{Grey, 0x0000FF}, {0x0000FF, 0x0000FF}}},
        TIconCase{"data/ico/alpha-top-left-clear.ico", nullptr, 2, 2, {{Grey, 0x0000FF}, {0x0000FF, 0x0000FF}}},
        TIconCase{"data/ico/png-entry-top-left-clear.ico", nullptr, 2, 2, {{Grey, 0x00FF00}, {0x00FF00, 0x00FF00}}},
        TIconCase{"data/ico/entry-offset-past-end.ico", InvalidIcon, 0, 0, {}},
        TIconCase{"data/ico/directory-cut-short.ico", InvalidIcon, 0, 0, {}},
        TIconCase{"data/ico/cursor-not-icon.ico", InvalidIcon, 0, 0, {}},
        TIconCase{"data/ico/png-entry-claims-100000x100000.ico", TooLarge100000, 0, 0, {}}),
    [](const auto& info) { return TestName(info.param.Path); });

// Real files are checked for the chosen size only. The refused one claims 65535 by 32767, or
// 2,147,385,345 pixels, about eight times the limit. A PNG file by itself is not an icon, even
// though a PNG entry inside an icon file is accepted.
INSTANTIATE_TEST_SUITE_P(
    Corpus, IconFiles,
    ::testing::Values(
        TIconCase{"corpus/ico/imagemagick/ImageMagick.ico", nullptr, 64, 64, {}},
        TIconCase{"corpus/ico/imagemagick/input.ico", nullptr, 32, 32, {}},
        TIconCase{"corpus/ico/libgdiplus/test.ico", nullptr, 256, 256, {}}, // directory says 0 by 0 for 256
        TIconCase{"corpus/ico/libgdiplus/test3.ico", nullptr, 32, 32, {}},
        TIconCase{"corpus/ico/pillow/black_and_white.ico", nullptr, 16, 16, {}},
        TIconCase{"corpus/ico/pillow/decompression_bomb.ico", "Picture is too large to show: 65535 by 32767 pixels (at most 268435456 pixels)", 0, 0, {}},
        TIconCase{"corpus/ico/pillow/deerstalker.cur", InvalidIcon, 0, 0, {}},
        TIconCase{"corpus/ico/pillow/hopper.ico", nullptr, 16, 16, {}},
        TIconCase{"corpus/ico/pillow/hopper_256x256.ico", nullptr, 256, 256, {}},
        TIconCase{"corpus/ico/pillow/hopper_draw.ico", nullptr, 16, 16, {}},
        TIconCase{"corpus/ico/pillow/hopper_mask.ico", nullptr, 16, 16, {}},
        TIconCase{"corpus/ico/pillow/hopper_mask.png", InvalidIcon, 0, 0, {}},
        TIconCase{"corpus/ico/pillow/hopper_unexpected.ico", nullptr, 16, 16, {}},
        TIconCase{"corpus/ico/pillow/no_cursors.cur", InvalidIcon, 0, 0, {}},
        TIconCase{"corpus/ico/pillow/pillow.ico", nullptr, 256, 256, {}}, // the PNG entry, first of five
        TIconCase{"corpus/ico/pillow/python.ico", nullptr, 48, 48, {}}),  // the largest, last of three
    [](const auto& info) { return TestName(info.param.Path); });

// A real 32-bit icon keeps the canvas where its alpha is 0: the corners of python.ico.
TEST(IconCorpus, TransparentCornersKeepCanvas)
{
    // No assertion wraps the load, since an exception leaving the test body is itself reported as
    // a failure.
    TIcon icon;
    icon.LoadFromFile(Corpus + "/ico/pillow/python.ico");
    TBitmap target;
    target.SetHeight(icon.Height());
    target.SetWidth(icon.Width());
    // Grey differs from the white of a new bitmap, so a corner that was overwritten with white
    // would be noticed.
    target.Canvas().Brush().SetColor(clGray);
    target.Canvas().FillRect(Rect(0, 0, icon.Width(), icon.Height()));
    target.Canvas().Draw(0, 0, &icon);
    EXPECT_EQ(target.PixelRGB(0, 0), Grey);
    EXPECT_EQ(target.PixelRGB(icon.Width() - 1, icon.Height() - 1), Grey);
}

} // namespace

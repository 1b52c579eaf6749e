// JPEG pictures: small files made with cjpeg and ImageMagick (tests/data/jpeg/make-fixtures.sh)
// and a few from the shared corpus, decoded through TJPEGImage and compared with what libjpeg's
// own djpeg makes of the same file. Float-IDCT output depends on the build, so the reference is
// made at test time by the djpeg on this machine instead of being checked in.
#include "JpegBitmaps.h"
#include "base/Messages.h"
#include "base/SysUtils.h"
#include "graphics/Bitmap.h"
#include "graphics/Canvas.h"
#include "graphics/Graphic.h"
#include "graphics/JPEGImage.h"
#include "graphics/Picture.h"

#include <QImage>

#include <gtest/gtest.h>

#include <unistd.h>

#include <jpeglib.h>
#include <jerror.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Both folder strings end in a slash, so a test appends a file name or a subfolder path to them
// directly.
const std::string Data = std::string(SNIPVIEW_SOURCE_DIR) + "/tests/data/jpeg/";
const std::string Corpus = std::string(SNIPVIEW_CORPUS_DIR) + "/jpeg/";

// Builds the expected text from the same message template with libjpeg's numeric error code, so a
// test compares the whole message and thereby the exact code, not just the exception type.
std::string JpegError(int code) { return Format(Messages::JPEGError, code); }

// The expected refusal names the width, the height and the limit in pixels, in that order, all
// passed to Format as the same 64-bit type.
std::string TooLarge(long long width, long long height)
{
    return Format(Messages::PictureTooLarge, width, height, static_cast<long long>(MaxPicturePixels));
}

// A binary PPM (three bytes a pixel) or PGM (one) as djpeg writes them.
struct TNetpbm {
    // A default-constructed picture is 0 by 0 with no channels. Djpeg returns one when it has no
    // result, and the size check in the comparisons then reports a mismatch before a pixel is
    // read.
    int Width = 0;
    int Height = 0;
    int Channels = 0;
    // Rows run from top to bottom without padding, so a row takes exactly Width * Channels bytes.
    std::vector<uint8_t> Bytes;

    // Gives the first byte of a pixel and checks no range, so callers compare sizes first. With 70
    // columns and 3 channels, pixel (2, 1) starts at byte (1 * 70 + 2) * 3 = 216. The cast makes
    // the sum a size_t, so a large picture does not overflow int.
    const uint8_t* Pixel(int x, int y) const
    {
        return Bytes.data() + (static_cast<size_t>(y) * Width + x) * Channels;
    }
};

// Reads the text header with formatted input and then the pixels as one raw block. A missing file,
// another kind of header or a short pixel block gives nullopt, which the caller has to turn into a
// test failure.
std::optional<TNetpbm> ReadNetpbm(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    TNetpbm result;
    in >> magic >> result.Width >> result.Height >> maxValue;
    // The stream test covers both a file that did not open and a number that did not parse. A
    // maximum of 255 is what makes each sample one byte; a larger one would mean two bytes and
    // break the offsets in Pixel.
    if (!in || (magic != "P6" && magic != "P5") || maxValue != 255)
        return std::nullopt;
    // Exactly one whitespace byte separates the header from the pixels. Skipping whitespace with
    // >> instead would also swallow leading pixel bytes such as 10 or 32.
    in.get();
    result.Channels = magic == "P6" ? 3 : 1;
    result.Bytes.resize(static_cast<size_t>(result.Width) * result.Height * result.Channels);
    in.read(reinterpret_cast<char*>(result.Bytes.data()), static_cast<std::streamsize>(result.Bytes.size()));
    // Fewer bytes than the header promises would leave the tail of the buffer zero, which could
    // pass for black pixels, so a short file counts as no picture.
    if (in.gcount() != static_cast<std::streamsize>(result.Bytes.size()))
        return std::nullopt;
    return result;
}

bool HaveDjpeg()
{
    // The static makes the shell look for the program once per process; later calls reuse the
    // answer.
    static const bool found = std::system("command -v djpeg >/dev/null 2>&1") == 0;
    return found;
}

// A macro and not a function, because GTEST_SKIP returns from the function it is expanded in. It
// has to stand directly in a test body, before the first use of Djpeg.
#define REQUIRE_DJPEG()                                                                            \
    if (!HaveDjpeg())                                                                              \
    GTEST_SKIP() << "djpeg (libjpeg-turbo-progs) is not installed, so there is no reference to compare with"

// What djpeg -dct float makes of a file, with extra options. It exits with 2 after warnings (a
// truncated file), and still writes the picture.
TNetpbm Djpeg(const std::string& file, const std::string& options = std::string())
{
    // One name per process: ctest runs the cases of this table side by side.
    const std::string out = ::testing::TempDir() + "jpeg-reference-" + std::to_string(getpid()) + ".pnm";
    // A file left from an earlier run would otherwise be read as this run's result if djpeg wrote
    // nothing.
    std::remove(out.c_str());
    // The options go in unquoted so that the shell splits a string such as "-colors 236 -dither
    // fs" into separate arguments, while the two paths are quoted and stay whole.
    const std::string command = "djpeg -dct float " + options + " -outfile '" + out + "' '" + file + "' 2>/dev/null";
    // The exit status is not compared with 0, since a warning also makes it nonzero. -1 means that
    // no shell could be started; whether djpeg succeeded is judged by the file it leaves.
    const int status = std::system(command.c_str());
    EXPECT_NE(status, -1) << command;
    std::optional<TNetpbm> result = ReadNetpbm(out);
    std::remove(out.c_str());
    EXPECT_TRUE(result.has_value()) << "no picture from: " << command;
    // The expectations above do not end the test, so an empty picture is returned and the caller's
    // size comparison fails as well instead of reading missing pixels.
    return result.value_or(TNetpbm());
}

// Counts the change notifications of a graphic.
struct TChangeCounter {
    // The handler keeps a pointer to this counter, so the counter has to stay at the same address
    // for as long as the graphic can report changes. Tests attach it after loading when the load
    // itself should not be counted.
    explicit TChangeCounter(TGraphic& graphic)
    {
        graphic.SetOnChange([this](TGraphic*) { ++Count; });
    }
    int Count = 0;
};

// An exception from the load passes through to the test. The returned image has read its header
// but decoded nothing yet, so a test can attach a counter before the first drawing.
std::unique_ptr<TJPEGImage> LoadJpeg(const std::string& path)
{
    auto image = std::make_unique<TJPEGImage>();
    image->LoadFromFile(path);
    return image;
}

// Draws the image at its own size onto a new bitmap, which decodes it.
std::unique_ptr<TBitmap> DrawAtNaturalSize(TJPEGImage& image)
{
    // Many callers drop the returned bitmap, because they need only the side effect: the image now
    // holds its decoded pixels, or the drawing has thrown.
    auto target = std::make_unique<TBitmap>();
    target->SetSize(image.Width(), image.Height());
    image.Draw(target->Canvas(), Rect(0, 0, image.Width(), image.Height()));
    return target;
}

// The first pixel where a pf32bit bitmap and an RGB reference differ, or "" when they agree.
std::string FirstDifference(const TBitmap& bitmap, const TNetpbm& reference)
{
    std::ostringstream out;
    // Comparing the sizes first keeps the loops inside both pictures. A one-channel reference is
    // refused too, so a gray file has to be decoded by djpeg with -rgb before it can be compared
    // here.
    if (bitmap.Width() != reference.Width || bitmap.Height() != reference.Height || reference.Channels != 3) {
        out << "size " << bitmap.Width() << "x" << bitmap.Height() << ", reference " << reference.Width << "x"
            << reference.Height << " with " << reference.Channels << " channels";
        return out.str();
    }
    for (int y = 0; y < reference.Height; ++y) {
        // The row is read as 32-bit values, so the bitmap has to be pf32bit.
        const uint32_t* row = bitmap.ConstScanLine32(y);
        for (int x = 0; x < reference.Width; ++x) {
            const uint8_t* p = reference.Pixel(x, y);
            // Packs the three bytes as 0xAARRGGBB with full alpha: 0x10, 0x20, 0x30 becomes
            // 0xFF102030. Alpha takes part in the comparison, so a pixel of the right colour that
            // is not opaque counts as a difference.
            const uint32_t expected = 0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
            if (row[x] != expected) {
                out << "pixel (" << x << ", " << y << ") is " << std::hex << row[x] << ", djpeg gives " << expected;
                return out.str();
            }
        }
    }
    return std::string();
}

// The same for a pf8bit bitmap, looking each index up in its palette.
std::string FirstPaletteDifference(const TBitmap& bitmap, const TNetpbm& reference)
{
    std::ostringstream out;
    if (bitmap.Width() != reference.Width || bitmap.Height() != reference.Height) {
        out << "size " << bitmap.Width() << "x" << bitmap.Height() << ", reference " << reference.Width << "x"
            << reference.Height;
        return out.str();
    }
    // Fetched once before the loops, since the palette is the same for each row.
    const std::vector<uint32_t> palette = bitmap.PaletteColors();
    for (int y = 0; y < reference.Height; ++y) {
        const uint8_t* row = bitmap.ConstScanLine8(y);
        for (int x = 0; x < reference.Width; ++x) {
            const uint8_t* p = reference.Pixel(x, y);
            // A gray reference has one byte a pixel, and the multiplication copies it into red,
            // green and blue: 0x80 * 0x010101 is 0x808080. Palette entries are compared without
            // alpha, so the top byte stays zero here.
            const uint32_t expected = reference.Channels == 1
                                          ? uint32_t{p[0]} * 0x010101u
                                          : uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
            // The range test comes first, so an index past the end of the palette is reported as a
            // difference instead of being looked up. Colours are compared and not index numbers,
            // so a palette in another order would still match.
            if (row[x] >= palette.size() || palette[row[x]] != expected) {
                out << "pixel (" << x << ", " << y << ") has index " << int{row[x]} << ", djpeg gives " << std::hex
                    << expected;
                return out.str();
            }
        }
    }
    return std::string();
}

// Takes its own copy of the file and patches the size in the first baseline frame header. The
// compressed data still belongs to the old size, so the result suits header tests and not drawing.
// The loop bound keeps the last write, at i + 8, inside the buffer. A progressive file has another
// frame marker (0xC2) and ends in the failure below.
std::vector<uint8_t> WithSize(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height)
{
    // SOF0: marker, length(2), precision(1), height(2), width(2).
    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            // JPEG stores these numbers with the high byte first and the height before the width:
            // 16385 is 0x4001 and is written as 0x40, 0x01.
            jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<uint8_t>(height);
            jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<uint8_t>(width);
            return jpeg;
        }
    // The unpatched file is returned after the failure is recorded, so the caller goes on with
    // valid bytes.
    ADD_FAILURE() << "no SOF0 marker";
    return jpeg;
}

} // namespace

TEST(JpegFormat, RegisteredAfterTheBuiltInFormats)
{
    const auto& formats = TPicture::FileFormats();
    // Fatal, because the checks below index the list up to 5.
    ASSERT_GE(formats.size(), 6u);
    const std::vector<std::string> builtins = {"wmf", "emf", "ico", "bmp"};
    for (size_t i = 0; i < builtins.size(); ++i)
        EXPECT_EQ(formats[i].Extension, builtins[i]);
    EXPECT_EQ(formats[4].Extension, "jpeg");
    EXPECT_EQ(formats[5].Extension, "jpg");
    // Both extensions have to lead to the JPEG class. The object made by Create lives until the
    // end of the statement, long enough for the cast to look at it.
    for (size_t i : {4u, 5u}) {
        EXPECT_EQ(formats[i].Description, "JPEG Image File");
        EXPECT_NE(dynamic_cast<TJPEGImage*>(formats[i].Create().get()), nullptr);
    }
}

TEST(JpegFormat, LoadingReadsTheHeaderAndDecodesAtTheFirstDrawing)
{
    TPicture picture;
    picture.LoadFromFile(Data + "colour-baseline-420.jpg");
    auto* image = dynamic_cast<TJPEGImage*>(picture.Graphic());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width(), 70);
    EXPECT_EQ(image->Height(), 46);
    EXPECT_EQ(image->DecodedBitmap(), nullptr);
    EXPECT_EQ(image->OpaquePixels(), nullptr) << "asking for pixels must not start a decode";

    DrawAtNaturalSize(*image);
    // The address is kept to compare after the second drawing: the same bitmap object shows that
    // the first decode was reused.
    const TBitmap* decoded = image->DecodedBitmap();
    ASSERT_NE(decoded, nullptr);
    DrawAtNaturalSize(*image);
    EXPECT_EQ(image->DecodedBitmap(), decoded) << "pixels are kept for later drawings";
    EXPECT_EQ(image->OpaquePixels(), decoded);
}

// A caller about to draw may have the pixels decoded now, as the drawing would; the copy that a
// picture holds shares them afterwards.
TEST(JpegFormat, PixelsForDrawingDecodeOnceAndAreShared)
{
    TPicture picture;
    picture.LoadFromFile(Data + "colour-baseline-420.jpg");
    auto* image = dynamic_cast<TJPEGImage*>(picture.Graphic());
    ASSERT_NE(image, nullptr);
    // Unlike OpaquePixels, which leaves an undecoded image alone, this call decodes when needed,
    // so the result is non-null without a drawing before it.
    const TBitmap* pixels = image->OpaquePixelsForDrawing();
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels, image->DecodedBitmap());
    EXPECT_EQ(image->OpaquePixelsForDrawing(), pixels) << "decoded once";

    // The copy is asked through OpaquePixels, which starts no decode, so getting the same address
    // shows that the pixels came over with the assignment.
    TPicture copy;
    copy.Assign(&picture);
    EXPECT_EQ(copy.Graphic()->OpaquePixels(), pixels);

    // With no file loaded there is nothing to decode, and the answer is null instead of an
    // exception.
    TJPEGImage empty;
    EXPECT_EQ(empty.OpaquePixelsForDrawing(), nullptr);
}

// Name becomes the last part of the test's name, so it has to be unique in the table and made of
// letters, digits and underscores.
struct TColourCase {
    const char* Name;
    std::string File;
    // The file djpeg decodes for the reference; the same file unless the rows say otherwise.
    std::string Reference;
};

// GoogleTest finds this overload by the argument's type and prints the name in its reports;
// without it the row would appear as a dump of raw bytes.
void PrintTo(const TColourCase& row, std::ostream* out) { *out << row.Name; }

class JpegColour : public ::testing::TestWithParam<TColourCase> {};

TEST_P(JpegColour, PixelsEqualDjpegFloat)
{
    REQUIRE_DJPEG();
    const TColourCase& row = GetParam();
    auto image = LoadJpeg(row.File);
    // Attached after the load and before the first drawing, so it sees just what decoding reports.
    TChangeCounter changes(*image);
    const std::unique_ptr<TBitmap> drawn = DrawAtNaturalSize(*image);
    const TBitmap* decoded = image->DecodedBitmap();
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->PixelFormat(), pf32bit);
    EXPECT_EQ(image->Palette(), 0u);
    EXPECT_EQ(changes.Count, 0) << "a picture without a palette reports no change when it decodes";

    // Both the stored pixels and the drawn ones are compared with one reference, so a failure of
    // the second check alone points at the drawing and not at the decoder.
    const TNetpbm reference = Djpeg(row.Reference.empty() ? row.File : row.Reference);
    EXPECT_EQ(FirstDifference(*decoded, reference), "");
    EXPECT_EQ(FirstDifference(*drawn, reference), "") << "drawing at the natural size copies the pixels";
}

// The row for scans past the cap is the one with its own reference: decoding is expected to stop
// at the cap, so it is compared with a file whose scans end there. The truncated rows rely on
// Djpeg accepting a nonzero exit status.
INSTANTIATE_TEST_SUITE_P(
    Files, JpegColour,
    ::testing::Values(
        TColourCase{"baseline_420", Data + "colour-baseline-420.jpg", ""},
        TColourCase{"sampling_444", Data + "colour-444.jpg", ""},
        TColourCase{"sampling_422_with_a_restart_every_row", Data + "colour-422-restart-every-row.jpg", ""},
        TColourCase{"progressive", Data + "colour-progressive.jpg", ""},
        TColourCase{"arithmetic", Data + "colour-arithmetic.jpg", ""},
        TColourCase{"arithmetic_progressive", Data + "colour-arithmetic-progressive.jpg", ""},
        TColourCase{"rgb_components", Data + "colour-rgb-components.jpg", ""},
        TColourCase{"one_pixel", Data + "colour-1x1.jpg", ""},
        TColourCase{"truncated_mid_scan_shows_the_decoded_part", Data + "truncated-mid-scan.jpg", ""},
        TColourCase{"truncated_mid_progression_shows_the_scans_read", Data + "truncated-mid-progression.jpg", ""},
        TColourCase{"junk_after_the_last_row_keeps_the_picture", Data + "junk-in-place-of-end-of-image.jpg", ""},
        TColourCase{"scans_past_the_cap_are_ignored", Data + "scans-past-the-cap.jpg",
                    Data + "scans-up-to-the-cap.jpg"},
        TColourCase{"corpus_sampling_411", Corpus + "generated-libjpeg-turbo-2.1.5/samp411.jpg", ""},
        TColourCase{"corpus_sampling_mixed", Corpus + "generated-libjpeg-turbo-2.1.5/samp_mixed.jpg", ""},
        TColourCase{"corpus_17x9", Corpus + "generated-libjpeg-turbo-2.1.5/crop_17x9.jpg", ""},
        TColourCase{"corpus_transcoded_arithmetic_progressive",
                    Corpus + "generated-libjpeg-turbo-2.1.5/transcoded_arith_prog.jpg", ""},
        TColourCase{"corpus_truncated_progressive", Corpus + "generated-libjpeg-turbo-2.1.5/truncated_progressive.jpg",
                    ""},
        TColourCase{"corpus_exif_orientation_is_not_applied", Corpus + "pillow/hopper_orientation_6.jpg", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// PalettedDisplay selects the output kind handed to the decoder, so a paletted display can be
// tested without having one.
struct TPaletteCase {
    const char* Name;
    std::string File;
    bool PalettedDisplay;
};

void PrintTo(const TPaletteCase& row, std::ostream* out) { *out << row.Name; }

class JpegPalette : public ::testing::TestWithParam<TPaletteCase> {};

// Grayscale files always, and colour files on paletted displays, become pf8bit with at most 236
// Floyd-Steinberg dithered colours: what djpeg -colors 236 makes, index for index.
TEST_P(JpegPalette, QuantisedLikeDjpeg)
{
    REQUIRE_DJPEG();
    const TPaletteCase& row = GetParam();
    const std::vector<uint8_t> bytes = ReadFileBytes(row.File);
    // Calls the decoder directly instead of drawing, because the output kind is an argument here.
    const std::unique_ptr<TBitmap> decoded =
        DecodeJpegBitmap(bytes.data(), bytes.size(), row.PalettedDisplay ? TJpegOutput::Paletted : TJpegOutput::Picture);
    // Fatal, since the comparison below reads the rows as one-byte indices.
    ASSERT_EQ(decoded->PixelFormat(), pf8bit);
    EXPECT_NE(decoded->Palette(), 0u);
    EXPECT_LE(decoded->PaletteColors().size(), size_t{JpegPaletteColors});
    EXPECT_EQ(FirstPaletteDifference(*decoded, Djpeg(row.File, "-colors 236 -dither fs")), "");
}

// Gray files appear with both output kinds, because they get a palette either way. Colour files
// appear just with the paletted one; for ordinary pictures they stay 32-bit, as the colour table
// above expects.
INSTANTIATE_TEST_SUITE_P(
    Files, JpegPalette,
    ::testing::Values(TPaletteCase{"gray", Data + "gray.jpg", false},
                      TPaletteCase{"gray_progressive", Data + "gray-progressive.jpg", false},
                      TPaletteCase{"gray_on_a_paletted_display", Data + "gray.jpg", true},
                      TPaletteCase{"corpus_gray", Corpus + "generated-libjpeg-turbo-2.1.5/gray.jpg", false},
                      TPaletteCase{"colour_on_a_paletted_display", Data + "colour-baseline-420.jpg", true},
                      TPaletteCase{"progressive_colour_on_a_paletted_display", Data + "colour-progressive.jpg",
                                   true}),
    [](const auto& info) { return std::string(info.param.Name); });

// Bitmaps inside metafiles take every file as 32-bit colour: greys as djpeg expands them to RGB.
TEST(JpegTrueColor, GreysComeOutWholeAndColourAsAlways)
{
    REQUIRE_DJPEG();
    for (const std::string& file :
         {Data + "gray.jpg", Data + "gray-progressive.jpg", Data + "colour-baseline-420.jpg"}) {
        SCOPED_TRACE(file);
        const std::vector<uint8_t> bytes = ReadFileBytes(file);
        const std::unique_ptr<TBitmap> decoded = DecodeJpegBitmap(bytes.data(), bytes.size(), TJpegOutput::TrueColor);
        ASSERT_EQ(decoded->PixelFormat(), pf32bit);
        // Without -rgb djpeg would write a gray file with one channel, and FirstDifference would
        // refuse it before comparing pixels.
        EXPECT_EQ(FirstDifference(*decoded, Djpeg(file, "-rgb")), "");
    }
}

// Building the palette at the first drawing is a change of the graphic, reported once to the
// picture that holds it; the palette is new to its holder until the holder has realised it.
TEST(JpegPaletteChange, ReportedOnceWhenTheGrayscalePaletteIsBuilt)
{
    TPicture picture;
    picture.LoadFromFile(Data + "gray.jpg");
    auto* image = dynamic_cast<TJPEGImage*>(picture.Graphic());
    ASSERT_NE(image, nullptr);
    int changes = 0;
    // Set on the picture and not on the image, so the count also shows that the image's change is
    // passed on to its holder. It comes after the load, whose own change is not counted.
    picture.SetOnChange([&](TPicture*) { ++changes; });
    EXPECT_EQ(image->Palette(), 0u);
    EXPECT_FALSE(image->PaletteModified());

    DrawAtNaturalSize(*image);
    EXPECT_EQ(changes, 1);
    EXPECT_NE(image->Palette(), 0u);
    EXPECT_TRUE(image->PaletteModified());
    const std::vector<uint32_t> palette = image->DecodedBitmap()->PaletteColors();
    ASSERT_FALSE(palette.empty());
    EXPECT_LE(palette.size(), size_t{JpegPaletteColors});
    // A grey has three equal bytes, so spreading the lowest one over all three must give the
    // colour back: 0x7F7F7F does, while 0x7F7F80 would give 0x808080.
    for (uint32_t colour : palette)
        EXPECT_EQ(colour, (colour & 0xFF) * 0x010101u) << std::hex << colour << " is not a grey";

    // Plays the part of the holder that has realised the palette. The second drawing reuses the
    // pixels, so it must neither set the flag again nor report another change.
    image->SetPaletteModified(false);
    DrawAtNaturalSize(*image);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(image->PaletteModified());
}

// Plain and Adobe-inverted CMYK hold the same five patches (make-cmyk.c): cyan, magenta, yellow,
// half black and no ink.
TEST(JpegCmyk, PatchesShowTheirInkColours)
{
    // Written as 0xRRGGBB in patch order. Both files have to give the same colours, which fails if
    // the inverted file is read like the plain one or the other way round.
    const uint32_t expected[] = {0x00FFFF, 0xFF00FF, 0xFFFF00, 0x7F7F7F, 0xFFFFFF};
    for (const char* file : {"cmyk-plain-no-marker.jpg", "cmyk-adobe-inverted.jpg"}) {
        SCOPED_TRACE(file);
        auto image = LoadJpeg(Data + file);
        ASSERT_EQ(image->Width(), 80);
        DrawAtNaturalSize(*image);
        const TBitmap* decoded = image->DecodedBitmap();
        ASSERT_EQ(decoded->PixelFormat(), pf32bit);
        for (int patch = 0; patch < 5; ++patch) {
            // The 80 columns hold five patches of 16, and the sample is taken at the centre of
            // each, away from the edges where compression mixes neighbours: patch 2 is read at x =
            // 40.
            const uint32_t got = decoded->PixelRGB(16 * patch + 8, 8);
            for (int shift : {0, 8, 16}) {
                const int channel = static_cast<int>(got >> shift & 0xFF);
                const int wanted = static_cast<int>(expected[patch] >> shift & 0xFF);
                // JPEG is lossy, so each channel may be off by 2: half black passes from 0x7D to
                // 0x81.
                EXPECT_NEAR(channel, wanted, 2) << "patch " << patch << " is " << std::hex << got;
            }
        }
    }
}

// ImageMagick's YCCK files of a photograph, against the RGB JPEG of the same photograph: close on
// average, where inverted inks would be far off.
TEST(JpegCmyk, AdobeYcckIsCloseToTheRgbOriginal)
{
    REQUIRE_DJPEG();
    const struct {
        std::string Cmyk;
        std::string Rgb;
    } rows[] = {{Data + "cmyk-adobe-ycck.jpg", Data + "colour-444.jpg"},
                {Corpus + "generated-libjpeg-turbo-2.1.5/cmyk_adobe_imagemagick.jpg",
                 Corpus + "generated-libjpeg-turbo-2.1.5/samp444.jpg"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Cmyk);
        auto image = LoadJpeg(row.Cmyk);
        DrawAtNaturalSize(*image);
        const TBitmap* decoded = image->DecodedBitmap();
        const TNetpbm original = Djpeg(row.Rgb);
        // The sizes have to agree before the loops, which use the reference's bounds to read both
        // pictures.
        ASSERT_EQ(decoded->Width(), original.Width);
        ASSERT_EQ(decoded->Height(), original.Height);
        double total = 0;
        for (int y = 0; y < original.Height; ++y)
            for (int x = 0; x < original.Width; ++x) {
                const uint32_t got = decoded->PixelRGB(x, y);
                const uint8_t* p = original.Pixel(x, y);
                total += std::abs(static_cast<int>(got >> 16 & 0xFF) - p[0]) +
                         std::abs(static_cast<int>(got >> 8 & 0xFF) - p[1]) + std::abs(static_cast<int>(got & 0xFF) - p[2]);
            }
        // The mean absolute difference per channel. A picture of 70 by 46 has 9660 samples, so its
        // total has to stay below 77280. Starting the product with 3.0 keeps it in floating point,
        // where it cannot overflow int.
        EXPECT_LT(total / (3.0 * original.Width * original.Height), 8.0);
    }
}

struct TLoadFailureCase {
    // Also used in the name of the temporary file, so it has to be unique and valid in a path.
    const char* Name;
    // Made when the test runs, so that a missing file fails one row instead of the whole program.
    std::function<std::vector<uint8_t>()> Bytes;
    std::string Message;
};

void PrintTo(const TLoadFailureCase& row, std::ostream* out) { *out << row.Name; }

// The path is captured by value because the returned function runs long after this call, when the
// argument is gone.
std::function<std::vector<uint8_t>()> FileBytes(const std::string& path)
{
    return [path] { return ReadFileBytes(path); };
}

// Wraps bytes written out in the table in the same kind of function as a file, so the test need
// not tell them apart.
std::function<std::vector<uint8_t>()> Inline(std::vector<uint8_t> bytes)
{
    return [bytes] { return bytes; };
}

class JpegLoadFailure : public ::testing::TestWithParam<TLoadFailureCase> {};

// A header that cannot be read fails at load; the picture keeps its graphic and reports nothing.
TEST_P(JpegLoadFailure, KeepsTheOldGraphic)
{
    const TLoadFailureCase& row = GetParam();
    const std::vector<uint8_t> bytes = row.Bytes();
    const std::string path = ::testing::TempDir() + "jpeg-" + row.Name + ".jpg";
    {
        // The inner block closes the stream, which flushes the bytes to disk before the picture
        // opens the same file.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    TPicture picture;
    picture.LoadFromFile(Data + "colour-444.jpg");
    // Kept to compare addresses: the same object has to survive, not an equal one loaded again.
    const TGraphic* before = picture.Graphic();
    int changes = 0;
    picture.SetOnChange([&](TPicture*) { ++changes; });
    try {
        // Just EInvalidGraphic is caught, so an exception of another type ends the test as a
        // failure.
        picture.LoadFromFile(path);
        ADD_FAILURE() << "loading did not fail";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), row.Message);
    }
    EXPECT_EQ(picture.Graphic(), before);
    EXPECT_EQ(picture.Width(), 70);
    EXPECT_EQ(changes, 0);

    // The same bytes go straight into an image that already holds a picture. It has to keep its
    // old width of 1, and the drawing afterwards shows that the old file data is still usable, not
    // just the old size.
    TJPEGImage image;
    image.LoadFromFile(Data + "colour-1x1.jpg");
    EXPECT_THROW(image.LoadFromBytes(bytes.data(), bytes.size()), EInvalidGraphic);
    EXPECT_EQ(image.Width(), 1) << "a failed load leaves the image as it was";
    DrawAtNaturalSize(image);
    EXPECT_NE(image.DecodedBitmap(), nullptr);
    std::remove(path.c_str());
}

// The last two rows are refused by the picture limit and not by libjpeg. 60000 * 60000 is
// 3,600,000,000, more than a signed 32-bit number holds, so it also catches a pixel count that
// overflows. 16385 * 16384 is 268,451,840, one column over the 16384 by 16384 that the limit test
// below accepts.
INSTANTIATE_TEST_SUITE_P(
    Files, JpegLoadFailure,
    ::testing::Values(
        TLoadFailureCase{"empty_file", Inline({}), JpegError(JERR_INPUT_EMPTY)},
        TLoadFailureCase{"bitmap_signature", Inline({'B', 'M', 0x3E, 0, 0, 0}), JpegError(JERR_NO_SOI)},
        TLoadFailureCase{"start_and_end_of_image_only", Inline({0xFF, 0xD8, 0xFF, 0xD9}), JpegError(JERR_NO_IMAGE)},
        TLoadFailureCase{"truncated_in_header", FileBytes(Data + "truncated-in-header.jpg"),
                         JpegError(JERR_SOF_NO_SOS)},
        TLoadFailureCase{"frame_header_with_a_bad_length", FileBytes(Data + "sof-bad-length.jpg"),
                         JpegError(JERR_BAD_LENGTH)},
        TLoadFailureCase{"wider_than_libjpeg_decodes", FileBytes(Data + "header-wider-than-libjpeg.jpg"),
                         JpegError(JERR_IMAGE_TOO_BIG)},
        TLoadFailureCase{"corpus_12_bit_samples", FileBytes(Corpus + "libjpeg-turbo/monkey12.jpg"),
                         JpegError(JERR_BAD_PRECISION)},
        TLoadFailureCase{"60000_by_60000_beyond_the_picture_limit", FileBytes(Data + "header-60000x60000.jpg"),
                         TooLarge(60000, 60000)},
        TLoadFailureCase{"one_column_more_than_the_picture_limit",
                         [] { return WithSize(ReadFileBytes(Data + "colour-baseline-420.jpg"), 16385, 16384); },
                         TooLarge(16385, 16384)}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(JpegLimit, HeaderAtThePictureLimitLoads)
{
    // Loading reads only the header, so this allocates nothing near the gigabyte it announces.
    const std::vector<uint8_t> bytes = WithSize(ReadFileBytes(Data + "colour-baseline-420.jpg"), 16384, 16384);
    // Together with the 16385-wide row above, this pins the limit from both sides. The image is
    // not drawn, because the patched header no longer fits the compressed data.
    TJPEGImage image;
    image.LoadFromBytes(bytes.data(), bytes.size());
    EXPECT_EQ(image.Width(), 16384);
    EXPECT_EQ(image.Height(), 16384);
    EXPECT_EQ(image.DecodedBitmap(), nullptr);
}

// Code is the libjpeg error expected when the pixels are decoded; the header of the file has to
// load without one.
struct TDrawFailureCase {
    const char* Name;
    std::string File;
    int Code;
};

void PrintTo(const TDrawFailureCase& row, std::ostream* out) { *out << row.Name; }

class JpegDrawFailure : public ::testing::TestWithParam<TDrawFailureCase> {};

// A readable header with broken pixel data loads; the error surfaces at every drawing.
TEST_P(JpegDrawFailure, RaisesAtEveryDrawing)
{
    const TDrawFailureCase& row = GetParam();
    auto image = LoadJpeg(row.File);
    EXPECT_GT(image->Width(), 0);
    TChangeCounter changes(*image);
    // The second attempt shows that a failed decode is not remembered as done: it has to raise the
    // same error again, and no half-filled bitmap may be left behind by either attempt.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt == 0 ? "first drawing" : "second drawing");
        try {
            DrawAtNaturalSize(*image);
            ADD_FAILURE() << "drawing did not fail";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), JpegError(row.Code));
        }
        EXPECT_EQ(image->DecodedBitmap(), nullptr);
    }
    EXPECT_EQ(changes.Count, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, JpegDrawFailure,
    ::testing::Values(TDrawFailureCase{"garbage_after_a_valid_header", Data + "garbage-after-header.jpg",
                                       JERR_UNKNOWN_MARKER},
                      TDrawFailureCase{"undefined_quantisation_table", Data + "undefined-quant-table.jpg",
                                       JERR_NO_QUANT_TABLE},
                      TDrawFailureCase{"progression_with_start_after_end", Data + "progression-ss-after-se.jpg",
                                       JERR_BAD_PROGRESSION}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(JpegCopies, ShareTheFileAndTheDecodedPixels)
{
    auto image = LoadJpeg(Data + "gray.jpg");
    // Cloned before anything is decoded, so the clone has no pixels to copy at this point.
    const std::unique_ptr<TGraphic> clone = image->Clone();
    auto* copy = dynamic_cast<TJPEGImage*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Width(), 70);
    EXPECT_FALSE(copy->PaletteModified());

    // Just the original is drawn, yet the clone has to show the same bitmap afterwards. The two
    // therefore share the place where the decoded pixels are kept, not merely a pointer copied
    // when cloning.
    DrawAtNaturalSize(*image);
    EXPECT_EQ(copy->DecodedBitmap(), image->DecodedBitmap());

    TJPEGImage assigned;
    // Attached before the assignment, which has to report exactly one change although the pixels
    // it brings are already decoded.
    TChangeCounter changes(assigned);
    assigned.Assign(*image);
    EXPECT_EQ(changes.Count, 1);
    EXPECT_EQ(assigned.DecodedBitmap(), image->DecodedBitmap());
    EXPECT_TRUE(assigned.PaletteModified()) << "the palette is new to whoever holds the copy";

    TBitmap bitmap;
    // An image does not convert from a bitmap. The refusal has to come before anything is
    // replaced, so the width of the assigned picture is still there.
    EXPECT_THROW(assigned.Assign(bitmap), EConvertError);
    EXPECT_EQ(assigned.Width(), 70);
}

TEST(JpegRenderTool, RendersAJpegLikeDjpeg)
{
    REQUIRE_DJPEG();
    const std::string tool = std::string(SNIPVIEW_BINARY_DIR) + "/tools/render-picture";
    // The tool may be left out of a build, so its absence skips the test; an exit status other
    // than 0 further down is a failure.
    if (std::system(("test -x '" + tool + "'").c_str()) != 0)
        GTEST_SKIP() << tool << " is not built";
    const std::string input = Data + "colour-progressive.jpg";
    const std::string output = ::testing::TempDir() + "jpeg-rendered.png";
    ASSERT_EQ(std::system(("'" + tool + "' '" + input + "' '" + output + "'").c_str()), 0);
    // The constructor reads the whole file into memory, so the output can be removed before the
    // pixels are compared.
    QImage rendered(QString::fromStdString(output));
    std::remove(output.c_str());
    const TNetpbm reference = Djpeg(input);
    ASSERT_EQ(rendered.width(), reference.Width);
    ASSERT_EQ(rendered.height(), reference.Height);
    for (int y = 0; y < reference.Height; ++y)
        for (int x = 0; x < reference.Width; ++x) {
            const uint8_t* p = reference.Pixel(x, y);
            // QImage returns the pixel with alpha in the top byte, which the mask removes because
            // the reference has none. The fatal check stops at the first difference instead of
            // reporting thousands.
            ASSERT_EQ(rendered.pixel(x, y) & 0xFFFFFFu, uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2])
                << "pixel (" << x << ", " << y << ")";
        }
}

namespace {

// A quick look is libjpeg's own scaled decoding: the smallest of its scales that covers the size
// asked for, pixel for pixel as djpeg scales.
TEST(JpegReduced, SmallestCoveringScaleAsDjpegScales)
{
    REQUIRE_DJPEG();
    struct TRow {
        std::string File;
        int32_t MinWidth, MinHeight;
        int Denominator;
    };
    // The last number is the expected denominator, and 0 lets the test work it out from the
    // photograph's size. Asking for 1 by 1 is covered by the smallest scale: 70 by 46 at 1/8 is 9
    // by 6. Asking for 100000 by 100000 is more than libjpeg can decode, so the full size is
    // expected.
    const TRow rows[] = {
        {Data + "colour-baseline-420.jpg", 1, 1, 8},
        {Data + "colour-progressive.jpg", 1, 1, 8},
        {Data + "gray.jpg", 1, 1, 8},
        {Corpus + "photos-large/Kleiber_by_Lukas_Baubkus.jpg", 640, 480, 0},
        {Corpus + "photos-large/Kleiber_by_Lukas_Baubkus.jpg", 100000, 100000, 1},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.File + " for " + std::to_string(row.MinWidth) + "x" + std::to_string(row.MinHeight));
        const std::vector<uint8_t> bytes = ReadFileBytes(row.File);
        const TJpegHeader header = ReadJpegHeader(bytes.data(), bytes.size());
        int denominator = row.Denominator;
        // Tries 1/8, 1/4 and 1/2 and stops at the first that covers both sides, rounding up as
        // libjpeg does. A picture of 2000 by 1500 asked for 640 by 480 gives 250 columns at 1/8,
        // 500 at 1/4 and 1000 by 750 at 1/2, so 2 is taken. If none fits the loop ends at 1.
        if (denominator == 0) {
            for (denominator = 8; denominator > 1; denominator /= 2)
                if ((header.Width + denominator - 1) / denominator >= row.MinWidth &&
                    (header.Height + denominator - 1) / denominator >= row.MinHeight)
                    break;
            ASSERT_GT(denominator, 1) << "the photograph should allow a reduced look";
        }
        const QImage reduced = DecodeJpegReduced(bytes.data(), bytes.size(), row.MinWidth, row.MinHeight);
        EXPECT_EQ(reduced.width(), (header.Width + denominator - 1) / denominator);
        EXPECT_EQ(reduced.height(), (header.Height + denominator - 1) / denominator);
        TBitmap bitmap;
        // The reduced decode returns a QImage, so it is put into a bitmap for FirstDifference to
        // read.
        SetBitmapImage(bitmap, reduced);
        EXPECT_EQ(FirstDifference(bitmap, Djpeg(row.File, "-rgb -scale 1/" + std::to_string(denominator))), "");
    }
}

// A watched decode tells its progress in at least ten steps up to every row, gives the same
// pixels as an unwatched one, and stops when asked.
TEST(JpegWatch, ProgressInBandsAndCancellingBetweenThem)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(Data + "colour-progressive.jpg");
    // Decoded without a watch, as the reference for the watched decode below.
    const QImage whole = DecodeJpeg(bytes.data(), bytes.size());
    std::vector<std::pair<int32_t, int32_t>> steps;
    TDecodeWatch watch;
    // Cancelled is left unset here and Progress is unset in the second half, so the decoder has to
    // accept a watch with either one missing.
    watch.Progress = [&](int32_t done, int32_t total) { steps.emplace_back(done, total); };
    EXPECT_EQ(DecodeJpeg(bytes.data(), bytes.size(), TJpegOutput::Picture, &watch), whole);
    ASSERT_GE(steps.size(), 10u);
    // The total has to stay the picture's height throughout, and the rows done have to grow with
    // each report, so a repeated or backward step fails.
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].second, whole.height());
        if (i > 0) {
            EXPECT_GT(steps[i].first, steps[i - 1].first);
        }
    }
    EXPECT_EQ(steps.back().first, whole.height());

    int asked = 0;
    watch.Progress = nullptr;
    // Answers no twice and yes the third time, so decoding is under way when the stop comes.
    watch.Cancelled = [&] { return ++asked == 3; };
    // Cancelling ends in EAbort and not in EInvalidGraphic, so a caller can tell a stopped decode
    // from a broken file.
    EXPECT_THROW(DecodeJpeg(bytes.data(), bytes.size(), TJpegOutput::Picture, &watch), EAbort);
    EXPECT_EQ(asked, 3) << "asked before each band, and not again once it said stop";
}

} // namespace

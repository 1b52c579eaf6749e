// EXIF orientation of JPEG files: the tag reader on inline blocks and corpus files, the pixel
// turns against the definition of each orientation, and TJPEGImage / TPicture with AutoOrient.
#include "JpegBitmaps.h"
#include "formats/ExifOrientation.h"
#include "graphics/Bitmap.h"
#include "graphics/Graphic.h"
#include "graphics/JPEGImage.h"
#include "graphics/Picture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string Data = std::string(SNIPVIEW_SOURCE_DIR) + "/tests/data/jpeg/";
const std::string Pillow = std::string(SNIPVIEW_CORPUS_DIR) + "/jpeg/pillow/";

using TBytes = std::vector<uint8_t>;

// The block of the corpus's hopper_orientation_6.jpg: little-endian, one entry, orientation 6.
constexpr uint8_t LittleEndianSix[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0, 8, 0, 0, 0,
                                       1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
static_assert(sizeof LittleEndianSix == 32);
// The same in big-endian order with orientation 8: the SHORT sits in the first half of its field.
constexpr uint8_t BigEndianEight[] = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 0x2A, 0, 0, 0, 8,
                                      0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 8, 0, 0, 0, 0, 0, 0};
static_assert(sizeof BigEndianEight == 32);

TBytes Bytes(const uint8_t* data, size_t size) { return TBytes(data, data + size); }

struct TEntry {
    uint16_t Tag;
    uint16_t Type;
    uint32_t Count;
    uint16_t Value;
};

struct TBlockLayout {
    bool BigEndian = false;
    uint16_t Magic = 42;
    uint32_t FirstDirectory = 8;
    // The entry count written, when it should differ from the entries given.
    int32_t ClaimedEntries = -1;
};

// An EXIF block with one directory of the given entries, laid out as a writer would.
TBytes ExifBlock(const std::vector<TEntry>& entries, const TBlockLayout& layout = {})
{
    TBytes out = {'E', 'x', 'i', 'f', 0, 0};
    auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            const int shift = layout.BigEndian ? 8 * (bytes - 1 - i) : 8 * i;
            out.push_back(static_cast<uint8_t>(value >> shift));
        }
    };
    put(layout.BigEndian ? 0x4D4D : 0x4949, 2);
    put(layout.Magic, 2);
    put(layout.FirstDirectory, 4);
    put(layout.ClaimedEntries >= 0 ? static_cast<uint32_t>(layout.ClaimedEntries) : entries.size(), 2);
    for (const TEntry& e : entries) {
        put(e.Tag, 2);
        put(e.Type, 2);
        put(e.Count, 4);
        put(e.Value, 2);
        put(0, 2);
    }
    put(0, 4);
    return out;
}

TBytes OrientationBlock(uint16_t value, bool bigEndian = false)
{
    TBlockLayout layout;
    layout.BigEndian = bigEndian;
    return ExifBlock({{0x0112, 3, 1, value}}, layout);
}

// A JPEG file with one APP1 segment per block inserted after its start-of-image marker; a length
// given overrides the one the block's size implies.
TBytes WithApp1(const TBytes& jpeg, const std::vector<TBytes>& blocks, int32_t length = -1)
{
    TBytes out(jpeg.begin(), jpeg.begin() + 2);
    for (const TBytes& block : blocks) {
        const uint32_t written = length >= 0 ? static_cast<uint32_t>(length) : static_cast<uint32_t>(block.size() + 2);
        out.insert(out.end(), {0xFF, 0xE1, static_cast<uint8_t>(written >> 8), static_cast<uint8_t>(written)});
        out.insert(out.end(), block.begin(), block.end());
    }
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

TBytes Colour() { return ReadFileBytes(Data + "colour-baseline-420.jpg"); }

// Where pixel (x, y) of the upright picture lies in a w by h picture stored with orientation o.
void SourceOf(int32_t o, int32_t x, int32_t y, int32_t w, int32_t h, int32_t& sx, int32_t& sy)
{
    switch (o) {
    case 2: sx = w - 1 - x, sy = y; break;
    case 3: sx = w - 1 - x, sy = h - 1 - y; break;
    case 4: sx = x, sy = h - 1 - y; break;
    case 5: sx = y, sy = x; break;
    case 6: sx = y, sy = h - 1 - x; break;
    case 7: sx = w - 1 - y, sy = h - 1 - x; break;
    case 8: sx = w - 1 - y, sy = x; break;
    default: sx = x, sy = y; break;
    }
}

// The first place where two bitmaps differ in format, size, palette or pixels; "" when equal.
std::string FirstDifference(const TBitmap& a, const TBitmap& b)
{
    std::ostringstream out;
    if (a.PixelFormat() != b.PixelFormat() || a.Width() != b.Width() || a.Height() != b.Height()) {
        out << "format or size differ: " << a.Width() << "x" << a.Height() << " against " << b.Width() << "x"
            << b.Height();
        return out.str();
    }
    if (a.PixelFormat() == pf8bit && a.PaletteColors() != b.PaletteColors())
        return "palettes differ";
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x) {
            const uint32_t pa = a.PixelFormat() == pf8bit ? a.ConstScanLine8(y)[x] : a.ConstScanLine32(y)[x];
            const uint32_t pb = b.PixelFormat() == pf8bit ? b.ConstScanLine8(y)[x] : b.ConstScanLine32(y)[x];
            if (pa != pb) {
                out << "pixel (" << x << ", " << y << "): " << std::hex << pa << " against " << pb;
                return out.str();
            }
        }
    return std::string();
}

// The stored picture turned by the definition of orientation o, pixel by pixel.
std::unique_ptr<TBitmap> TurnedByDefinition(const TBitmap& stored, int32_t o)
{
    const bool swap = o >= 5 && o <= 8;
    auto out = std::make_unique<TBitmap>();
    out->SetPixelFormat(stored.PixelFormat());
    out->SetSize(swap ? stored.Height() : stored.Width(), swap ? stored.Width() : stored.Height());
    if (stored.PixelFormat() == pf8bit)
        out->SetPaletteColors(stored.PaletteColors());
    for (int32_t y = 0; y < out->Height(); ++y)
        for (int32_t x = 0; x < out->Width(); ++x) {
            int32_t sx = 0, sy = 0;
            SourceOf(o, x, y, stored.Width(), stored.Height(), sx, sy);
            if (stored.PixelFormat() == pf8bit)
                out->ScanLine8(y)[x] = stored.ConstScanLine8(sy)[sx];
            else
                out->ScanLine32(y)[x] = stored.ConstScanLine32(sy)[sx];
        }
    return out;
}

std::unique_ptr<TBitmap> Copy(const TBitmap& bitmap)
{
    std::unique_ptr<TGraphic> clone = bitmap.Clone();
    return std::unique_ptr<TBitmap>(static_cast<TBitmap*>(clone.release()));
}

// Mean absolute difference per channel of two pf32bit bitmaps of one size.
double MeanDifference(const TBitmap& a, const TBitmap& b)
{
    double total = 0;
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x) {
            const uint32_t pa = a.ConstScanLine32(y)[x], pb = b.ConstScanLine32(y)[x];
            for (int shift : {0, 8, 16})
                total += std::abs(static_cast<int>(pa >> shift & 0xFF) - static_cast<int>(pb >> shift & 0xFF));
        }
    return total / (3.0 * a.Width() * a.Height());
}

std::string WriteTemp(const std::string& name, const TBytes& bytes)
{
    const std::string path = ::testing::TempDir() + "exif-" + name + ".jpg";
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

struct TTagCase {
    const char* Name;
    std::function<TBytes()> File;
    int32_t Expected;
};

void PrintTo(const TTagCase& row, std::ostream* out) { *out << row.Name; }

class ExifTag : public ::testing::TestWithParam<TTagCase> {};

TEST_P(ExifTag, ReadFromTheFile)
{
    const TBytes file = GetParam().File();
    EXPECT_EQ(JpegExifOrientation(file.data(), file.size()), GetParam().Expected);
}

std::function<TBytes()> Inserted(std::vector<TBytes> blocks, int32_t length = -1)
{
    return [blocks, length] { return WithApp1(Colour(), blocks, length); };
}

std::function<TBytes()> CorpusFile(const std::string& name)
{
    return [name] { return ReadFileBytes(Pillow + name); };
}

TBytes Cut(TBytes bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

const TBytes Xmp = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 'a', 'd', 'o', 'b', 'e', '.', 'c', 'o', 'm', '/',
                    'x', 'a', 'p', '/', '1', '.', '0', '/', 0, '<', '?', 'x', '>'};

INSTANTIATE_TEST_SUITE_P(
    Blocks, ExifTag,
    ::testing::Values(
        TTagCase{"little_endian", Inserted({Bytes(LittleEndianSix, sizeof LittleEndianSix)}), 6},
        TTagCase{"big_endian", Inserted({Bytes(BigEndianEight, sizeof BigEndianEight)}), 8},
        TTagCase{"found_among_other_tags",
                 Inserted({ExifBlock({{0x010F, 2, 4, 0}, {0x0112, 3, 1, 3}, {0x011A, 5, 1, 0}}, {true})}), 3},
        TTagCase{"after_an_xmp_block", Inserted({Xmp, OrientationBlock(5)}), 5},
        TTagCase{"only_the_first_exif_block_counts", Inserted({OrientationBlock(1), OrientationBlock(6)}), 1},
        TTagCase{"no_exif_block", [] { return Colour(); }, 1},
        TTagCase{"not_a_jpeg_file", [] { return TBytes{'B', 'M', 0, 0}; }, 1},
        TTagCase{"empty_file", [] { return TBytes{}; }, 1},
        TTagCase{"byte_order_neither_II_nor_MM", Inserted({[] {
                     TBytes b = OrientationBlock(6);
                     b[7] = 'M';
                     return b;
                 }()}), 1},
        TTagCase{"magic_not_42", Inserted({ExifBlock({{0x0112, 3, 1, 6}}, {false, 43})}), 1},
        TTagCase{"directory_offset_past_the_end", Inserted({ExifBlock({{0x0112, 3, 1, 6}}, {false, 42, 1000})}), 1},
        TTagCase{"directory_offset_that_wraps", Inserted({ExifBlock({{0x0112, 3, 1, 6}}, {true, 42, 0xFFFFFFFFu})}), 1},
        TTagCase{"entry_count_past_the_end", Inserted({ExifBlock({{0x0112, 3, 1, 6}}, {false, 42, 8, 0xFFFF})}), 1},
        TTagCase{"value_count_that_overflows", Inserted({ExifBlock({{0x0112, 3, 0xFFFFFFFFu, 6}})}), 1},
        TTagCase{"wrong_type_long", Inserted({ExifBlock({{0x0112, 4, 1, 6}})}), 1},
        TTagCase{"value_0", Inserted({OrientationBlock(0)}), 1},
        TTagCase{"value_9", Inserted({OrientationBlock(9, true)}), 1},
        TTagCase{"value_65535", Inserted({OrientationBlock(65535)}), 1},
        TTagCase{"block_cut_inside_the_entry", Inserted({Cut(OrientationBlock(6), 24)}), 1},
        TTagCase{"segment_longer_than_the_file",
                 [] { return Cut(WithApp1(Colour(), {OrientationBlock(6)}, 0xFFFF), 60); }, 1},
        TTagCase{"segment_length_below_two", Inserted({OrientationBlock(6)}, 1), 1},
        TTagCase{"corpus_invalid_exif", CorpusFile("invalid-exif.jpg"), 1},
        TTagCase{"corpus_truncated_exif", CorpusFile("truncated_exif_dpi.jpg"), 1},
        TTagCase{"corpus_big_endian_upright", CorpusFile("exif-200dpcm.jpg"), 1},
        TTagCase{"corpus_orientation_2", CorpusFile("hopper_orientation_2.jpg"), 2},
        TTagCase{"corpus_orientation_8", CorpusFile("hopper_orientation_8.jpg"), 8}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace

// Every orientation against its definition, in both pixel formats, on sizes that leave partial
// tiles, rows padded to four bytes, and a picture large enough to be split among threads.
TEST(ExifPixels, EveryOrientationMatchesItsDefinition)
{
    const int32_t sizes[][2] = {{1, 1}, {70, 46}, {33, 65}, {1100, 300}};
    for (TPixelFormat format : {pf32bit, pf8bit})
        for (const auto& size : sizes) {
            TBitmap stored;
            stored.SetPixelFormat(format);
            stored.SetSize(size[0], size[1]);
            if (format == pf8bit) {
                std::vector<uint32_t> palette(256);
                for (uint32_t i = 0; i < 256; ++i)
                    palette[i] = i * 0x010203u;
                stored.SetPaletteColors(palette);
            }
            for (int32_t y = 0; y < size[1]; ++y)
                for (int32_t x = 0; x < size[0]; ++x) {
                    if (format == pf8bit)
                        stored.ScanLine8(y)[x] = static_cast<uint8_t>(x * 7 + y * 13);
                    else
                        stored.ScanLine32(y)[x] =
                            0xFF000000u | static_cast<uint32_t>(y) << 12 | static_cast<uint32_t>(x);
                }
            for (int32_t o = 1; o <= 8; ++o) {
                SCOPED_TRACE(::testing::Message() << (format == pf8bit ? "pf8bit " : "pf32bit ") << size[0] << "x"
                                                  << size[1] << " orientation " << o);
                std::unique_ptr<TBitmap> turned = Copy(stored);
                OrientBitmapPixels(*turned, o);
                EXPECT_EQ(FirstDifference(*turned, *TurnedByDefinition(stored, o)), "");
            }
        }
}

// Values out of range leave the pixels alone, whatever reaches the bitmap-level call.
TEST(ExifPixels, OutOfRangeValuesChangeNothing)
{
    const TBytes file = Colour();
    const std::unique_ptr<TBitmap> stored = DecodeJpegBitmap(file.data(), file.size());
    for (int32_t o : {0, 9, 65535, -1}) {
        std::unique_ptr<TBitmap> turned = Copy(*stored);
        OrientBitmapPixels(*turned, o);
        EXPECT_EQ(FirstDifference(*turned, *stored), "") << o;
    }
}

// The corpus's hopper turned by each orientation and re-encoded: turned upright it is hopper.jpg
// again up to the noise of a second encoding, a mean difference of 4.7 to 4.9 levels. Each of the
// seven wrong turns of the same pixels is 58 levels or more away.
TEST(ExifCorpus, EveryOrientationDecodesToTheUprightPicture)
{
    constexpr double Tolerance = 8.0;
    TJPEGImage upright;
    upright.LoadFromFile(Pillow + "hopper.jpg");
    upright.DecodePixels();
    const TBitmap& expected = *upright.DecodedBitmap();
    for (int32_t n = 2; n <= 8; ++n) {
        SCOPED_TRACE(::testing::Message() << "hopper_orientation_" << n);
        const std::string file = Pillow + "hopper_orientation_" + std::to_string(n) + ".jpg";
        TJPEGImage image;
        image.SetAutoOrient(true);
        image.LoadFromFile(file);
        image.DecodePixels();
        const TBitmap& decoded = *image.DecodedBitmap();
        ASSERT_EQ(decoded.Width(), expected.Width());
        ASSERT_EQ(decoded.Height(), expected.Height());
        EXPECT_LT(MeanDifference(decoded, expected), Tolerance);

        const TBytes bytes = ReadFileBytes(file);
        const std::unique_ptr<TBitmap> stored = DecodeJpegBitmap(bytes.data(), bytes.size());
        for (int32_t o = 1; o <= 8; ++o) {
            if (o == n)
                continue;
            std::unique_ptr<TBitmap> turned = Copy(*stored);
            OrientBitmapPixels(*turned, o);
            EXPECT_GT(MeanDifference(*turned, expected), Tolerance) << "orientation " << o << " taken for " << n;
        }
    }
}

struct TFixtureCase {
    const char* Name;
    std::string Base;
    bool BigEndian;
};

void PrintTo(const TFixtureCase& row, std::ostream* out) { *out << row.Name; }

class ExifPicture : public ::testing::TestWithParam<TFixtureCase> {};

// A picture with AutoOrientJpeg loads each orientation with its shown size known before any
// decoding, and decodes to the stored pixels turned by the orientation's definition: 32-bit
// colour, and the paletted greys of a grayscale file.
TEST_P(ExifPicture, SizeAtLoadAndPixelsTurned)
{
    const TFixtureCase& row = GetParam();
    const TBytes base = ReadFileBytes(Data + row.Base);
    const std::unique_ptr<TBitmap> stored = DecodeJpegBitmap(base.data(), base.size());
    ASSERT_NE(stored->Width(), stored->Height()) << "a square picture would not show the exchanged sides";
    TPicture picture;
    picture.SetAutoOrientJpeg(true);
    for (int32_t o = 1; o <= 8; ++o) {
        SCOPED_TRACE(::testing::Message() << "orientation " << o);
        const std::string path = WriteTemp(std::string(row.Name) + "-" + std::to_string(o),
                                           WithApp1(base, {OrientationBlock(o, row.BigEndian)}));
        picture.LoadFromFile(path);
        std::remove(path.c_str());
        auto* image = dynamic_cast<TJPEGImage*>(picture.Graphic());
        ASSERT_NE(image, nullptr);
        EXPECT_TRUE(image->AutoOrient());
        const bool swap = o >= 5;
        EXPECT_EQ(picture.Width(), swap ? stored->Height() : stored->Width());
        EXPECT_EQ(picture.Height(), swap ? stored->Width() : stored->Height());
        EXPECT_EQ(image->DecodedBitmap(), nullptr) << "the size comes from the header alone";
        image->DecodePixels();
        EXPECT_EQ(FirstDifference(*image->DecodedBitmap(), *TurnedByDefinition(*stored, o)), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ExifPicture,
                         ::testing::Values(TFixtureCase{"colour_little_endian", "colour-baseline-420.jpg", false},
                                           TFixtureCase{"colour_big_endian", "colour-baseline-420.jpg", true},
                                           TFixtureCase{"gray_paletted", "gray.jpg", false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Colour files on a paletted display decode to a palette as well; the turn keeps it.
TEST(ExifPixels, PalettedColourKeepsItsPalette)
{
    const TBytes file = Colour();
    const std::unique_ptr<TBitmap> stored = DecodeJpegBitmap(file.data(), file.size(), TJpegOutput::Paletted);
    ASSERT_EQ(stored->PixelFormat(), pf8bit);
    for (int32_t o : {3, 6}) {
        std::unique_ptr<TBitmap> turned = Copy(*stored);
        OrientBitmapPixels(*turned, o);
        EXPECT_EQ(FirstDifference(*turned, *TurnedByDefinition(*stored, o)), "") << o;
    }
}

// Off by default, on the graphic and on the picture: the file's pixels and size as stored.
TEST(ExifPicture, OffByDefault)
{
    TPicture picture;
    EXPECT_FALSE(picture.AutoOrientJpeg());
    const std::string path = WriteTemp("default", WithApp1(Colour(), {OrientationBlock(6)}));
    picture.LoadFromFile(path);
    std::remove(path.c_str());
    auto* image = dynamic_cast<TJPEGImage*>(picture.Graphic());
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->AutoOrient());
    EXPECT_EQ(image->Width(), 70);
    EXPECT_EQ(image->Height(), 46);
}

// Broken EXIF blocks in the corpus: with AutoOrient the pixels and size are those without it.
TEST(ExifCorpus, BrokenBlocksChangeNothing)
{
    for (const char* name : {"invalid-exif.jpg", "truncated_exif_dpi.jpg"}) {
        SCOPED_TRACE(name);
        TJPEGImage plain, oriented;
        oriented.SetAutoOrient(true);
        plain.LoadFromFile(Pillow + name);
        oriented.LoadFromFile(Pillow + name);
        plain.DecodePixels();
        oriented.DecodePixels();
        EXPECT_EQ(FirstDifference(*oriented.DecodedBitmap(), *plain.DecodedBitmap()), "");
    }
}

// Changing AutoOrient on a loaded picture: a change when the orientation matters, none when the
// file is upright; copies made before keep their pixels; the picture passes its setting on.
TEST(ExifPicture, ChangingTheSettingAfterLoading)
{
    const TBytes turned = WithApp1(Colour(), {OrientationBlock(6)});
    TJPEGImage image;
    image.LoadFromBytes(turned.data(), turned.size());
    image.DecodePixels();
    const std::unique_ptr<TGraphic> before = image.Clone();
    int changes = 0;
    image.SetOnChange([&](TGraphic*) { ++changes; });
    image.SetAutoOrient(true);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(image.Width(), 46);
    EXPECT_EQ(image.DecodedBitmap(), nullptr);
    const auto* copy = dynamic_cast<const TJPEGImage*>(before.get());
    EXPECT_EQ(copy->Width(), 70);
    ASSERT_NE(copy->DecodedBitmap(), nullptr);
    EXPECT_EQ(copy->DecodedBitmap()->Width(), 70);
    image.SetAutoOrient(true);
    EXPECT_EQ(changes, 1) << "the same value again";
    image.SetAutoOrient(false);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(image.Width(), 70);

    const TBytes upright = Colour();
    TJPEGImage plain;
    plain.LoadFromBytes(upright.data(), upright.size());
    plain.SetOnChange([&](TGraphic*) { ++changes; });
    plain.SetAutoOrient(true);
    EXPECT_EQ(changes, 2) << "nothing to turn";

    TPicture picture;
    const std::string path = WriteTemp("toggle", turned);
    picture.LoadFromFile(path);
    std::remove(path.c_str());
    int pictureChanges = 0;
    picture.SetOnChange([&](TPicture*) { ++pictureChanges; });
    picture.SetAutoOrientJpeg(true);
    EXPECT_EQ(pictureChanges, 1);
    EXPECT_EQ(picture.Width(), 46);
    picture.SetAutoOrientJpeg(false);
    EXPECT_EQ(pictureChanges, 2);
    EXPECT_EQ(picture.Width(), 70);
}

// Pixel memory: large blocks on their own 2 MiB-aligned mappings advised for huge pages, small ones
// and every one of the fallback on the heap; the same pixels whichever path made them.
#include "SnipViewSupport.h"

#include "base/PixelMemory.h"
#include "graphics/Icon.h"
#include "graphics/JPEGImage.h"
#include "graphics/Metafile.h"
#include "graphics/QtBridge.h"

#include "EmfWriter.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int64_t MiB = int64_t{1} << 20;

// Each test starts and ends with what the machine offers.
class PixelMemory : public ::testing::Test {
protected:
    // Passing true does not promise mapped blocks, so the tests ask HugePixelPages() afterwards
    // for what is really in force.
    void SetUp() override { SetHugePixelPages(true); }
    // The tests that force the fallback leave the switch off at the end of their loops; without
    // this the next test would run on the heap.
    void TearDown() override { SetHugePixelPages(true); }
};

bool IsHugePageAligned(const void* p) { return reinterpret_cast<uintptr_t>(p) % HugePageBytes == 0; }

// Appends the value's bytes as they lie in memory, which is the files' little-endian order only on
// a little-endian machine. Callers name T explicitly because it alone sets the width of the field.
template <typename T> void Put(std::vector<uint8_t>& out, T value)
{
    const auto* b = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), b, b + sizeof value);
}

// A DIB: the 40-byte header, a grey palette for 8 bits, bottom-up rows of the pattern's blue, green
// and red (8 bits: its red), and for an icon the AND mask after them with every pixel opaque.
std::vector<uint8_t> Dib(int32_t width, int32_t height, uint16_t bits, bool icon)
{
    std::vector<uint8_t> out;
    // Rows are padded to 4 bytes: 3 pixels of 8 bits give (24 + 31) / 32 * 4 = 4 bytes, and 1100
    // pixels of 24 bits give 3300.
    const int32_t stride = (width * bits + 31) / 32 * 4;
    Put<uint32_t>(out, 40);
    Put<int32_t>(out, width);
    // An icon's DIB states twice its height, because the colour rows and the mask rows are counted
    // together.
    Put<int32_t>(out, icon ? 2 * height : height);
    Put<uint16_t>(out, 1);
    Put<uint16_t>(out, bits);
    // The remaining 24 bytes of the header. Zero means uncompressed pixels, and a zero colour
    // count means the full 256 entries at 8 bits.
    for (int i = 0; i < 6; ++i)
        Put<uint32_t>(out, 0);
    // Entry i is the grey of level i (0x80 gives 0x808080), so a pixel's index is also its
    // brightness.
    if (bits == 8)
        for (uint32_t i = 0; i < 256; ++i)
            Put<uint32_t>(out, i * 0x010101u);
    for (int32_t y = height - 1; y >= 0; --y) {
        // Starting from zeros leaves the padding at the end of the row defined.
        std::vector<uint8_t> row(static_cast<size_t>(stride), 0);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t p = PatternRGB(x, y);
            if (bits == 8) {
                row[static_cast<size_t>(x)] = static_cast<uint8_t>(p >> 16);
            } else {
                row[static_cast<size_t>(3 * x)] = static_cast<uint8_t>(p);
                row[static_cast<size_t>(3 * x + 1)] = static_cast<uint8_t>(p >> 8);
                row[static_cast<size_t>(3 * x + 2)] = static_cast<uint8_t>(p >> 16);
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    // The mask has one bit a pixel, its rows again padded to 4 bytes: 1024 by 1024 adds 128 * 1024
    // = 131072 zero bytes.
    if (icon)
        out.insert(out.end(), static_cast<size_t>((width + 31) / 32 * 4 * height), 0);
    return out;
}

std::vector<uint8_t> BmpFile(int32_t width, int32_t height, uint16_t bits)
{
    const std::vector<uint8_t> dib = Dib(width, height, bits, false);
    std::vector<uint8_t> out = {'B', 'M'};
    Put<uint32_t>(out, static_cast<uint32_t>(14 + dib.size()));
    Put<uint32_t>(out, 0);
    // Where the pixels start: 14 + 40 = 54 at 24 bits, and 1078 at 8 bits, after a palette of 256
    // entries of 4 bytes.
    Put<uint32_t>(out, 14 + 40 + (bits == 8 ? 1024 : 0));
    out.insert(out.end(), dib.begin(), dib.end());
    return out;
}

// An icon file of one entry; a side of 256 or more is written as 0 in the directory.
std::vector<uint8_t> IcoFile(const std::vector<uint8_t>& entry)
{
    std::vector<uint8_t> out;
    Put<uint16_t>(out, 0);
    Put<uint16_t>(out, 1);
    Put<uint16_t>(out, 1);
    // Four one-byte fields at once: width, height, colour count and a reserved byte. The zero
    // sides suit only entries of 256 pixels or more a side, such as the 1024-pixel ones used
    // below.
    Put<uint32_t>(out, 0);
    Put<uint16_t>(out, 1);
    Put<uint16_t>(out, 32);
    Put<uint32_t>(out, static_cast<uint32_t>(entry.size()));
    // The entry's data follows the 6-byte header and the single 16-byte directory record, at
    // offset 22.
    Put<uint32_t>(out, 6 + 16);
    out.insert(out.end(), entry.begin(), entry.end());
    return out;
}

std::vector<uint8_t> PngEntry(int32_t width, int32_t height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // The alpha bits come from x + y wrapped to a byte, so that at (200, 100) they are 300 & 0xFF
    // = 44.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, (static_cast<uint32_t>(x + y) & 0xFF) << 24 | PatternRGB(x, y));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// A file that cannot be opened gives an empty vector and no error here; the decoder that gets the
// bytes has to notice.
std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// Returns the base type so that every row of a table can share one signature; a caller that needs
// T's own methods casts back.
template <typename T> std::unique_ptr<TGraphic> Loaded(const std::vector<uint8_t>& bytes)
{
    auto graphic = std::make_unique<T>();
    graphic->LoadFromBytes(bytes.data(), bytes.size());
    return graphic;
}

// The graphic drawn at its own size onto white, copied out.
QImage Rendered(const TGraphic& graphic)
{
    TBitmap target;
    target.SetHeight(graphic.Height());
    target.SetWidth(graphic.Width());
    target.Canvas().Draw(0, 0, &graphic);
    // The deep copy is allocated by Qt itself, so it is not among the counted blocks and can
    // outlive the target while the block counts are compared.
    return BitmapImage(target).copy();
}

} // namespace

TEST_F(PixelMemory, LargeBlocksAreMappedAlignedAndSmallOnesComeFromTheHeap)
{
    struct Row {
        const char* name;
        int32_t width, height;
        QImage::Format format;
        int64_t mappedBytes; // 0: from the heap
    };
    // The threshold is inclusive and counts padded rows: 1023 bytes padded to 1024, times 2100
    // rows, is 2150400 bytes, just past 2 MiB and so mapped as 4 MiB.
    const Row rows[] = {
        {"4 bytes short of 2 MiB", 1, 524287, QImage::Format_RGB32, 0},
        {"exactly 2 MiB", 1, 524288, QImage::Format_RGB32, 2 * MiB},
        {"one row past 2 MiB, rounded to the next huge page", 1, 524289, QImage::Format_RGB32, 4 * MiB},
        {"8-bit rows of 3 bytes padded to 4", 3, 524288, QImage::Format_Indexed8, 2 * MiB},
        {"8-bit rows of 1023 bytes padded to 1024", 1023, 2100, QImage::Format_Indexed8, 4 * MiB},
        {"a picture of 1000 by 1000", 1000, 1000, QImage::Format_RGB32, 4 * MiB},
    };
    // Read before the loop turns the switch off, since afterwards it would no longer tell what the
    // machine offers.
    const bool offered = HugePixelPages();
    for (const bool forced : {false, true}) {
        SetHugePixelPages(!forced);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (forced ? ", fallback forced" : ""));
            const int64_t blocks = MappedPixelBlocks();
            const int64_t bytes = MappedPixelBytes();
            {
                QImage image = NewPixelImage(row.width, row.height, row.format);
                ASSERT_FALSE(image.isNull());
                EXPECT_EQ(image.bytesPerLine(), QImage(row.width, row.height, row.format).bytesPerLine());
                const bool mapped = offered && !forced && row.mappedBytes > 0;
                EXPECT_EQ(MappedPixelBlocks() - blocks, mapped ? 1 : 0);
                EXPECT_EQ(MappedPixelBytes() - bytes, mapped ? row.mappedBytes : 0);
                if (mapped) {
                    EXPECT_TRUE(IsHugePageAligned(image.constBits()));
                }
                // Every byte up to the end is ours to write.
                image.bits()[0] = 1;
                // sizeInBytes() includes the row padding, so this touches the true end of the
                // block. Both writes come before the image is shared, because bits() on a shared
                // image would detach it into a new block.
                image.bits()[image.sizeInBytes() - 1] = 2;
                const QImage shared = image;
                EXPECT_EQ(shared.constBits(), image.constBits()) << "copies share the block";
            }
            // Both images over the block have gone out of scope here, so the counts must be back
            // at their earlier values.
            EXPECT_EQ(MappedPixelBlocks(), blocks) << "released with the last image over it";
            EXPECT_EQ(MappedPixelBytes(), bytes);
        }
    }
    EXPECT_TRUE(NewPixelImage(0, 10, QImage::Format_RGB32).isNull());
    EXPECT_TRUE(NewPixelImage(10, 0, QImage::Format_RGB32).isNull());
}

TEST_F(PixelMemory, TheLastReleasedBlockOfAFewMegabytesServesTheNextOfItsSize)
{
    if (!HugePixelPages())
        GTEST_SKIP() << "no huge-page path here";
    // Kept only as an address to compare; the block behind it is released before the comparison
    // and must not be read through this pointer.
    const uchar* first = nullptr;
    {
        const QImage image = NewPixelImage(1000, 1000, QImage::Format_RGB32);
        first = image.constBits();
    }
    const int64_t blocks = MappedPixelBlocks();
    // 1000 by 1000 needs 4000000 bytes and 1024 by 1000 needs 4096000; both round up to two huge
    // pages, so the released block fits.
    const QImage again = NewPixelImage(1024, 1000, QImage::Format_RGB32);
    EXPECT_EQ(again.constBits(), first) << "the same 4 MiB";
    // The count rises although the block is reused, so it covers blocks held by images and not one
    // kept for the next request.
    EXPECT_EQ(MappedPixelBlocks(), blocks + 1);
    const QImage other = NewPixelImage(1000, 1000, QImage::Format_RGB32);
    EXPECT_NE(other.constBits(), first) << "in use, so not handed out twice";
}

// Outside the fixture, whose set-up would make the first allocation.
TEST(PixelMemoryEnvironment, ForcesTheHeapForTheWholeProcess)
{
    // This style runs the test program anew for the child instead of only forking, so the child
    // does not inherit a choice already made by earlier tests in this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The variable is read at the first allocation, which the child process has not made yet.
    EXPECT_EXIT(
        {
            setenv("SNIPVIEW_HUGE_PAGES", "0", 1);
            const QImage image = NewPixelImage(1000, 1000, QImage::Format_RGB32);
            std::exit(!HugePixelPages() && MappedPixelBlocks() == 0 && !image.isNull() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Every decoder and copy that fills a bitmap, with the fallback forced and without: the pixels
// agree, and each one's pixels are mapped where the machine offers huge pages.
TEST_F(PixelMemory, EveryPathGivesTheSamePixelsOnEitherKindOfMemory)
{
    using namespace emftest;
    TEmfWriter emf(1200, 900);
    emf.Add(42, {40, 30, 1150, 860}); // EMR_ELLIPSE
    const std::vector<uint8_t> metafile = emf.Bytes();

    struct Row {
        const char* name;
        std::function<std::unique_ptr<TGraphic>()> make;
    };
    // Generated pictures have to reach 2 MiB of pixels or the check for mapped blocks fails: the
    // smallest, 1100 by 700, takes 3080000 bytes at 4 bytes a pixel.
    const Row rows[] = {
        {"JPEG", [] {
             auto jpeg = Loaded<TJPEGImage>(FileBytes(std::string(SNIPVIEW_CORPUS_DIR) + "/jpeg/pillow/ultrahdr.jpg"));
             // Decoding is requested inside the maker so that the pixels exist when the block
             // count is compared.
             static_cast<TJPEGImage&>(*jpeg).DecodePixels();
             return jpeg;
         }},
        {"BMP, 24 bits", [] { return Loaded<TBitmap>(BmpFile(1100, 700, 24)); }},
        {"BMP, 8 bits", [] { return Loaded<TBitmap>(BmpFile(2100, 1100, 8)); }},
        {"icon, 8-bit DIB entry", [] { return Loaded<TIcon>(IcoFile(Dib(1024, 1024, 8, true))); }},
        {"icon, PNG entry", [] { return Loaded<TIcon>(IcoFile(PngEntry(1024, 768))); }},
        {"metafile target", [&] {
             const auto source = Loaded<TMetafile>(metafile);
             auto target = std::make_unique<TBitmap>();
             target->SetHeight(900);
             target->SetWidth(1200);
             target->Canvas().StretchDraw(Rect(0, 0, 1200, 900), source.get());
             return std::unique_ptr<TGraphic>(std::move(target));
         }},
        {"bitmap copy written after Assign", [] {
             const auto original = PatternBitmap(1100, 700);
             auto copy = std::make_unique<TBitmap>();
             copy->Assign(*original);
             // Writing through the copy must part it from the original, which the next line checks
             // at the same pixel.
             copy->ScanLine32(0)[0] = 0xFF123456u;
             EXPECT_EQ(original->PixelRGB(0, 0), PatternRGB(0, 0)) << "the original keeps its pixels";
             return std::unique_ptr<TGraphic>(std::move(copy));
         }},
        {"GetRegion", [] {
             TSnipViewWindow window;
             window.View->Picture()->SetGraphic(PatternBitmap(1600, 1200).get());
             window.Settle();
             return std::unique_ptr<TGraphic>(window.View->GetRegion());
         }},
    };
    const bool offered = HugePixelPages();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Indexed by the forced flag: 0 holds the result with huge pages allowed, 1 the result
        // from the heap.
        QImage pixels[2];
        for (const bool forced : {false, true}) {
            SetHugePixelPages(!forced);
            const int64_t blocks = MappedPixelBlocks();
            {
                const std::unique_ptr<TGraphic> graphic = row.make();
                ASSERT_TRUE(graphic);
                // Compared with "greater" because a graphic may hold more than one block.
                EXPECT_EQ(MappedPixelBlocks() > blocks, offered && !forced) << "the graphic's own pixels";
                pixels[forced] = Rendered(*graphic);
            }
            EXPECT_EQ(MappedPixelBlocks(), blocks) << "released with the graphic";
        }
        // Two null images compare equal, so without this check a drawing that failed both ways
        // would pass.
        EXPECT_FALSE(pixels[0].isNull());
        EXPECT_TRUE(pixels[0] == pixels[1]);
    }
}

TEST_F(PixelMemory, AFailedCopyReleasesItsBlock)
{
    const int64_t blocks = MappedPixelBlocks();
    TTestGraphic failing(2000, 1500);
    failing.Switches().ThrowOnDraw = true;
    TBitmap bitmap;
    EXPECT_THROW(bitmap.Assign(failing), std::runtime_error);
    // Checked while the bitmap is still alive, so its destructor cannot be what released the
    // block.
    EXPECT_EQ(MappedPixelBlocks(), blocks);
    EXPECT_TRUE(bitmap.Empty());
}

// The rows of a large drawing are shared among threads; every pixel is still the nearest one.
TEST_F(PixelMemory, LargeDrawingsGiveTheNearestPixelsWhateverTheRowsSharing)
{
    const auto picture = PatternBitmap(4096, 3000);
    struct Row {
        const char* name;
        TRect rect;
        int32_t width, height;
    };
    // Each rectangle covers its whole target, since every target pixel is compared. In the shifted
    // copy target (0, 0) shows source (7, 5); in the enlargement, 409600 / 4096 = 100 times wide,
    // the left edge shows source column 1000.
    const Row rows[] = {
        {"reduction as a thumbnail", Rect(0, 0, 425, 337), 425, 337},
        {"copy at its own size, shifted", Rect(-7, -5, 4089, 2995), 4000, 2900},
        {"enlargement of a corner", Rect(-100000, -80000, 309600, 240000), 800, 600},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TBitmap target;
        target.SetHeight(row.height);
        target.SetWidth(row.width);
        target.Canvas().StretchDraw(row.rect, picture.get());
        const int64_t dw = int64_t{row.rect.Right} - row.rect.Left;
        const int64_t dh = int64_t{row.rect.Bottom} - row.rect.Top;
        // Mismatches are counted and checked once; an expectation per pixel could report 11600000
        // failures for the 4000 by 2900 target.
        int64_t wrong = 0;
        for (int32_t y = 0; y < row.height; ++y)
            for (int32_t x = 0; x < row.width; ++x) {
                const int32_t sx = NearestSourceIndex(x - row.rect.Left, dw, picture->Width());
                const int32_t sy = NearestSourceIndex(y - row.rect.Top, dh, picture->Height());
                wrong += target.PixelRGB(x, y) != PatternRGB(sx, sy);
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(PixelMemory, ALargeBitmapLiesOnHugePages)
{
    if (!HugePixelPages())
        GTEST_SKIP() << "no huge-page path here: the kernel offers no transparent huge pages (mode never, or "
                        "no /sys/kernel/mm/transparent_hugepage/enabled), SNIPVIEW_HUGE_PAGES=0 is set, or this "
                        "is the sanitizer build, whose pixels stay on the heap";
    TBitmap bitmap;
    bitmap.SetHeight(3000);
    bitmap.SetWidth(4000);
    bitmap.Canvas().Brush().SetColor(clRed);
    // Filling writes to all the pixels, which matters because the kernel supplies memory only when
    // a page is first touched.
    bitmap.Canvas().FillRect(Rect(0, 0, 4000, 3000));
    const auto start = reinterpret_cast<uintptr_t>(bitmap.ConstScanLine32(0));

    // The mapping that holds the pixels, and how much of it the kernel backs with huge pages.
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false, found = false;
    // Stays negative if no such line is found for the mapping, which fails the final check.
    int64_t hugeKiB = -1;
    while (std::getline(smaps, line)) {
        uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream fields(line);
        // Tells a mapping's heading, "from-to perms offset dev ...", from the "Name: value" lines
        // below it: in a heading the first colon comes after the first space, in a value line
        // before it.
        if (fields >> std::hex >> from >> dash >> to && dash == '-' && line.find(':') > line.find(' ')) {
            // Reassigned at every heading, so the value lines that follow are credited to the
            // right mapping; the end address is exclusive.
            inside = from <= start && start < to;
            found = found || inside;
        } else if (inside && line.rfind("AnonHugePages:", 0) == 0) {
            // 14 is the length of "AnonHugePages:"; atoll skips the blanks and stops at the unit,
            // kB.
            hugeKiB = std::atoll(line.c_str() + 14);
        }
    }
    ASSERT_TRUE(found) << "no mapping holds the pixels";
    // The 48000000 bytes take 23 huge pages and 40 MiB is 20 of them, so the kernel may leave
    // three unbacked.
    EXPECT_GE(hugeKiB * 1024, 40 * MiB) << "of 46 MiB of pixels";
}

// No file makes a reader allocate more than a small multiple of the bytes the file holds plus the
// pixels its picture declares. Each row loads a file into a picture that already shows another
// and draws what it reads, while the allocator's own counters keep the heap's peak; a refusal
// leaves the picture shown before as it was. Then the picture-size cap, which every reader obeys.
#include "EmfWriter.h"
#include "WmfWriter.h"
#include "base/Messages.h"
#include "base/PixelMemory.h"
#include "base/SysUtils.h"
#include "formats/metafile/WmfToEmf.h"
#include "graphics/Bitmap.h"
#include "graphics/Canvas.h"
#include "graphics/Graphic.h"
#include "graphics/Icon.h"
#include "graphics/Picture.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

// ---- the heap's peak, counted at every allocation

namespace {

std::atomic<int64_t> LiveHeapBytes{0};
std::atomic<int64_t> PeakHeapBytes{0};

void CountHeap(int64_t bytes)
{
    const int64_t now = LiveHeapBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    int64_t peak = PeakHeapBytes.load(std::memory_order_relaxed);
    while (now > peak && !PeakHeapBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

} // namespace

#if defined(__SANITIZE_ADDRESS__) || (defined(__has_feature) && __has_feature(address_sanitizer))
// The sanitizer owns the heap; its hooks see every block with its size.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                              void (*onFree)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* p);
}

namespace {

void OnMalloc(const volatile void*, size_t size) { CountHeap(static_cast<int64_t>(size)); }
void OnFree(const volatile void* p) { CountHeap(-static_cast<int64_t>(__sanitizer_get_allocated_size(p))); }
[[maybe_unused]] const int HooksInstalled = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);

} // namespace
#else
// glibc's allocator behind this program's own entry points, which every library's calls reach
// first: each block counts with its usable size from allocation to release.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
void __libc_free(void* p);
}

namespace {

void* Counted(void* p)
{
    if (p)
        CountHeap(static_cast<int64_t>(malloc_usable_size(p)));
    return p;
}
void Uncount(void* p)
{
    if (p)
        CountHeap(-static_cast<int64_t>(malloc_usable_size(p)));
}

} // namespace

extern "C" {
void* malloc(size_t size) noexcept { return Counted(__libc_malloc(size)); }
void* calloc(size_t count, size_t size) noexcept { return Counted(__libc_calloc(count, size)); }
void free(void* p) noexcept
{
    Uncount(p);
    __libc_free(p);
}
void* realloc(void* p, size_t size) noexcept
{
    // Counted as a new block first: a moving realloc holds both for a moment.
    const int64_t before = p ? static_cast<int64_t>(malloc_usable_size(p)) : 0;
    void* moved = __libc_realloc(p, size);
    if (moved || size == 0) {
        Counted(moved);
        CountHeap(-before);
    }
    return moved;
}
void* reallocarray(void* p, size_t count, size_t size) noexcept
{
    if (size != 0 && count > SIZE_MAX / size)
        return nullptr;
    return realloc(p, count * size);
}
void* memalign(size_t alignment, size_t size) noexcept { return Counted(__libc_memalign(alignment, size)); }
void* aligned_alloc(size_t alignment, size_t size) noexcept { return Counted(__libc_memalign(alignment, size)); }
int posix_memalign(void** out, size_t alignment, size_t size) noexcept
{
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return 22; // EINVAL
    void* p = Counted(__libc_memalign(alignment, size));
    if (!p)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
void* valloc(size_t size) noexcept { return Counted(__libc_valloc(size)); }
void* pvalloc(size_t size) noexcept { return Counted(__libc_pvalloc(size)); }
}
#endif

namespace {

// The most the heap held during work, above what it held before.
int64_t HeapPeakOf(const std::function<void()>& work)
{
    const int64_t base = LiveHeapBytes.load();
    PeakHeapBytes.store(base);
    work();
    return PeakHeapBytes.load() - base;
}

constexpr int64_t MiB = int64_t{1} << 20;

// The rule as the rows check it: a small multiple of the file, the declared picture at 32 bits a
// pixel, and a megabyte for the library's own bookkeeping (Qt's painter, libpng's and zlib's
// state). The file's multiple covers a classic metafile's conversion: at most 16 times its size,
// in a buffer that grows by doubling.
constexpr int64_t FileMultiple = 40;
constexpr int64_t Slack = MiB;

int64_t Allowed(int64_t fileBytes, int64_t declaredPixels) { return FileMultiple * fileBytes + 4 * declaredPixels + Slack; }

// Blocks of 2 MiB and more would otherwise be mapped past the heap, where the counters miss them.
class HeapPixels {
public:
    HeapPixels() { SetHugePixelPages(false); }
    ~HeapPixels() { SetHugePixelPages(true); }
};

class CapGuard {
public:
    explicit CapGuard(int64_t pixels) { SetPictureSizeCap(pixels); }
    ~CapGuard() { SetPictureSizeCap(MaxPicturePixels); }
};

std::string DataPath(const std::string& relative) { return std::string(SNIPVIEW_SOURCE_DIR) + "/tests/data/" + relative; }

std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file of the given bytes in the test's temporary folder, removed with the object.
class TTempFile {
public:
    TTempFile(const std::string& name, const std::vector<uint8_t>& bytes)
        : Path(::testing::TempDir() + "allocation-bounds-" + std::to_string(getpid()) + "-" + name)
    {
        std::ofstream out(Path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    ~TTempFile() { std::remove(Path.c_str()); }

    const std::string Path;
};

void Put16(std::vector<uint8_t>& out, uint32_t v) { wmftest::TWmfWriter::Put16(out, static_cast<uint16_t>(v)); }
void Put32(std::vector<uint8_t>& out, uint32_t v) { wmftest::TWmfWriter::Put32(out, v); }

TEST(HeapPeak, SeesEveryBlockWhileItLives)
{
    // Through volatile pointers, so that the compiler cannot leave the block out.
    void* (*volatile allocate)(size_t) = std::malloc;
    void (*volatile release)(void*) = std::free;
    const int64_t peak = HeapPeakOf([&] {
        void* block = allocate(8 * MiB);
        release(block);
    });
    EXPECT_GE(peak, 8 * MiB);
    EXPECT_LT(peak, 8 * MiB + Slack);
}

// ---- the fixtures built here

// BITMAPINFOHEADER fields in order; a negative height is top-down.
std::vector<uint8_t> InfoHeader(int32_t width, int32_t height, uint16_t bits, uint32_t compression, uint32_t colours = 0)
{
    std::vector<uint8_t> out;
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(width));
    Put32(out, static_cast<uint32_t>(height));
    Put16(out, 1);
    Put16(out, bits);
    Put32(out, compression);
    for (int i = 0; i < 3; ++i)
        Put32(out, 0);
    Put32(out, colours);
    Put32(out, 0);
    return out;
}

std::vector<uint8_t> Bmp(const std::vector<uint8_t>& info, const std::vector<uint8_t>& rest)
{
    std::vector<uint8_t> out = {'B', 'M'};
    Put32(out, static_cast<uint32_t>(14 + info.size() + rest.size()));
    Put32(out, 0);
    Put32(out, 0); // the pixels follow the palette
    out.insert(out.end(), info.begin(), info.end());
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// 16000 by 16000 pixels of 24 bits, under the picture limit, and ten bytes of them.
std::vector<uint8_t> BmpClaimingMoreRowsThanItHolds() { return Bmp(InfoHeader(16000, 16000, 24, 0), std::vector<uint8_t>(10)); }

// 2048 by 2048 run-length pixels that end at once: the declared picture, all index 0.
std::vector<uint8_t> BmpRunLengthEndingAtOnce()
{
    std::vector<uint8_t> palette = {0, 0, 255, 0, 255, 255, 255, 0};
    palette.insert(palette.end(), {0, 1});
    return Bmp(InfoHeader(2048, 2048, 8, 1, 2), palette);
}

std::vector<uint8_t> Icon(uint16_t count, const std::vector<uint8_t>& entry)
{
    std::vector<uint8_t> out;
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, count);
    out.insert(out.end(), {0, 0, 0, 0});
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, static_cast<uint32_t>(entry.size()));
    Put32(out, 22);
    out.insert(out.end(), entry.begin(), entry.end());
    return out;
}

// A 256 by 256 entry of 32 bits whose pixels stop after a hundred bytes.
std::vector<uint8_t> IconEntryCutShort()
{
    std::vector<uint8_t> entry = InfoHeader(256, 512, 32, 0);
    entry.resize(entry.size() + 100, 0x7F);
    return Icon(1, entry);
}

// A directory of 65535 entries in a file of one.
std::vector<uint8_t> IconDirectoryClaiming65535Entries() { return Icon(65535, InfoHeader(1, 2, 32, 0)); }

// A JPEG with an EXIF block in front of its own markers.
std::vector<uint8_t> JpegWithApp1(const std::vector<uint8_t>& body, uint16_t length, bool keepImage)
{
    std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, 0xE1, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    out.insert(out.end(), body.begin(), body.end());
    if (keepImage) {
        const std::vector<uint8_t> image = FileBytes(DataPath("jpeg/colour-1x1.jpg"));
        out.insert(out.end(), image.begin() + 2, image.end());
    }
    return out;
}

const std::vector<uint8_t> ExifStart = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};

// The marker says 65533 bytes follow; the file ends a few bytes in.
std::vector<uint8_t> JpegExifMarkerPastTheEnd() { return JpegWithApp1(ExifStart, 0xFFFF, false); }

// The first directory says it has 65535 entries of 12 bytes; the block holds one, not the
// orientation.
std::vector<uint8_t> JpegExifDirectoryClaiming65535Entries()
{
    std::vector<uint8_t> body = ExifStart;
    body.insert(body.end(), {0xFF, 0xFF, 0x0F, 0x01, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0});
    return JpegWithApp1(body, static_cast<uint16_t>(body.size() + 2), true);
}

using emftest::TEmfWriter;

// A writer's frame of 53 device units is 20 pixels at the natural size (its frame counts 0.01 mm).
constexpr int32_t EmfUnits = 53;

void SelectStock(TEmfWriter& w, uint32_t stock) { w.Add(emftest::EMR_SELECTOBJECT).U32(0x80000000u | stock); }
void BlackRectangle(TEmfWriter& w)
{
    SelectStock(w, 8); // NULL_PEN
    SelectStock(w, 4); // BLACK_BRUSH
    w.Add(emftest::EMR_RECTANGLE, {0, 0, 40, 40});
}

// A header counting 65535 handles and one brush made in the last slot.
std::vector<uint8_t> EmfWithAHandleAtTheEndOfItsCount()
{
    TEmfWriter w(EmfUnits, EmfUnits);
    w.Handles = 0xFFFF;
    w.Add(emftest::EMR_CREATEBRUSHINDIRECT, {0xFFFE, 0, 0, 0});
    w.Add(emftest::EMR_SELECTOBJECT, {0xFFFE});
    w.Add(emftest::EMR_RECTANGLE, {0, 0, 40, 40});
    return w.Bytes();
}

void StretchDib(TEmfWriter& w, const std::vector<uint8_t>& info, const std::vector<uint8_t>& bits, int32_t width,
                int32_t height)
{
    auto& r = w.Add(emftest::EMR_STRETCHDIBITS).Words({0, 0, 0, 0});
    const uint32_t offBmi = 80, offBits = 80 + static_cast<uint32_t>(info.size());
    r.I32(0).I32(0).I32(0).I32(0).I32(width).I32(height);
    r.U32(offBmi).U32(static_cast<uint32_t>(info.size())).U32(offBits).U32(static_cast<uint32_t>(bits.size()));
    r.U32(0).U32(0xCC0020).I32(EmfUnits).I32(EmfUnits);
    r.Raw(info.data(), info.size()).Raw(bits.data(), bits.size());
}

// An uncompressed 8192 by 8192 bitmap of 32 bits with 64 bytes of pixels, then the rectangle.
std::vector<uint8_t> EmfBitmapClaimingMoreRowsThanItsRecordHolds()
{
    TEmfWriter w(EmfUnits, EmfUnits);
    StretchDib(w, InfoHeader(8192, 8192, 32, 0), std::vector<uint8_t>(64, 0x55), 8192, 8192);
    BlackRectangle(w);
    return w.Bytes();
}

// One region of 20000 rectangles filled a thousand times: each fill repeats all of them.
std::vector<uint8_t> WmfRegionFilledAThousandTimes()
{
    wmftest::TWords region;
    wmftest::Append(region, {0, 6, 0, 0, 0, 20000, 0, 0, 0, 0, 0});
    for (int i = 0; i < 20000; ++i)
        wmftest::Append(region, {2, i % 20, i % 20 + 1, 0, 1, 2});
    wmftest::TWords brush;
    wmftest::Append(brush, {0, 0, 0, 0});
    wmftest::TWmfWriter w;
    w.Placeable(0, 0, 20, 20, 96).Record(0x06FF, region).Record(0x02FC, brush);
    for (int i = 0; i < 1000; ++i)
        w.Record(0x0228, {0, 1}); // FILLREGION with the region and the brush
    return w.Bytes();
}

// ---- the rows

struct TBoundRow {
    const char* Name;
    std::function<std::vector<uint8_t>()> Bytes;
    const char* Extension;
    // Refused: the message's start. Read: null, with the picture's size.
    const char* Refusal;
    int32_t Width = 0;
    int32_t Height = 0;
    // A pixel the picture draws, as 0xRRGGBB at (3, 3).
    std::optional<uint32_t> Pixel = std::nullopt;
};

std::function<std::vector<uint8_t>()> Fixture(const char* relative)
{
    return [relative] { return FileBytes(DataPath(relative)); };
}

const TBoundRow BoundRows[] = {
    {"IconWhosePngTextChunkClaims1936946174Bytes", Fixture("fuzz-regressions/ico-png-entry-text-chunk-claims-1936946174-bytes.ico"),
     "ico", Messages::InvalidIcon},
    {"IconWhosePngTextChunkInflatesTo100MB", Fixture("ico/png-entry-ztxt-inflates-to-100-mb.ico"), "ico", nullptr,
     64, 64, 0x0000FF},
    {"IconWhosePngColourProfileInflatesTo100MB", Fixture("ico/png-entry-iccp-inflates-to-100-mb.ico"), "ico", nullptr,
     64, 64, 0x0000FF},
    {"IconEntryWithFewerPixelsThanItsHeaderClaims", IconEntryCutShort, "ico", Messages::InvalidIcon},
    {"IconDirectoryClaiming65535Entries", IconDirectoryClaiming65535Entries, "ico", Messages::InvalidIcon},
    {"BitmapWithFewerRowsThanItsHeaderClaims", BmpClaimingMoreRowsThanItHolds, "bmp", Messages::InvalidBitmap},
    {"BitmapRunLengthEndingAtOnceHasItsDeclaredPixels", BmpRunLengthEndingAtOnce, "bmp", nullptr, 2048, 2048, 0xFF0000},
    {"JpegExifMarkerPastTheEndOfTheFile", JpegExifMarkerPastTheEnd, "jpg", "JPEG error #"},
    {"JpegExifDirectoryClaiming65535Entries", JpegExifDirectoryClaiming65535Entries, "jpg", nullptr, 1, 1},
    {"EmfPolylineClaimingABillionPointsIn40Bytes", Fixture("metafile/emf-polyline-claims-a-billion-points-in-40-bytes.emf"),
     "emf", nullptr, 20, 20, 0x000000},
    {"EmfHeaderCounting65535Handles", EmfWithAHandleAtTheEndOfItsCount, "emf", nullptr, 20, 20, 0x000000},
    {"EmfBitmapWithFewerRowsThanItsHeaderClaims", EmfBitmapClaimingMoreRowsThanItsRecordHolds, "emf", nullptr, 20, 20,
     0x000000},
    {"WmfRecordClaimingMoreWordsThanTheFileHas", Fixture("metafile/wmf-record-claims-more-words-than-the-file-has.wmf"),
     "wmf", nullptr, 20, 20, 0x000000},
    {"WmfRegionFilledAThousandTimes", WmfRegionFilledAThousandTimes, "wmf", nullptr, 20, 20},
};

void PrintTo(const TBoundRow& row, std::ostream* out) { *out << row.Name; }

class AllocationBound : public ::testing::TestWithParam<TBoundRow> {};

TEST_P(AllocationBound, RefusedOrReadWithinTheFileAndTheDeclaredPicture)
{
    const TBoundRow& row = GetParam();
    const std::vector<uint8_t> bytes = row.Bytes();
    ASSERT_FALSE(bytes.empty());
    const TTempFile file(std::string(row.Name) + "." + row.Extension, bytes);
    const HeapPixels heapPixels;

    // Twice, measured the second time: the first pays for what Qt sets up once (fonts, caches).
    int64_t loadPeak = 0, drawPeak = 0;
    for (int pass = 0; pass < 2; ++pass) {
        TPicture picture;
        picture.SetAutoOrientJpeg(true); // the EXIF reader meets every JPEG
        picture.LoadFromFile(DataPath("ico/largest-entry-last.ico"));
        const TGraphic* before = picture.Graphic();
        std::string refusal;
        loadPeak = HeapPeakOf([&] {
            try {
                picture.LoadFromFile(file.Path);
            } catch (const EInvalidGraphic& e) {
                refusal = e.Message();
            }
        });
        if (row.Refusal) {
            EXPECT_EQ(refusal.rfind(row.Refusal, 0), 0u) << "refused with \"" << refusal << "\"";
            EXPECT_EQ(picture.Graphic(), before) << "the picture shown before is kept";
            EXPECT_EQ(picture.Width(), 3);
            continue;
        }
        ASSERT_EQ(refusal, "");
        ASSERT_EQ(picture.Width(), row.Width);
        ASSERT_EQ(picture.Height(), row.Height);
        TBitmap target;
        target.SetSize(row.Width, row.Height);
        target.Canvas().Brush().SetColor(clWhite);
        target.Canvas().FillRect(Rect(0, 0, row.Width, row.Height));
        drawPeak = HeapPeakOf([&] { target.Canvas().Draw(0, 0, picture.Graphic()); });
        if (row.Pixel) {
            EXPECT_EQ(target.PixelRGB(3, 3), *row.Pixel);
        }
    }
    const int64_t declared = row.Refusal ? 0 : int64_t{row.Width} * row.Height;
    const int64_t allowed = Allowed(static_cast<int64_t>(bytes.size()), declared);
    EXPECT_LE(loadPeak, allowed) << "loading " << bytes.size() << " bytes took " << loadPeak << " bytes of heap";
    EXPECT_LE(drawPeak, allowed) << "drawing took " << drawPeak << " bytes of heap";
}

INSTANTIATE_TEST_SUITE_P(Files, AllocationBound, ::testing::ValuesIn(BoundRows),
                         [](const ::testing::TestParamInfo<TBoundRow>& info) { return std::string(info.param.Name); });

// ---- the picture-size cap

TEST(PictureSizeCap, DefaultsToThePictureLimitAndRefusesValuesOutsideIt)
{
    EXPECT_EQ(PictureSizeCap(), MaxPicturePixels);
    for (const int64_t bad : {int64_t{0}, int64_t{-1}, MaxPicturePixels + 1, int64_t{INT64_MAX}}) {
        EXPECT_THROW(SetPictureSizeCap(bad), EInvalidArgument) << bad;
        EXPECT_EQ(PictureSizeCap(), MaxPicturePixels) << bad;
    }
    {
        const CapGuard cap(1);
        EXPECT_EQ(PictureSizeCap(), 1);
        EXPECT_NO_THROW(CheckPictureSize(1, 1));
        try {
            CheckPictureSize(1, 2);
            ADD_FAILURE() << "two pixels passed a cap of one";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), Format(Messages::PictureTooLarge, 1LL, 2LL, 1LL));
        }
    }
    EXPECT_EQ(PictureSizeCap(), MaxPicturePixels);
}

std::vector<uint8_t> Encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

QImage Blue(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(0xFF0000FF);
    return image;
}

std::vector<uint8_t> PngIcon(int width, int height)
{
    std::vector<uint8_t> png = Encoded(Blue(width, height), "PNG");
    return Icon(1, png);
}

std::vector<uint8_t> PlaceableWmf(int16_t width, int16_t height)
{
    return wmftest::TWmfWriter().Placeable(0, 0, width, height, 96).Bytes();
}

// A 20 by 20 picture whose whole area is one bitmap of the given size, blue.
std::vector<uint8_t> EmfShowingABitmap(int width, int height)
{
    TEmfWriter w(EmfUnits, EmfUnits);
    const std::vector<uint8_t> bits(static_cast<size_t>(width) * height * 4, 0);
    std::vector<uint8_t> blue = bits;
    for (size_t i = 0; i < blue.size(); i += 4)
        blue[i] = 0xFF;
    StretchDib(w, InfoHeader(width, height, 32, 0), blue, width, height);
    return w.Bytes();
}

// A 20 by 20 picture painted with the last of count blue pattern brushes of side by side
// pixels, each a few bytes a row of run-length runs.
std::vector<uint8_t> EmfWithPatternBrushes(int count, int side)
{
    TEmfWriter w(EmfUnits, EmfUnits);
    std::vector<uint8_t> info = InfoHeader(side, side, 8, 1, 1);
    info.insert(info.end(), {255, 0, 0, 0});
    std::vector<uint8_t> bits;
    for (int y = 0; y < side; ++y) {
        for (int left = side; left > 0; left -= 255)
            bits.insert(bits.end(), {static_cast<uint8_t>(std::min(left, 255)), 0});
        bits.insert(bits.end(), {0, 0});
    }
    bits.insert(bits.end(), {0, 1});
    for (int i = 1; i <= count; ++i) {
        auto& r = w.Add(94); // EMR_CREATEDIBPATTERNBRUSHPT
        r.U32(static_cast<uint32_t>(i)).U32(0).U32(32).U32(static_cast<uint32_t>(info.size()));
        r.U32(32 + static_cast<uint32_t>(info.size())).U32(static_cast<uint32_t>(bits.size()));
        r.Raw(info.data(), info.size()).Raw(bits.data(), bits.size());
    }
    SelectStock(w, 8);
    w.Add(emftest::EMR_SELECTOBJECT, {count});
    w.Add(emftest::EMR_RECTANGLE, {0, 0, EmfUnits, EmfUnits});
    return w.Bytes();
}

TEST(PictureSizeCap, EveryReaderHoldsPicturesToIt)
{
    const CapGuard cap(64 * 64);
    const std::string tooLarge = "Picture is too large to show";
    struct TCase {
        const char* Name;
        std::vector<uint8_t> Bytes;
        const char* Extension;
        const char* Refusal; // the message's start; null when read
    };
    const TCase cases[] = {
        {"bitmap at the cap", Bmp(InfoHeader(64, 64, 8, 1, 1), {0, 0, 0, 0, 0, 1}), "bmp", nullptr},
        {"bitmap a row over", Bmp(InfoHeader(64, 65, 8, 1, 1), {0, 0, 0, 0, 0, 1}), "bmp", tooLarge.c_str()},
        {"icon's PNG at the cap", PngIcon(64, 64), "ico", nullptr},
        {"icon's PNG a column over", PngIcon(65, 64), "ico", tooLarge.c_str()},
        {"JPEG at the cap", Encoded(Blue(64, 64), "JPEG"), "jpg", nullptr},
        {"JPEG a row over", Encoded(Blue(64, 65), "JPEG"), "jpg", tooLarge.c_str()},
        {"placeable WMF at the cap", PlaceableWmf(64, 64), "wmf", nullptr},
        {"placeable WMF a column over", PlaceableWmf(65, 64), "wmf", tooLarge.c_str()},
        // Frames of 1701 and 1721 hundredths of a millimetre: 64 and 65 pixels.
        {"EMF at the cap", TEmfWriter(170, 170).Bytes(), "emf", nullptr},
        {"EMF a row over", TEmfWriter(170, 172).Bytes(), "emf", tooLarge.c_str()},
    };
    for (const TCase& c : cases) {
        TPicture picture;
        std::string refusal;
        try {
            const TTempFile file(std::string("cap.") + c.Extension, c.Bytes);
            picture.LoadFromFile(file.Path);
        } catch (const EInvalidGraphic& e) {
            refusal = e.Message();
        }
        if (c.Refusal)
            EXPECT_EQ(refusal.rfind(c.Refusal, 0), 0u) << c.Name << ": \"" << refusal << "\"";
        else
            EXPECT_EQ(refusal, "") << c.Name;
    }

    // Bitmaps inside a metafile are pictures of their own: one beyond the cap is left out.
    for (const auto& [side, drawn] : {std::pair{64, true}, std::pair{65, false}}) {
        TPicture picture;
        const TTempFile file("cap-bitmap.emf", EmfShowingABitmap(side, 64));
        picture.LoadFromFile(file.Path);
        TBitmap target;
        target.SetSize(20, 20);
        target.Canvas().Brush().SetColor(clWhite);
        target.Canvas().FillRect(Rect(0, 0, 20, 20));
        target.Canvas().Draw(0, 0, picture.Graphic());
        EXPECT_EQ(target.PixelRGB(10, 10), drawn ? 0x0000FFu : 0xFFFFFFu) << side;
    }
}

TEST(PictureSizeCap, PatternBrushesOfOnePlaybackKeepAtMostOnePictureOfPixels)
{
    const CapGuard cap(1 << 20);
    const HeapPixels heapPixels;
    // Patterns of a full megapixel each, from 12 KiB of runs: the first fits the cap, the rest
    // are made solid (the black of a pattern that failed), and the last one selected paints.
    for (const auto& [count, colour] : {std::pair{1, 0x0000FFu}, std::pair{3, 0x000000u}}) {
        TPicture picture;
        const TTempFile file("patterns.emf", EmfWithPatternBrushes(count, 1024));
        picture.LoadFromFile(file.Path);
        TBitmap target;
        target.SetSize(20, 20);
        const int64_t peak = HeapPeakOf([&] { target.Canvas().Draw(0, 0, picture.Graphic()); });
        EXPECT_EQ(target.PixelRGB(10, 10), colour) << count;
        EXPECT_LE(peak, 2 * 4 * (int64_t{1} << 20) + Slack) << count << " patterns took " << peak << " bytes";
    }
}

TEST(WmfConversionBound, OutputFollowsTheFilesSize)
{
    const std::vector<uint8_t> bytes = WmfRegionFilledAThousandTimes();
    mf::TWmfConversion out;
    ASSERT_TRUE(mf::ConvertWmfToEmf(bytes.data(), bytes.size(), out));
    EXPECT_TRUE(out.Truncated);
    EXPECT_LE(out.Emf.size(), mf::ConvertedBytesCap(bytes.size()) + 4096);
    EXPECT_EQ(mf::ConvertedBytesCap(0), mf::ConvertedBytesSlack);
    EXPECT_EQ(mf::ConvertedBytesCap(SIZE_MAX), mf::MaxConvertedBytes);
}

} // namespace

#include "formats/ExifOrientation.h"

#include "base/ByteReader.h"
#include "base/Messages.h"
#include "base/ParallelRows.h"
#include "base/PixelMemory.h"
#include "base/SysUtils.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint8_t MarkerStartOfScan = 0xDA;
constexpr uint8_t MarkerEndOfImage = 0xD9;
constexpr uint8_t MarkerApp1 = 0xE1;
constexpr uint16_t TagOrientation = 0x0112;
constexpr uint16_t TypeShort = 3;
constexpr uint64_t IfdEntrySize = 12;
constexpr int32_t LastOrientation = 8;

constexpr uint8_t ExifSignature[] = {'E', 'x', 'i', 'f', 0, 0};

// Markers without a length: TEM, the restart markers and SOI.
bool IsStandalone(uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8); }

uint16_t Swapped(uint16_t v) { return static_cast<uint16_t>(v >> 8 | v << 8); }
uint32_t Swapped(uint32_t v)
{
    return uint32_t{Swapped(static_cast<uint16_t>(v))} << 16 | Swapped(static_cast<uint16_t>(v >> 16));
}

// A TIFF structure read in the byte order its header names; offsets count from the header.
class TTiffReader {
public:
    TTiffReader(const uint8_t* data, size_t size) : FBytes(data, size) {}

    // "II" or "MM", then 42 in that order.
    bool ReadHeader()
    {
        const uint16_t order = FBytes.U16();
        if (order != 0x4949 && order != 0x4D4D)
            return false;
        FBigEndian = order == 0x4D4D;
        return U16() == 42 && !Failed();
    }
    uint16_t U16()
    {
        const uint16_t v = FBytes.U16();
        return FBigEndian ? Swapped(v) : v;
    }
    uint32_t U32()
    {
        const uint32_t v = FBytes.U32();
        return FBigEndian ? Swapped(v) : v;
    }
    bool Seek(uint64_t pos) { return FBytes.Seek(pos); }
    bool Fits(uint64_t size) const { return mf::FitsIn(FBytes.Position(), size, FBytes.Size()); }
    bool Failed() const { return FBytes.Failed(); }

private:
    mf::TByteReader FBytes;
    bool FBigEndian = false;
};

// Rows of pixels seen as a picture of their own; a negative stride walks them upward.
template <class TByte>
struct TRowsView {
    TByte* Bits;
    ptrdiff_t Stride;
    int32_t Width;
    int32_t Height;

    template <class TPixel>
    auto Row(int32_t y) const
    {
        using TOut = std::conditional_t<std::is_const_v<TByte>, const TPixel, TPixel>;
        return reinterpret_cast<TOut*>(Bits + Stride * y);
    }
    // The same rows, last first.
    TRowsView Reversed() const { return {Bits + Stride * (Height - 1), -Stride, Width, Height}; }
};

using TSourceView = TRowsView<const uint8_t>;
using TTargetView = TRowsView<uint8_t>;

// A square of pixels 256 bytes wide: every row it touches is read and written in whole cache
// lines, and a strip of target rows meets each source row once per 256 bytes of it. Narrower
// tiles ran up to 1.5 times slower; a wider one for 32-bit pixels no faster.
template <class TPixel>
constexpr int32_t TileSide = static_cast<int32_t>(256 / sizeof(TPixel));

// One row written in reverse order of its pixels.
template <class TPixel>
void MirrorRow(const TPixel* from, size_t width, TPixel* to)
{
    size_t done = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time from the far end: dwords reversed, then words within dwords and
    // bytes within words for one-byte pixels.
    constexpr size_t lanes = 16 / sizeof(TPixel);
    for (; done + lanes <= width; done += lanes) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + width - done - lanes));
        v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
        if constexpr (sizeof(TPixel) == 1) {
            v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
            v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + done), v);
    }
#endif
    for (; done < width; ++done)
        to[done] = from[width - 1 - done];
}

// Target row y is source row y, read backwards when mirrored.
template <class TPixel>
void CopyRows(const TSourceView& source, const TTargetView& target, bool mirror, int32_t first, int32_t last)
{
    const size_t width = static_cast<size_t>(source.Width);
    for (int32_t y = first; y < last; ++y) {
        const TPixel* from = source.Row<TPixel>(y);
        TPixel* to = target.Row<TPixel>(y);
        if (mirror)
            MirrorRow(from, width, to);
        else
            std::memcpy(to, from, width * sizeof(TPixel));
    }
}

// Pixels y to y + count of target row x from those of source column x.
template <class TPixel>
void TransposeColumn(const TSourceView& source, const TTargetView& target, int32_t x, int32_t y, int32_t count)
{
    TPixel* to = target.Row<TPixel>(x);
    for (int32_t i = y; i < y + count; ++i)
        to[i] = source.Row<TPixel>(i)[x];
}

// Squares of one 16-byte vector a side: 4 pixels of 4 bytes, 16 of one.
template <class TPixel>
constexpr int32_t BlockSide = static_cast<int32_t>(16 / sizeof(TPixel));

#if defined(__SSE2__)
__m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Interleaving rows i and i + n/2 into rows 2i and 2i + 1, log2(n) times over, transposes an n by n
// square of n lanes each.
template <class TPixel>
void TransposeBlock(const TSourceView& source, const TTargetView& target, int32_t x, int32_t y)
{
    constexpr int32_t n = BlockSide<TPixel>;
    const uint8_t* from = reinterpret_cast<const uint8_t*>(source.Row<TPixel>(y) + x);
    uint8_t* to = reinterpret_cast<uint8_t*>(target.Row<TPixel>(x) + y);
    __m128i rows[n];
#pragma GCC unroll 16
    for (int32_t i = 0; i < n; ++i)
        rows[i] = Load(from + source.Stride * i);
#pragma GCC unroll 4
    for (int32_t round = 1; round < n; round *= 2) {
        __m128i next[n];
#pragma GCC unroll 8
        for (int32_t i = 0; i < n / 2; ++i) {
            if constexpr (n == 16) {
                next[2 * i] = _mm_unpacklo_epi8(rows[i], rows[i + n / 2]);
                next[2 * i + 1] = _mm_unpackhi_epi8(rows[i], rows[i + n / 2]);
            } else {
                next[2 * i] = _mm_unpacklo_epi32(rows[i], rows[i + n / 2]);
                next[2 * i + 1] = _mm_unpackhi_epi32(rows[i], rows[i + n / 2]);
            }
        }
#pragma GCC unroll 16
        for (int32_t i = 0; i < n; ++i)
            rows[i] = next[i];
    }
#pragma GCC unroll 16
    for (int32_t i = 0; i < n; ++i)
        Store(to + target.Stride * i, rows[i]);
}
#else
template <class TPixel>
void TransposeBlock(const TSourceView& source, const TTargetView& target, int32_t x, int32_t y)
{
    for (int32_t i = x; i < x + BlockSide<TPixel>; ++i)
        TransposeColumn<TPixel>(source, target, i, y, BlockSide<TPixel>);
}
#endif

// Target rows first to last are source columns first to last, in tiles of whole blocks.
template <class TPixel>
void TransposeRows(const TSourceView& source, const TTargetView& target, int32_t first, int32_t last)
{
    constexpr int32_t block = BlockSide<TPixel>;
    for (int32_t x0 = first; x0 < last; x0 += TileSide<TPixel>) {
        const int32_t x1 = std::min(x0 + TileSide<TPixel>, last);
        for (int32_t y0 = 0; y0 < source.Height; y0 += TileSide<TPixel>) {
            const int32_t y1 = std::min(y0 + TileSide<TPixel>, source.Height);
            int32_t y = y0;
            for (; y + block <= y1; y += block) {
                int32_t x = x0;
                for (; x + block <= x1; x += block)
                    TransposeBlock<TPixel>(source, target, x, y);
                for (; x < x1; ++x)
                    TransposeColumn<TPixel>(source, target, x, y, block);
            }
            for (int32_t x = x0; x < x1; ++x)
                TransposeColumn<TPixel>(source, target, x, y, y1 - y);
        }
    }
}

template <class TPixel>
void Orient(TSourceView source, TTargetView target, int32_t orientation, int32_t parts)
{
    // Every orientation is a plain copy or a plain transpose once the source's rows are taken
    // last first (3, 4, 6, 7), the target's likewise (7, 8), and rows mirrored (2, 3).
    if (orientation == 3 || orientation == 4 || orientation == 6 || orientation == 7)
        source = source.Reversed();
    if (orientation == 7 || orientation == 8)
        target = target.Reversed();
    if (!OrientationSwapsSides(orientation)) {
        const bool mirror = orientation == 2 || orientation == 3;
        ParallelRows(target.Height, parts,
                     [&](int32_t first, int32_t last) { CopyRows<TPixel>(source, target, mirror, first, last); });
        return;
    }
    // Each part takes whole tiles of target rows.
    const int32_t tiles = static_cast<int32_t>((int64_t{target.Height} + TileSide<TPixel> - 1) / TileSide<TPixel>);
    ParallelRows(tiles, parts, [&](int32_t first, int32_t last) {
        TransposeRows<TPixel>(source, target, first * TileSide<TPixel>,
                              static_cast<int32_t>(std::min<int64_t>(int64_t{last} * TileSide<TPixel>, target.Height)));
    });
}

// Below this many pixels one thread finishes before others would have started.
constexpr int64_t ParallelMinimumPixels = int64_t{1} << 18;

// The orientation tag in the first directory of the TIFF structure that an EXIF block holds.
int32_t TiffOrientation(const uint8_t* data, size_t size)
{
    TTiffReader tiff(data, size);
    if (!tiff.ReadHeader())
        return ExifUpright;
    const uint32_t firstDirectory = tiff.U32();
    if (tiff.Failed() || !tiff.Seek(firstDirectory))
        return ExifUpright;
    const uint16_t count = tiff.U16();
    // A directory that claims more entries than the block holds is broken as a whole.
    if (tiff.Failed() || !tiff.Fits(count * IfdEntrySize))
        return ExifUpright;
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t tag = tiff.U16();
        const uint16_t type = tiff.U16();
        const uint32_t values = tiff.U32();
        // One SHORT sits in the first half of the value field, in the block's byte order.
        const uint16_t value = tiff.U16();
        tiff.U16();
        if (tag != TagOrientation)
            continue;
        if (tiff.Failed() || type != TypeShort || values != 1 || value < ExifUpright || value > LastOrientation)
            return ExifUpright;
        return value;
    }
    return ExifUpright;
}

} // namespace

int32_t JpegExifOrientation(const uint8_t* file, size_t size)
{
    mf::TByteReader bytes(file, size);
    if (bytes.U8() != 0xFF || bytes.U8() != 0xD8)
        return ExifUpright;
    for (;;) {
        // Like libjpeg, skip anything up to the next 0xFF, and fill bytes after it.
        uint8_t byte = bytes.U8();
        while (!bytes.Failed() && byte != 0xFF)
            byte = bytes.U8();
        uint8_t marker = bytes.U8();
        while (!bytes.Failed() && marker == 0xFF)
            marker = bytes.U8();
        if (bytes.Failed() || marker == MarkerStartOfScan || marker == MarkerEndOfImage)
            return ExifUpright;
        // 0xFF 0x00 is a stuffed byte, not a marker.
        if (marker == 0 || IsStandalone(marker))
            continue;
        const uint16_t length = Swapped(bytes.U16());
        if (bytes.Failed() || length < 2)
            return ExifUpright;
        const size_t bodySize = length - 2u;
        const uint8_t* body = bytes.Take(bodySize);
        if (!body)
            return ExifUpright;
        // The first EXIF block counts; an XMP block, also APP1, may come before it.
        if (marker == MarkerApp1 && bodySize >= sizeof ExifSignature &&
            std::memcmp(body, ExifSignature, sizeof ExifSignature) == 0)
            return TiffOrientation(body + sizeof ExifSignature, bodySize - sizeof ExifSignature);
    }
}

void OrientPixels(const TPixelRows& source, uint8_t* target, ptrdiff_t targetStride, int bytesPerPixel,
                  int32_t orientation, int32_t parts)
{
    if (orientation < ExifUpright || orientation > LastOrientation || source.Width <= 0 || source.Height <= 0)
        return;
    const bool swap = OrientationSwapsSides(orientation);
    const TSourceView from{source.Bits, source.Stride, source.Width, source.Height};
    const TTargetView to{target, targetStride, swap ? source.Height : source.Width,
                         swap ? source.Width : source.Height};
    if (bytesPerPixel == 1)
        Orient<uint8_t>(from, to, orientation, parts);
    else
        Orient<uint32_t>(from, to, orientation, parts);
}

void OrientImage(QImage& image, int32_t orientation)
{
    if (orientation <= ExifUpright || orientation > LastOrientation || image.isNull())
        return;
    const QImage& source = image;
    const bool swap = OrientationSwapsSides(orientation);
    const int width = swap ? source.height() : source.width();
    const int height = swap ? source.width() : source.height();
    // Every target pixel is written, so the image starts unfilled.
    QImage target = NewPixelImage(width, height, source.format());
    if (target.isNull())
        throw EOutOfResources(Format(Messages::OutOfMemory, static_cast<long long>(width),
                                     static_cast<long long>(height)));
    const bool indexed = source.format() == QImage::Format_Indexed8;
    if (indexed)
        target.setColorTable(source.colorTable());
    const int64_t pixels = int64_t{width} * height;
    OrientPixels({source.constBits(), source.bytesPerLine(), source.width(), source.height()}, target.bits(),
                 target.bytesPerLine(), indexed ? 1 : 4, orientation,
                 pixels >= ParallelMinimumPixels ? ParallelRowsMaxParts() : 1);
    image = std::move(target);
}

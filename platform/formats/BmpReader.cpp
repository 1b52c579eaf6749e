/*
 * Decodes BMP files and ICO files held in memory into QImage objects. Both formats share one path:
 * ParseDib turns a header into a TDibLayout, and DecodeDib checks the picture size and then hands
 * the pixels to the run-length or the uncompressed decoder. The BMP entry point takes the pixel
 * position from the file header, while the icon one probes its entries, picks one and decodes
 * that, as a PNG or as a DIB with transparency added. The layout must be parsed before any pixels
 * are read, since strides, masks and the palette come from it.
 */
#include "formats/BmpReader.h"

#include "base/ByteReader.h"
#include "base/Messages.h"
#include "base/PictureLimits.h"
#include "base/PixelMemory.h"
#include "base/SysUtils.h"
#include "formats/DibHeaders.h"
#include "formats/PngDecoder.h"


#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

// The structs below are copied out of the file as they are (the byte order is checked there).
namespace {

#pragma pack(push, 1)
// Packing matters here: with natural alignment Size would move from offset 2 to 4 and OffBits from
// 10 to 12, so every field after Type would be read from the wrong bytes.
struct TBitmapFileHeader {
    uint8_t Type[2];
    uint32_t Size;
    uint16_t Reserved1;
    uint16_t Reserved2;
    uint32_t OffBits;
};
// Field order is the order in the file, and ParseDib copies it to Masks[0] to Masks[2], which the
// pixel decoder takes as red, green and blue.
struct TColorMasks {
    uint32_t Red;
    uint32_t Green;
    uint32_t Blue;
};
struct TIconDir {
    uint16_t Reserved;
    uint16_t Type;
    uint16_t Count;
};
// ReadIcoImage uses just BytesInRes and ImageOffset, to find the entry's bytes. The size and depth
// fields here play no part in choosing an image.
struct TIconDirEntry {
    uint8_t Width;
    uint8_t Height;
    uint8_t ColorCount;
    uint8_t Reserved;
    uint16_t Planes;
    uint16_t BitCount;
    uint32_t BytesInRes;
    uint32_t ImageOffset;
};
#pragma pack(pop)
static_assert(sizeof(TBitmapFileHeader) == 14);
static_assert(sizeof(TColorMasks) == 12);
static_assert(sizeof(TIconDir) == 6);
static_assert(sizeof(TIconDirEntry) == 16);

using namespace dib;
using mf::TByteReader;

constexpr uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// One colour channel of a 16- or 32-bit pixel, scaled to 8 bits by rounding, so that a full
// channel of any width is 255.
struct TChannel {
    uint32_t Mask = 0;
    // Position of the mask's lowest set bit, so that shifting by it brings the channel value down
    // to bit 0.
    int Shift = 0;
    // Largest value the channel can hold, from the number of set bits; it stays 0 for an empty
    // mask. It is 64 bits wide so that a mask of all 32 bits can be computed without overflow.
    uint64_t Max = 0;

    explicit TChannel(uint32_t mask) : Mask(mask)
    {
        // For the mask 0x7C00, countr_zero gives Shift 10 and popcount gives 5 bits, so Max is 31.
        // An empty mask is left out because its shift count would be 32, which is undefined for a
        // 32-bit value.
        if (mask != 0) {
            Shift = std::countr_zero(mask);
            Max = (uint64_t{1} << std::popcount(mask)) - 1;
        }
    }
    // Adding 1 to an unbroken run of ones clears all of them, so the AND is 0. The mask 0x0A
    // shifts to 5, and 5 & 6 is 4, so it fails. Scale depends on this, as Max counts the set bits
    // and ignores gaps.
    bool Contiguous() const { return Mask == 0 || ((Mask >> Shift) & ((Mask >> Shift) + 1)) == 0; }
    uint32_t Scale(uint32_t pixel) const
    {
        if (Max == 0)
            return 0;
        // Adding Max / 2 before dividing rounds to nearest. With a 5-bit channel, 16 becomes (16 *
        // 255 + 15) / 31 = 132, and 31 becomes 255.
        const uint64_t v = (pixel & Mask) >> Shift;
        return static_cast<uint32_t>((v * 255 + Max / 2) / Max);
    }
};

// What a DIB header says about the pixels that follow it.
struct TDibLayout {
    int64_t Width = 0;
    int64_t Rows = 0;
    bool TopDown = false;
    int BitCount = 0;
    uint32_t Compression = BI_RGB;
    uint32_t Masks[3] = {};
    QList<QRgb> Palette; // padded to 2^BitCount entries for palette images
    uint64_t HeaderEnd = 0; // after the header and any mask fields
    uint64_t PaletteEnd = 0; // where the pixels start unless the file says otherwise
};

// ParseDib has by then limited the depths to 1, 4, 8, 16, 24 and 32, so this picks out the first
// three.
bool IsPaletted(int bitCount) { return bitCount <= 8; }

// Parses the header at headerPos. pixelStart (0 if unknown) bounds the palette, for files whose
// palette is shorter than the header implies. An icon's header counts the AND mask in its height.
TDibLayout ParseDib(const TByteReader& file, uint64_t headerPos, uint64_t pixelStart, bool icon)
{
    // The steps below depend on each other: the header kind sets the palette entry size, the
    // compression decides whether mask fields extend the header, and the palette begins where
    // those end.
    TDibLayout dib;
    const uint32_t headerSize = file.ReadAt<uint32_t>(headerPos);
    bool os2 = false;
    uint64_t entrySize = 4;
    uint32_t clrUsed = 0;
    int planes = 0;
    if (headerSize == sizeof(TBitmapCoreHeader)) {
        const auto core = file.ReadAt<TBitmapCoreHeader>(headerPos);
        dib.Width = core.Width;
        dib.Rows = core.Height;
        planes = core.Planes;
        dib.BitCount = core.BitCount;
        os2 = true;
        // The 12-byte core header is followed by palette entries of three bytes, without the
        // fourth byte that the other headers' entries have.
        entrySize = 3;
    } else {
        constexpr uint32_t known[] = {16, 40, 52, 56, 64, 108, 124};
        file.Require(std::find(std::begin(known), std::end(known), headerSize) != std::end(known));
        file.Require(file.Has(headerPos, headerSize));
        // The short OS/2 header is the first 16 bytes of the Windows one; the rest reads as 0.
        TBitmapInfoHeader info{};
        // At most 40 bytes are copied, however long the header is. The masks inside longer headers
        // are read separately further down.
        std::memcpy(&info, file.At(headerPos, std::min<uint32_t>(headerSize, sizeof info)),
                    std::min<uint32_t>(headerSize, sizeof info));
        dib.Width = info.Width;
        dib.Rows = info.Height;
        // A negative height marks rows stored from the top. Rows is 64 bits wide, so even the
        // lowest 32-bit height can be negated.
        if (dib.Rows < 0) {
            dib.Rows = -dib.Rows;
            dib.TopDown = true;
        }
        planes = info.Planes;
        dib.BitCount = info.BitCount;
        dib.Compression = info.Compression;
        clrUsed = info.ClrUsed;
        // These two sizes count as OS/2 headers like the core header, which rules out run-length
        // data, mask fields and use in an icon. Their palette entries still take four bytes.
        os2 = headerSize == 16 || headerSize == 64;
    }
    if (icon) {
        file.Require(!os2 && !dib.TopDown);
        // A 32 by 32 icon states a height of 64. Halving comes before the check for positive rows,
        // so a stated height of 1 becomes 0 and is refused.
        dib.Rows /= 2;
    }
    file.Require(planes == 1 && dib.Width > 0 && dib.Rows > 0);

    const int bits = dib.BitCount;
    const uint32_t c = dib.Compression;
    // Compression codes 3 and 4 mean Huffman and RLE24 in OS/2 headers; neither is read.
    const bool valid = (c == BI_RGB && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
                       (c == BI_RLE8 && bits == 8 && !os2 && !icon) || (c == BI_RLE4 && bits == 4 && !os2 && !icon) ||
                       ((c == BI_BITFIELDS || c == BI_ALPHABITFIELDS) && (bits == 16 || bits == 32) && !os2);
    file.Require(valid);
    // Top-down RLE is not defined.
    file.Require(!dib.TopDown || c == BI_RGB || c == BI_BITFIELDS || c == BI_ALPHABITFIELDS);

    dib.HeaderEnd = headerPos + headerSize;
    if (c == BI_BITFIELDS || c == BI_ALPHABITFIELDS) {
        // Headers of 52 bytes or more hold the masks at offset 40. A 40-byte header ends there, so
        // its masks follow it and HeaderEnd must move past them, or the palette and pixel
        // positions would be wrong. The fourth field of BI_ALPHABITFIELDS is skipped, not read.
        uint64_t maskPos = headerPos + 40;
        if (headerSize == 40) {
            maskPos = dib.HeaderEnd;
            dib.HeaderEnd += c == BI_ALPHABITFIELDS ? 16 : 12;
        }
        const auto masks = file.ReadAt<TColorMasks>(maskPos);
        dib.Masks[0] = masks.Red;
        dib.Masks[1] = masks.Green;
        dib.Masks[2] = masks.Blue;
        for (uint32_t m : dib.Masks)
            file.Require(TChannel(m).Contiguous());
    } else if (bits == 16) {
        // Without mask fields, 16-bit pixels have five bits per channel and the top bit is unused.
        dib.Masks[0] = 0x7C00;
        dib.Masks[1] = 0x03E0;
        dib.Masks[2] = 0x001F;
    } else if (bits == 32) {
        dib.Masks[0] = 0xFF0000;
        dib.Masks[1] = 0x00FF00;
        dib.Masks[2] = 0x0000FF;
    }

    dib.PaletteEnd = dib.HeaderEnd;
    if (IsPaletted(bits)) {
        const uint64_t full = uint64_t{1} << bits;
        // A count of 0 means a full palette, and a larger count than the depth can index is cut,
        // so 300 colours at 8 bits become 256.
        uint64_t count = clrUsed == 0 ? full : std::min<uint64_t>(clrUsed, full);
        // With a header end of 54 and pixels at 118, there is room for (118 - 54) / 4 = 16
        // entries, even if the header implies 256. Reading more would take pixel bytes for
        // colours.
        if (pixelStart > dib.HeaderEnd)
            count = std::min(count, (pixelStart - dib.HeaderEnd) / entrySize);
        const uint8_t* entries = file.At(dib.HeaderEnd, count * entrySize);
        dib.Palette.reserve(static_cast<qsizetype>(full));
        for (uint64_t i = 0; i < count; ++i) {
            const uint8_t* e = entries + i * entrySize;
            // Entries are stored blue, green, red.
            dib.Palette.push_back(qRgb(e[2], e[1], e[0]));
        }
        // Indexes beyond the palette show black.
        while (static_cast<uint64_t>(dib.Palette.size()) < full)
            dib.Palette.push_back(qRgb(0, 0, 0));
        dib.PaletteEnd = dib.HeaderEnd + count * entrySize;
    }
    return dib;
}

// Turns a null image into an exception, so callers can write to the result at once. The dimensions
// are narrowed to 32 bits here; DecodeDib calls CheckPictureSize before its decoders get this far.
QImage NewImage(int64_t width, int64_t height, QImage::Format format)
{
    QImage image = NewPixelImage(static_cast<int32_t>(width), static_cast<int32_t>(height), format);
    if (image.isNull())
        throw EOutOfResources(Format(Messages::OutOfMemory, static_cast<long long>(width), static_cast<long long>(height)));
    return image;
}

// Bytes per row, rounded up to a multiple of four. Ten pixels at 1 bit give (10 + 31) / 32 * 4 =
// 4, and three pixels at 24 bits give 12.
int64_t RowStride(int64_t width, int bitCount) { return (width * bitCount + 31) / 32 * 4; }

QImage DecodeUncompressed(const TByteReader& file, const TDibLayout& dib, uint64_t pixelPos)
{
    const int bits = dib.BitCount;
    const int64_t stride = RowStride(dib.Width, bits);
    // Only the last row's padding may be missing.
    const uint64_t needed = static_cast<uint64_t>(stride) * static_cast<uint64_t>(dib.Rows - 1) +
                            static_cast<uint64_t>((dib.Width * bits + 7) / 8);
    // For two rows of three 24-bit pixels this asks for 12 + 9 = 21 bytes. It comes before the
    // image is allocated, so the extent is requested from the reader before memory is taken for
    // the picture.
    const uint8_t* pixels = file.At(pixelPos, needed);
    QImage image = NewImage(dib.Width, dib.Rows, IsPaletted(bits) ? QImage::Format_Indexed8 : QImage::Format_RGB32);
    if (IsPaletted(bits))
        image.setColorTable(dib.Palette);
    const TChannel red(dib.Masks[0]), green(dib.Masks[1]), blue(dib.Masks[2]);
    // Pixels with these masks already have the layout of Format_RGB32, so they need just their top
    // byte set to opaque and skip the per-channel scaling.
    const bool plain32 = bits == 32 && dib.Masks[0] == 0xFF0000 && dib.Masks[1] == 0xFF00 && dib.Masks[2] == 0xFF;
    const int64_t width = dib.Width;
    for (int64_t r = 0; r < dib.Rows; ++r) {
        // The image is filled from the top, while a file that is not top-down stores its bottom
        // row first. Of ten rows, image row 0 is then file row 9.
        const int64_t fileRow = dib.TopDown ? r : dib.Rows - 1 - r;
        const uint8_t* in = pixels + fileRow * stride;
        uchar* line = image.scanLine(static_cast<int>(r));
        auto* out = reinterpret_cast<uint32_t*>(line);
        switch (bits) {
        case 1:
        case 4: {
            const int perByte = 8 / bits;
            const uint8_t mask = static_cast<uint8_t>((1 << bits) - 1);
            for (int64_t x = 0; x < width; ++x) {
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 gives shift 4 and
                // x = 1 gives shift 0; at 1 bit, x = 0 gives shift 7. Each index is widened to a
                // byte of its own.
                const int shift = 8 - bits * (static_cast<int>(x % perByte) + 1);
                line[x] = static_cast<uchar>(in[x / perByte] >> shift & mask);
            }
            break;
        }
        case 8:
            std::memcpy(line, in, static_cast<size_t>(width));
            break;
        case 16:
            for (int64_t x = 0; x < width; ++x) {
                const uint32_t p = uint32_t{in[2 * x]} | uint32_t{in[2 * x + 1]} << 8;
                out[x] = 0xFF000000u | red.Scale(p) << 16 | green.Scale(p) << 8 | blue.Scale(p);
            }
            break;
        case 24:
            for (int64_t x = 0; x < width; ++x)
                out[x] = 0xFF000000u | uint32_t{in[3 * x + 2]} << 16 | uint32_t{in[3 * x + 1]} << 8 | in[3 * x];
            break;
        case 32:
            for (int64_t x = 0; x < width; ++x) {
                uint32_t p;
                std::memcpy(&p, in + 4 * x, 4);
                out[x] = plain32 ? (0xFF000000u | p) : (0xFF000000u | red.Scale(p) << 16 | green.Scale(p) << 8 | blue.Scale(p));
            }
            break;
        }
    }
    return image;
}

QImage DecodeRle(const TByteReader& file, const TDibLayout& dib, uint64_t pixelPos)
{
    // The loop below computes end - p in unsigned arithmetic, which would wrap to a huge value if
    // the start lay past the end.
    file.Require(pixelPos <= file.Size());
    QImage image = NewImage(dib.Width, dib.Rows, QImage::Format_Indexed8);
    image.setColorTable(dib.Palette);
    // Pixels that the stream skips, by a jump, a short row or an early end, keep index 0.
    image.fill(0);
    const bool rle4 = dib.Compression == BI_RLE4;
    const uint64_t end = file.Size();
    // Taken from the start of the file, so p is an offset in the whole file and not in the pixel
    // data.
    const uint8_t* d = file.At(0, end);
    int64_t x = 0;
    int64_t y = 0; // counted from the bottom row
    const auto put = [&](uint8_t index) {
        if (x < dib.Width)
            image.scanLine(static_cast<int>(dib.Rows - 1 - y))[x] = index;
        ++x;
    };
    uint64_t p = pixelPos;
    // Each step needs a pair of bytes. Data that runs out ends the picture without an error, and
    // what was decoded so far is returned. The row test also keeps put inside the image after a
    // jump moves y too far.
    while (y < dib.Rows && end - p >= 2) {
        const uint8_t count = d[p];
        const uint8_t value = d[p + 1];
        p += 2;
        // An encoded run repeats one value. In RLE4 the two halves of the byte alternate, so count
        // 5 with 0x12 gives 1, 2, 1, 2, 1. What passes the right edge is dropped and does not wrap
        // to the next row.
        if (count > 0) {
            for (int i = 0; i < count && x < dib.Width; ++i)
                put(rle4 ? static_cast<uint8_t>(i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
            continue;
        }
        // After a count of 0 the second byte is a command: 0 ends the row, 1 ends the picture, 2
        // jumps right and up by the next two bytes, and a higher value is the length of a run of
        // literal pixels.
        if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (end - p < 2)
                break;
            x += d[p];
            y += d[p + 1];
            p += 2;
        } else {
            // Five RLE4 pixels take (5 + 1) / 2 = 3 bytes, and p then advances by 4. The advance
            // is limited to the bytes left, so a missing padding byte at the end cannot push p
            // past end.
            const uint64_t bytes = rle4 ? (uint64_t{value} + 1) / 2 : value;
            if (end - p < bytes)
                break;
            for (int i = 0; i < value && x < dib.Width; ++i)
                put(rle4 ? static_cast<uint8_t>(i % 2 == 0 ? d[p + i / 2] >> 4 : d[p + i / 2] & 0x0F) : d[p + i]);
            // Absolute runs are padded to a 16-bit boundary.
            p += std::min<uint64_t>((bytes + 1) & ~uint64_t{1}, end - p);
        }
    }
    return image;
}

QImage DecodeDib(const TByteReader& file, const TDibLayout& dib, uint64_t pixelPos)
{
    // Comes before either decoder, because both allocate an image of this size.
    CheckPictureSize(dib.Width, dib.Rows);
    if (dib.Compression == BI_RLE8 || dib.Compression == BI_RLE4)
        return DecodeRle(file, dib, pixelPos);
    return DecodeUncompressed(file, dib, pixelPos);
}

// Size and depth of one icon entry, from its own header rather than the directory.
struct TIconProbe {
    bool Png = false;
    int64_t Width = 0;
    int64_t Height = 0;
    int Depth = 0;
};

uint32_t BigEndian32(const uint8_t* p)
{
    // PNG stores its numbers with the high byte first. Widening each byte before the shift keeps a
    // high bit from landing in the sign of an int.
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

bool IsPng(const TByteReader& entry)
{
    return entry.Has(0, sizeof PngSignature) && std::memcmp(entry.At(0, sizeof PngSignature), PngSignature, sizeof PngSignature) == 0;
}

// Reads just enough to compare entries, without decoding pixels or checking the picture size. An
// entry that is not a PNG must parse as an icon DIB.
TIconProbe ProbeIconEntry(const TByteReader& entry)
{
    TIconProbe probe;
    if (IsPng(entry)) {
        // The first chunk must be IHDR: length, type, width, height, bit depth, colour type.
        const uint8_t* ihdr = entry.At(8, 8 + 13);
        entry.Require(std::memcmp(ihdr + 4, "IHDR", 4) == 0);
        probe.Png = true;
        probe.Width = BigEndian32(ihdr + 8);
        probe.Height = BigEndian32(ihdr + 12);
        // Samples per pixel, indexed by PNG colour type, with 0 for the types that do not exist.
        // Times the bit depth this gives bits per pixel, so 8-bit RGBA counts as 8 * 4 = 32 and
        // compares directly with a DIB's BitCount.
        const int channels[] = {1, 0, 3, 1, 2, 0, 4};
        const int colorType = ihdr[17];
        entry.Require(colorType < 7 && channels[colorType] > 0);
        probe.Depth = ihdr[16] * channels[colorType];
    } else {
        const TDibLayout dib = ParseDib(entry, 0, 0, true);
        probe.Width = dib.Width;
        probe.Height = dib.Rows;
        probe.Depth = dib.BitCount;
    }
    entry.Require(probe.Width > 0 && probe.Height > 0);
    return probe;
}

QImage DecodeIconPng(const TByteReader& entry, const TIconProbe& probe)
{
    // The size check comes before the product below, since two sides near 2^32 would overflow a
    // signed 64-bit number.
    CheckPictureSize(probe.Width, probe.Height);
    const QImage image = DecodePng(entry.At(0, entry.Size()), static_cast<size_t>(entry.Size()),
                                   int64_t{probe.Width} * probe.Height);
    // The decoded picture must have the size that the probe read, as the entry was chosen by it.
    entry.Require(!image.isNull() && image.width() == probe.Width && image.height() == probe.Height);
    return image;
}

// What a DIB decodes to, as Format_ARGB32 in pixel memory, where Qt's conversion would copy it
// onto the heap. The colour tables are padded to every index and their colours opaque, as are
// all 32-bit pixels, so both cases give what that conversion gives.
QImage ToArgb32(QImage image)
{
    // The pixels already carry alpha 255, so changing the format label is enough and nothing is
    // copied.
    if (image.format() == QImage::Format_RGB32) {
        image.reinterpretAsFormat(QImage::Format_ARGB32);
        return image;
    }
    QImage argb = NewImage(image.width(), image.height(), QImage::Format_ARGB32);
    QRgb lut[256];
    std::fill(std::begin(lut), std::end(lut), qRgb(0, 0, 0));
    const QList<QRgb> table = image.colorTable();
    std::copy_n(table.begin(), std::min<qsizetype>(table.size(), 256), lut);
    for (int y = 0; y < image.height(); ++y) {
        const uchar* in = image.constScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(argb.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            out[x] = lut[in[x]];
    }
    return argb;
}

QImage DecodeIconDib(const TByteReader& entry)
{
    const TDibLayout dib = ParseDib(entry, 0, 0, true);
    // An icon entry has no file header and thus no pixel offset, so the colour image starts right
    // after the palette.
    const uint64_t xorPos = dib.PaletteEnd;
    QImage image = ToArgb32(DecodeDib(entry, dib, xorPos));
    const int64_t width = dib.Width;
    const int64_t rows = dib.Rows;
    if (dib.BitCount == 32) {
        // A 32-bit image with any alpha uses it; one with none falls back to the mask.
        const uint8_t* pixels = entry.At(xorPos, static_cast<uint64_t>(width * rows * 4));
        bool anyAlpha = false;
        for (int64_t i = 0; i < width * rows && !anyAlpha; ++i)
            anyAlpha = pixels[4 * i + 3] != 0;
        if (anyAlpha) {
            for (int64_t r = 0; r < rows; ++r) {
                auto* out = reinterpret_cast<uint32_t*>(image.scanLine(static_cast<int>(r)));
                // Rows are read from the bottom up without testing TopDown, because ParseDib
                // refuses icons stored from the top.
                const uint8_t* in = pixels + (rows - 1 - r) * width * 4;
                for (int64_t x = 0; x < width; ++x)
                    out[x] = (out[x] & 0xFFFFFFu) | uint32_t{in[4 * x + 3]} << 24;
            }
            // Returning here leaves the AND mask unused when the image has alpha of its own.
            return image;
        }
    }
    // The AND mask follows the XOR image; an icon written without one is opaque.
    const int64_t maskStride = RowStride(width, 1);
    // A 32 by 32 icon at 4 bits has its colours at 40 + 64 = 104 and 16 * 32 = 512 bytes of them,
    // so its mask starts at 616 and takes 4 * 31 + 4 = 128 bytes.
    const uint64_t maskPos = xorPos + static_cast<uint64_t>(RowStride(width, dib.BitCount) * rows);
    const uint64_t maskBytes = static_cast<uint64_t>(maskStride * (rows - 1) + (width + 7) / 8);
    if (!entry.Has(maskPos, maskBytes))
        return image;
    const uint8_t* mask = entry.At(maskPos, maskBytes);
    for (int64_t r = 0; r < rows; ++r) {
        auto* out = reinterpret_cast<uint32_t*>(image.scanLine(static_cast<int>(r)));
        const uint8_t* in = mask + (rows - 1 - r) * maskStride;
        // A set bit makes the pixel transparent by clearing its alpha and keeping its colour. The
        // leftmost pixel is the highest bit, so x = 10 tests bit 5 of byte 1.
        for (int64_t x = 0; x < width; ++x)
            if (in[x / 8] >> (7 - x % 8) & 1)
                out[x] &= 0x00FFFFFFu;
    }
    return image;
}

} // namespace

QImage ReadBmpImage(const uint8_t* data, size_t size)
{
    const TByteReader file(data, size, Messages::InvalidBitmap);
    const auto header = file.ReadAt<TBitmapFileHeader>(0);
    file.Require(header.Type[0] == 'B' && header.Type[1] == 'M');
    const TDibLayout dib = ParseDib(file, sizeof header, header.OffBits, false);
    // Some writers leave the pixel offset 0; the pixels then follow the palette.
    const uint64_t pixelPos = header.OffBits != 0 ? header.OffBits : dib.PaletteEnd;
    // An offset that points into the headers is refused. One inside the palette is accepted, and
    // ParseDib has then already shortened the palette to end there.
    file.Require(pixelPos >= dib.HeaderEnd);
    return DecodeDib(file, dib, pixelPos);
}

QImage ReadIcoImage(const uint8_t* data, size_t size)
{
    const TByteReader file(data, size, Messages::InvalidIcon);
    const auto dir = file.ReadAt<TIconDir>(0);
    file.Require(dir.Reserved == 0 && dir.Type == 1 && dir.Count > 0);
    file.Require(file.Has(sizeof dir, uint64_t{dir.Count} * sizeof(TIconDirEntry)));
    // Stays -1 until an entry can be probed, which tells an icon without a usable entry from one
    // whose first entry was chosen.
    int best = -1;
    TIconProbe bestProbe;
    for (int i = 0; i < dir.Count; ++i) {
        const auto e = file.ReadAt<TIconDirEntry>(sizeof dir + uint64_t(i) * sizeof(TIconDirEntry));
        // A damaged entry is passed over, here or in the catch below, so that the other images in
        // the file can still be used.
        if (!file.Has(e.ImageOffset, e.BytesInRes))
            continue;
        TIconProbe probe;
        try {
            probe = ProbeIconEntry(file.Sub(e.ImageOffset, e.BytesInRes));
        } catch (const EInvalidGraphic&) {
            continue;
        }
        // A PNG entry's IHDR may claim up to 2^32 - 1 a side; the product still fits 64 unsigned
        // bits, and the size check comes when the chosen entry is decoded.
        const uint64_t area = static_cast<uint64_t>(probe.Width) * static_cast<uint64_t>(probe.Height);
        const uint64_t bestArea = static_cast<uint64_t>(bestProbe.Width) * static_cast<uint64_t>(bestProbe.Height);
        // The larger area wins and depth just breaks ties, so 32 by 32 at 4 bits beats 16 by 16 at
        // 32 bits. When both are equal the earlier entry stays.
        if (best < 0 || area > bestArea || (area == bestArea && probe.Depth > bestProbe.Depth)) {
            best = i;
            bestProbe = probe;
        }
    }
    file.Require(best >= 0);
    const auto e = file.ReadAt<TIconDirEntry>(sizeof dir + uint64_t(best) * sizeof(TIconDirEntry));
    const TByteReader entry = file.Sub(e.ImageOffset, e.BytesInRes);
    // This runs outside the try block, so a failure while decoding the chosen entry goes to the
    // caller and no other entry is tried.
    return bestProbe.Png ? DecodeIconPng(entry, bestProbe) : DecodeIconDib(entry);
}

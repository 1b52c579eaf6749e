/*
 * Turns a device-independent bitmap into a top-down ARGB32 image. ParseHeader reads the core or
 * info header into a THeader, which tells DecodeDib where the colour table, masks and rows lie.
 * DecodeDib refuses what is out of limits, then takes one of three ways: JPEG and PNG bits go to
 * their own decoders, RLE bits through an escape loop, and plain rows through the table or the
 * channel masks. DecodePackedDib works out where the table ends and hands DecodeDib the two halves
 * of its block.
 */
#include "formats/metafile/DibDecoder.h"

#include "base/ByteReader.h"
#include "base/PictureLimits.h"
#include "base/SysUtils.h"
#include "formats/DibHeaders.h"
#include "formats/JpegDecoder.h"
#include "formats/PngDecoder.h"


#include <algorithm>
#include <memory>
#include <vector>

namespace mf {
namespace {

using namespace dib;

struct THeader {
    TDibInfo Info;
    uint32_t HeaderSize = 0;
    uint32_t Masks[4] = {0, 0, 0, 0};
    bool HasMasks = false;
    size_t TableOffset = 0; // from the start of the info block
    // For depths above 8 bits this counts an optional table that no pixel looks up, but which
    // DecodePackedDib must step over to reach the bits.
    uint32_t TableEntries = 0;
    uint32_t EntrySize = 4;
};

// Works on its own copy of the reader, so the caller's position does not move. On false, h may be
// partly filled.
bool ParseHeader(TByteReader r, THeader& h)
{
    uint32_t size = 0;
    if (!r.Read(size))
        return false;
    r.Seek(0);
    if (size == sizeof(TBitmapCoreHeader)) {
        TBitmapCoreHeader c{};
        if (!r.Read(c))
            return false;
        h.Info.Width = c.Width;
        h.Info.Height = c.Height;
        h.Info.BitCount = c.BitCount;
        h.HeaderSize = c.Size;
        // Core-header tables have three bytes an entry, without the reserved fourth byte. A 4-bit
        // picture thus has 16 entries in 48 bytes, ending at 12 + 48 = 60.
        h.EntrySize = 3;
        h.TableOffset = c.Size;
        if (c.BitCount <= 8)
            h.TableEntries = 1u << c.BitCount;
        return c.Planes == 1 || c.Planes == 0;
    }
    if (size < sizeof(TBitmapInfoHeader) || size > 1024)
        return false;
    TBitmapInfoHeader b{};
    if (!r.Read(b))
        return false;
    // INT32_MIN has no positive counterpart, so it must be refused before the negation below.
    if (b.Height == INT32_MIN || b.Width <= 0 || b.Height == 0)
        return false;
    h.Info.Width = b.Width;
    // A negative height means the top row is stored first: -480 gives Height 480 with BottomUp
    // false.
    h.Info.Height = b.Height < 0 ? -b.Height : b.Height;
    h.Info.BottomUp = b.Height > 0;
    h.Info.BitCount = b.BitCount;
    h.Info.Compression = b.Compression;
    h.HeaderSize = b.Size;
    size_t pos = b.Size;
    if (b.Compression == BI_BITFIELDS || b.Compression == BI_ALPHABITFIELDS) {
        h.HasMasks = true;
        // From 52 bytes up the masks are part of the header, at offset 40. The fourth one takes
        // bytes 52 to 55, so in a header shorter than 56 bytes those bytes belong to what follows
        // and the alpha mask is cleared.
        if (b.Size >= 52) {
            TByteReader m = r.Sub(40, 16);
            for (uint32_t& mask : h.Masks)
                mask = m.U32();
            if (b.Size < 56)
                h.Masks[3] = 0;
        } else {
            // Behind a shorter header the masks come first and push the table back: with 40 bytes
            // and three masks it starts at 52.
            int n = b.Compression == BI_ALPHABITFIELDS ? 4 : 3;
            TByteReader m = r.Sub(pos, 4u * n);
            if (m.Failed())
                return false;
            for (int i = 0; i < n; ++i)
                h.Masks[i] = m.U32();
            pos += 4u * n;
        }
    }
    h.TableOffset = pos;
    // A count of 0 stands for the full table of the depth, 16 entries for 4 bits.
    if (b.BitCount <= 8)
        h.TableEntries = b.ClrUsed == 0 ? (1u << b.BitCount) : b.ClrUsed;
    else
        h.TableEntries = std::min<uint32_t>(b.ClrUsed, 1u << 16);
    if (h.TableEntries > (1u << 16))
        return false;
    return b.Planes == 1 || b.Planes == 0;
}

// The low byte of the index becomes the grey: 5 gives 0xFF050505, and 256 wraps round to black.
uint32_t GreyEntry(uint32_t index)
{
    uint32_t g = index & 0xFF;
    return 0xFF000000u | (g << 16) | (g << 8) | g;
}

struct TMaskField {
    int Shift = 0;
    uint32_t Max = 0;
};
// Shifts the mask down to its lowest set bit: 0x07E0 gives Shift 5 and Max 63. A zero mask must
// return first, or the loop would not end.
TMaskField Field(uint32_t mask)
{
    TMaskField f;
    if (mask == 0)
        return f;
    while (!(mask & 1)) {
        mask >>= 1;
        ++f.Shift;
    }
    f.Max = mask;
    return f;
}
// Scales a channel to 0..255, adding half of Max to round to the nearest: 16 of 31 gives (4080 +
// 15) / 31 = 132. A 32-bit mask times 255 needs the 64-bit product.
uint32_t Scale8(uint32_t value, const TMaskField& f)
{
    if (f.Max == 0)
        return 0;
    return static_cast<uint32_t>((static_cast<uint64_t>((value >> f.Shift) & f.Max) * 255 + f.Max / 2) / f.Max);
}

// JPEG goes through the platform's own decoder, as JPEG files do; greys stay undithered.
bool DecodeJpegBits(const uint8_t* bits, size_t bitsSize, int64_t maxPixels, QImage& out)
{
    try {
        // The header is read first so that a picture over the limit is refused before its pixels
        // are decoded.
        const TJpegHeader h = ReadJpegHeader(bits, bitsSize);
        if (h.Width <= 0 || h.Height <= 0 || int64_t{h.Width} * h.Height > maxPixels)
            return false;
        out = DecodeJpeg(bits, bitsSize, TJpegOutput::TrueColor).convertToFormat(QImage::Format_ARGB32);
        return !out.isNull();
    } catch (const Exception&) {
        return false;
    }
}

} // namespace

bool DecodeDib(const uint8_t* info, size_t infoSize, const uint8_t* bits, size_t bitsSize, bool palIndices,
               bool keepAlpha, QImage& out, TDibInfo* header)
{
    if (!info)
        return false;
    THeader h;
    TByteReader r(info, infoSize);
    if (!ParseHeader(r, h))
        return false;
    const int64_t w = h.Info.Width, ht = h.Info.Height;
    const int64_t maxPixels = std::min(MaxDibPixels, PictureSizeCap());
    if (w <= 0 || ht <= 0 || w > MaxDibSide || ht > MaxDibSide || w * ht > maxPixels)
        return false;
    // Set as soon as the limits are met, so a caller may find it filled although the call returns
    // false later.
    if (header)
        *header = h.Info;
    const uint32_t comp = h.Info.Compression;
    // Handled before the depth checks, because these streams carry their own depth and size; the
    // image can differ from what the header announces.
    if (comp == BI_JPEG || comp == BI_PNG) {
        if (!bits)
            return false;
        return comp == BI_JPEG ? DecodeJpegBits(bits, bitsSize, maxPixels, out)
                               : !(out = DecodePng(bits, bitsSize, maxPixels)).isNull();
    }
    const uint16_t bpp = h.Info.BitCount;
    const bool indexed = bpp == 1 || bpp == 4 || bpp == 8;
    if (!indexed && bpp != 16 && bpp != 24 && bpp != 32)
        return false;
    if ((comp == BI_RLE8 && bpp != 8) || (comp == BI_RLE4 && bpp != 4))
        return false;
    if (comp != BI_RGB && comp != BI_RLE8 && comp != BI_RLE4 && comp != BI_BITFIELDS && comp != BI_ALPHABITFIELDS)
        return false;
    if ((comp == BI_BITFIELDS || comp == BI_ALPHABITFIELDS) && bpp != 16 && bpp != 32)
        return false;

    // The colour table; entries past what the block holds are black, as a short table reads.
    std::vector<uint32_t> table;
    if (indexed) {
        const uint32_t count = std::min<uint32_t>(h.TableEntries, 256);
        // With 256 entries whatever the header claims, a byte from the bits cannot index past the
        // end.
        table.assign(256, 0xFF000000u);
        for (uint32_t i = 0; i < count; ++i) {
            if (palIndices) {
                TByteReader e = r.Sub(h.TableOffset + 2ull * i, 2);
                table[i] = GreyEntry(e.U16());
                continue;
            }
            TByteReader e = r.Sub(h.TableOffset + uint64_t{h.EntrySize} * i, h.EntrySize);
            if (e.Failed())
                break;
            uint32_t b = e.U8(), g = e.U8(), rr = e.U8();
            table[i] = 0xFF000000u | (rr << 16) | (g << 8) | b;
        }
    }
    if (!bits)
        return false;
    // Uncompressed rows must all be there before the pixels are allocated (only the last row's
    // padding may be missing); a header claiming more than its record holds is refused.
    const uint64_t stride = ((static_cast<uint64_t>(w) * bpp + 31) / 32) * 4;
    // For 3 by 2 pixels at 24 bits the stride is 12, and 12 + 9 = 21 bytes are enough.
    if (comp != BI_RLE8 && comp != BI_RLE4 &&
        bitsSize < stride * static_cast<uint64_t>(ht - 1) + (static_cast<uint64_t>(w) * bpp + 7) / 8)
        return false;

    QImage img(static_cast<int>(w), static_cast<int>(ht), QImage::Format_ARGB32);
    if (img.isNull())
        return false;
    auto row = [&](int64_t fileRow) {
        int64_t y = h.Info.BottomUp ? ht - 1 - fileRow : fileRow;
        return reinterpret_cast<uint32_t*>(img.scanLine(static_cast<int>(y)));
    };

    if (comp == BI_RLE8 || comp == BI_RLE4) {
        // Pixels an escape skips stay transparent, so what lies below shows through.
        img.fill(0);
        TByteReader s(bits, bitsSize);
        int64_t x = 0, y = 0;
        // Pixels outside the picture are dropped while x still advances, so an overlong run is
        // clipped instead of wrapping.
        auto put = [&](uint32_t index) {
            if (x < w && y < ht)
                row(y)[x] = table[index & 0xFF];
            ++x;
        };
        while (y < ht && s.Remaining() >= 2) {
            uint8_t n = s.U8(), v = s.U8();
            if (n > 0) {
                // A 4-bit run alternates between two colours, high nibble first: a count of 3 with
                // 0x12 draws 1, 2, 1.
                for (int i = 0; i < n; ++i)
                    put(comp == BI_RLE8 ? v : ((i & 1) ? (v & 0x0F) : (v >> 4)));
            } else if (v == 0) {
                x = 0;
                ++y;
            } else if (v == 1) {
                break;
            } else if (v == 2) {
                x += s.U8();
                y += s.U8();
            } else {
                const size_t bytes = comp == BI_RLE8 ? v : (v + 1u) / 2;
                const uint8_t* p = s.Take(bytes);
                if (!p)
                    break;
                for (int i = 0; i < v; ++i)
                    put(comp == BI_RLE8 ? p[i] : ((i & 1) ? (p[i / 2] & 0x0F) : (p[i / 2] >> 4)));
                // Literal runs are padded to an even length: five 4-bit pixels take 3 bytes and
                // one of padding.
                if (bytes & 1)
                    s.Skip(1);
            }
        }
        out = img;
        return true;
    }

    img.fill(0xFF000000u);
    uint32_t masks[4] = {h.Masks[0], h.Masks[1], h.Masks[2], h.Masks[3]};
    // Without masks, 16-bit pixels are 5-5-5 and 32-bit pixels are stored as B, G, R and a fourth
    // byte.
    if (!h.HasMasks) {
        if (bpp == 16) {
            masks[0] = 0x7C00;
            masks[1] = 0x03E0;
            masks[2] = 0x001F;
        } else {
            masks[0] = 0x00FF0000;
            masks[1] = 0x0000FF00;
            masks[2] = 0x000000FF;
            masks[3] = keepAlpha ? 0xFF000000u : 0;
        }
    }
    const TMaskField fr = Field(masks[0]), fg = Field(masks[1]), fb = Field(masks[2]), fa = Field(masks[3]);
    for (int64_t fy = 0; fy < ht; ++fy) {
        const uint8_t* src = bits + fy * stride;
        uint32_t* dst = row(fy);
        for (int64_t x = 0; x < w; ++x) {
            switch (bpp) {
            // The leftmost pixel is the top bit: x = 10 reads bit 5 of byte 1.
            case 1: dst[x] = table[(src[x >> 3] >> (7 - (x & 7))) & 1]; break;
            case 4: dst[x] = table[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F]; break;
            case 8: dst[x] = table[src[x]]; break;
            case 24:
                dst[x] = 0xFF000000u | (uint32_t{src[3 * x + 2]} << 16) | (uint32_t{src[3 * x + 1]} << 8) | src[3 * x];
                break;
            default: {
                uint32_t v = bpp == 16 ? uint32_t{src[2 * x]} | (uint32_t{src[2 * x + 1]} << 8)
                                       : uint32_t{src[4 * x]} | (uint32_t{src[4 * x + 1]} << 8) |
                                             (uint32_t{src[4 * x + 2]} << 16) | (uint32_t{src[4 * x + 3]} << 24);
                uint32_t a = fa.Max ? Scale8(v, fa) : 0xFF;
                dst[x] = (a << 24) | (Scale8(v, fr) << 16) | (Scale8(v, fg) << 8) | Scale8(v, fb);
                break;
            }
            }
        }
    }
    out = img;
    return true;
}

bool DecodePackedDib(const uint8_t* data, size_t size, bool palIndices, QImage& out, TDibInfo* header)
{
    THeader h;
    if (!data || !ParseHeader(TByteReader(data, size), h))
        return false;
    // A 40-byte header with a full 8-bit table puts the pixels at 40 + 4 * 256 = 1064, or at 552
    // when the entries are two-byte indices.
    uint64_t offset = h.TableOffset + uint64_t{palIndices ? 2u : h.EntrySize} * h.TableEntries;
    if (!FitsIn(offset, 0, size))
        return false;
    return DecodeDib(data, static_cast<size_t>(offset), data + offset, static_cast<size_t>(size - offset), palIndices,
                     false, out, header);
}

} // namespace mf

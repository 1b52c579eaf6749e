// The classic metafile's bitmap records as enhanced ones: packed DIBs, the old device bitmaps
// turned into DIBs, palette indices resolved, pattern brushes and every kind of blit.
#include "formats/metafile/WmfConverter.h"

namespace mf::wmf {
namespace {

// Splits a packed DIB into its info block and bits; false when the header does not fit.
bool SplitPackedDib(const uint8_t* p, size_t n, uint32_t usage, TDib& out)
{
    TByteReader r(p, n);
    const uint32_t headerSize = r.U32();
    if (r.Failed())
        return false;
    uint64_t colors = 0;
    uint64_t masks = 0;
    if (headerSize == 12) {
        r.Skip(6);
        const uint16_t bitCount = r.U16();
        if (bitCount <= 8)
            colors = uint64_t{1} << bitCount;
        if (usage == DIB_RGB)
            colors *= 3; // RGBTRIPLE
        else
            colors *= 2;
    } else if (headerSize >= 40) {
        r.Skip(10);
        const uint16_t bitCount = r.U16();
        const uint32_t compression = r.U32();
        r.Skip(12);
        const uint32_t used = r.U32();
        if (headerSize == 40 && compression == 3)
            masks = 12;
        else if (headerSize == 40 && compression == 6)
            masks = 16;
        if (used != 0)
            colors = used;
        else if (bitCount <= 8)
            colors = uint64_t{1} << bitCount;
        colors *= usage == DIB_RGB ? 4 : 2;
    } else {
        return false;
    }
    if (r.Failed())
        return false;
    const uint64_t infoSize = uint64_t{headerSize} + masks + colors;
    if (!FitsIn(0, infoSize, n))
        return false;
    out.Info.assign(p, p + infoSize);
    out.Bits = p + infoSize;
    out.BitsSize = n - static_cast<size_t>(infoSize);
    out.Usage = usage;
    return true;
}

// Replaces a colour table of palette indices by the colours of the selected palette, so the
// picture keeps its colours where the player has no palette of its own.
void ResolvePaletteIndices(TDib& dib, const std::vector<uint32_t>& palette)
{
    if (dib.Usage != DIB_PAL || palette.empty())
        return;
    uint32_t headerSize = 0;
    std::memcpy(&headerSize, dib.Info.data(), 4);
    size_t tableStart = headerSize;
    if (headerSize == 40) {
        uint32_t compression = 0;
        std::memcpy(&compression, dib.Info.data() + 16, 4);
        if (compression == 3 || compression == 6)
            return; // masks, no indices to resolve
    }
    const size_t entries = (dib.Info.size() - tableStart) / 2;
    std::vector<uint8_t> info(dib.Info.begin(), dib.Info.begin() + static_cast<ptrdiff_t>(tableStart));
    const bool core = headerSize == 12;
    for (size_t i = 0; i < entries; ++i) {
        uint16_t index = 0;
        std::memcpy(&index, dib.Info.data() + tableStart + 2 * i, 2);
        const uint32_t c = palette[index % palette.size()];
        info.push_back(static_cast<uint8_t>(c >> 16)); // blue
        info.push_back(static_cast<uint8_t>(c >> 8));
        info.push_back(static_cast<uint8_t>(c));
        if (!core)
            info.push_back(0);
    }
    dib.Info = std::move(info);
    dib.Usage = DIB_RGB;
}

} // namespace

// ---- pattern brushes

void TConverter::CreateDibPatternBrush(TByteReader& p)
{
    const uint16_t style = p.U16();
    const uint16_t usage = p.U16();
    TDib dib;
    bool ok = !p.Failed();
    bool mono = false;
    if (ok && style == BS_PATTERN_) {
        // The pattern form ignores the colour usage, and some writers put the old device
        // bitmap there instead of a DIB; either way a monochrome one takes the DC's colours.
        uint32_t headerSize = 0;
        if (p.Remaining() >= 4)
            std::memcpy(&headerSize, p.Data() + p.Position(), 4);
        const bool isDib = headerSize == 12 || headerSize == 40 || headerSize == 52 || headerSize == 56 ||
                           headerSize == 64 || headerSize == 108 || headerSize == 124;
        ok = isDib ? SplitPackedDib(p.Data() + p.Position(), p.Remaining(), DIB_RGB, dib) : Bitmap16ToDib(p, false, dib);
        uint16_t bitCount = 0;
        if (ok && dib.Info.size() >= 16)
            std::memcpy(&bitCount, dib.Info.data() + (headerSize == 12 ? 10 : 14), 2);
        mono = ok && bitCount == 1;
    } else if (ok) {
        ok = ReadRecordDib(p, usage, dib);
    }
    const int64_t slot = Allocate(MakeSlot(ok ? TSlotKind::Brush : TSlotKind::Other));
    if (!ok || slot < 0)
        return;
    W.Begin(mono ? EMR_CREATEMONOBRUSH : EMR_CREATEDIBPATTERNBRUSHPT);
    W.U32(static_cast<uint32_t>(slot + 1));
    W.U32(dib.Usage);
    EmitDibBody(dib);
    W.End();
}

// Bitmap16: type, width, height, bytes per row, planes, bits per pixel, then the rows top-down.
bool TConverter::Bitmap16ToDib(TByteReader& p, bool hasBitsPointer, TDib& out) const
{
    p.I16(); // type
    const int16_t width = p.I16(), height = p.I16(), rowBytes = p.I16();
    const uint8_t planes = p.U8(), bitsPixel = p.U8();
    if (hasBitsPointer)
        p.Skip(4 + 18); // a pointer meaningless on disk, then reserved bytes
    if (p.Failed() || width <= 0 || height <= 0 || rowBytes <= 0 || planes != 1)
        return false;
    if (bitsPixel != 1 && bitsPixel != 4 && bitsPixel != 8 && bitsPixel != 24 && bitsPixel != 32)
        return false;
    if (int64_t{rowBytes} * 8 < int64_t{width} * bitsPixel)
        return false;
    const uint64_t need = uint64_t(rowBytes) * uint64_t(height);
    if (p.Remaining() < need)
        return false;
    const uint8_t* src = p.Take(need);
    const size_t dibRow = (size_t(width) * bitsPixel + 31) / 32 * 4;
    out.OwnBits.assign(dibRow * size_t(height), 0);
    for (int y = 0; y < height; ++y)
        std::memcpy(out.OwnBits.data() + dibRow * size_t(y), src + size_t(rowBytes) * size_t(y),
                    std::min<size_t>(dibRow, size_t(rowBytes)));
    out.Bits = out.OwnBits.data();
    out.BitsSize = out.OwnBits.size();
    out.Usage = DIB_RGB;
    out.Info.assign(40, 0);
    const uint32_t headerSize = 40;
    const int32_t w = width, h = -int32_t{height}; // rows stay top-down
    const uint16_t one = 1, bits = bitsPixel;
    std::memcpy(out.Info.data(), &headerSize, 4);
    std::memcpy(out.Info.data() + 4, &w, 4);
    std::memcpy(out.Info.data() + 8, &h, 4);
    std::memcpy(out.Info.data() + 12, &one, 2);
    std::memcpy(out.Info.data() + 14, &bits, 2);
    if (bitsPixel <= 8) {
        // A device bitmap has no colour table; monochrome ones take the text and background
        // colours when drawn, others get the default palette's greys.
        const size_t entries = size_t{1} << bitsPixel;
        for (size_t i = 0; i < entries; ++i) {
            uint32_t c;
            if (bitsPixel == 1)
                c = i == 0 ? S.TextColor : S.BkColor;
            else {
                const uint32_t v = static_cast<uint32_t>(i * 255 / (entries - 1));
                c = v | v << 8 | v << 16;
            }
            out.Info.push_back(static_cast<uint8_t>(c >> 16));
            out.Info.push_back(static_cast<uint8_t>(c >> 8));
            out.Info.push_back(static_cast<uint8_t>(c));
            out.Info.push_back(0);
        }
    }
    return true;
}

void TConverter::CreatePatternBrush(TByteReader& p)
{
    TDib dib;
    const bool ok = Bitmap16ToDib(p, true, dib);
    const int64_t slot = Allocate(MakeSlot(ok ? TSlotKind::Brush : TSlotKind::Other));
    if (!ok || slot < 0)
        return;
    int16_t bitsPixel = 0;
    std::memcpy(&bitsPixel, dib.Info.data() + 14, 2);
    // A monochrome pattern takes the text and background colours where it is used.
    W.Begin(bitsPixel == 1 ? EMR_CREATEMONOBRUSH : EMR_CREATEDIBPATTERNBRUSHPT);
    W.U32(static_cast<uint32_t>(slot + 1));
    W.U32(DIB_RGB);
    EmitDibBody(dib);
    W.End();
}

// ---- the bitmap body of a record

// Writes offBmi, cbBmi, offBits, cbBits at the current position, then the info and the bits.
void TConverter::EmitDibBody(const TDib& dib)
{
    const uint32_t offBmiField = W.Offset();
    W.Zeros(16);
    AppendDib(dib, offBmiField);
}

// Appends the info and the bits after what the record holds so far, and fills in the offBmi,
// cbBmi, offBits and cbBits fields that start at offBmiField.
void TConverter::AppendDib(const TDib& dib, uint32_t offBmiField)
{
    W.PatchU32(offBmiField + 4, static_cast<uint32_t>(dib.Info.size()));
    W.PatchU32(offBmiField + 12, static_cast<uint32_t>(dib.BitsSize));
    W.PatchU32(offBmiField, W.Offset());
    W.Raw(dib.Info.data(), dib.Info.size());
    W.Pad4();
    W.PatchU32(offBmiField + 8, W.Offset());
    W.Raw(dib.Bits, dib.BitsSize);
}

// The packed DIB that ends a record, its colour table read as usage says (1: palette indices)
// and those indices resolved against the selected palette.
bool TConverter::ReadRecordDib(const TByteReader& p, uint16_t usage, TDib& dib) const
{
    if (p.Failed() || !SplitPackedDib(p.Data() + p.Position(), p.Remaining(), usage == 1 ? DIB_PAL : DIB_RGB, dib))
        return false;
    if (S.Palette)
        ResolvePaletteIndices(dib, *S.Palette);
    return true;
}

// ---- blits

void TConverter::EmitStretchDib(TByteReader& p)
{
    const uint32_t rop = p.U32();
    const uint16_t usage = p.U16();
    const int16_t srcH = p.I16(), srcW = p.I16(), ySrc = p.I16(), xSrc = p.I16();
    const int16_t destH = p.I16(), destW = p.I16(), yDest = p.I16(), xDest = p.I16();
    TDib dib;
    if (!ReadRecordDib(p, usage, dib))
        return;
    AddDrawn(xDest, yDest);
    AddDrawn(xDest + destW, yDest + destH);
    W.Begin(EMR_STRETCHDIBITS);
    W.EmptyBounds();
    W.I32(xDest);
    W.I32(yDest);
    W.I32(xSrc);
    W.I32(ySrc);
    W.I32(srcW);
    W.I32(srcH);
    const uint32_t offBmiField = W.Offset();
    W.Zeros(16);
    W.U32(dib.Usage);
    W.U32(rop);
    W.I32(destW);
    W.I32(destH);
    // The body goes after the fixed part; its offsets are patched into the fields above.
    AppendDib(dib, offBmiField);
    W.End();
}

void TConverter::EmitSetDibToDev(TByteReader& p)
{
    const uint16_t usage = p.U16();
    const uint16_t scans = p.U16(), startScan = p.U16();
    const int16_t yDib = p.I16(), xDib = p.I16(), h = p.I16(), w = p.I16(), yDest = p.I16(), xDest = p.I16();
    TDib dib;
    if (!ReadRecordDib(p, usage, dib))
        return;
    AddDrawn(xDest, yDest);
    AddDrawn(xDest + w, yDest + h);
    W.Begin(EMR_SETDIBITSTODEVICE);
    W.EmptyBounds();
    W.I32(xDest);
    W.I32(yDest);
    W.I32(xDib);
    W.I32(yDib);
    W.I32(w);
    W.I32(h);
    const uint32_t offBmiField = W.Offset();
    W.Zeros(16);
    W.U32(dib.Usage);
    W.U32(startScan);
    W.U32(scans);
    AppendDib(dib, offBmiField);
    W.End();
}

void TConverter::EmitBlt(uint16_t function, TByteReader& p, size_t recordWords)
{
    const bool stretch = function == META_DIBSTRETCHBLT || function == META_STRETCHBLT;
    // Without a bitmap the record holds one reserved word more and acts like PatBlt.
    const bool noBitmap = recordWords == static_cast<size_t>(function >> 8) + 3;
    const uint32_t rop = p.U32();
    int16_t srcH = 0, srcW = 0;
    if (stretch) {
        srcH = p.I16();
        srcW = p.I16();
    }
    const int16_t ySrc = p.I16(), xSrc = p.I16();
    if (noBitmap)
        p.I16();
    const int16_t destH = p.I16(), destW = p.I16(), yDest = p.I16(), xDest = p.I16();
    if (p.Failed())
        return;
    if (!stretch) {
        srcW = destW;
        srcH = destH;
    }
    AddDrawn(xDest, yDest);
    AddDrawn(xDest + destW, yDest + destH);
    const uint32_t type = stretch ? EMR_STRETCHBLT : EMR_BITBLT;
    if (noBitmap) {
        EmitBitBltRecord(EMR_BITBLT, xDest, yDest, destW, destH, rop, 0, 0, 0, 0, nullptr);
        return;
    }
    TDib dib;
    const bool ok = function == META_DIBBITBLT || function == META_DIBSTRETCHBLT
                        ? SplitPackedDib(p.Data() + p.Position(), p.Remaining(), DIB_RGB, dib)
                        : Bitmap16ToDib(p, false, dib);
    if (!ok)
        return;
    EmitBitBltRecord(type, xDest, yDest, destW, destH, rop, xSrc, ySrc, srcW, srcH, &dib);
}

void TConverter::EmitBitBltRecord(uint32_t type, int32_t xDest, int32_t yDest, int32_t cxDest, int32_t cyDest,
                                  uint32_t rop, int32_t xSrc, int32_t ySrc, int32_t cxSrc, int32_t cySrc,
                                  const TDib* dib)
{
    W.Begin(type);
    W.EmptyBounds();
    W.I32(xDest);
    W.I32(yDest);
    W.I32(cxDest);
    W.I32(cyDest);
    W.U32(rop);
    W.I32(xSrc);
    W.I32(ySrc);
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    W.Raw(identity, sizeof identity);
    W.U32(S.BkColor);
    W.U32(dib ? dib->Usage : DIB_RGB);
    const uint32_t offBmiField = W.Offset();
    W.Zeros(16);
    if (type == EMR_STRETCHBLT) {
        W.I32(cxSrc);
        W.I32(cySrc);
    }
    if (dib) {
        AppendDib(*dib, offBmiField);
    }
    W.End();
}

} // namespace mf::wmf

// Device-independent bitmaps as metafiles embed them: every depth and compression.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>

namespace mf {

// The largest bitmap a metafile record may carry: 2^26 pixels (256 MiB decoded), or the
// picture-size cap where that is lower.
constexpr int64_t MaxDibPixels = int64_t{1} << 26;
constexpr int64_t MaxDibSide = 65535;

struct TDibInfo {
    int32_t Width = 0;
    int32_t Height = 0; // always positive; BottomUp says how the rows were stored
    bool BottomUp = true;
    uint16_t BitCount = 0;
    uint32_t Compression = 0;
};

// Decodes a DIB whose header and colour table are at info and whose pixels are at bits into a
// top-down Format_ARGB32 image. Colour-table entries are DIB_RGB_COLORS unless palIndices, when
// they are indices into a palette we do not have and become greys. keepAlpha keeps the fourth
// byte of 32-bit pixels (AlphaBlend); otherwise pixels are opaque except those an RLE delta skips.
// False, leaving out alone, when the header is bad or beyond the limits, or uncompressed bits are
// shorter than the rows the header declares (the last row's padding may be missing).
bool DecodeDib(const uint8_t* info, size_t infoSize, const uint8_t* bits, size_t bitsSize, bool palIndices,
               bool keepAlpha, QImage& out, TDibInfo* header = nullptr);

// A packed DIB: header, colour table and pixels in one block (WMF records).
bool DecodePackedDib(const uint8_t* data, size_t size, bool palIndices, QImage& out, TDibInfo* header = nullptr);

} // namespace mf

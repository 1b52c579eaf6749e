// The device-independent bitmap's header layouts, as files store them: read by the BMP and icon
// reader and by the metafile player's bitmap decoder.
#pragma once

#include <bit>
#include <cstdint>

// The structs are copied out of the file as they are.
static_assert(std::endian::native == std::endian::little);

namespace dib {

#pragma pack(push, 1)
struct TBitmapCoreHeader {
    uint32_t Size;
    uint16_t Width;
    uint16_t Height;
    uint16_t Planes;
    uint16_t BitCount;
};
struct TBitmapInfoHeader {
    uint32_t Size;
    int32_t Width;
    int32_t Height;
    uint16_t Planes;
    uint16_t BitCount;
    uint32_t Compression;
    uint32_t SizeImage;
    int32_t XPelsPerMeter;
    int32_t YPelsPerMeter;
    uint32_t ClrUsed;
    uint32_t ClrImportant;
};
#pragma pack(pop)
static_assert(sizeof(TBitmapCoreHeader) == 12);
static_assert(sizeof(TBitmapInfoHeader) == 40);

// Compressions.
constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_JPEG = 4, BI_PNG = 5,
                   BI_ALPHABITFIELDS = 6;

} // namespace dib

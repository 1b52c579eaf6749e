// Classic Windows metafiles, translated record by record into an enhanced metafile so that one
// interpreter plays both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace mf {

constexpr uint32_t PlaceableKey = 0x9AC6CDD7;

// Caps that keep any input from exhausting memory or time: records read from the file, and
// bytes written (a region filled many times repeats its rectangles in every record). What is
// written is also held to a multiple of the file's own size, so that memory follows what the file
// holds: the corpus files convert to at most four times their size.
constexpr uint64_t MaxWmfRecords = uint64_t{1} << 22;
constexpr size_t MaxConvertedBytes = size_t{1} << 27;
constexpr size_t ConvertedBytesPerFileByte = 16;
constexpr size_t ConvertedBytesSlack = size_t{64} << 10; // header and framing records
constexpr size_t ConvertedBytesCap(size_t fileBytes)
{
    return fileBytes >= (MaxConvertedBytes - ConvertedBytesSlack) / ConvertedBytesPerFileByte
               ? MaxConvertedBytes
               : ConvertedBytesSlack + fileBytes * ConvertedBytesPerFileByte;
}
// A picture without a placeable header has no stated size. Its window (or, without one, what
// its records draw) gives it: logical units as pixels, except in the metric and imperial
// mapping modes, which have a size of their own. One with a side longer than this is scaled
// down so that its longer side has it, the shorter truncated: the size the nearest renderer to
// the desktop's drawing gives such a file, and at most 64 MiB of pixels.
constexpr int32_t MaxUnsizedSide = 4096;

struct TWmfConversion {
    std::vector<uint8_t> Emf;
    // Natural size in pixels at 96 per inch.
    int32_t Width = 0;
    int32_t Height = 0;
    bool Placeable = false;
    // The file ended (or a record was damaged) before its end-of-file record.
    bool Truncated = false;
};

// True when data starts like a classic metafile (placeable or not).
bool LooksLikeWmf(const uint8_t* data, size_t size);

// Called with the natural size once it is known and before anything is converted; may throw.
using TSizeCheck = std::function<void(int64_t width, int64_t height)>;

// Converts a classic metafile; false when its header is not a valid metafile header. A damaged
// or cut-off record ends the conversion: the records before it are kept. Records that do not
// fit their own size, or name objects that do not exist, are skipped.
bool ConvertWmfToEmf(const uint8_t* data, size_t size, TWmfConversion& out, const TSizeCheck& checkSize = {});

} // namespace mf

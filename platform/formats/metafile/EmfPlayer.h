// Enhanced metafile playback: the header check and the record interpreter.
#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>

#include <cstddef>
#include <cstdint>

namespace mf {

// The header record's fields that callers need; rectangles are inclusive, as the file stores them.
struct TEmfHeader {
    int32_t BoundsLeft = 0, BoundsTop = 0, BoundsRight = 0, BoundsBottom = 0; // device pixels
    int32_t FrameLeft = 0, FrameTop = 0, FrameRight = 0, FrameBottom = 0;     // 0.01 mm
    uint32_t Bytes = 0;
    uint32_t Records = 0;
    uint16_t Handles = 0;
    int32_t DeviceWidth = 0, DeviceHeight = 0;           // reference device, pixels
    int32_t MillimetersWidth = 0, MillimetersHeight = 0; // reference device, mm
};

// Checks that data starts with a valid header record and reads it; false otherwise.
bool ReadEmfHeader(const uint8_t* data, size_t size, TEmfHeader& header);

// Plays the records onto target so that the header's frame fills dest (target pixels), drawing
// nothing outside clip. What the records do not paint keeps the target's pixels. A record with
// malformed contents is left out; one cut off by the end of the data ends playback, and the
// records before it stay drawn.
void PlayEmf(const uint8_t* data, size_t size, QImage& target, const QRectF& dest, const QRect& clip);

// Classic metafiles can set a character extra, which enhanced metafiles have no record for. The
// conversion carries it in a comment record whose data is this identifier and the extra as a
// 32-bit signed value in logical units; playback applies it to text drawn without spacing.
constexpr uint32_t CharExtraCommentId = 0x45435653; // "SVCE"

// Enhanced metafiles play in the advanced graphics mode, where rectangles, ellipses and the
// like keep their right and bottom edges. A classic metafile converted to records plays in the
// compatible mode, which leaves those edges out, as Windows draws such files.
enum class TGraphicsMode { Advanced, Compatible };
void PlayEmf(const uint8_t* data, size_t size, QImage& target, const QRectF& dest, const QRect& clip,
             TGraphicsMode mode);

} // namespace mf

// A JPEG's eighth-size picture from the DC terms alone, for a preview before the whole decode. Its
// own reader, not libjpeg: libjpeg's 1/8 scaling still decodes every coefficient on one thread,
// while the entropy stream of a baseline file can be split among threads. Each piece starts at a
// guessed bit position and is taken from where the piece before it, run on, meets one of its
// block starts in the same place of the same MCU (Huffman codes fall back into step within a few
// blocks); restart intervals are pieces of their own. The DC predictors are added up afterwards.
// Platform-internal: for the Qt faces' preview.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>

// The picture libjpeg gives at scale 1/8 (sides rounded up), as Format_RGB32, for 8-bit baseline
// and extended Huffman files of one scan with every component: greys, and YCbCr with sampling
// factors that divide the largest. Luma and unsubsampled chroma match libjpeg's exactly; where
// libjpeg scales 4:2:0 chroma by a 2x2 inverse DCT, this keeps the block's mean, so chroma there
// differs by what the block's lowest AC terms add. A null image for every file it does not take
// (progressive, arithmetic, 12-bit, RGB or CMYK, several scans, restart markers out of order,
// corrupt or truncated data, pieces that never fall into step): the caller decodes those its
// usual way, which also reports what is wrong.
QImage DecodeJpegDcPreview(const uint8_t* data, size_t size);

// libpng behind C++: decoding PNG bytes held in memory without a word on the terminal unless
// messages are requested.
// Platform-internal: for icon entries and the PNG bitmaps inside metafiles.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>

// The picture as 32-bit ARGB, or a null image when the stream is broken anywhere up to its end
// chunk (as Qt's own reader refused it), announces a side of 0 or more than maxPixels pixels in
// all (or more than the picture-size cap), or the pixels cannot be allocated. libpng's errors and
// warnings become our own warnings (see Warn), never printed by libpng. Memory: the pixels, and
// nothing sized by a chunk beyond what the stream holds; ancillary chunks are skipped unread, since
// none changes the pixels.
QImage DecodePng(const uint8_t* data, size_t size, int64_t maxPixels);

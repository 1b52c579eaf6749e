// EXIF orientation of JPEG files: reading the tag, and turning decoded pixels upright by it.
// Platform-internal: for the JPEG graphic class.
#pragma once

#include <cstddef>
#include <cstdint>

class QImage;

// Orientations are EXIF's numbers: 1 is as stored; 2 to 4 mirror or turn the picture within its
// own size; 5 to 8 exchange its width and height.
constexpr int32_t ExifUpright = 1;
constexpr bool OrientationSwapsSides(int32_t orientation) { return orientation >= 5 && orientation <= 8; }

// The orientation tag of a JPEG file's first EXIF block, looked for among the markers before the
// first scan. A file without one, a block that is broken or truncated in any way, and a value
// outside 1 to 8 all give ExifUpright. Never raises.
int32_t JpegExifOrientation(const uint8_t* file, size_t size);

// Rows of source pixels of one or four bytes each.
struct TPixelRows {
    const uint8_t* Bits = nullptr;
    ptrdiff_t Stride = 0;
    int32_t Width = 0;
    int32_t Height = 0;
};

// Writes source turned upright by orientation into the rows at target, whose sides are the
// source's, exchanged for orientations 5 to 8. Both have bytesPerPixel 1 or 4 and do not overlap.
// The rows are split among up to parts threads; the result does not depend on how many.
void OrientPixels(const TPixelRows& source, uint8_t* target, ptrdiff_t targetStride, int bytesPerPixel,
                  int32_t orientation, int32_t parts);

// Replaces a Format_RGB32 or Format_Indexed8 image by the same turned upright (the colour table
// kept); orientation ExifUpright or out of range leaves it as it is. Raises EOutOfResources when
// the new pixels cannot be allocated, and then the image is unchanged.
void OrientImage(QImage& image, int32_t orientation);

// The size a picture may have, checked by every reader before it allocates.
#pragma once

#include <cstdint>

// The largest picture a desktop can hold with room to spare: 2^28 pixels (1 GiB at 32 bits per
// pixel) and 65535 pixels a side. Readers check a header against it before they allocate anything.
constexpr int64_t MaxPictureSide = 65535;
constexpr int64_t MaxPicturePixels = int64_t{1} << 28;

// The pixel count every reader holds a picture to, bitmaps inside metafiles included: the size
// check below, the PNG decoder's limits and the metafile player's bitmaps all read it. It is
// MaxPicturePixels unless lowered, as the fuzz targets lower it so that an allocation beyond what
// a file holds plus the pixels it declares stands out. Values outside 1 to MaxPicturePixels are
// refused with EInvalidArgument. Process-wide; set it before pictures are read.
int64_t PictureSizeCap();
void SetPictureSizeCap(int64_t pixels);

// Raises EInvalidGraphic with a clear message when a size is beyond the picture limit or negative.
void CheckPictureSize(int64_t width, int64_t height);

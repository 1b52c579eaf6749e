// libjpeg behind C++: header reading and whole-picture decoding over bytes in memory.
// Platform-internal: for the JPEG graphic class and the JPEG bitmaps inside metafiles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class TBitmap;

struct TJpegHeader {
    int32_t Width = 0;
    int32_t Height = 0;
};

// Parses the header only. Raises EInvalidGraphic "JPEG error #N" with libjpeg's message code,
// or the picture-limit error for a header announcing too many pixels.
TJpegHeader ReadJpegHeader(const uint8_t* data, size_t size);

// What the pixels become. Picture: pf32bit for colour and CMYK files, pf8bit with a palette of
// at most 236 greys, Floyd-Steinberg dithered, for grayscale files. Paletted: as Picture, and
// colour files too get a palette of at most 236 colours (CMYK files stay pf32bit). TrueColor:
// pf32bit for every file, greys undithered, as a bitmap inside a metafile decodes.
enum class TJpegOutput { Picture, Paletted, TrueColor };

// Decodes every pixel straight into the rows of a new bitmap. Warnings end nothing (the first
// becomes our own, see Warn), so a truncated file yields what could be decoded and mid-grey below;
// scans past MaxJpegScans are ignored the same way. Raises as ReadJpegHeader does, and EOutOfResources when the bitmap
// cannot be allocated.
std::unique_ptr<TBitmap> DecodeJpeg(const uint8_t* data, size_t size, TJpegOutput output = TJpegOutput::Picture);

// Rewrites count pixels of C, M, Y, K bytes in place as B, G, R, 0xFF. Adobe's writers store the
// inks inverted (0 is full ink); without their marker, 0 means no ink.
void CmykToBgra(uint8_t* pixels, size_t count, bool adobeInverted);

// The most colours a paletted picture is quantised to.
constexpr int JpegPaletteColors = 236;

// The most scans read from one file. Progressive files from common writers have about ten, but
// each scan costs a walk over every block of the picture whether or not it carries data: at the
// picture limit a hundred empty scans take about three seconds on top of the decode itself.
constexpr int MaxJpegScans = 100;

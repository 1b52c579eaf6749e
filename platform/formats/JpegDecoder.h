// libjpeg behind C++: header reading and whole-picture decoding over bytes in memory.
// Platform-internal: for the JPEG graphic class and the JPEG bitmaps inside metafiles.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <functional>

struct TJpegHeader {
    int32_t Width = 0;
    int32_t Height = 0;
};

// Parses the header only. Raises EInvalidGraphic "JPEG error #N" with libjpeg's message code,
// or the picture-limit error for a header announcing too many pixels.
TJpegHeader ReadJpegHeader(const uint8_t* data, size_t size);

// What the pixels become. Picture: Format_RGB32 for colour and CMYK files, Format_Indexed8 with a
// palette of at most 236 greys, Floyd-Steinberg dithered, for grayscale files. Paletted: as
// Picture, and colour files too get a palette of at most 236 colours (CMYK files stay 32-bit).
// TrueColor: Format_RGB32 for every file, greys undithered, as a bitmap inside a metafile decodes.
enum class TJpegOutput { Picture, Paletted, TrueColor };

// Watches a decode on a worker thread. Progress is told the rows decoded so far and the rows in
// all, after each band of rows (at most a tenth of the picture); Cancelled is asked before each
// band, and true stops the decode with EAbort. Both are called on the decoding thread.
// PagesWanted, where set, is called on the helper thread that has the kernel fault in a large
// picture's pages, before it starts, and may hold it back: while the kernel fills pages for one
// thread, every other thread's mapping of memory waits, and the page faults behind it.
struct TDecodeWatch {
    std::function<void(int32_t done, int32_t total)> Progress;
    std::function<bool()> Cancelled;
    std::function<void()> PagesWanted;
};

// Decodes every pixel straight into the rows of a new image in pixel memory. Warnings end nothing
// (the first becomes our own, see Warn), so a truncated file yields what could be decoded and
// mid-grey below; scans past MaxJpegScans are ignored the same way. Raises as ReadJpegHeader does,
// and EOutOfResources when the image cannot be allocated.
QImage DecodeJpeg(const uint8_t* data, size_t size, TJpegOutput output = TJpegOutput::Picture,
                  const TDecodeWatch* watch = nullptr);

// A reduced picture by libjpeg's own scaling, for a quick look before the whole decode: the
// smallest of 1/8, 1/4, 1/2 and 1 of the picture whose sides are both at least minWidth and
// minHeight (or the whole picture), as Format_RGB32 with greys undithered. Raises as DecodeJpeg.
QImage DecodeJpegReduced(const uint8_t* data, size_t size, int32_t minWidth, int32_t minHeight);

// The quickest look for a preview: the eighth-size picture from the DC terms where
// DecodeJpegDcPreview takes the file (several times faster on a large photograph, whatever the
// sizes asked), DecodeJpegReduced's otherwise. Raises as DecodeJpegReduced.
QImage DecodeJpegPreview(const uint8_t* data, size_t size, int32_t minWidth, int32_t minHeight);

// Rewrites count pixels of C, M, Y, K bytes in place as B, G, R, 0xFF. Adobe's writers store the
// inks inverted (0 is full ink); without their marker, 0 means no ink.
void CmykToBgra(uint8_t* pixels, size_t count, bool adobeInverted);

// The most colours a paletted picture is quantised to.
constexpr int JpegPaletteColors = 236;

// The most scans read from one file. Progressive files from common writers have about ten, but
// each scan costs a walk over every block of the picture whether or not it carries data: at the
// picture limit a hundred empty scans take about three seconds on top of the decode itself.
constexpr int MaxJpegScans = 100;

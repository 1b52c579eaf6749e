#include "formats/PngDecoder.h"

#include "base/Boundary.h"
#include "base/PictureLimits.h"
#include "base/PixelMemory.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct TPngSource {
    const uint8_t* Data;
    size_t Size;
    size_t Pos;
};

// libpng's default handlers print to the terminal; these hand the message on as our own warning,
// which is dropped unless messages are requested, and an error then jumps back.
[[noreturn]] void SilentError(png_structp png, png_const_charp message)
{
    Warn("PNG", message);
    png_longjmp(png, 1);
}

void QuietWarning(png_structp, png_const_charp message)
{
    Warn("PNG", message);
}

// libpng sizes a chunk's buffer, and what a compressed chunk inflates to, from the length fields
// before it reads them; after every read the limit is what the stream has left (0 would lift it).
void LimitChunksToWhatIsLeft(png_structp png, const TPngSource& source)
{
    png_set_chunk_malloc_max(png, std::max<size_t>(source.Size - source.Pos, 1));
}

void ReadFromMemory(png_structp png, png_bytep out, size_t length)
{
    auto* source = static_cast<TPngSource*>(png_get_io_ptr(png));
    if (length > source->Size - source->Pos)
        png_error(png, "read past the end");
    std::memcpy(out, source->Data + source->Pos, length);
    source->Pos += length;
    LimitChunksToWhatIsLeft(png, *source);
}

// What the pixels need: IHDR, PLTE, tRNS, IDAT and IEND. Every other chunk, known or not, is
// skipped unread (libpng's list for a negative count), since this libpng only warns when a
// length passes the chunk limit and then allocates it all the same; no text, time, colour
// profile or private chunk takes memory.
void SkipUnusedChunks(png_structp png, int64_t maxPixels)
{
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    const int64_t side = std::min(MaxPictureSide, maxPixels);
    png_set_user_limits(png, static_cast<png_uint_32>(side), static_cast<png_uint_32>(side));
}

// The setjmp sits in these two small functions, which hold no object with a destructor.
bool ReadHeader(png_structp png, png_infop info, png_uint_32& width, png_uint_32& height)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    // Every layout becomes 8-bit BGRA, the bytes of Format_ARGB32 here: palettes and low-depth
    // greys expanded, tRNS to alpha, 16-bit samples rounded, opaque pictures given an opaque alpha.
    png_set_expand(png);
    png_set_bgr(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    return png_get_rowbytes(png, info) == size_t{width} * 4;
}

bool ReadRows(png_structp png, png_infop info, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

} // namespace

QImage DecodePng(const uint8_t* data, size_t size, int64_t maxPixels)
{
    maxPixels = std::min(maxPixels, PictureSizeCap());
    TPngSource source{data, size, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, SilentError, QuietWarning);
    if (!png)
        return QImage();
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return QImage();
    }
    png_set_read_fn(png, &source, ReadFromMemory);
    LimitChunksToWhatIsLeft(png, source);
    SkipUnusedChunks(png, maxPixels);
    png_uint_32 width = 0, height = 0;
    QImage image;
    if (ReadHeader(png, info, width, height) && width > 0 && height > 0 &&
        int64_t{width} * height <= maxPixels) {
        image = NewPixelImage(static_cast<int32_t>(width), static_cast<int32_t>(height), QImage::Format_ARGB32);
        if (!image.isNull()) {
            std::vector<png_bytep> rows(height);
            for (png_uint_32 y = 0; y < height; ++y)
                rows[y] = image.scanLine(static_cast<int>(y));
            if (!ReadRows(png, info, rows.data()))
                image = QImage();
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return image;
}

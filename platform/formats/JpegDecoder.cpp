#include "formats/JpegDecoder.h"
#include "formats/JpegDcPreview.h"

#include "base/Boundary.h"
#include "base/Messages.h"
#include "base/ParallelRows.h"
#include "base/PictureLimits.h"
#include "base/PixelMemory.h"
#include "base/SysUtils.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

// The bitmap's 32-bit pixels are 0xFFRRGGBB words; libjpeg writes them as bytes B, G, R, A.
static_assert(std::endian::native == std::endian::little, "BGRA bytes must form 0xAARRGGBB words");

namespace {

// libjpeg calls error_exit through the jpeg_error_mgr pointer; the jump buffer travels with it.
struct TErrorManager {
    jpeg_error_mgr Base;
    std::jmp_buf Jump;
    int Code;
};
static_assert(offsetof(TErrorManager, Base) == 0);

// Everything one decompression needs, as plain data: libjpeg may longjmp across the steps that
// use it, so nothing here may need a destructor.
struct TSession {
    jpeg_decompress_struct Info;
    TErrorManager Error;
    jpeg_progress_mgr Progress;
    const uint8_t* Data;
    unsigned long Size;
    JSAMPROW* Rows;
    JDIMENSION BandEnd;
    unsigned ScaleDenom;
    TJpegOutput Output;
    bool Cmyk;
    bool AdobeInverted;
    int Warnings;
    bool ScansCut;
    bool Alive;
};

[[noreturn]] void ErrorExit(j_common_ptr info)
{
    auto* error = reinterpret_cast<TErrorManager*>(info->err);
    error->Code = info->err->msg_code;
    std::longjmp(error->Jump, 1);
}

// Trace messages are dropped. Of the warnings (a truncated file among them) whether the pixel data
// gave any is kept, and the first is our own warning, as libjpeg's own handler prints only the
// first.
void EmitMessage(j_common_ptr common, int level)
{
    if (level >= 0 || ++static_cast<TSession*>(common->client_data)->Warnings > 1 || !MessagesRequested())
        return;
    char text[JMSG_LENGTH_MAX];
    common->err->format_message(common, text);
    Warn("JPEG", text);
}
void OutputMessage(j_common_ptr) {}

// A small file of many empty scans could keep the decoder busy for minutes (see MaxJpegScans).
// Past the cap the rest of the file is ignored, as if it ended there, so the picture shows what
// the scans before it held, like any truncated file.
void MonitorProgress(j_common_ptr common)
{
    auto* info = reinterpret_cast<j_decompress_ptr>(common);
    auto* s = static_cast<TSession*>(info->client_data);
    if (s->ScansCut || info->input_scan_number <= MaxJpegScans)
        return;
    // Called between two steps of the input, so the source may be swapped for an end of image.
    static const JOCTET EndOfImage[] = {0xFF, JPEG_EOI};
    info->src->next_input_byte = EndOfImage;
    info->src->bytes_in_buffer = sizeof EndOfImage;
    s->ScansCut = true;
    Warn("JPEG", "scans past the limit are ignored");
}

using TStep = void (*)(TSession&);

// The one place where a libjpeg error lands. It holds nothing with a destructor, and the steps
// it runs are plain calls into libjpeg, so the jump skips no C++ cleanup.
bool RunLibjpegStep(TSession& s, TStep step)
{
    if (setjmp(s.Error.Jump) != 0) {
        jpeg_destroy_decompress(&s.Info);
        s.Alive = false;
        return false;
    }
    step(s);
    return true;
}

void CreateAndReadHeader(TSession& s)
{
    s.Info.err = jpeg_std_error(&s.Error.Base);
    s.Error.Base.error_exit = ErrorExit;
    s.Error.Base.emit_message = EmitMessage;
    s.Error.Base.output_message = OutputMessage;
    // Creating the decompressor keeps the error manager and the client data but clears the rest,
    // the progress hook among it.
    s.Info.client_data = &s;
    s.Alive = true;
    jpeg_CreateDecompress(&s.Info, 62, sizeof s.Info);
    s.Progress.progress_monitor = MonitorProgress;
    s.Info.progress = &s.Progress;
    jpeg_mem_src(&s.Info, s.Data, s.Size);
    jpeg_read_header(&s.Info, TRUE);
}

void StartDecompress(TSession& s)
{
    jpeg_decompress_struct& info = s.Info;
    info.scale_num = 1;
    info.scale_denom = s.ScaleDenom;
    info.do_block_smoothing = TRUE;
    info.do_fancy_upsampling = TRUE;
    info.dct_method = JDCT_FLOAT;
    switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        if (s.Output == TJpegOutput::TrueColor) {
            info.out_color_space = JCS_EXT_BGRA;
            break;
        }
        // libjpeg quantises a single component in one pass whatever two_pass_quantize says.
        info.out_color_space = JCS_GRAYSCALE;
        info.quantize_colors = TRUE;
        info.desired_number_of_colors = JpegPaletteColors;
        info.dither_mode = JDITHER_FS;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        // libjpeg undoes YCCK itself; four bytes of ink per pixel fill the 32-bit rows exactly.
        info.out_color_space = JCS_CMYK;
        s.Cmyk = true;
        s.AdobeInverted = info.saw_Adobe_marker;
        break;
    default:
        if (s.Output == TJpegOutput::Paletted) {
            // The colour quantiser wants three components; two passes pick the best 236 colours.
            info.out_color_space = JCS_RGB;
            info.quantize_colors = TRUE;
            info.two_pass_quantize = TRUE;
            info.desired_number_of_colors = JpegPaletteColors;
            info.dither_mode = JDITHER_FS;
        } else {
            // BGRA rather than BGRX: only the A variant promises 0xFF in the fourth byte.
            info.out_color_space = JCS_EXT_BGRA;
        }
        break;
    }
    jpeg_calc_output_dimensions(&info);
    jpeg_start_decompress(&info);
}

void ReadScanlines(TSession& s)
{
    jpeg_decompress_struct& info = s.Info;
    const JDIMENSION end = s.BandEnd < info.output_height ? s.BandEnd : info.output_height;
    while (info.output_scanline < end) {
        const JDIMENSION first = info.output_scanline;
        const JDIMENSION got = jpeg_read_scanlines(&info, s.Rows + first, end - first);
        // A memory source never suspends; finishing early lets libjpeg report the shortfall.
        if (got == 0)
            break;
        if (s.Cmyk)
            for (JDIMENSION y = first; y < first + got; ++y)
                CmykToBgra(s.Rows[y], info.output_width, s.AdobeInverted);
    }
}

void FinishDecompress(TSession& s) { jpeg_finish_decompress(&s.Info); }

// Owns one session; the guarded steps report failure, and this side turns it into the exception.
class TDecompressor {
public:
    TDecompressor(const uint8_t* data, size_t size)
    {
        S.Data = data;
        S.ScaleDenom = 1;
        // jpeg_mem_src counts in unsigned long; an input beyond it reads as truncated.
        S.Size = size > ULONG_MAX ? ULONG_MAX : static_cast<unsigned long>(size);
    }
    TDecompressor(const TDecompressor&) = delete;
    TDecompressor& operator=(const TDecompressor&) = delete;
    ~TDecompressor()
    {
        if (S.Alive)
            jpeg_destroy_decompress(&S.Info);
    }

    void Run(TStep step)
    {
        if (!RunLibjpegStep(S, step))
            throw EInvalidGraphic(Format(Messages::JPEGError, S.Error.Code));
    }
    // Runs a step whose failure changes nothing for the caller.
    void RunIgnoringErrors(TStep step) { RunLibjpegStep(S, step); }

    TSession S{};
};

TJpegHeader CheckedHeader(const jpeg_decompress_struct& info)
{
    CheckPictureSize(info.image_width, info.image_height);
    return TJpegHeader{static_cast<int32_t>(info.image_width), static_cast<int32_t>(info.image_height)};
}

[[noreturn]] void ThrowOutOfMemory(int32_t width, int32_t height)
{
    throw EOutOfResources(Format(Messages::OutOfMemory, static_cast<long long>(width),
                                 static_cast<long long>(height)));
}

// Every row is written by the decoder, so the pixels start unfilled. Large pictures sit on huge
// pages where the kernel offers them: faulting in 4 KiB pages costs about half as much as the decode.
QImage NewUninitialisedImage(int32_t width, int32_t height, QImage::Format format)
{
    QImage image = NewPixelImage(width, height, format);
    if (image.isNull())
        ThrowOutOfMemory(width, height);
    return image;
}

// Reads the rows in bands, telling the watch of each and stopping when it asks; without a watch
// in one band. Rows missing from a truncated file end the loop early, for FinishDecompress to judge.
void ReadAllScanlines(TDecompressor& decompressor, const TDecodeWatch* watch)
{
    TSession& s = decompressor.S;
    const JDIMENSION height = s.Info.output_height;
    const JDIMENSION band = watch ? std::max<JDIMENSION>(1, std::min<JDIMENSION>(height / 10, 256)) : height;
    while (s.Info.output_scanline < height) {
        if (watch && watch->Cancelled && watch->Cancelled())
            throw EAbort(Messages::Aborted);
        const JDIMENSION before = s.Info.output_scanline;
        s.BandEnd = before + band;
        decompressor.Run(ReadScanlines);
        if (watch && watch->Progress)
            watch->Progress(static_cast<int32_t>(s.Info.output_scanline), static_cast<int32_t>(height));
        if (s.Info.output_scanline == before)
            break;
    }
}

QImage Decode(const uint8_t* data, size_t size, TJpegOutput output, unsigned scaleDenom, const TDecodeWatch* watch)
{
    TDecompressor decompressor(data, size);
    TSession& s = decompressor.S;
    s.Output = output;
    s.ScaleDenom = scaleDenom;
    decompressor.Run(CreateAndReadHeader);
    CheckedHeader(s.Info);
    decompressor.Run(StartDecompress);
    const TJpegHeader header{static_cast<int32_t>(s.Info.output_width), static_cast<int32_t>(s.Info.output_height)};

    const bool indexed = s.Info.quantize_colors != FALSE;
    QImage image = NewUninitialisedImage(header.Width, header.Height,
                                         indexed ? QImage::Format_Indexed8 : QImage::Format_RGB32);
    if (indexed) {
        QList<QRgb> table;
        const JSAMPARRAY map = s.Info.colormap;
        const bool grey = s.Info.out_color_components == 1;
        for (int i = 0; i < s.Info.actual_number_of_colors; ++i)
            table.push_back(grey ? qRgb(map[0][i], map[0][i], map[0][i]) : qRgb(map[0][i], map[1][i], map[2][i]));
        image.setColorTable(table);
    }
    std::vector<JSAMPROW> rows(static_cast<size_t>(header.Height));
    for (int32_t y = 0; y < header.Height; ++y)
        rows[static_cast<size_t>(y)] = image.scanLine(y);
    s.Rows = rows.data();
    // A pooled thread has the kernel fault in the new pages of a large picture while this one
    // decodes into them.
    const bool large = static_cast<uint64_t>(image.sizeInBytes()) >= HugePageBytes;
    ParallelRows(2, large ? 2 : 1, [&](int32_t part, int32_t) {
        if (part == 0) {
            ReadAllScanlines(decompressor, watch);
            return;
        }
        if (watch && watch->PagesWanted)
            watch->PagesWanted();
        PopulatePixels(image);
    });
    // Junk in place of the end-of-image marker fails only here, after every row came out clean;
    // such a picture is whole and is kept. After corrupt data, or with rows missing, it fails.
    if (s.Info.output_scanline == s.Info.output_height && s.Warnings == 0)
        decompressor.RunIgnoringErrors(FinishDecompress);
    else
        decompressor.Run(FinishDecompress);

    return image;
}

} // namespace

TJpegHeader ReadJpegHeader(const uint8_t* data, size_t size)
{
    TDecompressor decompressor(data, size);
    decompressor.Run(CreateAndReadHeader);
    return CheckedHeader(decompressor.S.Info);
}

QImage DecodeJpeg(const uint8_t* data, size_t size, TJpegOutput output, const TDecodeWatch* watch)
{
    return Decode(data, size, output, 1, watch);
}

QImage DecodeJpegReduced(const uint8_t* data, size_t size, int32_t minWidth, int32_t minHeight)
{
    const TJpegHeader header = ReadJpegHeader(data, size);
    // libjpeg rounds a scaled side up, so a side of n/d covers n when d divides it or not.
    unsigned denom = 8;
    const auto covers = [&](unsigned d) {
        return (header.Width + int64_t{d} - 1) / d >= minWidth && (header.Height + int64_t{d} - 1) / d >= minHeight;
    };
    while (denom > 1 && !covers(denom))
        denom /= 2;
    return Decode(data, size, TJpegOutput::TrueColor, denom, nullptr);
}

QImage DecodeJpegPreview(const uint8_t* data, size_t size, int32_t minWidth, int32_t minHeight)
{
    QImage preview = DecodeJpegDcPreview(data, size);
    return preview.isNull() ? DecodeJpegReduced(data, size, minWidth, minHeight) : preview;
}

void CmykToBgra(uint8_t* pixels, size_t count, bool adobeInverted)
{
    // Rounds ink products to the nearest level; no product of two bytes is an exact half.
    const auto scale = [](unsigned a, unsigned b) { return static_cast<uint8_t>((a * b + 127) / 255); };
    for (uint8_t* p = pixels; p != pixels + 4 * count; p += 4) {
        unsigned c = p[0], m = p[1], y = p[2], k = p[3];
        if (!adobeInverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        p[0] = scale(y, k);
        p[1] = scale(m, k);
        p[2] = scale(c, k);
        p[3] = 0xFF;
    }
}

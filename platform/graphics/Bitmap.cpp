#include "graphics/Bitmap.h"

#include "base/Messages.h"
#include "base/ParallelRows.h"
#include "base/PictureLimits.h"
#include "base/PixelMemory.h"
#include "base/SysUtils.h"
#include "formats/BmpReader.h"
#include "graphics/QtBridge.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <utility>

struct TBitmap::TImpl {
    // Format_RGB32 for pf32bit, Format_Indexed8 for pf8bit; null while either side is 0.
    // Reached through Ready() by anyone who reads or writes pixels.
    mutable QImage Image;
    // A new 32-bit image is white, but is only whitened when first used, and then only where the
    // first drawing does not cover it: a picture copied onto a new bitmap touches its memory once.
    mutable bool WhitePending = false;

    const QImage& Ready() const
    {
        if (WhitePending) {
            DetachPixelImage(Image);
            WhitePending = false;
            Image.fill(0xFFFFFFFFu);
        }
        return Image;
    }
    // For writing: shared pixels are copied first, into pixel memory rather than by Qt's detach.
    QImage& Ready()
    {
        DetachPixelImage(Image);
        static_cast<const TImpl&>(*this).Ready();
        return Image;
    }
};

namespace {

std::atomic<int64_t> LiveBitmaps{0};

// A new image of the bitmap's format. An 8-bit one is white at once; a 32-bit one is left for
// the caller to mark as waiting to be whitened.
QImage NewImage(int32_t width, int32_t height, TPixelFormat format)
{
    CheckPictureSize(width, height);
    QImage image = NewPixelImage(width, height, format == pf8bit ? QImage::Format_Indexed8 : QImage::Format_RGB32);
    if (image.isNull())
        throw EOutOfResources(Format(Messages::OutOfMemory, static_cast<long long>(width),
                                     static_cast<long long>(height)));
    if (format == pf8bit) {
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        image.fill(1);
    }
    return image;
}

// Fills with white what lies outside the area of the image (the area already clipped).
void WhitenOutside(QImage& image, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    const int w = image.width();
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        if (y < y0 || y >= y1) {
            std::fill(row, row + w, 0xFFFFFFFFu);
            continue;
        }
        std::fill(row, row + x0, 0xFFFFFFFFu);
        std::fill(row + x1, row + w, 0xFFFFFFFFu);
    }
}

// The source pixels that one destination pixel of a scaling averages.
struct TSpan {
    int32_t Begin;
    int32_t End;
};

// For destination indices first..last-1 of an extent: the source pixels whose centres each one
// covers, or the one under its centre where it covers none.
std::vector<TSpan> CoveredSpans(int64_t first, int64_t last, int64_t destExtent, int64_t sourceExtent)
{
    std::vector<TSpan> spans;
    spans.reserve(static_cast<size_t>(last - first));
    for (int64_t i = first; i < last; ++i) {
        TSpan span{FirstCoveredSource(i, destExtent, sourceExtent), FirstCoveredSource(i + 1, destExtent, sourceExtent)};
        if (span.Begin >= span.End) {
            span.Begin = NearestSourceIndex(i, destExtent, sourceExtent);
            span.End = span.Begin + 1;
        }
        spans.push_back(span);
    }
    return spans;
}

// Each target pixel the mean of its spans' pixels, rounded half up per channel. Target rows are
// independent of each other, so the result is the same however many threads share them.
template <typename Pixel>
void AverageInto(const QImage& image, Pixel pixel, const TSurface& target, int64_t x0, int64_t y0,
                 const std::vector<TSpan>& columns, const std::vector<TSpan>& rows)
{
    // Up to this many pixels, the channel sums fit the 16-bit lanes of one 32-bit word.
    constexpr int32_t LaneLimit = 256;
    const size_t n = columns.size();
    const int32_t parts = int64_t{image.width()} * image.height() >= (int64_t{1} << 20) ? ParallelRowsMaxParts() : 1;
    ParallelRows(static_cast<int32_t>(rows.size()), parts, [&](int32_t first, int32_t last) {
        std::vector<uint64_t> sums(n * 3);
        for (int32_t r = first; r < last; ++r) {
            std::fill(sums.begin(), sums.end(), 0);
            const TSpan down = rows[static_cast<size_t>(r)];
            for (int32_t sy = down.Begin; sy < down.End; ++sy) {
                const uchar* in = image.constScanLine(sy);
                for (size_t k = 0; k < n; ++k) {
                    uint64_t* sum = &sums[3 * k];
                    for (int32_t sx = columns[k].Begin; sx < columns[k].End;) {
                        const int32_t stop = std::min(columns[k].End, sx + LaneLimit);
                        uint32_t redBlue = 0, green = 0;
                        for (; sx < stop; ++sx) {
                            const uint32_t p = pixel(in, sx);
                            redBlue += p & 0x00FF00FFu;
                            green += p & 0x0000FF00u;
                        }
                        sum[0] += redBlue & 0xFFFFu;
                        sum[1] += green >> 8;
                        sum[2] += redBlue >> 16;
                    }
                }
            }
            uint32_t* out = target.Row(static_cast<int32_t>(y0 + r)) + x0;
            for (size_t k = 0; k < n; ++k) {
                const uint64_t count = uint64_t(down.End - down.Begin) * uint64_t(columns[k].End - columns[k].Begin);
                const uint64_t* sum = &sums[3 * k];
                const auto mean = [count](uint64_t total) { return static_cast<uint32_t>((total + count / 2) / count); };
                out[k] = 0xFF000000u | mean(sum[2]) << 16 | mean(sum[1]) << 8 | mean(sum[0]);
            }
        }
    });
}

// A drawing shares its rows among the pool's threads when each gets enough work to be worth
// waking it for: a reduction of a picture larger than the caches waits on memory for every pixel
// it reads, a copy of a large area on the faults of its new pages.
bool WorthSharingRows(bool stretch, int64_t sourceBytes, int64_t pixels)
{
    if (stretch)
        return sourceBytes >= (int64_t{16} << 20) && pixels >= 32768;
    return pixels * 4 >= (int64_t{8} << 20);
}

} // namespace

const QImage& BitmapImage(const TBitmap& bitmap)
{
    return std::as_const(*bitmap.FImpl).Ready();
}

void SetBitmapImage(TBitmap& bitmap, QImage image)
{
    if (!image.isNull() && image.format() != QImage::Format_Indexed8 && image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    bitmap.FPixelFormat = image.format() == QImage::Format_Indexed8 ? pf8bit : pf32bit;
    bitmap.FWidth = image.width();
    bitmap.FHeight = image.height();
    bitmap.FImpl->Image = std::move(image);
    bitmap.FImpl->WhitePending = false;
}

TBitmap::TBitmap() : FImpl(std::make_unique<TImpl>())
{
    ++LiveBitmaps;
}

TBitmap::~TBitmap()
{
    --LiveBitmaps;
}

int64_t TBitmap::LiveCount()
{
    return LiveBitmaps.load();
}

void TBitmap::SetWidth(int32_t value)
{
    Resize(value, FHeight);
}

void TBitmap::SetHeight(int32_t value)
{
    Resize(FWidth, value);
}

void TBitmap::SetSize(int32_t width, int32_t height)
{
    Resize(width, height);
}

void TBitmap::Resize(int32_t width, int32_t height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == FWidth && height == FHeight)
        return;
    QImage& image = FImpl->Image;
    if (width > 0 && height > 0) {
        if (image.width() != width || image.height() != height) {
            QImage fresh = NewImage(width, height, FPixelFormat);
            bool pending = FPixelFormat == pf32bit;
            if (!image.isNull() && !FImpl->WhitePending) {
                // The pixels that still fit are kept; only the new ones become white.
                const int w = std::min(width, image.width());
                const int h = std::min(height, image.height());
                if (FPixelFormat == pf8bit)
                    fresh.setColorTable(image.colorTable());
                else
                    WhitenOutside(fresh, 0, 0, w, h);
                pending = false;
                const size_t bytes = static_cast<size_t>(w) * (FPixelFormat == pf8bit ? 1 : 4);
                for (int y = 0; y < h; ++y)
                    std::memcpy(fresh.scanLine(y), image.constScanLine(y), bytes);
            }
            image = std::move(fresh);
            FImpl->WhitePending = pending;
        }
    } else {
        image = QImage();
        FImpl->WhitePending = false;
    }
    FWidth = width;
    FHeight = height;
    Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat value)
{
    if (value == FPixelFormat)
        return;
    FPixelFormat = value;
    // Read, not written: the conversion makes new pixels, so shared ones need no copy first.
    std::as_const(*FImpl).Ready();
    QImage& image = FImpl->Image;
    if (!image.isNull()) {
        if (value == pf32bit) {
            image = image.convertToFormat(QImage::Format_RGB32);
        } else {
            image = image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
        }
        if (image.isNull())
            throw EOutOfResources(Format(Messages::OutOfMemory, static_cast<long long>(FWidth),
                                         static_cast<long long>(FHeight)));
    }
    Changed();
}

std::vector<uint32_t> TBitmap::PaletteColors() const
{
    std::vector<uint32_t> colors;
    if (FPixelFormat == pf8bit)
        for (QRgb c : FImpl->Image.colorTable())
            colors.push_back(c & 0xFFFFFFu);
    return colors;
}

void TBitmap::SetPaletteColors(const std::vector<uint32_t>& colors)
{
    QList<QRgb> table;
    for (size_t i = 0; i < colors.size() && i < 256; ++i)
        table.push_back(0xFF000000u | colors[i]);
    if (FPixelFormat == pf8bit && !FImpl->Image.isNull()) {
        DetachPixelImage(FImpl->Image);
        FImpl->Image.setColorTable(table);
    }
    Changed();
}

uintptr_t TBitmap::Palette() const
{
    // The image's identity stands for the palette handle.
    if (FPixelFormat == pf8bit && !FImpl->Image.isNull() && FImpl->Image.colorCount() > 0)
        return static_cast<uintptr_t>(FImpl->Image.cacheKey());
    return 0;
}

TCanvas& TBitmap::Canvas()
{
    if (!FCanvas)
        FCanvas = std::make_unique<TCanvas>(this);
    return *FCanvas;
}

TSurface TBitmap::AcquireSurface()
{
    if (FPixelFormat == pf8bit)
        SetPixelFormat(pf32bit);
    QImage& image = FImpl->Ready();
    if (image.isNull())
        return TSurface{};
    uchar* bits = image.bits(); // detaches shared pixels
    return TSurface{reinterpret_cast<uint32_t*>(bits), image.width(), image.height(),
                    static_cast<ptrdiff_t>(image.bytesPerLine() / 4), TDeviceGrid{}};
}

TSurface TBitmap::AcquireSurfaceFor(const TRect& area)
{
    if (FImpl->WhitePending && FPixelFormat == pf32bit && !FImpl->Image.isNull()) {
        QImage& image = FImpl->Image;
        const int64_t x0 = std::clamp<int64_t>(area.Left, 0, image.width());
        const int64_t y0 = std::clamp<int64_t>(area.Top, 0, image.height());
        const int64_t x1 = std::clamp<int64_t>(area.Right, x0, image.width());
        const int64_t y1 = std::clamp<int64_t>(area.Bottom, y0, image.height());
        DetachPixelImage(image);
        WhitenOutside(image, x0, y0, x1, y1);
        FImpl->WhitePending = false;
    }
    return AcquireSurface();
}

uint32_t* TBitmap::ScanLine32(int32_t y)
{
    return reinterpret_cast<uint32_t*>(FImpl->Ready().scanLine(y));
}

uint8_t* TBitmap::ScanLine8(int32_t y)
{
    return FImpl->Ready().scanLine(y);
}

const uint32_t* TBitmap::ConstScanLine32(int32_t y) const
{
    return reinterpret_cast<const uint32_t*>(std::as_const(*FImpl).Ready().constScanLine(y));
}

const uint8_t* TBitmap::ConstScanLine8(int32_t y) const
{
    return std::as_const(*FImpl).Ready().constScanLine(y);
}

ptrdiff_t TBitmap::BytesPerLine() const
{
    return FImpl->Image.bytesPerLine();
}

uint32_t TBitmap::PixelRGB(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight || FImpl->Image.isNull())
        return 0;
    return std::as_const(*FImpl).Ready().pixel(x, y) & 0xFFFFFFu;
}

const TBitmap* TBitmap::OpaquePixels()
{
    if (Transparent() || FImpl->Image.isNull())
        return nullptr;
    if (FPixelFormat != pf32bit)
        return nullptr;
    return this;
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect)
{
    const QImage& image = std::as_const(*FImpl).Ready();
    if (image.isNull())
        return;
    // In the target's device pixels: a bitmap of the device rectangle's size lands one to one.
    const TRect device = canvas.DeviceRect(rect);
    const int64_t dw = int64_t{device.Right} - device.Left;
    const int64_t dh = int64_t{device.Bottom} - device.Top;
    if (dw <= 0 || dh <= 0)
        return;
    // A transparent bitmap leaves the pixels of its bottom-left colour untouched; anything else
    // covers its whole rectangle, so the target need not prepare what lies beneath.
    const bool keyed = Transparent();
    const TSurface target = keyed ? canvas.Surface() : canvas.SurfaceFor(device);
    if (target.Empty())
        return;
    int64_t x0 = device.Left, y0 = device.Top, x1 = int64_t{device.Left} + dw, y1 = int64_t{device.Top} + dh;
    if (!target.Clip(x0, y0, x1, y1))
        return;
    const bool stretch = dw != FWidth || dh != FHeight;
    const bool indexed = FPixelFormat == pf8bit;
    const uint32_t key = 0xFF000000u | PixelRGB(0, FHeight - 1);
    uint32_t lut[256];
    std::fill(std::begin(lut), std::end(lut), 0xFF000000u);
    if (indexed) {
        const QList<QRgb> table = image.colorTable();
        for (int i = 0; i < table.size() && i < 256; ++i)
            lut[i] = 0xFF000000u | table[i];
    }
    const TRect drawn = target.Grid.Cover(
        Rect(static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1), static_cast<int32_t>(y1)));
    if (stretch && !keyed && canvas.StretchMode() == smAverage) {
        const std::vector<TSpan> columns = CoveredSpans(x0 - device.Left, x1 - device.Left, dw, FWidth);
        const std::vector<TSpan> rows = CoveredSpans(y0 - device.Top, y1 - device.Top, dh, FHeight);
        if (indexed)
            AverageInto(image, [&lut](const uchar* in, int32_t x) { return lut[in[x]]; }, target, x0, y0, columns, rows);
        else
            AverageInto(image, [](const uchar* in, int32_t x) { return reinterpret_cast<const uint32_t*>(in)[x]; },
                        target, x0, y0, columns, rows);
        canvas.Changed(drawn);
        return;
    }
    // Source columns once for the whole drawing; every row then runs through the same table.
    const size_t n = static_cast<size_t>(x1 - x0);
    std::vector<int32_t> columns(n);
    for (size_t i = 0; i < n; ++i) {
        const int64_t x = x0 + static_cast<int64_t>(i);
        columns[i] = stretch ? NearestSourceIndex(x - device.Left, dw, FWidth) : static_cast<int32_t>(x - device.Left);
    }
    const int32_t* column = columns.data();
    // A row needs nothing drawn before it but the row above within the same range.
    const auto drawRows = [&](int64_t first, int64_t last) {
        int32_t previousRow = -1;
        const uint32_t* previousOut = nullptr;
        for (int64_t y = first; y < last; ++y) {
            const int32_t sy = stretch ? NearestSourceIndex(y - device.Top, dh, FHeight) : static_cast<int32_t>(y - device.Top);
            uint32_t* out = target.Row(static_cast<int32_t>(y)) + x0;
            if (!keyed && sy == previousRow) {
                // An enlarged row repeats the one above it.
                std::memcpy(out, previousOut, n * 4);
                continue;
            }
            if (indexed) {
                const uint8_t* in = image.constScanLine(sy);
                if (keyed) {
                    for (size_t i = 0; i < n; ++i)
                        if (const uint32_t p = lut[in[column[i]]]; p != key)
                            out[i] = p;
                } else {
                    for (size_t i = 0; i < n; ++i)
                        out[i] = lut[in[column[i]]];
                }
            } else {
                const uint32_t* in = reinterpret_cast<const uint32_t*>(image.constScanLine(sy));
                if (keyed) {
                    for (size_t i = 0; i < n; ++i)
                        if (const uint32_t p = in[column[i]] | 0xFF000000u; p != key)
                            out[i] = p;
                } else if (!stretch) {
                    std::memcpy(out, in + column[0], n * 4);
                } else {
                    // A reduction reads one pixel here and there from rows far apart, so the loads
                    // wait on memory; asking for the next row's pixels meanwhile overlaps the waits.
                    const int64_t ny = y + 1 < y1 ? NearestSourceIndex(y + 1 - device.Top, dh, FHeight) : sy;
                    const uint32_t* next = reinterpret_cast<const uint32_t*>(image.constScanLine(static_cast<int>(ny)));
                    for (size_t i = 0; i < n; ++i) {
                        __builtin_prefetch(next + column[i]);
                        out[i] = in[column[i]] | 0xFF000000u;
                    }
                }
            }
            previousRow = sy;
            previousOut = out;
        }
    };
    const int64_t sourceBytes = int64_t{FWidth} * FHeight * (indexed ? 1 : 4);
    const bool shared = WorthSharingRows(stretch, sourceBytes, static_cast<int64_t>(n) * (y1 - y0));
    ParallelRows(static_cast<int32_t>(y1 - y0), shared ? ParallelRowsMaxParts() : 1,
                 [&](int32_t first, int32_t last) { drawRows(y0 + first, y0 + last); });
    canvas.Changed(drawn);
}

namespace {

// Half strength of opaque pixels; in and out may be the same.
void HalveSpan(uint32_t* out, const uint32_t* in, int64_t count)
{
    for (int64_t i = 0; i < count; ++i)
        out[i] = ((in[i] >> 1) & 0x007F7F7Fu) | 0xFF000000u;
}

// Rows y0..y1 of columns x0..x1, each through body(y, litFrom, litTo) with the lit columns of that
// row clipped to x0..x1 (an empty range on rows outside lit); large areas are split over the pool.
template <class TBody>
void ForShadedRows(int64_t x0, int64_t y0, int64_t x1, int64_t y1, const TRect& lit, const TBody& body)
{
    const int64_t litLeft = std::clamp<int64_t>(lit.Left, x0, x1);
    const int64_t litRight = std::clamp<int64_t>(lit.Right, litLeft, x1);
    const int64_t litTop = lit.Top, litBottom = lit.Bottom;
    const int32_t rows = static_cast<int32_t>(y1 - y0);
    const int32_t parts = (x1 - x0) * (y1 - y0) >= (int64_t{1} << 20) ? ParallelRowsMaxParts() : 1;
    ParallelRows(rows, parts, [&](int32_t first, int32_t last) {
        for (int64_t y = y0 + first; y < y0 + last; ++y) {
            const bool litRow = y >= litTop && y < litBottom;
            body(y, litRow ? litLeft : x1, litRow ? litRight : x1);
        }
    });
}

} // namespace

void TBitmap::DrawShaded(TCanvas& canvas, const TRect& rect, const TRect& lit)
{
    const QImage& image = std::as_const(*FImpl).Ready();
    if (image.isNull() || FWidth <= 0 || FHeight <= 0)
        return;
    // In the target's device pixels, where Draw puts the bitmap.
    const TRect device = canvas.DeviceRect(rect);
    const bool direct = !Transparent() && FPixelFormat == pf32bit && int64_t{device.Right} - device.Left == FWidth &&
                        int64_t{device.Bottom} - device.Top == FHeight;
    // Anything but plain 32-bit pixels at their own size draws as usual and is then shaded where it lies.
    if (!direct)
        Draw(canvas, rect);
    const TSurface target = direct ? canvas.SurfaceFor(device) : canvas.Surface();
    if (target.Empty())
        return;
    int64_t x0 = device.Left, y0 = device.Top, x1 = device.Right, y1 = device.Bottom;
    if (!target.Clip(x0, y0, x1, y1))
        return;
    ForShadedRows(x0, y0, x1, y1, canvas.DeviceRect(lit), [&](int64_t row, int64_t litFrom, int64_t litTo) {
        uint32_t* out = target.Row(static_cast<int32_t>(row));
        // Source column of target column c: c - device.Left in the bitmap's row, or c itself in place.
        const uint32_t* in =
            direct ? reinterpret_cast<const uint32_t*>(image.constScanLine(static_cast<int>(row - device.Top))) : out;
        const int64_t shift = direct ? -int64_t{device.Left} : 0;
        HalveSpan(out + x0, in + x0 + shift, litFrom - x0);
        if (direct)
            std::memcpy(out + litFrom, in + litFrom + shift, static_cast<size_t>(litTo - litFrom) * 4);
        HalveSpan(out + litTo, in + litTo + shift, x1 - litTo);
    });
    canvas.Changed(target.Grid.Cover(Rect(static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                                          static_cast<int32_t>(y1))));
}

void TBitmap::LoadFromBytes(const uint8_t* data, size_t size)
{
    QImage image = ReadBmpImage(data, size);
    SetBitmapImage(*this, std::move(image));
    Changed();
}

void TBitmap::Assign(const TGraphic& source)
{
    if (&source == this)
        return;
    if (const auto* bitmap = dynamic_cast<const TBitmap*>(&source)) {
        // Pixels are shared until one side writes.
        FImpl->Image = bitmap->FImpl->Image;
        FImpl->WhitePending = bitmap->FImpl->WhitePending;
        FPixelFormat = bitmap->FPixelFormat;
        FWidth = bitmap->FWidth;
        FHeight = bitmap->FHeight;
        CopyCommonFrom(source);
        Changed();
        return;
    }
    // Any other graphic is drawn at its own size onto white.
    TBitmap copy;
    copy.SetHeight(source.Height());
    copy.SetWidth(source.Width());
    if (!source.Empty())
        const_cast<TGraphic&>(source).Draw(copy.Canvas(), Rect(0, 0, source.Width(), source.Height()));
    FImpl->Image = copy.FImpl->Image;
    FImpl->WhitePending = copy.FImpl->WhitePending;
    FPixelFormat = pf32bit;
    FWidth = copy.FWidth;
    FHeight = copy.FHeight;
    Changed();
}

std::unique_ptr<TGraphic> TBitmap::Clone() const
{
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(*this);
    return copy;
}

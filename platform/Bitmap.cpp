/*
 * Holds a picture as a QImage in one of two layouts, 8-bit indexes with a colour table or 32-bit
 * RGB32, and draws it onto canvases. Size and pixel format are kept in fields beside the image;
 * drawing and pixel lookup rely on them, so code that replaces the image must update them too.
 * Loading, resizing and assigning end in Changed. AcquireSurface gives out writable 32-bit pixels,
 * while Draw reads either layout, clipping to the target and scaling by nearest source pixel.
 */
#include "Bitmap.h"

#include "BmpReader.h"
#include "Messages.h"
#include "QtBridge.h"
#include "SysUtils.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// Atomic, so the count stays right when bitmaps are created and destroyed on different threads.
std::atomic<int64_t> LiveBitmaps{0};

// The size is checked before anything is allocated. QImage reports a failed allocation as a null
// image, which becomes EOutOfResources here.
QImage NewWhiteImage(int32_t width, int32_t height, TPixelFormat format)
{
    CheckPictureSize(width, height);
    if (format == pf8bit) {
        QImage image(width, height, QImage::Format_Indexed8);
        if (image.isNull())
            throw EOutOfResources(Format(Messages::OutOfMemory, static_cast<long long>(width),
                                         static_cast<long long>(height)));
        // Index 0 is black and index 1 white, so filling with 1 gives a white picture.
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        image.fill(1);
        return image;
    }
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        throw EOutOfResources(Format(Messages::OutOfMemory, static_cast<long long>(width),
                                     static_cast<long long>(height)));
    image.fill(0xFFFFFFFFu);
    return image;
}

} // namespace

// Any format other than the two layouts becomes RGB32. A null image leaves a 0 by 0 bitmap marked
// pf32bit. Changed is not called here; that is left to the caller.
void SetBitmapImage(TBitmap& bitmap, QImage image)
{
    if (!image.isNull() && image.format() != QImage::Format_Indexed8 && image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    bitmap.FPixelFormat = image.format() == QImage::Format_Indexed8 ? pf8bit : pf32bit;
    bitmap.FWidth = image.width();
    bitmap.FHeight = image.height();
    // The move comes last because the lines above still read the image's format and size.
    bitmap.FImpl->Image = std::move(image);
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
    // While the height is still 0 this only records the width; pixels are allocated once both
    // sides are positive.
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

// Negative sizes count as 0. The overlap with the old picture is kept at the top left: going from
// 10 by 10 to 20 by 5 keeps 10 by 5 pixels.
void TBitmap::Resize(int32_t width, int32_t height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == FWidth && height == FHeight)
        return;
    QImage& image = FImpl->Image;
    if (width > 0 && height > 0) {
        if (image.width() != width || image.height() != height) {
            QImage fresh = NewWhiteImage(width, height, FPixelFormat);
            if (!image.isNull()) {
                const int w = std::min(width, image.width());
                const int h = std::min(height, image.height());
                if (FPixelFormat == pf8bit)
                    fresh.setColorTable(image.colorTable());
                const size_t bytes = static_cast<size_t>(w) * (FPixelFormat == pf8bit ? 1 : 4);
                // Rows are copied one by one because QImage pads each to a multiple of 4 bytes, so
                // old and new strides can differ.
                for (int y = 0; y < h; ++y)
                    std::memcpy(fresh.scanLine(y), image.constScanLine(y), bytes);
            }
            image = std::move(fresh);
        }
    } else {
        // One side may still be positive here, so a nonzero FWidth or FHeight does not prove that
        // there are pixels.
        image = QImage();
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
    // Entries past 256 are dropped, since a byte cannot index them, and each colour is made
    // opaque.
    for (size_t i = 0; i < colors.size() && i < 256; ++i)
        table.push_back(0xFF000000u | colors[i]);
    if (FPixelFormat == pf8bit && !FImpl->Image.isNull())
        FImpl->Image.setColorTable(table);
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
    // Created on first use, owned by the bitmap and pointing back to it.
    if (!FCanvas)
        FCanvas = std::make_unique<TCanvas>(this);
    return *FCanvas;
}

TSurface TBitmap::AcquireSurface()
{
    // A surface holds 32-bit pixels only, so asking for one converts an indexed bitmap for good.
    if (FPixelFormat == pf8bit)
        SetPixelFormat(pf32bit);
    QImage& image = FImpl->Image;
    if (image.isNull())
        return TSurface{};
    uchar* bits = image.bits(); // detaches shared pixels
    // The stride is counted in pixels, not bytes. The pointer holds only until the image is
    // replaced, for example by a resize.
    return TSurface{reinterpret_cast<uint32_t*>(bits), image.width(), image.height(),
                    static_cast<ptrdiff_t>(image.bytesPerLine() / 4)};
}

uint32_t* TBitmap::ScanLine32(int32_t y)
{
    // Neither the format nor y is checked: the bitmap must be pf32bit and y within its rows. The
    // non-const scanLine also detaches pixels shared with a copy.
    return reinterpret_cast<uint32_t*>(FImpl->Image.scanLine(y));
}

uint8_t* TBitmap::ScanLine8(int32_t y)
{
    return FImpl->Image.scanLine(y);
}

const uint32_t* TBitmap::ConstScanLine32(int32_t y) const
{
    return reinterpret_cast<const uint32_t*>(FImpl->Image.constScanLine(y));
}

const uint8_t* TBitmap::ConstScanLine8(int32_t y) const
{
    return FImpl->Image.constScanLine(y);
}

ptrdiff_t TBitmap::BytesPerLine() const
{
    return FImpl->Image.bytesPerLine();
}

uint32_t TBitmap::PixelRGB(int32_t x, int32_t y) const
{
    // Outside the picture the result is 0, the same value as a black pixel.
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight || FImpl->Image.isNull())
        return 0;
    return FImpl->Image.pixel(x, y) & 0xFFFFFFu;
}

const TBitmap* TBitmap::OpaquePixels()
{
    if (Transparent() || FImpl->Image.isNull())
        return nullptr;
    // Indexed rows hold palette indexes rather than colours, so they do not qualify.
    if (FPixelFormat != pf32bit)
        return nullptr;
    return this;
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect)
{
    const QImage& image = FImpl->Image;
    if (image.isNull())
        return;
    const TSurface target = canvas.Surface();
    if (target.Empty())
        return;
    // Computed in 64 bits, since Right - Left can overflow 32 bits for extreme rectangles.
    const int64_t dw = int64_t{rect.Right} - rect.Left;
    const int64_t dh = int64_t{rect.Bottom} - rect.Top;
    if (dw <= 0 || dh <= 0)
        return;
    // Clips to the target: with Left -5, a width of 20 and a target 10 wide, x runs from 0 to 9
    // and, unscaled, reads source columns 5 to 14.
    const int64_t x0 = std::max<int64_t>(rect.Left, 0);
    const int64_t y0 = std::max<int64_t>(rect.Top, 0);
    const int64_t x1 = std::min<int64_t>(int64_t{rect.Left} + dw, target.Width);
    const int64_t y1 = std::min<int64_t>(int64_t{rect.Top} + dh, target.Height);
    if (x0 >= x1 || y0 >= y1)
        return;
    const bool stretch = dw != FWidth || dh != FHeight;
    const bool indexed = FPixelFormat == pf8bit;
    // A transparent bitmap leaves the pixels of its bottom-left colour untouched.
    const bool keyed = Transparent();
    // The key is a colour, not an index, so every palette entry of that colour is left out.
    const uint32_t key = 0xFF000000u | PixelRGB(0, FHeight - 1);
    const QList<QRgb> table = indexed ? image.colorTable() : QList<QRgb>();
    // All 256 entries start as opaque black, so a pixel byte beyond a short colour table still
    // reads a valid entry.
    std::vector<uint32_t> lut(256, 0xFF000000u);
    for (int i = 0; i < table.size() && i < 256; ++i)
        lut[static_cast<size_t>(i)] = 0xFF000000u | table[i];
    // The source column for each target column is worked out once and reused for every row.
    std::vector<int32_t> columns(static_cast<size_t>(x1 - x0));
    for (int64_t x = x0; x < x1; ++x)
        columns[static_cast<size_t>(x - x0)] =
            stretch ? NearestSourceIndex(x - rect.Left, dw, FWidth) : static_cast<int32_t>(x - rect.Left);
    for (int64_t y = y0; y < y1; ++y) {
        const int32_t sy = stretch ? NearestSourceIndex(y - rect.Top, dh, FHeight) : static_cast<int32_t>(y - rect.Top);
        uint32_t* out = target.Row(static_cast<int32_t>(y)) + x0;
        const size_t n = columns.size();
        if (indexed) {
            const uint8_t* in = image.constScanLine(sy);
            for (size_t i = 0; i < n; ++i) {
                const uint32_t p = lut[in[columns[i]]];
                if (!keyed || p != key)
                    out[i] = p;
            }
        } else {
            const uint32_t* in = reinterpret_cast<const uint32_t*>(image.constScanLine(sy));
            if (!stretch && !keyed) {
                // Unscaled columns are consecutive, so one copy starting at the first visible
                // column covers the row.
                std::memcpy(out, in + columns[0], n * 4);
                continue;
            }
            for (size_t i = 0; i < n; ++i) {
                // The top byte is forced to 0xFF to match how the key was built; otherwise equal
                // colours could compare as different.
                const uint32_t p = in[columns[i]] | 0xFF000000u;
                if (!keyed || p != key)
                    out[i] = p;
            }
        }
    }
    canvas.Changed(Rect(static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                        static_cast<int32_t>(y1)));
}

void TBitmap::LoadFromBytes(const uint8_t* data, size_t size)
{
    // Read into a local first: if the reader throws, the bitmap keeps its old picture.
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
    // Draw is not const, hence the cast; an empty source is not drawn at all.
    if (!source.Empty())
        const_cast<TGraphic&>(source).Draw(copy.Canvas(), Rect(0, 0, source.Width(), source.Height()));
    FImpl->Image = copy.FImpl->Image;
    FPixelFormat = pf32bit;
    FWidth = copy.FWidth;
    FHeight = copy.FHeight;
    Changed();
}

std::unique_ptr<TGraphic> TBitmap::Clone() const
{
    // Going through Assign, the clone shares pixels at first and makes its own canvas when asked.
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(*this);
    return copy;
}

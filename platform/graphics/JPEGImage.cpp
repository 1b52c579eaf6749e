#include "graphics/JPEGImage.h"

#include "base/Messages.h"
#include "base/PixelMemory.h"
#include "base/SysUtils.h"
#include "formats/ExifOrientation.h"
#include "formats/JpegDecoder.h"
#include "graphics/Bitmap.h"
#include "graphics/QtBridge.h"

#include <QGuiApplication>
#include <QScreen>

#include <optional>
#include <string>
#include <vector>

namespace {

// A display of 256 colours or fewer shows colour pictures through a palette of their own too.
bool DisplayIsPaletted()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen && screen->depth() <= 8;
}

} // namespace

// Shared by every copy: the bytes never change after loading, and whichever copy decodes first
// decodes for all of them. Copies that differ in AutoOrient hold different ones over the same bytes.
struct TJPEGImage::TImpl {
    std::shared_ptr<const std::vector<uint8_t>> Bytes;
    // As stored in the file.
    int32_t Width = 0;
    int32_t Height = 0;
    // What the pixels get when decoded: ExifUpright unless AutoOrient found another.
    int32_t Orientation = ExifUpright;
    std::unique_ptr<TBitmap> Pixels;
    // A broken scan stays broken; remembering the message spares a full decode at every paint.
    std::optional<std::string> DecodeError;
};

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

int32_t TJPEGImage::Width() const
{
    if (!FImpl)
        return 0;
    return OrientationSwapsSides(FImpl->Orientation) ? FImpl->Height : FImpl->Width;
}

int32_t TJPEGImage::Height() const
{
    if (!FImpl)
        return 0;
    return OrientationSwapsSides(FImpl->Orientation) ? FImpl->Width : FImpl->Height;
}

void TJPEGImage::SetAutoOrient(bool value)
{
    if (value == FAutoOrient)
        return;
    FAutoOrient = value;
    if (!FImpl)
        return;
    const std::vector<uint8_t>& bytes = *FImpl->Bytes;
    const int32_t orientation = value ? JpegExifOrientation(bytes.data(), bytes.size()) : ExifUpright;
    if (orientation == FImpl->Orientation)
        return;
    auto impl = std::make_shared<TImpl>();
    impl->Bytes = FImpl->Bytes;
    impl->Width = FImpl->Width;
    impl->Height = FImpl->Height;
    impl->Orientation = orientation;
    FImpl = std::move(impl);
    SetPaletteModified(false);
    Changed();
}

uintptr_t TJPEGImage::Palette() const
{
    return FImpl && FImpl->Pixels ? FImpl->Pixels->Palette() : 0;
}

void TJPEGImage::DecodePixels()
{
    DecodePixels(nullptr, DisplayIsPaletted());
}

void TJPEGImage::DecodePixels(const TDecodeWatch* watch, bool palettedDisplay)
{
    if (!FImpl || FImpl->Pixels)
        return;
    if (FImpl->DecodeError)
        throw EInvalidGraphic(*FImpl->DecodeError);
    try {
        const TJpegOutput output = palettedDisplay ? TJpegOutput::Paletted : TJpegOutput::Picture;
        QImage image = DecodeJpeg(FImpl->Bytes->data(), FImpl->Bytes->size(), output, watch);
        OrientImage(image, FImpl->Orientation);
        auto pixels = std::make_unique<TBitmap>();
        SetBitmapImage(*pixels, std::move(image));
        FImpl->Pixels = std::move(pixels);
    } catch (const EInvalidGraphic& e) {
        FImpl->DecodeError = e.Message();
        throw;
    }
    if (FImpl->Pixels->Palette() != 0) {
        SetPaletteModified(true);
        Changed();
    }
}

const TBitmap* TJPEGImage::DecodedBitmap() const
{
    return FImpl ? FImpl->Pixels.get() : nullptr;
}

void TJPEGImage::Draw(TCanvas& canvas, const TRect& rect)
{
    if (Empty())
        return;
    DecodePixels();
    FImpl->Pixels->Draw(canvas, rect);
}

void TJPEGImage::LoadFromBytes(const uint8_t* data, size_t size)
{
    auto impl = std::make_shared<TImpl>();
    const TJpegHeader header = ReadJpegHeader(data, size);
    // Huge pages for a large file, as for pixels: the decoder reads it once from end to end.
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    bytes->reserve(size);
    AdviseHugePages(bytes->data(), size);
    bytes->assign(data, data + size);
    impl->Bytes = std::move(bytes);
    impl->Width = header.Width;
    impl->Height = header.Height;
    if (FAutoOrient)
        impl->Orientation = JpegExifOrientation(data, size);
    FImpl = std::move(impl);
    SetPaletteModified(false);
    Changed();
}

void TJPEGImage::ShareFrom(const TJPEGImage& source)
{
    FImpl = source.FImpl;
    FAutoOrient = source.FAutoOrient;
    CopyCommonFrom(source);
    // The palette is new to whoever holds this copy.
    SetPaletteModified(Palette() != 0);
}

void TJPEGImage::Assign(const TGraphic& source)
{
    if (&source == this)
        return;
    const auto* other = dynamic_cast<const TJPEGImage*>(&source);
    if (!other)
        throw EConvertError(Messages::CannotAssignJPEG);
    ShareFrom(*other);
    Changed();
}

std::unique_ptr<TGraphic> TJPEGImage::Clone() const
{
    auto copy = std::make_unique<TJPEGImage>();
    copy->ShareFrom(*this);
    return copy;
}

const TBitmap* TJPEGImage::OpaquePixels()
{
    // Only pixels already decoded: asking must not start a decode or a palette change.
    return FImpl && FImpl->Pixels ? FImpl->Pixels->OpaquePixels() : nullptr;
}

const TBitmap* TJPEGImage::OpaquePixelsForDrawing()
{
    if (Empty())
        return nullptr;
    DecodePixels();
    return OpaquePixels();
}

#include "JPEGImage.h"

#include "Bitmap.h"
#include "JpegDecoder.h"
#include "Picture.h"
#include "PixelMemory.h"
#include "SysUtils.h"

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
// decodes for all of them.
struct TJPEGImage::TImpl {
    std::vector<uint8_t> Bytes;
    int32_t Width = 0;
    int32_t Height = 0;
    std::unique_ptr<TBitmap> Pixels;
    // A broken scan stays broken; remembering the message spares a full decode at every paint.
    std::optional<std::string> DecodeError;
};

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

int32_t TJPEGImage::Width() const { return FImpl ? FImpl->Width : 0; }
int32_t TJPEGImage::Height() const { return FImpl ? FImpl->Height : 0; }

uintptr_t TJPEGImage::Palette() const
{
    return FImpl && FImpl->Pixels ? FImpl->Pixels->Palette() : 0;
}

void TJPEGImage::DecodePixels()
{
    if (!FImpl || FImpl->Pixels)
        return;
    if (FImpl->DecodeError)
        throw EInvalidGraphic(*FImpl->DecodeError);
    try {
        FImpl->Pixels = DecodeJpeg(FImpl->Bytes.data(), FImpl->Bytes.size(),
                                   DisplayIsPaletted() ? TJpegOutput::Paletted : TJpegOutput::Picture);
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
    impl->Bytes.reserve(size);
    AdviseHugePages(impl->Bytes.data(), size);
    impl->Bytes.assign(data, data + size);
    impl->Width = header.Width;
    impl->Height = header.Height;
    FImpl = std::move(impl);
    SetPaletteModified(false);
    Changed();
}

void TJPEGImage::ShareFrom(const TJPEGImage& source)
{
    FImpl = source.FImpl;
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
        throw EConvertError("Cannot assign a graphic of another class to a JPEG image");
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

void RegisterJPEGImageFormats()
{
    TPicture::RegisterFileFormat("jpeg", "JPEG Image File", [] { return std::make_unique<TJPEGImage>(); });
    TPicture::RegisterFileFormat("jpg", "JPEG Image File", [] { return std::make_unique<TJPEGImage>(); });
}

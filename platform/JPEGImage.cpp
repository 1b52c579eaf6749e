#include "JPEGImage.h"

#include "Messages.h"
#include "Picture.h"
#include "SysUtils.h"

struct TJPEGImage::TImpl {
    int32_t Width = 0;
    int32_t Height = 0;
};

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

int32_t TJPEGImage::Width() const { return FImpl ? FImpl->Width : 0; }
int32_t TJPEGImage::Height() const { return FImpl ? FImpl->Height : 0; }

void TJPEGImage::Draw(TCanvas&, const TRect&) {}

void TJPEGImage::LoadFromBytes(const uint8_t*, size_t)
{
    throw EInvalidGraphic(Format(Messages::JPEGError, 0));
}

void TJPEGImage::Assign(const TGraphic& source)
{
    const auto* other = dynamic_cast<const TJPEGImage*>(&source);
    if (!other)
        throw EConvertError("Cannot assign a graphic of another class to a JPEG image");
    FImpl = other->FImpl;
    Changed();
}

std::unique_ptr<TGraphic> TJPEGImage::Clone() const
{
    auto copy = std::make_unique<TJPEGImage>();
    copy->FImpl = FImpl;
    return copy;
}

void RegisterJPEGImageFormats()
{
    TPicture::RegisterFileFormat("jpeg", "JPEG Image File", [] { return std::make_unique<TJPEGImage>(); });
    TPicture::RegisterFileFormat("jpg", "JPEG Image File", [] { return std::make_unique<TJPEGImage>(); });
}

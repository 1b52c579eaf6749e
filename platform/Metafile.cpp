/*
 * Keeps a metafile's size in an immutable block that Assign and Clone share by pointer instead of
 * copying. Without a block both sides read 0, which makes the graphic Empty. Loading refuses any
 * bytes with EInvalidGraphic before touching the block, so the object stays as it was.
 */
#include "Metafile.h"

#include "Messages.h"
#include "SysUtils.h"

struct TMetafile::TImpl {
    int32_t Width = 0;
    int32_t Height = 0;
};

TMetafile::TMetafile() = default;
TMetafile::~TMetafile() = default;

int32_t TMetafile::Width() const { return FImpl ? FImpl->Width : 0; }
int32_t TMetafile::Height() const { return FImpl ? FImpl->Height : 0; }

void TMetafile::Draw(TCanvas&, const TRect&) {}

void TMetafile::LoadFromBytes(const uint8_t*, size_t)
{
    throw EInvalidGraphic(Messages::InvalidMetafile);
}

void TMetafile::Assign(const TGraphic& source)
{
    const auto* other = dynamic_cast<const TMetafile*>(&source);
    if (!other)
        throw EConvertError("Cannot assign a graphic of another class to a metafile");
    FImpl = other->FImpl;
    Changed();
}

std::unique_ptr<TGraphic> TMetafile::Clone() const
{
    auto copy = std::make_unique<TMetafile>();
    copy->FImpl = FImpl;
    return copy;
}

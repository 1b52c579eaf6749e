/*
 * Keeps a metafile as enhanced-metafile bytes with a natural size in pixels, and plays those bytes
 * onto a canvas at each draw. Loading tries the enhanced header first and otherwise converts a
 * classic file, so drawing has one format to handle and the Enhanced flag only selects the
 * player's graphics mode. Each load fills a new TImpl and puts it in FImpl as its last step before
 * Changed. Assign and Clone hand over the same pointer, which is why a TImpl must not be altered
 * after that.
 */
#include "graphics/Metafile.h"

#include "base/Messages.h"
#include "base/PictureLimits.h"
#include "base/SysUtils.h"
#include "formats/metafile/EmfPlayer.h"
#include "formats/metafile/WmfToEmf.h"
#include "graphics/Canvas.h"
#include "graphics/QtBridge.h"

#include <algorithm>
#include <cmath>
#include <vector>

struct TMetafile::TImpl {
    // What is played: the file itself, or the enhanced metafile a classic one became.
    std::vector<uint8_t> Emf;
    int32_t Width = 0;
    int32_t Height = 0;
    bool Enhanced = false;
};

namespace {

// With the default rounding mode ties go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
int64_t RoundHalfEven(double v) { return static_cast<int64_t>(std::nearbyint(v)); }

// The frame is inclusive and in 0.01 mm. A header without a usable frame falls back to its
// bounds, which are in reference-device pixels.
int64_t NaturalExtent(int32_t frameLow, int32_t frameHigh, int32_t boundsLow, int32_t boundsHigh, int32_t devicePixels,
                      int32_t deviceMm)
{
    // Both ends count, hence the + 1, and the 64-bit type keeps extreme coordinates from
    // overflowing. A frame from 0 to 2539 is 2540 units, or 25.4 mm, and gives 96 pixels.
    const int64_t frame = int64_t{frameHigh} - frameLow + 1;
    if (frame > 0)
        return RoundHalfEven(static_cast<double>(frame) * 96.0 / 2540.0);
    const int64_t bounds = int64_t{boundsHigh} - boundsLow + 1;
    if (bounds <= 0)
        return 0;
    // Without a usable device resolution the bounds are taken as pixels unchanged.
    if (devicePixels <= 0 || deviceMm <= 0)
        return bounds;
    // Device pixels become millimetres and then pixels at 96 per inch: bounds of 1000 on a device
    // of 1000 pixels across 254 mm give 960.
    return RoundHalfEven(static_cast<double>(bounds) * deviceMm / devicePixels * 96.0 / 25.4);
}

bool ValidEmfHeader(const uint8_t* data, size_t size, mf::TEmfHeader& header)
{
    if (!mf::ReadEmfHeader(data, size, header))
        return false;
    uint32_t recordSize = 0;
    // Copied byte by byte because data need not be aligned for a uint32_t read.
    std::copy_n(data + 4, 4, reinterpret_cast<uint8_t*>(&recordSize));
    // The header record must hold at least 88 bytes, be a multiple of 4 long and lie wholly inside
    // the data.
    return recordSize >= 88 && recordSize % 4 == 0 && recordSize <= size;
}

} // namespace

TMetafile::TMetafile()
{
    TGraphic::SetTransparent(true);
}

TMetafile::~TMetafile() = default;

// FImpl stays null until a load or an Assign from a loaded metafile, so the three getters answer 0
// or false for an empty picture.
int32_t TMetafile::Width() const { return FImpl ? FImpl->Width : 0; }
int32_t TMetafile::Height() const { return FImpl ? FImpl->Height : 0; }
bool TMetafile::Enhanced() const { return FImpl && FImpl->Enhanced; }

void TMetafile::Draw(TCanvas& canvas, const TRect& rect)
{
    if (!FImpl || FImpl->Emf.empty())
        return;
    const TSurface surface = canvas.Surface();
    if (surface.Empty())
        return;
    const int64_t width = int64_t{rect.Right} - rect.Left;
    const int64_t height = int64_t{rect.Bottom} - rect.Top;
    // Only a zero side stops the drawing. A reversed rectangle passes through with a negative
    // side, for example -80 for Left 100 and Right 20.
    if (width == 0 || height == 0)
        return;
    QImage target = SurfaceImage(surface);
    const QRect bounds(0, 0, surface.Width, surface.Height);
    mf::PlayEmf(FImpl->Emf.data(), FImpl->Emf.size(), target,
                QRectF(rect.Left, rect.Top, static_cast<double>(width), static_cast<double>(height)), bounds,
                FImpl->Enhanced ? mf::TGraphicsMode::Advanced : mf::TGraphicsMode::Compatible);
    // Normalized because a reversed rectangle would otherwise give an empty intersection; clipping
    // to the surface keeps the reported area within it.
    const TRect touched = FromQRect(bounds.intersected(ToQRect(rect).normalized()));
    if (touched.Right > touched.Left && touched.Bottom > touched.Top)
        canvas.Changed(touched);
}

void TMetafile::LoadFromBytes(const uint8_t* data, size_t size)
{
    auto impl = std::make_shared<TImpl>();
    mf::TEmfHeader header;
    int64_t width = 0;
    int64_t height = 0;
    if (data && ValidEmfHeader(data, size, header)) {
        width = NaturalExtent(header.FrameLeft, header.FrameRight, header.BoundsLeft, header.BoundsRight,
                              header.DeviceWidth, header.MillimetersWidth);
        height = NaturalExtent(header.FrameTop, header.FrameBottom, header.BoundsTop, header.BoundsBottom,
                               header.DeviceHeight, header.MillimetersHeight);
        // Tested on the 64-bit values, before the file's bytes are copied and before the size is
        // narrowed to int32_t below.
        CheckPictureSize(width, height);
        impl->Emf.assign(data, data + size);
        impl->Enhanced = true;
    } else {
        mf::TWmfConversion conversion;
        if (!data || !mf::LooksLikeWmf(data, size))
            throw EInvalidGraphic(Messages::InvalidMetafile);
        // The converter is handed the same size check to call, since a classic file's size comes
        // out of the conversion.
        if (!mf::ConvertWmfToEmf(data, size, conversion, CheckPictureSize))
            throw EInvalidGraphic(Messages::InvalidMetafile);
        width = conversion.Width;
        height = conversion.Height;
        impl->Emf = std::move(conversion.Emf);
    }
    impl->Width = static_cast<int32_t>(width);
    impl->Height = static_cast<int32_t>(height);
    // Every throw above happens before this line, so a failed load leaves the previous picture in
    // place.
    FImpl = std::move(impl);
    Changed();
}

void TMetafile::Assign(const TGraphic& source)
{
    const auto* other = dynamic_cast<const TMetafile*>(&source);
    if (!other)
        throw EConvertError(Messages::CannotAssignMetafile);
    if (other == this)
        return;
    FImpl = other->FImpl;
    Changed();
}

std::unique_ptr<TGraphic> TMetafile::Clone() const
{
    auto copy = std::make_unique<TMetafile>();
    copy->FImpl = FImpl;
    return copy;
}

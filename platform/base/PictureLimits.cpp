/*
 * Guards picture sizes with one process-wide, atomic pixel cap. Each size check reads the cap
 * afresh, so a change affects later checks only.
 */
#include "base/PictureLimits.h"

#include "base/Messages.h"
#include "base/SysUtils.h"

#include <atomic>

namespace {

std::atomic<int64_t> SizeCap{MaxPicturePixels};

} // namespace

int64_t PictureSizeCap() { return SizeCap.load(std::memory_order_relaxed); }

void SetPictureSizeCap(int64_t pixels)
{
    if (pixels < 1 || pixels > MaxPicturePixels)
        throw EInvalidArgument(Format(Messages::PictureSizeCapOutOfRange, static_cast<long long>(pixels),
                                      static_cast<long long>(MaxPicturePixels)));
    SizeCap.store(pixels, std::memory_order_relaxed);
}

void CheckPictureSize(int64_t width, int64_t height)
{
    const int64_t cap = PictureSizeCap();
    // The sides are tested before the product, which therefore stays within 65535 * 65535 and
    // cannot overflow. 16384 by 16384 equals the default cap and passes, as does a zero side.
    if (width < 0 || height < 0 || width > MaxPictureSide || height > MaxPictureSide || width * height > cap)
        throw EInvalidGraphic(Format(Messages::PictureTooLarge, static_cast<long long>(width),
                                     static_cast<long long>(height), static_cast<long long>(cap)));
}

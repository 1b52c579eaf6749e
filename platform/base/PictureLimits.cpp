#include "base/PictureLimits.h"

#include "base/Messages.h"
#include "base/SysUtils.h"

void CheckPictureSize(int64_t width, int64_t height)
{
    if (width < 0 || height < 0 || width > MaxPictureSide || height > MaxPictureSide ||
        width * height > MaxPicturePixels)
        throw EInvalidGraphic(Format(Messages::PictureTooLarge, static_cast<long long>(width),
                                     static_cast<long long>(height), static_cast<long long>(MaxPicturePixels)));
}

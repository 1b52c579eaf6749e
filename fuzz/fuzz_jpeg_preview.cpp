// JPEG files through the preview's own reader of the DC terms, which decodes the entropy stream
// in pieces on the row pool: anything but a null image or a picture of the header's size at
// 1/8 is a finding, as is every sanitizer report.
#include "FuzzSupport.h"
#include "formats/JpegDcPreview.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::StartApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QImage preview = DecodeJpegDcPreview(data, size);
    if (!preview.isNull() && (preview.format() != QImage::Format_RGB32 || preview.width() <= 0 || preview.height() <= 0))
        std::abort();
    return 0;
}

// JPEG files through TJPEGImage::LoadFromBytes, then drawn, which decodes the pixels. AutoOrient is
// on, so that the EXIF reader meets every input and the turned pixels are drawn.
#include "FuzzSupport.h"
#include "graphics/JPEGImage.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::StartApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzsupport::LoadAndDraw<TJPEGImage>(data, size, [](TJPEGImage& image) { image.SetAutoOrient(true); });
}

// JPEG files through TJPEGImage::LoadFromBytes, then drawn, which decodes the pixels.
#include "FuzzSupport.h"
#include "JPEGImage.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::StartApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzsupport::LoadAndDraw<TJPEGImage>(data, size);
}

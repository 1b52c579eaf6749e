// BMP files through TBitmap::LoadFromBytes, then drawn.
#include "FuzzSupport.h"
#include "graphics/Bitmap.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::StartApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // No prepare step is passed, so the bitmap loads with its defaults; input that throws
    // Exception returns 0.
    return fuzzsupport::LoadAndDraw<TBitmap>(data, size);
}

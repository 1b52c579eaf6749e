// Classic metafiles through TMetafile::LoadFromBytes, then played at the natural and a small size.
#include "FuzzSupport.h"
#include "graphics/Metafile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::StartApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzsupport::LoadAndDraw<TMetafile>(data, size);
}

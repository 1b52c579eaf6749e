// Any file through the Qt faces' reader: our readers by content, Qt's image plugins for the rest,
// then drawn when it is one of ours. The file is called by a name of none of our formats, so the
// content alone decides.
#include "FuzzSupport.h"
#include "graphics/PictureFile.h"

#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::StartApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const std::vector<uint8_t> bytes(data, data + size);
        TAnyPicture picture = ReadAnyPicture("input", bytes, true);
        if (picture.Graphic)
            fuzzsupport::Draw(*picture.Graphic);
    } catch (const Exception&) {
    }
    return 0;
}

#include "base/SystemColors.h"

namespace {

constexpr TSystemPalette DefaultPalette = {
    0xC8C8C8, // scroll bar
    0x000000, // background
    0x99B4D1, // active caption
    0xBFCDDB, // inactive caption
    0xF0F0F0, // menu
    0xFFFFFF, // window
    0x646464, // window frame
    0x000000, // menu text
    0x000000, // window text
    0x000000, // caption text
    0xB4B4B4, // active border
    0xF4F7FC, // inactive border
    0xABABAB, // app workspace
    0x0078D7, // highlight
    0xFFFFFF, // highlight text
    0xF0F0F0, // button face
    0xA0A0A0, // button shadow
    0x6D6D6D, // gray text
    0x000000, // button text
    0x000000, // inactive caption text
    0xFFFFFF, // button highlight
    0x696969, // 3-D dark shadow
    0xE3E3E3, // 3-D light
    0x000000, // info text
    0xFFFFE1, // info background
    0x000000, // unused index 25
    0x0066CC, // hot light
    0xB9D1EA, // gradient active caption
    0xD7E4F2, // gradient inactive caption
    0x0078D7, // menu highlight
    0xF0F0F0, // menu bar
};

TSystemPalette& CurrentPalette()
{
    static TSystemPalette palette = DefaultPalette;
    return palette;
}

} // namespace

const TSystemPalette& SystemPalette() { return CurrentPalette(); }
void SetSystemPalette(const TSystemPalette& palette) { CurrentPalette() = palette; }
const TSystemPalette& DefaultSystemPalette() { return DefaultPalette; }

uint32_t ColorToRGB(TColor color)
{
    const uint32_t value = static_cast<uint32_t>(color);
    if (IsSystemColor(color)) {
        const uint32_t index = value & 0xFFu;
        return index < SystemColorCount ? CurrentPalette()[index] : 0u;
    }
    // 0x00BBGGRR to 0x00RRGGBB.
    return (value & 0xFFu) << 16 | (value & 0xFF00u) | (value >> 16 & 0xFFu);
}

// Resolution of colour values: plain colours pass through, system colours come from the desktop palette.
#pragma once

#include "base/Types.h"

#include <array>
#include <cstdint>

constexpr int SystemColorCount = 31;
using TSystemPalette = std::array<uint32_t, SystemColorCount>; // 0x00RRGGBB per index

// The palette that system colours resolve against, at the moment of drawing.
const TSystemPalette& SystemPalette();
void SetSystemPalette(const TSystemPalette& palette);
// A fixed palette with the usual desktop defaults, the one in force unless changed.
const TSystemPalette& DefaultSystemPalette();

// 0x00RRGGBB of a colour value, system colours resolved now.
uint32_t ColorToRGB(TColor color);
// The same as a 32-bit pixel: 0xFFRRGGBB.
inline uint32_t ColorToPixel(TColor color) { return 0xFF000000u | ColorToRGB(color); }

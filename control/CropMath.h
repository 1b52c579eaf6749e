// The few integer helpers the crop rules share. The geometry includes no library headers, so
// they are spelt out; internal to control/.
#pragma once

#include "base/Types.h"

#include <cstdint>

namespace CropGeometry {

// Signed extents, exact in 64 bits.
inline int64_t ExtentX(const TRect& r) { return static_cast<int64_t>(r.Right) - r.Left; }
inline int64_t ExtentY(const TRect& r) { return static_cast<int64_t>(r.Bottom) - r.Top; }

inline int64_t Abs(int64_t value) { return value < 0 ? -value : value; }
// Integer halving truncates toward zero, as C++ division does.
inline int64_t Halve(int64_t value) { return value / 2; }

inline int64_t MinOf(int64_t a, int64_t b) { return a < b ? a : b; }
inline int64_t MaxOf(int64_t a, int64_t b) { return a < b ? b : a; }
inline int64_t ClampOf(int64_t value, int64_t low, int64_t high) { return value < low ? low : value > high ? high : value; }
inline double MagnitudeOf(double value) { return value < 0 ? -value : value; }
inline double LargerOf(double a, double b) { return a < b ? b : a; }
// Toward minus infinity, for values within 2^62 (positions and zooms of any view); beyond, clamped.
inline double FloorOf(double value)
{
    constexpr double Limit = 4611686018427387904.0;
    if (!(value > -Limit))
        return -Limit;
    if (!(value < Limit))
        return Limit;
    const double truncated = static_cast<double>(static_cast<int64_t>(value));
    return truncated > value ? truncated - 1 : truncated;
}

} // namespace CropGeometry

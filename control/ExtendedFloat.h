// The few steps of the 80-bit x87 extended format that the crop geometry needs: a 64-bit significand, every step rounded to nearest with ties to even,
// values stored as doubles rounded a second time.
//
// Two backends with one interface:
//   TSoftExtended      exact software emulation, the same bits on every architecture;
//   THardwareExtended  the compiler's long double, only where that is the x87 format.
// TExtended is the default: the hardware on x86 with an x87 long double, the software elsewhere,
// or everywhere when SNIPVIEW_SOFT_EXTENDED is defined to 1.
//
// Interface of a backend E (both are small value types, no allocation):
//   E::FromInt(int64_t)   exact
//   E::FromDouble(double) exact
//   E::TwoFifths()        the extended value nearest to 0.4
//   a + b, a * b, a / b   one rounding each
//   a.Half()              exact (the exponent range is wide enough for every value here)
//   a.ToDouble()          rounded to the nearest double, ties to even (subnormals and overflow to
//                         infinity as IEEE 754 says)
//   a.RoundToInt32()      nearest integer, halves to even
//   a.TruncToInt32()      toward zero
// The two integer conversions saturate at INT32_MIN and INT32_MAX and give 0 for a NaN, so that no
// input can reach undefined behaviour; the geometry never meets such values for real pictures.
#pragma once

#include <cstdint>

#if defined(SNIPVIEW_SOFT_EXTENDED) && SNIPVIEW_SOFT_EXTENDED
#define SNIPVIEW_DEFAULT_SOFT_EXTENDED 1
#else
#define SNIPVIEW_DEFAULT_SOFT_EXTENDED 0
#endif

// The hardware backend exists only where long double is the x87 format (GCC and Clang on x86;
// MSVC's long double is a double, AArch64's a binary128).
#if (defined(__x86_64__) || defined(__i386__)) && defined(__LDBL_MANT_DIG__) && __LDBL_MANT_DIG__ == 64 \
    && defined(__LDBL_MAX_EXP__) && __LDBL_MAX_EXP__ == 16384
#define SNIPVIEW_HAS_HARDWARE_EXTENDED 1
#else
#define SNIPVIEW_HAS_HARDWARE_EXTENDED 0
#endif

// Value = (-1)^negative * significand * 2^(exponent - 63); a finite non-zero value has bit 63 of
// its significand set. The exponent is a plain int32, far wider than the x87's, so nothing here
// overflows or underflows before the conversion to double.
class TSoftExtended {
public:
    enum class TKind : uint8_t { Zero, Finite, Infinite, NaN };

    constexpr TSoftExtended() = default;

    static TSoftExtended FromInt(int64_t value);
    static TSoftExtended FromDouble(double value);
    static TSoftExtended TwoFifths();
    // The value significand * 2^(exponent - 63), normalised, so any significand is accepted; a
    // zero significand gives a zero of the given sign.
    static TSoftExtended FromParts(bool negative, int32_t exponent, uint64_t significand);
    static TSoftExtended Zero(bool negative);
    static TSoftExtended Infinity(bool negative);
    static TSoftExtended QuietNaN();

    friend TSoftExtended operator+(const TSoftExtended& a, const TSoftExtended& b);
    friend TSoftExtended operator*(const TSoftExtended& a, const TSoftExtended& b);
    friend TSoftExtended operator/(const TSoftExtended& a, const TSoftExtended& b);
    TSoftExtended Half() const;

    double ToDouble() const;
    int32_t RoundToInt32() const;
    int32_t TruncToInt32() const;

    TKind Kind() const { return FKind; }
    bool Negative() const { return FNegative; }
    int32_t Exponent() const { return FExponent; }
    uint64_t Significand() const { return FSignificand; }

private:
    TKind FKind = TKind::Zero;
    bool FNegative = false;
    int32_t FExponent = 0;
    uint64_t FSignificand = 0;
};

#if SNIPVIEW_HAS_HARDWARE_EXTENDED
// The x87 unit does the work. It assumes the floating-point unit's default state: extended
// precision control (the default of every x86-64 system this builds for) and rounding to nearest.
class THardwareExtended {
public:
    constexpr THardwareExtended() = default;
    constexpr explicit THardwareExtended(long double value) : FValue(value) {}

    static THardwareExtended FromInt(int64_t value) { return THardwareExtended(static_cast<long double>(value)); }
    static THardwareExtended FromDouble(double value) { return THardwareExtended(static_cast<long double>(value)); }
    static THardwareExtended TwoFifths() { return THardwareExtended(0.4L); }

    friend THardwareExtended operator+(THardwareExtended a, THardwareExtended b) { return THardwareExtended(a.FValue + b.FValue); }
    friend THardwareExtended operator*(THardwareExtended a, THardwareExtended b) { return THardwareExtended(a.FValue * b.FValue); }
    friend THardwareExtended operator/(THardwareExtended a, THardwareExtended b) { return THardwareExtended(a.FValue / b.FValue); }
    THardwareExtended Half() const { return THardwareExtended(FValue / 2); }

    double ToDouble() const { return static_cast<double>(FValue); }
    int32_t RoundToInt32() const;
    int32_t TruncToInt32() const;

    long double Value() const { return FValue; }

private:
    long double FValue = 0;
};
#endif

#if SNIPVIEW_HAS_HARDWARE_EXTENDED && !SNIPVIEW_DEFAULT_SOFT_EXTENDED
using TExtended = THardwareExtended;
#else
using TExtended = TSoftExtended;
#endif

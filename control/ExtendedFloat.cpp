#include "ExtendedFloat.h"

#include "base/Types.h"

#include <bit>

// The software backend works on 64-bit words only (no __int128), so that it gives the same bits
// with every compiler and on every architecture.

namespace {

constexpr uint64_t TopBit = uint64_t{1} << 63;

struct TWide {
    uint64_t Hi;
    uint64_t Lo;
};

TWide MultiplyWide(uint64_t a, uint64_t b)
{
    const uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32;
    const uint64_t b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    return TWide{p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xFFFFFFFFu)};
}

// value / 2^shift for a shift of 1 to 64, rounded to nearest with ties to even; a shift of 64
// needs its own branch, since a 64-bit shift of a 64-bit word is undefined.
uint64_t ShiftRightToEven(uint64_t value, int shift)
{
    const uint64_t kept = shift == 64 ? 0 : value >> shift;
    const uint64_t rest = shift == 64 ? value : value & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    return rest > half || (rest == half && (kept & 1) != 0) ? kept + 1 : kept;
}

// Rounds (Hi + Lo / 2^64) * 2^(exponent - 63) to 64 bits, nearest with ties to even. Hi has bit 63
// set; Lo holds the bits below, with anything lost further down already ORed into its lowest bit.
TSoftExtended RoundAndPack(bool negative, int32_t exponent, TWide value)
{
    uint64_t significand = value.Hi;
    if (value.Lo > TopBit || (value.Lo == TopBit && (significand & 1) != 0)) {
        ++significand;
        if (significand == 0) {
            significand = TopBit;
            ++exponent;
        }
    }
    return TSoftExtended::FromParts(negative, exponent, significand);
}

} // namespace

TSoftExtended TSoftExtended::FromParts(bool negative, int32_t exponent, uint64_t significand)
{
    TSoftExtended result;
    result.FNegative = negative;
    if (significand == 0)
        return result;
    const int shift = std::countl_zero(significand);
    result.FKind = TKind::Finite;
    result.FExponent = exponent - shift;
    result.FSignificand = significand << shift;
    return result;
}

TSoftExtended TSoftExtended::Zero(bool negative)
{
    TSoftExtended result;
    result.FNegative = negative;
    return result;
}

TSoftExtended TSoftExtended::Infinity(bool negative)
{
    TSoftExtended result;
    result.FKind = TKind::Infinite;
    result.FNegative = negative;
    return result;
}

TSoftExtended TSoftExtended::QuietNaN()
{
    TSoftExtended result;
    result.FKind = TKind::NaN;
    return result;
}

TSoftExtended TSoftExtended::FromInt(int64_t value)
{
    // The magnitude is taken in unsigned arithmetic, where INT64_MIN has one.
    const uint64_t magnitude = value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return FromParts(value < 0, 63, magnitude);
}

TSoftExtended TSoftExtended::FromDouble(double value)
{
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const bool negative = (bits >> 63) != 0;
    const int32_t field = static_cast<int32_t>((bits >> 52) & 0x7FF);
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    if (field == 0x7FF)
        return fraction == 0 ? Infinity(negative) : QuietNaN();
    if (field == 0) // zero or subnormal: fraction * 2^-1074
        return FromParts(negative, 63 - 1074, fraction);
    return FromParts(negative, field - 1023, (fraction | (uint64_t{1} << 52)) << 11);
}

TSoftExtended TSoftExtended::TwoFifths()
{
    // 0.4 = 1.6 * 2^-2; 1.6 * 2^63 = 0xCCCC...CCC.CCC..., rounded up in the last place.
    return FromParts(false, -2, 0xCCCCCCCCCCCCCCCDu);
}

TSoftExtended operator+(const TSoftExtended& a, const TSoftExtended& b)
{
    using TKind = TSoftExtended::TKind;
    if (a.FKind == TKind::NaN || b.FKind == TKind::NaN)
        return TSoftExtended::QuietNaN();
    if (a.FKind == TKind::Infinite || b.FKind == TKind::Infinite) {
        if (a.FKind == TKind::Infinite && b.FKind == TKind::Infinite && a.FNegative != b.FNegative)
            return TSoftExtended::QuietNaN();
        return a.FKind == TKind::Infinite ? a : b;
    }
    if (a.FKind == TKind::Zero) {
        if (b.FKind == TKind::Zero) {
            return TSoftExtended::Zero(a.FNegative && b.FNegative);
        }
        return b;
    }
    if (b.FKind == TKind::Zero)
        return a;

    const bool aLarger = a.FExponent > b.FExponent || (a.FExponent == b.FExponent && a.FSignificand >= b.FSignificand);
    const TSoftExtended& large = aLarger ? a : b;
    const TSoftExtended& small = aLarger ? b : a;
    const int64_t distance = static_cast<int64_t>(large.FExponent) - small.FExponent;

    // The smaller operand aligned to the larger one's units, in two words; what falls off the
    // end is kept as a sticky bit.
    TWide aligned{0, 0};
    const uint64_t s = small.FSignificand;
    if (distance == 0)
        aligned = TWide{s, 0};
    else if (distance < 64)
        aligned = TWide{s >> distance, s << (64 - distance)};
    else if (distance == 64)
        aligned = TWide{0, s};
    else if (distance < 128)
        aligned = TWide{0, (s >> (distance - 64)) | ((s << (128 - distance)) != 0 ? 1u : 0u)};
    else
        aligned = TWide{0, 1};

    int32_t exponent = large.FExponent;
    if (large.FNegative == small.FNegative) {
        TWide sum{large.FSignificand + aligned.Hi, aligned.Lo};
        if (sum.Hi < large.FSignificand) { // carry out of the top word
            sum.Lo = (sum.Lo >> 1) | (sum.Hi << 63) | (sum.Lo & 1);
            sum.Hi = (sum.Hi >> 1) | TopBit;
            ++exponent;
        }
        return RoundAndPack(large.FNegative, exponent, sum);
    }

    // Subtraction of the smaller magnitude. With the sticky bit in use (distance above 64) the
    // result loses at most one leading bit, and the odd low word that the sticky bit leaves can
    // never pose as an exact tie.
    TWide difference{large.FSignificand - aligned.Hi - (aligned.Lo != 0 ? 1u : 0u), uint64_t{0} - aligned.Lo};
    if (difference.Hi == 0 && difference.Lo == 0)
        return TSoftExtended(); // exact cancellation gives +0 when rounding to nearest
    if (difference.Hi == 0) {
        difference = TWide{difference.Lo, 0};
        exponent -= 64;
    }
    const int shift = std::countl_zero(difference.Hi);
    if (shift != 0) {
        difference.Hi = (difference.Hi << shift) | (difference.Lo >> (64 - shift));
        difference.Lo <<= shift;
        exponent -= shift;
    }
    return RoundAndPack(large.FNegative, exponent, difference);
}

TSoftExtended operator*(const TSoftExtended& a, const TSoftExtended& b)
{
    using TKind = TSoftExtended::TKind;
    const bool negative = a.FNegative != b.FNegative;
    if (a.FKind == TKind::NaN || b.FKind == TKind::NaN)
        return TSoftExtended::QuietNaN();
    if (a.FKind == TKind::Infinite || b.FKind == TKind::Infinite) {
        if (a.FKind == TKind::Zero || b.FKind == TKind::Zero)
            return TSoftExtended::QuietNaN();
        return TSoftExtended::Infinity(negative);
    }
    if (a.FKind == TKind::Zero || b.FKind == TKind::Zero) {
        return TSoftExtended::Zero(negative);
    }
    TWide product = MultiplyWide(a.FSignificand, b.FSignificand);
    int32_t exponent = a.FExponent + b.FExponent;
    if ((product.Hi & TopBit) != 0)
        ++exponent;
    else
        product = TWide{(product.Hi << 1) | (product.Lo >> 63), product.Lo << 1};
    return RoundAndPack(negative, exponent, product);
}

TSoftExtended operator/(const TSoftExtended& a, const TSoftExtended& b)
{
    using TKind = TSoftExtended::TKind;
    const bool negative = a.FNegative != b.FNegative;
    if (a.FKind == TKind::NaN || b.FKind == TKind::NaN)
        return TSoftExtended::QuietNaN();
    if (a.FKind == TKind::Infinite)
        return b.FKind == TKind::Infinite ? TSoftExtended::QuietNaN() : TSoftExtended::Infinity(negative);
    if (b.FKind == TKind::Zero)
        return a.FKind == TKind::Zero ? TSoftExtended::QuietNaN() : TSoftExtended::Infinity(negative);
    if (a.FKind == TKind::Zero || b.FKind == TKind::Infinite) {
        return TSoftExtended::Zero(negative);
    }

    // Restoring long division of the significands, one quotient bit per step: 64 bits, then a
    // guard bit, then the remainder as the sticky bit. Both significands lie in [2^63, 2^64), so
    // the quotient lies in (1/2, 2) and its first bit is decided before the loop.
    const uint64_t divisor = b.FSignificand;
    uint64_t remainder = a.FSignificand;
    int32_t exponent = a.FExponent - b.FExponent;
    if (remainder >= divisor) {
        remainder -= divisor;
    } else {
        remainder = remainder - divisor + remainder; // 2a - b, computed modulo 2^64, lies in [0, b)
        --exponent;
    }
    uint64_t quotient = 1;
    bool guard = false;
    for (int step = 0; step < 64; ++step) {
        const bool carry = (remainder & TopBit) != 0;
        remainder <<= 1;
        const bool bit = carry || remainder >= divisor;
        if (bit)
            remainder -= divisor;
        if (step < 63)
            quotient = (quotient << 1) | (bit ? 1u : 0u);
        else
            guard = bit;
    }
    const uint64_t low = (guard ? TopBit : 0) | (remainder != 0 ? 1u : 0u);
    return RoundAndPack(negative, exponent, TWide{quotient, low});
}

TSoftExtended TSoftExtended::Half() const
{
    TSoftExtended result = *this;
    if (FKind == TKind::Finite)
        --result.FExponent;
    return result;
}

double TSoftExtended::ToDouble() const
{
    const uint64_t sign = FNegative ? TopBit : 0;
    switch (FKind) {
    case TKind::Zero:
        return std::bit_cast<double>(sign);
    case TKind::Infinite:
        return std::bit_cast<double>(sign | (uint64_t{0x7FF} << 52));
    case TKind::NaN:
        return std::bit_cast<double>(uint64_t{0x7FF8} << 48);
    case TKind::Finite:
        break;
    }
    const uint64_t infinity = sign | (uint64_t{0x7FF} << 52);
    if (FExponent > 1023)
        return std::bit_cast<double>(infinity);

    // Bits of the significand that a double cannot keep: 11 for a normal double, more below
    // 2^-1022, where the double's last place stays at 2^-1074.
    const int64_t dropped = FExponent >= -1022 ? 11 : 11 + (-1022 - static_cast<int64_t>(FExponent));
    if (dropped > 64)
        return std::bit_cast<double>(sign); // below half the smallest subnormal
    uint64_t kept = ShiftRightToEven(FSignificand, static_cast<int>(dropped));
    if (FExponent < -1022) // subnormal: a carry into bit 52 makes it the smallest normal by itself
        return std::bit_cast<double>(sign | kept);
    int64_t field = static_cast<int64_t>(FExponent) + 1023;
    if (kept == (uint64_t{1} << 53)) {
        kept >>= 1;
        ++field;
    }
    if (field >= 0x7FF)
        return std::bit_cast<double>(infinity);
    return std::bit_cast<double>(sign | (static_cast<uint64_t>(field) << 52) | (kept & ((uint64_t{1} << 52) - 1)));
}

namespace {

// Both integer conversions of the software backend, by nearest with ties to even or toward zero.
int32_t SoftToInt32(const TSoftExtended& x, bool nearest)
{
    switch (x.Kind()) {
    case TSoftExtended::TKind::Zero:
    case TSoftExtended::TKind::NaN:
        return 0;
    case TSoftExtended::TKind::Infinite:
        return x.Negative() ? INT32_MIN : INT32_MAX;
    case TSoftExtended::TKind::Finite:
        break;
    }
    if (x.Exponent() >= 32)
        return x.Negative() ? INT32_MIN : INT32_MAX;
    // Below 1/2 both give 0; from 1/2 up to 1 only rounding can give 1.
    if (x.Exponent() < (nearest ? -1 : 0))
        return 0;
    const int shift = 63 - x.Exponent(); // 32 to 64
    const uint64_t whole = nearest ? ShiftRightToEven(x.Significand(), shift) : x.Significand() >> shift;
    const int64_t magnitude = static_cast<int64_t>(whole);
    return SaturateToInt32(x.Negative() ? -magnitude : magnitude);
}

} // namespace

int32_t TSoftExtended::RoundToInt32() const
{
    return SoftToInt32(*this, true);
}

int32_t TSoftExtended::TruncToInt32() const
{
    return SoftToInt32(*this, false);
}

#if SNIPVIEW_HAS_HARDWARE_EXTENDED
namespace {

// The bounds keep the conversion to int64_t defined; inside them the fraction x - t is exact.
int32_t HardwareToInt32(long double x, bool nearest)
{
    if (x != x)
        return 0;
    if (x >= 2147483648.0L)
        return INT32_MAX;
    if (x <= -2147483649.0L)
        return INT32_MIN;
    int64_t whole = static_cast<int64_t>(x);
    if (nearest) {
        const long double fraction = x - static_cast<long double>(whole);
        if (fraction > 0.5L || (fraction == 0.5L && (whole & 1) != 0))
            ++whole;
        else if (fraction < -0.5L || (fraction == -0.5L && (whole & 1) != 0))
            --whole;
    }
    return SaturateToInt32(whole);
}

} // namespace

int32_t THardwareExtended::RoundToInt32() const
{
    return HardwareToInt32(FValue, true);
}

int32_t THardwareExtended::TruncToInt32() const
{
    return HardwareToInt32(FValue, false);
}
#endif

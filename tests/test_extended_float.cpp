// The software extended format: fixed rows that hold on every architecture, and on x86 a
// cross-check against the x87 unit over a few million random operands, biased towards ties,
// values next to integers and halves, and the cases where rounding twice differs from once.
#include "ExtendedFloat.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace {

using TKind = TSoftExtended::TKind;

// The leading bit of a normalised significand. A finite value is Significand * 2^(Exponent - 63),
// so TopBit with exponent 0 stands for exactly 1.
constexpr uint64_t TopBit = uint64_t{1} << 63;

// The expected fields of a finite value. For example {true, 1, 0xC000000000000000} is -(1.5 *
// 2^63) * 2^(1 - 63) = -3.
struct TParts {
    bool Negative;
    int32_t Exponent;
    uint64_t Significand;
};

// The ASSERT on the kind leaves only this helper when it fails: the three fields are then not
// compared, but the calling test goes on with its next row.
void ExpectParts(const TSoftExtended& value, const TParts& expected)
{
    ASSERT_EQ(value.Kind(), TKind::Finite);
    EXPECT_EQ(value.Negative(), expected.Negative);
    EXPECT_EQ(value.Exponent(), expected.Exponent);
    EXPECT_EQ(value.Significand(), expected.Significand);
}

// Comparing bit patterns instead of values tells -0.0 from 0.0 and makes a difference of one last
// place visible.
uint64_t Bits(double value) { return std::bit_cast<uint64_t>(value); }

// ---- Rows that need no hardware ----

TEST(SoftExtended, Constants)
{
    // 0.4 is 1.6 * 2^-2, and 1.6 has the endless binary pattern 1100 1100..., so the 64-bit cut
    // falls before another C and the last digit rounds up from C to D.
    ExpectParts(TSoftExtended::TwoFifths(), {false, -2, 0xCCCCCCCCCCCCCCCDu});
    ExpectParts(TSoftExtended::FromInt(1), {false, 0, TopBit});
    ExpectParts(TSoftExtended::FromInt(-3), {true, 1, 0xC000000000000000u});
    // The magnitude 2^63 has no positive int64_t counterpart, so this row fails for a conversion
    // that negates the signed value first.
    ExpectParts(TSoftExtended::FromInt(INT64_MIN), {true, 63, TopBit});
    // 2^63 - 1 has only 63 significant bits. Normalising shifts it left by one, which leaves the
    // lowest bit 0 and gives exponent 62.
    ExpectParts(TSoftExtended::FromInt(INT64_MAX), {false, 62, 0xFFFFFFFFFFFFFFFEu});
    EXPECT_EQ(TSoftExtended::FromInt(0).Kind(), TKind::Zero);
    ExpectParts(TSoftExtended::FromDouble(0.5), {false, -1, TopBit});
    // 2^-1074 is subnormal as a double, with a single bit at the bottom of its fraction. The wider
    // exponent range lets the soft format hold it normalised.
    ExpectParts(TSoftExtended::FromDouble(std::numeric_limits<double>::denorm_min()), {false, -1074, TopBit});
    // The 53 significant bits of a double land at the top of the 64, so the low 11 bits are zero:
    // 0x800 is the last one that can be set.
    ExpectParts(TSoftExtended::FromDouble(-std::numeric_limits<double>::max()), {true, 1023, 0xFFFFFFFFFFFFF800u});
    EXPECT_EQ(TSoftExtended::FromDouble(std::numeric_limits<double>::infinity()).Kind(), TKind::Infinite);
    EXPECT_EQ(TSoftExtended::FromDouble(std::numeric_limits<double>::quiet_NaN()).Kind(), TKind::NaN);
    EXPECT_TRUE(TSoftExtended::FromDouble(-0.0).Negative());
}

// Extended is the quotient rounded to 64 bits, and DoubleBits is that result rounded again to 53.
// Keeping both shows which of the two steps went wrong.
struct TQuotientRow {
    const char* Name;
    int64_t Dividend;
    int64_t Divisor;
    TParts Extended;
    uint64_t DoubleBits;
};

TEST(SoftExtended, IntegerQuotients)
{
    // In both twice-rounded rows the 64-bit quotient ends in 0x400 within its low 11 bits, an
    // exact tie for the second rounding although the true quotient is not one. 0x...F400 has an
    // even bit pattern above the tie and goes down, 0x...1C00 an odd one and goes up.
    const TQuotientRow rows[] = {
        // 4/3 rounds up in 64 bits (1.0101...01|0101...) and then down to the double below 4/3.
        {"1024 / 768, the aspect ratio of worked example 1", 1024, 768, {false, 0, 0xAAAAAAAAAAAAAAABu}, Bits(4.0 / 3.0)},
        {"1 / 3", 1, 3, {false, -2, 0xAAAAAAAAAAAAAAABu}, Bits(1.0 / 3.0)},
        {"-7 / 2, exact", -7, 2, {true, 1, 0xE000000000000000u}, Bits(-3.5)},
        // Rounded twice, these give a different double than a single rounding of the quotient.
        {"251238 / 373432 rounds down twice", 251238, 373432, {false, -1, 0xAC3B6234EC53F400u}, 0x3FE5876C469D8A7Eu},
        {"1427807 / 1129829 rounds up twice", 1427807, 1129829, {false, 0, 0xA1C224743B101C00u}, 0x3FF438448E876204u},
    };
    for (const TQuotientRow& row : rows) {
        SCOPED_TRACE(row.Name);
        const TSoftExtended q = TSoftExtended::FromInt(row.Dividend) / TSoftExtended::FromInt(row.Divisor);
        ExpectParts(q, row.Extended);
        EXPECT_EQ(Bits(q.ToDouble()), row.DoubleBits);
    }
    // The double-rounding rows are genuine: one rounding would give the neighbouring double.
    EXPECT_NE(Bits(251238.0 / 373432.0), 0x3FE5876C469D8A7Eu);
    EXPECT_NE(Bits(1427807.0 / 1129829.0), 0x3FF438448E876204u);
}

// The expected result is given as bits so that a row can ask for a signed zero, as the last one
// does with TopBit, the pattern of -0.0.
struct TToDoubleRow {
    const char* Name;
    TParts Value;
    uint64_t DoubleBits;
};

TEST(SoftExtended, ToDouble)
{
    // Neighbouring doubles of one sign have consecutive bit patterns, so one + 1 is the next
    // double above 1 and one + 2 the one after it.
    constexpr uint64_t one = 0x3FF0000000000000u;
    constexpr uint64_t inf = 0x7FF0000000000000u;
    // A normal double drops the low 11 bits, and 0x400 is half of its last place. TopBit | 0xC00
    // is therefore 1.5 places above 1 and ties to the even one + 2. Subnormals drop more:
    // 0xC000000000000000 at exponent -1074 is 1.5 times the smallest subnormal and ties to 2.
    const TToDoubleRow rows[] = {
        {"exact", {false, 0, TopBit}, one},
        {"below the tie rounds down", {false, 0, TopBit | 0x3FF}, one},
        {"tie to even, even kept", {false, 0, TopBit | 0x400}, one},
        {"above the tie rounds up", {false, 0, TopBit | 0x401}, one + 1},
        {"tie to even, odd kept", {false, 0, TopBit | 0xC00}, one + 2},
        {"carry into the exponent", {false, 0, 0xFFFFFFFFFFFFFC00u}, 0x4000000000000000u},
        {"negative tie", {true, 0, TopBit | 0xC00}, TopBit | (one + 2)},
        {"largest double", {false, 1023, 0xFFFFFFFFFFFFF800u}, 0x7FEFFFFFFFFFFFFFu},
        {"rounds up past the largest double", {false, 1023, 0xFFFFFFFFFFFFFC00u}, inf},
        {"beyond the double range", {true, 1024, TopBit}, TopBit | inf},
        {"smallest normal", {false, -1022, TopBit}, 0x0010000000000000u},
        {"subnormal, exact", {false, -1023, TopBit}, 0x0008000000000000u},
        {"subnormal tie to even", {false, -1074, 0xC000000000000000u}, 2},
        {"subnormal rounding up into the smallest normal", {false, -1023, 0xFFFFFFFFFFFFFFFFu}, 0x0010000000000000u},
        {"half the smallest subnormal ties to 0", {false, -1075, TopBit}, 0},
        {"just above half the smallest subnormal", {false, -1075, TopBit | 1}, 1},
        {"far below the subnormals", {true, -2000, TopBit}, TopBit},
    };
    for (const TToDoubleRow& row : rows) {
        SCOPED_TRACE(row.Name);
        const TSoftExtended value =
            TSoftExtended::FromParts(row.Value.Negative, row.Value.Exponent, row.Value.Significand);
        EXPECT_EQ(Bits(value.ToDouble()), row.DoubleBits);
    }
}

// Holds a finished value instead of parts because the rows for infinity and NaN have no finite
// parts to list.
struct TToIntRow {
    const char* Name;
    TSoftExtended Value;
    int32_t Rounded;
    int32_t Truncated;
};

// Gives twice / 2, so an odd argument lands exactly on a tie: Half(5) is 2.5.
TSoftExtended Half(int64_t twice) { return (TSoftExtended::FromInt(twice)).Half(); }
TSoftExtended Parts(bool negative, int32_t exponent, uint64_t significand)
{
    return TSoftExtended::FromParts(negative, exponent, significand);
}

TEST(SoftExtended, ToInteger)
{
    // At exponent 1 the last place is worth 2^-62, so 0x9FFFFFFFFFFFFFFF is 2.5 - 2^-62, far
    // closer to the tie than a double could get. An implementation that passes through double
    // would see 2.5 itself. The row "just below -3" has a magnitude just below 3, hence -2 when
    // truncated towards zero.
    const TToIntRow rows[] = {
        {"0.5 ties to 0", Half(1), 0, 0},
        {"1.5 ties to 2", Half(3), 2, 1},
        {"2.5 ties to 2", Half(5), 2, 2},
        {"-0.5 ties to 0", Half(-1), 0, 0},
        {"-1.5 ties to -2", Half(-3), -2, -1},
        {"-2.5 ties to -2", Half(-5), -2, -2},
        {"just below 2.5", Parts(false, 1, 0x9FFFFFFFFFFFFFFFu), 2, 2},
        {"just above 2.5", Parts(false, 1, 0xA000000000000001u), 3, 2},
        {"just below 3", Parts(false, 1, 0xBFFFFFFFFFFFFFFFu), 3, 2},
        {"just below -3", Parts(true, 1, 0xBFFFFFFFFFFFFFFFu), -3, -2},
        {"just below 0.5", Parts(false, -2, 0xFFFFFFFFFFFFFFFFu), 0, 0},
        {"just above 0.5", Parts(false, -1, TopBit | 1), 1, 0},
        {"INT32_MAX", TSoftExtended::FromInt(INT32_MAX), INT32_MAX, INT32_MAX},
        {"INT32_MAX + 0.5 saturates", Half(2 * int64_t{INT32_MAX} + 1), INT32_MAX, INT32_MAX},
        {"INT32_MIN", TSoftExtended::FromInt(INT32_MIN), INT32_MIN, INT32_MIN},
        {"INT32_MIN - 0.5 ties to even, saturates", Half(2 * int64_t{INT32_MIN} - 1), INT32_MIN, INT32_MIN},
        {"2^40 saturates", TSoftExtended::FromInt(int64_t{1} << 40), INT32_MAX, INT32_MAX},
        {"-2^40 saturates", TSoftExtended::FromInt(-(int64_t{1} << 40)), INT32_MIN, INT32_MIN},
        {"infinity saturates", TSoftExtended::Infinity(false), INT32_MAX, INT32_MAX},
        {"NaN gives 0", TSoftExtended::QuietNaN(), 0, 0},
    };
    for (const TToIntRow& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(row.Value.RoundToInt32(), row.Rounded);
        EXPECT_EQ(row.Value.TruncToInt32(), row.Truncated);
    }
}

// Each sum puts the deciding bit at or beyond the end of the 64-bit significand, where a lost
// guard or sticky bit changes the result.
TEST(SoftExtended, SumsAtTheEdges)
{
    // 1 - (1 + 2^-63) * 2^-65 lies just below the midpoint 1 - 2^-65: only the sticky bit of the
    // shifted-out 2^-128 keeps it from tying to 1.
    ExpectParts(Parts(false, 0, TopBit) + Parts(true, -65, TopBit | 1), {false, -1, 0xFFFFFFFFFFFFFFFFu});
    // Ties: 1 + 2^-64 goes to the even 1, and 1 + 3 * 2^-64 to the even 1 + 2^-62.
    ExpectParts(Parts(false, 0, TopBit) + Parts(false, -64, TopBit), {false, 0, TopBit});
    // The second operand is 1.5 * 2^-63, one and a half last places of 1. The sum is halfway
    // between TopBit | 1 and TopBit | 2, and the even one wins.
    ExpectParts(Parts(false, 0, TopBit) + Parts(false, -63, 0xC000000000000000u), {false, 0, TopBit | 2});
    // A carry out of the top word: (2^64 - 1) + 1 in units of the last place.
    ExpectParts(Parts(false, 0, 0xFFFFFFFFFFFFFFFFu) + Parts(false, -63, TopBit), {false, 1, TopBit});
    // Cancellation down to the last bits is exact.
    ExpectParts(Parts(false, 0, TopBit | 5) + Parts(true, 0, TopBit | 4), {false, -63, TopBit});
    // Signs of zero sums when rounding to nearest.
    const TSoftExtended negativeZero = TSoftExtended::FromDouble(-0.0), zero = TSoftExtended::FromInt(0);
    // Two negative zeros keep their sign, while zeros of opposite sign and an exact cancellation
    // such as 3 + -3 give +0.
    EXPECT_TRUE((negativeZero + negativeZero).Negative());
    EXPECT_FALSE((negativeZero + zero).Negative());
    EXPECT_FALSE((TSoftExtended::FromInt(3) + TSoftExtended::FromInt(-3)).Negative());
}

// Follows the IEEE rules: a nonzero value over zero is infinite, while 0 / 0, infinity minus
// infinity and 0 * infinity have no meaningful value and give NaN.
TEST(SoftExtended, SpecialValues)
{
    const TSoftExtended zero = TSoftExtended::FromInt(0), one = TSoftExtended::FromInt(1);
    const TSoftExtended inf = TSoftExtended::Infinity(false), negInf = TSoftExtended::Infinity(true);
    EXPECT_EQ((one / zero).Kind(), TKind::Infinite);
    EXPECT_EQ((zero / zero).Kind(), TKind::NaN);
    EXPECT_EQ((inf + negInf).Kind(), TKind::NaN);
    EXPECT_EQ((zero * inf).Kind(), TKind::NaN);
    EXPECT_EQ((one / inf).Kind(), TKind::Zero);
    EXPECT_EQ((one + TSoftExtended::FromInt(-1)).Negative(), false);
    EXPECT_TRUE(std::isnan(TSoftExtended::QuietNaN().ToDouble()));
}

// ---- Cross-check against the x87 unit ----

#if SNIPVIEW_HAS_HARDWARE_EXTENDED

long double ToLongDouble(const TSoftExtended& value)
{
    // The signs of zero and infinity are carried over explicitly because Same compares sign bits
    // as well as values.
    switch (value.Kind()) {
    case TKind::Zero:
        return value.Negative() ? -0.0L : 0.0L;
    case TKind::Infinite:
        return value.Negative() ? -std::numeric_limits<long double>::infinity()
                                : std::numeric_limits<long double>::infinity();
    case TKind::NaN:
        return std::numeric_limits<long double>::quiet_NaN();
    case TKind::Finite:
        break;
    }
    // Exact: a 64-bit integer fits the significand and the exponents stay in the x87 range.
    const long double magnitude = std::ldexp(static_cast<long double>(value.Significand()), value.Exponent() - 63);
    return value.Negative() ? -magnitude : magnitude;
}

// The inverse of ToLongDouble. NaN, infinity and zero are sorted out first, since frexp yields no
// fraction in [0.5, 1) for them.
TSoftExtended FromLongDouble(long double value)
{
    if (std::isnan(value))
        return TSoftExtended::QuietNaN();
    if (std::isinf(value))
        return TSoftExtended::Infinity(value < 0);
    // A negative zero has to come through FromDouble, as an integer 0 has no sign to pass on.
    if (value == 0)
        return std::signbit(value) ? TSoftExtended::FromDouble(-0.0) : TSoftExtended::FromInt(0);
    int exponent = 0;
    const long double fraction = std::frexp(std::fabs(value), &exponent); // [0.5, 1)
    // Scaling [0.5, 1) by 2^64 gives an integer in [2^63, 2^64), so bit 63 is set and no bit is
    // lost.
    const auto significand = static_cast<uint64_t>(std::ldexp(fraction, 64));
    // frexp counts its fraction from 0.5 and the soft format from 1, hence exponent - 1. For 1.0
    // frexp gives 0.5 and 1, which become TopBit and exponent 0.
    return TSoftExtended::FromParts(value < 0, exponent - 1, significand);
}

::testing::AssertionResult Same(const TSoftExtended& soft, long double hardware)
{
    const long double converted = ToLongDouble(soft);
    // NaN is unequal to itself and needs its own branch; its sign and payload are not compared.
    if (std::isnan(converted) && std::isnan(hardware))
        return ::testing::AssertionSuccess();
    // The sign bits are compared separately because 0.0 == -0.0 holds.
    if (converted == hardware && std::signbit(converted) == std::signbit(hardware))
        return ::testing::AssertionSuccess();
    // The casts to double lose the low 11 bits, often the very ones that differ, so the message
    // adds the full soft significand and exponent.
    return ::testing::AssertionFailure() << "soft " << static_cast<double>(converted) << " (" << soft.Significand()
                                         << " * 2^" << soft.Exponent() << "), hardware "
                                         << static_cast<double>(hardware);
}

::testing::AssertionResult SameDouble(double soft, double hardware)
{
    // Equal bits are required, so zeros of different sign fail, but two NaNs match whatever their
    // payload.
    if ((std::isnan(soft) && std::isnan(hardware)) || Bits(soft) == Bits(hardware))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hexfloat << "soft " << soft << ", hardware " << hardware;
}

// Operand source for the cross-checks. Each test creates its own, so its sequence starts from the
// same seed whichever tests ran before it.
class TRandom {
public:
    uint64_t Next() { return FEngine(); }
    // n must not be zero. The slight bias of the remainder does not matter for the small ranges
    // used here.
    uint64_t Below(uint64_t n) { return Next() % n; }
    bool Coin() { return (Next() & 1) != 0; }

    // A significand with bit 63 set, biased towards the bit patterns where rounding decides: few
    // significant bits, runs of zeros or ones at the bottom, and ties at the double's and at an
    // integer's rounding position.
    uint64_t Significand()
    {
        // Bit 63 is set first, and every case below keeps it: the masks shift by at most 63 and
        // the others only touch lower bits or set TopBit again. Three of the eight draws fall to
        // the default and stay fully random.
        uint64_t s = Next() | TopBit;
        switch (Below(8)) {
        case 0: // few significant bits: products and sums become exact or exact ties
            // The shift of 32 to 63 leaves 32 down to 1 leading bits, so the product of two such
            // significands fits in 64 bits.
            s &= ~uint64_t{0} << (32 + Below(32));
            break;
        case 1: // low bits cleared
            // Below(64) stops at 63, since shifting a 64-bit value by 64 is undefined.
            s &= ~uint64_t{0} << Below(64);
            break;
        case 2: // low bits set
            // A draw of n sets the n lowest bits: n = 3 gives (1 << 3) - 1 = 7, and n = 0 changes
            // nothing.
            s |= (uint64_t{1} << Below(64)) - 1;
            break;
        case 3: // next to a double tie: low 11 bits 0x3FF, 0x400 or 0x401
            s = (s & ~uint64_t{0x7FF}) | (0x3FF + Below(3));
            break;
        case 4: // sparse: a power of two with at most two more bits
            s = TopBit | (Coin() ? uint64_t{1} << Below(64) : 0) | (Coin() ? uint64_t{1} << Below(64) : 0);
            break;
        default:
            break;
        }
        return s;
    }

    // Both exponent bounds are inclusive.
    TSoftExtended Value(int32_t minExponent, int32_t maxExponent)
    {
        // The difference is taken in 64 bits so that distant bounds cannot overflow int32_t. For
        // -200 and 200 the span is 401.
        const auto span = static_cast<uint64_t>(static_cast<int64_t>(maxExponent) - minExponent + 1);
        const auto exponent = static_cast<int32_t>(minExponent + static_cast<int64_t>(Below(span)));
        return TSoftExtended::FromParts(Coin(), exponent, Significand());
    }

    // Mixes full 64-bit values, 32-bit values, small ones from -2000 to 1999 and the limits of
    // both integer types, which plain random bits would almost never hit.
    int64_t Int64()
    {
        switch (Below(4)) {
        case 0:
            return static_cast<int64_t>(Next());
        case 1:
            return static_cast<int32_t>(Next());
        case 2:
            return static_cast<int64_t>(Below(4000)) - 2000;
        default: {
            static constexpr int64_t edges[] = {INT64_MIN, INT64_MAX, INT32_MIN, INT32_MAX, 0, 1, -1};
            // The bound must equal the number of entries in edges.
            return edges[Below(7)];
        }
        }
    }

    double Double()
    {
        if (Below(4) == 0)
            return std::bit_cast<double>(Next()); // any bits: subnormals, infinities, NaNs too
        return TSoftExtended::FromParts(Coin(), static_cast<int32_t>(Below(80)) - 40, Next() | TopBit).ToDouble();
    }

private:
    std::mt19937_64 FEngine{20240601};
};

// ASSERT ends the loop at the first mismatch, with the offending operand in the message.
TEST(SoftExtendedAgainstHardware, Conversions)
{
    TRandom random;
    for (int i = 0; i < 300000; ++i) {
        const int64_t n = random.Int64();
        ASSERT_TRUE(Same(TSoftExtended::FromInt(n), THardwareExtended::FromInt(n).Value())) << n;
        const double d = random.Double();
        ASSERT_TRUE(Same(TSoftExtended::FromDouble(d), THardwareExtended::FromDouble(d).Value())) << d;
    }
    EXPECT_TRUE(Same(TSoftExtended::TwoFifths(), THardwareExtended::TwoFifths().Value()));
}

TEST(SoftExtendedAgainstHardware, Arithmetic)
{
    TRandom random;
    for (int i = 0; i < 400000; ++i) {
        // Exponents within about 340 of zero keep products and quotients inside the x87 range, so
        // overflow and underflow do not enter this comparison.
        const TSoftExtended a = random.Value(-200, 200);
        // Exponent distances from 0 to beyond 128 reach every alignment branch of the sum.
        const int32_t distance = static_cast<int32_t>(random.Below(140));
        // The added 0 to 2 lets b lie up to two exponents above a, so either operand can be the
        // larger one.
        const TSoftExtended b = TSoftExtended::FromParts(
            random.Coin(), a.Exponent() - distance + static_cast<int32_t>(random.Below(3)), random.Significand());
        const long double ha = ToLongDouble(a), hb = ToLongDouble(b);
        const THardwareExtended xa(ha), xb(hb);
        ASSERT_TRUE(Same(a + b, (xa + xb).Value()));
        // Sums and quotients are also taken with the operands exchanged, so that the alignment
        // meets the larger value on both sides.
        ASSERT_TRUE(Same(b + a, (xb + xa).Value()));
        ASSERT_TRUE(Same(a * b, (xa * xb).Value()));
        ASSERT_TRUE(Same(a / b, (xa / xb).Value()));
        ASSERT_TRUE(Same(b / a, (xb / xa).Value()));
        ASSERT_TRUE(Same(a.Half(), xa.Half().Value()));
    }
    // Opposite values cancel exactly; a value plus its next neighbour down cancels to one ulp.
    for (int i = 0; i < 100000; ++i) {
        const TSoftExtended a = random.Value(-100, 100);
        const TSoftExtended negated = TSoftExtended::FromParts(!a.Negative(), a.Exponent(), a.Significand());
        // The significand is 0 to 2 units smaller, so the sum is 0, 1 or 2 last places of a and
        // nearly all bits cancel.
        const TSoftExtended neighbour =
            TSoftExtended::FromParts(!a.Negative(), a.Exponent(), a.Significand() - random.Below(3));
        // These sums are exactly representable, so plain long double addition serves as the
        // reference.
        ASSERT_TRUE(Same(a + negated, ToLongDouble(a) + ToLongDouble(negated)));
        ASSERT_TRUE(Same(a + neighbour, ToLongDouble(a) + ToLongDouble(neighbour)));
    }
}

// Half of the draws stay among ordinary doubles; the other half straddle the two ends of the
// double range.
TEST(SoftExtendedAgainstHardware, RoundingToDouble)
{
    TRandom random;
    for (int i = 0; i < 400000; ++i) {
        int32_t low = -60, high = 60;
        switch (random.Below(4)) {
        case 0: // the subnormal doubles and below
            // The range runs from below half the smallest subnormal, 2^-1075, to above the
            // smallest normal, 2^-1022, and so covers both borders.
            low = -1140;
            high = -1015;
            break;
        case 1: // overflow to infinity
            // Values from exponent 1024 up must become infinite, and those at 1023 may round up to
            // it.
            low = 1015;
            high = 1030;
            break;
        default:
            break;
        }
        const TSoftExtended value = random.Value(low, high);
        ASSERT_TRUE(SameDouble(value.ToDouble(), THardwareExtended(ToLongDouble(value)).ToDouble()));
    }
}

// Compares round and truncate on values at and around ties, both inside and outside the int32_t
// range.
TEST(SoftExtendedAgainstHardware, RoundingToInteger)
{
    TRandom random;
    for (int i = 0; i < 400000; ++i) {
        // An integer or a half, then that value itself or one of its close neighbours.
        const long double base = static_cast<long double>(static_cast<int64_t>(random.Below(uint64_t{1} << 33)) -
                                                          (int64_t{1} << 32)) /
                                 (random.Coin() ? 1 : 2);
        // The numerator lies in [-2^32, 2^32). Undivided it often exceeds int32_t and must
        // saturate; divided by 2 it fits, and every odd numerator gives a tie.
        long double x = base;
        // Up to three steps of one long double last place, each in a random direction, so x may
        // also return to base.
        const uint64_t steps = random.Below(4);
        for (uint64_t s = 0; s < steps; ++s)
            x = std::nextafter(x, random.Coin() ? HUGE_VALL : -HUGE_VALL);
        // One draw in eight is replaced by a value with a far wider exponent range, from fractions
        // near 2^-70 to magnitudes deep in saturation.
        if (random.Below(8) == 0)
            x = ToLongDouble(random.Value(-70, 70));
        const TSoftExtended soft = FromLongDouble(x);
        // Checks the conversion itself first, so that a mismatch below can be put down to the
        // rounding.
        ASSERT_TRUE(Same(soft, x));
        const THardwareExtended hardware(x);
        ASSERT_EQ(soft.RoundToInt32(), hardware.RoundToInt32()) << static_cast<double>(x);
        ASSERT_EQ(soft.TruncToInt32(), hardware.TruncToInt32()) << static_cast<double>(x);
    }
}

// The chains that the geometry forms, from integers and doubles, with rounding twice.
TEST(SoftExtendedAgainstHardware, GeometryChains)
{
    TRandom random;
    // Counts quotients that rounding twice changes. It needs low 11 bits of exactly 0x400 and a
    // tie broken the wrong way, about one case in 4096 for evenly spread bits, or some 49 in
    // 200000.
    int doubleRoundingCases = 0;
    for (int i = 0; i < 200000; ++i) {
        // p and q start at 1, so no quotient divides by zero, and p + q is at most 8000000, well
        // inside int32_t.
        const auto p = static_cast<int32_t>(random.Below(4000000) + 1);
        const auto q = static_cast<int32_t>(random.Below(4000000) + 1);
        // The signed shift by 0 to 30 spreads c over all magnitudes, and it may come out as 0 or
        // negative.
        const auto c = static_cast<int32_t>(random.Next()) >> random.Below(31);

        const double softRatio = (TSoftExtended::FromInt(p) / TSoftExtended::FromInt(q)).ToDouble();
        const double hardRatio = (THardwareExtended::FromInt(p) / THardwareExtended::FromInt(q)).ToDouble();
        ASSERT_TRUE(SameDouble(softRatio, hardRatio)) << p << " / " << q;
        // The reference is a single double division, which rounds only once.
        if (Bits(hardRatio) != Bits(static_cast<double>(p) / q))
            ++doubleRoundingCases;

        const TSoftExtended sr = TSoftExtended::FromDouble(softRatio);
        const THardwareExtended hr = THardwareExtended::FromDouble(hardRatio);
        const TSoftExtended sc = TSoftExtended::FromInt(c);
        const THardwareExtended hc = THardwareExtended::FromInt(c);
        // Each operation is both truncated and rounded, since the two conversions part on nearly
        // every fraction. Large products leave the int32_t range, where both sides must saturate
        // alike.
        ASSERT_EQ((sc / sr).TruncToInt32(), (hc / hr).TruncToInt32());
        ASSERT_EQ((sc * sr).TruncToInt32(), (hc * hr).TruncToInt32());
        ASSERT_EQ((sc / sr).RoundToInt32(), (hc / hr).RoundToInt32());
        ASSERT_EQ((sc * sr).RoundToInt32(), (hc * hr).RoundToInt32());
        // TwoFifths stays in its 64-bit form here, without the detour through double that the
        // ratio takes.
        ASSERT_EQ((sc * TSoftExtended::TwoFifths()).RoundToInt32(), (hc * THardwareExtended::TwoFifths()).RoundToInt32());

        // All intermediate results stay in 64 bits and only the final mean is rounded to double.
        const double softMean =
            ((TSoftExtended::FromInt(c) / TSoftExtended::FromInt(q)) + (TSoftExtended::FromInt(p) / TSoftExtended::FromInt(p + q)))
                .Half()
                .ToDouble();
        const double hardMean = ((THardwareExtended::FromInt(c) / THardwareExtended::FromInt(q)) +
                                 (THardwareExtended::FromInt(p) / THardwareExtended::FromInt(p + q)))
                                    .Half()
                                    .ToDouble();
        ASSERT_TRUE(SameDouble(softMean, hardMean));
        // The mean can be exactly zero: p = 2, q = 2 and c = -1 give -1/2 + 2/4. Such draws skip
        // the division by it.
        if (softMean != 0) {
            ASSERT_TRUE(SameDouble((TSoftExtended::FromDouble(softRatio) / TSoftExtended::FromDouble(softMean)).ToDouble(),
                                   (THardwareExtended::FromDouble(hardRatio) / THardwareExtended::FromDouble(hardMean)).ToDouble()));
        }
    }
    // The sample holds quotients whose double differs from a single rounding.
    EXPECT_GT(doubleRoundingCases, 10);
}

#endif

} // namespace

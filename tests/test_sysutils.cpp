// The text routines behind the demo's edits: Trim, IntToStr and the integer conversion with its
// message.
#include "base/SysUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// The name becomes the test's suffix through the lambda at the suite's end, so it must be unique
// and made of letters and digits.
struct TrimCase {
    const char* name;
    std::string text;
    std::string trimmed;
};

class TrimRule : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimRule, DropsCodesUpTo32AtBothEnds)
{
    EXPECT_EQ(Trim(GetParam().text), GetParam().trimmed);
}

// The control row passes a length of 7 so that the final zero byte belongs to the text. Its
// literal is split before the 5, as the hex escape would swallow that digit. In the last row the
// end byte 0xa9 is -87 as a signed char, so comparing signed values with 32 would drop it.
INSTANTIATE_TEST_SUITE_P(
    SysUtils, TrimRule,
    ::testing::Values(TrimCase{"Empty", "", ""}, TrimCase{"OnlyBlanks", "   ", ""},
                      TrimCase{"BlanksAroundADigit", "  5 ", "5"},
                      TrimCase{"ControlCharacters", std::string("\t\r\n\x01" "5\x1f\x00", 7), "5"},
                      TrimCase{"InnerBlanksStay", " 1 2 ", "1 2"},
                      TrimCase{"DeleteAndHighBytesStay", "\x7f" "a\xc3\xa9", "\x7f" "a\xc3\xa9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SysUtils, IntToStrIsPlainDecimal)
{
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(IntToStr(3), "3");
    EXPECT_EQ(IntToStr(-17), "-17");
    EXPECT_EQ(IntToStr(INT_MAX), "2147483647");
    // The smallest value has no positive counterpart in 32 bits, so its digits cannot come from a
    // plain negation.
    EXPECT_EQ(IntToStr(INT_MIN), "-2147483648");
}

// For a refused text the value is 0 and is not looked at.
struct ConversionCase {
    const char* name;
    std::string text;
    bool valid;
    int32_t value;
};

class StrToIntRule : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(StrToIntRule, AcceptsOrRaisesWithTheWholeText)
{
    const ConversionCase& c = GetParam();
    // No row expects 12345, so a conversion that reports success without storing a result is
    // caught.
    int32_t value = 12345;
    EXPECT_EQ(TryStrToInt(c.text, value), c.valid);
    if (c.valid) {
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(StrToInt(c.text), c.value);
        return;
    }
    try {
        StrToInt(c.text);
        // Reached only when nothing was thrown.
        FAIL() << "accepted '" << c.text << "'";
    } catch (const EConvertError& e) {
        // The message quotes the text untrimmed, so a trailing blank shows between the quotes.
        EXPECT_EQ(e.Message(), "'" + c.text + "' is not a valid integer value");
    }
}

// Leading blanks are accepted, but a trailing blank or a leading tab is not. Decimal texts must
// fit a signed 32-bit value, while hex texts may fill 32 bits: $FFFFFFFF is 4294967295 -
// 4294967296 = -1. The hex limit is on the value and not on the number of digits: $000000001 gives
// 1, while $100000000, also nine digits, is refused.
INSTANTIATE_TEST_SUITE_P(
    SysUtils, StrToIntRule,
    ::testing::Values(
        ConversionCase{"Digit", "5", true, 5}, ConversionCase{"LeadingBlanks", "   5", true, 5},
        ConversionCase{"Plus", "+3", true, 3}, ConversionCase{"Minus", "-7", true, -7},
        ConversionCase{"BlanksThenSign", "  -10", true, -10}, ConversionCase{"LeadingZeros", "007", true, 7},
        ConversionCase{"Zero", "0", true, 0}, ConversionCase{"MinusZero", "-0", true, 0},
        ConversionCase{"Largest", "2147483647", true, INT_MAX},
        ConversionCase{"Smallest", "-2147483648", true, INT_MIN},
        ConversionCase{"ZerosBeforeLargest", "00000000002147483647", true, INT_MAX},
        ConversionCase{"DollarHex", "$A", true, 10}, ConversionCase{"LowerX", "xff", true, 255},
        ConversionCase{"UpperX", "XFF", true, 255}, ConversionCase{"ZeroLowerX", "0x1F", true, 31},
        ConversionCase{"ZeroUpperX", "0X1f", true, 31}, ConversionCase{"NegativeHex", "-$10", true, -16},
        ConversionCase{"HexIsA32BitPattern", "$FFFFFFFF", true, -1},
        ConversionCase{"HexLargestPositive", "$7FFFFFFF", true, INT_MAX},
        ConversionCase{"HexZerosBeforeDigits", "$000000001", true, 1},
        ConversionCase{"Empty", "", false, 0}, ConversionCase{"OnlyBlanks", "   ", false, 0},
        ConversionCase{"TrailingBlank", "5 ", false, 0}, ConversionCase{"LeadingTab", "\t5", false, 0},
        ConversionCase{"LoneDollar", "$", false, 0}, ConversionCase{"LoneX", "x", false, 0},
        ConversionCase{"LoneZeroX", "0x", false, 0}, ConversionCase{"LoneSign", "-", false, 0},
        ConversionCase{"TwoSigns", "+-5", false, 0}, ConversionCase{"BlankAfterSign", "- 5", false, 0},
        ConversionCase{"SignAfterDollar", "$-5", false, 0}, ConversionCase{"LetterAfterDigits", "5a", false, 0},
        ConversionCase{"HexDigitInDecimal", "1F", false, 0}, ConversionCase{"NotHex", "$G", false, 0},
        ConversionCase{"Fraction", "1.0", false, 0}, ConversionCase{"Exponent", "1e3", false, 0},
        ConversionCase{"AboveLargest", "2147483648", false, 0},
        ConversionCase{"BelowSmallest", "-2147483649", false, 0},
        ConversionCase{"FarAbove", "99999999999999999999", false, 0},
        ConversionCase{"NineHexDigits", "$100000000", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

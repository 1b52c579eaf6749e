/*
 * Formats messages and converts between text and 32-bit integers. StrToInt leaves the parsing to
 * TryStrToInt and turns a refusal into an EConvertError whose text Format builds from the message
 * table.
 */
#include "base/SysUtils.h"

#include "base/Messages.h"

#include <cstdarg>
#include <cstdio>

std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    // Measuring consumes an argument list, so it runs on a copy and args stays fresh for the
    // writing pass.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string result(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // The extra byte is for the terminating zero, which lands on the string's own terminator. A
    // negative length, meaning a formatting error, gives an empty string.
    if (length > 0)
        std::vsnprintf(result.data(), result.size() + 1, format, args);
    va_end(args);
    return result;
}

std::string Trim(const std::string& text)
{
    size_t first = 0;
    size_t last = text.size();
    // Without the cast, bytes above 127 would be negative where char is signed and be trimmed as
    // blanks.
    while (first < last && static_cast<unsigned char>(text[first]) <= 32)
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32)
        --last;
    return text.substr(first, last - first);
}

std::string IntToStr(int32_t value)
{
    return std::to_string(value);
}

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool TryStrToInt(const std::string& text, int32_t& value)
{
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // A sign or prefix with no digits after it, such as "-" or "0x", is refused; value is written
    // only on success.
    if (i >= n)
        return false;
    if (hex) {
        // Hexadecimal is a 32-bit pattern: "$FFFFFFFF" is -1, as the conversion has always read it.
        uint32_t bits = 0;
        for (; i < n; ++i) {
            const int d = HexDigit(text[i]);
            // Tested before the shift: above 0x0FFFFFFF another digit would push bits out of the
            // top.
            if (d < 0 || bits > 0x0FFFFFFFu)
                return false;
            bits = bits << 4 | static_cast<uint32_t>(d);
        }
        // Unsigned negation wraps, so "-$1" becomes 0xFFFFFFFF and is stored as -1.
        const uint32_t result = negative ? 0u - bits : bits;
        value = static_cast<int32_t>(result);
        return true;
    }
    int64_t magnitude = 0;
    for (; i < n; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        magnitude = magnitude * 10 + (c - '0');
        // Stopping past 2^31 keeps long input from overflowing the 64-bit sum, yet lets
        // "-2147483648" through; the range test below then refuses "2147483648".
        if (magnitude > int64_t{1} << 31)
            return false;
    }
    const int64_t result = negative ? -magnitude : magnitude;
    if (result > INT32_MAX || result < INT32_MIN)
        return false;
    value = static_cast<int32_t>(result);
    return true;
}

int32_t StrToInt(const std::string& text)
{
    int32_t value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError(Format(Messages::InvalidInteger, text.c_str()));
    return value;
}

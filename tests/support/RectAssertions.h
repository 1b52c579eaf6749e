// Comparing TRect values in tests with a readable failure message.
#pragma once

#include "base/Types.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

inline std::string Describe(const TRect& r)
{
    // A stream rather than string concatenation, which trips a false -Wrestrict in GCC 12.
    std::ostringstream out;
    out << "(" << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << ")";
    return out.str();
}

inline ::testing::AssertionResult SameRect(const TRect& actual, const TRect& expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << Describe(actual) << ", expected " << Describe(expected);
}

// Comparing TRect values in tests with a readable failure message.
#pragma once

#include "Types.h"

#include <gtest/gtest.h>

#include <string>

inline std::string Describe(const TRect& r)
{
    return "(" + std::to_string(r.Left) + ", " + std::to_string(r.Top) + ", " + std::to_string(r.Right) + ", " +
           std::to_string(r.Bottom) + ")";
}

inline ::testing::AssertionResult SameRect(const TRect& actual, const TRect& expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << Describe(actual) << ", expected " << Describe(expected);
}

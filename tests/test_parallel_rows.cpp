#include "base/ParallelRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

TEST(ParallelRows, RangesCoverEveryRowOnceAndDependOnlyOnCountAndParts)
{
    for (int32_t count : {0, 1, 2, 7, 1000}) {
        for (int32_t parts : {-1, 0, 1, 2, 3, 8, 9, 64}) {
            std::vector<int> hits(static_cast<size_t>(count), 0);
            std::vector<std::pair<int32_t, int32_t>> ranges;
            std::mutex mutex;
            ParallelRows(count, parts, [&](int32_t first, int32_t last) {
                std::lock_guard lock(mutex);
                ranges.emplace_back(first, last);
                for (int32_t row = first; row < last; ++row)
                    ++hits[static_cast<size_t>(row)];
            });
            for (int hit : hits)
                ASSERT_EQ(hit, 1) << "count " << count << " parts " << parts;
            std::sort(ranges.begin(), ranges.end());
            std::vector<std::pair<int32_t, int32_t>> again;
            ParallelRows(count, parts, [&](int32_t first, int32_t last) {
                std::lock_guard lock(mutex);
                again.emplace_back(first, last);
            });
            std::sort(again.begin(), again.end());
            EXPECT_EQ(ranges, again);
        }
    }
}

TEST(ParallelRows, AnExceptionReachesTheCallerAfterEveryRangeFinished)
{
    std::atomic<int> finished = 0;
    EXPECT_THROW(ParallelRows(8, 4,
                     [&](int32_t first, int32_t) {
                         if (first == 0)
                             throw std::runtime_error("row 0");
                         ++finished;
                     }),
        std::runtime_error);
    EXPECT_EQ(finished, 3);
    EXPECT_GE(ParallelRowsMaxParts(), 1);
    EXPECT_LE(ParallelRowsMaxParts(), 8);
}

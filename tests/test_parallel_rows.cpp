/*
 * Checks that a row count is split into ranges, that an exception thrown in one range comes back
 * to the caller, and that a caller still gets done while the workers are occupied. The callbacks
 * run on several threads at once, so what they share is either atomic or guarded by a mutex.
 * Results are read without further waiting, because the call returns only after its ranges have
 * finished.
 */
#include "base/ParallelRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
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
            // Threads may report their ranges in a different order on each run, so both lists are
            // sorted before they are compared.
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
    // Eight rows in four parts make four ranges; the one starting at row 0 throws before counting,
    // which leaves 3.
    EXPECT_EQ(finished, 3);
    EXPECT_GE(ParallelRowsMaxParts(), 1);
    EXPECT_LE(ParallelRowsMaxParts(), 8);
}

// A caller whose workers are all held up elsewhere (here by another thread's loop, waiting for
// this one) runs its parts itself and returns, rather than waiting for a worker to come free.
TEST(ParallelRows, BusyWorkersDoNotHoldUpTheCaller)
{
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<int> holding = 0;
    std::thread other([&] {
        // With as many rows as parts, each part gets one row, and each callback blocks on the
        // future until the promise is set.
        ParallelRows(ParallelRowsMaxParts(), ParallelRowsMaxParts(), [&](int32_t, int32_t) {
            ++holding;
            released.wait();
        });
    });
    // Every worker is taken once as many parts as there are threads are running.
    while (holding < ParallelRowsMaxParts())
        std::this_thread::yield();
    std::atomic<int> rows = 0;
    ParallelRows(1000, 8, [&](int32_t first, int32_t last) { rows += last - first; });
    EXPECT_EQ(rows, 1000);
    release.set_value();
    other.join();
}

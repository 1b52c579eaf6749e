// The library's background thread: tasks run in order off the caller's thread, stopping runs
// what is queued and ends the thread, and a later task starts it again.
#include "base/BackgroundTasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(BackgroundTasks, RunInOrderOffTheCallerAndEndWhenStopped)
{
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<bool> offThread{true};
    const std::thread::id caller = std::this_thread::get_id();
    for (int i = 0; i < 50; ++i)
        PostBackgroundTask([&, i] {
            if (std::this_thread::get_id() == caller)
                offThread = false;
            std::lock_guard lock(mutex);
            order.push_back(i);
        });
    // A task that fails does not stop those after it.
    PostBackgroundTask([] { throw std::runtime_error("dropped"); });
    PostBackgroundTask([&] {
        std::lock_guard lock(mutex);
        order.push_back(50);
    });
    StopBackgroundTasks();
    EXPECT_FALSE(BackgroundTasksRunning());
    EXPECT_TRUE(offThread);
    ASSERT_EQ(order.size(), 51u) << "stopping runs what was queued";
    for (int i = 0; i <= 50; ++i)
        EXPECT_EQ(order[size_t(i)], i);

    std::atomic<bool> ran{false};
    PostBackgroundTask([&] { ran = true; });
    EXPECT_TRUE(BackgroundTasksRunning());
    StopBackgroundTasks();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(BackgroundTasksRunning());
}

} // namespace

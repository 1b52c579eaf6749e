#include "base/ParallelRows.h"

#include "base/TaskQueue.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int32_t MaxParts = 8;

// Workers start on first use and are joined at exit; each takes one range at a time.
class TRowPool {
public:
    static TRowPool& Instance()
    {
        static TRowPool pool;
        return pool;
    }

    int32_t Workers() const { return static_cast<int32_t>(FThreads.size()); }

    void Post(std::function<void()> task) { FQueue.Post(std::move(task)); }

private:
    TRowPool()
    {
        const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
        const int32_t workers = std::min<int32_t>(MaxParts, static_cast<int32_t>(hardware)) - 1;
        for (int32_t i = 0; i < workers; ++i)
            FThreads.emplace_back([this] { FQueue.Serve(); });
    }

    ~TRowPool()
    {
        FQueue.Close();
        for (std::thread& thread : FThreads)
            thread.join();
    }

    TTaskQueue FQueue;
    std::vector<std::thread> FThreads;
};

} // namespace

int32_t ParallelRowsMaxParts()
{
    return TRowPool::Instance().Workers() + 1;
}

void ParallelRows(int32_t count, int32_t parts, const std::function<void(int32_t, int32_t)>& body)
{
    if (count <= 0)
        return;
    parts = std::clamp(parts, 1, std::min(count, MaxParts));
    auto rangeStart = [&](int32_t part) {
        return static_cast<int32_t>(static_cast<int64_t>(count) * part / parts);
    };

    if (parts == 1) {
        body(0, count);
        return;
    }

    std::mutex mutex;
    std::condition_variable done;
    int32_t pending = parts - 1;
    std::exception_ptr failure;
    auto runPart = [&](int32_t part) {
        try {
            body(rangeStart(part), rangeStart(part + 1));
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!failure)
                failure = std::current_exception();
        }
    };

    TRowPool& pool = TRowPool::Instance();
    if (pool.Workers() == 0) {
        for (int32_t part = 0; part < parts; ++part)
            runPart(part);
        if (failure)
            std::rethrow_exception(failure);
        return;
    }

    // With fewer workers than parts the caller's wait still ends: queued parts run in order.
    for (int32_t part = 1; part < parts; ++part) {
        pool.Post([&, part] {
            runPart(part);
            std::lock_guard lock(mutex);
            if (--pending == 0)
                done.notify_one();
        });
    }
    runPart(0);
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return pending == 0; });
    if (failure)
        std::rethrow_exception(failure);
}

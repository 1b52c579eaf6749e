#include "base/ParallelRows.h"

#include "base/TaskQueue.h"

#include <algorithm>
#include <atomic>
#include <memory>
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

    // The parts are claimed in order by whichever thread comes first, the caller among them, so
    // that a part whose worker is held up elsewhere (faulting in a large picture, say) is run by
    // the caller rather than waited for. A helper that starts after every part was claimed finds
    // nothing to do; it may outlive the call, so what it shares is kept alive by its task.
    struct TShared {
        std::atomic<int32_t> Next{0};
        std::mutex Mutex;
        std::condition_variable Done;
        int32_t Finished = 0;
        std::exception_ptr Failure;
    };
    const auto shared = std::make_shared<TShared>();
    const auto runParts = [parts, rangeStart, &body](TShared& state) {
        for (int32_t part; (part = state.Next.fetch_add(1)) < parts;) {
            std::exception_ptr failure;
            try {
                body(rangeStart(part), rangeStart(part + 1));
            } catch (...) {
                failure = std::current_exception();
            }
            std::lock_guard lock(state.Mutex);
            if (failure && !state.Failure)
                state.Failure = failure;
            if (++state.Finished == parts)
                state.Done.notify_all();
        }
    };

    TRowPool& pool = TRowPool::Instance();
    for (int32_t helper = 1; helper < std::min(parts, pool.Workers() + 1); ++helper)
        pool.Post([shared, runParts] { runParts(*shared); });
    runParts(*shared);
    std::unique_lock lock(shared->Mutex);
    shared->Done.wait(lock, [&] { return shared->Finished == parts; });
    if (shared->Failure)
        std::rethrow_exception(shared->Failure);
}

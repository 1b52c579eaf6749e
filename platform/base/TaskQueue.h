// Tasks waiting for worker threads, first in, first out: what the row pool and the background
// thread share.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class TTaskQueue {
public:
    void Post(std::function<void()> task)
    {
        {
            std::lock_guard lock(FMutex);
            FTasks.push_back(std::move(task));
        }
        FWake.notify_one();
    }

    // A worker thread's body: runs tasks as they come until the queue is closed and empty.
    void Serve()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(FMutex);
                FWake.wait(lock, [this] { return FClosed || !FTasks.empty(); });
                if (FTasks.empty())
                    return;
                task = std::move(FTasks.front());
                FTasks.pop_front();
            }
            task();
        }
    }

    // Lets every worker return once the tasks queued now have run.
    void Close()
    {
        {
            std::lock_guard lock(FMutex);
            FClosed = true;
        }
        FWake.notify_all();
    }

private:
    std::mutex FMutex;
    std::condition_variable FWake;
    std::deque<std::function<void()>> FTasks;
    bool FClosed = false;
};

#include "base/BackgroundTasks.h"

#include "base/TaskQueue.h"

#include <QCoreApplication>

#include <memory>
#include <mutex>
#include <thread>

namespace {

class TBackgroundThread {
public:
    static TBackgroundThread& Instance()
    {
        static TBackgroundThread thread;
        return thread;
    }

    void Post(std::function<void()> task)
    {
        std::lock_guard lock(FMutex);
        // Each thread serves a queue of its own, so that one still ending never takes new tasks.
        if (!FThread.joinable()) {
            FQueue = std::make_shared<TTaskQueue>();
            FThread = std::thread([queue = FQueue] { queue->Serve(); });
            WatchApplication();
        }
        FQueue->Post([task = std::move(task)] {
            try {
                task();
            } catch (...) {
            }
        });
    }

    void Stop()
    {
        std::thread ending;
        {
            std::lock_guard lock(FMutex);
            if (FQueue)
                FQueue->Close();
            ending = std::move(FThread);
        }
        if (ending.joinable())
            ending.join();
    }

    bool Running()
    {
        std::lock_guard lock(FMutex);
        return FThread.joinable();
    }

    ~TBackgroundThread() { Stop(); }

private:
    TBackgroundThread() = default;

    // Qt calls its post routines while the application object is destroyed; one is added for each
    // application object that sees the thread start.
    void WatchApplication()
    {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || app == FWatched)
            return;
        FWatched = app;
        qAddPostRoutine([] { StopBackgroundTasks(); });
    }

    std::mutex FMutex;
    std::shared_ptr<TTaskQueue> FQueue;
    std::thread FThread;
    QCoreApplication* FWatched = nullptr;
};

} // namespace

void PostBackgroundTask(std::function<void()> task)
{
    TBackgroundThread::Instance().Post(std::move(task));
}

void StopBackgroundTasks()
{
    TBackgroundThread::Instance().Stop();
}

bool BackgroundTasksRunning()
{
    return TBackgroundThread::Instance().Running();
}

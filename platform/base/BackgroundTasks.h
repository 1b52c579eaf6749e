// Work that must not hold up the GUI thread, such as decoding a large picture: one thread of the
// library's own, started on first use and asleep while nothing is queued. Tasks run one at a time
// in the order they were posted. The thread ends when the application object is destroyed (the
// tasks still queued run first), or at exit without one, so nothing of ours outlives it.
#pragma once

#include <functional>

// Queues a task. An exception leaving it is dropped: a task reports its outcome itself.
void PostBackgroundTask(std::function<void()> task);

// Runs what is queued, then ends the thread and waits for it; a later post starts a new one.
// Not to be called from a task.
void StopBackgroundTasks();

// Whether the thread is running now; tests use it.
bool BackgroundTasksRunning();

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/WorkerQueue.h"

// A queue that runs nothing by itself: the owner runs its tasks on its own
// thread, one by one, in the order it picks. The tests of the model and the
// window give it for every queue of the model, to run each step when they
// choose.
class DrainQueue final : public TaskQueue {
public:
    void async(Task task) override;

    // The number of tasks waiting.
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    // Runs the waiting task at `index` (0 is the oldest); false when there
    // is none.
    bool runAt(std::size_t index);
    bool runNext() { return runAt(0); }
    // Waits until a task is there (at most `timeout`), then runs the oldest;
    // false when none came.
    bool waitAndRunNext(std::chrono::milliseconds timeout);
    // Runs tasks, oldest first, until none is left (also those that the
    // tasks hand over); returns how many ran.
    std::size_t drain();
    // Drops every waiting task without running it.
    void clear();

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Task> tasks_;
};

// The queues of one model. The model owns them; it destroys the worker
// queues (joining their threads) before the main queue, so that no worker
// posts to a main queue that is gone.
struct ModelQueues {
    // Where every published value is written: workers post their results and
    // progress reports here.
    std::unique_ptr<TaskQueue> main;
    // "kelvane.work": analyses, local installs and online jobs, one at a time.
    std::unique_ptr<TaskQueue> work;
    // "kelvane.catalogue": catalogue loads, one at a time.
    std::unique_ptr<TaskQueue> catalogue;
    // Library scans, side by side.
    std::unique_ptr<TaskQueue> scans;

    // The real worker queues (threads of their own) around the given main
    // queue.
    static ModelQueues threads(std::unique_ptr<TaskQueue> main);
};

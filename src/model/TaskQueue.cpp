/*
 * Keeps tasks in a locked deque until some thread chooses to run them, and assembles the model's
 * set of queues. Adding a task wakes waiting threads; running one removes it under the lock but
 * executes it after the lock is released, so a task may itself queue more work.
 */
#include "model/TaskQueue.h"

// ---- DrainQueue ----

void DrainQueue::async(Task task) {
    {
        std::lock_guard guard(mutex_);
        tasks_.push_back(std::move(task));
    }
    arrived_.notify_all();
}

bool DrainQueue::waitAndRunNext(std::chrono::milliseconds timeout) {
    {
        std::unique_lock guard(mutex_);
        // The condition is tested under the lock, so a spurious wake-up does not count as an
        // arrival.
        if (!arrived_.wait_for(guard, timeout, [this] { return !tasks_.empty(); })) return false;
    }
    return runNext();
}

std::size_t DrainQueue::size() const {
    std::lock_guard guard(mutex_);
    return tasks_.size();
}

bool DrainQueue::runAt(std::size_t index) {
    Task task;
    {
        std::lock_guard guard(mutex_);
        if (index >= tasks_.size()) return false;
        task = std::move(tasks_[index]);
        tasks_.erase(tasks_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    task();
    return true;
}

std::size_t DrainQueue::drain() {
    // Tasks queued by the tasks being run are run and counted too.
    std::size_t count = 0;
    while (runNext()) ++count;
    return count;
}

void DrainQueue::clear() {
    // Declared before the guard so that it is destroyed after the unlock: destroying a task may
    // run code that uses this queue again.
    std::deque<Task> dropped;
    std::lock_guard guard(mutex_);
    dropped.swap(tasks_);
}

// ---- ModelQueues ----

ModelQueues ModelQueues::threads(std::unique_ptr<TaskQueue> main) {
    ModelQueues queues;
    queues.main = std::move(main);
    queues.work = std::make_unique<WorkerQueue>("kelvane.work");
    queues.catalogue = std::make_unique<WorkerQueue>("kelvane.catalogue");
    // Two threads let two library scans overlap.
    queues.scans = std::make_unique<WorkerQueue>("kelvane.library", WorkerQueue::Options{.threads = 2});
    return queues;
}

/*
 * Passes closures from the calling threads to one worker through a deque guarded by mutex_, with
 * wake_ signalling new work or the stop. async appends a task, loop takes tasks from the front,
 * and sync wraps its task in an async one and waits on a future. Whether worker_ is joinable,
 * settled in the constructor, decides between this path and running inline under inlineRuns_.
 */
#include "core/SerialQueue.h"

#include <exception>
#include <future>
#include <system_error>

#include "core/Log.h"

namespace {

// What a task threw, as the log line says it.
std::string describe(const std::exception_ptr& thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an exception of unknown type";
    }
}

}  // namespace

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    try {
        worker_ = std::thread([this] { loop(); });
    } catch (const std::system_error&) {
        // Tasks run on the threads that hand them over instead.
    }
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard guard(mutex_);
        // Set under the mutex so that the worker cannot miss it between testing its condition and
        // going to sleep.
        stopping_ = true;
    }
    wake_.notify_one();
    if (worker_.joinable()) worker_.join();
}

void SerialQueue::async(std::function<void()> task) {
    if (!worker_.joinable()) {
        std::lock_guard guard(inlineRuns_);
        run(task);
        return;
    }
    {
        std::lock_guard guard(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void SerialQueue::sync(const std::function<void()>& task) {
    if (!worker_.joinable()) {
        std::lock_guard guard(inlineRuns_);
        task();
        return;
    }
    // Queued behind the task that is now waiting for it, this one could never start, so the worker
    // runs it directly.
    if (std::this_thread::get_id() == worker_.get_id()) {
        task();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    // Capturing by reference works because get() below holds this frame until the task has run.
    async([&] {
        try {
            task();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

void SerialQueue::loop() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock guard(mutex_);
            wake_.wait(guard, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;  // stopping, and everything handed over has run
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // The mutex is free here, so a task may call async on its own queue.
        run(task);
    }
}

void SerialQueue::run(const std::function<void()>& task) {
    try {
        task();
    } catch (...) {
        Log::write("queue " + label_ + ": a task failed: " + Log::outside(describe(std::current_exception())));
    }
}

#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// A serial task queue on one worker thread of its own: tasks run one at a
// time, in the order they were handed over. A task that throws from
// `async` ends only itself: the queue writes one log line naming its label
// and what was thrown, and runs the next task. When no thread can be
// started, each task runs at once on the thread that hands it over, one at
// a time all the same.
class SerialQueue final {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }

    void async(std::function<void()> task);
    // Runs the task on the queue and returns once it has run; what the task
    // throws is thrown here, to the caller.
    void sync(const std::function<void()>& task);

private:
    void loop();
    // Runs one task handed over with `async`, logging what it throws.
    void run(const std::function<void()>& task);

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    // Without a worker: held while a task runs; recursive, since a task may
    // hand over another (the log line of a task that failed).
    std::recursive_mutex inlineRuns_;
    std::thread worker_;
};

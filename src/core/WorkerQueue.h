#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A queue of work: it takes tasks from any thread; who runs them, and when,
// is the queue's own business.
class TaskQueue {
public:
    using Task = std::function<void()>;

    virtual ~TaskQueue() = default;
    // Hands a task over; never blocks on the task itself.
    virtual void async(Task task) = 0;
};

// Worker threads of their own, each named after the queue, that run the
// tasks handed over: one thread runs them one at a time in the order they
// came, more run them side by side in no promised order. A task that throws
// ends only itself: the queue writes one log line naming its label and what
// was thrown, and runs the next task. When no thread can be started, each
// task runs at once on the thread that hands it over, one at a time all the
// same. The destructor joins every thread; it never detaches one. What it
// does with the tasks that have not started is the queue's stop rule.
class WorkerQueue final : public TaskQueue {
public:
    enum class StopRule {
        // The running tasks finish; the tasks that have not started are
        // dropped, and tasks handed over afterwards too.
        finishRunningDropRest,
        // Every task handed over runs, also those handed over meanwhile.
        drain,
    };

    struct Options {
        std::size_t threads = 1;
        StopRule stop = StopRule::finishRunningDropRest;
        // Told by the destructor once the stop rule is applied, before it
        // waits for the threads (a test releases a held task there).
        std::function<void()> stopping;
    };

    explicit WorkerQueue(std::string label) : WorkerQueue(std::move(label), Options{}) {}
    WorkerQueue(std::string label, Options options);
    ~WorkerQueue() override;
    WorkerQueue(const WorkerQueue&) = delete;
    WorkerQueue& operator=(const WorkerQueue&) = delete;

    const std::string& label() const { return label_; }

    void async(Task task) override;
    // Runs the task on the queue and returns true once it has run; what the
    // task throws is thrown here, to the caller. On one of the queue's own
    // threads it runs the task at once. False, without running it, when the
    // queue stops under finishRunningDropRest before the task starts: it
    // answers as soon as the task is dropped.
    bool sync(const std::function<void()>& task);

private:
    void loop();
    Task next();
    bool onWorker() const;
    // Without a worker: runs the task on the calling thread.
    void runHere(const std::function<void()>& task, bool guarded);

    std::string label_;
    Options options_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    // Without a worker: held while a task runs; recursive, since a task may
    // hand over another (the log line of a task that failed).
    std::recursive_mutex hereRuns_;
    std::vector<std::thread> workers_;
};

// The name a thread may carry for a queue label: at most 15 bytes, so
// "kelvane.catalogue" becomes "kelvane.catalog".
std::string threadNameFor(const std::string& label);

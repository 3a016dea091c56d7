#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The queues on which the desktop model runs its work. A queue takes tasks
// from any thread; who runs them, and when, is the queue's own business.
class TaskQueue {
public:
    using Task = std::function<void()>;

    virtual ~TaskQueue() = default;
    // Hands a task over; never blocks on the task itself.
    virtual void async(Task task) = 0;
};

// A fixed number of threads, each named after the queue, that run tasks side
// by side in no promised order (one thread runs them in the order they
// came). A task that throws ends itself only (the failure is logged). The
// destructor lets the running tasks finish, drops the tasks that have not
// started and joins every thread; it never detaches one.
class ThreadPool : public TaskQueue {
public:
    ThreadPool(std::string label, std::size_t threads);
    ~ThreadPool() override;
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    const std::string& label() const { return label_; }
    void async(Task task) override;

private:
    void loop();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// A serial queue: one thread of its own, named after the queue, running the
// tasks in the order they came.
class ThreadQueue final : public ThreadPool {
public:
    explicit ThreadQueue(std::string label) : ThreadPool(std::move(label), 1) {}
};

// A queue that runs nothing by itself: the owner runs its tasks on its own
// thread, one by one, in the order it picks. The command line's main queue,
// and every queue of the model's tests.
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
    std::unique_ptr<TaskQueue> net;
    // Library scans, side by side.
    std::unique_ptr<TaskQueue> scans;

    // The real worker queues (threads of their own) around the given main
    // queue.
    static ModelQueues threads(std::unique_ptr<TaskQueue> main);
};

// The name a thread may carry for a queue label: at most 15 bytes, so
// "kelvane.catalogue" becomes "kelvane.catalog".
std::string threadNameFor(const std::string& label);

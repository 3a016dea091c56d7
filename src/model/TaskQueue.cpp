/*
 * Runs tasks either on worker threads or on the thread of whoever drains the queue. In a
 * ThreadPool, async stores a task under the mutex and wakes a worker, whose loop takes it with
 * nextTask and runs it through runGuarded. A DrainQueue only stores tasks until its owner asks for
 * one. In both, tasks run with the mutex released, so a task may hand over further tasks to its
 * own queue.
 */
#include "model/TaskQueue.h"

#include "core/Log.h"
#include "platform/Threads.h"

namespace {

// Starts a worker thread under the queue's name; the log keeps the full
// label when the thread's name had to be shortened.
std::thread startWorker(const std::string& label, std::function<void()> loop) {
    const std::string name = threadNameFor(label);
    if (name != label) Log::write("queue " + label + " runs on thread " + name);
    return std::thread([name, loop = std::move(loop)] {
        Threads::nameCurrent(name);
        loop();
    });
}

// Takes the next task, or nothing once the queue stops. Tasks that have not
// started when it stops are dropped.
std::function<void()> nextTask(std::unique_lock<std::mutex>& guard, std::condition_variable& wake,
                               std::deque<TaskQueue::Task>& tasks, const bool& stopping) {
    // The caller must hold the lock, which guards both the tasks and the stop flag. The condition
    // is tested before sleeping and after each wake-up, so a task that arrived earlier is not
    // missed.
    wake.wait(guard, [&] { return stopping || !tasks.empty(); });
    // Stopping is tested before the tasks, and the empty function returned here is what makes
    // ThreadPool::loop end.
    if (stopping) return {};
    auto task = std::move(tasks.front());
    tasks.pop_front();
    return task;
}

// Runs one task; a task that throws ends itself only, never the thread.
void runGuarded(const std::string& label, const TaskQueue::Task& task) {
    try {
        task();
    } catch (const std::exception& error) {
        Log::write("queue " + label + ": a task failed: " + Log::outside(error.what()));
    } catch (...) {
        Log::write("queue " + label + ": a task failed");
    }
}

}  // namespace

std::string threadNameFor(const std::string& label) {
    if (label.size() <= Threads::maxNameBytes) return label;
    std::string name = label.substr(0, Threads::maxNameBytes);
    // Never end on half a UTF-8 sequence.
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80) name.pop_back();
    // The loop above removed the continuation bytes, and this removes their lead byte. A complete
    // multi-byte character right at the cut goes too, so the name may be a little shorter than the
    // limit.
    if (!name.empty() && (static_cast<unsigned char>(name.back()) & 0x80)) name.pop_back();
    return name;
}

// ---- ThreadPool ----

ThreadPool::ThreadPool(std::string label, std::size_t threads) : label_(std::move(label)) {
    // Asking for zero threads still starts one, as otherwise no task would ever run.
    for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i)
        workers_.push_back(startWorker(label_, [this] { loop(); }));
}

ThreadPool::~ThreadPool() {
    std::deque<Task> dropped;
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
        // Waiting tasks are moved out so that whatever they captured is destroyed outside the
        // lock.
        dropped.swap(tasks_);
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
}

void ThreadPool::async(Task task) {
    {
        std::lock_guard guard(mutex_);
        if (stopping_) return;
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void ThreadPool::loop() {
    for (;;) {
        Task task;
        {
            std::unique_lock guard(mutex_);
            task = nextTask(guard, wake_, tasks_, stopping_);
        }
        if (!task) return;
        runGuarded(label_, task);
    }
}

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
        if (!arrived_.wait_for(guard, timeout, [this] { return !tasks_.empty(); })) return false;
    }
    // The lock was released after the wait, so if another thread took the task meanwhile, runNext
    // returns false.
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
        // The task is taken out before it runs, so it sees a queue without itself. Unlike in
        // ThreadPool, an exception it throws reaches the caller.
        task = std::move(tasks_[index]);
        tasks_.erase(tasks_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    task();
    return true;
}

std::size_t DrainQueue::drain() {
    std::size_t count = 0;
    while (runNext()) ++count;
    return count;
}

void DrainQueue::clear() {
    // Declared before the guard and so destroyed after it, which frees the tasks once the mutex is
    // released.
    std::deque<Task> dropped;
    std::lock_guard guard(mutex_);
    dropped.swap(tasks_);
}

// ---- ModelQueues ----

ModelQueues ModelQueues::threads(std::unique_ptr<TaskQueue> main) {
    ModelQueues queues;
    queues.main = std::move(main);
    queues.work = std::make_unique<ThreadQueue>("kelvane.work");
    queues.net = std::make_unique<ThreadQueue>("kelvane.catalogue");
    queues.scans = std::make_unique<ThreadPool>("kelvane.library", 2);
    return queues;
}

#include "core/WorkerQueue.h"

#include <algorithm>
#include <exception>
#include <future>
#include <memory>
#include <system_error>

#include "core/Log.h"
#include "platform/Threads.h"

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

// Runs one task; a task that throws ends itself only, never the thread.
void runGuarded(const std::string& label, const TaskQueue::Task& task) {
    try {
        task();
    } catch (...) {
        Log::write("queue " + label + ": a task failed: " + Log::outside(describe(std::current_exception())));
    }
}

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

// The answer to one sync call: true once the task has run (or what it
// threw), false when the task is destroyed without having run, as a
// stopping queue drops it.
class SyncAnswer {
public:
    explicit SyncAnswer(const std::function<void()>& task) : task_(task) {}
    ~SyncAnswer() {
        if (!ran_) answer_.set_value(false);
    }
    SyncAnswer(const SyncAnswer&) = delete;
    SyncAnswer& operator=(const SyncAnswer&) = delete;

    std::future<bool> future() { return answer_.get_future(); }

    void run() {
        ran_ = true;
        try {
            task_();
            answer_.set_value(true);
        } catch (...) {
            answer_.set_exception(std::current_exception());
        }
    }

private:
    const std::function<void()>& task_;
    std::promise<bool> answer_;
    bool ran_ = false;
};

}  // namespace

std::string threadNameFor(const std::string& label) {
    if (label.size() <= Threads::maxNameBytes) return label;
    std::string name = label.substr(0, Threads::maxNameBytes);
    // Never end on half a UTF-8 sequence.
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80) name.pop_back();
    if (!name.empty() && (static_cast<unsigned char>(name.back()) & 0x80)) name.pop_back();
    return name;
}

WorkerQueue::WorkerQueue(std::string label, Options options)
    : label_(std::move(label)), options_(std::move(options)) {
    for (std::size_t i = 0; i < std::max<std::size_t>(options_.threads, 1); ++i) {
        try {
            workers_.push_back(startWorker(label_, [this] { loop(); }));
        } catch (const std::system_error&) {
            break;  // fewer threads, or none: then tasks run where they are handed over
        }
    }
}

WorkerQueue::~WorkerQueue() {
    std::deque<Task> dropped;
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
        if (options_.stop == StopRule::finishRunningDropRest) dropped.swap(tasks_);
    }
    dropped.clear();  // a sync call waiting for one of them is answered now
    wake_.notify_all();
    if (options_.stopping) options_.stopping();
    for (auto& worker : workers_) worker.join();
}

void WorkerQueue::async(Task task) {
    if (workers_.empty()) return runHere(task, true);
    {
        std::lock_guard guard(mutex_);
        if (stopping_ && options_.stop == StopRule::finishRunningDropRest) return;
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

bool WorkerQueue::onWorker() const {
    const auto self = std::this_thread::get_id();
    return std::any_of(workers_.begin(), workers_.end(), [&](const std::thread& worker) { return worker.get_id() == self; });
}

bool WorkerQueue::sync(const std::function<void()>& task) {
    if (workers_.empty()) {
        runHere(task, false);
        return true;
    }
    if (onWorker()) {
        task();
        return true;
    }
    auto answer = std::make_shared<SyncAnswer>(task);
    auto answered = answer->future();
    async([answer] { answer->run(); });
    answer.reset();  // the queue holds the only one now: dropping the task answers
    return answered.get();
}

void WorkerQueue::runHere(const std::function<void()>& task, bool guarded) {
    std::lock_guard guard(hereRuns_);
    if (guarded)
        runGuarded(label_, task);
    else
        task();
}

// The next task, or nothing once the queue stops and its rule leaves no
// task to run.
TaskQueue::Task WorkerQueue::next() {
    std::unique_lock guard(mutex_);
    wake_.wait(guard, [this] { return stopping_ || !tasks_.empty(); });
    if (tasks_.empty()) return {};
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    return task;
}

void WorkerQueue::loop() {
    while (Task task = next()) runGuarded(label_, task);
}

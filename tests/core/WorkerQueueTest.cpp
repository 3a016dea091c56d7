/*
 * Drives WorkerQueue through async, sync and its destructor, and checks task order, thread names,
 * the logging of failed tasks and both stop rules. Promises and shared futures bring tasks into a
 * known state before each check, such as one running while others wait behind it. The stop tests
 * act from the stopping callback, which the queue calls while it is being destroyed. What a queue
 * logs is read back from a file below the fixture's scoped home.
 */
#include <pthread.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/KelvaneError.h"
#include "core/Log.h"
#include "core/WorkerQueue.h"
#include "support/TestSupport.h"

namespace {

using StopRule = WorkerQueue::StopRule;

// Names the calling thread, so it has to run inside a task to see the worker's name. The zeroed
// buffer is longer than the 16 bytes Linux allows a thread name, terminator included.
std::string currentThreadName() {
    char name[32] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    return name;
}

class WorkerQueueTest : public ::testing::Test {
protected:
    // Lives as long as the fixture, so queues local to a test body are gone before it is.
    test::ScopedHome home;
    // Flushes first, so that lines still held back reach the file. A file that does not exist
    // reads as empty text, which lets a test check that nothing was logged.
    std::string logText() {
        Log::flush();
        const auto file = home.path() / "Library/Logs/Kelvane/kelvane.log";
        return std::filesystem::exists(file) ? test::readFile(file) : std::string();
    }
};

// The limit is 15 bytes: "kelvane.catalogue" has 17 and loses two, "kelvane.library" has exactly
// 15 and stays whole. In the last case 14 bytes precede a letter of two, so the cut falls before
// that letter and 14 remain.
TEST_F(WorkerQueueTest, ThreadNamesFitTheSystemLimit) {
    EXPECT_EQ(threadNameFor("kelvane.work"), "kelvane.work");
    EXPECT_EQ(threadNameFor("kelvane.catalogue"), "kelvane.catalog");
    EXPECT_EQ(threadNameFor("kelvane.library"), "kelvane.library");
    EXPECT_EQ(threadNameFor("kelvane.élan-queue"), "kelvane.élan-q");  // é is 2 bytes: 15 in all
    EXPECT_EQ(threadNameFor("kelvane.xxxxxxé"), "kelvane.xxxxxx");      // never half a character
}

TEST_F(WorkerQueueTest, OneThreadRunsTasksInOrderOnItsNamedThread) {
    std::vector<int> order;
    std::string name;
    std::thread::id worker;
    {
        WorkerQueue queue("kelvane.catalogue");
        for (int i = 0; i < 100; ++i) queue.async([&order, i] { order.push_back(i); });
        // Queued behind the hundred tasks, so they have all run when it returns. Without it the
        // destructor could drop those still waiting, as the default stop rule does.
        queue.sync([&] {
            name = currentThreadName();
            worker = std::this_thread::get_id();
        });
    }
    EXPECT_EQ(name, "kelvane.catalog");
    EXPECT_NE(worker, std::this_thread::get_id());
    std::vector<int> expected(100);
    for (int i = 0; i < 100; ++i) expected[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(order, expected);
    // The log line pairs the full queue name with the shortened thread name.
    EXPECT_NE(logText().find("queue kelvane.catalogue runs on thread kelvane.catalog"), std::string::npos);
}

// Each case runs with one thread and with two. With one, the second task can only run if the
// thread outlived the exception. The newline in "disk\nfull" is expected as \x0a, so that a
// message stays on one log line.
TEST_F(WorkerQueueTest, AThrowingTaskEndsOnlyItselfAndIsLogged) {
    struct Case {
        const char* name;
        std::function<void()> task;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"standard exception", [] { throw std::runtime_error("disk\nfull"); }, "disk\\x0afull"},
        {"our error", [] { throw KelvaneError("read_failed", "The file cannot be read."); },
         "read_failed: The file cannot be read."},
        {"anything else", [] { throw 42; }, "an exception of unknown type"},
    };
    for (const Case& c : cases) {
        for (const std::size_t threads : {1u, 2u}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            // Declared before the queue, so it is destroyed after the queue has joined its
            // threads.
            std::promise<void> after;
            WorkerQueue queue("test.throwing", {.threads = threads});
            queue.async(c.task);
            queue.async([&] { after.set_value(); });
            ASSERT_TRUE(test::readyInTime(after.get_future()));
        }
        // Both queues have been destroyed by now, so their failures are already logged.
        const std::string log = logText();
        EXPECT_NE(log.find("queue test.throwing: a task failed: " + c.logged), std::string::npos) << log;
    }
}

TEST_F(WorkerQueueTest, SyncHandsWhatTheTaskThrewToItsCaller) {
    WorkerQueue queue("test.sync");
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("no"); }), std::runtime_error);
    // Nested on the queue's own thread, too.
    queue.sync([&] { EXPECT_THROW(queue.sync([] { throw std::runtime_error("no"); }), std::runtime_error); });
    // The queue still takes work after two tasks that threw.
    int ran = 0;
    queue.sync([&] { ++ran; });
    EXPECT_EQ(ran, 1);
    // An exception handed to the caller is not logged as a failed task as well; the queue's name
    // appears nowhere in the log.
    EXPECT_EQ(logText().find("test.sync"), std::string::npos);
}

// The first task holds the queue until the destructor is under way; five
// more wait behind it, and once released it hands over one more. What runs
// depends on the stop rule alone.
TEST_F(WorkerQueueTest, DestructionFollowsTheStopRule) {
    struct Case {
        StopRule rule;
        int ran;  // the first task counts 1, each waiting one 100, the one it hands over 10,000
    };
    // Draining gives 1 + 5 × 100 + 10,000 = 10,501. Under the other rule the five waiting tasks
    // and the late one are all dropped, which leaves 1.
    for (const Case c : {Case{StopRule::finishRunningDropRest, 1}, Case{StopRule::drain, 10'501}}) {
        SCOPED_TRACE(static_cast<int>(c.rule));
        std::atomic<int> ran{0};
        std::promise<void> started;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        auto queue = std::make_unique<WorkerQueue>(
            "test.stop", WorkerQueue::Options{.stop = c.rule, .stopping = [&] { release.set_value(); }});
        // unique_ptr::reset clears the pointer before it deletes the queue, so a task that runs
        // during destruction needs this plain copy.
        WorkerQueue* running = queue.get();
        queue->async([&, running, released] {
            started.set_value();
            if (!test::readyInTime(released)) return;
            ++ran;
            running->async([&] { ran += 10'000; });
        });
        for (int i = 0; i < 5; ++i) queue->async([&] { ran += 100; });
        // The first task must be running before the stop; if it were still waiting, the dropping
        // rule would discard it too.
        ASSERT_TRUE(test::readyInTime(started.get_future()));
        queue.reset();  // releases the first task once the rule is applied, then joins
        EXPECT_EQ(ran.load(), c.ran);
    }
}

// A sync call on a queue that is stopping: under finish-and-drop it answers
// false at once and the task never runs; a draining queue runs it.
TEST_F(WorkerQueueTest, SyncWhileStoppingAnswersByTheStopRule) {
    struct Case {
        StopRule rule;
        bool ran;
    };
    for (const Case c : {Case{StopRule::finishRunningDropRest, false}, Case{StopRule::drain, true}}) {
        SCOPED_TRACE(static_cast<int>(c.rule));
        bool ran = false;
        // Stays empty if the callback never runs, which the comparison below tells apart from an
        // answer of false.
        std::optional<bool> answer;
        WorkerQueue* stopping = nullptr;
        auto queue = std::make_unique<WorkerQueue>(
            "test.stopsync", WorkerQueue::Options{.stop = c.rule, .stopping = [&] {
                                                     answer = stopping->sync([&] { ran = true; });
                                                 }});
        stopping = queue.get();
        queue.reset();
        EXPECT_EQ(answer, std::optional<bool>(c.ran));
        EXPECT_EQ(ran, c.ran);
    }
}

// A sync call waiting behind a running task is answered false, without the
// task, as soon as the finish-and-drop rule drops it: before the running
// task ends, so a caller never waits on what will not run.
TEST_F(WorkerQueueTest, ASyncCallThatTheStopDropsIsAnswered) {
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<bool> answer;
    std::shared_future<bool> answered = answer.get_future().share();
    bool answeredBeforeTheRunningTaskEnded = false;
    std::atomic<bool> ran{false};
    auto queue = std::make_unique<WorkerQueue>(
        "test.dropsync", WorkerQueue::Options{.stopping = [&] {
                             // The running task is released only after this wait, so a true result
                             // shows that the answer came while that task still held the thread.
                             answeredBeforeTheRunningTaskEnded = test::readyInTime(answered);
                             release.set_value();
                         }});
    queue->async([&, released] {
        started.set_value();
        EXPECT_TRUE(test::readyInTime(released));
    });
    ASSERT_TRUE(test::readyInTime(started.get_future()));
    WorkerQueue* shared = queue.get();
    // The call may arrive before or after the stop begins; the answer is false either way. The
    // stopping callback waits for it, which keeps the queue alive meanwhile.
    std::thread caller([&] { answer.set_value(shared->sync([&] { ran = true; })); });
    queue.reset();
    caller.join();
    EXPECT_TRUE(answeredBeforeTheRunningTaskEnded);
    EXPECT_FALSE(answered.get());
    EXPECT_FALSE(ran.load());
}

TEST_F(WorkerQueueTest, DrainingRunsWhatTheTasksHandOverMeanwhile) {
    std::vector<int> order;
    {
        WorkerQueue queue("test.drain", {.stop = StopRule::drain});
        // The inner task may be handed over when the destructor has already begun, and draining
        // must still run it. With a single thread the vector needs no lock, and it is read only
        // after the join.
        queue.async([&] {
            order.push_back(1);
            queue.async([&] { order.push_back(2); });
        });
    }
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// A single thread could not pass: the first task would occupy it while waiting for the second, and
// firstOut would stay unset.
TEST_F(WorkerQueueTest, TwoThreadsRunTasksSideBySide) {
    WorkerQueue queue("kelvane.library", {.threads = 2});
    std::promise<void> firstIn;
    std::promise<void> secondIn;
    std::promise<void> firstOut;
    auto second = secondIn.get_future().share();
    queue.async([&, second] {
        firstIn.set_value();
        // Only ready when the other task runs at the same time.
        if (test::readyInTime(second)) firstOut.set_value();
    });
    queue.async([&] { secondIn.set_value(); });
    ASSERT_TRUE(test::readyInTime(firstIn.get_future()));
    EXPECT_TRUE(test::readyInTime(firstOut.get_future()));
}

}  // namespace

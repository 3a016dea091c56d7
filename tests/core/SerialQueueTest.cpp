/*
 * Tests a queue that runs tasks one after another on a thread of its own. async hands a task over
 * and returns, while sync waits for its task, which also makes it the point after which earlier
 * results can be read. The two differ on failure: what an async task throws goes to the log, what
 * a sync task throws goes to the caller. The log is read from a temporary home folder.
 */
#include <atomic>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/KelvaneError.h"
#include "core/Log.h"
#include "core/SerialQueue.h"
#include "support/TestSupport.h"

namespace {

class SerialQueueTest : public ::testing::Test {
protected:
    test::ScopedHome home;
    std::string logText() {
        // Flushed first, since log lines may still be waiting to be written; a log that was never
        // created counts as empty text.
        Log::flush();
        const auto file = home.path() / "Library/Logs/Kelvane/kelvane.log";
        return std::filesystem::exists(file) ? test::readFile(file) : std::string();
    }
};

TEST_F(SerialQueueTest, TasksRunInOrderOnTheQueuesOwnThread) {
    SerialQueue queue("test.order");
    std::vector<int> seen;
    for (int i = 0; i < 100; ++i) queue.async([&seen, i] { seen.push_back(i); });
    std::thread::id worker;
    // This sync runs behind the 100 queued tasks, so seen is complete and no longer written to
    // when the test thread reads it.
    queue.sync([&] { worker = std::this_thread::get_id(); });
    EXPECT_NE(worker, std::this_thread::get_id());
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
}

TEST_F(SerialQueueTest, AThrowingTaskEndsOnlyItselfAndIsLogged) {
    struct Case {
        const char* name;
        std::function<void()> task;
        // The text expected in the log, after escaping: the newline in "disk\nfull" appears as
        // \x0a.
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"standard exception", [] { throw std::runtime_error("disk\nfull"); }, "disk\\x0afull"},
        {"our error", [] { throw KelvaneError("read_failed", "The file cannot be read."); },
         "read_failed: The file cannot be read."},
        {"anything else", [] { throw 42; }, "an exception of unknown type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> after = 0;
        {
            SerialQueue queue("test.throwing");
            queue.async(c.task);
            // Both later tasks must still run, so after ends at 2: the worker thread survives the
            // exception.
            queue.async([&] { ++after; });
            queue.sync([&] { ++after; });
        }
        EXPECT_EQ(after, 2);
        const std::string log = logText();
        EXPECT_NE(log.find("queue test.throwing: a task failed: " + c.logged), std::string::npos) << log;
    }
}

TEST_F(SerialQueueTest, SyncHandsWhatTheTaskThrewToItsCaller) {
    SerialQueue queue("test.sync");
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("no"); }), std::runtime_error);
    // Nested on the queue's own thread, too.
    queue.sync([&] { EXPECT_THROW(queue.sync([] { throw std::runtime_error("no"); }), std::runtime_error); });
    int ran = 0;
    queue.sync([&] { ++ran; });
    EXPECT_EQ(ran, 1);
    // An exception passed to the caller must not be logged as well.
    EXPECT_EQ(logText().find("test.sync"), std::string::npos);
}

}  // namespace

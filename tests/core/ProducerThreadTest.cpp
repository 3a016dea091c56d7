#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/ProducerThread.h"

namespace {

using namespace std::chrono_literals;
using Numbers = ProducerThread<int>;

// True once `holds` does, false when it still does not after ten seconds.
bool eventually(const std::function<bool()>& holds) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Long enough for a producer that should not move to have moved.
void settle() { std::this_thread::sleep_for(50ms); }

// 0, 1, 2, ... up to `count` items, then the end or, with `failAfter`, the
// error "broken" in place of the item of that number.
struct Counter {
    int count = 1 << 30;
    std::optional<int> failAfter;
    std::atomic<int> made{0};
    std::atomic<bool> offTaker{false};
    std::thread::id taker = std::this_thread::get_id();

    Numbers::Make make() {
        return [this]() -> std::optional<int> {
            if (std::this_thread::get_id() != taker) offTaker = true;
            const int next = made.load();
            if (failAfter && next == *failAfter) throw std::runtime_error("broken");
            if (next == count) return std::nullopt;
            made = next + 1;
            return next;
        };
    }
};

// What a taker saw: the items, then "end" or the error's text.
std::vector<std::string> takeAll(Numbers& numbers) {
    std::vector<std::string> seen;
    for (;;) {
        try {
            const std::optional<int> item = numbers.take();
            if (!item) {
                seen.push_back("end");
                return seen;
            }
            seen.push_back(std::to_string(*item));
        } catch (const std::runtime_error& error) {
            seen.push_back(error.what());
            return seen;
        }
    }
}

// Runs `check` in a child process, as a user who may run no further process
// or thread; true when the check held there.
bool holdsWithoutThreads(const std::function<bool()>& check) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit one{1, 1};
        if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::setrlimit(RLIMIT_NPROC, &one) != 0) ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Ending {
    const char* name;
    Counter counter;
    std::vector<std::string> seen;
};

std::vector<Ending> endings() {
    std::vector<Ending> cases(3);
    cases[0].name = "the end after three items";
    cases[0].counter.count = 3;
    cases[0].seen = {"0", "1", "2", "end"};
    cases[1].name = "a failure after two items";
    cases[1].counter.failAfter = 2;
    cases[1].seen = {"0", "1", "broken"};
    cases[2].name = "nothing at all";
    cases[2].counter.count = 0;
    cases[2].seen = {"end"};
    return cases;
}

TEST(ProducerThread, ItemsComeInOrderThenTheEndOrTheFailureForGood) {
    for (Ending& c : endings()) {
        SCOPED_TRACE(c.name);
        // A batch larger than what is ever made: the end still wakes the taker.
        Numbers numbers(c.counter.make(), {8, 4, 4});
        EXPECT_TRUE(numbers.threaded());
        EXPECT_EQ(takeAll(numbers), c.seen);
        EXPECT_EQ(takeAll(numbers), std::vector<std::string>{c.seen.back()});
        EXPECT_TRUE(c.counter.offTaker);
    }
}

TEST(ProducerThread, WithoutAThreadTheTakerMakesEachItemAsItAsks) {
    if (::geteuid() != 0) GTEST_SKIP() << "the process limit binds only a user switched to";
    for (Ending& c : endings()) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(holdsWithoutThreads([&c] {
            Numbers numbers(c.counter.make(), {8, 4, 4});
            const bool nothingAhead = !numbers.threaded() && c.counter.made == 0;
            const std::vector<std::string> seen = takeAll(numbers);
            return nothingAhead && seen == c.seen && takeAll(numbers) == std::vector<std::string>{c.seen.back()} &&
                   !c.counter.offTaker;
        }));
    }
}

TEST(ProducerThread, TheProducerStaysAtMostCapacityAheadAndResumesAtTheResumeLevel) {
    Counter counter;
    Numbers numbers(counter.make(), {4, 1, 2});
    ASSERT_TRUE(eventually([&] { return counter.made == 4; }));
    settle();
    EXPECT_EQ(counter.made, 4);
    EXPECT_EQ(numbers.take(), 0);  // three wait: still above the resume level
    settle();
    EXPECT_EQ(counter.made, 4);
    EXPECT_EQ(numbers.take(), 1);  // two wait: the producer fills the room again
    ASSERT_TRUE(eventually([&] { return counter.made == 6; }));
    settle();
    EXPECT_EQ(counter.made, 6);
    for (int i = 2; i < 100; ++i) ASSERT_EQ(numbers.take(), i);
}

TEST(ProducerThread, AWaitingTakerIsWokenByAWholeBatch) {
    std::atomic<int> allowed{0};
    std::atomic<int> made{0};
    Numbers numbers(
        [&]() -> std::optional<int> {
            while (made >= allowed) std::this_thread::sleep_for(1ms);
            return made++;
        },
        {8, 3, 4});
    std::atomic<bool> took{false};
    std::optional<int> first;
    std::thread taker([&] {
        first = numbers.take();
        took = true;
    });
    settle();  // the taker waits for the first item
    allowed = 2;
    ASSERT_TRUE(eventually([&] { return made == 2; }));
    settle();
    EXPECT_FALSE(took);
    allowed = 3;
    EXPECT_TRUE(eventually([&] { return took.load(); }));
    taker.join();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(numbers.take(), 1);  // what waits is taken without waiting for a batch
    EXPECT_EQ(numbers.take(), 2);
    allowed = 1 << 30;
}

TEST(ProducerThread, DestroyingStopsTheProducerWhereverItIs) {
    // Waiting for room.
    {
        Counter counter;
        {
            Numbers numbers(counter.make(), {2, 1, 0});
            ASSERT_TRUE(eventually([&] { return counter.made == 2; }));
        }
        EXPECT_EQ(counter.made, 2);
    }
    // In the middle of an item: it finishes that one and makes no other.
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    std::atomic<int> calls{0};
    std::atomic<bool> destroyed{false};
    std::thread destroyer;
    {
        auto numbers = std::make_unique<Numbers>(
            [&]() -> std::optional<int> {
                ++calls;
                inside = true;
                while (!release) std::this_thread::sleep_for(1ms);
                return 7;
            },
            Numbers::Pace{4, 1, 2});
        ASSERT_TRUE(eventually([&] { return inside.load(); }));
        destroyer = std::thread([&] {
            numbers.reset();
            destroyed = true;
        });
        settle();
        EXPECT_FALSE(destroyed);  // the destructor joins the producer
        release = true;
        EXPECT_TRUE(eventually([&] { return destroyed.load(); }));
        destroyer.join();
    }
    EXPECT_EQ(calls, 1);
}

TEST(ProducerThread, ALongItemHandsOverWhatWaitsAndEndsAtTheStop) {
    // The third item is long: before it, the producer flushes, so the taker
    // gets the two items made before it without a whole batch; the stop
    // reaches the producer inside it.
    std::atomic<int> made{0};
    std::atomic<bool> inLongItem{false};
    std::atomic<bool> sawStop{false};
    std::atomic<bool> destroyed{false};
    std::atomic<Numbers*> self{nullptr};  // the producer's own object, once made
    auto numbers = std::make_unique<Numbers>(
        [&]() -> std::optional<int> {
            if (made < 2) return made++;
            while (self == nullptr) std::this_thread::sleep_for(1ms);
            self.load()->flush();
            inLongItem = true;
            while (!self.load()->stopping()) std::this_thread::sleep_for(1ms);
            sawStop = true;
            return std::nullopt;
        },
        Numbers::Pace{8, 4, 4});
    self = numbers.get();
    std::optional<int> first;
    std::optional<int> second;
    std::thread taker([&] {
        first = numbers->take();
        second = numbers->take();
    });
    ASSERT_TRUE(eventually([&] { return inLongItem.load(); }));
    taker.join();  // a batch of 4 never comes: only the flush wakes it
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    std::thread destroyer([&] {
        numbers.reset();
        destroyed = true;
    });
    EXPECT_TRUE(eventually([&] { return destroyed.load(); }));
    destroyer.join();
    EXPECT_TRUE(sawStop);
}

TEST(SpareBuffers, AGivenBackBufferIsHandedOutAgainAtItsSize) {
    SpareBuffers<char> buffers(16);
    std::vector<char> first = buffers.get();
    EXPECT_EQ(first.size(), 16u);
    const char* storage = first.data();
    buffers.giveBack(std::move(first));
    const std::vector<char> again = buffers.get();
    EXPECT_EQ(again.data(), storage);
    EXPECT_EQ(again.size(), 16u);
    EXPECT_EQ(buffers.get().size(), 16u);  // none spare: a new one
}

}  // namespace

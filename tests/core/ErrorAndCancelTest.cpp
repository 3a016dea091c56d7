/*
 * Pins down the error type and the cancel token that reports through it. An error joins its code
 * and message into one text and may carry a url. Once a token is cancelled, checking it throws
 * such an error with the code "cancelled", while waitFor reports the cancel by returning true.
 */
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "core/CancelToken.h"
#include "core/KelvaneError.h"
#include "support/TestSupport.h"

namespace {

TEST(KelvaneError, TextFormAndURL) {
    const KelvaneError error("read_failed", "The pack cannot be read.");
    EXPECT_EQ(error.description(), "read_failed: The pack cannot be read.");
    EXPECT_STREQ(error.what(), "read_failed: The pack cannot be read.");
    EXPECT_FALSE(error.url.has_value());

    KelvaneError outdated("kelvane_outdated", "Update.");
    outdated.url = "https://example.org/update";
    EXPECT_EQ(*outdated.url, "https://example.org/update");
}

TEST(CancelToken, NewTokenNeverThrows) {
    CancelToken token;
    for (int i = 0; i < 3; ++i) EXPECT_NO_THROW(token.check());
    EXPECT_FALSE(token.isCancelled());
    // A null token means the work cannot be cancelled, so the check passes.
    EXPECT_NO_THROW(checkCancel(nullptr));
}

TEST(CancelToken, CancelledTokenThrowsEveryTime) {
    CancelToken token;
    token.cancel();
    token.cancel();  // twice is the same as once
    EXPECT_TRUE(token.isCancelled());
    // The second round shows that throwing does not use up the cancelled state.
    for (int i = 0; i < 2; ++i) {
        try {
            checkCancel(&token);
            FAIL() << "check() did not throw";
        } catch (const KelvaneError& error) {
            EXPECT_EQ(error.code(), "cancelled");
            EXPECT_EQ(error.description(), "cancelled: Cancelled. Nothing was changed.");
            EXPECT_FALSE(error.url.has_value());
        }
    }
}

TEST(CancelToken, CancelFromAnotherThreadIsSeen) {
    auto token = std::make_shared<CancelToken>();
    std::thread canceller([token] { token->cancel(); });
    // Joining first puts the cancel before the check, so the result does not depend on thread
    // timing.
    canceller.join();
    EXPECT_THROW(token->check(), KelvaneError);
}

// A pause that a cancel cuts short: the waiter wakes on the cancel, long
// before its pause of a minute, twice the wait limit, is over.
TEST(CancelToken, WaitForEndsAtTheCancelOrAfterThePause) {
    CancelToken quiet;
    EXPECT_FALSE(quiet.waitFor(std::chrono::milliseconds(1)));

    CancelToken token;
    // The cancel may land before or during this wait; both must give true. The future is declared
    // after the token, so its destructor waits for the task while the captured token still exists.
    auto woken = std::async(std::launch::async, [&] { return token.waitFor(std::chrono::minutes(1)); });
    token.cancel();
    ASSERT_TRUE(test::readyInTime(woken));
    EXPECT_TRUE(woken.get());
    EXPECT_TRUE(token.waitFor(std::chrono::milliseconds(0)));  // cancelled before the wait
}

}  // namespace

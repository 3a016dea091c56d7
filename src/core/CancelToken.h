#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

// The switch by which whoever stops a job tells the code running it to give
// up. One token per job, shared by reference; the flag only ever goes from
// false to true.
class CancelToken final {
public:
    CancelToken() = default;
    CancelToken(const CancelToken&) = delete;
    CancelToken& operator=(const CancelToken&) = delete;

    void cancel();
    bool isCancelled() const;
    // Throws KelvaneError "cancelled" once the token is cancelled.
    void check() const;
    // Waits for the pause to pass or the token to be cancelled, whichever
    // comes first; true when it was cancelled.
    bool waitFor(std::chrono::milliseconds pause) const;

private:
    mutable std::mutex lock_;
    mutable std::condition_variable cancelled_;
    bool flag_ = false;
};

using CancelTokenRef = std::shared_ptr<CancelToken>;

// Checks an optional token: a null pointer is never cancelled.
inline void checkCancel(const CancelToken* token) {
    if (token) token->check();
}

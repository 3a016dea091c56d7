/*
 * Guards one flag with a mutex, so that cancel() on one thread ends another's waitFor early.
 */
#include "core/CancelToken.h"

#include "core/KelvaneError.h"

void CancelToken::cancel() {
    {
        std::lock_guard guard(lock_);
        flag_ = true;
    }
    cancelled_.notify_all();
}

bool CancelToken::waitFor(std::chrono::milliseconds pause) const {
    std::unique_lock guard(lock_);
    // Testing the flag first returns true at once after an earlier cancel; spurious wake-ups keep
    // waiting.
    return cancelled_.wait_for(guard, pause, [this] { return flag_; });
}

bool CancelToken::isCancelled() const {
    std::lock_guard guard(lock_);
    return flag_;
}

void CancelToken::check() const {
    if (isCancelled()) throw KelvaneError("cancelled", "Cancelled. Nothing was changed.");
}

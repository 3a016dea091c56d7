/*
 * Guards the cancel flag with a mutex, so one thread can set it while another polls it.
 */
#include "core/CancelToken.h"

#include "core/KelvaneError.h"

void CancelToken::cancel() {
    std::lock_guard guard(lock_);
    flag_ = true;
}

bool CancelToken::isCancelled() const {
    std::lock_guard guard(lock_);
    return flag_;
}

void CancelToken::check() const {
    if (isCancelled()) throw KelvaneError("cancelled", "Cancelled. Nothing was changed.");
}

/*
 * Names the calling thread, cut to maxNameBytes because pthread_setname_np refuses overlong names.
 */
#include "platform/Threads.h"

#include <pthread.h>

namespace Threads {

void nameCurrent(const std::string& name) {
    const std::string cut = name.substr(0, maxNameBytes);
    ::pthread_setname_np(::pthread_self(), cut.c_str());
}

}  // namespace Threads

#include "platform/TimeZone.h"

#include <cstdlib>
#include <ctime>

namespace TimeZone {

void loadOnce() {
    // The leading ":" names a zone file; /etc/localtime is the C library's
    // own default when TZ is unset.
    if (!std::getenv("TZ")) ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
}

}  // namespace TimeZone

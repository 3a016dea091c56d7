/*
 * Formats UTC times with gmtime_r, which fills the caller's own struct, so concurrent calls share
 * no buffer.
 */
#include "core/Timestamp.h"

#include <chrono>

std::string utcTimestamp(std::time_t when) {
    std::tm utc{};
    gmtime_r(&when, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string utcTimestampNow() {
    return utcTimestamp(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
}

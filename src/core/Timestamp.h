#pragma once

#include <ctime>
#include <string>

// ISO 8601 internet date-time in UTC with seconds and no fraction, such as
// 2026-11-09T13:05:07Z.
std::string utcTimestamp(std::time_t when);
std::string utcTimestampNow();

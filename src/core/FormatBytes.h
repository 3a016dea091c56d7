#pragma once

#include <cstdint>
#include <string>

// Byte counts for people, in decimal units, independent of the locale:
// 1500 gives "1.5 KB", 999999 gives "1000 KB".
std::string formatBytes(std::int64_t count);

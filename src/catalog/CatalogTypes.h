#pragma once

#include <chrono>

// A moment in time as the catalogue code uses it (expiry dates, the clock
// handed to the verification). Microseconds: every date from year 0 to 9999
// that an expiry text can hold fits (nanoseconds reach only 1677 to 2262).
using CatalogDate = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// The current time as a CatalogDate.
inline CatalogDate catalogNow() {
    return std::chrono::time_point_cast<CatalogDate::duration>(std::chrono::system_clock::now());
}

#include <string_view>

// One of the fixed text patterns of the catalogue rules, matched over the
// whole text by a hand-written test (no regular-expression engine runs on
// outside input). A text ending in a line break never matches.
struct TextPattern {
    bool (*test)(std::string_view text);
    bool matches(std::string_view text) const { return test(text); }
};

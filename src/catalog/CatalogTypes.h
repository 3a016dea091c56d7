#pragma once

#include <chrono>

// A moment in time as the catalogue code uses it (expiry dates, the clock
// handed to the verification).
using CatalogDate = std::chrono::system_clock::time_point;

#include <string_view>

// One of the fixed text patterns of the catalogue rules, matched over the
// whole text by a hand-written test (no regular-expression engine runs on
// outside input). A text ending in a line break never matches.
struct TextPattern {
    bool (*test)(std::string_view text);
    bool matches(std::string_view text) const { return test(text); }
};

#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

// The built-in self-test: 114 named in-process checks of the program's own
// rules (paths and file kinds, charts, music and images, the catalogue's
// pack list, signatures, trust state and cache, the request policy, the
// argument filter, byte formatting and the desktop model's Get rule).
namespace SelfTest {

struct Outcome {
    // One object per case, in run order: {"pass": Boolean, "test": name},
    // and "skipped" (a text) for a case that cannot run in this build.
    nlohmann::json results = nlohmann::json::array();
    // The number of entries whose "pass" is false.
    std::int64_t failures = 0;
};

// Runs every case on the caller's thread. Never throws and never stops
// early: a case that throws is recorded as failed and the next one runs.
// Touches the machine in three places only: the in-memory launch-argument
// settings for a moment (restored), a desktop model whose Songs folder does
// not exist, and, only in the build whose bundle identifier is the scratch
// identifier, that build's own persistent settings domain (restored).
Outcome run();

}  // namespace SelfTest

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/KelvaneError.h"
#include "pack/PackPlan.h"

class CancelToken;

// The outcome of one install.
struct InstallResult {
    // Group folder names moved into the Songs folder, in move order.
    std::vector<std::string> installed;
    // Chosen playable groups found in the Songs folder: those found while
    // sorting the selection, then those whose move found the name taken.
    std::vector<std::string> exists;
    // Groups whose move failed for another reason.
    std::vector<std::string> failed;
    // Planned files of the installed groups, and the sum of their sizes.
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    // Why the install failed or was refused; also set when some moves failed.
    std::optional<KelvaneError> error;
    // Problems that did not stop the install.
    std::vector<std::string> warnings;

    // The command line's JSON object of the result.
    nlohmann::json json() const;
};

// Installs the chosen groups of a checked plan into a Songs folder, each
// group whole or not at all, never replacing anything.
namespace Installer {

// Bytes done and bytes in all, reported on the installing thread.
using Progress = std::function<void(std::int64_t done, std::int64_t total)>;

// Never throws: every failure is the result's error. `groups` absent means
// every playable group; `source` holds extra members for the install record.
InstallResult install(const PackPlan& plan, const std::optional<std::set<std::string>>& groups,
                      const std::filesystem::path& songsDir, const nlohmann::json& source = nlohmann::json::object(),
                      const CancelToken* cancel = nullptr, const Progress& progress = {});

// For tests only: while set, called on the installing job's reading thread
// before each block of an entry that is passed over by decoding it (an entry
// of a solid pack that is not installed), before the job's token is looked
// at; an empty function unsets it. Set it only while no install runs.
void setPassOverHookForTesting(std::function<void()> hook);

// Free space kept beyond the files themselves.
inline constexpr std::int64_t headroomBytes = 524'288'000;

}  // namespace Installer

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

#include "pack/PackPlan.h"
#include "platform/FileOps.h"

class CancelToken;

// Turns one pack file into a PackPlan.
namespace PackAnalyzer {

// Receives the number of entries read so far, on the analysing thread.
using Progress = std::function<void(std::int64_t entries)>;

// Analyses the pack; never throws: every failure is the plan's refusal.
// songsDir is the Songs folder whose existing groups are marked.
PackPlanRef analyze(const std::filesystem::path& archive,
                    const std::optional<std::filesystem::path>& songsDir = std::nullopt,
                    const CancelToken* cancel = nullptr, const Progress& progress = {});

// The same with a function called once the pack is open and identified,
// before anything is read from it: a seam for tests that change the file
// under its name.
PackPlanRef analyze(const std::filesystem::path& archive, const std::optional<std::filesystem::path>& songsDir,
                    const CancelToken* cancel, const Progress& progress, const std::function<void()>& afterOpen);

// The same analysis of a pack that is already open: `fd` is a regular file
// the caller owns and keeps open (it is read from its start, never closed
// here); `archive` names the pack in the plan.
PackPlanRef analyzeDescriptor(int fd, const std::filesystem::path& archive,
                              const std::optional<std::filesystem::path>& songsDir = std::nullopt,
                              const CancelToken* cancel = nullptr, const Progress& progress = {});

// Opens the pack file read-only (never blocking on a pipe or device) and
// checks that it is a regular file of at most 4 GiB with a pack extension.
// Returns the descriptor and the identity of the file it refers to. Throws
// KelvaneError.
std::pair<UniqueFd, FileIdentity> openPack(const std::filesystem::path& archive);

}  // namespace PackAnalyzer

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "install/Installer.h"
#include "install/LibraryGroup.h"
#include "model/KelvaneModel.h"
#include "model/ModelPorts.h"
#include "pack/PackPlan.h"

// The texts and records the desktop model builds from its results; pure
// functions, so that every message can be checked on its own.
namespace ModelMessages {

// The outcome message of a local install; `gameRunning` when the chosen
// game is open.
AddResult addResult(const InstallResult& result, const PackPlan& plan, bool gameRunning);

// The row state an online install ends in.
PackState onlineResult(const InstallResult& result, const PackPlan& plan);

// The "exists" error of a downloaded pack with nothing new to install.
KelvaneError nothingNewError(const PackPlan& plan);

// The badge text of a fraction done: a whole percentage, halves away from
// zero ("13%" for 0.125).
std::string badgeText(double fraction);

// Progress texts of an analysis: "Checking “a.zip”…" and, with a count,
// "Checking “a.zip”… 12 files".
std::string checkingText(const std::string& fileName, std::optional<std::int64_t> files = std::nullopt);

// The diagnostic log line of a finished analysis.
std::string analysisLogLine(const std::string& fileName, const PackPlan& plan);

// The confirmation before a group goes to the Trash, and the alert of a
// failed move.
ModelPorts::Alert trashQuestion(const LibraryGroup& group, bool gameRunning);
ModelPorts::Alert trashFailure(const LibraryGroup& group, const std::string& description);

// The alert for a chosen folder that is not named Songs.
ModelPorts::Alert notSongsFolder(const std::string& folderName);

// The open panels of the model.
ModelPorts::OpenPanel packPanel();
ModelPorts::OpenPanel songsFolderPanel();

// The Get rule's sentences.
inline constexpr std::string_view refreshingRefusal = "The song list is being refreshed. Try again in a moment.";
inline constexpr std::string_view notListedRefusal =
    "This pack is not in the current song list. Click Refresh (⌘R) to load it again.";
inline constexpr std::string_view expiredRefusal = "The song list has expired. Click Refresh (⌘R) to load the new one.";

}  // namespace ModelMessages

/*
 * Turns the results of pack checks, installs and trash moves into the texts, alerts and panels
 * that the window shows. The functions only build values from their arguments: they keep no state,
 * show nothing themselves and can be called in any order. For an install, the list of groups put
 * in place is looked at first, and the error then refines the outcome. Song counts and joined
 * names come from ViewText, so local and online installs count alike.
 */
#include "model/ModelMessages.h"

#include <cmath>

#include "core/FormatBytes.h"
#include "model/ViewText.h"

namespace ModelMessages {
using ViewText::joined;

namespace {

// The plan's playable songs in the groups the install put in place.
std::int64_t installedSongs(const PackPlan& plan, const InstallResult& result) {
    return ViewText::selectedSongs(plan, {result.installed.begin(), result.installed.end()});
}

// Expects at least one installed group; addResult() sees to that. An error does not hide the
// groups that made it: the kind becomes partial and the error's message follows as the last
// paragraph.
AddResult installedResult(const InstallResult& result, const PackPlan& plan, bool gameRunning) {
    AddResult message;
    // The verb follows the number of groups, not of songs: one group with 12 songs reads "is now
    // in your Songs folder".
    message.detail = joined(result.installed) + " " + (result.installed.size() == 1 ? "is" : "are") +
                     " now in your Songs folder. ";
    message.detail += gameRunning ? "StepMania is open: the new songs appear when you return to its main menu."
                                  : "They appear in StepMania the next time you open it.";
    // Each addition starts with an empty line because AddResult::detail separates its paragraphs
    // that way.
    if (!result.exists.empty())
        message.detail += "\n\nAlready installed and left unchanged: " + joined(result.exists) + ".";
    if (result.error) message.detail += "\n\n" + result.error->message();
    message.kind = result.error ? AddResult::Kind::partial : AddResult::Kind::success;
    message.title = ViewText::counted(installedSongs(plan, result), "Song") + " Installed";
    message.groups = result.installed;
    return message;
}

AddResult nothingInstalledResult(const InstallResult& result) {
    // An install can end with no group in place and no error; the substitute error then takes the
    // failure branch below with a plain sentence.
    const KelvaneError error = result.error.value_or(KelvaneError("write_failed", "Nothing was installed."));
    AddResult message;
    // A stop by the user is told apart by the error code alone, so that code must stay the one
    // cancelled installs carry.
    if (error.code() == "cancelled") {
        message.kind = AddResult::Kind::cancelled;
        message.title = "Installation Stopped";
        message.detail = "Nothing was installed.";
    } else {
        message.kind = AddResult::Kind::failure;
        message.title = "The Songs Couldn’t Be Installed";
        message.detail = error.message();
    }
    return message;
}

}  // namespace

// One installed group is enough for the first branch. A job cancelled after its first group is
// therefore reported as partial, not as cancelled.
AddResult addResult(const InstallResult& result, const PackPlan& plan, bool gameRunning) {
    if (!result.installed.empty()) return installedResult(result, plan, gameRunning);
    return nothingInstalledResult(result);
}

// PackState has no partial kind, so done needs an installed group, no error and an empty failed
// list; everything else becomes failed with a text.
PackState onlineResult(const InstallResult& result, const PackPlan& plan) {
    if (result.installed.empty())
        return PackState::failed(result.error ? result.error->message() : "Nothing was installed.");
    if (result.error || !result.failed.empty())
        return PackState::failed("Installed " + joined(result.installed) + ", but not " + joined(result.failed) +
                                 ". " + (result.error ? result.error->message() : ""));
    return PackState::done(ViewText::counted(installedSongs(plan, result), "song"));
}

// Names every group of the plan without looking at the disk, so the caller must already know that
// all of them exist.
KelvaneError nothingNewError(const PackPlan& plan) {
    std::vector<std::string> names;
    for (const auto& group : plan.groups) names.push_back(group.name);
    return KelvaneError("exists", "Already in your Songs folder: " + joined(names) + ".");
}

// Rounds to the nearest whole percent: 0.456 gives "46%", and 0.996 already gives "100%" before
// the work has ended.
std::string badgeText(double fraction) {
    return std::to_string(static_cast<std::int64_t>(std::round(fraction * 100))) + "%";
}

// The count is added whenever one is known, even zero; without one the text ends at the "…".
std::string checkingText(const std::string& fileName, std::optional<std::int64_t> files) {
    std::string text = "Checking “" + fileName + "”…";
    if (files) text += " " + std::to_string(*files) + " files";
    return text;
}

// Without a refusal the code is empty, which leaves two spaces before "groups=".
std::string analysisLogLine(const std::string& fileName, const PackPlan& plan) {
    return "analyze " + fileName + ": " + plan.verdict() + " " + (plan.refusal ? plan.refusal->code() : "") +
           " groups=" + std::to_string(plan.groups.size()) + " songs=" + std::to_string(plan.songs.size());
}

ModelPorts::Alert trashQuestion(const LibraryGroup& group, bool gameRunning) {
    ModelPorts::Alert alert;
    alert.style = ModelPorts::Alert::Style::warning;
    alert.messageText = "Move “" + group.name + "” to the Trash?";
    alert.informativeText = ViewText::counted(group.songs, "song") + ", " + formatBytes(group.bytes) +
                            ". You can put the group back from the Trash.";
    // Starts with a space, not an empty line, because it continues the same paragraph.
    if (gameRunning)
        alert.informativeText += " StepMania is open: the songs disappear from it when you return to its main menu.";
    alert.buttons = {"Move to Trash", "Cancel"};
    return alert;
}

ModelPorts::Alert trashFailure(const LibraryGroup& group, const std::string& description) {
    ModelPorts::Alert alert;
    alert.style = ModelPorts::Alert::Style::warning;
    alert.messageText = "“" + group.name + "” Couldn’t Be Moved to the Trash";
    alert.informativeText = description;
    return alert;
}

// The text promises that nothing was changed, so the folder has to be rejected before any field or
// setting is written.
ModelPorts::Alert notSongsFolder(const std::string& folderName) {
    ModelPorts::Alert alert;
    alert.style = ModelPorts::Alert::Style::warning;
    alert.messageText = "Choose the Folder Named “Songs”";
    alert.informativeText = "StepMania keeps song groups in a folder called Songs. “" + folderName +
                            "” isn’t that folder, so nothing was changed.";
    return alert;
}

ModelPorts::OpenPanel packPanel() {
    ModelPorts::OpenPanel panel;
    panel.canChooseFiles = true;
    panel.canChooseDirectories = false;
    panel.allowsMultipleSelection = false;
    // Extensions without the dot. The panel's message below names the same formats, so the two
    // change together.
    panel.allowedFileTypes = {"zip", "smzip", "rar", "7z"};
    panel.prompt = "Check Pack";
    panel.message = "Choose a song pack — a ZIP, SMZIP, RAR or 7z file, for example one you downloaded.";
    panel.startInDownloads = true;
    return panel;
}

// The reverse of packPanel(): folders only, and a new one may be created from within the panel.
ModelPorts::OpenPanel songsFolderPanel() {
    ModelPorts::OpenPanel panel;
    panel.canChooseFiles = false;
    panel.canChooseDirectories = true;
    panel.allowsMultipleSelection = false;
    panel.canCreateDirectories = true;
    panel.prompt = "Use This Folder";
    panel.message = "Choose the Songs folder of StepMania — the folder that holds the song groups.";
    return panel;
}

}  // namespace ModelMessages

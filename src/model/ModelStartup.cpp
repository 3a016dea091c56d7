// The desktop model's start-up, the choice of game and of Songs folder,
// and the Refresh action.

#include "core/AsciiCase.h"
#include "model/KelvaneModel.h"
#include "model/ModelMessages.h"
#include "model/ModelPaths.h"

namespace {

// Ignores ASCII case and a trailing "/", so "/a/SONGS/" passes.
bool namedSongs(const std::filesystem::path& folder) {
    return lowerASCII(ModelPaths::lastComponent(folder)) == "songs";
}

}  // namespace

void KelvaneModel::start() {
    started_ = true;
    // An absent or unrecognized saved tab leaves the current one in place.
    if (env_.settings)
        if (auto saved = env_.settings->text("tab"))
            if (auto tab = tabFromRaw(*saved)) publish(Field::tab, tab_, *tab);
    // Must come before the pending pack is opened, so that its analysis finds the Songs folder
    // already chosen.
    findGames();
    if (pendingOpen_) {
        const auto url = *pendingOpen_;
        // Cleared before openPack, working from a copy, so the same request is not left pending.
        pendingOpen_.reset();
        openPack(url);
    }
}

void KelvaneModel::findGames() {
    if (busy()) return;
    publish(Field::games, games_, env_.games ? env_.games->locate() : std::vector<GameInstall>());
    const auto saved = env_.settings ? env_.settings->text("songsDir") : std::nullopt;
    publish(Field::manualSongs, manualSongs_, std::optional<std::filesystem::path>());
    // A single game is chosen without asking; with none or several the index is -1, meaning no
    // choice, until the saved folder is looked at below.
    publish(Field::gameIndex, gameIndex_, std::int64_t{games_.size() == 1 ? 0 : -1});
    if (saved) {
        // The texts must be equal. A saved path that differs only by a trailing "/" misses here
        // and can still be taken as a manual folder below.
        const auto match = std::find_if(games_.begin(), games_.end(),
                                        [&](const GameInstall& game) { return game.songsDir.string() == *saved; });
        if (match != games_.end()) {
            publish(Field::gameIndex, gameIndex_, std::int64_t{match - games_.begin()});
        } else if (ModelPaths::isFolder(*saved) && namedSongs(*saved)) {
            // Only a folder counts: a file named Songs is passed over (and
            // the setting kept).
            publish(Field::manualSongs, manualSongs_, std::optional<std::filesystem::path>(*saved));
        }
    }
    songsFolderChanged();
}

void KelvaneModel::selectGame(std::int64_t index) {
    if (busy() || index < 0 || index >= static_cast<std::int64_t>(games_.size())) return;
    publish(Field::manualSongs, manualSongs_, std::optional<std::filesystem::path>());
    publish(Field::gameIndex, gameIndex_, index);
    // The folder is saved rather than the index, because a position means nothing once findGames
    // has built a new list.
    if (env_.settings) env_.settings->setText("songsDir", games_[static_cast<std::size_t>(index)].songsDir.string());
    songsFolderChanged();
}

// Drops what was worked out for the previous folder. Each change of game or folder has to end
// here, after the new choice is published, because the refreshes below read it.
void KelvaneModel::songsFolderChanged() {
    publish(Field::library, library_, std::vector<LibraryGroup>());
    publish(Field::librarySelection, librarySelection_, std::optional<std::string>());
    std::map<std::string, PackState> running;
    // Finished and failed rows described the old folder; a running job's row is kept because its
    // reports still arrive.
    for (const auto& [id, state] : packStates_)
        if (state.running()) running.emplace(id, state);
    publish(Field::packStates, packStates_, std::move(running));
    refreshLibrary();
    // The plan was made against the old folder's contents, so a pack already analysed is checked
    // again.
    if (packURL_ && plan_ && !busy()) analyze(*packURL_);
}

void KelvaneModel::chooseSongsFolder() {
    if (busy()) {
        beep();
        return;
    }
    present(ModelMessages::songsFolderPanel(), [this](const std::filesystem::path& folder) { songsFolderChosen(folder); });
}

void KelvaneModel::songsFolderChosen(const std::filesystem::path& folder) {
    // A job may have started while the panel was open.
    if (busy()) {
        beep();
        return;
    }
    // A wrong name leaves both the current choice and the saved setting untouched.
    if (!namedSongs(folder)) {
        if (env_.dialogs) env_.dialogs->alert(ModelMessages::notSongsFolder(ModelPaths::lastComponent(folder)), nullptr);
        return;
    }
    publish(Field::manualSongs, manualSongs_, std::optional<std::filesystem::path>(folder));
    if (env_.settings) env_.settings->setText("songsDir", folder.string());
    songsFolderChanged();
}

void KelvaneModel::refresh() {
    switch (tab_) {
        case Tab::add:
            if (packURL_ && !busy()) analyze(*packURL_);
            break;
        case Tab::online:
            // Forced, as otherwise a list already held would end the call at once.
            loadCatalog(true);
            break;
        case Tab::library:
            refreshLibrary();
            break;
    }
}

// The desktop model's library: rescans with their generation rule, the
// installed catalogue packs and moving a group to the Trash.

#include <sys/stat.h>

#include <system_error>

#include "core/Log.h"
#include "install/SongsFolder.h"
#include "model/KelvaneModel.h"
#include "model/ModelMessages.h"
#include "pack/Rules.h"

namespace {

// The group names of an install record that the Songs folder still holds,
// in the record's order; nothing when the record's "groups" is not a list
// of texts.
std::optional<std::vector<std::string>> presentGroups(const nlohmann::json& record,
                                                      const std::set<std::string>& present) {
    auto groups = record.find("groups");
    if (groups == record.end() || !groups->is_array()) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& name : *groups) {
        // One entry that isn't a text discards the whole list, including the names already
        // collected.
        if (!name.is_string()) return std::nullopt;
        // Names are compared by their nameKey form, but the result keeps the spelling of the
        // record.
        if (present.count(nameKey(name.get<std::string>()))) names.push_back(name.get<std::string>());
    }
    return names;
}

// The returned pointer points into the record, so it is valid only while the record lives
// unchanged. A missing member and one of another type both give null.
const std::string* textMember(const nlohmann::json& record, const char* key) {
    auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

void KelvaneModel::refreshLibrary() {
    // The number rises on every call, even without a Songs folder, which makes any scan still in
    // flight stale. If scan 4 ends after call 5 was made, libraryScanned() sees 4 against 5 and
    // drops its groups.
    const std::int64_t generation = ++libraryGeneration_;
    const auto songs = songsDir();
    if (!songs) {
        publish(Field::library, library_, std::vector<LibraryGroup>());
        publish(Field::installedPacks, installedPacks_, std::map<std::string, std::vector<std::string>>());
        // A scan still in flight is stale now and never clears the flag.
        if (libraryLoading_) publish(Field::libraryLoading, libraryLoading_, false);
        return;
    }
    publish(Field::libraryLoading, libraryLoading_, true);
    queues_.scans->async([this, generation, songs = *songs] {
        auto groups = LibraryGroup::scan(songs);
        post([this, generation, groups = std::move(groups)]() mutable { libraryScanned(generation, std::move(groups)); });
    });
}

void KelvaneModel::libraryScanned(std::int64_t generation, std::vector<LibraryGroup> groups) {
    // A stale result must not clear the loading flag either: the newer scan does that, or the
    // branch without a folder already has.
    if (generation != libraryGeneration_) return;
    publish(Field::library, library_, std::move(groups));
    publish(Field::libraryLoading, libraryLoading_, false);
    // This looks at library_ after the new groups were published, so a selection whose group has
    // vanished is cleared.
    if (librarySelection_ &&
        std::none_of(library_.begin(), library_.end(), [&](const LibraryGroup& g) { return g.name == *librarySelection_; }))
        publish(Field::librarySelection, librarySelection_, std::optional<std::string>());
    refreshInstalledPacks();
}

void KelvaneModel::refreshInstalledPacks() {
    using Installed = std::map<std::string, std::vector<std::string>>;
    const auto songs = songsDir();
    std::optional<SongsFolder> folder;
    if (songs) {
        try {
            // A folder that can't be opened is treated like a missing one, and no pack counts as
            // installed.
            folder = SongsFolder::open(*songs, false);
        } catch (const std::exception&) {
        }
    }
    if (!folder) {
        publish(Field::installedPacks, installedPacks_, Installed());
        return;
    }

    const std::set<std::string> present = folder->existingKeys();
    Installed found;
    for (const auto& record : folder->records()) {
        if (!record.is_object()) continue;
        const std::string* pack = textMember(record, "pack");
        const std::string* sha256 = textMember(record, "sha256");
        if (!pack || !sha256 || !catalog_) continue;
        const auto listed = std::find_if(catalog_->packs.begin(), catalog_->packs.end(),
                                         [&](const CatalogPack& entry) { return entry.id == *pack; });
        // The id alone isn't enough. When the catalogue lists a new sha256 for a pack, a record of
        // the old content no longer counts as installed.
        if (listed == catalog_->packs.end() || listed->sha256 != *sha256) continue;
        auto names = presentGroups(record, present);
        // When several records match a pack, the last one with a group still present wins. A
        // record whose groups are all gone adds nothing and doesn't remove an earlier match.
        if (names && !names->empty()) found[*pack] = std::move(*names);
    }
    publish(Field::installedPacks, installedPacks_, std::move(found));

    auto states = packStates_;
    bool changed = false;
    // A done state is only the short notice after an online install. Once installedPacks_ has been
    // rebuilt from the folder it goes back to idle, while the other kinds of state stay.
    for (auto& [id, state] : states)
        if (state.kind == PackState::Kind::done) {
            state = PackState::idle();
            changed = true;
        }
    if (changed) publish(Field::packStates, packStates_, std::move(states));
}

void KelvaneModel::moveToTrash(const LibraryGroup& group) {
    if (busy()) {
        beep();
        return;
    }
    // Without dialogs nobody can confirm the move, so nothing is moved.
    if (!env_.dialogs) return;
    const auto game = currentGame();
    // The answer comes later, so the closure holds its own copy of the group and of alive_. The
    // library may have been scanned again by then, or the model may be gone.
    env_.dialogs->alert(ModelMessages::trashQuestion(group, game && game->running),
                        [this, alive = alive_, group](int button) {
                            // The alive flag is tested before any member is touched. Button 0 is
                            // "Move to Trash" in trashQuestion().
                            if (!alive->yes || button != 0) return;
                            // A job may have started while the question was shown.
                            if (busy()) {
                                beep();
                                return;
                            }
                            trashConfirmed(group);
                        });
}

void KelvaneModel::trashConfirmed(const LibraryGroup& group) {
    std::error_code error;
    // canonical() follows links, so the notification names the real folder. If it fails, the path
    // is used as it stands.
    std::filesystem::path parent = std::filesystem::canonical(group.url.parent_path(), error);
    if (error) parent = group.url.parent_path();
    struct stat info {};
    // lstat() doesn't follow links, so a symbolic link, a plain file or a missing item is not
    // moved, and only the rescan below takes place.
    if (::lstat(group.url.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        const auto failure = env_.trash ? env_.trash->moveToTrash(group.url)
                                        : std::optional<std::string>("The Trash is not available.");
        if (!failure) {
            Log::write("trash group " + Log::outside(group.name));
            if (env_.songsChanged) env_.songsChanged->post(parent.string());
        } else if (env_.dialogs) {
            env_.dialogs->alert(ModelMessages::trashFailure(group, *failure), nullptr);
        }
    }
    refreshLibrary();
}

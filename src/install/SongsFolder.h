#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/FileOps.h"

// One target Songs folder of the game and the work folder ".Kelvane" beside
// it ("lock", "installed.json" and the "staging-" folders of installs).
struct SongsFolder {
    // The Songs folder, links resolved and the path standardized.
    std::filesystem::path songs;
    // The parent of `songs` plus ".Kelvane".
    std::filesystem::path work;

    // Opens the Songs folder at `url`; with `create` a missing one is made
    // (with its missing parents, mode 0755). Throws KelvaneError.
    static SongsFolder open(const std::filesystem::path& url, bool create);

    // Creates the work folder when needed and checks that the work and
    // Songs folders are real folders that are safe to install into.
    void ensureWork() const;

    // Takes the exclusive install lock; the lock lasts while the returned
    // descriptor is open. Throws KelvaneError ("busy" when it is held).
    UniqueFd lock() const;

    // Removes every work-folder entry whose name begins with "staging-".
    // Only for the holder of the lock.
    void removeStaleStaging() const;

    // The name keys of every entry directly in the Songs folder.
    std::set<std::string> existingKeys() const;

    // The install records, oldest first; empty when the file is missing,
    // unreadable, damaged (records nested too deeply included) or too large.
    std::vector<nlohmann::json> records() const;

    // Appends one record, keeping the newest 500, and of those only as many
    // of the newest as fit in maxRecordsBytes, so the file always reads
    // back; true when written. False, writing nothing, for a record nested
    // too deeply or too large to fit alone.
    bool addRecord(const nlohmann::json& record) const;

    // Bytes available to the user on the Songs folder's volume.
    std::optional<std::int64_t> freeBytes() const;

    std::filesystem::path recordsPath() const { return work / "installed.json"; }

    static constexpr std::int64_t maxRecordsBytes = 2'097'152;
    static constexpr std::size_t maxRecords = 500;
};

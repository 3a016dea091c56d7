#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/KelvaneError.h"

// Proof that a file is the same unchanged file.
struct FileIdentity {
    std::int64_t dev = 0;
    std::uint64_t ino = 0;
    std::int64_t size = 0;
    std::int64_t mtimeSec = 0;
    std::int64_t mtimeNsec = 0;

    static FileIdentity of(const struct stat& status);
    bool operator==(const FileIdentity&) const = default;
};

// One song group: a top-level folder of the pack, after an optional "Songs".
struct GroupReport {
    std::string name;
    int songsOK = 0;
    int songsBad = 0;
    // Sum of the sizes of its files in the install list.
    std::int64_t bytes = 0;
    // The Songs folder already holds an entry with the same name key.
    bool exists = false;

    bool operator==(const GroupReport&) const = default;
};

// One song folder and its verdict.
struct SongReport {
    std::string group;
    std::string song;
    bool ok = false;
    std::optional<std::string> reason;
    std::optional<std::string> chart;
    // The chosen music file, relative to the song folder.
    std::optional<std::string> music;
    bool musicFallback = false;

    bool operator==(const SongReport&) const = default;
};

// One file to install.
struct PlanFile {
    // The index of its archive entry.
    std::int64_t entryIndex = 0;
    // The entry's path in the archive.
    std::string source;
    // Path components below the Songs folder; the first is the group folder.
    std::vector<std::string> target;
    // Unpacked size in bytes, as measured.
    std::int64_t size = 0;

    bool operator==(const PlanFile&) const = default;
};

// One readme or licence text of the pack.
struct DocumentInfo {
    std::string path;
    std::optional<std::string> text;
    // "Text encoding guessed.", "Not shown (too large or too many documents)." or nothing.
    std::optional<std::string> note;

    bool operator==(const DocumentInfo&) const = default;
};

// The result of analysing one pack file. Written only by the analysis;
// read-only once handed out, so any thread may read it.
class PackPlan final {
public:
    explicit PackPlan(std::filesystem::path archive);

    // The pack file analysed.
    const std::filesystem::path archive;
    // "zip", "rar", "7z", "rar5" or "unknown"; empty when no header was read.
    std::string format;
    // Why the pack cannot be installed; set means refused.
    std::optional<KelvaneError> refusal;
    std::vector<GroupReport> groups;
    std::vector<SongReport> songs;
    // Archive paths of skipped files, in archive order, at most 400.
    std::vector<std::string> skipped;
    std::map<std::string, std::string> skippedReasons;
    std::int64_t skippedCount = 0;
    // 64 lower-case hex digits; empty when refused.
    std::string sha256;
    std::vector<DocumentInfo> documents;
    bool documentsIncomplete = false;
    // Every file an install of all installable groups copies; empty when refused.
    std::vector<PlanFile> files;
    std::int64_t entryCount = 0;
    std::int64_t totalBytes = 0;
    // The pack file's identity when the analysis opened it.
    std::optional<FileIdentity> identity;

    // "refused", "partial" or "ok".
    std::string verdict() const;
    // Groups with playable songs that the Songs folder does not hold yet.
    std::vector<GroupReport> installableGroups() const;
    // The JSON form printed by the command line.
    nlohmann::json json() const;
};

using PackPlanRef = std::shared_ptr<PackPlan>;

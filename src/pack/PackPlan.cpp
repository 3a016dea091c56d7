#include "pack/PackPlan.h"

#include <utility>

#include "pack/Text.h"

FileIdentity FileIdentity::of(const struct stat& status) {
    FileIdentity identity;
    identity.dev = static_cast<std::int64_t>(status.st_dev);
    identity.ino = static_cast<std::uint64_t>(status.st_ino);
    identity.size = static_cast<std::int64_t>(status.st_size);
    identity.mtimeSec = static_cast<std::int64_t>(status.st_mtim.tv_sec);
    identity.mtimeNsec = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
    return identity;
}

PackPlan::PackPlan(std::filesystem::path archive) : archive(std::move(archive)) {}

std::string PackPlan::verdict() const {
    if (refusal) return "refused";
    for (const SongReport& song : songs)
        if (!song.ok) return "partial";
    return "ok";
}

std::vector<GroupReport> PackPlan::installableGroups() const {
    std::vector<GroupReport> result;
    for (const GroupReport& group : groups)
        if (group.songsOK > 0 && !group.exists) result.push_back(group);
    return result;
}

nlohmann::json PackPlan::json() const {
    nlohmann::json object = nlohmann::json::object();
    object["archive"] = PackText::replacingInvalidUTF8(archive.string());
    object["format"] = format;
    object["verdict"] = verdict();
    object["entries"] = entryCount;
    object["total_bytes"] = totalBytes;

    nlohmann::json groupList = nlohmann::json::array();
    for (const GroupReport& group : groups) {
        groupList.push_back({{"name", group.name},
                             {"songs_ok", group.songsOK},
                             {"songs_bad", group.songsBad},
                             {"bytes", group.bytes},
                             {"exists", group.exists},
                             {"installable", !group.exists && group.songsOK > 0}});
    }
    object["groups"] = std::move(groupList);

    nlohmann::json songList = nlohmann::json::array();
    for (const SongReport& song : songs) {
        nlohmann::json item = {{"group", song.group}, {"song", song.song}, {"ok", song.ok}};
        if (song.reason) item["reason"] = *song.reason;
        if (song.chart) item["chart"] = *song.chart;
        if (song.music) item["music"] = *song.music;
        if (song.musicFallback) item["music_fallback"] = true;
        songList.push_back(std::move(item));
    }
    object["songs"] = std::move(songList);

    object["skipped"] = skipped;
    object["skipped_count"] = skippedCount;
    nlohmann::json reasons = nlohmann::json::object();
    for (const auto& [path, reason] : skippedReasons) reasons[path] = reason;
    object["skipped_reasons"] = std::move(reasons);
    object["sha256"] = sha256;

    nlohmann::json documentList = nlohmann::json::array();
    for (const DocumentInfo& document : documents)
        documentList.push_back({{"path", document.path}, {"readable", document.text.has_value()}});
    object["documents"] = std::move(documentList);

    nlohmann::json fileList = nlohmann::json::array();
    for (const PlanFile& file : files) fileList.push_back(PackText::joined(file.target));
    object["files"] = std::move(fileList);

    if (refusal) {
        object["code"] = refusal->code();
        object["error"] = refusal->message();
    }
    return object;
}

/*
 * Summarises a finished pack analysis as a one-word verdict, a list of groups that can be
 * installed, and a JSON object for printing. Nothing is cached: each call works from the plan's
 * public fields as they stand, so the analysis must have filled them first. The JSON takes its
 * verdict from the shared method but repeats the installable test inline, so a change to that
 * condition has to be made in both places.
 */
#include "pack/PackPlan.h"

#include <utility>

namespace {

// An empty list gives an empty string; {"A", "B", "c.ogg"} gives "A/B/c.ogg".
std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) text += '/';
        text += parts[i];
    }
    return text;
}

// The text with every byte that is not part of valid UTF-8 replaced by
// U+FFFD, so that a Linux file name always prints as valid JSON.
std::string displayable(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    while (i < n) {
        const unsigned char c = at(i);
        // Stays 0 for a byte that cannot start a sequence (0x80-0xBF, 0xF8-0xFF), which marks it
        // bad below.
        std::size_t length = 0;
        std::uint32_t minimum = 0;
        std::uint32_t scalar = 0;
        if (c < 0x80) {
            length = 1;
            scalar = c;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2, minimum = 0x80, scalar = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, minimum = 0x800, scalar = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, minimum = 0x10000, scalar = c & 0x07;
        }
        // The bounds test must precede the loop, which reads up to length - 1 bytes past i.
        bool good = length > 0 && i + length <= n;
        for (std::size_t k = 1; good && k < length; ++k) {
            if ((at(i + k) & 0xC0) != 0x80) good = false;
            else scalar = (scalar << 6) | (at(i + k) & 0x3F);
        }
        // Rejects overlong forms, surrogates and values past U+10FFFF: C0 AF decodes to 0x2F,
        // below the two-byte minimum 0x80, and F4 90 80 80 decodes to 0x110000.
        if (good && length > 1 && (scalar < minimum || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)))
            good = false;
        if (good) {
            text.append(bytes, i, length);
            i += length;
        } else {
            text += "\xEF\xBF\xBD";
            // Skips only one byte, so valid text after a broken sequence survives: E2 82 41
            // becomes two U+FFFD and then "A".
            i += 1;
        }
    }
    return text;
}

}  // namespace

FileIdentity FileIdentity::of(const struct stat& status) {
    FileIdentity identity;
    identity.dev = static_cast<std::int64_t>(status.st_dev);
    identity.ino = static_cast<std::uint64_t>(status.st_ino);
    identity.size = static_cast<std::int64_t>(status.st_size);
    identity.mtimeSec = static_cast<std::int64_t>(status.st_mtim.tv_sec);
    identity.mtimeNsec = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
    return identity;
}

// Inside the parentheses the name means the parameter, which hides the member.
PackPlan::PackPlan(std::filesystem::path archive) : archive(std::move(archive)) {}

std::string PackPlan::verdict() const {
    // A refusal outranks the song results; without one, an empty song list counts as "ok".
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
    // A Linux path may hold any bytes, and nlohmann's dump() throws on invalid UTF-8 by default.
    object["archive"] = displayable(archive.string());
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
        // Unset optionals leave their key out instead of writing null, so readers must test for
        // presence.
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
    // Tells only whether text was kept, not the text itself.
    for (const DocumentInfo& document : documents)
        documentList.push_back({{"path", document.path}, {"readable", document.text.has_value()}});
    object["documents"] = std::move(documentList);

    nlohmann::json fileList = nlohmann::json::array();
    for (const PlanFile& file : files) fileList.push_back(joined(file.target));
    object["files"] = std::move(fileList);

    // Added on top of the usual keys, so their presence marks a refusal.
    if (refusal) {
        object["code"] = refusal->code();
        object["error"] = refusal->message();
    }
    return object;
}

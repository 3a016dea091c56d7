#include "install/SongsFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "core/BoundedJson.h"
#include "core/KelvaneError.h"
#include "pack/Rules.h"
#include "platform/FileOps.h"

namespace {

constexpr const char* stagingPrefix = "staging-";

enum class ReadState { ok, replaceable, failed };

struct RecordsRead {
    ReadState state = ReadState::replaceable;
    std::vector<nlohmann::json> records;
};

// Reads "installed.json". A file that is missing, of another type, too
// large or not a valid record list may be replaced; one that exists but
// could not be read (an input/output or permission error) may not.
RecordsRead readRecords(const std::filesystem::path& path) {
    RecordsRead result;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        result.state = errno == ENOENT || errno == ENOTDIR ? ReadState::replaceable : ReadState::failed;
        return result;
    }
    if (!S_ISREG(info.st_mode) || info.st_size > SongsFolder::maxRecordsBytes) return result;

    // The file gone, turned into another kind of file or grown since: it may
    // be replaced; a link put in its place, an input/output or a permission
    // error: not.
    const auto bytes = FileOps::readRegularFile(path.string(), SongsFolder::maxRecordsBytes, FileOps::Links::refuse);
    if (!bytes) {
        if (errno != ENOENT && errno != EINVAL && errno != EFBIG) result.state = ReadState::failed;
        return result;
    }

    const nlohmann::json root = BoundedJson::parse(*bytes);
    if (root.is_discarded() || !root.is_object()) return result;
    const auto list = root.find("records");
    if (list == root.end() || !list->is_array()) return result;
    for (const auto& element : *list)
        if (!element.is_object()) return result;
    result.state = ReadState::ok;
    result.records.assign(list->begin(), list->end());
    return result;
}

// One record as it stands in the file: indented two levels, inside the
// "records" array.
std::string recordText(const nlohmann::json& record) {
    const std::string alone = record.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string text = "    ";
    for (const char c : alone) {
        text += c;
        if (c == '\n') text += "    ";
    }
    return text;
}

// The file's text for the list, pretty-printed with sorted keys. When the
// whole list would not fit the size that `records` reads back, the oldest
// records are dropped until it does: a file the next install reads as
// damaged would lose every record. Nothing when even the newest record
// alone does not fit, or when a record cannot be written.
std::optional<std::string> recordsText(const std::vector<nlohmann::json>& list) {
    static const std::string head = "{\n  \"records\": [\n";
    static const std::string tail = "\n  ]\n}\n";
    static const std::string separator = ",\n";
    std::vector<std::string> pieces;
    pieces.reserve(list.size());
    try {
        for (const auto& record : list) pieces.push_back(recordText(record));
    } catch (...) {
        return std::nullopt;
    }
    const auto limit = static_cast<std::size_t>(SongsFolder::maxRecordsBytes);
    std::size_t size = head.size() + tail.size();
    std::size_t first = pieces.size();
    // Newest first, as many as fit.
    while (first > 0) {
        const std::size_t more = pieces[first - 1].size() + (first < pieces.size() ? separator.size() : 0);
        if (size + more > limit) break;
        size += more;
        --first;
    }
    if (first == pieces.size()) return std::nullopt;
    std::string text;
    text.reserve(size);
    text += head;
    for (std::size_t i = first; i < pieces.size(); ++i) {
        if (i > first) text += separator;
        text += pieces[i];
    }
    text += tail;
    return text;
}

void checkSafe(const std::filesystem::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw KelvaneError("write_failed", folder.string() + " is not a folder.");
    const bool safe = FileOps::ignoresOwnership(folder.string()) ||
                      (info.st_uid == ::getuid() && (info.st_mode & S_IWOTH) == 0);
    if (!safe)
        throw KelvaneError("unsafe_folder",
                           folder.string() +
                               " belongs to another user or anyone can change it, so nothing was installed. "
                               "In Finder \u25b8 Get Info, give only your account write access.");
}

// Creates a folder and its missing parents, each new one with mode 0755.
bool createFolders(const std::filesystem::path& folder, std::error_code& error) {
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path p = folder; !p.empty(); p = p.parent_path()) {
        struct stat info {};
        if (::stat(p.c_str(), &info) == 0) break;
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0755) != 0) {
            // The creation's own error, saved before the next call can
            // change errno (a dangling link gives EEXIST here, and the
            // stat below then fails with ENOENT).
            const int failure = errno;
            struct stat now {};
            if (failure == EEXIST && ::stat(it->c_str(), &now) == 0 && S_ISDIR(now.st_mode)) continue;
            error = std::error_code(failure, std::generic_category());
            return false;
        }
        ::chmod(it->c_str(), 0755);
    }
    return true;
}

}  // namespace

SongsFolder SongsFolder::open(const std::filesystem::path& url, bool create) {
    const std::string given = url.string();
    struct stat info {};
    if (::stat(url.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) throw KelvaneError("no_songs_folder", "This is not a folder: " + given);
    } else {
        // Nothing that can be examined is there (missing, below a file, no
        // permission on the way, a dangling link): creating it tells why.
        if (!create) throw KelvaneError("no_songs_folder", "The Songs folder does not exist: " + given);
        std::error_code error;
        if (!createFolders(url, error))
            throw KelvaneError("write_failed",
                               "The Songs folder cannot be created: " + FileOps::errorText(error.value()));
    }
    char* resolved = ::realpath(url.c_str(), nullptr);
    if (!resolved) throw KelvaneError("no_songs_folder", "The Songs folder does not exist: " + given);
    SongsFolder folder;
    folder.songs = resolved;
    std::free(resolved);
    folder.work = folder.songs.parent_path() / ".Kelvane";
    return folder;
}

void SongsFolder::ensureWork() const {
    struct stat info {};
    if (::lstat(work.c_str(), &info) != 0) {
        if (::mkdir(work.c_str(), 0755) != 0 && errno != EEXIST)
            throw KelvaneError("write_failed", "Cannot create " + work.string() + ": " + FileOps::errorText(errno) + ".");
    }
    checkSafe(work);
    checkSafe(songs);
}

UniqueFd SongsFolder::lock() const {
    ensureWork();
    const std::string path = (work / "lock").string();
    // A new lock file gets 0644 whatever the umask; an existing one is
    // opened as it is.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd)
        ::fchmod(fd.get(), 0644);
    else if (errno == EEXIST)
        fd.reset(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) throw KelvaneError("write_failed", "Cannot create the lock file in " + work.string() + ".");
    if (FileOps::tryLock(fd.get()) != 0)
        throw KelvaneError("busy", "Another install into this Songs folder is still running.");
    return fd;
}

void SongsFolder::removeStaleStaging() const {
    const UniqueFd dir = FileOps::openFolder(work.string());
    if (!dir) return;
    if (auto names = FileOps::listAt(dir.get())) {
        for (const std::string& name : *names)
            if (name.compare(0, std::char_traits<char>::length(stagingPrefix), stagingPrefix) == 0)
                FileOps::removeTreeAt(dir.get(), name);
    }
}

std::set<std::string> SongsFolder::existingKeys() const {
    std::set<std::string> keys;
    const UniqueFd dir(::open(songs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return keys;
    if (auto names = FileOps::listAt(dir.get()))
        for (const std::string& name : *names) keys.insert(nameKey(name));
    return keys;
}

std::vector<nlohmann::json> SongsFolder::records() const { return readRecords(recordsPath()).records; }

bool SongsFolder::addRecord(const nlohmann::json& record) const {
    // The record sits two levels down in the file ({"records": [record]}).
    if (!record.is_object() || !BoundedJson::withinDepth(record, BoundedJson::maxDepth - 2)) return false;
    RecordsRead read = readRecords(recordsPath());
    // A file that exists but could not be read this time is kept: replacing
    // it would lose every earlier record.
    if (read.state == ReadState::failed) return false;
    std::vector<nlohmann::json>& list = read.records;
    list.push_back(record);
    if (list.size() > maxRecords) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(maxRecords));
    const std::optional<std::string> bytes = recordsText(list);
    if (!bytes) return false;
    return FileOps::replaceFile(recordsPath().string(), *bytes, 0644) == 0;
}

std::optional<std::int64_t> SongsFolder::freeBytes() const { return FileOps::freeBytes(songs.string()); }

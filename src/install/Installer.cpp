#include "install/Installer.h"

#include <archive.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <exception>
#include <future>
#include <map>
#include <optional>
#include <random>
#include <unordered_map>
#include <utility>

#include "core/FileHash.h"
#include "core/CancelToken.h"
#include "core/FormatBytes.h"
#include "core/Log.h"
#include "core/ProducerThread.h"
#include "core/Timestamp.h"
#include "install/GameNotifier.h"
#include "pack/Rules.h"
#include "install/SongsFolder.h"
#include "pack/ArchiveReader.h"
#include "pack/KeyIndex.h"
#include "pack/PackAnalyzer.h"
#include "pack/SimfileCheck.h"
#include "platform/FileOps.h"

namespace {

constexpr std::size_t chunkBytes = 65536;
constexpr std::int64_t progressStep = 1'048'577;
constexpr std::size_t maxChartBytes = 16'777'216;
constexpr std::size_t musicPrefixBytes = 65536;
constexpr int maxStagedDepth = 64;

const char* const changedMessage = "The pack changed after it was checked. Check it again.";
const char* const changedDuringMessage = "The pack changed while it was being installed. Nothing was installed.";

KelvaneError changed() { return KelvaneError("changed", changedMessage); }
KelvaneError changedDuring() { return KelvaneError("changed", changedDuringMessage); }
KelvaneError cancelled() { return KelvaneError("cancelled", "Cancelled. Nothing was changed."); }

bool isCancelled(const CancelToken* token) { return token && token->isCancelled(); }

std::function<void()>& passOverHook() {
    static std::function<void()> hook;
    return hook;
}

// An error that is not one of the program's own (a folder of the staged tree
// that cannot be listed): it becomes write_failed and is not logged.
struct ListingError {
    std::string description;
};

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

// A name as a quoted string literal for the log.
std::string quoted(const std::string& text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20 || byte == 0x7f) {
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xf];
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string logList(const std::vector<std::string>& names) {
    std::vector<std::string> parts;
    for (const std::string& name : names) parts.push_back(quoted(name));
    return "[" + joined(parts, ", ") + "]";
}

std::string newUUID() {
    std::random_device device;
    std::uniform_int_distribution<int> byte(0, 255);
    unsigned char bytes[16];
    for (auto& b : bytes) b = static_cast<unsigned char>(byte(device));
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += hex[bytes[i] >> 4];
        text += hex[bytes[i] & 0xf];
    }
    return text;
}

// A new descriptor of the folder that holds the last component of rel.
UniqueFd openParent(int dir, const std::vector<std::string>& rel, bool create) {
    UniqueFd d(::dup(dir));
    if (d.get() < 0) throw KelvaneError("write_failed", "Cannot open the temporary folder.");
    if (rel.size() < 2) return d;
    for (std::size_t i = 0; i + 1 < rel.size(); ++i) {
        const std::string& component = rel[i];
        const bool made = create && ::mkdirat(d.get(), component.c_str(), 0755) == 0;
        UniqueFd next = FileOps::openFolderAt(d.get(), component);
        const int error = errno;
        if (!next)
            throw KelvaneError("write_failed",
                               "Cannot create folder " + component + ": " + FileOps::errorText(error) + ".");
        // Widened to 0755 whatever the umask, through the descriptor that
        // was opened without following a link.
        if (made) ::fchmod(next.get(), 0755);
        d = std::move(next);
    }
    return d;
}

// Creates the folders on the way and a new empty file; never opens or
// replaces an existing file or link.
UniqueFd createFile(int dir, const std::vector<std::string>& rel) {
    UniqueFd parent = openParent(dir, rel, true);
    const std::string& last = rel.back();
    UniqueFd fd(::openat(parent.get(), last.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd) throw KelvaneError("write_failed", "Cannot create " + last + ": " + FileOps::errorText(errno) + ".");
    ::fchmod(fd.get(), 0644);
    return fd;
}

void writeChunk(int fd, const char* data, std::size_t size) {
    const int error = FileOps::writeAll(fd, std::string_view(data, size));
    if (error == ENOSPC || error == EDQUOT) throw KelvaneError("no_space", "The disk is full. Nothing was installed.");
    if (error) throw KelvaneError("write_failed", "Writing a file failed: " + FileOps::errorText(error) + ".");
}

// Opens a staged file by its path components below the staging folder,
// read-only, never following a link on the way or at the end.
UniqueFd openStaged(int staging, const std::vector<std::string>& rel) {
    UniqueFd d(::dup(staging));
    if (d.get() < 0) return d;
    for (std::size_t i = 0; i + 1 < rel.size(); ++i) {
        d = FileOps::openFolderAt(d.get(), rel[i]);
        if (d.get() < 0) return d;
    }
    return UniqueFd(::openat(d.get(), rel.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

// Adds every regular file below the open folder to seen, by its path
// relative to the staging folder. Works on descriptors and never follows a
// link, so nothing planted in the work folder can hide a file.
void walk(int dir, const std::string& rel, int depth, std::set<std::string>& seen, const CancelToken* cancel) {
    if (isCancelled(cancel)) throw cancelled();
    if (depth > maxStagedDepth) throw changedDuring();
    auto names = FileOps::listAt(dir);
    if (!names) throw ListingError{FileOps::errorText(errno)};
    for (const std::string& name : *names) {
        const std::string r = rel.empty() ? name : rel + "/" + name;
        struct stat info {};
        if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) throw changedDuring();
        if (S_ISDIR(info.st_mode)) {
            const UniqueFd child = FileOps::openFolderAt(dir, name);
            if (child.get() < 0) throw changedDuring();
            walk(child.get(), r, depth + 1, seen, cancel);
        } else if (S_ISREG(info.st_mode)) {
            seen.insert(r);
        } else {
            throw changedDuring();
        }
    }
}

// The staged music files by the "group/song/" folder that holds them, each
// by its path below that folder, in the order of the seen paths.
using MusicBySong = std::unordered_map<std::string, std::vector<std::string>>;

MusicBySong indexMusic(const std::set<std::string>& seen) {
    MusicBySong index;
    for (const std::string& path : seen) {
        const std::size_t group = path.find('/');
        const std::size_t song = group == std::string::npos ? std::string::npos : path.find('/', group + 1);
        if (song == std::string::npos) continue;
        if (!PackRules::musicExtensions().count(PackRules::extension(path))) continue;
        index[path.substr(0, song + 1)].push_back(path.substr(song + 1));
    }
    return index;
}

// Whether the staged paths are the planned files' targets by name key, one
// for one. The planned targets' keys differ (the analysis refused clashes),
// so equal counts and a distinct planned file for every staged path make
// the two sets of keys equal.
bool stagedAsPlanned(const std::set<std::string>& seen, const std::vector<const PlanFile*>& files) {
    if (files.size() != seen.size()) return false;
    auto targetOf = [&](std::size_t i) { return joined(files[i]->target, "/"); };
    KeyIndex planned([&](std::size_t i) { return nameKey(targetOf(i)); });
    for (std::size_t i = 0; i < files.size(); ++i) planned.add(nameKey(targetOf(i)), i);
    std::vector<bool> met(files.size(), false);
    for (const std::string& path : seen) {
        const auto file = planned.find(nameKey(path), [&](std::size_t i) { return targetOf(i) == path; });
        if (!file || met[*file]) return false;
        met[*file] = true;
    }
    return true;
}

void verifyStaged(int staging, const std::vector<const PlanFile*>& files, const PackPlan& plan,
                  const std::set<std::string>& groups, const CancelToken* cancel) {
    std::set<std::string> seen;
    walk(staging, "", 0, seen, cancel);
    if (!stagedAsPlanned(seen, files)) throw changedDuring();
    const MusicBySong musicBySong = indexMusic(seen);

    for (const SongReport& song : plan.songs) {
        if (!song.ok || !groups.count(song.group)) continue;
        if (isCancelled(cancel)) throw cancelled();
        if (!song.chart) throw changedDuring();
        UniqueFd chartFd = openStaged(staging, {song.group, song.song, *song.chart});
        struct stat chartInfo {};
        if (chartFd.get() < 0 || ::fstat(chartFd.get(), &chartInfo) != 0 || !S_ISREG(chartInfo.st_mode))
            throw changedDuring();
        auto chart = FileOps::readAtMost(chartFd.get(), maxChartBytes + 1);
        if (!chart || chart->size() > maxChartBytes) throw changedDuring();
        const std::string kind = PackRules::extension(*song.chart);
        const SimfileCheck::ChartResult result = SimfileCheck::checkChart(*chart, kind);
        if (!result.ok) throw changedDuring();

        static const std::vector<std::string> none;
        const auto found = musicBySong.find(song.group + "/" + song.song + "/");
        const std::vector<std::string>& candidates = found == musicBySong.end() ? none : found->second;
        const SimfileCheck::MusicPick pick = SimfileCheck::pickMusic(result.music, candidates);
        if (pick.kind != SimfileCheck::MusicPick::Kind::file) throw changedDuring();

        std::vector<std::string> musicPath = {song.group, song.song};
        std::size_t start = 0;
        for (;;) {
            const std::size_t slash = pick.name.find('/', start);
            musicPath.push_back(pick.name.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        UniqueFd musicFd = openStaged(staging, musicPath);
        struct stat musicInfo {};
        if (musicFd.get() < 0 || ::fstat(musicFd.get(), &musicInfo) != 0 || !S_ISREG(musicInfo.st_mode) ||
            musicInfo.st_size <= static_cast<off_t>(musicPrefixBytes))
            throw changedDuring();
        auto head = FileOps::readAtMost(musicFd.get(), musicPrefixBytes);
        if (!head || !SimfileCheck::musicHeaderOK(*head)) throw changedDuring();
    }
}

// Everything one install holds; the destructor is the clean-up that ends
// every install after the refusal test: descriptors closed, the staging
// folder removed with what is still in it, and then the lock released.
struct Session {
    std::optional<SongsFolder> folder;
    UniqueFd lock;
    UniqueFd work;
    std::optional<std::string> stagingName;
    UniqueFd staging;
    UniqueFd songs;
    UniqueFd archive;
    std::unique_ptr<ArchiveReader> reader;

    void closeWork() {
        reader.reset();
        archive.reset();
        staging.reset();
        songs.reset();
    }

    ~Session() {
        closeWork();
        if (stagingName && work.get() >= 0) FileOps::removeTreeAt(work.get(), *stagingName);
        work.reset();
        lock.reset();
    }
};

// The data of the planned entries, decompressed on a thread of its own while
// the calling thread writes what came before: every header, and for each
// planned entry its chunks (one per libarchive read of at most 65,536
// bytes) and its end, in archive order; then the end of the archive, or the
// reader's error at the point where it came. At most 256 items wait at any
// time, so memory stays bounded however fast the reads are. The reader
// belongs to that thread until the stream is destroyed. When no thread can
// be started, `take` reads each item itself as it is asked for.
class EntryStream {
public:
    struct Item {
        enum class Kind { header, data, entryEnd, archiveEnd, failure };
        Kind kind = Kind::archiveEnd;
        ArchiveEntry entry;          // header
        std::vector<char> buffer;    // data: a buffer of chunkBytes ...
        std::size_t size = 0;        // ... of which the first `size` bytes are the chunk
        std::exception_ptr failure;  // failure
    };

    EntryStream(ArchiveReader& reader, const std::map<std::int64_t, std::vector<const PlanFile*>>& byEntry)
        : reader_(reader), byEntry_(byEntry), buffers_(chunkBytes), items_([this] { return produceOne(); }, pace) {}

    // The next item; waits for it. A waiting taker is woken once a batch
    // of items is ready (or the reader is done), not for every item, and
    // the reader once half the room is free, so that small entries do not
    // cost a wake-up each.
    Item take() { return items_.take().value_or(Item{}); }

    // Hands a chunk's buffer back for another read.
    void recycle(std::vector<char>&& buffer) { buffers_.giveBack(std::move(buffer)); }

private:
    static constexpr ProducerThread<Item>::Pace pace{256, 32, 128};

    // The next item from the reader; nothing once the last one was made:
    // the end of the archive, a failure, or a chunk that runs past the
    // planned size (the writer refuses the entry there).
    std::optional<Item> produceOne() {
        if (ended_) return std::nullopt;
        try {
            return planned_ >= 0 ? nextChunk() : nextHeader();
        } catch (...) {
            ended_ = true;
            return Item{Item::Kind::failure, {}, {}, 0, std::current_exception()};
        }
    }

    // The next entry's header; a planned entry's chunks follow it.
    Item nextHeader() {
        if (passOver_) passOver();
        auto entry = reader_.next();
        if (!entry) {
            ended_ = true;
            return {Item::Kind::archiveEnd, {}, {}, 0, {}};
        }
        const auto found = byEntry_.find(entry->index);
        planned_ = found == byEntry_.end() ? -1 : found->second.front()->size;
        count_ = 0;
        passOver_ = planned_ < 0 && reader_.solid;
        return {Item::Kind::header, std::move(*entry), {}, 0, {}};
    }

    // Passes over an entry of a solid pack (a 7z, a solid RAR 4 or RAR 5)
    // that is not installed. libarchive can only pass over such an entry by
    // decoding it, in one call that nothing interrupts (at the next header,
    // or, in a 7z before the first data of the archive was read, inside the
    // first read of a later entry of the block), so a large entry would hold
    // a Stop for as long as it takes. Here it is decoded block by block
    // instead, the job's token and the stream's end looked at before each
    // block, and a waiting writer is given what came before. A bad checksum
    // of such an entry is no error, as with libarchive's own pass-over. The
    // entries of any other pack are left to libarchive, which seeks past
    // them unread.
    void passOver() {
        passOver_ = false;
        items_.flush();  // what came before is written meanwhile
        for (;;) {
            if (const auto& hook = passOverHook()) hook();
            if (isCancelled(reader_.cancel) || items_.stopping()) throw cancelled();
            const void* block = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            const int result = archive_read_data_block(reader_.a.get(), &block, &size, &offset);
            if (result == ARCHIVE_EOF) return;
            if (result < ARCHIVE_WARN) throw reader_.failure();
        }
    }

    // The planned entry's next chunk, or its end.
    Item nextChunk() {
        std::vector<char> buffer = buffers_.get();
        const la_ssize_t n = archive_read_data(reader_.a.get(), buffer.data(), buffer.size());
        if (n < 0) throw reader_.failure();
        if (n == 0) {
            recycle(std::move(buffer));
            planned_ = -1;
            return {Item::Kind::entryEnd, {}, {}, 0, {}};
        }
        count_ += n;
        if (count_ > planned_) ended_ = true;
        return {Item::Kind::data, {}, std::move(buffer), static_cast<std::size_t>(n), {}};
    }

    ArchiveReader& reader_;
    const std::map<std::int64_t, std::vector<const PlanFile*>>& byEntry_;
    // Where the reading stands; touched only by whichever thread reads.
    std::int64_t planned_ = -1;  // the planned size of the entry whose data comes next; -1 between entries
    std::int64_t count_ = 0;     // that entry's bytes so far
    bool ended_ = false;         // the last item was made
    bool passOver_ = false;      // the entry whose header came last is one of a solid pack, not installed
    SpareBuffers<char> buffers_;
    ProducerThread<Item> items_;  // last: its thread reads everything above
};

// One install, as the steps it takes. Everything the clean-up releases is
// in the session; the result collects the outcome.
class Install {
public:
    Install(const PackPlan& plan, const std::optional<std::set<std::string>>& groups,
            const std::filesystem::path& songsDir, const nlohmann::json& source, const CancelToken* cancel,
            const Installer::Progress& progress, Session& session, InstallResult& result)
        : plan_(plan), groups_(groups), songsDir_(songsDir), source_(source), cancel_(cancel), progress_(progress),
          session_(session), result_(result) {}

    void run() {
        openFolder();
        chooseGroups();
        pickFiles();
        checkSpace();
        makeStaging();
        openStagingAndSongs();
        reopenPack();
        copyWhileHashing();
        checkStagedTree();
        moveGroups();
        countInstalled();
        recordAndNotify();
    }

private:
    const SongsFolder& folder() const { return *session_.folder; }
    int staging() const { return session_.staging.get(); }

    // Opens the folder, takes the lock, clears what interrupted installs left.
    void openFolder() {
        session_.folder = SongsFolder::open(songsDir_, true);
        session_.lock = folder().lock();
        folder().removeStaleStaging();
        existing_ = folder().existingKeys();
    }

    // The chosen playable groups, sorted into new ones and present ones.
    void chooseGroups() {
        std::optional<std::set<std::string>> selection;
        if (groups_) {
            selection.emplace();
            for (const std::string& name : *groups_) selection->insert(nameKey(name));
        }
        std::set<std::string> playableKeys;
        for (const GroupReport& group : plan_.groups) {
            if (group.songsOK <= 0) continue;
            const std::string key = nameKey(group.name);
            playableKeys.insert(key);
            if (selection && !selection->count(key)) continue;
            if (existing_.count(key))
                result_.exists.push_back(group.name);
            else
                toInstall_.push_back(group.name);
        }
        if (selection && !std::includes(playableKeys.begin(), playableKeys.end(), selection->begin(), selection->end()))
            throw KelvaneError("bad_selection", "Choose groups from this pack only.");
        if (toInstall_.empty()) {
            if (!result_.exists.empty())
                throw KelvaneError("exists", "Already in your Songs folder: " + joined(result_.exists, ", ") +
                                                 ". Nothing was overwritten.");
            throw KelvaneError("nothing_to_install", "Nothing was selected to install.");
        }
        installSet_ = std::set<std::string>(toInstall_.begin(), toInstall_.end());
    }

    // The files of the new groups and the bytes they need.
    void pickFiles() {
        for (const PlanFile& file : plan_.files) {
            if (file.target.empty() || !installSet_.count(file.target.front())) continue;
            files_.push_back(&file);
            total_ += file.size;
        }
    }

    void checkSpace() const {
        if (const auto free = folder().freeBytes(); free && *free < total_ + Installer::headroomBytes)
            throw KelvaneError("no_space", "Not enough free disk space: " +
                                               formatBytes(total_ + Installer::headroomBytes) + " needed, " +
                                               formatBytes(*free) + " free.");
    }

    // The staging folder, in the work folder beside the Songs folder.
    void makeStaging() {
        session_.work = FileOps::openFolder(folder().work.string());
        if (session_.work.get() < 0)
            throw KelvaneError("write_failed", "Cannot create a temporary folder: " + FileOps::errorText(errno) + ".");
        const std::string name = "staging-" + newUUID();
        if (::mkdirat(session_.work.get(), name.c_str(), 0700) != 0)
            throw KelvaneError("write_failed", "Cannot create a temporary folder: " + FileOps::errorText(errno) + ".");
        session_.stagingName = name;
        stagingPath_ = folder().work / name;
    }

    // Both folders as descriptors, on one volume.
    void openStagingAndSongs() {
        session_.staging = FileOps::openFolderAt(session_.work.get(), *session_.stagingName);
        struct stat songsInfo {};
        if (session_.staging.get() >= 0)
            session_.songs = FileOps::openFolder(folder().songs.string());
        if (session_.staging.get() < 0 || session_.songs.get() < 0 ||
            ::fstat(session_.staging.get(), &stagingInfo_) != 0 || ::fstat(session_.songs.get(), &songsInfo) != 0) {
            session_.staging.reset();
            session_.songs.reset();
            throw KelvaneError("write_failed", "The Songs folder cannot be opened.");
        }
        ::fchmod(session_.staging.get(), 0700);
        if (stagingInfo_.st_dev != songsInfo.st_dev) {
            session_.staging.reset();
            session_.songs.reset();
            throw KelvaneError("cross_volume",
                               "The Songs folder is on a different disk than its parent folder; songs cannot be "
                               "moved into it safely.");
        }
    }

    // The pack must be the file that was analysed.
    void reopenPack() {
        auto [archiveFd, identity] = PackAnalyzer::openPack(plan_.archive);
        session_.archive = std::move(archiveFd);
        if (!plan_.identity || !(identity == *plan_.identity)) throw changed();
    }

    // The contents are hashed through the descriptor just identified (pread,
    // so the reader's offset is not disturbed) while the entries are staged:
    // nothing leaves the private staging folder before the hash matched, and
    // a pack that changed explains whatever else went wrong while copying.
    void copyWhileHashing() {
        const int archive = session_.archive.get();
        const CancelToken* cancel = cancel_;
        // When no thread can be started, the hash runs here after the copy.
        std::future<std::string> hashing = std::async(std::launch::async | std::launch::deferred, [archive, cancel] {
            return PackDownloader::sha256(archive, cancel);
        });
        std::optional<KelvaneError> copyError;
        try {
            copyEntries();
        } catch (const KelvaneError& error) {
            copyError = error;
        }
        std::optional<std::string> digest;
        try {
            digest = hashing.get();
        } catch (const KelvaneError&) {
            if (!copyError) throw;
        }
        if (digest && *digest != plan_.sha256) throw changed();
        if (copyError) throw *copyError;
    }

    // Copies every planned entry into the staging folder, in archive order.
    void copyEntries() {
        std::map<std::int64_t, std::vector<const PlanFile*>> byEntry;
        for (const PlanFile* file : files_) byEntry[file->entryIndex].push_back(file);
        session_.reader = std::make_unique<ArchiveReader>(session_.archive.get());
        session_.reader->cancel = cancel_;

        std::set<std::int64_t> done;
        EntryStream stream(*session_.reader, byEntry);
        for (;;) {
            EntryStream::Item item = stream.take();
            if (item.kind == EntryStream::Item::Kind::failure) std::rethrow_exception(item.failure);
            if (item.kind == EntryStream::Item::Kind::archiveEnd) break;
            // Only headers come here: an entry's data is taken by copyEntry.
            if (isCancelled(cancel_)) throw cancelled();
            const auto found = byEntry.find(item.entry.index);
            if (found == byEntry.end()) continue;
            copyEntry(stream, item.entry, found->second);
            done.insert(item.entry.index);
        }
        for (const auto& [index, list] : byEntry)
            if (!done.count(index)) throw changed();
        if (progress_) progress_(total_, total_);
    }

    // One planned entry: its data into the first target, then data copies of
    // that file for the further targets.
    void copyEntry(EntryStream& stream, const ArchiveEntry& entry, const std::vector<const PlanFile*>& targets) {
        const PlanFile& first = *targets.front();
        if (entry.path != first.source || !entry.isRegular || entry.isSpecial || entry.encrypted) throw changed();
        const std::int64_t count = writeEntryData(stream, first);
        if (count != first.size)
            throw KelvaneError("size_mismatch", "The pack's data does not match its list of files: " + entry.path);
        for (std::size_t i = 1; i < targets.size(); ++i) {
            copyStaged(first, *targets[i]);
            written_ += count;
        }
    }

    std::int64_t writeEntryData(EntryStream& stream, const PlanFile& first) {
        std::int64_t count = 0;
        UniqueFd out = createFile(staging(), first.target);
        for (;;) {
            EntryStream::Item item = stream.take();
            if (item.kind == EntryStream::Item::Kind::failure) std::rethrow_exception(item.failure);
            if (item.kind != EntryStream::Item::Kind::data) break;
            const auto n = static_cast<std::int64_t>(item.size);
            count += n;
            if (count > first.size)
                throw KelvaneError("size_mismatch", "The pack's data does not match its list of files.");
            writeChunk(out.get(), item.buffer.data(), item.size);
            stream.recycle(std::move(item.buffer));
            written_ += n;
            reportProgress();
        }
        return count;
    }

    // More than 1 MiB written since the last report: report, then honour a
    // cancellation.
    void reportProgress() {
        if (written_ - lastReported_ < progressStep) return;
        if (progress_) progress_(written_, total_);
        lastReported_ = written_;
        if (isCancelled(cancel_)) throw cancelled();
    }

    void copyStaged(const PlanFile& first, const PlanFile& further) const {
        UniqueFd source;
        {
            UniqueFd parent = openParent(staging(), first.target, false);
            source.reset(::openat(parent.get(), first.target.back().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (source.get() < 0) throw KelvaneError("changed", "A staged file is missing. Nothing was installed.");
        }
        UniqueFd copy = createFile(staging(), further.target);
        const int error = FileOps::copyData(source.get(), copy.get());
        if (error != 0)
            throw KelvaneError("write_failed",
                               "Copying " + further.target.back() + " failed: " + FileOps::errorText(error) + ".");
    }

    // The staged tree must still be ours and hold exactly the plan.
    void checkStagedTree() const {
        struct stat now {};
        if (::stat(stagingPath_.c_str(), &now) != 0 || now.st_dev != stagingInfo_.st_dev ||
            now.st_ino != stagingInfo_.st_ino)
            throw KelvaneError("changed",
                               "The temporary folder was changed during the install. Nothing was installed.");
        verifyStaged(staging(), files_, plan_, installSet_, cancel_);
        if (isCancelled(cancel_)) throw cancelled();
    }

    // Each group by one exclusive rename; from here on nothing is cancelled.
    void moveGroups() {
        for (const std::string& name : toInstall_) {
            struct stat info {};
            if (::fstatat(staging(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode)) {
                result_.failed.push_back(name);
                continue;
            }
            const int error = FileOps::renameExclusive(staging(), name, session_.songs.get(), name);
            if (error == 0)
                result_.installed.push_back(name);
            else if (error == EEXIST)
                result_.exists.push_back(name);
            else
                result_.failed.push_back(name);
        }
    }

    void countInstalled() {
        const std::set<std::string> installedSet(result_.installed.begin(), result_.installed.end());
        for (const PlanFile* file : files_) {
            if (!installedSet.count(file->target.front())) continue;
            result_.files += 1;
            result_.bytes += file->size;
        }
    }

    void recordAndNotify() {
        if (!result_.installed.empty()) {
            nlohmann::json record = source_.is_object() ? source_ : nlohmann::json::object();
            record["archive"] = plan_.archive.filename().string();
            record["groups"] = result_.installed;
            record["installed"] = utcTimestampNow();
            if (!folder().addRecord(record))
                result_.warnings.push_back("The list of installed packs could not be updated (" +
                                           folder().recordsPath().string() + ").");
            GameNotifier::post(folder().songs.string());
        } else if (result_.failed.empty()) {
            // Every name was taken between the selection and the moves:
            // nothing was installed, which is never a success.
            throw KelvaneError("exists", "Already in your Songs folder: " + joined(result_.exists, ", ") +
                                             ". Nothing was overwritten.");
        }
        if (!result_.failed.empty())
            result_.error = KelvaneError("write_failed", "Could not move into the Songs folder: " +
                                                             joined(result_.failed, ", ") + ".");
    }

    const PackPlan& plan_;
    const std::optional<std::set<std::string>>& groups_;
    const std::filesystem::path& songsDir_;
    const nlohmann::json& source_;
    const CancelToken* cancel_;
    const Installer::Progress& progress_;
    Session& session_;
    InstallResult& result_;

    std::set<std::string> existing_;
    std::vector<std::string> toInstall_;
    std::set<std::string> installSet_;
    // The plan's files of the chosen groups (the plan outlives the install).
    std::vector<const PlanFile*> files_;
    std::int64_t total_ = 0;
    std::filesystem::path stagingPath_;
    struct stat stagingInfo_ {};
    std::int64_t written_ = 0;
    std::int64_t lastReported_ = 0;
};

}  // namespace

nlohmann::json InstallResult::json() const {
    nlohmann::json object = nlohmann::json::object();
    object["installed"] = installed;
    object["exists"] = exists;
    object["failed"] = failed;
    object["files"] = files;
    object["bytes"] = bytes;
    object["ok"] = !error && failed.empty();
    object["warnings"] = warnings;
    if (error) {
        object["code"] = error->code();
        object["error"] = error->message();
    }
    return object;
}

namespace Installer {

InstallResult install(const PackPlan& plan, const std::optional<std::set<std::string>>& groups,
                      const std::filesystem::path& songsDir, const nlohmann::json& source, const CancelToken* cancel,
                      const Progress& progress) {
    InstallResult result;
    if (plan.refusal) {
        result.error = plan.refusal;
        return result;
    }
    const std::string archiveName = Log::outside(plan.archive.filename().string());
    Session session;
    try {
        Install(plan, groups, songsDir, source, cancel, progress, session, result).run();
        Log::write("install " + archiveName + ": installed=" + logList(result.installed) + " exists=" + logList(result.exists) +
                   " failed=" + logList(result.failed) +
                   " files=" + std::to_string(result.files));
    } catch (const KelvaneError& error) {
        result.error = error;
        Log::write("install " + archiveName + " failed: " + error.code() + " " + Log::outside(error.message()));
    } catch (const ListingError& error) {
        result.error = KelvaneError("write_failed", error.description);
    } catch (const std::exception& error) {
        result.error = KelvaneError("write_failed", error.what());
    }
    return result;
}

void setPassOverHookForTesting(std::function<void()> hook) { passOverHook() = std::move(hook); }

}  // namespace Installer

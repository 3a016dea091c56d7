#include "pack/PackAnalyzer.h"
#include "core/Fault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <map>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include <unicode/locid.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include "core/FileHash.h"
#include "core/CancelToken.h"
#include "core/FormatBytes.h"
#include "core/KelvaneError.h"
#include "pack/ArchiveDirectory.h"
#include "pack/ArchiveReader.h"
#include "pack/KeyIndex.h"
#include "pack/MediaCheck.h"
#include "pack/Rules.h"
#include "pack/SimfileCheck.h"
#include "pack/Text.h"
#include "platform/FileOps.h"

namespace PackAnalyzer {
namespace {

constexpr std::int64_t maxPackBytes = 4294967296LL;
constexpr std::int64_t maxEntries = ArchiveDirectory::maxEntries;
constexpr std::int64_t maxFileBytes = 536870912LL;
constexpr std::int64_t maxTotalBytes = 2147483648LL;
constexpr std::int64_t chartReadBytes = 16777217;
constexpr std::int64_t chartKeptBytes = 16777216;
constexpr std::int64_t musicReadBytes = 65536;
constexpr std::int64_t imageReadBytes = 1048576;
constexpr std::int64_t videoReadBytes = 16;
constexpr std::int64_t documentReadBytes = 65537;
constexpr std::int64_t documentKeptBytes = 65536;
constexpr std::int64_t documentBudget = 262144;
constexpr int documentsRead = 32;
// A document at the pack root is copied into every playable group, so a
// pack of a few thousand groups and as many root documents, well within
// the entry limit, would plan millions of files: the install list, every
// kind of file counted, is bounded at twice the entry limit.
constexpr std::size_t maxInstallFiles = 2 * static_cast<std::size_t>(maxEntries);
constexpr std::size_t skippedListed = 400;
constexpr int progressEvery = 200;
constexpr std::int64_t minimumMusicBytes = 65536;

// One accepted file that may be installed or that is a document.
struct Media {
    std::int64_t index = 0;
    // Its position among the scan's files, which hold its archive path.
    std::size_t file = 0;
    std::vector<std::string> rel;
    std::int64_t size = 0;
    std::string ext;
    // Its song's position in song order, once songs are gathered.
    std::size_t song = noSong;
    // Whether folders were taken out of rel, so that its key is no longer
    // that of the file's path.
    bool lifted = false;
    static constexpr std::size_t noSong = static_cast<std::size_t>(-1);
};

// A file or folder entry of the archive: its path, and where in it the
// path after the optional leading "Songs" folder begins.
struct Named {
    std::string path;
    std::size_t relStart = 0;
    // Files only: the hash of the key of the path after "Songs", where the
    // hashes of the keys of its folders (that path up to each "/") begin
    // among the scan's folder hashes, and how many there are.
    KeyIndex::Hash hash;
    std::size_t hashesAt = 0;
    std::size_t folders = 0;

    std::string_view rel() const { return std::string_view(path).substr(relStart); }
};

KelvaneError fileTooLarge(const std::string& path) {
    return KelvaneError("file_too_large", "A file is larger than " + formatBytes(maxFileBytes) + ": " + path);
}

KelvaneError totalTooLarge() {
    return KelvaneError("total_too_large", "The pack unpacks to more than " + formatBytes(maxTotalBytes) + ".");
}

KelvaneError linkError(const std::string& path) {
    return KelvaneError("link", "Links and special files are not supported: " + path);
}

// Decodes bytes strictly with an ICU converter; nothing when any byte
// sequence is invalid in that encoding.
std::optional<std::string> decodeStrict(std::string_view bytes, const char* encoding) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(encoding, &status);
    if (U_FAILURE(status)) return std::nullopt;
    // Makes the first invalid sequence an error instead of a replacement character. ICU functions
    // return at once when status already holds a failure, so the test after the conversion covers
    // this call as well.
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // In the encodings used here each UTF-16 unit comes from at least one byte, so the input
    // length plus a terminator is always enough.
    std::vector<UChar> out(bytes.size() + 1);
    const int32_t length = ucnv_toUChars(converter, out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                                         static_cast<int32_t>(bytes.size()), &status);
    // Closed before the result is tested, so that a failed conversion does not leak the converter.
    ucnv_close(converter);
    if (U_FAILURE(status)) return std::nullopt;
    icu::UnicodeString text(out.data(), length);
    // Unpaired surrogates (from UTF-16 input) are no text.
    for (int32_t i = 0; i < text.length(); ++i) {
        const UChar c = text.charAt(i);
        if (U16_IS_LEAD(c)) {
            if (i + 1 >= text.length() || !U16_IS_TRAIL(text.charAt(i + 1))) return std::nullopt;
            ++i;
        } else if (U16_IS_TRAIL(c)) {
            return std::nullopt;
        }
    }
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

struct DecodedDocument {
    // Empty when even the fallback could not decode the bytes; guessed is then true as well.
    std::optional<std::string> text;
    bool guessed = false;
};

// A byte order mark chooses the encoding, and unmarked data is tried as UTF-8. If that fails, even
// after a mark, the whole of data is read as windows-1252 and flagged as guessed; the mark's bytes
// are then decoded along with the rest.
DecodedDocument decodeDocument(const std::string& data) {
    DecodedDocument result;
    std::optional<std::string> text;
    // Data shorter than the mark compares unequal, so the substr calls below never start past the
    // end.
    const auto starts = [&](std::string_view mark) { return data.compare(0, mark.size(), mark) == 0; };
    if (starts("\xEF\xBB\xBF")) {
        std::string_view body(data);
        body.remove_prefix(3);
        if (PackText::isUTF8(body)) text = std::string(body);
    } else if (starts("\xFF\xFE")) {
        text = decodeStrict(std::string_view(data).substr(2), "UTF-16LE");
    } else if (starts("\xFE\xFF")) {
        text = decodeStrict(std::string_view(data).substr(2), "UTF-16BE");
    } else if (PackText::isUTF8(data)) {
        text = data;
    }
    if (!text) {
        result.guessed = true;
        text = decodeStrict(data, "windows-1252");
    }
    if (text) result.text = PackRules::plainText(*text);
    return result;
}

std::string unicodeLower(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

int chartRank(const std::string& ext) {
    if (ext == "ssc") return 0;
    if (ext == "sm") return 1;
    return 2;
}

bool isChartExt(const std::string& ext) { return PackRules::chartExtensions().count(ext) != 0; }
bool isMusicExt(const std::string& ext) { return PackRules::musicExtensions().count(ext) != 0; }

// Folds a component list's first n components into one key.
std::string keyOf(const std::vector<std::string>& comps, std::size_t n) {
    // Requires n to be at most comps.size(); first(n) is undefined beyond that.
    return nameKey(std::span<const std::string>(comps).first(n));
}

std::string songKeyOf(const std::vector<std::string>& comps) {
    std::string key;
    key.reserve(comps[0].size() + comps[1].size() + 1);
    appendNameKey(key, comps[0]);
    key += '/';
    appendNameKey(key, comps[1]);
    return key;
}

// What the scan makes of one entry's header: the entry's path after the
// optional leading "Songs" folder and, for a file, what it may be.
struct Classified {
    std::vector<std::string> rel;
    // Where rel begins in the entry's path.
    std::size_t relStart = 0;
    // The two rules that read the whole path, "Songs" included.
    bool junk = false;
    bool blocked = false;
    // Files only: the extension of the name and the kinds, which a junk
    // file has none of.
    std::string ext;
    bool chart = false;
    bool music = false;
    bool image = false;
    bool video = false;
    bool document = false;

    const std::string& name() const { return rel.back(); }
};

// A file's first bytes, where its content is checked, and its measured
// size.
struct Measured {
    std::optional<std::string> data;
    std::int64_t size = 0;
};

// Drops a leading "Songs" folder, one level only, and never a file's name.
void dropSongsFolder(Classified& kind) {
    std::vector<std::string>& rel = kind.rel;
    if (rel.size() >= 2 && PackRules::lowerIs(rel[0], "songs")) {
        kind.relStart = rel[0].size() + 1;
        rel.erase(rel.begin());
    }
}

// What a file may be, from its name and its depth after "Songs".
void classifyFile(Classified& kind) {
    kind.ext = PackRules::extension(kind.name());
    if (kind.junk) return;
    const std::string& ext = kind.ext;
    const std::size_t depth = kind.rel.size();
    kind.chart = isChartExt(ext) && depth >= 3;
    kind.music = isMusicExt(ext) && depth >= 3;
    kind.image = PackRules::imageExtensions().count(ext) && depth >= 2;
    kind.video = (ext == "avi" || ext == "mpg" || ext == "mpeg" || ext == "mp4") && depth >= 3;
    kind.document = PackRules::isDocument(kind.name());
}

// Refuses an entry whose path or header the pack may not hold, and
// classifies the rest.
Classified classify(const ArchiveEntry& item) {
    const std::string& path = item.path;
    if (!path.empty() && path[0] == '/') throw KelvaneError("unsafe_path", "Unsafe path in the archive: " + path);
    std::vector<std::string> comps = PackRules::components(path);
    PackRules::checkComponents(comps, path);
    if (item.isSpecial) throw linkError(path);
    if (item.encrypted) throw ArchiveDirectory::encryptedPack();

    Classified kind;
    // The rules that read the whole path are decided now, so that its
    // components can move on.
    kind.junk = PackRules::isJunk(comps);
    kind.blocked = PackRules::isBlocked(comps);
    kind.rel = std::move(comps);
    dropSongsFolder(kind);

    if (item.isDirectory) {
        if (item.declaredSize && *item.declaredSize != 0)
            throw KelvaneError("damaged", "Invalid folder entry: " + path);
        return kind;
    }
    if (!item.isRegular) throw linkError(path);
    classifyFile(kind);
    return kind;
}

// Why a picture or a video cannot be read, judged on its first bytes.
std::optional<std::string> mediaProblem(const Classified& kind, const std::optional<std::string>& data) {
    const std::string_view bytes = data ? std::string_view(*data) : std::string_view();
    if (kind.image)
        if (auto problem = MediaCheck::imageProblem(bytes, kind.ext)) return problem;
    if (kind.video) return MediaCheck::videoProblem(bytes, kind.ext);
    return std::nullopt;
}

// The name key of a path (a component list) and the hashes of its folders'
// keys (its first component, its first two, ... up to all but the last),
// made in one pass each: a long path is folded and hashed once, not again
// for every folder it lies in. Reused from path to path.
class PathKey {
public:
    void of(std::span<const std::string> comps) {
        key_.clear();
        ends_.clear();
        for (const std::string& name : comps) {
            if (!ends_.empty()) key_ += '/';
            appendNameKey(key_, name);
            ends_.push_back(key_.size());
        }
        KeyIndex::prefixHashes(key_, ends_, hashes_);
    }

    const std::string& key() const { return key_; }
    KeyIndex::Hash hash() const { return hashes_.back(); }
    std::size_t folders() const { return ends_.size() - 1; }
    KeyIndex::Hash folderHash(std::size_t i) const { return hashes_[i]; }

private:
    std::string key_;
    // Where the key of each prefix ends; the last is the whole key's.
    std::vector<std::size_t> ends_;
    std::vector<KeyIndex::Hash> hashes_;
};

class Analysis {
public:
    // plan, songsDir and progress are held by reference and must outlive the analysis.
    Analysis(PackPlan& plan, const std::optional<std::filesystem::path>& songsDir, const CancelToken* cancel,
             const Progress& progress)
        : plan_(plan), songsDir_(songsDir), cancel_(cancel), progress_(progress) {}

    void scan(int fd);
    void finish();

private:
    void skip(const std::string& path, const std::optional<std::string>& reason = std::nullopt) {
        plan_.skippedCount += 1;
        if (plan_.skipped.size() < skippedListed) {
            plan_.skipped.push_back(path);
            if (reason) plan_.skippedReasons[path] = *reason;
        }
    }
    ArchiveReader open(int fd);
    void entry(ArchiveReader& reader, const ArchiveEntry& item);
    void placeFolder(const std::string& path, const Classified& kind);
    Measured measure(ArchiveReader& reader, const ArchiveEntry& item, const Classified& kind);
    std::int64_t readAmount(const Classified& kind) const;
    void place(const ArchiveEntry& item, Classified kind, Measured content);
    std::size_t addFile(const std::string& path, const Classified& kind);
    bool skipByName(const std::string& path, const Classified& kind);
    void holdDocument(Media m, std::optional<std::string> data);
    void placeMedia(const std::string& path, Media m, const Classified& kind, const std::optional<std::string>& data);

    void refuseMinigame() const;
    void refuseFileFolderClashes() const;
    void useFirstFolderForms();
    void gatherSongs();
    void liftNestedSongs();
    void judgeSongs();
    SongReport judgeSong(const std::vector<std::size_t>& members) const;
    void pickSongMusic(const SimfileCheck::ChartResult& chart, const std::vector<const Media*>& music,
                       SongReport& report) const;
    void countSong(std::size_t song, const SongReport& report);
    bool groupHasSongs(const std::string& groupKey) const;
    bool songIsPlayable(const std::vector<std::string>& rel) const;
    std::vector<PlanFile> installList();
    void refuseInstallClashes(const std::vector<PlanFile>& install) const;
    void addGroupBytes(const std::vector<PlanFile>& install);
    void markExistingGroups();
    void refuseWithoutPlayableSongs() const;
    void collectDocuments();

    PackPlan& plan_;
    const std::optional<std::filesystem::path>& songsDir_;
    const CancelToken* cancel_;
    const Progress& progress_;

    // Every file that passed the junk, blocked and duplicate tests, and
    // every folder entry (one per name, the last met), found by the name
    // keys of their paths after "Songs".
    std::vector<Named> files_;
    KeyIndex filesByKey_{[this](std::size_t i) { return nameKey(files_[i].rel()); }};
    std::vector<KeyIndex::Hash> folderHashes_;
    PathKey pathKey_;
    std::vector<Named> folders_;
    KeyIndex foldersByKey_{[this](std::size_t i) { return nameKey(folders_[i].rel()); }};
    std::vector<Media> media_;
    std::vector<Media> documents_;
    std::unordered_map<std::int64_t, SimfileCheck::ChartResult> chartResults_;
    std::unordered_map<std::int64_t, bool> musicResults_;
    std::unordered_map<std::int64_t, std::string> documentData_;
    std::int64_t documentBudget_ = documentBudget;
    int documentCount_ = 0;
    bool luaSeen_ = false;
    bool tmxSeen_ = false;

    // Songs by key in media order, with the media indexes of their members
    // and whether each is playable.
    std::vector<std::string> songOrder_;
    KeyIndex songsByKey_{[this](std::size_t song) { return songOrder_[song]; }};
    std::vector<std::vector<std::size_t>> songMembers_;
    std::vector<bool> playable_;
    // Group reports by key, in the order their first songs came.
    std::vector<std::string> groupOrder_;
    std::unordered_map<std::string, GroupReport> groupReports_;
    std::vector<std::string> playableGroups_;
    // For each file of the install list, the file among the scan's whose
    // path after "Songs" is its target by key, or noFile.
    static constexpr std::size_t noFile = static_cast<std::size_t>(-1);
    std::vector<std::size_t> installedFrom_;
};

// The reader on fd. A pack whose directory lists more entries than the
// limit is refused as the limit refuses the entry past it: with the format
// named and that entry counted.
ArchiveReader Analysis::open(int fd) {
    try {
        return ArchiveReader(fd);
    } catch (const ArchiveOverfull& overfull) {
        plan_.format = overfull.format;
        plan_.entryCount = maxEntries + 1;
        throw;
    }
}

void Analysis::scan(int fd) {
    ArchiveReader reader = open(fd);
    reader.cancel = cancel_;
    while (auto item = reader.next()) {
        checkCancel(cancel_);
        if (plan_.entryCount == 0) plan_.format = reader.formatName();
        plan_.entryCount += 1;
        if (plan_.entryCount % progressEvery == 0 && progress_) progress_(plan_.entryCount);
        if (plan_.entryCount > maxEntries) throw ArchiveDirectory::tooManyEntries();
        entry(reader, *item);
    }
    plan_.format = reader.formatName();
    if (progress_) progress_(plan_.entryCount);
}

// One archive entry: what it is, how large it truly is, and where the scan
// files it. The first test that fails decides the entry's error.
void Analysis::entry(ArchiveReader& reader, const ArchiveEntry& item) {
    Classified kind = classify(item);
    if (item.isDirectory) {
        placeFolder(item.path, kind);
        return;
    }
    Measured content = measure(reader, item, kind);
    place(item, std::move(kind), std::move(content));
}

// A folder entry, found by the key of its path after "Songs"; a later
// folder with the same key replaces the path.
void Analysis::placeFolder(const std::string& path, const Classified& kind) {
    const std::string key = nameKey(PackText::joined(kind.rel));
    if (auto known = foldersByKey_.find(key)) {
        folders_[*known] = {path, kind.relStart};
    } else {
        foldersByKey_.add(key, folders_.size());
        folders_.push_back({path, kind.relStart});
    }
}

// The file's true size, its first bytes read where its content is checked
// and the rest only counted. The sizes the header states refuse before any
// data is read; the measured ones after.
Measured Analysis::measure(ArchiveReader& reader, const ArchiveEntry& item, const Classified& kind) {
    const std::string& path = item.path;
    if (item.declaredSize) {
        const std::int64_t declared = *item.declaredSize;
        if (declared < 0) throw KelvaneError("damaged", "Invalid file size in the archive: " + path);
        if (declared > maxFileBytes) throw fileTooLarge(path);
        if (plan_.totalBytes + declared > maxTotalBytes) throw totalTooLarge();
    }

    Measured content;
    if (const std::int64_t amount = readAmount(kind); amount > 0) content.data = reader.read(amount);
    const std::int64_t got = content.data ? static_cast<std::int64_t>(content.data->size()) : 0;
    const std::int64_t rest = reader.measure(maxFileBytes - got, "file_too_large",
                                             "A file is larger than " + formatBytes(maxFileBytes) + ": " + path);
    content.size = got + rest;

    if (item.declaredSize && *item.declaredSize != content.size)
        throw KelvaneError("size_mismatch", "The pack's data does not match its list of files: " + path);
    if (kind.chart && content.size >= chartReadBytes) content.data.reset();
    plan_.totalBytes += content.size;
    if (plan_.totalBytes > maxTotalBytes) throw totalTooLarge();
    return content;
}

// How much of a file is read to check its content: a chart one byte past
// the most that is kept, so that a larger one shows; a document only while
// the first ones are read.
std::int64_t Analysis::readAmount(const Classified& kind) const {
    if (kind.chart) return chartReadBytes;
    if (kind.music) return musicReadBytes;
    if (kind.image) return imageReadBytes;
    if (kind.video) return videoReadBytes;
    if (kind.document && documentCount_ < documentsRead) return documentReadBytes;
    return 0;
}

// Where a measured file goes: junk is skipped and a program refuses the
// pack; any other is one of the pack's files and then, unless its name
// skips it or its picture or video cannot be read, a document or media.
void Analysis::place(const ArchiveEntry& item, Classified kind, Measured content) {
    const std::string& path = item.path;
    if (kind.junk) {
        skip(path);
        return;
    }
    if (kind.blocked)
        throw KelvaneError("blocked_file", "The pack contains a program or script, so it was not installed: " + path);
    const std::size_t file = addFile(path, kind);
    if (skipByName(path, kind)) return;
    if (auto problem = mediaProblem(kind, content.data)) {
        skip(path, problem);
        return;
    }

    Media m{item.index, file, std::move(kind.rel), content.size, kind.ext};
    if (kind.document)
        holdDocument(std::move(m), std::move(content.data));
    else
        placeMedia(path, std::move(m), kind, content.data);
}

// Records the file under the key of its path after "Songs", with the
// hashes of its folders' keys; a second file with that key refuses the pack.
// Returns the file's position among the scan's files.
std::size_t Analysis::addFile(const std::string& path, const Classified& kind) {
    pathKey_.of(kind.rel);
    if (auto earlier = filesByKey_.find(pathKey_.key(), pathKey_.hash()))
        throw KelvaneError("duplicate_path",
                           "Two files in the pack have the same name: " + files_[*earlier].path + " and " + path);
    const std::size_t file = files_.size();
    filesByKey_.add(pathKey_.hash(), file);
    files_.push_back({path, kind.relStart, pathKey_.hash(), folderHashes_.size(), pathKey_.folders()});
    for (std::size_t i = 0; i < pathKey_.folders(); ++i) folderHashes_.push_back(pathKey_.folderHash(i));
    return file;
}

// Lua and TMX files, noted for the minigame rule, and hidden names are
// skipped.
bool Analysis::skipByName(const std::string& path, const Classified& kind) {
    const bool lua = kind.ext == "lua";
    const bool tmx = kind.ext == "tmx" || kind.ext == "tsx";
    const bool hidden = !kind.name().empty() && kind.name()[0] == '.';
    if (!lua && !tmx && !hidden) return false;
    luaSeen_ = luaSeen_ || lua;
    tmxSeen_ = tmxSeen_ || tmx;
    skip(path);
    return true;
}

// A readme or licence. Its content is held while it is among the first
// documents, small enough and within the budget; otherwise the documents
// are incomplete.
void Analysis::holdDocument(Media m, std::optional<std::string> data) {
    const std::int64_t index = m.index;
    documents_.push_back(std::move(m));
    const bool held = data && documentCount_ <= documentsRead - 1 &&
                      static_cast<std::int64_t>(data->size()) <= documentKeptBytes &&
                      documentBudget_ >= static_cast<std::int64_t>(data->size());
    if (held) {
        documentBudget_ -= static_cast<std::int64_t>(data->size());
        documentData_[index] = std::move(*data);
    } else {
        plan_.documentsIncomplete = true;
    }
    documentCount_ += 1;
}

// A song folder's media, with the verdicts of its charts and music, and a
// group folder's pictures; anything else is skipped.
void Analysis::placeMedia(const std::string& path, Media m, const Classified& kind,
                          const std::optional<std::string>& data) {
    const std::size_t depth = m.rel.size();
    const bool kept = PackRules::allowedMedia().count(kind.ext) && (depth >= 3 || (depth == 2 && kind.image));
    if (!kept) {
        skip(path);
        return;
    }
    if (kind.chart && data) chartResults_[m.index] = SimfileCheck::checkChart(*data, kind.ext);
    if (kind.music && data) musicResults_[m.index] = SimfileCheck::musicHeaderOK(*data);
    media_.push_back(std::move(m));
}

// Lifting must precede judging, because only charts directly in the song folder count, and the
// install list needs the playable songs. Bytes and existing marks go into groupReports_ before the
// reports are copied into the plan. The test for playable songs comes after that copy, so a pack
// refused there still carries its song and group reports.
void Analysis::finish() {
    refuseMinigame();
    refuseFileFolderClashes();
    useFirstFolderForms();
    gatherSongs();
    liftNestedSongs();
    judgeSongs();
    std::vector<PlanFile> install = installList();
    refuseInstallClashes(install);
    addGroupBytes(install);
    plan_.files = std::move(install);
    markExistingGroups();
    for (const std::string& key : groupOrder_) plan_.groups.push_back(groupReports_[key]);
    refuseWithoutPlayableSongs();
    collectDocuments();
}

void Analysis::refuseMinigame() const {
    if (luaSeen_ && tmxSeen_)
        throw KelvaneError("minigame",
                           "This is a scripted minigame (Lua and TMX), not a song pack. It cannot be installed as songs.");
}

// A file whose path is a folder of another file, or of a folder entry.
void Analysis::refuseFileFolderClashes() const {
    for (const Named& file : files_) {
        const std::string_view rel = file.rel();
        std::size_t slash = 0;
        for (std::size_t i = 0; i < file.folders; ++i) {
            slash = rel.find('/', i == 0 ? 0 : slash + 1);
            const std::string_view folder = rel.substr(0, slash);
            auto sameKey = [&](std::size_t other) { return nameKey(files_[other].rel()) == nameKey(folder); };
            if (auto it = filesByKey_.findHashed(folderHashes_[file.hashesAt + i], sameKey))
                throw KelvaneError("path_collision",
                                   "A file and a folder in the pack have the same name: " + files_[*it].path);
        }
    }
    for (const Named& folder : folders_) {
        if (filesByKey_.find(nameKey(folder.rel())))
            throw KelvaneError("path_collision", "A file and a folder in the pack have the same name: " + folder.path);
    }
}

// One written form for every folder: the one met first. The first forms
// are those of the media that first had them, whose folders then keep them.
void Analysis::useFirstFolderForms() {
    std::vector<std::pair<const Media*, std::size_t>> firstForms;
    auto formKey = [&](std::size_t k) { return keyOf(firstForms[k].first->rel, firstForms[k].second + 1); };
    KeyIndex formsByKey(formKey);
    // The folders' hashes are those of the file's path, made in the scan:
    // a folder's key does not change as its name takes its first form.
    auto canon = [&](Media& m) {
        const Named& file = files_[m.file];
        for (std::size_t i = 0; i + 1 < m.rel.size(); ++i) {
            auto same = [&](std::size_t k) {
                const auto& [first, at] = firstForms[k];
                const bool alike = at == i && std::equal(m.rel.begin(), m.rel.begin() + static_cast<std::ptrdiff_t>(i + 1),
                                                         first->rel.begin());
                return alike || formKey(k) == keyOf(m.rel, i + 1);
            };
            const KeyIndex::Hash hash = folderHashes_[file.hashesAt + i];
            if (auto known = formsByKey.findHashed(hash, same)) {
                const auto& [first, at] = firstForms[*known];
                if (first != &m) m.rel[i] = first->rel[at];
            } else {
                formsByKey.add(hash, firstForms.size());
                firstForms.emplace_back(&m, i);
            }
        }
    };
    for (Media& m : media_) canon(m);
    for (Media& m : documents_)
        if (m.rel.size() >= 2) canon(m);
}

// Songs: the Group/Song folders of the media, in media order.
void Analysis::gatherSongs() {
    for (std::size_t i = 0; i < media_.size(); ++i) {
        Media& m = media_[i];
        if (m.rel.size() < 3) continue;
        // A song's key is that of the path's second folder, whose hash the
        // scan made; the members of a song are written alike by now.
        auto same = [&](std::size_t song) {
            const Media& first = media_[songMembers_[song].front()];
            return (first.rel[0] == m.rel[0] && first.rel[1] == m.rel[1]) || songOrder_[song] == songKeyOf(m.rel);
        };
        const KeyIndex::Hash hash = folderHashes_[files_[m.file].hashesAt + 1];
        std::optional<std::size_t> song = songsByKey_.findHashed(hash, same);
        if (!song) {
            song = songOrder_.size();
            songsByKey_.add(hash, *song);
            songOrder_.push_back(songKeyOf(m.rel));
            songMembers_.emplace_back();
        }
        songMembers_[*song].push_back(i);
        m.song = *song;
    }
}

bool under(const std::vector<std::string>& comps, std::size_t d, const std::string& key) {
    // The size test comes first: it demands something below the folder and keeps keyOf within
    // bounds.
    return comps.size() > d && keyOf(comps, d) == key;
}

// Keeps components 0 and 1 and those from d on.
void lift(Media& m, std::size_t d) {
    std::vector<std::string> lifted = {m.rel[0], m.rel[1]};
    lifted.insert(lifted.end(), m.rel.begin() + static_cast<std::ptrdiff_t>(d), m.rel.end());
    m.rel = std::move(lifted);
    m.lifted = true;
}

// Songs whose charts sit in one deeper folder are lifted out of it.
void Analysis::liftNestedSongs() {
    for (std::size_t song = 0; song < songOrder_.size(); ++song) {
        const std::string& songKey = songOrder_[song];
        const std::vector<std::size_t>& members = songMembers_[song];
        const Media& first = media_[members.front()];
        const std::string label = first.rel[0] + "/" + first.rel[1];
        std::set<std::string> chartFolders;
        for (std::size_t i : members) {
            const Media& m = media_[i];
            if (isChartExt(m.ext)) chartFolders.insert(keyOf(m.rel, m.rel.size() - 1));
        }
        if (chartFolders.empty() || chartFolders.count(songKey)) continue;
        if (chartFolders.size() > 1)
            throw KelvaneError("nested_roots", "A song has step charts in several folders: " + label);
        const std::string folder = *chartFolders.begin();
        const std::size_t d = static_cast<std::size_t>(std::count(folder.begin(), folder.end(), '/')) + 1;
        for (std::size_t i : members)
            if (!under(media_[i].rel, d, folder))
                throw KelvaneError("nested_roots", "A song's files are split between folders: " + label);
        for (std::size_t i : members) lift(media_[i], d);
        for (Media& m : documents_)
            if (under(m.rel, d, folder)) lift(m, d);
    }
}

void Analysis::judgeSongs() {
    playable_.assign(songOrder_.size(), false);
    for (std::size_t song = 0; song < songOrder_.size(); ++song) {
        SongReport report = judgeSong(songMembers_[song]);
        countSong(song, report);
        plan_.songs.push_back(std::move(report));
    }
}

// Tries the charts in order and stops at the first that passed its check in the scan. Only that
// chart's music is then looked up; without charts, music or a passing chart, the report gets a
// reason instead.
SongReport Analysis::judgeSong(const std::vector<std::size_t>& members) const {
    const Media& first = media_[members.front()];
    SongReport report;
    report.group = first.rel[0];
    report.song = first.rel[1];

    std::vector<const Media*> charts;
    std::vector<const Media*> music;
    for (std::size_t i : members) {
        const Media& m = media_[i];
        // Charts count only directly in the song folder, while music may lie deeper.
        if (m.rel.size() == 3 && isChartExt(m.ext)) charts.push_back(&m);
        if (isMusicExt(m.ext)) music.push_back(&m);
    }
    // Puts ssc before sm before the rest, then sorts by lower-cased name; files equal in both keep
    // their archive order.
    std::stable_sort(charts.begin(), charts.end(), [](const Media* a, const Media* b) {
        const int ra = chartRank(a->ext), rb = chartRank(b->ext);
        if (ra != rb) return ra < rb;
        return unicodeLower(a->rel.back()) < unicodeLower(b->rel.back());
    });

    if (charts.empty()) {
        report.reason = "no_chart";
        return report;
    }
    if (music.empty()) {
        report.reason = "no_music";
        return report;
    }
    // The first chart that passes decides; the first problem is the note.
    std::optional<std::string> note;
    for (const Media* c : charts) {
        auto result = chartResults_.find(c->index);
        // The missing result is tested together with the size, so the lookup below never
        // dereferences end().
        if (c->size > chartKeptBytes || result == chartResults_.end()) {
            if (!note) note = "chart_too_large";
            continue;
        }
        if (!result->second.ok) {
            if (!note) note = result->second.reason;
            continue;
        }
        report.chart = c->rel.back();
        pickSongMusic(result->second, music, report);
        // Returns even if the music turned out unusable; later charts are not tried for another
        // music file.
        return report;
    }
    report.reason = note;
    return report;
}

// The music of the chosen chart, and whether it plays.
void Analysis::pickSongMusic(const SimfileCheck::ChartResult& chart, const std::vector<const Media*>& music,
                             SongReport& report) const {
    std::vector<std::string> musicFiles;
    // Names are relative to the song folder, such as audio/track.ogg, and stand in the same order
    // as music, so one index serves both lists.
    for (const Media* m : music) musicFiles.push_back(PackText::joined(std::span<const std::string>(m->rel).subspan(2)));
    const SimfileCheck::MusicPick pick = SimfileCheck::pickMusic(chart.music, musicFiles);
    switch (pick.kind) {
        case SimfileCheck::MusicPick::Kind::outside: report.reason = "music_outside"; return;
        case SimfileCheck::MusicPick::Kind::missing: report.reason = "music_missing"; return;
        case SimfileCheck::MusicPick::Kind::noMusic: report.reason = "no_music"; return;
        case SimfileCheck::MusicPick::Kind::file: break;
    }
    report.musicFallback = pick.fallback;
    report.music = pick.name;
    const Media* picked = nullptr;
    for (std::size_t k = 0; k < music.size(); ++k)
        if (musicFiles[k] == pick.name) {
            picked = music[k];
            break;
        }
    auto header = picked ? musicResults_.find(picked->index) : musicResults_.end();
    // Size is tested before the header, so a short file is reported as too small even if its
    // header is bad as well. Without an adjustment by KELVANE_FAULT, exactly 65,536 bytes is still
    // too small and 65,537 is enough. Only the last branch sets ok.
    if (!picked || picked->size <= minimumMusicBytes - (KELVANE_FAULT("music-size") ? 1 : 0))
        report.reason = "music_too_small";
    else if (header == musicResults_.end() || !header->second)
        report.reason = "music_invalid";
    else
        report.ok = true;
}

void Analysis::countSong(std::size_t song, const SongReport& report) {
    const std::string groupKey = nameKey(report.group);
    auto [git, created] = groupReports_.try_emplace(groupKey);
    if (created) {
        git->second.name = report.group;
        groupOrder_.push_back(groupKey);
    }
    if (report.ok) {
        git->second.songsOK += 1;
        playable_[song] = true;
    } else {
        git->second.songsBad += 1;
    }
}

bool Analysis::groupHasSongs(const std::string& groupKey) const {
    // A group with pictures but no songs has no report, so a missing key means no playable songs.
    auto it = groupReports_.find(groupKey);
    return it != groupReports_.end() && it->second.songsOK > 0;
}

// Whether the song folder of these components (3 or more) holds a playable
// song.
bool Analysis::songIsPlayable(const std::vector<std::string>& rel) const {
    const auto song = songsByKey_.find(songKeyOf(rel));
    return song && playable_[*song];
}

// Media of playable songs and groups, then the documents that go with them.
// A media file goes into the list once, so its path and components move
// there; a document at the pack root goes into every playable group. The
// list is refused as soon as it would pass its bound.
std::vector<PlanFile> Analysis::installList() {
    std::vector<PlanFile> install;
    // A target is the file's path after "Songs", by key, unless it was lifted.
    auto add = [&](PlanFile file, const Media* from) {
        if (install.size() >= maxInstallFiles)
            throw KelvaneError("too_many_entries",
                               "The pack would install more than " + std::to_string(maxInstallFiles) + " files.");
        install.push_back(std::move(file));
        installedFrom_.push_back(from && !from->lifted ? from->file : noFile);
    };
    for (Media& m : media_) {
        if (m.rel.size() == 2) {
            if (groupHasSongs(nameKey(m.rel[0])))
                add({m.index, std::move(files_[m.file].path), std::move(m.rel), m.size}, &m);
            else
                skip(files_[m.file].path);
        } else if (playable_[m.song]) {
            add({m.index, std::move(files_[m.file].path), std::move(m.rel), m.size}, &m);
        }
    }
    for (const std::string& key : groupOrder_)
        if (groupReports_[key].songsOK > 0) playableGroups_.push_back(key);
    for (const Media& d : documents_) {
        const std::string& source = files_[d.file].path;
        if (d.rel.size() == 1) {
            for (const std::string& key : playableGroups_)
                add({d.index, source, {groupReports_[key].name, d.rel[0]}, d.size}, nullptr);
        } else if (d.rel.size() == 2) {
            if (groupHasSongs(nameKey(d.rel[0])))
                add({d.index, source, d.rel, d.size}, &d);
            else
                skip(source);
        } else if (songIsPlayable(d.rel)) {
            add({d.index, source, d.rel, d.size}, &d);
        } else {
            skip(source);
        }
    }
    return install;
}

void Analysis::refuseInstallClashes(const std::vector<PlanFile>& install) const {
    auto keyOfTarget = [&](std::size_t i) { return nameKey(std::span<const std::string>(install[i].target)); };
    KeyIndex targets(keyOfTarget);
    // The hashes of a target's key and of its folders' keys are the scan's
    // where the target is a file's path; the others are made here, and kept
    // for the second pass. Each target's folder hashes begin at `at` in one
    // of the two lists.
    std::vector<KeyIndex::Hash> made;
    struct FolderHashes {
        const std::vector<KeyIndex::Hash>* in;
        std::size_t at;
    };
    std::vector<FolderHashes> folders;
    folders.reserve(install.size());
    PathKey path;
    for (std::size_t i = 0; i < install.size(); ++i) {
        const PlanFile& f = install[i];
        KeyIndex::Hash hash;
        if (const std::size_t file = installedFrom_[i]; file != noFile) {
            hash = files_[file].hash;
            folders.push_back({&folderHashes_, files_[file].hashesAt});
        } else {
            path.of(f.target);
            hash = path.hash();
            folders.push_back({&made, made.size()});
            for (std::size_t n = 0; n < path.folders(); ++n) made.push_back(path.folderHash(n));
        }
        auto sameKey = [&](std::size_t other) { return keyOfTarget(other) == keyOfTarget(i); };
        if (auto earlier = targets.findHashed(hash, sameKey))
            throw KelvaneError("path_collision", "Two files would be installed under the same name: " +
                                                     install[*earlier].source + " and " + f.source);
        targets.add(hash, i);
    }
    for (std::size_t i = 0; i < install.size(); ++i) {
        const PlanFile& f = install[i];
        const KeyIndex::Hash* hashes = folders[i].in->data() + folders[i].at;
        for (std::size_t n = 0; n + 1 < f.target.size(); ++n) {
            auto sameKey = [&](std::size_t other) { return keyOfTarget(other) == keyOf(f.target, n + 1); };
            if (targets.findHashed(hashes[n], sameKey))
                throw KelvaneError("path_collision", "A file and a folder would get the same name: " + f.source);
        }
    }
}

void Analysis::addGroupBytes(const std::vector<PlanFile>& install) {
    for (const PlanFile& f : install) {
        auto it = groupReports_.find(nameKey(f.target[0]));
        // A document copied into several groups counts in each of them.
        if (it != groupReports_.end()) it->second.bytes += f.size;
    }
}

// Groups the Songs folder already holds.
void Analysis::markExistingGroups() {
    if (!songsDir_) return;
    std::unordered_set<std::string> existing;
    std::error_code error;
    // The error_code forms keep an unreadable or missing Songs folder from throwing; it then marks
    // no group. Names are compared by folded key, so another spelling of a group can count as
    // existing.
    for (std::filesystem::directory_iterator it(*songsDir_, error), end; !error && it != end; it.increment(error))
        existing.insert(nameKey(it->path().filename().string()));
    if (error) existing.clear();  // a listing that failed gives no names, not some
    for (auto& [key, report] : groupReports_)
        if (existing.count(key)) report.exists = true;
}

void Analysis::refuseWithoutPlayableSongs() const {
    if (!playableGroups_.empty()) return;
    // The first text means that no media file lay in a Group/Song folder, the second that every
    // song found was judged unplayable.
    if (plan_.songs.empty())
        throw KelvaneError("no_playable_songs",
                           "No songs found. A song pack holds [Songs/]Group/Song/ folders with a step chart and music.");
    throw KelvaneError("no_playable_songs", "No playable songs found: every song lacks a valid step chart or music.");
}

// Readme and licence texts.
void Analysis::collectDocuments() {
    for (std::size_t i = 0; i < documents_.size() && i < static_cast<std::size_t>(documentsRead); ++i) {
        const Media& d = documents_[i];
        DocumentInfo info;
        info.path = files_[d.file].path;
        auto held = documentData_.find(d.index);
        if (held != documentData_.end()) {
            DecodedDocument decoded = decodeDocument(held->second);
            info.text = std::move(decoded.text);
            if (decoded.guessed) info.note = "Text encoding guessed.";
        } else {
            info.note = "Not shown (too large or too many documents).";
        }
        plan_.documents.push_back(std::move(info));
    }
    if (documents_.size() > static_cast<std::size_t>(documentsRead)) plan_.documentsIncomplete = true;
}

// The pack's SHA-256, taken on a thread of its own while the entries are
// scanned, through the descriptor whose identity the plan records. Whoever
// leaves without asking for the result stops the hash and waits for it, so
// the descriptor outlives every read.
class BackgroundHash {
public:
    // The policy permits a thread or deferral. A deferred hash runs in the caller, either inside
    // result() or inside the destructor's wait, where stop_ is already cancelled.
    BackgroundHash(int fd, const CancelToken* cancel)
        : hashing_(std::async(std::launch::async | std::launch::deferred,
                              [this, fd, cancel] { return PackDownloader::sha256(fd, cancel, &stop_); })) {}
    ~BackgroundHash() {
        stop_.cancel();
        // After result() has taken the value the future is no longer valid, and waiting on it
        // would be undefined.
        if (hashing_.valid()) hashing_.wait();
    }
    BackgroundHash(const BackgroundHash&) = delete;
    BackgroundHash& operator=(const BackgroundHash&) = delete;

    // Waits for the digest; throws the hash's error.
    std::string result() { return hashing_.get(); }

private:
    // Declared before hashing_, because the task may use its address as soon as it is launched; it
    // is also destroyed after the future.
    CancelToken stop_;
    std::future<std::string> hashing_;
};

}  // namespace

// Opens the pack and makes the checks on type and size through the descriptor rather than the
// path, so the returned identity belongs to the very file that will be read. Failures are thrown;
// analyze turns them into a refusal.
std::pair<UniqueFd, FileIdentity> openPack(const std::filesystem::path& archive) {
    const std::string ext = PackRules::extension(archive.filename().string());
    if (!PackRules::packExtensions().count(ext))
        throw KelvaneError("unsupported_format", "Choose a ZIP, SMZIP, RAR or 7z song pack.");
    // O_NONBLOCK: a FIFO or device never blocks the open; it is refused below
    // before anything reads from it.
    UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) throw KelvaneError("read_failed", "The pack cannot be opened: " + FileOps::errorText(errno) + ".");
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        throw KelvaneError("unsupported_format", "This is not a file that can be checked.");
    if (status.st_size > maxPackBytes)
        throw KelvaneError("archive_too_large", "The pack is larger than " + formatBytes(maxPackBytes) + ".");
    // Non-blocking mode served only the open, so it is cleared while the other flags are kept. If
    // the flags cannot be read, the mode stays as it is.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return {std::move(fd), FileIdentity::of(status)};
}

namespace {

// Runs the analysis over an open pack into the plan, turning every failure
// into the plan's refusal.
void analyzeInto(PackPlan& plan, int fd, const std::optional<std::filesystem::path>& songsDir,
                 const CancelToken* cancel, const Progress& progress) {
    try {
        // Declared first inside the try block: if the analysis throws, the destructor stops the
        // hash and waits before a catch block runs, so the hash no longer reads fd once this
        // function returns.
        BackgroundHash hash(fd, cancel);
        Analysis analysis(plan, songsDir, cancel, progress);
        analysis.scan(fd);
        analysis.finish();
        // Asked for only after the analysis accepted the pack, so a refusal does not have to wait
        // for a full digest.
        plan.sha256 = hash.result();
    } catch (const KelvaneError& error) {
        plan.refusal = error;
    } catch (const std::exception& error) {
        plan.refusal = KelvaneError("damaged", std::string("The pack cannot be read (") + error.what() + ").");
    }
    // A refused plan keeps its counts and reports but offers nothing to install. This also covers
    // an error of the hash itself, which surfaces after files has been filled.
    if (plan.refusal) {
        plan.files.clear();
        plan.sha256.clear();
    }
}

}  // namespace

PackPlanRef analyze(const std::filesystem::path& archive, const std::optional<std::filesystem::path>& songsDir,
                    const CancelToken* cancel, const Progress& progress) {
    return analyze(archive, songsDir, cancel, progress, {});
}

PackPlanRef analyze(const std::filesystem::path& archive, const std::optional<std::filesystem::path>& songsDir,
                    const CancelToken* cancel, const Progress& progress, const std::function<void()>& afterOpen) {
    auto plan = std::make_shared<PackPlan>(archive);
    // Lives outside the try block, so that the descriptor stays open through analyzeInto and is
    // closed on return.
    UniqueFd pack;
    try {
        auto [fd, identity] = openPack(archive);
        pack = std::move(fd);
        plan->identity = identity;
        // Runs once the identity is recorded and before the content is scanned; an exception from
        // it becomes the refusal as well.
        if (afterOpen) afterOpen();
    } catch (const KelvaneError& error) {
        plan->refusal = error;
        return plan;
    } catch (const std::exception& error) {
        plan->refusal = KelvaneError("damaged", std::string("The pack cannot be read (") + error.what() + ").");
        return plan;
    }
    analyzeInto(*plan, pack.get(), songsDir, cancel, progress);
    return plan;
}

// Works on a descriptor opened by the caller and does not close it, so it must stay open until
// this returns. The only test here is for a regular file, since the extension and size limits are
// applied in openPack; archive is merely handed to the plan.
PackPlanRef analyzeDescriptor(int fd, const std::filesystem::path& archive,
                              const std::optional<std::filesystem::path>& songsDir, const CancelToken* cancel,
                              const Progress& progress) {
    auto plan = std::make_shared<PackPlan>(archive);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        plan->refusal = KelvaneError("unsupported_format", "This is not a file that can be checked.");
        return plan;
    }
    plan->identity = FileIdentity::of(status);
    analyzeInto(*plan, fd, songsDir, cancel, progress);
    return plan;
}

}  // namespace PackAnalyzer

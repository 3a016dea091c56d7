/*
 * Reads a Songs folder from disk and builds one record for each visible folder directly inside it,
 * with its song count and byte size. The scan lists the names, sorts them with an ICU collator,
 * then opens each group relative to its parent's descriptor and walks what it holds. An entry that
 * cannot be read is skipped or adds nothing, so totals can be lower than what is on disk.
 */
#include "install/LibraryGroup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "pack/Rules.h"
#include "platform/FileOps.h"

namespace {

// Finder order: letter case ignored, digit runs compared by value, in the
// user's locale.
std::unique_ptr<icu::Collator> finderCollator() {
    UErrorCode status = U_ZERO_ERROR;
    // Without a user locale (LANG unset or "C") ICU answers en_US_POSIX,
    // whose collation orders by code point; the root order is meant then.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getName()) == "en_US_POSIX") locale = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) return nullptr;
    // Secondary strength still tells accents apart: "a" and "A" tie, "a" and "á" do not.
    collator->setStrength(icu::Collator::SECONDARY);
    // With this on, "Mix 2" sorts before "Mix 10".
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    return collator;
}

// The regular files below an open folder, at any depth, links not followed.
std::int64_t treeBytes(int dirFd, int depth) {
    // Each level keeps its folder open while it recurses, so this limit bounds both the stack and
    // the open descriptors. The song folder is depth 0.
    if (depth > 64) return 0;
    auto names = FileOps::listAt(dirFd);
    if (!names) return 0;
    std::int64_t total = 0;
    for (const std::string& name : *names) {
        struct stat info {};
        if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(info.st_mode)) {
            total += info.st_size;
        } else if (S_ISDIR(info.st_mode)) {
            const UniqueFd child = FileOps::openFolderAt(dirFd, name);
            if (child.get() >= 0) total += treeBytes(child.get(), depth + 1);
        }
    }
    return total;
}

bool holdsChart(int dirFd) {
    auto names = FileOps::listAt(dirFd);
    if (!names) return false;
    for (const std::string& name : *names)
        if (PackRules::chartExtensions().count(PackRules::extension(name))) return true;
    return false;
}

}  // namespace

std::vector<LibraryGroup> LibraryGroup::scan(const std::filesystem::path& songsDir) {
    std::vector<LibraryGroup> groups;
    const UniqueFd songs(::open(songsDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (songs.get() < 0) return groups;
    auto names = FileOps::listAt(songs.get());
    if (!names) return groups;

    // Without a collator the names stay in the order listAt gave them.
    if (auto collator = finderCollator()) {
        std::vector<std::pair<icu::UnicodeString, std::string>> keyed;
        for (const std::string& name : *names) keyed.emplace_back(icu::UnicodeString::fromUTF8(name), name);
        // Names that compare equal, such as "ABC" and "abc", keep their listed order.
        std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
            UErrorCode status = U_ZERO_ERROR;
            return collator->compare(a.first, b.first, status) == UCOL_LESS;
        });
        for (std::size_t i = 0; i < keyed.size(); ++i) (*names)[i] = keyed[i].second;
    }

    for (const std::string& name : *names) {
        if (name.empty() || name[0] == '.') continue;
        struct stat info {};
        // A symbolic link to a folder is not a group, because the link itself is examined.
        if (::fstatat(songs.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode)) continue;
        LibraryGroup group;
        group.name = name;
        group.url = songsDir / name;
        const UniqueFd folder = FileOps::openFolderAt(songs.get(), name);
        // A group that cannot be opened is still returned, with zero songs and bytes.
        if (folder.get() >= 0) {
            auto entries = FileOps::listAt(folder.get());
            for (const std::string& entry : entries ? *entries : std::vector<std::string>{}) {
                struct stat item {};
                if (::fstatat(folder.get(), entry.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0) continue;
                if (S_ISDIR(item.st_mode)) {
                    const UniqueFd song = FileOps::openFolderAt(folder.get(), entry);
                    if (song.get() < 0) continue;
                    // The chart must lie directly in the song folder, and several charts still
                    // count as one song. Bytes are added either way.
                    if (holdsChart(song.get())) group.songs += 1;
                    group.bytes += treeBytes(song.get(), 0);
                } else if (S_ISREG(item.st_mode)) {
                    group.bytes += item.st_size;
                }
            }
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

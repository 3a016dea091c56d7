/*
 * Moves a file or folder into a trash made of a "files" and an "info" folder. The home trash
 * serves items on the home folder's device, and others go to a trash at the top of their own
 * volume, so the rename stays on one file system. The info file is written first and reserves the
 * name; the item is then renamed to it, and a failed rename removes the info file again. Helpers
 * report failures through errno, which becomes the message returned to the caller.
 */
#include "platform/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/FileOps.h"
#include "platform/Paths.h"

namespace Trash {
namespace {

constexpr int maxNameTries = 1000;

// Percent-encodes a path for the "Path=" line: every byte but the
// unreserved characters and "/".
std::string encodePath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a negative char would index outside the hex digits. A space (0x20) becomes
    // "%20", and the UTF-8 bytes C3 A9 become "%C3%A9".
    for (unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.' || c == '~' || c == '/';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string localDate() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::localtime_r(&now, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &parts);
    return buffer;
}

// Makes the folder (mode 0700) unless it is there; true when it is a real
// folder afterwards.
bool ensureFolder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    // lstat does not follow links, so a link to a folder is turned down.
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool ensureTrash(const std::filesystem::path& trash, bool withParents) {
    if (withParents) {
        // An error here shows again as a failed mkdir in ensureFolder, which leaves its errno.
        std::error_code ignored;
        std::filesystem::create_directories(trash.parent_path(), ignored);
    }
    return ensureFolder(trash) && ensureFolder(trash / "files") && ensureFolder(trash / "info");
}

// The root of the file system that holds `path`: the highest folder above
// it on the same device.
std::filesystem::path topFolder(const std::filesystem::path& path, dev_t device) {
    std::filesystem::path top = path;
    // For /media/usb/a/b.txt with a volume mounted at /media/usb, the walk stops there because
    // /media is on another device. The loop also ends at "/", which has no relative part.
    while (top.has_relative_path()) {
        const std::filesystem::path parent = top.parent_path();
        struct stat info {};
        if (::lstat(parent.c_str(), &info) != 0 || info.st_dev != device) break;
        top = parent;
    }
    return top;
}

// The volume's trash: "$top/.Trash/$uid" when "$top/.Trash" is a real,
// sticky folder, else "$top/.Trash-$uid".
std::optional<std::filesystem::path> volumeTrash(const std::filesystem::path& top) {
    const std::string uid = std::to_string(::getuid());
    struct stat shared {};
    const std::filesystem::path sharedTrash = top / ".Trash";
    // When the user's folder in the shared trash cannot be made, the search goes on to the user's
    // own trash below.
    if (::lstat(sharedTrash.c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX) &&
        ensureTrash(sharedTrash / uid, false))
        return sharedTrash / uid;
    const std::filesystem::path own = top / (".Trash-" + uid);
    if (ensureTrash(own, false)) return own;
    return std::nullopt;
}

// Writes the info file under a name not yet used in the trash; the name
// taken, or nothing.
std::optional<std::string> writeInfo(const std::filesystem::path& trash, const std::string& name,
                                     const std::string& pathLine) {
    const std::string text = "[Trash Info]\nPath=" + encodePath(pathLine) + "\nDeletionDate=" + localDate() + "\n";
    for (int attempt = 1; attempt <= maxNameTries; ++attempt) {
        // For a.txt the second try is a.txt.2 and the last a.txt.1000.
        const std::string candidate = attempt == 1 ? name : name + "." + std::to_string(attempt);
        struct stat taken {};
        // An item may lie in "files" without an info file, so both folders are checked.
        if (::lstat((trash / "files" / candidate).c_str(), &taken) == 0) continue;
        const std::filesystem::path info = trash / "info" / (candidate + ".trashinfo");
        // O_EXCL makes creating the file the reservation: of two processes trying the same name,
        // one gets EEXIST and moves on to the next.
        UniqueFd fd(::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        int error = FileOps::writeAll(fd.get(), text);
        // A write error may show up only on closing, so the close counts as part of the write.
        if (error == 0) error = fd.close();
        if (error == 0) return candidate;
        ::unlink(info.c_str());
        // The unlink may have changed errno, which moveToTrash reads for its message.
        errno = error;
        return std::nullopt;
    }
    return std::nullopt;
}

std::string failure(const std::filesystem::path& item, int error) {
    return "“" + item.filename().string() + "” couldn’t be moved to the Trash: " + FileOps::errorText(error) + ".";
}

}  // namespace

std::filesystem::path homeTrash() { return std::filesystem::path(Paths::homeFolder()) / ".local/share/Trash"; }

// Returns nothing on success and the text of the failure otherwise.
std::optional<std::string> moveToTrash(const std::filesystem::path& given) {
    const std::filesystem::path item = std::filesystem::absolute(given).lexically_normal();
    struct stat info {};
    // lstat looks at a link itself, so a dangling link can go to the trash too.
    if (::lstat(item.c_str(), &info) != 0) return failure(item, errno);
    if (!item.has_relative_path()) return failure(item, EINVAL);

    // The home trash for items on its volume, else the item's volume's own.
    std::filesystem::path trash = homeTrash();
    std::string pathLine = item.string();
    struct stat home {};
    // The home folder may itself be reached through a link, so stat follows it to the device that
    // holds it.
    const bool homeVolume = ::stat(Paths::homeFolder().c_str(), &home) == 0 && home.st_dev == info.st_dev;
    if (homeVolume) {
        if (!ensureTrash(trash, true)) return failure(item, errno ? errno : EACCES);
    } else {
        const std::filesystem::path top = topFolder(item, info.st_dev);
        auto found = volumeTrash(top);
        if (!found) return failure(item, errno ? errno : EACCES);
        trash = *found;
        // A volume's trash records the path relative to its top, /media/usb/a/b.txt as a/b.txt;
        // the home trash records the absolute path.
        pathLine = item.lexically_relative(top).string();
    }

    const auto name = writeInfo(trash, item.filename().string(), pathLine);
    if (!name) return failure(item, errno ? errno : EEXIST);
    const std::filesystem::path files = trash / "files";
    // The item's own folder may be reached through links; the trash's is not.
    const UniqueFd from(::open(item.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const UniqueFd to = from ? FileOps::openFolder(files.string()) : UniqueFd();
    const int error = (!from || !to) ? errno : FileOps::renameExclusive(from.get(), item.filename(), to.get(), *name);
    if (error == 0) return std::nullopt;
    ::unlink((trash / "info" / (*name + ".trashinfo")).c_str());
    return failure(item, error);
}

}  // namespace Trash

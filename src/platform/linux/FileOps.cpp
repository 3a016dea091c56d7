#include "platform/FileOps.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace FileOps {

std::string errorText(int error) {
    const char* text = ::strerrordesc_np(error);
    return text ? text : "Unknown error " + std::to_string(error);
}

int renameExclusive(int fromDir, const std::string& from, int toDir, const std::string& to) {
    if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    return errno ? errno : EIO;
}

namespace {

int copyByReading(int from, int to, off_t offset) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::pread(from, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        offset += n;
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return errno;
            if (w == 0) return EIO;
            done += w;
        }
    }
}

}  // namespace

int copyData(int from, int to) {
    off_t in = 0;
    for (;;) {
        const ssize_t n = ::copy_file_range(from, &in, to, nullptr, 1 << 30, 0);
        if (n > 0) continue;
        if (n == 0) return 0;
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
            // Nothing was copied by a failing call; go on by plain reads.
            return copyByReading(from, to, in);
        }
        return errno;
    }
}

std::optional<std::int64_t> freeBytes(const std::string& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

bool ignoresOwnership(const std::string&) { return false; }

std::optional<std::vector<std::string>> listAt(int dirFd) {
    const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int failure = errno;
        ::close(fd);
        errno = failure;
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) break;
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.push_back(name);
    }
    const int failure = errno;
    ::closedir(dir);
    if (failure != 0) {
        errno = failure;
        return std::nullopt;
    }
    return names;
}

int openFolderAt(int dirFd, const std::string& name) {
    return ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
}

std::optional<std::string> makeUniqueFolderAt(int dirFd, const std::string& prefix) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        std::string name = prefix;
        for (unsigned char byte : random) name += letters[byte % (sizeof letters - 1)];
        if (::mkdirat(dirFd, name.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        ::fchmodat(dirFd, name.c_str(), 0700, 0);
        return name;
    }
    errno = EEXIST;
    return std::nullopt;
}

namespace {

void removeBelow(int dirFd, int depth) {
    if (depth > 256) return;
    auto names = listAt(dirFd);
    if (!names) return;
    for (const std::string& name : *names) {
        struct stat info {};
        if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            const int child = openFolderAt(dirFd, name);
            if (child >= 0) {
                if ((info.st_mode & S_IRWXU) != S_IRWXU) ::fchmod(child, info.st_mode | S_IRWXU);
                removeBelow(child, depth + 1);
                ::close(child);
            }
            ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(dirFd, name.c_str(), 0);
        }
    }
}

}  // namespace

void removeTreeAt(int dirFd, const std::string& name) {
    struct stat info {};
    if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISDIR(info.st_mode)) {
        ::unlinkat(dirFd, name.c_str(), 0);
        return;
    }
    const int child = openFolderAt(dirFd, name);
    if (child >= 0) {
        // A folder without write or search permission for its owner (left by
        // a tool) is opened up first so that its entries can go.
        if ((info.st_mode & S_IRWXU) != S_IRWXU) ::fchmod(child, info.st_mode | S_IRWXU);
        removeBelow(child, 0);
        ::close(child);
    }
    ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
}

}  // namespace FileOps

/*
 * Carries out file work on Linux through raw descriptors, reporting failures as error numbers or
 * through errno. A UniqueFd owns each descriptor, and tree work goes one name at a time relative
 * to an open folder, so that a link met on the way is seen as a link. Reading and writing rest on
 * writeAll, readAtMost and readAt, loops that go on after EINTR and short transfers. A file is
 * replaced by filling a TemporaryFile beside the target and calling putInPlace() last; an object
 * dropped before that unlinks its file. Callers look at errno after a failure, so clean-up on
 * those paths has to preserve it.
 */
#include "platform/FileOps.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

// A reset to the descriptor already held must not close it, or the object would keep a dead
// number.
void UniqueFd::reset(int fd) {
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

int UniqueFd::close() {
    if (fd_ < 0) return EBADF;
    // The object is emptied before the close, so its destructor cannot close the number again
    // after another open has been given it.
    const int result = ::close(release());
    // Linux frees the descriptor also when close fails; EINTR is no error
    // of the data.
    return result == 0 || errno == EINTR ? 0 : errno;
}

namespace FileOps {

namespace {

// O_NOFOLLOW covers the last component only; links earlier in a path are still followed.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Six letters and digits from the system's random source; nothing with
// errno set.
std::optional<std::string> randomLetters() {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[6];
    for (;;) {
        if (::getrandom(random, sizeof random, 0) == static_cast<ssize_t>(sizeof random)) break;
        if (errno != EINTR) return std::nullopt;
    }
    std::string text;
    // The array holds 62 characters and a final NUL, hence the minus 1. A byte of 200 gives 200 %
    // 62 = 14, the letter "o".
    for (unsigned char byte : random) text += letters[byte % (sizeof letters - 1)];
    return text;
}

}  // namespace

std::string errorText(int error) {
    // Gives the untranslated text, and null for a number it does not know.
    const char* text = ::strerrordesc_np(error);
    return text ? text : "Unknown error " + std::to_string(error);
}

// ---- folders ----

UniqueFd openFolder(const std::string& path) { return UniqueFd(::open(path.c_str(), folderFlags)); }

UniqueFd openFolderAt(int dirFd, const std::string& name) {
    return UniqueFd(::openat(dirFd, name.c_str(), folderFlags));
}

bool isFolderAt(int folder, int dirFd, const std::string& name) {
    struct stat mine {};
    struct stat there {};
    // Device and inode together identify a folder. The inode number cannot pass to a new folder
    // meanwhile, because the open descriptor keeps the old one alive.
    return folder >= 0 && ::fstat(folder, &mine) == 0 &&
           ::fstatat(dirFd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(there.st_mode) &&
           mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
}

std::optional<std::vector<std::string>> listAt(int dirFd) {
    // Opening "." makes a separate open file description with its own position; a dup would share
    // the caller's and move it. It needs search permission on the folder.
    UniqueFd fd(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    DIR* dir = ::fdopendir(fd.get());
    if (!dir) return std::nullopt;
    fd.release();  // the DIR owns it now
    std::vector<std::string> names;
    for (;;) {
        // A null from readdir means either the end or an error, and only errno tells them apart,
        // so it is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) break;
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.push_back(name);
    }
    // Saved first because closedir may change errno.
    const int failure = errno;
    ::closedir(dir);
    if (failure != 0) {
        errno = failure;
        return std::nullopt;
    }
    return names;
}

std::optional<std::string> makeUniqueFolderAt(int dirFd, const std::string& prefix) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto letters = randomLetters();
        if (!letters) return std::nullopt;
        const std::string name = prefix + *letters;
        // Creating the folder is itself the test that the name is free; EEXIST just leads to new
        // letters. The umask can take bits from the mode given here (0200 would leave 0500), so
        // the mode is set again afterwards.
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

// A folder without write or search permission for its owner (left by a
// tool) is opened up first so that its entries can go.
void removeFolderAt(int dirFd, const std::string& name, mode_t mode, int depth);

// The names are all collected before the first removal, so deleting entries cannot disturb the
// listing. Each level keeps a descriptor open, and the depth limit bounds that and the recursion.
// A folder nested beyond it keeps its contents, so it and the folders above it stay.
void removeBelow(int dirFd, int depth) {
    if (depth > 256) return;
    auto names = listAt(dirFd);
    if (!names) return;
    for (const std::string& name : *names) {
        struct stat info {};
        if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(info.st_mode))
            removeFolderAt(dirFd, name, info.st_mode, depth + 1);
        else
            ::unlinkat(dirFd, name.c_str(), 0);
    }
}

void removeFolderAt(int dirFd, const std::string& name, mode_t mode, int depth) {
    // If a link took the folder's place after the fstatat, this open fails, and AT_REMOVEDIR below
    // refuses anything but an empty folder.
    if (const UniqueFd child = openFolderAt(dirFd, name)) {
        // This has to come before removeBelow, which needs search permission to list and write
        // permission to unlink. A mode of 0500 becomes 0700.
        if ((mode & S_IRWXU) != S_IRWXU) ::fchmod(child.get(), mode | S_IRWXU);
        removeBelow(child.get(), depth);
    }
    ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

void removeTreeAt(int dirFd, const std::string& name) {
    struct stat info {};
    if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (S_ISDIR(info.st_mode))
        removeFolderAt(dirFd, name, info.st_mode, 0);
    else
        ::unlinkat(dirFd, name.c_str(), 0);
}

int renameExclusive(int fromDir, const std::string& from, int toDir, const std::string& to) {
    // The kernel checks for the target and renames in one step, so no entry can appear in between;
    // an existing target gives EEXIST.
    if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    return errno ? errno : EIO;
}

std::optional<std::int64_t> freeBytes(const std::string& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
    // f_bavail counts units of f_frsize, not f_bsize: 1000 units of 4096 are 4096000 bytes.
    return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

bool ignoresOwnership(const std::string&) { return false; }

// ---- locks ----

namespace {

int lockExclusive(int fd, int how) {
    for (;;) {
        if (::flock(fd, how) == 0) return 0;
        // A signal can interrupt the wait for a lock, which is then simply taken up again;
        // EWOULDBLOCK from LOCK_NB returns at once.
        if (errno != EINTR) return errno;
    }
}

}  // namespace

int tryLock(int fd) { return lockExclusive(fd, LOCK_EX | LOCK_NB); }

int waitForLock(int fd) { return lockExclusive(fd, LOCK_EX); }

// ---- reading and writing ----

int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// With nothing expected the buffer grows from 0 to 65536, 196608 and 458752 bytes, each capped at
// the limit; the added 65536 is what gets it off zero.
std::optional<std::string> readAtMost(int fd, std::size_t limit, std::size_t expected) {
    std::string bytes;
    bytes.resize(std::min(limit, expected));
    std::size_t done = 0;
    while (done < limit) {
        // The buffer grows as the data comes, so a large limit costs nothing
        // for a small file.
        if (done == bytes.size()) bytes.resize(std::min(limit, bytes.size() * 2 + 65536));
        // The buffer has room here in every round, so a count of 0 can only mean the end of the
        // file.
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

std::optional<std::size_t> readAt(int fd, void* into, std::size_t size, std::int64_t offset) {
    auto* bytes = static_cast<unsigned char*>(into);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

namespace {

int copyByReading(int from, int to, off_t offset) {
    char buffer[65536];
    for (;;) {
        const std::optional<std::size_t> n = readAt(from, buffer, sizeof buffer, offset);
        if (!n) return errno;
        if (*n == 0) return 0;
        offset += static_cast<off_t>(*n);
        if (const int error = writeAll(to, std::string_view(buffer, *n))) return error;
    }
}

}  // namespace

int copyData(int from, int to) {
    off_t in = 0;
    for (;;) {
        // `in` advances by what was copied and leaves the position of `from` alone, while the null
        // offset makes `to` advance its own position. Both stay in step, so copyByReading can take
        // over at `in` even after part of the data is across.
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

std::optional<std::string> readRegularFile(const std::string& path, std::size_t limit, Links links) {
    // O_NOCTTY keeps a terminal at this path from becoming the controlling one.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0);
    const UniqueFd fd(::open(path.c_str(), flags));
    if (!fd) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::nullopt;
    if (!S_ISREG(info.st_mode)) {
        errno = EINVAL;
        return std::nullopt;
    }
    if (static_cast<std::uintmax_t>(info.st_size) > limit) {
        errno = EFBIG;
        return std::nullopt;
    }
    // One more byte than the file holds, to see the end without growing.
    const auto size = static_cast<std::size_t>(info.st_size);
    // With a limit of 100 and a size of 40, the buffer is 41 bytes: one read fills 40 and the next
    // finds the end. Had the file grown to 150, reading would stop at 101 and be refused below.
    // The SIZE_MAX tests keep the additions from wrapping to 0.
    auto bytes = readAtMost(fd.get(), limit == SIZE_MAX ? limit : limit + 1, size == SIZE_MAX ? size : size + 1);
    if (bytes && bytes->size() > limit) {
        errno = EFBIG;
        return std::nullopt;
    }
    return bytes;
}

// ---- replacing ----

TemporaryFile TemporaryFile::beside(const std::string& target, const std::string& tag, unsigned mode) {
    // The file must share the target's folder because rename cannot cross file systems. For "/a/b"
    // and the tag "new" the path is "/a/.b.new-" and six characters; a bare "b" leaves the folder
    // empty, so the path is relative too.
    const auto slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto letters = randomLetters();
        if (!letters) return {};
        const std::string path = folder + "." + name + "." + tag + "-" + *letters;
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno == EEXIST) continue;
            return {};
        }
        TemporaryFile file;
        file.fd_ = std::move(fd);
        file.path_ = path;
        file.target_ = target;
        // The path is already recorded, so a failure here lets the destructor of `file` unlink it,
        // with errno kept by remove().
        if (::fchmod(file.fd(), static_cast<mode_t>(mode)) != 0) return {};
        return file;
    }
    errno = EEXIST;
    return {};
}

// The exchange surely empties the other path, which a plain string move does not promise; a path
// left there would make the old object unlink the file now owned here.
TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::exchange(other.path_, {})), target_(std::exchange(other.target_, {})) {}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
    // Without this test, assigning an object to itself would delete its own file.
    if (this != &other) {
        remove();
        fd_ = std::move(other.fd_);
        path_ = std::exchange(other.path_, {});
        target_ = std::exchange(other.target_, {});
    }
    return *this;
}

TemporaryFile::~TemporaryFile() { remove(); }

void TemporaryFile::remove() {
    const int saved = errno;
    fd_.reset();
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
    errno = saved;
}

int TemporaryFile::putInPlace() {
    if (!fd_) return EBADF;
    // The data is flushed before the rename, so that a crash cannot leave the target's name on
    // contents not yet written.
    int error = ::fsync(fd_.get()) == 0 ? 0 : errno;
    // The file is closed even when the flush failed, and the earlier error wins.
    if (const int closed = fd_.close(); !error) error = closed;
    if (!error && ::rename(path_.c_str(), target_.c_str()) != 0) error = errno;
    if (error) {
        remove();
        return error;
    }
    // An empty path tells remove() that there is nothing left to unlink.
    path_.clear();
    return 0;
}

int replaceFile(const std::string& target, std::string_view bytes, unsigned mode) {
    TemporaryFile file = TemporaryFile::beside(target, "new", mode);
    if (!file) return errno;
    if (const int error = writeAll(file.fd(), bytes)) return error;
    return file.putInPlace();
}

MemoryFile::MemoryFile(std::string_view bytes) : fd_(::memfd_create("kelvane", MFD_CLOEXEC)) {
    // Writing leaves the position at the end, hence the seek. Any failure empties the object, so a
    // partly filled file is never handed out.
    if (fd_ && (writeAll(fd_.get(), bytes) != 0 || ::lseek(fd_.get(), 0, SEEK_SET) != 0)) fd_.reset();
}

}  // namespace FileOps

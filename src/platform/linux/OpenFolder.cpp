/*
 * Implements a move-only owner of a folder descriptor, through which the folder is locked and its
 * identity checked. An fd_ of -1 marks the empty state, which the members test before using the
 * descriptor.
 */
#include "platform/OpenFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

OpenFolder OpenFolder::open(const std::string& path) { return OpenFolder(::open(path.c_str(), folderFlags)); }

OpenFolder OpenFolder::openAt(int dirFd, const std::string& name) {
    return OpenFolder(::openat(dirFd, name.c_str(), folderFlags));
}

// The source is left at -1, so its destructor does not close the descriptor, which would also drop
// a lock taken through it.
OpenFolder::OpenFolder(OpenFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
    if (this != &other) {
        // Closing the old folder here also gives up its lock.
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

OpenFolder::~OpenFolder() {
    if (fd_ >= 0) ::close(fd_);
}

int OpenFolder::tryLock() const {
    if (fd_ < 0) return EBADF;
    for (;;) {
        // Only EINTR is tried again; a lock held elsewhere returns at once.
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

bool OpenFolder::isAt(int dirFd, const std::string& name) const {
    struct stat mine {};
    struct stat there {};
    // A link at that name fails S_ISDIR because it is examined itself, not its target.
    return fd_ >= 0 && ::fstat(fd_, &mine) == 0 && ::fstatat(dirFd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(there.st_mode) && mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
}

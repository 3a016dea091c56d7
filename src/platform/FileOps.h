#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The file toolkit: the one owner of a file descriptor, whole-file reads and
// writes, and file-system work relative to open folder descriptors that
// never follows a symbolic link, plus the few calls whose form differs
// between systems. Everything outside the platform layer that holds a
// descriptor holds it in a UniqueFd.

// One owned file descriptor, closed when the object goes or is given
// another. Move-only; empty (-1) when default-made, moved from or released.
class UniqueFd {
public:
    UniqueFd() = default;
    // Takes ownership of fd; -1 makes an empty object.
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    explicit operator bool() const { return fd_ >= 0; }
    // The descriptor, -1 when empty; it stays owned by this object.
    int get() const { return fd_; }
    // Gives up ownership: the caller closes the returned descriptor.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the owned descriptor (errors ignored) and takes fd instead.
    void reset(int fd = -1);
    // Closes now and reports what close said: 0, or the error number (a
    // write that a volume fails only at close). Empty afterwards either way.
    int close();

private:
    int fd_ = -1;
};

namespace FileOps {

// The system's text for an error number, independent of the locale.
std::string errorText(int error);

// ---- folders ----

// Opens a folder read-only, as a directory, close-on-exec, never following
// a link in the last component. Empty on failure, with errno set.
UniqueFd openFolder(const std::string& path);
UniqueFd openFolderAt(int dirFd, const std::string& name);

// Whether dirFd/name is the folder open as `folder` (the same folder, not a
// link or another folder put in its place).
bool isFolderAt(int folder, int dirFd, const std::string& name);

// The names in an open directory (without "." and ".."), in listing order.
// Nothing when it cannot be listed, with errno telling why. The descriptor
// stays open and unmoved.
std::optional<std::vector<std::string>> listAt(int dirFd);

// Makes a new, empty folder dirFd/<prefix><six letters and digits> with mode
// 0700 whatever the umask; the name is one that no entry had. Returns the
// name, or nothing with errno set.
std::optional<std::string> makeUniqueFolderAt(int dirFd, const std::string& prefix);

// Removes dirFd/name with everything below it; a link is removed itself and
// never followed. Errors are ignored.
void removeTreeAt(int dirFd, const std::string& name);

// Renames fromDir/from to toDir/to, failing (never replacing) when the
// target exists. Returns 0 or the error number; a file system without an
// exclusive rename fails with its own error, and nothing falls back to a
// plain rename.
int renameExclusive(int fromDir, const std::string& from, int toDir, const std::string& to);

// Bytes available to unprivileged users on the volume holding the path.
std::optional<std::int64_t> freeBytes(const std::string& path);

// Whether the volume holding the path ignores file ownership (never on Linux).
bool ignoresOwnership(const std::string& path);

// ---- locks ----

// The exclusive lock (flock) of an open file or folder. It belongs to the
// open file description, so it is held until every descriptor of it is
// closed, and the kernel drops it when the process ends, however it ends.
// Two opens of the same file, also in one process, exclude each other.
// tryLock does not wait: 0, or the error number (EWOULDBLOCK while another
// holder has it). waitForLock waits until it is free: 0 or the error number.
int tryLock(int fd);
int waitForLock(int fd);

// ---- reading and writing ----

// Writes all of `bytes` at the descriptor's position, going on after short
// writes and interrupted calls. 0, or the error number (ENOSPC for a write
// that wrote nothing).
int writeAll(int fd, std::string_view bytes);

// Reads from the descriptor's position until the end of the file or until
// `limit` bytes, going on after short reads and interrupted calls. Nothing
// on a read error, with errno set. The buffer starts at `expected` bytes
// (at most `limit`), so a read of a known size is one allocation, and grows
// as the data comes beyond it.
std::optional<std::string> readAtMost(int fd, std::size_t limit, std::size_t expected = 0);

// Reads `size` bytes at `offset` of the file into `into` (at least `size`
// bytes long), going on after short reads and interrupted calls, so that
// fewer come only where the file ends. The descriptor's own position is
// left alone, so several threads may read one descriptor at once. Returns
// the count read: `size`, or less when the file ends first (0 at or past
// its end). Nothing on a read error, with errno set; whatever was read
// before it is in `into` but counts for nothing.
std::optional<std::size_t> readAt(int fd, void* into, std::size_t size, std::int64_t offset);

// Copies the whole data of `from` (read from offset 0) to the end of `to`;
// contents only, no metadata. Returns 0 or the error number.
int copyData(int from, int to);

enum class Links { follow, refuse };

// The whole content of the regular file at `path`, at most `limit` bytes.
// The open never waits (a FIFO has no writer to wait for), and anything but
// a regular file is refused before the first read, so a FIFO or /dev/zero
// ends at once; at most limit + 1 bytes are read, so a file that grows while
// it is read is caught without reading all of it. With Links::refuse a link
// in the last component is not followed (ELOOP). Nothing on failure, with
// errno telling why: the open's error (ENOENT when missing), EINVAL when it
// is not a regular file, EFBIG when it holds more than `limit` bytes, or the
// error of a failed read.
std::optional<std::string> readRegularFile(const std::string& path, std::size_t limit,
                                           Links links = Links::follow);

// A new file beside `target`, named "." + the target's name + "." + tag +
// "-" + six random letters and digits, with `mode` whatever the umask; it is
// removed when the object goes unless putInPlace() moved it onto the target.
class TemporaryFile {
public:
    // Empty on failure, with errno set.
    static TemporaryFile beside(const std::string& target, const std::string& tag, unsigned mode);

    TemporaryFile() = default;
    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&& other) noexcept;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    explicit operator bool() const { return static_cast<bool>(fd_); }
    // The descriptor to write to; owned by this object.
    int fd() const { return fd_.get(); }
    const std::string& path() const { return path_; }

    // Flushes the data to the disk, closes the file and renames it onto the
    // target, which it replaces in one step: a reader sees the old file or
    // the complete new one. 0, or the error number; on failure the file is
    // removed and the target is as it was.
    int putInPlace();

private:
    void remove();

    UniqueFd fd_;
    std::string path_;
    std::string target_;
};

// Replaces the file at `target` with `bytes` through a TemporaryFile (tag
// "new"). 0, or the error number; on failure the old file is unchanged.
int replaceFile(const std::string& target, std::string_view bytes, unsigned mode);

// An anonymous file that lives in memory only, holding the given bytes, with
// its read position at the start: a file for code that reads through a
// descriptor, made without any folder. Owns its descriptor.
class MemoryFile {
public:
    explicit MemoryFile(std::string_view bytes);

    // The open descriptor, or -1 when the file could not be made.
    int fd() const { return fd_.get(); }

private:
    UniqueFd fd_;
};

}  // namespace FileOps

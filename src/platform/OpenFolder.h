#pragma once

#include <string>

// One open folder: a read-only directory descriptor, closed with the object.
// Opening never follows a symbolic link in the last component. The folder's
// exclusive lock (flock) can be taken through it; the lock belongs to this
// object's open file description, so it is held until the object is closed
// and is dropped by the kernel when the process ends, however it ends. Two
// objects for the same folder, also in one process, exclude each other.
class OpenFolder {
public:
    OpenFolder() = default;
    // Opens the folder at `path`. Empty on failure, with errno set.
    static OpenFolder open(const std::string& path);
    // Opens the folder dirFd/name. Empty on failure, with errno set.
    static OpenFolder openAt(int dirFd, const std::string& name);

    OpenFolder(OpenFolder&& other) noexcept;
    OpenFolder& operator=(OpenFolder&& other) noexcept;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder();

    explicit operator bool() const { return fd_ >= 0; }
    // The descriptor, -1 when empty; it stays owned by this object.
    int fd() const { return fd_; }

    // Takes the folder's exclusive lock without waiting. Returns 0, or the
    // error number: EWOULDBLOCK while another holder has it.
    int tryLock() const;

    // Whether dirFd/name is still this folder (the same folder, not a link
    // or another folder put in its place).
    bool isAt(int dirFd, const std::string& name) const;

private:
    explicit OpenFolder(int fd) : fd_(fd) {}
    int fd_ = -1;
};

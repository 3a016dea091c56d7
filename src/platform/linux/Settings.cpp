#include "platform/Settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>

#include "platform/Paths.h"

namespace Settings {
namespace {

constexpr off_t maximumFileSize = 64 * 1024 * 1024;

class FileLock {
public:
    explicit FileLock(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Reads the whole file; nothing when it is missing (ENOENT), `unreadable`
// set when it exists but cannot be read.
std::optional<std::string> readFile(const std::string& path, bool& unreadable) {
    unreadable = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        unreadable = errno != ENOENT;
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maximumFileSize) {
        ::close(fd);
        unreadable = true;
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            unreadable = true;
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > static_cast<std::size_t>(maximumFileSize)) {
            ::close(fd);
            unreadable = true;
            return std::nullopt;
        }
    }
    ::close(fd);
    return bytes;
}

Snapshot loadFile(const std::string& path) {
    bool unreadable = false;
    auto bytes = readFile(path, unreadable);
    if (!bytes) return Snapshot{!unreadable, {}};
    auto root = Plist::parse(*bytes);
    const auto* dict = root ? root->get<PlistValue::Dictionary>() : nullptr;
    if (!dict) return Snapshot{false, {}};
    return Snapshot{true, *dict};
}

bool writeFileAtomically(const std::string& path, const std::string& bytes) {
    const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

}  // namespace

Domain::Domain(std::string name) : name_(std::move(name)) {}

std::string Domain::filePath() const { return Paths::preferencesFolder() + "/" + name_ + ".plist"; }

Snapshot Domain::load() const { return loadFile(filePath()); }

bool Domain::save(const Changes& changes) const {
    return update([&](const Snapshot&) { return std::optional<Changes>(changes); });
}

bool Domain::update(const std::function<std::optional<Changes>(const Snapshot&)>& decide) const {
    std::error_code ignored;
    std::filesystem::create_directories(Paths::preferencesFolder(), ignored);
    const std::string path = filePath();
    FileLock lock(path + ".lock");
    if (!lock.held()) return false;

    Snapshot current = loadFile(path);
    if (!current.readable) return false;
    auto changes = decide(current);
    if (!changes) return false;

    Values values = std::move(current.values);
    for (const auto& [key, value] : *changes) {
        if (value)
            values.insert_or_assign(key, *value);
        else
            values.erase(key);
    }
    return writeFileAtomically(path, Plist::toXML(PlistValue(std::move(values))));
}

Values& argumentDomain() {
    static Values values;
    return values;
}

std::optional<PlistValue> value(const Domain& persistent, const std::string& key) {
    if (auto it = argumentDomain().find(key); it != argumentDomain().end()) return it->second;
    const Snapshot snapshot = persistent.load();
    if (auto it = snapshot.values.find(key); it != snapshot.values.end()) return it->second;
    return std::nullopt;
}

}  // namespace Settings

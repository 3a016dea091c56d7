#include "platform/Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <new>
#include <set>

#include "platform/FileOps.h"
#include "platform/Paths.h"

namespace Settings {
namespace {

// The domain's lock file, opened and locked (waiting while another process
// holds it); empty when it cannot be opened or locked. Closing it drops the
// lock.
UniqueFd lockFile(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (fd && FileOps::waitForLock(fd.get()) != 0) fd.reset();
    return fd;
}

// The lock files this thread holds through a Domain::Lock.
std::set<std::string>& heldByThisThread() {
    thread_local std::set<std::string> paths;
    return paths;
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The two names of a domain file put aside: a copy of its bytes, or a mark
// that there was no file.
std::string asideCopy(const std::string& path) { return path + ".aside"; }
std::string asideNone(const std::string& path) { return path + ".aside-none"; }

// Reads the whole file; nothing when it is missing (ENOENT), `unreadable`
// set when it exists but cannot be read.
std::optional<std::string> readFile(const std::string& path, bool& unreadable) {
    auto bytes = FileOps::readRegularFile(path, maximumFileSize);
    unreadable = !bytes && errno != ENOENT;
    return bytes;
}

Snapshot loadFile(const std::string& path) {
    try {
        bool unreadable = false;
        auto bytes = readFile(path, unreadable);
        if (!bytes) return Snapshot{!unreadable, {}};
        auto root = Plist::parse(*bytes);
        auto* dict = root ? std::get_if<PlistValue::Dictionary>(&root->value) : nullptr;
        if (!dict) return Snapshot{false, {}};
        return Snapshot{true, std::move(*dict)};
    } catch (const std::bad_alloc&) {
        return Snapshot{false, {}};  // a file that cannot be held is not read, and so never overwritten
    }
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
    // A thread that holds the domain through a Domain::Lock does not wait
    // for itself.
    const bool held = heldByThisThread().count(path + ".lock") != 0;
    const UniqueFd lock = held ? UniqueFd() : lockFile(path + ".lock");
    if (!held && !lock) return false;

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
    // Written in a form that keeps every value, the untouched ones as they
    // were read; nothing is written when there is none.
    const std::string bytes = Plist::encode(PlistValue(std::move(values)));
    return !bytes.empty() && FileOps::replaceFile(path, bytes, 0600) == 0;
}

Domain::Lock::Lock(const Domain& domain) : path_(domain.filePath() + ".lock") {
    std::error_code ignored;
    std::filesystem::create_directories(Paths::preferencesFolder(), ignored);
    if (heldByThisThread().count(path_)) return;  // not nested: held() is false
    fd_ = lockFile(path_);
    if (fd_) heldByThisThread().insert(path_);
}

Domain::Lock::~Lock() {
    if (fd_) heldByThisThread().erase(path_);
}

bool Domain::setAside() const {
    const std::string path = filePath();
    if ((exists(asideCopy(path)) || exists(asideNone(path))) && !putBack()) return false;
    bool unreadable = false;
    const auto bytes = readFile(path, unreadable);
    if (unreadable) return false;
    const int kept = bytes ? FileOps::replaceFile(asideCopy(path), *bytes, 0600)
                           : FileOps::replaceFile(asideNone(path), "", 0600);
    if (kept != 0) return false;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        putBack();
        return false;
    }
    return true;
}

bool Domain::putBack() const {
    const std::string path = filePath();
    if (exists(asideCopy(path))) return ::rename(asideCopy(path).c_str(), path.c_str()) == 0;
    if (!exists(asideNone(path))) return false;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
    return ::unlink(asideNone(path).c_str()) == 0;
}

std::vector<std::string> exportCommand(const std::string& domainName) {
    return {"/bin/cat", Domain(domainName).filePath()};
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

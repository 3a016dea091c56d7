#include "platform/Settings.h"

#include <fcntl.h>

#include <cerrno>
#include <filesystem>
#include <mutex>

#include "platform/FileOps.h"
#include "platform/Paths.h"

namespace Settings {
namespace {

constexpr std::size_t maximumFileSize = 64 * 1024 * 1024;

// The domain's lock file, opened and locked (waiting while another process
// holds it); empty when it cannot be opened. Closing it drops the lock.
UniqueFd lockFile(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (fd) FileOps::waitForLock(fd.get());
    return fd;
}

// Reads the whole file; nothing when it is missing (ENOENT), `unreadable`
// set when it exists but cannot be read.
std::optional<std::string> readFile(const std::string& path, bool& unreadable) {
    auto bytes = FileOps::readRegularFile(path, maximumFileSize);
    unreadable = !bytes && errno != ENOENT;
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
    const UniqueFd lock = lockFile(path + ".lock");
    if (!lock) return false;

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
    return FileOps::replaceFile(path, Plist::toXML(PlistValue(std::move(values))), 0600) == 0;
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

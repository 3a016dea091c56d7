#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileOps.h"
#include "platform/Plist.h"

// User settings: one domain per bundle identifier, kept as a property list
// at ~/Library/Preferences/<domain>.plist: XML, or binary while a value
// holds a character that XML cannot carry (see Plist::encode).
namespace Settings {

// The largest settings file read; a larger one is unreadable.
constexpr std::size_t maximumFileSize = 64 * 1024 * 1024;

using Values = std::map<std::string, PlistValue>;
// For each key: the new value, or nothing to remove the key.
using Changes = std::map<std::string, std::optional<PlistValue>>;

struct Snapshot {
    bool readable = true;  // false: the file exists but cannot be read or parsed (see Plist::parse)
    Values values;         // empty when not readable
};

// The persistent domain of one identifier.
class Domain {
public:
    explicit Domain(std::string name);

    const std::string& name() const { return name_; }
    std::string filePath() const;

    // All values. A missing file is an empty, readable domain; never creates
    // anything.
    Snapshot load() const;

    // Sets or removes only the given keys and leaves every other key as it
    // is. False when the file is unreadable (it is then never overwritten),
    // when the values have no form that keeps them all, or when the file
    // cannot be written.
    bool save(const Changes& changes) const;

    // A read-decide-write step under the domain's lock: `decide` sees the
    // values as they are now and returns the changes to save, or nothing to
    // save nothing. False when the domain is unreadable, `decide` declined,
    // or the write failed.
    bool update(const std::function<std::optional<Changes>(const Snapshot&)>& decide) const;

    // Holds the domain's lock for its life, so that no other process can
    // save or update the domain meanwhile. The same thread may still save
    // and update the domain while it holds the lock (those calls then do
    // not lock again); other threads wait.
    class Lock {
    public:
        explicit Lock(const Domain& domain);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        bool held() const { return static_cast<bool>(fd_); }

    private:
        std::string path_;
        UniqueFd fd_;
    };

    // Puts the stored file aside and removes it: the domain is then empty.
    // The file's exact bytes (or the fact that there was none) are kept on
    // disk beside it, so that putBack() restores them, and a copy left by an
    // earlier run that never put it back is restored first. Call with the
    // domain's Lock held. False when the copy could not be made; the domain
    // is then left as it is.
    bool setAside() const;

    // Restores what setAside() kept, byte for byte (no file when there was
    // none), and drops the copy. Call with the domain's Lock held. False when
    // nothing was kept or it could not be restored (the copy then stays).
    bool putBack() const;

private:
    std::string name_;
};

// A command that prints the domain as its settings service stores it (a
// property list on standard output), for reading it back from outside this
// process.
std::vector<std::string> exportCommand(const std::string& domainName);

// The volatile launch-argument domain: memory only, nothing on Linux fills it
// from the command line.
Values& argumentDomain();

// An ordinary read: the argument domain first, then the given persistent
// domain (the program's own: the domain of its bundle identifier).
std::optional<PlistValue> value(const Domain& persistent, const std::string& key);

}  // namespace Settings

#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/Plist.h"

// User settings: one domain per bundle identifier, kept as an XML property
// list at ~/Library/Preferences/<domain>.plist.
namespace Settings {

using Values = std::map<std::string, PlistValue>;
// For each key: the new value, or nothing to remove the key.
using Changes = std::map<std::string, std::optional<PlistValue>>;

struct Snapshot {
    bool readable = true;  // false: the file exists but cannot be read or parsed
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
    // is. False when the file is unreadable (it is then never overwritten)
    // or cannot be written.
    bool save(const Changes& changes) const;

    // A read-decide-write step under the domain's lock: `decide` sees the
    // values as they are now and returns the changes to save, or nothing to
    // save nothing. False when the domain is unreadable, `decide` declined,
    // or the write failed.
    bool update(const std::function<std::optional<Changes>(const Snapshot&)>& decide) const;

private:
    std::string name_;
};

// The volatile launch-argument domain: memory only, nothing on Linux fills it
// from the command line.
Values& argumentDomain();

// An ordinary read: the argument domain first, then the given persistent
// domain (the program's own: the domain of its bundle identifier).
std::optional<PlistValue> value(const Domain& persistent, const std::string& key);

}  // namespace Settings

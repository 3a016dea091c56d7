#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/Plist.h"

// The trust state's values: text keys to typed settings values (integer,
// real, Boolean, text, dictionary... stay different).
using TrustValues = std::map<std::string, PlistValue>;

// The last catalogue accepted with one key.
struct TrustRecord {
    std::int64_t serial = 0;
    std::string sha256;
    bool operator==(const TrustRecord&) const = default;
};

// Where the trust state is kept. Reference type: share one object, never
// copy it.
class CatalogTrustStore {
public:
    virtual ~CatalogTrustStore() = default;
    CatalogTrustStore() = default;
    CatalogTrustStore(const CatalogTrustStore&) = delete;
    CatalogTrustStore& operator=(const CatalogTrustStore&) = delete;

    // Every stored value; nothing when the state cannot be read at all.
    virtual std::optional<TrustValues> load() = 0;

    // Stores each given pair and leaves all other keys as they are. False
    // when the values could not be written.
    virtual bool save(const TrustValues& values) = 0;

    // One read-decide-write step that no other writer of the same store can
    // interleave with: `decide` gets the values as they are now (nothing
    // when they cannot be read) and returns the pairs to store (nothing or
    // an empty map: store nothing). False only when pairs were to be stored
    // and writing them failed, or when the store could not be locked.
    using Decision = std::function<std::optional<TrustValues>(const std::optional<TrustValues>& current)>;
    virtual bool update(const Decision& decide);
};

// The trust state in the user settings: the persistent settings domain of
// the program's bundle identifier, read directly, so that launch arguments
// never take part.
class DefaultsTrustStore final : public CatalogTrustStore {
public:
    // The bundle identifier, or nothing when it is empty.
    static std::optional<std::string> domain();

    std::optional<TrustValues> load() override;
    bool save(const TrustValues& values) override;
    // Runs under the settings domain's file lock, so that two processes
    // committing at once cannot lower each other's values.
    bool update(const Decision& decide) override;
};

// The trust state in memory (a fresh state, tests). Used from one thread at
// a time.
class MemoryTrustStore final : public CatalogTrustStore {
public:
    explicit MemoryTrustStore(TrustValues values = {}, bool readable = true, std::int64_t saves = 0)
        : values(std::move(values)), readable(readable), saves(saves) {}

    // `values` when readable, else nothing.
    std::optional<TrustValues> load() override;
    // Counts the call, then sets each pair.
    bool save(const TrustValues& given) override;

    TrustValues values;
    bool readable;
    std::int64_t saves;
};

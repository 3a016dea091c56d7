/*
 * Implements the settings-backed and in-memory trust stores, plus the default read-decide-write
 * step. The settings store looks up its domain afresh on each call and keeps no state of its own.
 * Its update passes the decision into the settings layer as a callback, while the in-memory store
 * inherits the plain load-then-save version.
 */
#include "catalog/TrustStore.h"
#include "core/Fault.h"

#include "core/ProgramSettings.h"
#include "platform/Settings.h"

namespace {

// The program's settings domain, or nothing when it has no name.
std::optional<Settings::Domain> trustDomain() {
    Settings::Domain domain = programSettingsDomain();
    if (domain.name().empty()) return std::nullopt;
    return domain;
}

Settings::Changes changesOf(const TrustValues& values) {
    Settings::Changes changes;
    for (const auto& [key, value] : values) changes.emplace(key, value);
    return changes;
}

}  // namespace

// Takes no lock itself; an empty decision returns true without reaching save().
bool CatalogTrustStore::update(const Decision& decide) {
    const auto changes = decide(load());
    if (!changes || changes->empty()) return true;
    return save(*changes);
}

std::optional<std::string> DefaultsTrustStore::domain() {
    const auto settings = trustDomain();
    if (!settings) return std::nullopt;
    return settings->name();
}

std::optional<TrustValues> DefaultsTrustStore::load() {
    const auto settings = trustDomain();
    if (!settings) return std::nullopt;
    Settings::Snapshot snapshot = settings->load();
    if (!snapshot.readable) return std::nullopt;
    if (KELVANE_FAULT("trust-reads-arguments"))
        for (const auto& [key, value] : Settings::argumentDomain()) snapshot.values.insert_or_assign(key, value);
    // The move is needed because returning a member of a local would otherwise copy the map.
    return std::move(snapshot.values);
}

bool DefaultsTrustStore::save(const TrustValues& values) {
    const auto settings = trustDomain();
    if (!settings) return false;
    return settings->save(changesOf(values));
}

bool DefaultsTrustStore::update(const Decision& decide) {
    const auto settings = trustDomain();
    if (!settings) {
        // The decision still runs without a domain, so the caller's callback sees "unreadable";
        // its answer is dropped.
        decide(std::nullopt);
        return true;
    }
    // These flags tell apart the reasons for a false result: neither set means the callback never
    // ran, decided alone means pairs were due but not written.
    bool decided = false;
    bool nothingToSave = false;
    const bool written = settings->update([&](const Settings::Snapshot& snapshot) {
        decided = true;
        const auto values = decide(std::optional<TrustValues>(snapshot.values));
        if (!values || values->empty()) {
            nothingToSave = true;
            return std::optional<Settings::Changes>();
        }
        return std::optional<Settings::Changes>(changesOf(*values));
    });
    if (written || nothingToSave) return true;
    if (decided) return false;  // the write failed
    // The domain could not be read, or its lock could not be taken: the
    // decision sees what can be read, and nothing is stored.
    const Settings::Snapshot snapshot = settings->load();
    if (!snapshot.readable) {
        decide(std::nullopt);
        return true;
    }
    const auto values = decide(std::optional<TrustValues>(snapshot.values));
    // With one pair to store this gives false; with an empty map, true.
    return !values || values->empty();
}

std::optional<TrustValues> MemoryTrustStore::load() {
    if (!readable) return std::nullopt;
    return values;
}

// Merges: {a:1, b:2} given {b:3} becomes {a:1, b:3}. An empty map still counts as a save.
bool MemoryTrustStore::save(const TrustValues& given) {
    saves += 1;
    for (const auto& [key, value] : given) values.insert_or_assign(key, value);
    return true;
}

#pragma once

// The pieces the self-test's cases are written with: the recorder, the path
// and catalogue helpers, the fixtures and the verification shorthands.
// Internal to src/self_test (and its tests).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/Catalog.h"
#include "catalog/CatalogKeys.h"
#include "catalog/CatalogTrust.h"
#include "catalog/TrustStore.h"
#include "self_test/SelfTest.h"
#include "self_test/SigningKey.h"

namespace SelfTestKit {

// ---- recording ----

class Recorder {
public:
    // Appends {"test": name, "pass": ok}; a false ok counts as a failure.
    void recordResult(const std::string& name, bool ok);
    // Appends {"test": name, "pass": true, "skipped": reason}; not a failure.
    void skipped(const std::string& name, const std::string& reason);
    // Runs the check and records its result; a check that throws anything
    // is recorded as failed.
    void record(const std::string& name, const std::function<bool()>& check);

    const SelfTest::Outcome& outcome() const { return outcome_; }
    SelfTest::Outcome take() { return std::move(outcome_); }

private:
    SelfTest::Outcome outcome_;
};

// ---- path rules ----

// The path split at every "/" (empty parts kept), given to
// PackRules::checkComponents with the path as display text: true when it
// does not throw.
bool accepts(std::string_view path);
// The same call: true only when it throws a KelvaneError with that code.
bool refuses(std::string_view path, std::string_view code);

// ---- catalogue bodies ----

// The update page the fixture bodies name (any https address with a host).
inline constexpr std::string_view updatePage = "https://songs.marvow.com/kelvane/update";

// One pack entry of the fixtures, written without spaces.
inline constexpr std::string_view samplePack =
    R"({"id":"p-1","hosted":true,"name":"P","file":"files/p.zip","bytes":10,)"
    R"("sha256":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})";

inline constexpr std::string_view defaultExpiry = "2027-11-09T12:00:00Z";
inline constexpr std::string_view ownVersion = "0.1.0";

// The pack list of {"generated":"x","packs":[entry]} against the built-in
// catalogue address; nothing when that throws.
std::optional<Catalog> packListOf(std::string_view entry);

struct BodyOptions {
    std::string_view expires = defaultExpiry;
    std::string_view format = "1";
    std::string_view min = "0.1.0";
    std::string_view extra = {};
};

// A catalogue body without white space: "format" (verbatim), "serial"
// (verbatim), "expires" (quoted), "kelvane" {min, latest, url},
// "generated", the extra text verbatim, then "packs" [samplePack].
std::string body(std::string_view serial, const BodyOptions& options = {});
// "{", the head verbatim, then "kelvane", "generated" and "packs" as in
// body(), then "}": a body that lacks a member.
std::string raw(std::string_view head);

// 2026-11-09T12:00:00Z, the clock of every signature case.
CatalogDate fixedNow();

// Bytes with one bit inverted.
std::string flipped(std::string bytes, std::size_t index, unsigned char bit);

// ---- keys and fixtures ----

// The four keys of a run, made in this order, and the keyrings and bodies
// made with them. Never stored anywhere.
struct Keys {
    SigningKey primary, backup, stray, test;
    CatalogKeyring release;      // production [primary, backup], no test key
    CatalogKeyring withTestKey;  // the same and test
    static Keys generate();
};

struct Lists {
    std::string list01, sig01, list02, list02OtherBytes, list03, ownerList, testList, cacheBlob, sha01;
    static Lists make(const Keys& keys);
};

// The verification shorthands, all against fixedNow() and ownVersion.
class Verifier {
public:
    explicit Verifier(const Keys& keys) : keys_(keys) {}

    const Keys& keys() const { return keys_; }

    // With a fresh store and the given keyring (else the release keyring);
    // nothing when the verification throws.
    std::optional<VerifiedCatalog> verified(std::string_view body, std::string_view signature,
                                            const CatalogKeyring* keyring = nullptr) const;
    // "ok", the KelvaneError's code, or "?" for any other error.
    std::string code(std::string_view body, std::string_view signature, CatalogTrustStore& store,
                     const CatalogKeyring* keyring = nullptr) const;
    // The same with a fresh store.
    std::string code(std::string_view body, std::string_view signature) const;
    // Verifies, then commits into the store and gives the commit's result;
    // false (and no commit) when the verification throws.
    bool accept(std::string_view body, std::string_view signature, CatalogTrustStore& store,
                const CatalogKeyring* keyring = nullptr) const;
    // A fresh store holding only key = value: true only when the code is
    // "catalog_state".
    bool damagedWith(const std::string& key, const PlistValue& value, std::string_view body,
                     std::string_view signature, const CatalogKeyring* keyring = nullptr) const;

private:
    const CatalogKeyring& ring(const CatalogKeyring* keyring) const { return keyring ? *keyring : keys_.release; }
    const Keys& keys_;
};

// The store's "catalogKeyFloor" as a whole number, nothing when absent or
// not one.
std::optional<std::int64_t> floorOf(const MemoryTrustStore& store);
// The stored record of a signer; nothing when absent or damaged.
std::optional<TrustRecord> recordOf(const MemoryTrustStore& store, const VerifiedCatalog::Signer& signer);
// Nothing without a catalogue, else the commit's result.
std::optional<bool> commitIfVerified(const std::optional<VerifiedCatalog>& catalogue, CatalogTrustStore& store);
// A record value {serial, sha256}.
PlistValue record(std::int64_t serial, std::string sha256);

// True when the predicate holds for every value (stops at the first that
// does not).
template <typename T, typename F>
bool all(const std::vector<T>& values, F&& predicate) {
    for (const auto& value : values)
        if (!predicate(value)) return false;
    return true;
}

// ---- the run ----

// Everything a case can use; cases that share state in run order keep it
// here.
struct Suite {
    std::optional<Keys> keys;    // made after case 65
    std::optional<Lists> lists;  // made with the keys
    std::optional<Catalog> goodCatalog;  // case 46, read by case 105
    // The trust state once the backup key was accepted: written by case 73,
    // read by 74 to 77.
    MemoryTrustStore ratchetedStore;

    const Keys& signingKeys() const;
    const Lists& signedLists() const;
    Verifier verifier() const { return Verifier(signingKeys()); }
};

struct Case {
    int number;
    const char* name;
    std::function<bool(Suite&)> check;
    // A reason to record the case as skipped in this build, or nothing.
    std::function<std::optional<std::string>()> skip;
};

// Runs the cases sorted by number, making the keys just before case 66.
SelfTest::Outcome runCases(std::vector<Case> cases);

}  // namespace SelfTestKit

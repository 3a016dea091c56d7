#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog/CatalogKeys.h"
#include "catalog/CatalogTypes.h"
#include "catalog/TrustStore.h"
#include "catalog/URL.h"
#include "core/KelvaneError.h"

// A catalogue that passed every check of CatalogTrust::verify.
struct VerifiedCatalog {
    // Which key signed a catalogue: a production key by number, or the
    // keyring's test key.
    struct Signer {
        enum class Kind { production, test };
        Kind kind = Kind::production;
        std::int64_t keyNumber = 0;  // production only; 0 for test

        static Signer production(std::int64_t number) { return Signer{Kind::production, number}; }
        static Signer test() { return Signer{Kind::test, 0}; }

        // "primary" (0), "backup" (1), "key" + number for other production
        // keys ("key2"), "test".
        std::string name() const;

        bool operator==(const Signer&) const = default;
    };

    std::string body;         // the exact bytes that were verified
    nlohmann::json root;      // the parsed top-level object
    Signer signer;
    std::int64_t serial = 0;
    CatalogDate expires;
    std::string kelvaneMin;   // as written
    std::optional<std::string> kelvaneLatest;
    URL kelvaneURL;
    std::string sha256;       // of body, lower-case hex
    std::int64_t floor = 0;   // the key floor read during the verification
};

// The catalogue's trust rules: signature, format, replay and dates, and the
// trust state recorded on this machine.
namespace CatalogTrust {

// ---- signature ----

// The lowest-numbered production key from max(floor, 0) on whose Ed25519
// verification of `signature` over `body` succeeds, else the test key when
// the keyring has one and it accepts, else nothing. A signature that is not
// 64 bytes matches nothing. Pure.
std::optional<VerifiedCatalog::Signer> signer(std::string_view body, std::string_view signature,
                                              const CatalogKeyring& keyring, std::int64_t floor);

// ---- verification ----

// Checks a catalogue body and its detached signature against the keyring,
// the trust state of `store` (read once, never written), the clock `now` and
// the program's own version. Throws KelvaneError ("catalog_unverified",
// "catalog_invalid", "catalog_state", "catalog_format", "catalog_rollback",
// "catalog_expired", "kelvane_outdated") at the first failing check.
VerifiedCatalog verify(std::string_view body, std::string_view signature, const CatalogKeyring& keyring,
                       CatalogTrustStore& store, CatalogDate now, std::string_view ownVersion);

// The SHA-256 of the bytes as 64 lower-case hex digits.
std::string sha256Hex(std::string_view bytes);

// An RFC 3339 internet date-time ("2027-01-01T00:00:00Z", an offset such as
// "+02:00" instead of "Z", optionally with fractional seconds).
std::optional<CatalogDate> parseDate(std::string_view text);

// The date's day in UTC for messages: "January 5, 2027".
std::string day(CatalogDate date);

// The date in UTC without fractional seconds: "2027-01-05T00:00:00Z".
std::string internetDate(CatalogDate date);

// The number list of a version text (one to four dot-separated parts of one
// to six digits), or nothing when the text is not one.
std::optional<std::vector<std::int64_t>> versionParts(std::string_view text);

// -1, 0 or 1, part by part, a missing part counting as 0.
int compareVersions(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b);

// The version pattern: [0-9]{1,6}(\.[0-9]{1,6}){0,3} over the whole text.
const TextPattern& versionRegex();

// The "catalog_unverified" error with the reason in its sentence.
KelvaneError unverified(std::string_view reason);

// ---- trust state ----

// The store's values; throws "catalog_state" when they cannot be read.
TrustValues storedValues(CatalogTrustStore& store);

// The integer value of a number stored as an integer: never a Boolean, a
// fraction (also 1.0), an exponent form or a number beyond 64 bits.
std::optional<std::int64_t> jsonInteger(const nlohmann::json* value);
std::optional<std::int64_t> jsonInteger(const PlistValue* value);

// The key floor: 0 when absent, the stored whole number from 0 to 1000,
// else throws "catalog_state".
std::int64_t storedFloor(const TrustValues& values);

// "catalogAcceptedKey" + number for a production key, "catalogTestAccepted"
// for the test key.
std::string recordKey(const VerifiedCatalog::Signer& signer);

// The signer's record, nothing when there is none; throws "catalog_state"
// when the stored value is not a dictionary with a "serial" from 1 to
// 9,999,123,199 and a lower-case 64-digit "sha256".
std::optional<TrustRecord> storedRecord(const TrustValues& values, const VerifiedCatalog::Signer& signer);

// The value stored for a record: {"serial": integer, "sha256": text}.
PlistValue recordValue(const TrustRecord& record);

// The stored-record checksum pattern: [0-9a-f]{64} over the whole text.
const TextPattern& shaRegex();

// The "catalog_state" error with the reason in its sentence.
KelvaneError damaged(std::string_view reason);

// Records an accepted catalogue: re-reads the state, refuses a key revoked
// meanwhile, keeps the higher serial and raises the key floor, all in one
// locked read-decide-write step of the store. False when the state was
// damaged or unreadable and left alone, or when saving failed; true
// otherwise (also when nothing needed to change).
bool commit(const VerifiedCatalog& verified, CatalogTrustStore& store);

// The state for the command line: "key_floor", "stored_serial_primary",
// "stored_serial_backup", "stored_test_serial" (numbers, "damaged", or all
// "unreadable").
nlohmann::json describe(CatalogTrustStore& store);

// The cache file's bytes split into (body, signature): the signature is the
// first 64 bytes; nothing unless the length is 65 to 1,048,640 bytes.
// Defined with the catalogue loading (Catalog.cpp).
std::optional<std::pair<std::string, std::string>> splitCache(std::string_view bytes);

}  // namespace CatalogTrust

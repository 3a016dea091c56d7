// Cases of the trust state: which stored values count as damaged and what a
// damaged value blocks, how valid stored values are used, how the commit
// re-reads, merges and writes the state, and how a backup-signed list
// revokes the primary key.

#include "self_test/TrustCases.h"

#include <algorithm>
#include <set>

#include "catalog/CatalogCache.h"
#include "self_test/MachineCases.h"

namespace SelfTestKit {
namespace {

using Signer = VerifiedCatalog::Signer;
using Dictionary = PlistValue::Dictionary;

// The explicit std::string fixes the kind of the value: text("1") is a string and must not pass
// where the integer 1 would.
PlistValue text(const char* value) { return PlistValue(std::string(value)); }

// Works on a copy, so the caller's digest keeps its case. The lambda takes unsigned char because
// std::toupper is undefined for negative values other than EOF, which a plain char can hold.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// The eleven record values that are no valid record.
std::vector<PlistValue> damagedRecords(const std::string& h) {
    // A valid record is a dictionary with an integer serial and a lower-case hex SHA-256; each row
    // breaks that in its own way. Kinds count as much as values: 2026110901.0 and true must be
    // rejected, not converted. The last serial, 9999123200, is one above the 9999123199 that
    // revocation() expects to be stored, so the two cases together pin the upper limit.
    return {
        Dictionary{{"serial", PlistValue(std::int64_t{2026110901})}},
        Dictionary{{"sha256", PlistValue(h)}},
        PlistValue("2026110901:" + h),
        PlistValue(std::int64_t{2026110901}),
        Dictionary{{"serial", text("2026110901")}, {"sha256", PlistValue(h)}},
        Dictionary{{"serial", PlistValue(std::int64_t{0})}, {"sha256", PlistValue(h)}},
        Dictionary{{"serial", PlistValue(std::int64_t{2026110901})}, {"sha256", text("xyz")}},
        Dictionary{{"serial", PlistValue(std::int64_t{2026110901})}, {"sha256", PlistValue(upper(h))}},
        Dictionary{{"serial", PlistValue(2026110901.0)}, {"sha256", PlistValue(h)}},
        Dictionary{{"serial", PlistValue(true)}, {"sha256", PlistValue(h)}},
        Dictionary{{"serial", PlistValue(std::int64_t{9999123200})}, {"sha256", PlistValue(h)}},
    };
}

// Compares with a filled optional, so an absent record gives false, and serial and digest must
// both match.
bool hasRecord(const MemoryTrustStore& store, const Signer& signer, std::int64_t serial, const std::string& sha) {
    return recordOf(store, signer) == std::optional<TrustRecord>(TrustRecord{serial, sha});
}

// The blob is the signature followed directly by the signed body. The store is passed along
// because a cached list has to satisfy the current trust state too, not just carry a good
// signature.
std::optional<Catalog> cache(std::string_view bytes, CatalogTrustStore& store, const Keys& keys) {
    return Catalog::fromCacheBlob(bytes, Catalog::defaultURL(), store, keys.release, fixedNow());
}

std::string signedCode(const Suite& s, const std::string& b, const SigningKey& key, CatalogTrustStore& store) {
    return s.verifier().code(b, key.sign(b), store);
}

// The values sit close to what is valid: -1 and 1001 are the first integers outside 0 to 1000, and
// 1.0 is whole but stored as a fraction kind.
bool floorDamaged(const Suite& s) {
    const std::vector<PlistValue> values = {
        text("0"), text("1"), PlistValue(true), PlistValue(1.5), PlistValue(1.0),
        PlistValue(std::int64_t{-1}), PlistValue(std::int64_t{1001}), Dictionary{{"x", PlistValue(1)}},
    };
    const Lists& l = s.signedLists();
    // The floor is shared by the signing keys, unlike the records, so a damaged one has to block a
    // backup-signed list as well as a primary-signed one.
    return all(values, [&](const PlistValue& v) {
        return s.verifier().damagedWith("catalogKeyFloor", v, l.list01, l.sig01) &&
               s.verifier().damagedWith("catalogKeyFloor", v, l.list02, s.signingKeys().backup.sign(l.list02));
    });
}

bool storedValuesUsed(const Suite& s) {
    const Lists& l = s.signedLists();
    MemoryTrustStore v(TrustValues{{"catalogKeyFloor", PlistValue(1)},
                                   {"catalogAcceptedKey1", record(2026110901, l.sha01)}});
    // With floor 1, key index 0 is refused whatever its list says. The backup record holds serial
    // 2026110901 with list01's digest, so the same list signed by the backup key passes as a
    // repeat, while 2026110900 is one lower and counts as a rollback.
    return s.verifier().code(l.list01, l.sig01, v) == "catalog_unverified" &&
           signedCode(s, l.list01, s.signingKeys().backup, v) == "ok" && signedCode(s, l.list02OtherBytes, s.signingKeys().backup, v) == "ok" &&
           signedCode(s, body("2026110900"), s.signingKeys().backup, v) == "catalog_rollback";
}

bool commitRereads(const Suite& s) {
    const std::string& b = s.signedLists().list03;
    // Verification happens before the store receives its record, as if another process had
    // committed in between. The commit can learn of serial 2026110905 only by reading the store
    // again.
    const auto catalogue = s.verifier().verified(b, s.signingKeys().primary.sign(b));
    MemoryTrustStore w;
    // Sixty-four times 'c' has the form of a lower-case SHA-256, so this record counts as valid
    // and not as damaged state.
    w.save({{"catalogAcceptedKey0", record(2026110905, std::string(64, 'c'))}});
    return commitIfVerified(catalogue, w) == std::optional<bool>(true) &&
           hasRecord(w, Signer::production(0), 2026110905, std::string(64, 'c'));
}

// The key set must match exactly, which also shows that accepting a primary-signed list writes no
// catalogKeyFloor.
bool commitOneValue(const Suite& s) {
    MemoryTrustStore x;
    if (!s.verifier().accept(s.signedLists().list01, s.signedLists().sig01, x) || x.saves != 1) return false;
    if (!hasRecord(x, Signer::production(0), 2026110901, s.signedLists().sha01)) return false;
    std::set<std::string> keys;
    for (const auto& [key, value] : x.values) keys.insert(key);
    return keys == std::set<std::string>{"catalogAcceptedKey0"};
}

// Each list is verified first and the floor raised afterwards, above the index of its key: 1
// against the primary key's 0, then 7 against the backup key's 1. Both commits still report true,
// unlike a commit on damaged state, but store no record. The expected two saves are the ones this
// case makes itself.
bool floorNeverDecreases(const Suite& s) {
    MemoryTrustStore y;
    const auto first = s.verifier().verified(s.signedLists().list03, s.signingKeys().primary.sign(s.signedLists().list03));
    y.save({{"catalogKeyFloor", PlistValue(1)}});
    const auto r1 = commitIfVerified(first, y);
    const auto second = s.verifier().verified(s.signedLists().list02, s.signingKeys().backup.sign(s.signedLists().list02));
    y.save({{"catalogKeyFloor", PlistValue(7)}});
    const auto r2 = commitIfVerified(second, y);
    return r1 == std::optional<bool>(true) && r2 == std::optional<bool>(true) && floorOf(y) == 7 &&
           !recordOf(y, Signer::production(0)) && !recordOf(y, Signer::production(1)) && y.saves == 2;
}

// A backup-signed list would normally raise the floor and start a record, so this commit has
// something to write and must hold back. The raw stored value is compared, to prove that the text
// "0" was not replaced by a number.
bool damagedLeftAlone(const Suite& s) {
    MemoryTrustStore z(TrustValues{{"catalogKeyFloor", text("0")}});
    const auto catalogue = s.verifier().verified(s.signedLists().list02, s.signingKeys().backup.sign(s.signedLists().list02));
    const auto committed = commitIfVerified(catalogue, z);
    const auto floor = z.values.find("catalogKeyFloor");
    return committed == std::optional<bool>(false) && z.saves == 0 && floor != z.values.end() &&
           floor->second == text("0");
}

bool revocation(const Suite& s) {
    const Keys& k = s.signingKeys();
    const Lists& l = s.signedLists();
    MemoryTrustStore q;
    // A list signed with a stolen primary key under the highest serial is
    // accepted, recorded and answered from the cache, until the owner's list
    // signed with the backup key arrives.
    const std::string attacker = body("9999123199", {.extra = R"(,"note":"attacker")"});
    const std::string sA = k.primary.sign(attacker);
    const std::string attackerBlob = sA + attacker;
    const bool accepted = s.verifier().accept(attacker, sA, q);
    // Being signed by the primary key, the list must not raise the floor.
    const bool recorded = recordOf(q, Signer::production(0)).has_value() &&
                          recordOf(q, Signer::production(0))->serial == 9999123199 && !floorOf(q);
    // The cache has to answer here; otherwise its silence after the owner's list could come from a
    // malformed blob instead of the revocation.
    const bool answersBefore = cache(attackerBlob, q, k).has_value();
    // The owner's serial 2026111001 is far below 9999123199. It is accepted because serials are
    // compared per signing key; with one shared record this list would be a rollback and the
    // primary key could not be revoked.
    const bool owner = s.verifier().accept(l.ownerList, k.backup.sign(l.ownerList), q);
    if (!accepted || !recorded || !answersBefore || !owner) return false;
    // The owner's list raised the floor to 1 and was recorded under the
    // backup key, the primary record stays as it was; from now on the
    // primary key and the attacker's list (from the cache too) are refused,
    // and the backup key's lists are accepted only above its recorded serial.
    const auto primary = recordOf(q, Signer::production(0));
    // The primary-signed 2026111002 is also below the stored primary serial, yet the expected code
    // is catalog_unverified and not catalog_rollback: the floor decides before the record does.
    return floorOf(q) == 1 && hasRecord(q, Signer::production(1), 2026111001, CatalogTrust::sha256Hex(l.ownerList)) &&
           primary && primary->serial == 9999123199 &&
           signedCode(s, body("2026111002"), k.primary, q) == "catalog_unverified" &&
           s.verifier().code(attacker, sA, q) == "catalog_unverified" && !cache(attackerBlob, q, k) &&
           signedCode(s, body("2026111002"), k.backup, q) == "ok" &&
           signedCode(s, body("2026111000"), k.backup, q) == "catalog_rollback";
}

bool recordPerKey(const Suite& s) {
    const Lists& l = s.signedLists();
    if (CatalogTrust::recordKey(Signer::production(0)) != "catalogAcceptedKey0" ||
        CatalogTrust::recordKey(Signer::production(1)) != "catalogAcceptedKey1")
        return false;
    // The catalogAccepted entry carries the highest valid serial as a trap: if it were read,
    // list01 with serial 2026110901 would be refused as a rollback.
    MemoryTrustStore g(TrustValues{{"catalogAcceptedKey0", text("damaged")},
                                   {"catalogAccepted", record(9999123199, l.sha01)}});
    if (signedCode(s, l.list01, s.signingKeys().backup, g) != "ok" || s.verifier().code(l.list01, l.sig01, g) != "catalog_state")
        return false;
    // Without the damaged primary record the same primary-signed list passes, so the catalog_state
    // above came from that record alone.
    MemoryTrustStore h(TrustValues{{"catalogAccepted", record(9999123199, l.sha01)}});
    return s.verifier().code(l.list01, l.sig01, h) == "ok";
}

}  // namespace

std::vector<Case> trustCases() {
    std::vector<Case> cases = {
        {92,
         "state: keyFloor that is not a whole number 0…1000 = catalog_state (text, boolean, fraction, negative, too "
         "big, dictionary)",
         [](Suite& s) { return floorDamaged(s); }},
        {93,
         "state: record that is not a serial with its SHA-256 = catalog_state (serial without SHA, SHA alone, text, "
         "bad SHA, fraction)",
         [](Suite& s) {
             // The damaged records are built from list01's own serial and digest. A lenient reader
             // that converted the fraction or the text would see a repeat of list01 and accept it,
             // so leniency shows up as a failure.
             return all(damagedRecords(s.signedLists().sha01), [&](const PlistValue& v) {
                 return s.verifier().damagedWith("catalogAcceptedKey0", v, s.signedLists().list01, s.signedLists().sig01);
             });
         }},
        {94, "state: unreadable settings = catalog_state, the cache does not answer then",
         [](Suite& s) {
             // The false makes the store unreadable. An empty but readable store accepts a first
             // list, as commitOneValue() shows, so a failed read must not be taken for an empty
             // state.
             MemoryTrustStore r(TrustValues{}, false);
             const std::string_view code = CatalogTrust::damaged("x").code();
             return s.verifier().code(s.signedLists().list01, s.signedLists().sig01, r) == "catalog_state" && !cache(s.signedLists().cacheBlob, r, s.signingKeys()) &&
                    std::find(cacheBlockingCodes.begin(), cacheBlockingCodes.end(), code) != cacheBlockingCodes.end();
         }},
        {95, "state: a damaged backup record = catalog_state for backup-signed lists",
         [](Suite& s) {
             // The list is signed with the backup key because the signer selects which record is
             // consulted.
             return all(damagedRecords(s.signedLists().sha01), [&](const PlistValue& v) {
                 return s.verifier().damagedWith("catalogAcceptedKey1", v, s.signedLists().list01, s.signingKeys().backup.sign(s.signedLists().list01));
             });
         }},
        {96,
         "state: valid stored values are used (keyFloor 1 refuses primary, same serial + same SHA accepted, lower "
         "refused)",
         [](Suite& s) { return storedValuesUsed(s); }},
        {97, "state: a damaged TEST record blocks only test-signed lists (release builds have no TEST key)",
         [](Suite& s) {
             const CatalogKeyring* ring = &s.signingKeys().withTestKey;
             const Lists& l = s.signedLists();
             // Both checks use the same keyring and the same damaged value, so the signer is the
             // only thing that can explain the different results.
             return s.verifier().damagedWith("catalogTestAccepted", text("x"), l.testList, s.signingKeys().test.sign(l.testList), ring) &&
                    !s.verifier().damagedWith("catalogTestAccepted", text("x"), l.list01, l.sig01, ring);
         }},
        {98, "commit: re-reads the state and never lowers the stored serial (max of stored and new)",
         [](Suite& s) { return commitRereads(s); }},
        {99, "commit: serial and SHA-256 written as ONE value, in one write, no separate keys",
         [](Suite& s) { return commitOneValue(s); }},
        {100,
         "commit: keyFloor never decreases; a key below the stored keyFloor (revoked by another process meanwhile) "
         "writes nothing",
         [](Suite& s) { return floorNeverDecreases(s); }},
        {101, "commit: damaged state is left as it is (nothing written)", [](Suite& s) { return damagedLeftAlone(s); }},
        {106,
         "revoke: primary-signed serial 9999123199 stored, then the owner's backup-signed list with a lower serial "
         "accepted: keyFloor 1, backup record started, primary refused afterwards, the attacker's cached copy no "
         "longer answers",
         [](Suite& s) { return revocation(s); }},
        {107,
         "state: one record per key index (catalogAcceptedKey0 / Key1); a damaged primary record blocks only "
         "primary-signed lists; the single catalogAccepted record of 3c67e20 is not read",
         [](Suite& s) { return recordPerKey(s); }},
    };
    // Appended last, so the cases that touch real settings run after the in-memory ones. The
    // temporary vector lives until the loop ends, which makes moving out of it valid.
    for (Case& machine : machineCases()) cases.push_back(std::move(machine));
    return cases;
}

}  // namespace SelfTestKit

// Cases of the catalogue up to the trust state: the pack-list rules, the
// detached signature and the order of the checks, the format, serial, expiry
// and version rules, the signed cache, the request policy, the key texts, a
// signature made by another Ed25519 implementation and the signature address.

#include "self_test/CatalogCases.h"

#include <algorithm>

#include "catalog/CatalogCache.h"
#include "catalog/HTTPS.h"
#include "core/BuildSettings.h"

namespace SelfTestKit {
namespace {

#include "self_test/interop/InteropFixture.inc"

// The same text as the sha256 in samplePack, because case 51 searches for it there and case 64
// builds its own entry with it.
const std::string sha64a(64, 'a');

// samplePack with one text replaced.
std::string samplePackWith(std::string_view from, std::string_view to) {
    std::string entry(samplePack);
    // Only the first occurrence is replaced, which is enough because each text searched for by
    // cases 47 to 53 occurs once in samplePack.
    const auto at = entry.find(from);
    if (at == std::string::npos) return {};
    return entry.replace(at, from.size(), to);
}

// Cases 47 to 53: the changed entry is dropped from a catalogue that is read.
bool dropped(std::string_view from, std::string_view to) {
    // An unreadable catalogue gives nothing and so counts as false. The case passes only when the
    // document was read and its pack list came out empty.
    const auto catalogue = packListOf(samplePackWith(from, to));
    return catalogue && catalogue->packs.empty();
}

// Loads a cache blob (signature bytes, then body) under the release keyring, which has no test
// key, and at the fixed clock. The store supplies the serials and key floor accepted so far, so
// each caller chooses what the copy is measured against.
std::optional<Catalog> cache(std::string_view bytes, CatalogTrustStore& store, const Keys& keys) {
    return Catalog::fromCacheBlob(bytes, Catalog::defaultURL(), store, keys.release, fixedNow());
}

// True when the error's code is in cacheBlockingCodes, the errors after which a cached copy may
// not stand in for the fetched catalogue.
bool blocking(const KelvaneError& error) {
    return std::find(cacheBlockingCodes.begin(), cacheBlockingCodes.end(), error.code()) != cacheBlockingCodes.end();
}

// Case 46: one pack, resolved next to the catalogue.
bool goodCatalog(Suite& suite) {
    // Stored before the checks below, so a catalogue that was read stays available to later cases
    // even if one of them fails.
    suite.goodCatalog = packListOf(samplePack);
    if (!suite.goodCatalog || suite.goodCatalog->packs.size() != 1) return false;
    const std::string address = Catalog::defaultURL().absoluteString();
    const std::string_view last = "catalog.json";
    // The length test has to come first: with a shorter address the unsigned subtraction would
    // wrap round and compare() would throw.
    if (address.size() < last.size() || address.compare(address.size() - last.size(), last.size(), last) != 0)
        return false;
    // Replaces the last path component, so an address ending in dir/catalog.json must resolve the
    // pack to dir/files/p.zip.
    const std::string expected = address.substr(0, address.size() - last.size()) + "files/p.zip";
    return suite.goodCatalog->packs.front().url.absoluteString() == expected;
}

// The body is properly signed with the primary key, so the refusal can only come from the format
// rule and not from the signature. The text goes into the JSON without added quotes, which lets a
// caller pass a number, true or a quoted string.
bool formatRefused(const Suite& s, std::string_view format) {
    const std::string b = body("2026110901", {.format = format});
    return s.verifier().code(b, s.signingKeys().primary.sign(b)) == "catalog_format";
}

// The serial is also pasted in unquoted, so "-3" becomes a JSON number and "\"2026110901\"" a JSON
// string.
bool serialRefused(const Suite& s, std::string_view serial) {
    const std::string b = body(serial);
    return s.verifier().code(b, s.signingKeys().primary.sign(b)) == "catalog_format";
}

// Unlike format and serial, body() puts this text in quotes, so the JSON stays valid and only the
// date text is at fault.
bool expiresRefused(const Suite& s, std::string_view expires) {
    const std::string b = body("2026110901", {.expires = expires});
    return s.verifier().code(b, s.signingKeys().primary.sign(b)) == "catalog_format";
}

// The code of a body signed with the key, fresh store, release keyring.
std::string signedCode(const Suite& s, const std::string& b, const SigningKey& key) {
    // The fresh store holds no serial and no key floor, so the code depends only on the body, the
    // key and the clock.
    return s.verifier().code(b, key.sign(b));
}

// Checks against what the given store already holds. code() verifies without committing, so
// several cases can use one store in turn without moving its serial or floor.
std::string signedCode(const Suite& s, const std::string& b, const SigningKey& key, CatalogTrustStore& store,
                       const CatalogKeyring* keyring = nullptr) {
    return s.verifier().code(b, key.sign(b), store, keyring);
}

// Calls verify() directly because Verifier::code() keeps only the error's code, and this case also
// needs its url. The body asks for 0.2.0 while ownVersion is 0.1.0.
bool outdatedWithUpdatePage(const Suite& s) {
    const std::string b = body("2026110901", {.min = "0.2.0"});
    MemoryTrustStore fresh;
    try {
        CatalogTrust::verify(b, s.signingKeys().primary.sign(b), s.signingKeys().release, fresh, fixedNow(), ownVersion);
        return false;
    } catch (const KelvaneError& error) {
        // The error must carry an address as well as the right code, since that address is what
        // leads the user to the update.
        if (error.code() != "kelvane_outdated" || !error.url) return false;
        const auto url = URL::parse(*error.url);
        return url && url->absoluteString() == updatePage;
    }
}

// Tests both sides of the furthest expiry allowed: 400 days plus 24 hours, or 34,560,000 + 86,400
// = 34,646,400 seconds after the fixed clock.
bool farExpiry(const Suite& s) {
    auto expiringAfter = [&](std::int64_t seconds) {
        // BodyOptions holds only views, so the date text must live until body() has copied it.
        // Building it inside the same expression ensures that.
        const std::string b =
            body("2026110901", {.expires = CatalogTrust::internetDate(fixedNow() + std::chrono::seconds(seconds))});
        return signedCode(s, b, s.signingKeys().primary);
    };
    // 34,560,000 + 90,000 seconds is 400 days and 25 hours, one hour past the limit.
    const std::string far = expiringAfter(34'650'000);
    // 399 × 86,400 seconds, so this expiry lies 399 days ahead of the clock, within the limit even
    // without the grace.
    const std::string ago399 = expiringAfter(34'473'600);
    // 34,560,000 + 82,800 seconds is 400 days and 23 hours, accepted only because of the 24-hour
    // grace.
    const std::string just = expiringAfter(34'642'800);
    // A well-formed date that is refused for its distance alone, with the same code as the nearer
    // one.
    const std::string b9999 = body("2026110901", {.expires = "9999-12-31T23:59:59Z"});
    return far == "catalog_format" && ago399 == "ok" && just == "ok" &&
           signedCode(s, b9999, s.signingKeys().primary) == "catalog_format";
}

// Works from the inside out: the digest shows that the fixture's body bytes are intact, the bare
// key check shows that the signature fits them, and the full verification then applies the header
// rules as well.
bool interop(const Suite& s) {
    // Text that is not base64 becomes an empty signature, which fails the key check below instead
    // of throwing here.
    const std::string signature = CatalogKeys::decodeBase64(interopSignature).value_or(std::string());
    const auto key = CatalogKeys::publicKey(interopPublicKey);
    if (CatalogTrust::sha256Hex(interopBody) != interopDigest || !key || !key->verify(interopBody, signature))
        return false;
    // The fixture's key takes the primary slot, with no backup and no test key, so no key made in
    // this run can account for the result.
    const CatalogKeyring keyring{{*key, std::nullopt}, std::nullopt};
    MemoryTrustStore fresh;
    // Runs at fixedNow() like the other cases, so the fixture's expiry and minimum version have to
    // suit that clock and ownVersion.
    return s.verifier().code(interopBody, signature, fresh, &keyring) == "ok";
}

// The position in the list is the key's index, so a missing primary must leave "" in place and not
// move the backup up to index 0. For the built-in keyring only the number of entries is checked,
// which holds whatever keys the build contains.
bool publicKeyTexts(const Suite& s) {
    const std::string primary = CatalogKeys::encodeBase64(s.signingKeys().primary.publicKey().raw());
    const std::string backup = CatalogKeys::encodeBase64(s.signingKeys().backup.publicKey().raw());
    const CatalogKeyring partial{{std::nullopt, s.signingKeys().backup.publicKey()}, std::nullopt};
    return CatalogKeys::publicKeysBase64(s.signingKeys().release) == std::vector<std::string>{primary, backup} &&
           CatalogKeys::publicKeysBase64(partial) == std::vector<std::string>{"", backup} &&
           CatalogKeys::publicKeysBase64(CatalogKeys::builtIn()).size() == 2;
}

bool signatureAddress() {
    const std::string address(BuildSettings::catalogURL);
    const auto plain = Catalog::signatureURL(Catalog::defaultURL());
    // The query has to be dropped before the suffix is added: catalog.json?x=1 must give
    // catalog.json.sig, not catalog.json?x=1.sig.
    const auto withQuery = URL::parse(address + "?x=1");
    if (!plain || plain->absoluteString() != address + ".sig" || !withQuery) return false;
    const auto fromQuery = Catalog::signatureURL(*withQuery);
    return fromQuery && fromQuery->absoluteString() == address + ".sig";
}

// Three places must agree: the configuration keeps no URL cache and ignores cached data, the
// request itself ignores it too, and the Cache-Control header asks caches on the way to
// revalidate. A stale body paired with a newer signature would fail verification.
bool requestPolicy() {
    const HTTPS::Configuration configuration = HTTPS::configuration(60);
    if (configuration.urlCache || !configuration.reloadIgnoringCache) return false;
    const HTTPS::Request request = HTTPS::catalogRequest(Catalog::defaultURL().absoluteString());
    if (!request.reloadIgnoringCache) return false;
    return std::find(request.headers.begin(), request.headers.end(),
                     HTTPS::Header{"Cache-Control", "no-cache"}) != request.headers.end();
}

}  // namespace

// The lambdas capture nothing, and whatever one case leaves for another goes through the Suite.
// The numbers therefore matter: case 73 must run before 74 to 77, and cases that use keys need a
// number of 66 or more.
std::vector<Case> catalogCases() {
    using Signer = VerifiedCatalog::Signer;
    return {
        {46, "catalog good", goodCatalog},
        {47, "catalog bad id", [](Suite&) { return dropped("p-1", "P 1"); }},
        {48, "catalog traversal", [](Suite&) { return dropped("files/p.zip", "files/../p.zip"); }},
        {49, "catalog other host", [](Suite&) { return dropped("files/p.zip", "https://elsewhere.example/p.zip"); }},
        {50, "catalog exe", [](Suite&) { return dropped("files/p.zip", "files/p.exe"); }},
        {51, "catalog bad sha", [](Suite&) { return dropped(sha64a, "abc"); }},
        {52, "catalog float size", [](Suite&) { return dropped(R"("bytes":10)", R"("bytes":10.5)"); }},
        {53, "catalog not hosted", [](Suite&) { return dropped(R"("hosted":true)", R"("hosted":false)"); }},
        {54, "catalog duplicate",
         [](Suite&) {
             // Both entries have the same id, and one of them must survive. Dropping both would be
             // as wrong as keeping both.
             const auto catalogue = packListOf(std::string(samplePack) + "," + std::string(samplePack));
             return catalogue && catalogue->packs.size() == 1;
         }},
        {55, "catalog garbage",
         [](Suite&) {
             try {
                 // Called directly because packListOf() would wrap the text in a valid object and
                 // turn the exception into an empty result.
                 Catalog::packListForTests("not json", Catalog::defaultURL());
                 return false;
             } catch (...) {
                 return true;
             }
         }},
        {64, "catalog song count bounded",
         [](Suite&) {
             // The count is the largest 64-bit signed integer, so it parses as a whole number and
             // is then lowered to 100000. The entry itself must be kept.
             const auto catalogue = packListOf(R"({"id":"p-1","hosted":true,"songs":9223372036854775807,)"
                                        R"("file":"files/p.zip","bytes":10,"sha256":")" +
                                        sha64a + "\"}");
             return catalogue && !catalogue->packs.empty() && catalogue->packs.front().songs == 100000;
         }},
        {66, "sig: valid signature accepted", [](Suite& s) { return s.verifier().code(s.signedLists().list01, s.signedLists().sig01) == "ok"; }},
        {67, "sig: one flipped bit in the body refused",
         [](Suite& s) { return s.verifier().code(flipped(s.signedLists().list01, 40, 0x01), s.signedLists().sig01) == "catalog_unverified"; }},
        {68, "sig: 63-byte signature refused",
         [](Suite& s) { return s.verifier().code(s.signedLists().list01, s.signedLists().sig01.substr(0, 63)) == "catalog_unverified"; }},
        {69, "sig: 65-byte signature refused",
         [](Suite& s) {
             // The first 64 bytes are still a valid signature, so this passes only if the length
             // is checked and extra bytes are not ignored.
             return s.verifier().code(s.signedLists().list01, s.signedLists().sig01 + std::string(1, '\0')) == "catalog_unverified";
         }},
        {70, "sig: empty signature refused",
         [](Suite& s) { return s.verifier().code(s.signedLists().list01, "") == "catalog_unverified"; }},
        {71, "sig: wrong key refused",
         [](Suite& s) { return signedCode(s, s.signedLists().list01, s.signingKeys().stray) == "catalog_unverified"; }},
        {72, "sig: checked before parsing (garbage with a bad signature = catalog_unverified, signed = catalog_format)",
         [](Suite& s) {
             // The same unparsable text gives two codes. With a signature that belongs to list01
             // it fails as unverified, and only with its own valid signature does it get as far as
             // the parser.
             return s.verifier().code("not json", s.signedLists().sig01) == "catalog_unverified" &&
                    signedCode(s, "not json", s.signingKeys().primary) == "catalog_format";
         }},
        {73, "sig: backup key accepted, keyFloor 1 persisted, the serial goes to the backup key's own record",
         [](Suite& s) {
             const std::string& b = s.signedLists().list02;
             // Commits into the suite's store, which is the starting point of cases 74 to 77:
             // floor 1 and serial 2026110902 for the backup key.
             if (!s.verifier().accept(b, s.signingKeys().backup.sign(b), s.ratchetedStore)) return false;
             const auto backup = recordOf(s.ratchetedStore, Signer::production(1));
             // The missing record at index 0 shows that the serial was filed under the key that
             // signed and not under a shared entry.
             return floorOf(s.ratchetedStore) == 1 && backup && backup->serial == 2026110902 &&
                    !recordOf(s.ratchetedStore, Signer::production(0));
         }},
        {74, "sig: primary key refused after the ratchet, backup still accepted",
         [](Suite& s) {
             // list03 has a higher serial than the stored one, so the primary's refusal comes from
             // the key floor and not from the rollback rule. Nothing is committed, so case 77 can
             // still present list02.
             return signedCode(s, s.signedLists().list03, s.signingKeys().primary, s.ratchetedStore) == "catalog_unverified" &&
                    signedCode(s, s.signedLists().list03, s.signingKeys().backup, s.ratchetedStore) == "ok";
         }},
        {75, "sig: lower serial refused (catalog_rollback)",
         [](Suite& s) { return signedCode(s, s.signedLists().list01, s.signingKeys().backup, s.ratchetedStore) == "catalog_rollback"; }},
        {76, "sig: equal serial with different bytes refused (catalog_rollback)",
         [](Suite& s) { return signedCode(s, s.signedLists().list02OtherBytes, s.signingKeys().backup, s.ratchetedStore) == "catalog_rollback"; }},
        {77, "sig: equal serial with the same bytes accepted again",
         [](Suite& s) { return signedCode(s, s.signedLists().list02, s.signingKeys().backup, s.ratchetedStore) == "ok"; }},
        {78, "sig: expired 25 h ago refused (catalog_expired)",
         [](Suite& s) {
             // The clock stands at 12:00 on 9 November, so the grace reaches back to 12:00 on the
             // 8th. This expiry is one hour before that.
             return signedCode(s, body("2026110901", {.expires = "2026-11-08T11:00:00Z"}), s.signingKeys().primary) ==
                    "catalog_expired";
         }},
        {79, "sig: expired 23 h ago accepted (24 h clock grace)",
         [](Suite& s) {
             // One hour inside the grace: 13:00 on the 8th is 23 hours before the clock.
             return signedCode(s, body("2026110901", {.expires = "2026-11-08T13:00:00Z"}), s.signingKeys().primary) == "ok";
         }},
        {80, "sig: format other than the integer 1 refused (2, true, \"1\", 1.5, missing)",
         [](Suite& s) {
             const std::vector<std::string> formats = {"2", "true", "\"1\"", "1.5"};
             // A missing member cannot be expressed through BodyOptions, so raw() writes the start
             // of the body without it.
             return all(formats, [&](const std::string& f) { return formatRefused(s, f); }) &&
                    signedCode(s, raw(R"("serial":5,"expires":"2027-01-01T00:00:00Z",)"), s.signingKeys().primary) ==
                        "catalog_format";
         }},
        {81, "sig: serial missing, 0, negative or not an integer refused",
         [](Suite& s) {
             const std::vector<std::string> serials = {"0", "-3", "2026110901.5", "\"2026110901\""};
             return all(serials, [&](const std::string& serial) { return serialRefused(s, serial); }) &&
                    signedCode(s, raw(R"("format":1,"expires":"2027-01-01T00:00:00Z",)"), s.signingKeys().primary) ==
                        "catalog_format";
         }},
        {82, "sig: expires missing or not RFC 3339 refused",
         [](Suite& s) {
             // A date without a time, a plain word, and a date with a space for the "T" and no UTC
             // offset.
             const std::vector<std::string> texts = {"2027-11-09", "soon", "2027-11-09 12:00:00"};
             return all(texts, [&](const std::string& e) { return expiresRefused(s, e); }) &&
                    signedCode(s, raw(R"("format":1,"serial":5,)"), s.signingKeys().primary) == "catalog_format";
         }},
        {83, "sig: kelvane.min higher than own version = kelvane_outdated with the update URL",
         [](Suite& s) { return outdatedWithUpdatePage(s); }},
        {84, "sig: kelvane.min equal to own version accepted (0.1 = 0.1.0), bad version text refused",
         [](Suite& s) {
             // A missing version part counts as zero, so 0.1 equals ownVersion 0.1.0. A text that
             // is no version is a format error and not an outdated program.
             return signedCode(s, body("2026110901", {.min = "0.1"}), s.signingKeys().primary) == "ok" &&
                    signedCode(s, body("2026110901", {.min = "next"}), s.signingKeys().primary) == "catalog_format";
         }},
        {85, "sig: a refused catalogue changes no state (expired, backup key: no ratchet)",
         [](Suite& s) {
             MemoryTrustStore n;
             // Signed by the backup key, so accepting it would raise the floor to 1. It has
             // expired, so verification throws before the commit and the store must stay empty.
             const std::string b = body("2026110905", {.expires = "2026-01-01T00:00:00Z"});
             return !s.verifier().accept(b, s.signingKeys().backup.sign(b), n) && n.values.empty();
         }},
        {86, "sig: test key never moves keyFloor and keeps its own serial",
         [](Suite& s) {
             MemoryTrustStore t;
             const CatalogKeyring* ring = &s.signingKeys().withTestKey;
             if (!s.verifier().accept(s.signedLists().testList, s.signingKeys().test.sign(s.signedLists().testList), t, ring)) return false;
             const auto test = recordOf(t, Signer::test());
             // The test list's serial, 2026110950, is higher than list01's 2026110901. If both
             // signers shared one record, the last check would give catalog_rollback and not "ok".
             return !floorOf(t) && test && test->serial == 2026110950 && t.values.count("catalogAcceptedKey0") == 0 &&
                    s.verifier().code(s.signedLists().list01, s.signedLists().sig01, t, ring) == "ok";
         }},
        {87, "sig: test-key signature refused when the build has no test key",
         [](Suite& s) { return signedCode(s, s.signedLists().testList, s.signingKeys().test) == "catalog_unverified"; }},
        {88, "cache: unsigned cache of kelvane 0.1 (body only) ignored",
         [](Suite& s) {
             // The blob starts directly with the body, so its first bytes are JSON where the
             // signature should be.
             MemoryTrustStore fresh;
             return !cache(s.signedLists().list01, fresh, s.signingKeys());
         }},
        {89, "cache: signature + body re-verified on load (good copy used, one changed byte refused)",
         [](Suite& s) {
             MemoryTrustStore fresh;
             const auto good = cache(s.signedLists().cacheBlob, fresh, s.signingKeys());
             if (!good || !good->fromCache || good->packs.size() != 1 || good->serial != 2026110901 ||
                 good->signedBy != "primary")
                 return false;
             MemoryTrustStore again;
             // The signature takes the first 64 bytes, so index 100 is byte 36 of the body, the
             // "i" of "expires". Flipping 0x20 only changes its case and leaves valid JSON, so it
             // is the signature check that has to catch it.
             return !cache(flipped(s.signedLists().cacheBlob, 100, 0x20), again, s.signingKeys());
         }},
        {90, "cache: copy older than the stored serial refused",
         [](Suite& s) {
             MemoryTrustStore u;
             // The record is filed under the primary key, which signed the cached list. Its serial
             // 2026110902 is above the cached 2026110901; the digest plays no part because the
             // serials differ.
             u.save({{"catalogAcceptedKey0", record(2026110902, std::string(64, 'b'))}});
             return !cache(s.signedLists().cacheBlob, u, s.signingKeys());
         }},
        {91, "cache: errors after which the verified copy may answer",
         [](Suite&) {
             auto error = [](const char* code) { return KelvaneError(code, ""); };
             // A failed fetch, a bad signature or a rollback says nothing against the copy already
             // verified. Expired, outdated, format and state errors must reach the user and not be
             // hidden by the cache.
             return !blocking(error("offline")) && !blocking(error("catalog_unverified")) &&
                    !blocking(error("catalog_rollback")) && blocking(error("catalog_expired")) &&
                    blocking(error("kelvane_outdated")) && blocking(error("catalog_format")) &&
                    blocking(error("catalog_state"));
         }},
        {102,
         "sig: expires more than 400 days + 24 h ahead refused (catalog_format); 400 days + 23 h and 399 days "
         "accepted (publisher limit + clock grace)",
         [](Suite& s) { return farExpiry(s); }},
        {104,
         "http: catalogue and .sig bypass the HTTP cache (no URL cache, reload ignoring local data, no-cache "
         "upstream)",
         [](Suite&) { return requestPolicy(); }},
        {108,
         "sig: serial above 9999123199 refused (catalog_format, the publisher's cap), 9999123199 accepted",
         [](Suite& s) {
             // 9999123200 is the first serial past the cap, and the second value is the largest
             // 64-bit signed integer.
             return serialRefused(s, "9999123200") && serialRefused(s, "9223372036854775807") &&
                    signedCode(s, body("9999123199"), s.signingKeys().primary) == "ok";
         }},
        {110,
         "keys: --version lists the production public keys in keyring order (index 0, 1), \"\" for a missing key",
         [](Suite& s) { return publicKeyTexts(s); }},
        {112, "interop: OpenSSL (Linux) signature verifies in CryptoKit, whole header accepted",
         [](Suite& s) { return interop(s); }},
        {113, "keys: text that is not 32 bytes of base64 is no key; versions compare numerically",
         [](Suite&) {
             // The first text has underscores, which standard base64 lacks, and "AAAA" decodes to
             // only 3 bytes. 0.10.0 must rank above 0.9.9, although a comparison as text would put
             // it below.
             return !CatalogKeys::publicKey("NOT_A_CATALOG_KEY") && !CatalogKeys::publicKey("AAAA") &&
                    CatalogTrust::compareVersions({0, 10, 0}, {0, 9, 9}) == 1 && !CatalogTrust::versionParts("1.x");
         }},
        {114, "sig: signature address is catalog.json.sig on the same host", [](Suite&) { return signatureAddress(); }},
    };
}

}  // namespace SelfTestKit

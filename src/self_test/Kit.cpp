/*
 * Runs the self-test's numbered cases and gives them their shared tools. runCases() sorts the
 * cases, makes one set of keys and signed bodies when the first case from 66 on comes up, and
 * passes the same Suite to each check, so a case can build on what an earlier one left there.
 * Recorder turns each check into one result, with an exception counting as a failure. The body
 * helpers write JSON byte by byte because signatures and digests cover the exact text, and
 * Verifier turns the outcome of a verification into a short code that a case can compare.
 */
#include "self_test/Kit.h"

#include <algorithm>
#include <stdexcept>

#include "core/KelvaneError.h"
#include "pack/Rules.h"

namespace SelfTestKit {

// ---- recording ----

void Recorder::recordResult(const std::string& name, bool ok) {
    outcome_.results.push_back({{"test", name}, {"pass", ok}});
    if (!ok) outcome_.failures += 1;
}

// Counted as passed and leaves failures alone, so a skipped case cannot make the run fail; only
// the extra member shows that it did not run.
void Recorder::skipped(const std::string& name, const std::string& reason) {
    outcome_.results.push_back({{"test", name}, {"pass", true}, {"skipped", reason}});
}

void Recorder::record(const std::string& name, const std::function<bool()>& check) {
    bool ok = false;
    try {
        ok = check();
    } catch (...) {
        ok = false;
    }
    // Outside the try block, so each check adds exactly one result whether it returned or threw.
    recordResult(name, ok);
}

// ---- path rules ----

bool accepts(std::string_view path) {
    try {
        PackRules::checkComponents(PackRules::components(path), path);
        return true;
    } catch (...) {
        return false;
    }
}

bool refuses(std::string_view path, std::string_view code) {
    try {
        PackRules::checkComponents(PackRules::components(path), path);
        return false;
    } catch (const KelvaneError& error) {
        // A refusal for another reason is not enough: the path must break the very rule the case
        // names.
        return error.code() == code;
    } catch (...) {
        return false;
    }
}

// ---- catalogue bodies ----

std::optional<Catalog> packListOf(std::string_view entry) {
    // The text goes between the brackets as it is, so a caller can pass several entries joined by
    // commas, as case 54 does.
    const std::string text = std::string(R"({"generated":"x","packs":[)") + std::string(entry) + "]}";
    try {
        return Catalog::packListForTests(text, Catalog::defaultURL());
    } catch (...) {
        return std::nullopt;
    }
}

namespace {

// Members 4, 5 (and the extra text), then 7 of a body, and the closing brace.
std::string tail(std::string_view min, std::string_view extra) {
    // Starts without a comma, so the text before it must end with one. The extra text follows a
    // finished member and must therefore bring its own leading comma, as in ,"note":"other bytes".
    std::string text;
    text += R"("kelvane":{"min":")" + std::string(min) + R"(","latest":"0.1.0","url":")" + std::string(updatePage) +
            R"("},)";
    text += R"("generated":"2026-11-09")";
    text += extra;
    text += R"(,"packs":[)" + std::string(samplePack) + "]}";
    return text;
}

}  // namespace

// The same arguments give the same bytes, which the signature and digest cases rely on. Format and
// serial go in unquoted so that a case can write a wrong JSON type.
std::string body(std::string_view serial, const BodyOptions& options) {
    std::string text = R"({"format":)" + std::string(options.format);
    text += R"(,"serial":)" + std::string(serial);
    text += R"(,"expires":")" + std::string(options.expires) + R"(",)";
    return text + tail(options.min, options.extra);
}

// The head must end with a comma, or be empty, for the result to be valid JSON.
std::string raw(std::string_view head) { return "{" + std::string(head) + tail("0.1.0", {}); }

// A fixed clock keeps the expiry cases independent of the day they run. The default expiry is 365
// days after it, within the 400-day limit.
CatalogDate fixedNow() {
    static const CatalogDate now = *CatalogTrust::parseDate("2026-11-09T12:00:00Z");
    return now;
}

std::string flipped(std::string bytes, std::size_t index, unsigned char bit) {
    // at() throws for an index past the end, which the recorder counts as a failed case. With
    // index 40 and bit 0x01, the quote that closes "expires" in list01 (0x22) becomes "#" (0x23).
    bytes.at(index) = static_cast<char>(static_cast<unsigned char>(bytes.at(index)) ^ bit);
    return bytes;
}

// ---- keys and fixtures ----

Keys Keys::generate() {
    SigningKey primary = SigningKey::generate();
    SigningKey backup = SigningKey::generate();
    SigningKey stray = SigningKey::generate();
    SigningKey test = SigningKey::generate();
    // The two keyrings differ only in the test key, and the stray key is in neither. A production
    // key's position is its index: primary 0, backup 1.
    CatalogKeyring release{{primary.publicKey(), backup.publicKey()}, std::nullopt};
    CatalogKeyring withTestKey{{primary.publicKey(), backup.publicKey()}, test.publicKey()};
    return Keys{primary, backup, stray, test, std::move(release), std::move(withTestKey)};
}

Lists Lists::make(const Keys& keys) {
    Lists lists;
    lists.list01 = body("2026110901");
    lists.sig01 = keys.primary.sign(lists.list01);
    lists.list02 = body("2026110902");
    lists.list03 = body("2026110903");
    // The same serial as list02 but another digest, which is how the equal-serial rule is tested.
    lists.list02OtherBytes = body("2026110902", {.extra = R"(,"note":"other bytes")"});
    lists.ownerList = body("2026111001");
    lists.testList = body("2026110950");
    // The signature comes first and has a fixed 64 bytes, so the body always starts at offset 64.
    lists.cacheBlob = lists.sig01 + lists.list01;
    lists.sha01 = CatalogTrust::sha256Hex(lists.list01);
    return lists;
}

std::optional<VerifiedCatalog> Verifier::verified(std::string_view body, std::string_view signature,
                                                  const CatalogKeyring* keyring) const {
    MemoryTrustStore fresh;
    try {
        return CatalogTrust::verify(body, signature, ring(keyring), fresh, fixedNow(), ownVersion);
    } catch (...) {
        return std::nullopt;
    }
}

std::string Verifier::code(std::string_view body, std::string_view signature, CatalogTrustStore& store,
                           const CatalogKeyring* keyring) const {
    try {
        CatalogTrust::verify(body, signature, ring(keyring), store, fixedNow(), ownVersion);
        return "ok";
    } catch (const KelvaneError& error) {
        return error.code();
    } catch (...) {
        // Matches no code that a case expects, so an error of an unforeseen type shows up as a
        // failure.
        return "?";
    }
}

std::string Verifier::code(std::string_view body, std::string_view signature) const {
    MemoryTrustStore fresh;
    return code(body, signature, fresh);
}

bool Verifier::accept(std::string_view body, std::string_view signature, CatalogTrustStore& store,
                      const CatalogKeyring* keyring) const {
    std::optional<VerifiedCatalog> catalogue;
    try {
        catalogue = CatalogTrust::verify(body, signature, ring(keyring), store, fixedNow(), ownVersion);
    } catch (...) {
        return false;
    }
    // Outside the try block: an exception from the commit reaches the caller and is not reported
    // as a refused catalogue.
    return CatalogTrust::commit(*catalogue, store);
}

bool Verifier::damagedWith(const std::string& key, const PlistValue& value, std::string_view body,
                           std::string_view signature, const CatalogKeyring* keyring) const {
    MemoryTrustStore store(TrustValues{{key, value}});
    return code(body, signature, store, keyring) == "catalog_state";
}

std::optional<std::int64_t> floorOf(const MemoryTrustStore& store) {
    const auto it = store.values.find("catalogKeyFloor");
    if (it == store.values.end()) return std::nullopt;
    return CatalogTrust::jsonInteger(&it->second);
}

std::optional<TrustRecord> recordOf(const MemoryTrustStore& store, const VerifiedCatalog::Signer& signer) {
    try {
        // A damaged record throws here and then looks the same as an absent one; damagedWith() is
        // the helper that tells damage apart.
        return CatalogTrust::storedRecord(store.values, signer);
    } catch (...) {
        return std::nullopt;
    }
}

// Keeps three outcomes apart: nothing to commit, a commit that returned false and one that
// returned true.
std::optional<bool> commitIfVerified(const std::optional<VerifiedCatalog>& catalogue, CatalogTrustStore& store) {
    if (!catalogue) return std::nullopt;
    return CatalogTrust::commit(*catalogue, store);
}

PlistValue record(std::int64_t serial, std::string sha256) {
    return CatalogTrust::recordValue(TrustRecord{serial, std::move(sha256)});
}

// ---- the run ----

const Keys& Suite::signingKeys() const {
    // Thrown inside a check, this fails that case alone and the run goes on.
    if (!keys) throw std::logic_error("the keys are made after case 65");
    return *keys;
}

const Lists& Suite::signedLists() const {
    if (!lists) throw std::logic_error("the signed lists are made after case 65");
    return *lists;
}

SelfTest::Outcome runCases(std::vector<Case> cases) {
    // A stable sort, so cases with equal numbers keep the order in which they were passed in.
    std::stable_sort(cases.begin(), cases.end(), [](const Case& a, const Case& b) { return a.number < b.number; });
    Suite suite;
    Recorder recorder;
    for (const Case& one : cases) {
        // Made once and then shared, because later cases compare against serials stored under
        // these same keys. If generation throws, keys stays empty and the next case tries again.
        if (one.number >= 66 && !suite.keys) {
            try {
                suite.keys = Keys::generate();
                suite.lists = Lists::make(*suite.keys);
            } catch (...) {
                // Every case that needs a key now fails on its own.
            }
        }
        // A case without a skip function goes straight to its check. One whose skip function
        // throws has no reason set and also runs.
        if (one.skip) {
            std::optional<std::string> reason;
            try {
                reason = one.skip();
            } catch (...) {
            }
            if (reason) {
                recorder.skipped(one.name, *reason);
                continue;
            }
        }
        recorder.record(one.name, [&] { return one.check(suite); });
    }
    return recorder.take();
}

}  // namespace SelfTestKit

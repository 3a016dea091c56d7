/*
 * Exercises the checks that decide whether a signed song list is accepted, using test keys, a
 * fixed current time and trust stores held in memory. CatalogTrust::verify reports a refusal by
 * throwing; the fixture turns that into an Outcome, so tables can compare code, sentence and
 * address, and no Outcome means accepted. The tables also fix the order of the checks: signature
 * length and body size, then the stored state, then the signature, and only then the JSON. The
 * later tests cover the version, date, digest and integer helpers on their own.
 */
#include <gtest/gtest.h>

#include <functional>

#include "catalog/CatalogTrust.h"
#include "catalog/trust/Signing.h"

namespace {

using namespace std::chrono;

const std::string tail = ", so nothing is offered for download. Songs you already have and packs you add from your "
                         "Mac are not affected.";

// Builds the full sentence around a reason. Whole texts are compared, so a change of wording in
// the checked code has to be repeated here.
std::string unverifiedText(const std::string& reason) {
    return "The song list could not be verified (" + reason + ")" + tail;
}
// The reason names the setting at fault, or says that the settings as a whole cannot be read.
std::string stateText(const std::string& reason) {
    return "Kelvane\u2019s record of the song lists it has already accepted is damaged (" + reason +
           "), so it cannot tell an old list from a new one and nothing is offered for download. Songs you already "
           "have and packs you add from your Mac are not affected.";
}
// Used when the body is not JSON or its top level is not an object. A readable object with the
// wrong format value gets the next sentence instead.
const std::string notAForm = "The song list is not in a form this Kelvane can read. Please update Kelvane.";
const std::string newerFormat = "The song list uses a newer format than this Kelvane knows. Please update Kelvane.";
const std::string noSerial = "The song list has no valid serial number.";
const std::string noExpiry = "The song list has no valid expiry date.";
const std::string noVersionInfo = "The song list has no valid Kelvane version information.";

// Writes an expiry date `offset` from testNow().
std::string expiresAt(seconds offset) { return CatalogTrust::internetDate(test::testNow() + offset); }

// A refusal reduced to parts that can be compared. The address is set only when a newer version is
// required, so initialisers with two values leave it empty.
struct Outcome {
    std::string code;
    std::string message;
    std::optional<std::string> url;
};

// GoogleTest builds a new fixture object for each test, so no test depends on what another did
// with the keys.
class Verify : public ::testing::Test {
protected:
    // The primary key has index 0 and the backup index 1, matching catalogAcceptedKey0 and
    // catalogAcceptedKey1. The test key has a record of its own, catalogTestAccepted.
    test::Keys keys;

    // Verifies `root` signed with `by` (the primary key unless given).
    std::optional<Outcome> run(const nlohmann::json& root, CatalogTrustStore& store,
                               const test::SigningKey* by = nullptr) {
        // The signature covers bytes, not JSON values, so the text is produced once and the same
        // string is signed and verified.
        const std::string body = test::bodyOf(root);
        return runBody(body, (by ? *by : keys.primary).sign(body), store);
    }
    // Takes body and signature separately, so a test can pair a body with a signature that does
    // not belong to it. Exceptions of other types are not caught and fail the test.
    std::optional<Outcome> runBody(const std::string& body, const std::string& signature, CatalogTrustStore& store,
                                   std::string_view own = "0.1.0") {
        try {
            // This keyring has to include the test key, since rows signed with it are expected to
            // pass.
            CatalogTrust::verify(body, signature, keys.keyring(true), store, test::testNow(), own);
            return std::nullopt;
        } catch (const KelvaneError& error) {
            return Outcome{error.code(), error.message(), error.url};
        }
    }
};

TEST_F(Verify, AcceptsAGoodCatalogueAndFillsTheRecord) {
    MemoryTrustStore store;
    const nlohmann::json root = test::goodRoot(42);
    const std::string body = test::bodyOf(root);
    // Signing with the backup key makes the signer check below meaningful: the result must name
    // index 1, not simply the first key.
    const VerifiedCatalog verified =
        CatalogTrust::verify(body, keys.backup.sign(body), keys.keyring(), store, test::testNow(), "0.1.0");
    EXPECT_EQ(verified.body, body);
    EXPECT_EQ(verified.root, root);
    EXPECT_EQ(verified.signer, VerifiedCatalog::Signer::production(1));
    EXPECT_EQ(verified.serial, 42);
    EXPECT_EQ(verified.expires, sys_days(year(2027) / February / 1));
    // The minimum is kept as written, 0.1, and not padded to three parts.
    EXPECT_EQ(verified.kelvaneMin, "0.1");
    EXPECT_EQ(verified.kelvaneLatest, "0.2.0");
    EXPECT_EQ(verified.kelvaneURL.absoluteString(), "https://kelvane.example/update");
    EXPECT_EQ(verified.sha256, CatalogTrust::sha256Hex(body));
    // A store without a floor counts as floor 0, which retires no key.
    EXPECT_EQ(verified.floor, 0);
    EXPECT_EQ(store.saves, 0);  // verification never writes
}

TEST_F(Verify, EveryRootRefusalWithItsSentence) {
    struct Case {
        const char* what;
        std::function<void(nlohmann::json&)> change;
        std::optional<Outcome> expected;  // nothing: accepted
    };
    // Makes a change that overwrites one top-level field. The value is captured by copy because
    // the returned function outlives this call; the key may stay a pointer because string literals
    // are passed.
    const auto set = [](const char* key, nlohmann::json value) {
        return [key, value](nlohmann::json& root) { root[key] = value; };
    };
    // Makes a change that removes a top-level field, since a missing field and a wrong one are
    // separate cases.
    const auto drop = [](const char* key) { return [key](nlohmann::json& root) { root.erase(key); }; };
    // Like set, but for a field inside the "kelvane" object, whose other fields stay valid.
    const auto kelvane = [](const char* key, nlohmann::json value) {
        return [key, value](nlohmann::json& root) { root["kelvane"][key] = value; };
    };
    // The format must be the integer 1. The JSON type counts, so 1.0, true and "1" are refused as
    // well. The same sentence answers packs that is missing or an object.
    const Outcome format{"catalog_format", newerFormat};
    // Serials run from 1 to 9999123199. The largest unsigned 64-bit number is tried because a
    // careless conversion to a signed type would turn it into -1.
    const Outcome serial{"catalog_format", noSerial};
    // An expiry needs a date, a time and a zone, and must exist in the calendar: 31 February and
    // hour 24 are refused, not rolled over to the next day.
    const Outcome expiry{"catalog_format", noExpiry};
    // The minimum is required and has up to four numeric parts. The address must begin with
    // lower-case https and name a host. The latest version may be absent, but null or text that is
    // no version is refused.
    const Outcome version{"catalog_format", noVersionInfo};
    // The current time is 2027-01-01T00:00:00Z, with 24 hours of tolerance at both ends, limits
    // included. An expiry 24 hours ago passes and one second more fails; 25 hours ago is 23:00 on
    // December 30, the day in the sentence. Ahead, 400 days lead to February 5, 2028, and 25 more
    // hours to 01:00 on February 6, which is refused, while 24 more hours still pass.
    const Case cases[] = {
        {"unchanged", [](nlohmann::json&) {}, std::nullopt},
        {"format 2", set("format", 2), format},
        {"format true", set("format", true), format},
        {"format \"1\"", set("format", "1"), format},
        {"format 1.5", set("format", 1.5), format},
        {"format 1.0", set("format", 1.0), format},
        {"format missing", drop("format"), format},
        {"packs missing", drop("packs"), format},
        {"packs an object", set("packs", nlohmann::json::object()), format},
        {"serial missing", drop("serial"), serial},
        {"serial 0", set("serial", 0), serial},
        {"serial -1", set("serial", -1), serial},
        {"serial 1.5", set("serial", 1.5), serial},
        {"serial \"5\"", set("serial", "5"), serial},
        {"serial true", set("serial", true), serial},
        {"serial 9999123200", set("serial", 9'999'123'200LL), serial},
        {"serial 18446744073709551615", set("serial", 18'446'744'073'709'551'615ULL), serial},
        {"serial 9999123199", set("serial", 9'999'123'199LL), std::nullopt},
        {"serial 1", set("serial", 1), std::nullopt},
        {"expires missing", drop("expires"), expiry},
        {"expires a number", set("expires", 1'800'000'000), expiry},
        {"expires a date without time", set("expires", "2027-01-01"), expiry},
        {"expires without zone", set("expires", "2027-02-01T00:00:00"), expiry},
        {"expires with a space", set("expires", "2027-02-01 00:00:00Z"), expiry},
        {"expires 31 February", set("expires", "2027-02-31T00:00:00Z"), expiry},
        {"expires hour 24", set("expires", "2027-02-01T24:00:00Z"), expiry},
        {"expires with an empty fraction", set("expires", "2027-02-01T00:00:00.Z"), expiry},
        {"expires with fraction", set("expires", "2027-01-01T00:00:00.5Z"), std::nullopt},
        {"expires with offset", set("expires", "2027-01-01T02:00:00+02:00"), std::nullopt},
        {"expires 25 hours ago",
         set("expires", expiresAt(-hours(25))),
         Outcome{"catalog_expired",
                 "The song list expired on December 30, 2026. Downloads are off until Quendal publishes a new list. "
                 "Songs you already have and packs you add from your Mac are not affected."}},
        {"expires 23 hours ago", set("expires", expiresAt(-hours(23))), std::nullopt},
        {"expired exactly 24 hours ago", set("expires", expiresAt(-hours(24))), std::nullopt},
        {"expired 24 hours and 1 second ago", set("expires", expiresAt(-hours(24) - seconds(1))),
         Outcome{"catalog_expired",
                 "The song list expired on December 30, 2026. Downloads are off until Quendal publishes a new list. "
                 "Songs you already have and packs you add from your Mac are not affected."}},
        {"expires 400 days 25 hours ahead",
         set("expires", expiresAt(days(400) + hours(25))),
         Outcome{"catalog_format",
                 "The song list is marked valid until February 6, 2028, more than 400 days from today, which Kelvane "
                 "does not accept. If the date on this Mac is wrong, correct it and try again."}},
        {"expires 400 days 23 hours ahead", set("expires", expiresAt(days(400) + hours(23))), std::nullopt},
        {"expires exactly 400 days 24 hours ahead", set("expires", expiresAt(days(400) + hours(24))), std::nullopt},
        {"expires 399 days ahead", set("expires", expiresAt(days(399))), std::nullopt},
        {"expires in the year 9999", set("expires", "9999-12-31T23:59:59Z"),
         Outcome{"catalog_format",
                 "The song list is marked valid until December 31, 9999, more than 400 days from today, which Kelvane "
                 "does not accept. If the date on this Mac is wrong, correct it and try again."}},
        {"expires in the year 1", set("expires", "0001-01-01T00:00:00.5Z"),
         Outcome{"catalog_expired",
                 "The song list expired on January 1, 0001. Downloads are off until Quendal publishes a new list. "
                 "Songs you already have and packs you add from your Mac are not affected."}},
        {"kelvane missing", drop("kelvane"), version},
        {"kelvane a text", set("kelvane", "0.1"), version},
        {"min missing", [](nlohmann::json& r) { r["kelvane"].erase("min"); }, version},
        {"min a number", kelvane("min", 0.1), version},
        {"min of five parts", kelvane("min", "0.1.0.0.1"), version},
        {"min with a letter", kelvane("min", "0.1a"), version},
        {"min of seven digits", kelvane("min", "1234567"), version},
        {"min with an empty part", kelvane("min", "0..1"), version},
        {"min with a line break", kelvane("min", "0.1\n"), version},
        {"min 0.1.0.0", kelvane("min", "0.1.0.0"), std::nullopt},
        {"min 0.0.9", kelvane("min", "0.0.9"), std::nullopt},
        {"url http", kelvane("url", "http://kelvane.example/update"), version},
        {"url HTTPS", kelvane("url", "HTTPS://kelvane.example/update"), version},
        {"url without host", kelvane("url", "https:/update"), version},
        {"url with an empty host", kelvane("url", "https:///update"), version},
        {"url relative", kelvane("url", "/update"), version},
        {"url with a space", kelvane("url", "https://kelvane.example/up date"), version},
        {"url missing", [](nlohmann::json& r) { r["kelvane"].erase("url"); }, version},
        {"latest a number", kelvane("latest", 2), version},
        {"latest null", kelvane("latest", nullptr), version},
        {"latest not a version", kelvane("latest", "soon"), version},
        {"latest missing", [](nlohmann::json& r) { r["kelvane"].erase("latest"); }, std::nullopt},
        {"min 0.2",
         kelvane("min", "0.2"),
         Outcome{"kelvane_outdated",
                 "Please update Kelvane. The song list needs version 0.2 or newer; this is version 0.1.0. Get the new "
                 "version at https://kelvane.example/update",
                 "https://kelvane.example/update"}},
        {"min 0.1.1", kelvane("min", "0.1.1"),
         Outcome{"kelvane_outdated",
                 "Please update Kelvane. The song list needs version 0.1.1 or newer; this is version 0.1.0. Get the "
                 "new version at https://kelvane.example/update",
                 "https://kelvane.example/update"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from a fresh good list and an empty store, so its one change is the only
        // possible cause of the result.
        nlohmann::json root = test::goodRoot();
        c.change(root);
        MemoryTrustStore store;
        const auto outcome = run(root, store);
        // Stops at the first row whose verdict is wrong, which also guarantees that the expected
        // Outcome exists when it is read below.
        ASSERT_EQ(outcome.has_value(), c.expected.has_value()) << (outcome ? outcome->message : "accepted");
        if (outcome) {
            EXPECT_EQ(outcome->code, c.expected->code);
            EXPECT_EQ(outcome->message, c.expected->message);
            EXPECT_EQ(outcome->url, c.expected->url);
        }
        EXPECT_EQ(store.saves, 0);
    }
}

TEST_F(Verify, SignatureAndSizeComeFirst) {
    const std::string body = test::bodyOf(test::goodRoot());
    const std::string signature = keys.primary.sign(body);
    // A store whose settings cannot be read. Rows that use it and still expect a signature or size
    // refusal prove that those checks come before the state; had the state been read first, the
    // code would be catalog_state.
    MemoryTrustStore unreadable({}, false);
    MemoryTrustStore fine;
    struct Case {
        const char* what;
        std::string body;
        std::string signature;
        CatalogTrustStore* store;
        std::string code;
        std::string message;
    };
    std::string flipped = body;
    // Changes a single bit of the body while the signature stays that of the original text.
    flipped[10] ^= 0x01;
    const std::string garbage = "this is not JSON at all";
    // One byte above 1 MiB. Its row signs it with the primary key, so only the size can be the
    // reason for the refusal.
    const std::string big(1'048'577, ' ');
    std::string exactly(1'048'576, ' ');
    // Valid JSON, but nested far deeper than any catalogue entry.
    const std::string deep = "{\"deep\": " + std::string(200'000, '[') + std::string(200'000, ']') + ", " + body.substr(1);
    // Unparseable text gets notAForm only when its signature is right; with a wrong one, the
    // signature is reported, so unsigned text is not parsed first. The deep row has 400,000
    // brackets, which stay below 1 MiB, so the size check lets it through. It must then be refused
    // as a form error without the nesting exhausting the stack.
    const Case cases[] = {
        {"63 bytes, unreadable settings", body, signature.substr(0, 63), &unreadable, "catalog_unverified",
         unverifiedText("the signature has 63 bytes instead of 64")},
        {"65 bytes", body, signature + "x", &fine, "catalog_unverified",
         unverifiedText("the signature has 65 bytes instead of 64")},
        {"empty signature", body, "", &unreadable, "catalog_unverified",
         unverifiedText("the signature has 0 bytes instead of 64")},
        {"body over 1 MiB before the state", big, keys.primary.sign(big), &unreadable, "catalog_invalid",
         "The song catalogue is larger than 1 MiB."},
        {"unreadable settings before the signature", body, std::string(64, 'x'), &unreadable, "catalog_state",
         stateText("the settings of this app cannot be read")},
        {"one flipped bit", flipped, signature, &fine, "catalog_unverified",
         unverifiedText("the signature does not match")},
        {"garbage with a wrong signature", garbage, signature, &fine, "catalog_unverified",
         unverifiedText("the signature does not match")},
        {"garbage signed", garbage, keys.primary.sign(garbage), &fine, "catalog_format", notAForm},
        {"a JSON array signed", "[1]", keys.primary.sign("[1]"), &fine, "catalog_format", notAForm},
        {"JSON with trailing bytes", body + "x", keys.primary.sign(body + "x"), &fine, "catalog_format", notAForm},
        {"nested 200,000 levels deep", deep, keys.primary.sign(deep), &fine, "catalog_format", notAForm},
        {"exactly 1 MiB passes the size check", exactly, keys.primary.sign(exactly), &fine, "catalog_format",
         notAForm},
        {"a foreign key", body, test::SigningKey().sign(body), &fine, "catalog_unverified",
         unverifiedText("the signature does not match")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto outcome = runBody(c.body, c.signature, *c.store);
        // Every row expects a refusal, so an accepted body ends the test here, before the Outcome
        // is read.
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->code, c.code);
        EXPECT_EQ(outcome->message, c.message);
        EXPECT_FALSE(outcome->url);
    }
}

TEST_F(Verify, TrustStateDecidesReplayAndFloor) {
    const nlohmann::json root = test::goodRoot(5);
    const std::string body = test::bodyOf(root);
    const std::string sha = CatalogTrust::sha256Hex(body);
    // Has the 64 digits of a real digest, so the record is well formed and differs only in its
    // value.
    const std::string otherSha(64, 'a');
    // Builds a stored record in the form that the checked code itself defines, a serial with its
    // digest, so these rows do not depend on the layout.
    const auto record = [](std::int64_t serial, const std::string& sha256) {
        return CatalogTrust::recordValue(TrustRecord{serial, sha256});
    };
    struct Case {
        const char* what;
        TrustValues values;
        const test::SigningKey* by;
        std::optional<Outcome> expected;
    };
    // The list under test has serial 5, so a stored 6 makes it the older one.
    const Outcome older{"catalog_rollback",
                        "The server sent an older song list (number 5) than this Mac has already used (number 6), so "
                        "it was not used."};
    // With equal serials the digest decides, so a number cannot be used again for other content.
    const Outcome different{"catalog_rollback",
                            "The server sent a different song list under a number this Mac has already used (5), so "
                            "it was not used."};
    // The floor applies before a key is chosen, so a bad one refuses lists from the primary,
    // backup and test keys alike.
    const Outcome badFloor{"catalog_state", stateText("catalogKeyFloor is not a whole number")};
    // A bad record, unlike a bad floor, blocks only the key it belongs to.
    const Outcome badKey0{"catalog_state", stateText("catalogAcceptedKey0 is not a serial number with its SHA-256")};
    const Outcome noMatch{"catalog_unverified", unverifiedText("the signature does not match")};
    // The table points to the keys of the fixture, which outlive it.
    const auto* primary = &keys.primary;
    const auto* backup = &keys.backup;
    const auto* testKey = &keys.testKey;
    // For serial 5, a stored 4 passes, a stored 6 is refused and a stored 5 passes only with the
    // same digest, so the same list can be loaded again. Records of other keys do not count. The
    // floor is an integer from 0 to 1000, and production keys with a lower index are left out:
    // with floor 1 a correct primary signature matches nothing, while the backup still passes. The
    // test key passes even at 1000.
    const Case cases[] = {
        {"empty state", {}, primary, std::nullopt},
        {"higher stored serial", {{"catalogAcceptedKey0", record(6, sha)}}, primary, older},
        {"same serial, other SHA-256", {{"catalogAcceptedKey0", record(5, otherSha)}}, primary, different},
        {"same serial, same SHA-256", {{"catalogAcceptedKey0", record(5, sha)}}, primary, std::nullopt},
        {"lower stored serial", {{"catalogAcceptedKey0", record(4, otherSha)}}, primary, std::nullopt},
        {"another key's record does not matter", {{"catalogAcceptedKey1", record(9, otherSha)}}, primary,
         std::nullopt},
        {"backup's own record", {{"catalogAcceptedKey1", record(9, otherSha)}}, backup,
         Outcome{"catalog_rollback",
                 "The server sent an older song list (number 5) than this Mac has already used (number 9), so it "
                 "was not used."}},
        {"test key's own record", {{"catalogTestAccepted", record(6, sha)}}, testKey, older},
        {"floor 1 retires the primary key", {{"catalogKeyFloor", PlistValue(std::int64_t{1})}}, primary, noMatch},
        {"floor 1 keeps the backup key", {{"catalogKeyFloor", PlistValue(std::int64_t{1})}}, backup, std::nullopt},
        {"floor 1000", {{"catalogKeyFloor", PlistValue(std::int64_t{1000})}}, testKey, std::nullopt},
        {"floor 0", {{"catalogKeyFloor", PlistValue(std::int64_t{0})}}, primary, std::nullopt},
        {"floor text", {{"catalogKeyFloor", PlistValue("1")}}, primary, badFloor},
        {"floor text, backup", {{"catalogKeyFloor", PlistValue("1")}}, backup, badFloor},
        {"floor boolean", {{"catalogKeyFloor", PlistValue(true)}}, backup, badFloor},
        {"floor 1.5", {{"catalogKeyFloor", PlistValue(1.5)}}, primary, badFloor},
        {"floor 1.0", {{"catalogKeyFloor", PlistValue(1.0)}}, backup, badFloor},
        {"floor -1", {{"catalogKeyFloor", PlistValue(std::int64_t{-1})}}, primary, badFloor},
        {"floor 1001", {{"catalogKeyFloor", PlistValue(std::int64_t{1001})}}, backup, badFloor},
        {"floor dictionary", {{"catalogKeyFloor", PlistValue(PlistValue::Dictionary{})}}, testKey, badFloor},
        {"damaged key 0 record blocks key 0",
         {{"catalogAcceptedKey0", PlistValue("5")}},
         primary,
         badKey0},
        {"damaged key 0 record does not block key 1", {{"catalogAcceptedKey0", PlistValue("5")}}, backup,
         std::nullopt},
        {"the old single record is ignored", {{"catalogAccepted", record(99, sha)}}, primary, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryTrustStore store(c.values);
        const auto outcome = runBody(body, c.by->sign(body), store);
        ASSERT_EQ(outcome.has_value(), c.expected.has_value()) << (outcome ? outcome->message : "accepted");
        if (outcome) {
            EXPECT_EQ(outcome->code, c.expected->code);
            EXPECT_EQ(outcome->message, c.expected->message);
        }
        // Holds for accepted rows too: passing the checks does not record the new serial.
        EXPECT_EQ(store.values, c.values);
        EXPECT_EQ(store.saves, 0);
    }
}

TEST_F(Verify, OwnVersionThatIsNoVersionCountsAsZero) {
    MemoryTrustStore store;
    nlohmann::json root = test::goodRoot();
    // "dev" cannot be split into version parts and counts as zero, so a minimum of 0.0.0 is met
    // and the list is accepted.
    root["kelvane"]["min"] = "0.0.0";
    std::string body = test::bodyOf(root);
    EXPECT_FALSE(runBody(body, keys.primary.sign(body), store, "dev"));
    // The smallest step above zero is already too new for such a build.
    root["kelvane"]["min"] = "0.0.1";
    body = test::bodyOf(root);
    const auto outcome = runBody(body, keys.primary.sign(body), store, "dev");
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->code, "kelvane_outdated");
    // The comparison uses zero, but the sentence shows the version as it was given.
    EXPECT_NE(outcome->message.find("this is version dev."), std::string::npos);
}

TEST(Versions, PartsAndComparison) {
    EXPECT_EQ(CatalogTrust::versionParts("0.1.0"), (std::vector<std::int64_t>{0, 1, 0}));
    EXPECT_EQ(CatalogTrust::versionParts("999999.0.0.7"), (std::vector<std::int64_t>{999999, 0, 0, 7}));
    // A version has one to four parts of one to six digits each, with no empty part, sign, space
    // or letter. The digit limit keeps each part far below the range of its 64-bit type.
    for (const char* bad : {"", ".", "1.", ".1", "1..2", "1.2.3.4.5", "1a", "-1", "1 ", " 1", "1234567", "v1"})
        EXPECT_FALSE(CatalogTrust::versionParts(bad)) << bad;
    struct Case {
        std::vector<std::int64_t> a, b;
        int expected;
    };
    // Parts are compared as numbers from the left, so 1.10 is above 1.9. Missing parts count as
    // zero, which makes 0.1 equal to 0.1.0 and an empty list equal to 0.
    const Case cases[] = {
        {{1, 10}, {1, 9}, 1},  {{0, 1}, {0, 1, 0}, 0}, {{}, {0}, 0},       {{}, {}, 0},
        {{0, 9}, {0, 10}, -1}, {{2}, {1, 99, 99}, 1},  {{0, 1, 0, 1}, {0, 1}, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CatalogTrust::compareVersions(c.a, c.b), c.expected);
        // Swapping the sides must flip the sign, so each row tests both directions.
        EXPECT_EQ(CatalogTrust::compareVersions(c.b, c.a), -c.expected);
    }
}

TEST(Dates, ParsingAndFormatting) {
    struct Case {
        const char* text;
        std::optional<std::string> utc;  // internetDate of the result
    };
    // An offset is subtracted to reach UTC: 01:30 at +01:30 is 00:00Z, and 23:00 at -01:00 on
    // December 31 is midnight of the new year. Fields have a fixed width, seconds are required,
    // the offset needs its colon, and nothing may stand before or after the text. February 29
    // depends on the year, so 2028 passes and 2027 does not.
    const Case cases[] = {
        {"2027-01-01T00:00:00Z", "2027-01-01T00:00:00Z"},
        {"2027-01-01t00:00:00z", "2027-01-01T00:00:00Z"},
        {"2027-01-01T00:00:00.999Z", "2027-01-01T00:00:00Z"},
        {"2027-01-01T00:00:00.1234567890123Z", "2027-01-01T00:00:00Z"},
        {"2027-01-01T01:30:00+01:30", "2027-01-01T00:00:00Z"},
        {"2026-12-31T23:00:00-01:00", "2027-01-01T00:00:00Z"},
        {"2028-02-29T12:00:00Z", "2028-02-29T12:00:00Z"},
        {"2027-02-29T12:00:00Z", std::nullopt},
        {"2027-13-01T00:00:00Z", std::nullopt},
        {"2027-00-01T00:00:00Z", std::nullopt},
        {"2027-01-00T00:00:00Z", std::nullopt},
        {"2027-01-01T00:60:00Z", std::nullopt},
        {"2027-01-01T00:00:61Z", std::nullopt},
        {"2027-01-01T00:00:00+24:00", std::nullopt},
        {"2027-01-01T00:00:00+0100", std::nullopt},
        {"2027-1-01T00:00:00Z", std::nullopt},
        {"27-01-01T00:00:00Z", std::nullopt},
        {"2027-01-01T00:00Z", std::nullopt},
        {"2027-01-01T00:00:00Z ", std::nullopt},
        {" 2027-01-01T00:00:00Z", std::nullopt},
        {"2027-01-01", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto date = CatalogTrust::parseDate(c.text);
        ASSERT_EQ(date.has_value(), c.utc.has_value());
        if (date) {
            // internetDate writes whole seconds, so .999 disappears from the text and is not
            // rounded up.
            EXPECT_EQ(CatalogTrust::internetDate(*date), *c.utc);
        }
    }
    const auto fraction = CatalogTrust::parseDate("2027-01-01T00:00:00.5Z");
    ASSERT_TRUE(fraction);
    // The parsed value itself keeps the fraction: half a second after the fixed test time.
    EXPECT_EQ(*fraction - test::testNow(), milliseconds(500));

    // The day is taken in UTC, so 23:00 still belongs to January 5. For the same reason 00:30 at
    // +01:00 on March 1 is written as February 28 further down.
    EXPECT_EQ(CatalogTrust::day(sys_days(year(2027) / January / 5) + hours(23)), "January 5, 2027");
    EXPECT_EQ(CatalogTrust::day(sys_days(year(2026) / December / 31)), "December 31, 2026");
    EXPECT_EQ(CatalogTrust::day(*CatalogTrust::parseDate("2027-03-01T00:30:00+01:00")), "February 28, 2027");
    // "yyyy" writes at least four digits.
    EXPECT_EQ(CatalogTrust::day(*CatalogTrust::parseDate("0999-01-05T00:00:00Z")), "January 5, 0999");
    // A signed 64-bit count of nanoseconds from 1970 reaches back only to the year 1677, so a date
    // like this needs a time type with a coarser unit.
    EXPECT_EQ(CatalogTrust::day(*CatalogTrust::parseDate("0001-12-31T23:59:59Z")), "December 31, 0001");
}

TEST(Digest, Sha256Hex) {
    // Known answers for SHA-256. They also fix the spelling as 64 lower-case hex digits, the form
    // in which digests are stored and compared.
    EXPECT_EQ(CatalogTrust::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(CatalogTrust::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(JsonInteger, WhatCountsAsAWholeNumber) {
    struct Case {
        const char* json;
        std::optional<std::int64_t> value;
    };
    // The type of the number decides, not its value: 1.0 and 1e2 are whole, but the parser reads
    // them as floating point, so they are refused. Both ends of the signed 64-bit range pass, and
    // one above the maximum gives no value instead of wrapping round.
    const Case cases[] = {
        {"1", 1},
        {"-1", -1},
        {"0", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"1.0", std::nullopt},
        {"1.5", std::nullopt},
        {"1e2", std::nullopt},
        {"true", std::nullopt},
        {"\"1\"", std::nullopt},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto value = nlohmann::json::parse(c.json);
        EXPECT_EQ(CatalogTrust::jsonInteger(&value), c.value);
    }
    // A null pointer stands for an absent field and gives no value. The cast is needed because the
    // function also takes PlistValue pointers, so a bare nullptr would not say which is meant.
    EXPECT_FALSE(CatalogTrust::jsonInteger(static_cast<const nlohmann::json*>(nullptr)));
    // The same rule for values from the settings: a real 7.0, a boolean and the text "7" are not
    // integers, which is what makes a stored floor of 1.0 or true count as damaged.
    const PlistValue integer(std::int64_t{7}), real(7.0), boolean(true), text("7");
    EXPECT_EQ(CatalogTrust::jsonInteger(&integer), 7);
    EXPECT_FALSE(CatalogTrust::jsonInteger(&real));
    EXPECT_FALSE(CatalogTrust::jsonInteger(&boolean));
    EXPECT_FALSE(CatalogTrust::jsonInteger(&text));
}

}  // namespace

/*
 * Checks what CatalogTrust remembers between catalogues: the accepted serial and SHA-256 of a key,
 * and the floor below which production keys no longer count. The commit tests feed hand-made
 * verification results into a store and look at its values, the number of saves and the log.
 * Further tests read single records back and describe the whole state. The last one runs verify
 * and commit in turn on one store, so that what one catalogue leaves behind decides about the
 * next.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "catalog/CatalogTrust.h"
#include "catalog/trust/Signing.h"
#include "core/Log.h"
#include "support/TestSupport.h"

namespace {

using Signer = VerifiedCatalog::Signer;

// Fills in only the signer, serial and checksum. No signature is made, so commit is tested apart
// from verify; another shaDigit stands for a catalogue with other content.
VerifiedCatalog accepted(Signer signer, std::int64_t serial, char shaDigit = 'a') {
    VerifiedCatalog verified;
    verified.signer = signer;
    verified.serial = serial;
    verified.sha256 = std::string(64, shaDigit);
    return verified;
}

// Uses recordValue, so a test can seed a store with a record or compare what commit stored as one
// value.
PlistValue record(std::int64_t serial, char shaDigit = 'a') {
    return CatalogTrust::recordValue(TrustRecord{serial, std::string(64, shaDigit)});
}

// The parameter type turns literals such as 5 into 64-bit integers. Rows that need a real, a
// boolean or a text call PlistValue directly.
PlistValue integer(std::int64_t value) { return PlistValue(value); }

// The texts of the log lines written so far (timestamps removed).
std::vector<std::string> logTexts() {
    // Lines may still be waiting to be written, so the flush has to come before the file is read.
    Log::flush();
    std::vector<std::string> texts;
    std::istringstream lines(test::readFile(Log::filePath()));
    // Cuts the line after its first space. A line without a space stays whole, because npos + 1
    // wraps round to 0.
    for (std::string line; std::getline(lines, line);) texts.push_back(line.substr(line.find(' ') + 1));
    return texts;
}

// A store whose writes fail.
class FailingStore final : public CatalogTrustStore {
public:
    std::optional<TrustValues> load() override { return values; }
    // Leaves values as they are and counts the call, so a test can tell a failed write from one
    // that was not tried.
    bool save(const TrustValues&) override {
        ++attempts;
        return false;
    }
    TrustValues values;
    int attempts = 0;
};

class Commit : public ::testing::Test {
protected:
    test::ScopedHome home;
    // TearDown runs before the members are destroyed, so pending log lines are written while the
    // scoped home still exists.
    void TearDown() override { Log::flush(); }
};

// A true result means that nothing went wrong, not that something was stored: the repeated and the
// older catalogue both return true while saves stays at 1.
TEST_F(Commit, WhatIsSavedAndHowOften) {
    MemoryTrustStore store;
    EXPECT_TRUE(CatalogTrust::commit(accepted(Signer::production(0), 5), store));
    EXPECT_EQ(store.saves, 1);
    EXPECT_EQ(store.values, (TrustValues{{"catalogAcceptedKey0", record(5)}}));

    // The same catalogue again: nothing changed, nothing saved.
    EXPECT_TRUE(CatalogTrust::commit(accepted(Signer::production(0), 5), store));
    EXPECT_EQ(store.saves, 1);

    // An older serial never lowers the stored one.
    EXPECT_TRUE(CatalogTrust::commit(accepted(Signer::production(0), 4, 'b'), store));
    EXPECT_EQ(store.saves, 1);
    EXPECT_EQ(store.values, (TrustValues{{"catalogAcceptedKey0", record(5)}}));

    // A newer one replaces the record as one value.
    EXPECT_TRUE(CatalogTrust::commit(accepted(Signer::production(0), 6, 'c'), store));
    EXPECT_EQ(store.saves, 2);
    EXPECT_EQ(store.values, (TrustValues{{"catalogAcceptedKey0", record(6, 'c')}}));
    // Key 0 cannot raise a floor of 0, so none of these commits has anything to log.
    EXPECT_TRUE(logTexts().empty());
}

TEST_F(Commit, BackupKeyRaisesTheFloorInTheSameSave) {
    MemoryTrustStore store;
    // The record and the new floor must arrive in one save. With two, a failure in between could
    // store the record of key 1 and leave key 0 accepted.
    EXPECT_TRUE(CatalogTrust::commit(accepted(Signer::production(1), 3), store));
    EXPECT_EQ(store.saves, 1);
    EXPECT_EQ(store.values, (TrustValues{{"catalogAcceptedKey1", record(3)}, {"catalogKeyFloor", integer(1)}}));
    EXPECT_EQ(logTexts(),
              (std::vector<std::string>{"catalogue: signed with key 1; keys below 1 are no longer trusted on this Mac"}));

    // The primary key, revoked meanwhile: logged, nothing saved, true.
    EXPECT_TRUE(CatalogTrust::commit(accepted(Signer::production(0), 99), store));
    // The high serial 99 does not help, because key 0 lies below the floor of 1.
    EXPECT_EQ(store.saves, 1);
    EXPECT_EQ(logTexts().back(), "catalogue: key 0 was revoked meanwhile (keyFloor 1), trust state not updated");
}

TEST_F(Commit, TestKeyNeverMovesTheFloor) {
    // The floor is stored as 0 beforehand to show that it is kept as it is. The test key gets a
    // record of its own beside it.
    MemoryTrustStore store({{"catalogKeyFloor", integer(0)}});
    EXPECT_TRUE(CatalogTrust::commit(accepted(Signer::test(), 8), store));
    EXPECT_EQ(store.values, (TrustValues{{"catalogKeyFloor", integer(0)}, {"catalogTestAccepted", record(8)}}));
    EXPECT_EQ(store.saves, 1);
}

// A damaged floor stops production and test signers alike, even though the test key does not use
// it. A damaged record stops the signer it belongs to. In these cases commit returns false and
// does not call save, so the damaged value is not replaced by a fresh record.
TEST_F(Commit, DamagedOrUnreadableStateIsLeftAlone) {
    struct Case {
        const char* what;
        TrustValues values;
        bool readable;
        Signer signer;
        bool result;
    };
    const Case cases[] = {
        {"unreadable", {}, false, Signer::production(0), false},
        {"floor a text", {{"catalogKeyFloor", PlistValue("0")}}, true, Signer::production(0), false},
        {"floor 1.5", {{"catalogKeyFloor", PlistValue(1.5)}}, true, Signer::production(1), false},
        {"floor 1001", {{"catalogKeyFloor", integer(1001)}}, true, Signer::test(), false},
        {"own record damaged", {{"catalogAcceptedKey0", PlistValue("x")}}, true, Signer::production(0), false},
        {"own test record damaged", {{"catalogTestAccepted", integer(5)}}, true, Signer::test(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryTrustStore store(c.values, c.readable);
        EXPECT_EQ(CatalogTrust::commit(accepted(c.signer, 5), store), c.result);
        EXPECT_EQ(store.saves, 0);
        EXPECT_EQ(store.values, c.values);
        // The cases share one log, so only its last line belongs to the current case.
        EXPECT_EQ(logTexts().back(), "catalogue: trust state damaged, not updated");
    }

    // Another key's damaged record blocks nothing and is kept as it is.
    MemoryTrustStore store({{"catalogAcceptedKey0", PlistValue("x")}});
    EXPECT_TRUE(CatalogTrust::commit(accepted(Signer::production(1), 5), store));
    EXPECT_EQ(store.values, (TrustValues{{"catalogAcceptedKey0", PlistValue("x")},
                                         {"catalogAcceptedKey1", record(5)},
                                         {"catalogKeyFloor", integer(1)}}));
}

TEST_F(Commit, AFailedSaveIsNotReportedAsSuccess) {
    FailingStore store;
    // Key 1 would raise the floor from 0 to 1, which normally logs a line. That line has to wait
    // for the result of the save, or the log would report a change that did not happen.
    EXPECT_FALSE(CatalogTrust::commit(accepted(Signer::production(1), 5), store));
    EXPECT_EQ(store.attempts, 1);
    // The floor line is not written for a floor that was never stored.
    EXPECT_EQ(logTexts(), (std::vector<std::string>{"catalogue: trust state could not be saved, not updated"}));
    // Nothing to save: no write is tried, and nothing failed.
    store.values = {{"catalogAcceptedKey1", record(5)}, {"catalogKeyFloor", integer(1)}};
    EXPECT_TRUE(CatalogTrust::commit(accepted(Signer::production(1), 5), store));
    EXPECT_EQ(store.attempts, 1);
}

// A record counts only as a dictionary with an integer serial from 1 to 9999123199 and a sha256
// text of 64 lower-case hex digits. The kinds are strict: 5.0 and true are not integers, and the
// right digits stored as data are not a text. Upper case is refused here, although a pack entry
// may use it for its checksum.
TEST(StoredValues, RecordDamageRules) {
    const std::string sha(64, 'f');
    struct Case {
        const char* what;
        PlistValue value;
        std::optional<TrustRecord> expected;  // nothing: damaged
    };
    const Case cases[] = {
        {"good", PlistValue::Dictionary{{"serial", integer(5)}, {"sha256", PlistValue(sha)}}, TrustRecord{5, sha}},
        {"highest serial", PlistValue::Dictionary{{"serial", integer(9'999'123'199)}, {"sha256", PlistValue(sha)}},
         TrustRecord{9'999'123'199, sha}},
        {"extra entries are tolerated",
         PlistValue::Dictionary{{"serial", integer(5)}, {"sha256", PlistValue(sha)}, {"note", PlistValue("x")}},
         TrustRecord{5, sha}},
        {"serial without sha256", PlistValue::Dictionary{{"serial", integer(5)}}, std::nullopt},
        {"sha256 alone", PlistValue::Dictionary{{"sha256", PlistValue(sha)}}, std::nullopt},
        {"a text", PlistValue("5"), std::nullopt},
        {"a number", integer(5), std::nullopt},
        {"upper-case digit",
         PlistValue::Dictionary{{"serial", integer(5)}, {"sha256", PlistValue(std::string(63, 'f') + "F")}},
         std::nullopt},
        {"63 digits", PlistValue::Dictionary{{"serial", integer(5)}, {"sha256", PlistValue(std::string(63, 'f'))}},
         std::nullopt},
        {"fractional serial", PlistValue::Dictionary{{"serial", PlistValue(5.5)}, {"sha256", PlistValue(sha)}},
         std::nullopt},
        {"real serial 5.0", PlistValue::Dictionary{{"serial", PlistValue(5.0)}, {"sha256", PlistValue(sha)}},
         std::nullopt},
        {"boolean serial", PlistValue::Dictionary{{"serial", PlistValue(true)}, {"sha256", PlistValue(sha)}},
         std::nullopt},
        {"serial 0", PlistValue::Dictionary{{"serial", integer(0)}, {"sha256", PlistValue(sha)}}, std::nullopt},
        {"serial too high",
         PlistValue::Dictionary{{"serial", integer(9'999'123'200)}, {"sha256", PlistValue(sha)}}, std::nullopt},
        {"sha256 as data",
         PlistValue::Dictionary{{"serial", integer(5)}, {"sha256", PlistValue(PlistValue::Data{sha})}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The value is stored under the name for key 1, so the lookups for key 0 and the test key
        // at the end of the loop find no entry, damaged or not.
        const TrustValues values{{"catalogAcceptedKey1", c.value}};
        if (c.expected) {
            EXPECT_EQ(CatalogTrust::storedRecord(values, Signer::production(1)), c.expected);
        } else {
            // Damage must throw, while an absent record returns nothing. If both returned nothing,
            // a damaged record would look like a key that has not signed anything yet.
            try {
                CatalogTrust::storedRecord(values, Signer::production(1));
                ADD_FAILURE() << "accepted";
            } catch (const KelvaneError& error) {
                EXPECT_EQ(error.code(), "catalog_state");
                EXPECT_NE(error.message().find("(catalogAcceptedKey1 is not a serial number with its SHA-256)"),
                          std::string::npos);
            }
        }
        // Only the signer's own record is read.
        EXPECT_FALSE(CatalogTrust::storedRecord(values, Signer::production(0)));
        EXPECT_FALSE(CatalogTrust::storedRecord(values, Signer::test()));
    }
    // The position is appended without padding, and the test key has a fixed name outside that
    // numbering.
    EXPECT_EQ(CatalogTrust::recordKey(Signer::production(0)), "catalogAcceptedKey0");
    EXPECT_EQ(CatalogTrust::recordKey(Signer::production(12)), "catalogAcceptedKey12");
    EXPECT_EQ(CatalogTrust::recordKey(Signer::test()), "catalogTestAccepted");
}

// An absent value is shown as 0, a damaged one as the word damaged, and a store that cannot be
// read as unreadable in all four places. Damage is judged value by value: in the last row the
// primary and test serials still show 0 beside a damaged floor.
TEST(Describe, TheFourKeys) {
    struct Case {
        const char* what;
        TrustValues values;
        bool readable;
        nlohmann::json expected;
    };
    const Case cases[] = {
        {"unreadable",
         {{"catalogKeyFloor", integer(1)}},
         false,
         {{"key_floor", "unreadable"},
          {"stored_serial_primary", "unreadable"},
          {"stored_serial_backup", "unreadable"},
          {"stored_test_serial", "unreadable"}}},
        {"empty",
         {},
         true,
         {{"key_floor", 0}, {"stored_serial_primary", 0}, {"stored_serial_backup", 0}, {"stored_test_serial", 0}}},
        {"filled",
         {{"catalogKeyFloor", integer(1)},
          {"catalogAcceptedKey0", record(4)},
          {"catalogAcceptedKey1", record(7)},
          {"catalogTestAccepted", record(2)}},
         true,
         {{"key_floor", 1}, {"stored_serial_primary", 4}, {"stored_serial_backup", 7}, {"stored_test_serial", 2}}},
        {"damaged",
         {{"catalogKeyFloor", PlistValue(true)}, {"catalogAcceptedKey1", PlistValue("7")}},
         true,
         {{"key_floor", "damaged"},
          {"stored_serial_primary", 0},
          {"stored_serial_backup", "damaged"},
          {"stored_test_serial", 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // In the first row the store holds a floor of 1, which must not show through when readable
        // is false.
        MemoryTrustStore store(c.values, c.readable);
        EXPECT_EQ(CatalogTrust::describe(store), c.expected);
    }
}

// The whole road: accept with the primary key, retire it with a backup-signed
// list, and from then on refuse what the primary key signs.
TEST(Retirement, ABackupSignedListRetiresThePrimaryKey) {
    test::ScopedHome home;
    const test::Keys keys;
    const CatalogKeyring keyring = keys.keyring();
    MemoryTrustStore store;
    // verify reads the floor and the records from the store and commit writes them, so the outcome
    // of a call depends on the calls before it. The body is kept in one string because the
    // signature holds for exactly those bytes. Its minimum version 0.1 is met by the 0.1.0 passed
    // here.
    const auto verifyAndCommit = [&](const test::SigningKey& by, std::int64_t serial) {
        const std::string body = test::bodyOf(test::goodRoot(serial));
        const VerifiedCatalog verified =
            CatalogTrust::verify(body, by.sign(body), keyring, store, test::testNow(), "0.1.0");
        return CatalogTrust::commit(verified, store);
    };
    EXPECT_TRUE(verifyAndCommit(keys.primary, 5));
    // Accepting key 1 moves the floor from 0 to 1. The record of key 0 stays in the store with
    // serial 5 but no longer helps that key.
    EXPECT_TRUE(verifyAndCommit(keys.backup, 6));
    EXPECT_EQ(CatalogTrust::describe(store),
              (nlohmann::json{{"key_floor", 1},
                              {"stored_serial_primary", 5},
                              {"stored_serial_backup", 6},
                              {"stored_test_serial", 0}}));
    // Serial 50 is above both stored serials, so age cannot be the reason for the refusal. The
    // search starts at key 1, which did not make this signature, and so the error is the one for a
    // signature that does not match.
    const std::string newer = test::bodyOf(test::goodRoot(50));
    try {
        CatalogTrust::verify(newer, keys.primary.sign(newer), keyring, store, test::testNow(), "0.1.0");
        ADD_FAILURE() << "the retired key was accepted";
    } catch (const KelvaneError& error) {
        EXPECT_EQ(error.code(), "catalog_unverified");
        EXPECT_NE(error.message().find("(the signature does not match)"), std::string::npos);
    }
    // The backup key's own replay rule now holds.
    const std::string older = test::bodyOf(test::goodRoot(5));
    // Serial 5 lies below the 6 stored for the backup key. The same body was accepted earlier
    // under the primary key, but the record of the key that signs now is the one that decides.
    try {
        CatalogTrust::verify(older, keys.backup.sign(older), keyring, store, test::testNow(), "0.1.0");
        ADD_FAILURE() << "an older list was accepted";
    } catch (const KelvaneError& error) {
        EXPECT_EQ(error.code(), "catalog_rollback");
    }
    // The flush has to come before home goes out of scope at the end of the test.
    Log::flush();
}

}  // namespace

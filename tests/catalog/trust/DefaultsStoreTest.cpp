/*
 * Checks the stored trust state of the catalogue against real settings files in a scoped home. The
 * tests prepare a file, commit accepted catalogues or read the state through a DefaultsTrustStore,
 * and then look at the stored values or the bytes on disk. The store and domain() share one
 * settings file, so a test can set up what the store reads and inspect what it wrote. A missing
 * file is an empty state, an unreadable one blocks commits, and a damaged value blocks its own
 * key, or both production keys when it is the floor. The last two tests commit from several
 * processes at once.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "catalog/CatalogTrust.h"
#include "catalog/trust/Signing.h"
#include "core/BuildSettings.h"
#include "core/ProgramSettings.h"
#include "core/Log.h"
#include "platform/Settings.h"
#include "support/PlistReaders.h"
#include "support/TestSupport.h"

namespace {

using Signer = VerifiedCatalog::Signer;

// Builds what commit() takes as a verified catalogue, with no signature involved. The hash is that
// of the serial's decimal text, so a test can work out the expected record from the number alone:
// serial 5 goes with sha256Hex("5").
VerifiedCatalog accepted(Signer signer, std::int64_t serial) {
    VerifiedCatalog verified;
    verified.signer = signer;
    verified.serial = serial;
    verified.sha256 = CatalogTrust::sha256Hex(std::to_string(serial));
    return verified;
}

Settings::Domain domain() { return programSettingsDomain(); }

class DefaultsStore : public ::testing::Test {
protected:
    test::ScopedHome home;
    // gtest calls TearDown before it destroys the fixture's members, so the log is flushed while
    // the scoped home is still in place.
    void TearDown() override { Log::flush(); }
};

TEST_F(DefaultsStore, CommitsGoIntoThePersistentDomain) {
    ASSERT_EQ(DefaultsTrustStore::domain(), std::string(BuildSettings::bundleIdentifier));
    DefaultsTrustStore store;
    EXPECT_EQ(store.load(), TrustValues{});  // no file yet: empty and readable
    EXPECT_FALSE(std::filesystem::exists(domain().filePath()));

    // An unrelated setting goes in first, to show that a commit merges its keys into the file and
    // does not replace the other values.
    ASSERT_TRUE(domain().save({{"tab", PlistValue("online")}}));
    EXPECT_TRUE(CatalogTrust::commit(accepted(Signer::production(0), 5), store));
    // Accepting a list of production key 1 also raises the key floor from 0 to 1. The record of
    // key 0 stays in the file beside the new one.
    EXPECT_TRUE(CatalogTrust::commit(accepted(Signer::production(1), 6), store));

    // Read back from the file itself, by a fresh reader.
    const Settings::Snapshot snapshot = domain().load();
    ASSERT_TRUE(snapshot.readable);
    const Settings::Values expected = {
        {"tab", PlistValue("online")},
        {"catalogKeyFloor", PlistValue(std::int64_t{1})},
        {"catalogAcceptedKey0", CatalogTrust::recordValue({5, CatalogTrust::sha256Hex("5")})},
        {"catalogAcceptedKey1", CatalogTrust::recordValue({6, CatalogTrust::sha256Hex("6")})},
    };
    // The whole map is compared, so a key that a commit added beyond these four would fail here as
    // well.
    EXPECT_EQ(snapshot.values, expected);
    // describe() reports 0 for a signer without a record, as for the test key here.
    EXPECT_EQ(CatalogTrust::describe(store), (nlohmann::json{{"key_floor", 1},
                                                             {"stored_serial_primary", 5},
                                                             {"stored_serial_backup", 6},
                                                             {"stored_test_serial", 0}}));
}

TEST_F(DefaultsStore, LaunchArgumentsNeverTakePart) {
    // Both values would spoil the state if the store looked at them: a floor of 7 lies above both
    // production keys, and a text is no valid record. The store still has to report an empty state
    // and accept serial 3.
    Settings::argumentDomain()["catalogKeyFloor"] = PlistValue(std::int64_t{7});
    Settings::argumentDomain()["catalogAcceptedKey0"] = PlistValue("damaged");
    DefaultsTrustStore store;
    EXPECT_EQ(store.load(), TrustValues{});
    EXPECT_EQ(CatalogTrust::describe(store)["key_floor"], 0);
    EXPECT_TRUE(CatalogTrust::commit(accepted(Signer::production(0), 3), store));
    EXPECT_EQ(CatalogTrust::describe(store)["stored_serial_primary"], 3);
    // The argument domain is not part of the fixture, so it is emptied by hand before the next
    // test. The checks above are EXPECTs, which do not leave the function when they fail, so this
    // line is still reached.
    Settings::argumentDomain().clear();
}

TEST_F(DefaultsStore, UnreadableSettingsAreNeverOverwritten) {
    std::filesystem::create_directories(std::filesystem::path(domain().filePath()).parent_path());
    test::writeFile(domain().filePath(), "this is no property list");
    DefaultsTrustStore store;
    // load() gives no value at all here, while a missing file gives empty TrustValues. Callers
    // need that difference: an empty state may be written to, an unreadable one may not.
    EXPECT_FALSE(store.load());
    EXPECT_EQ(CatalogTrust::describe(store)["key_floor"], "unreadable");
    EXPECT_FALSE(CatalogTrust::commit(accepted(Signer::production(0), 5), store));
    EXPECT_EQ(test::readFile(domain().filePath()), "this is no property list");
    // The store refuses by itself too, so the protection does not depend on a caller going through
    // commit().
    EXPECT_FALSE(store.save({{"catalogKeyFloor", PlistValue(std::int64_t{1})}}));

    MemoryTrustStore memory;
    try {
        // The signature has the right length of 64 bytes, but it is just a run of one letter. The
        // expected code is still catalog_state, so the unreadable state is what gets reported and
        // not the bad signature.
        CatalogTrust::verify("{}", std::string(64, 's'), test::Keys().keyring(), store, test::testNow(), "0.1.0");
        ADD_FAILURE() << "verified";
    } catch (const KelvaneError& error) {
        EXPECT_EQ(error.code(), "catalog_state");
        EXPECT_NE(error.message().find("(the settings of this app cannot be read)"), std::string::npos);
    }
}

TEST_F(DefaultsStore, DamagedValuesInTheFileBlockTheirKey) {
    // The serial is stored as the real number 5.0 and there is no sha256, so the record is
    // damaged. The floor of 0 is a valid value and blocks nothing.
    ASSERT_TRUE(domain().save({{"catalogAcceptedKey0", PlistValue(PlistValue::Dictionary{{"serial", PlistValue(5.0)}})},
                               {"catalogKeyFloor", PlistValue(std::int64_t{0})}}));
    DefaultsTrustStore store;
    // Serial 9 is higher than the 5 in the file, yet it is refused: a damaged record gives nothing
    // to compare with, and replacing it would hide the damage.
    EXPECT_FALSE(CatalogTrust::commit(accepted(Signer::production(0), 9), store));
    EXPECT_TRUE(CatalogTrust::commit(accepted(Signer::test(), 9), store));
    EXPECT_EQ(CatalogTrust::describe(store), (nlohmann::json{{"key_floor", 0},
                                                             {"stored_serial_primary", "damaged"},
                                                             {"stored_serial_backup", 0},
                                                             {"stored_test_serial", 9}}));
}

// A key floor or a record stored as a date (a type the settings keep but do
// not model) is damaged: it never reads as "no floor", and nothing
// overwrites it. A save of another key keeps it.
TEST_F(DefaultsStore, ValuesOfUnmodelledTypesAreDamaged) {
    // The file is written directly and not through the domain's save(), so its folder has to be
    // made first.
    std::filesystem::create_directories(std::filesystem::path(domain().filePath()).parent_path());
    test::writeFile(domain().filePath(),
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                    "<key>catalogKeyFloor</key><date>2024-05-06T07:08:09Z</date>"
                    "<key>catalogAcceptedKey1</key><dict><key>serial</key><date>2024-05-06T07:08:09Z</date>"
                    "<key>sha256</key><string>" + std::string(64, 'a') + "</string></dict>"
                    "</dict></plist>\n");
    DefaultsTrustStore store;
    EXPECT_EQ(CatalogTrust::describe(store), (nlohmann::json{{"key_floor", "damaged"},
                                                             {"stored_serial_primary", 0},
                                                             {"stored_serial_backup", "damaged"},
                                                             {"stored_test_serial", 0}}));
    // Key 0 has no record of its own and would be free to accept serial 5; the damaged floor alone
    // blocks it. For key 1 both the floor and the record are damaged.
    EXPECT_FALSE(CatalogTrust::commit(accepted(Signer::production(0), 5), store));
    EXPECT_FALSE(CatalogTrust::commit(accepted(Signer::production(1), 5), store));

    // This save rewrites the file for the sake of another key. Both dates, the floor and the one
    // inside the record, must come through it, hence the count of 2 below.
    ASSERT_TRUE(domain().save({{"tab", PlistValue("online")}}));
    const std::string text = test::readFile(domain().filePath());
    std::size_t dates = 0;
    for (std::size_t at = text.find("<date>2024-05-06T07:08:09Z</date>"); at != std::string::npos;
         at = text.find("<date>2024-05-06T07:08:09Z</date>", at + 1))
        ++dates;
    EXPECT_EQ(dates, 2u) << text;
    EXPECT_EQ(CatalogTrust::describe(store)["key_floor"], "damaged");
}

// Trust values holding NUL (as plistlib stores them: ASCII or UTF-16 texts)
// are damaged, never read cut short at the NUL, and a save of another key
// keeps them as they were.
TEST_F(DefaultsStore, ValuesHoldingNulAreDamaged) {
    const std::string sha = CatalogTrust::sha256Hex("6");
    // Builds the settings as a Python literal in which only the middle part varies, so the same
    // text gives both the file before the commit and the expected content after it. The doubled
    // backslashes leave the escapes for Python to resolve. Cut at the NUL, both damaged hashes
    // would be 64 hex digits and look valid, which is the misreading this test guards against.
    auto settings = [&](const std::string& backup) {
        return "{'catalogAcceptedKey0': {'serial': 5, 'sha256': '" + std::string(64, 'a') + "\\x00'}, " + backup +
               ", 'catalogTestAccepted': {'serial': 3, 'sha256': '" + sha + "\\x00\\u00e9'}}";
    };
    std::filesystem::create_directories(std::filesystem::path(domain().filePath()).parent_path());
    test::writeFile(domain().filePath(),
                    test::pythonPlist(settings("'catalogAcceptedKey1': {'serial': 6, 'sha256': '" + sha + "'}"), true));
    DefaultsTrustStore store;
    EXPECT_EQ(CatalogTrust::describe(store), (nlohmann::json{{"key_floor", 0},
                                                             {"stored_serial_primary", "damaged"},
                                                             {"stored_serial_backup", 6},
                                                             {"stored_test_serial", "damaged"}}));
    EXPECT_FALSE(CatalogTrust::commit(accepted(Signer::test(), 9), store));
    // The backup record is intact at serial 6, so 7 is accepted although two other records are
    // damaged. The commit changes that record and adds the floor of 1, nothing else.
    EXPECT_TRUE(CatalogTrust::commit(accepted(Signer::production(1), 7), store));
    EXPECT_EQ(test::pythonReads(domain().filePath()),
              test::pythonCanonical(settings("'catalogAcceptedKey1': {'serial': 7, 'sha256': '" +
                                             CatalogTrust::sha256Hex("7") + "'}, 'catalogKeyFloor': 1")));
    EXPECT_EQ(CatalogTrust::describe(store)["stored_test_serial"], "damaged");
}

// Several processes commit rising serials of the same key at once. Each one,
// after every commit, must find a stored serial at least as high as its own:
// a commit that read the state, was overtaken and then wrote its older
// decision would lower the serial another process had just stored.
TEST_F(DefaultsStore, ConcurrentCommitsNeverLowerTheSerial) {
    constexpr int processes = 4;
    constexpr int commitsEach = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int status = 0;
            DefaultsTrustStore store;
            for (int k = 0; k < commitsEach && status == 0; ++k) {
                // Spreads the serials 1 to 100 over the processes without repeats: process 0 takes
                // 1, 5, 9 up to 97, process 3 takes 4, 8, 12 up to 100.
                const std::int64_t serial = 1 + p + processes * k;
                if (!CatalogTrust::commit(accepted(Signer::production(0), serial), store)) status = 2;
                const auto values = store.load();
                const auto record = values ? CatalogTrust::storedRecord(*values, Signer::production(0)) : std::nullopt;
                // Another process may already have stored a higher serial, so the check is for "at
                // least" and not for equality. A record that is missing counts as lowered.
                if (!record || record->serial < serial) status = 3;
            }
            ::_exit(status);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        const auto status = test::waitForChild(pid);
        ASSERT_TRUE(status) << "a process did not end";
        ASSERT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 0) << "2: a commit failed, 3: the stored serial went down";
    }
    DefaultsTrustStore store;
    const auto record = CatalogTrust::storedRecord(*store.load(), Signer::production(0));
    ASSERT_TRUE(record);
    // Whatever the order in which the processes ran, the highest serial has to be left: 4 * 25 =
    // 100.
    EXPECT_EQ(record->serial, processes * commitsEach);
    EXPECT_EQ(record->sha256, CatalogTrust::sha256Hex(std::to_string(processes * commitsEach)));
}

// A backup-signed list committed in one process while another commits the
// primary key: the floor is never lost and the primary record never comes
// back above it.
TEST_F(DefaultsStore, ConcurrentRetirementKeepsTheFloor) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        DefaultsTrustStore store;
        int status = 0;
        for (int k = 1; k <= 40; ++k)
            if (!CatalogTrust::commit(accepted(Signer::production(0), k), store)) status = 2;
        ::_exit(status);
    }
    DefaultsTrustStore store;
    // Runs while the child is still working through its 40 serials, so the floor may rise before,
    // between or after the child's commits.
    EXPECT_TRUE(CatalogTrust::commit(accepted(Signer::production(1), 1), store));
    const auto status = test::waitForChild(pid);
    ASSERT_TRUE(status) << "the other process did not end";
    ASSERT_TRUE(WIFEXITED(*status));
    // The child must see each commit succeed, also those that come after the floor has risen to 1.
    // What may not happen is that such a commit writes back a state without the floor.
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    const TrustValues values = *store.load();
    EXPECT_EQ(CatalogTrust::storedFloor(values), 1);
    EXPECT_EQ(CatalogTrust::storedRecord(values, Signer::production(1))->serial, 1);
}

}  // namespace

/*
 * Starts the kelvane program with --verify-catalog and compares its exit code and the JSON it
 * prints. The fixture writes a catalogue and a signature for each test; a test then swaps the
 * signature, the paths or the stored settings and asks again. Exit code 4 stands for a catalogue
 * file that cannot be read, and 1 for a list that was refused. Many tests also check that the
 * settings file keeps its exact bytes, because the command reports on the trust state and must not
 * change it. The CatalogRead tests call the capped reader and the default address directly.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "catalog/Catalog.h"
#include "catalog/CatalogTrust.h"
#include "catalog/trust/Signing.h"
#include "core/BuildSettings.h"
#include "core/ProgramSettings.h"
#include "platform/Settings.h"
#include "support/NestedPlists.h"
#include "support/PlistReaders.h"
#include "support/TestSupport.h"

namespace {

// The end shared by the errors for a list that could not be verified. The reason in brackets goes
// before it.
const std::string tail = ", so nothing is offered for download. Songs you already have and packs you add from your "
                         "Mac are not affected.";

struct Answer {
    int exitCode;
    nlohmann::json out;
};

// The home is scoped, so the settings a test saves are the ones the started program reads, and one
// test's state does not reach the next.
class VerifyCommand : public ::testing::Test {
protected:
    test::ScopedHome home;
    test::TempDir files;
    // Members are initialised in the order of their declaration, so files has to stay above the
    // two paths that are built from it.
    std::string catalogPath = (files / "catalog.json").string();
    std::string signaturePath = (files / "catalog.json.sig").string();

    void SetUp() override {
        // The signature is made over exactly the bytes that are written, so it is genuine. The
        // verification fails because of the key and not because of a damaged file.
        const std::string body = test::bodyOf(test::goodRoot());
        test::writeFile(catalogPath, body);
        // Signed by a key this build does not carry.
        test::writeFile(signaturePath, test::SigningKey().sign(body));
    }

    // The usual call, with the fixture's own two files. Extra arguments are put after the paths.
    Answer verify(std::vector<std::string> extra = {}) const {
        return verifyPaths(catalogPath, signaturePath, std::move(extra));
    }
    Answer verifyPaths(const std::string& catalog, const std::string& signature, std::vector<std::string> extra = {}) const {
        std::vector<std::string> arguments = {"--verify-catalog", catalog, signature};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        test::ProcessOptions options;
        // Ends a run that hangs, for example on a FIFO that nobody writes to, so that it fails the
        // test and does not block it.
        options.timeoutSeconds = 60;
        const auto result = test::kelvane(arguments, options);
        // Refusals belong in the JSON on standard output. Standard error has to stay empty in
        // every run that goes through here.
        EXPECT_EQ(result.err, "");
        // Parsing does not throw. Output that is no JSON becomes a discarded value, which does not
        // equal any expected object.
        return {result.exitCode, nlohmann::json::parse(result.out, nullptr, false)};
    }

    static Settings::Domain domain() { return programSettingsDomain(); }
};

TEST_F(VerifyCommand, AKeylessBuildAcceptsNoCatalogue) {
    const Answer run = verify();
    EXPECT_EQ(run.exitCode, 1);
    // The signature has its full 64 bytes, so the refusal is about the match and not the length.
    // The object is compared as a whole, so an extra member in the answer fails too.
    const nlohmann::json expected = {
        {"ok", false},
        {"code", "catalog_unverified"},
        {"error", "The song list could not be verified (the signature does not match)" + tail},
        {"catalog_sha256", CatalogTrust::sha256Hex(test::readFile(catalogPath))},
        {"signature_bytes", 64},
        {"trust_state", "stored"},
        {"key_floor", 0},
        {"stored_serial_primary", 0},
        {"stored_serial_backup", 0},
        {"stored_test_serial", 0},
    };
    EXPECT_EQ(run.out, expected);

    // With no settings stored, the fresh state gives the same refusal. What changes in the answer
    // is trust_state, which tells the reader what was used.
    const Answer fresh = verify({"--fresh-state"});
    EXPECT_EQ(fresh.exitCode, 1);
    EXPECT_EQ(fresh.out["trust_state"], "fresh");
    EXPECT_EQ(fresh.out["code"], "catalog_unverified");
    // Nothing was written anywhere.
    EXPECT_FALSE(std::filesystem::exists(domain().filePath()));
    EXPECT_FALSE(std::filesystem::exists(home.path() / "Library/Caches"));
}

TEST_F(VerifyCommand, SignatureLengthIsReported) {
    struct Case {
        std::string signature;
        std::string reason;
    };
    // All three lengths can be read and are reported with their size. 4096 bytes is the largest
    // signature that gets this far; with 4097 the file counts as unreadable, as ReadingLimits
    // shows.
    const Case cases[] = {
        {"", "the signature has 0 bytes instead of 64"},
        {std::string(63, 's'), "the signature has 63 bytes instead of 64"},
        {std::string(4096, 's'), "the signature has 4096 bytes instead of 64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // Replaces the signature from SetUp, while the catalogue stays as it was.
        test::writeFile(signaturePath, c.signature);
        const Answer run = verify();
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out["signature_bytes"], c.signature.size());
        EXPECT_EQ(run.out["error"], "The song list could not be verified (" + c.reason + ")" + tail);
    }
}

TEST_F(VerifyCommand, ReadingLimits) {
    const std::string fifo = (files / "fifo").string();
    // A FIFO without a writer makes an ordinary open for reading wait. The program has to notice
    // the type of the file and answer at once.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = (files / "big.json").string();
    // One byte more than 1 MiB. The file below has exactly 1 MiB and must still be read.
    test::writeFile(big, std::string(1'048'577, ' '));
    const std::string exact = (files / "exact.json").string();
    test::writeFile(exact, std::string(1'048'576, ' '));
    const std::string bigSignature = (files / "big.sig").string();
    test::writeFile(bigSignature, std::string(4097, 's'));
    const std::string folder = files.path().string();

    // An unreadable catalogue gives these three members and nothing else: there are no bytes to
    // hash, and the trust state is not reported.
    const nlohmann::json catalogueUnreadable = {
        {"ok", false}, {"code", "read_failed"}, {"error", "The catalogue file cannot be read or is larger than 1 MiB."}};
    // An unreadable signature counts as a failed verification, with exit code 1 and the usual
    // ending, and not as a read failure with 4.
    const nlohmann::json signatureUnreadable = {
        {"ok", false},
        {"code", "catalog_unverified"},
        {"error", "The song list could not be verified (the signature file cannot be read)" + tail}};
    struct Case {
        const char* what;
        std::string catalog;
        std::string signature;
        int exitCode;
        nlohmann::json out;
    };
    // The paths /dev/zero and the FIFO stand for input that would not end or not begin. In each
    // row one of the two files is the fixture's good one, so the answer can be traced to the
    // other.
    const Case cases[] = {
        {"catalogue /dev/zero", "/dev/zero", signaturePath, 4, catalogueUnreadable},
        {"catalogue FIFO", fifo, signaturePath, 4, catalogueUnreadable},
        {"catalogue 1 MiB + 1", big, signaturePath, 4, catalogueUnreadable},
        {"catalogue missing", folder + "/missing.json", signaturePath, 4, catalogueUnreadable},
        {"catalogue a folder", folder, signaturePath, 4, catalogueUnreadable},
        {"signature /dev/zero", catalogPath, "/dev/zero", 1, signatureUnreadable},
        {"signature FIFO", catalogPath, fifo, 1, signatureUnreadable},
        {"signature 4097 bytes", catalogPath, bigSignature, 1, signatureUnreadable},
        {"signature missing", catalogPath, folder + "/missing.sig", 1, signatureUnreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer run = verifyPaths(c.catalog, c.signature);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out, c.out);
    }

    // Exactly 1 MiB is read and goes on to the checks.
    const Answer run = verifyPaths(exact, signaturePath);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out["catalog_sha256"], CatalogTrust::sha256Hex(std::string(1'048'576, ' ')));
    EXPECT_EQ(run.out["code"], "catalog_unverified");
}

TEST_F(VerifyCommand, StoredStateAgainstAFreshOne) {
    // Two of the three values are damaged: the floor is a text and not a whole number, and the
    // test record is a bare number and not a dictionary. The record of key 0 is intact at serial
    // 12.
    const Settings::Values stored = {
        {"catalogKeyFloor", PlistValue("one")},
        {"catalogAcceptedKey0", CatalogTrust::recordValue({12, std::string(64, 'c')})},
        {"catalogTestAccepted", PlistValue(std::int64_t{3})},
    };
    Settings::Changes changes;
    // save() takes Changes, a type of its own, so the values are copied over one by one.
    for (const auto& [key, value] : stored) changes.emplace(key, value);
    ASSERT_TRUE(domain().save(changes));
    // Taken after the save, so it holds the bytes that both runs below have to leave untouched.
    const std::string before = test::readFile(domain().filePath());

    const Answer run = verify();
    EXPECT_EQ(run.exitCode, 1);
    // The signature does not match here either, but the damaged state is what gets reported. The
    // error names the floor, although the test record is damaged as well.
    EXPECT_EQ(run.out["code"], "catalog_state");
    EXPECT_EQ(run.out["error"],
              "Kelvane\u2019s record of the song lists it has already accepted is damaged (catalogKeyFloor is not a "
              "whole number), so it cannot tell an old list from a new one and nothing is offered for download. "
              "Songs you already have and packs you add from your Mac are not affected.");
    EXPECT_EQ(run.out["key_floor"], "damaged");
    // One damaged value does not hide the others: the intact serial is still shown beside it.
    EXPECT_EQ(run.out["stored_serial_primary"], 12);
    EXPECT_EQ(run.out["stored_serial_backup"], 0);
    EXPECT_EQ(run.out["stored_test_serial"], "damaged");
    EXPECT_EQ(run.out["trust_state"], "stored");

    const Answer fresh = verify({"--fresh-state"});
    // With --fresh-state the damaged values are left out of account, so the run gets as far as the
    // signature and reports zeros.
    EXPECT_EQ(fresh.out["code"], "catalog_unverified");
    EXPECT_EQ(fresh.out["key_floor"], 0);
    EXPECT_EQ(fresh.out["stored_serial_primary"], 0);
    EXPECT_EQ(fresh.out["stored_test_serial"], 0);
    EXPECT_EQ(fresh.out["trust_state"], "fresh");

    EXPECT_EQ(test::readFile(domain().filePath()), before);

    // Settings that cannot be read at all.
    test::writeFile(domain().filePath(), "<plist");
    const Answer unreadable = verify();
    EXPECT_EQ(unreadable.out["code"], "catalog_state");
    // If the file cannot be read, nothing is known about any value. All four say so, and none of
    // them falls back to 0.
    for (const char* key : {"key_floor", "stored_serial_primary", "stored_serial_backup", "stored_test_serial"})
        EXPECT_EQ(unreadable.out[key], "unreadable") << key;
    EXPECT_EQ(test::readFile(domain().filePath()), "<plist");
}

// Settings holding texts with NUL, in the binary form and as XML: the
// command answers (a damaged state, or settings that cannot be read) and
// leaves the file as it is.
TEST_F(VerifyCommand, SettingsHoldingNul) {
    std::filesystem::create_directories(std::filesystem::path(domain().filePath()).parent_path());
    // In the first case the floor is the text "0" with a NUL behind it; cut short it might pass
    // for a zero, so it has to be damaged. In the second the NUL sits in a setting that has
    // nothing to do with trust, so the floor of 0 stands. In the third a raw NUL makes the XML
    // unreadable. It is added as a single character because a string built from a plain literal
    // ends at the first NUL.
    const struct {
        const char* name;
        std::string bytes;
        nlohmann::json floor;
    } cases[] = {
        {"ASCII", test::pythonPlist("{'catalogKeyFloor': '0\\x00', 'tab': 'x\\x00y'}", true), "damaged"},
        {"UTF-16", test::pythonPlist("{'catalogKeyFloor': 0, 'tab': '\\u00e9\\x00'}", true), 0},
        {"XML", std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>tab</key><string>x") + '\0' +
                    "y</string></dict></plist>",
         "unreadable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(domain().filePath(), c.bytes);
        const Answer run = verify();
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out["key_floor"], c.floor);
        // The expected code follows from the floor: with a readable 0 the run gets as far as the
        // signature, otherwise the state stops it.
        EXPECT_EQ(run.out["code"], c.floor == 0 ? "catalog_unverified" : "catalog_state");
        EXPECT_EQ(test::readFile(domain().filePath()), c.bytes);
    }
}

// Settings that cannot be read or parsed: the command answers with the
// state unreadable and leaves the file as it is.
TEST_F(VerifyCommand, UnreadableSettings) {
    const std::string path = domain().filePath();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    // The shared text has 200,000 characters and is used 16 * 16 * 16 = 4096 times, which makes
    // about 819 million characters if each use is copied. The padded file is a complete, empty
    // property list: its ending "<dict/></plist>" has 15 characters, so the spaces bring the total
    // to the maximum plus one, and only the size can be the reason to refuse it.
    const struct {
        const char* name;
        std::string bytes;  // empty: a FIFO
    } cases[] = {
        {"tags whose attributes hold \"/>\", 200,000 deep", head + test::repeated("<array a=\"/>\">", 200'000)},
        {"a shared text that unfolds to 800 MB", test::sharedBinary(std::string(200'000, 'x'), {16, 16, 16})},
        {"one byte over the cap",
         head + "<dict/></plist>" + std::string(Settings::maximumFileSize + 1 - head.size() - 15, ' ')},
        {"a FIFO", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // mkfifo fails if the path exists, so the file of the case before has to go first.
        std::filesystem::remove(path);
        if (c.bytes.empty())
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        else
            test::writeFile(path, c.bytes);
        std::vector<Answer> runs = {verify()};
        // AddressSanitizer reserves a huge range of addresses at the start, so a program built
        // with it could not run under such a limit.
        if (!test::underAddressSanitizer) {
            // Under a limit of about 1 GB of address space too.
            test::ProcessOptions options;
            options.timeoutSeconds = 60;
            const auto limited =
                test::kelvaneWithAddressLimit(1'000'000, {"--verify-catalog", catalogPath, signaturePath}, options);
            runs.push_back({limited.exitCode, nlohmann::json::parse(limited.out, nullptr, false)});
        }
        // Both runs must give the same answer. Running out of memory would show as another exit
        // code or as output without these members.
        for (const Answer& run : runs) {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.out["code"], "catalog_state");
            for (const char* key : {"key_floor", "stored_serial_primary", "stored_serial_backup", "stored_test_serial"})
                EXPECT_EQ(run.out[key], "unreadable") << key;
        }
        // Reading a FIFO would block the test, so only its type is checked. The other files are
        // compared inside EXPECT_TRUE, which does not print megabytes of content when it fails.
        if (c.bytes.empty())
            EXPECT_TRUE(std::filesystem::is_fifo(path));
        else
            EXPECT_TRUE(test::readFile(path) == c.bytes);
    }
}

TEST_F(VerifyCommand, VersionReportsNoProductionKeys) {
    const auto result = test::kelvane({"--version"});
    EXPECT_EQ(result.exitCode, 0);
    // Parsed with exceptions on, unlike in verifyPaths, so output that is no JSON ends the test
    // right here.
    const auto out = nlohmann::json::parse(result.out);
    EXPECT_EQ(out["catalog_keys"], "placeholder");
    EXPECT_EQ(out["catalog_public_keys"], (nlohmann::json{"", ""}));
    EXPECT_EQ(out["catalog_test_key"], false);
    EXPECT_EQ(out["version"], "0.1.0");
}

TEST(CatalogRead, CappedRegularFilesOnly) {
    test::TempDir dir;
    const auto file = dir / "f";
    test::writeFile(file, "12345");
    // The cap is inclusive: 5 bytes pass with a cap of 5. With a cap of 4 the result is nothing at
    // all and not the first 4 bytes, so a caller cannot take a part for the whole.
    EXPECT_EQ(Catalog::readCapped(file, 5), "12345");
    EXPECT_EQ(Catalog::readCapped(file, 100), "12345");
    EXPECT_FALSE(Catalog::readCapped(file, 4));
    EXPECT_FALSE(Catalog::readCapped(file, -1));
    test::writeFile(dir / "empty", "");
    // An empty file is a successful read of an empty text, which differs from the missing value of
    // a refusal.
    EXPECT_EQ(Catalog::readCapped(dir / "empty", 0), "");
    EXPECT_FALSE(Catalog::readCapped("/dev/zero", 1'048'576));
    // Reading /dev/null would give an empty text within any cap, so this refusal has to come from
    // the file type and not from the size.
    EXPECT_FALSE(Catalog::readCapped("/dev/null", 10));
    EXPECT_FALSE(Catalog::readCapped(dir.path(), 10));
    EXPECT_FALSE(Catalog::readCapped(dir / "missing", 10));
    const auto fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Called inside the test process without a time limit: a reader that waits for a writer would
    // hang the whole run here.
    EXPECT_FALSE(Catalog::readCapped(fifo, 10));
    // A link to a regular file is read like the file.
    std::filesystem::create_symlink(file, dir / "link");
    EXPECT_EQ(Catalog::readCapped(dir / "link", 10), "12345");
}

TEST(CatalogRead, DefaultAddress) {
    const URL& url = Catalog::defaultURL();
    EXPECT_EQ(url.absoluteString(), std::string(BuildSettings::catalogURL));
    // The lower-case scheme matters beyond this test, because packList resolves no files against a
    // base that is written otherwise.
    EXPECT_EQ(url.scheme, "https");
    EXPECT_TRUE(url.hasHost());
    EXPECT_EQ(url.path.substr(url.path.rfind('/') + 1), "catalog.json");
}

}  // namespace

namespace {

// A catalogue file that the user may not read is refused like a missing one.
TEST(VerifyCommandAsAnotherUser, UnreadableCatalogue) {
    // Changing to another user takes root, and root itself can read a file whatever its mode says,
    // so the test has to do both: start as root and give the rights up.
    KELVANE_SKIP_UNLESS_ROOT();
    test::TempDir dir;
    // The other user needs to pass through this folder. Otherwise both files would be out of
    // reach, and the modes set below would decide nothing.
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    const auto catalog = dir / "catalog.json";
    const auto signature = dir / "catalog.json.sig";
    test::writeFile(catalog, "{}");
    test::writeFile(signature, std::string(64, 's'));
    std::filesystem::permissions(catalog, std::filesystem::perms(0600));
    std::filesystem::permissions(signature, std::filesystem::perms(0644));
    test::ProcessOptions options;
    // Points the program at the test folder, so that it does not look for settings in the home of
    // whoever runs the tests.
    options.environment["HOME"] = dir.path().string();
    // The extra groups are cleared as well, since the process would otherwise keep root's groups
    // along with the rights they give.
    const auto result = test::run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", KELVANE_BINARY,
                                   "--verify-catalog", catalog.string(), signature.string()},
                                  options);
    EXPECT_EQ(result.exitCode, 4) << result.err;
    EXPECT_EQ(nlohmann::json::parse(result.out, nullptr, false)["code"], "read_failed");

    // The other way round: a readable catalogue with an unreadable signature.
    std::filesystem::permissions(catalog, std::filesystem::perms(0644));
    std::filesystem::permissions(signature, std::filesystem::perms(0600));
    const auto second = test::run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", KELVANE_BINARY,
                                   "--verify-catalog", catalog.string(), signature.string()},
                                  options);
    EXPECT_EQ(second.exitCode, 1) << second.err;
    EXPECT_EQ(nlohmann::json::parse(second.out, nullptr, false)["code"], "catalog_unverified");
}

}  // namespace

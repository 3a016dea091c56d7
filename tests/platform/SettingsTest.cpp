/*
 * Exercises Settings::Domain on real files below the home that the fixture sets up, together with
 * the limits of Plist that such files can run into. Most tests follow one path: put a file in
 * place, load it, save one key, then compare the other keys, the form of the file (XML or binary)
 * and what other readers make of it. Saves and updates are guarded by a lock file beside the list,
 * and the tests that set the file aside and put it back hold that lock throughout. Other processes
 * are played by forked children or by a second open of the lock file.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <plist/plist.h>

#include "core/BuildSettings.h"
#include "platform/Plist.h"
#include "platform/Process.h"
#include "platform/Settings.h"
#include "support/NestedPlists.h"
#include "support/PlistReaders.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

class SettingsTest : public ::testing::Test {
protected:
    // Members are constructed in the order of their declaration, so the home is in place before
    // the domain exists and outlives it.
    test::ScopedHome home;
    Settings::Domain domain{"com.example.KelvaneTest"};
};

TEST_F(SettingsTest, MissingFileIsEmptyAndLoadCreatesNothing) {
    const auto snapshot = domain.load();
    EXPECT_TRUE(snapshot.readable);
    EXPECT_TRUE(snapshot.values.empty());
    // Not even the folder may appear: a program that only reads leaves the home as it was.
    EXPECT_FALSE(fs::exists(home.path() / "Library"));
}

TEST_F(SettingsTest, ValuesKeepTheirTypes) {
    // The values are chosen to be easily confused: 42, 42.0 and "42" differ only in type, and
    // 9,007,199,254,740,993 is 2^53 + 1, which a double cannot hold, so a detour through floating
    // point would change it. The data is given with its length because it starts with a NUL.
    const Settings::Values values = {
        {"integer", PlistValue(std::int64_t{42})},
        {"negative", PlistValue(std::int64_t{-7})},
        {"large", PlistValue(std::int64_t{9'007'199'254'740'993})},
        {"real", PlistValue(42.0)},
        {"boolean", PlistValue(true)},
        {"text", PlistValue(std::string("42"))},
        {"data", PlistValue(PlistValue::Data{std::string("\0\x01\xff", 3)})},
        {"array", PlistValue(PlistValue::Array{PlistValue(1), PlistValue("two")})},
        {"dictionary", PlistValue(PlistValue::Dictionary{{"k", PlistValue(false)}})},
    };
    Settings::Changes changes;
    for (const auto& [key, value] : values) changes[key] = value;
    ASSERT_TRUE(domain.save(changes));
    EXPECT_TRUE(fs::exists(home.path() / "Library/Preferences/com.example.KelvaneTest.plist"));

    const auto snapshot = domain.load();
    ASSERT_TRUE(snapshot.readable);
    EXPECT_EQ(snapshot.values, values);
    // Equality must tell the types apart, or the comparison above would pass even if 42 came back
    // as 42.0 or as a text.
    EXPECT_NE(snapshot.values.at("integer"), snapshot.values.at("real"));
    EXPECT_NE(snapshot.values.at("integer"), snapshot.values.at("text"));
}

TEST_F(SettingsTest, SaveChangesOnlyTheGivenKeys) {
    ASSERT_TRUE(domain.save({{"a", PlistValue(1)}, {"b", PlistValue(2)}, {"c", PlistValue(3)}}));
    // An empty optional removes its key: b goes from 2 to 20, c disappears, and a, which is not
    // mentioned, stays 1.
    ASSERT_TRUE(domain.save({{"b", PlistValue(20)}, {"c", std::nullopt}}));
    const auto values = domain.load().values;
    EXPECT_EQ(values, (Settings::Values{{"a", PlistValue(1)}, {"b", PlistValue(20)}}));
}

// A file that cannot be read, or read but not parsed, is unreadable: no
// values, and a save leaves it exactly as it is.
TEST_F(SettingsTest, UnreadableFileIsNeverOverwritten) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    const std::string small = head + "<dict><key>a</key><integer>1</integer></dict></plist>\n";
    // Trailing spaces leave the list well-formed while bringing the file to an exact size. `size`
    // must not be smaller than `small`, or the unsigned subtraction wraps to a huge count.
    const auto padded = [&](std::size_t size) { return small + std::string(size - small.size(), ' '); };
    // Each of these must be refused as a whole. The text reached too often has 200,000 bytes and
    // is referred to 16 * 16 * 16 = 4,096 times, which makes about 819 MB once unfolded, although
    // the file itself is small.
    const struct {
        const char* name;
        std::string bytes;  // empty: a FIFO
    } cases[] = {
        {"no property list", "this is no property list"},
        {"not a dictionary", "<plist><array/></plist>"},
        // XML holding NUL, as a byte or a reference: no XML reader reads it.
        {"XML holding a NUL byte", head + "<dict><key>a</key><string>x" + '\0' + "y</string></dict></plist>"},
        {"XML holding a NUL reference", head + "<dict><key>a</key><string>x&#0;y</string></dict></plist>"},
        {"XML holding U+0001", head + "<dict><key>a</key><string>/packs/a&#1;b.zip</string></dict></plist>"},
        {"arrays opened in attributes that hold \"/>\"", head + test::repeated("<array a=\"/>\">", 200'000)},
        {"a text reached too often", test::sharedBinary(std::string(200'000, 'x'), {16, 16, 16})},
        {"a FIFO", ""},
        {"one byte over the cap", padded(Settings::maximumFileSize + 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left: mkfifo fails on a path that exists, and opening a
        // leftover FIFO for writing would wait for a reader.
        fs::remove(domain.filePath());
        fs::create_directories(fs::path(domain.filePath()).parent_path());
        if (c.bytes.empty())
            ASSERT_EQ(::mkfifo(domain.filePath().c_str(), 0600), 0);
        else
            test::writeFile(domain.filePath(), c.bytes);
        // For the FIFO it matters that this returns at all: with no writer, a plain blocking open
        // for reading would wait forever.
        const auto snapshot = domain.load();
        EXPECT_FALSE(snapshot.readable);
        EXPECT_TRUE(snapshot.values.empty());
        // The save fails instead of starting from an empty set of values, which would throw away
        // whatever the file holds.
        EXPECT_FALSE(domain.save({{"a", PlistValue(2)}}));
        if (c.bytes.empty())
            EXPECT_TRUE(fs::is_fifo(domain.filePath()));
        else
            EXPECT_TRUE(test::readFile(domain.filePath()) == c.bytes);
    }
    // At the cap the file is read.
    fs::remove(domain.filePath());
    // Only one trailing space separates this from the refused case, so the size alone decides:
    // maximumFileSize itself is allowed, one more byte is not.
    test::writeFile(domain.filePath(), padded(Settings::maximumFileSize));
    EXPECT_EQ(domain.load().values, (Settings::Values{{"a", PlistValue(1)}}));
}

TEST_F(SettingsTest, DeclinedUpdateWritesNothing) {
    // A callback that returns nothing declines the write: update() then reports false, and the
    // file is not created.
    EXPECT_FALSE(domain.update([](const Settings::Snapshot&) { return std::nullopt; }));
    EXPECT_FALSE(fs::exists(domain.filePath()));
}

// Read-decide-write steps of several processes never lose each other's
// changes: every increment survives.
TEST_F(SettingsTest, LockedUpdatesFromManyProcessesAreSerialised) {
    // Six processes add 1 twenty-five times each, so the count must end at 150. If two of them
    // read the same count before either wrote, one increment would be missing.
    constexpr int processes = 6, rounds = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child ends with _exit, so it neither forks children of its own in this loop nor runs
        // the fixture's teardown while the others still use the home.
        if (pid == 0) {
            bool ok = true;
            for (int i = 0; i < rounds; ++i) {
                // The new count is worked out from the snapshot handed in, which is read under the
                // lock. Taking it from a load() made before update() would let another process
                // write in between.
                ok &= domain.update([](const Settings::Snapshot& now) {
                    // Whichever process comes first finds no file and no key, and counts from 0.
                    std::int64_t count = 0;
                    if (auto it = now.values.find("count"); it != now.values.end())
                        count = *it->second.get<std::int64_t>();
                    return std::optional<Settings::Changes>({{"count", PlistValue(count + 1)}});
                });
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        const auto status = test::waitForChild(pid);
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    }
    EXPECT_EQ(domain.load().values.at("count"), PlistValue(std::int64_t{processes * rounds}));
}

TEST_F(SettingsTest, OrdinaryReadsLookAtTheArgumentDomainFirst) {
    const Settings::Domain standard{std::string(BuildSettings::bundleIdentifier)};
    ASSERT_TRUE(standard.save({{"tab", PlistValue("online")}}));
    EXPECT_EQ(Settings::value(standard, "tab"), PlistValue("online"));
    // The argument domain is shared by the whole process, so the entry is erased again below. Left
    // in place, it would go on hiding the stored value from later reads.
    Settings::argumentDomain()["tab"] = PlistValue("library");
    EXPECT_EQ(Settings::value(standard, "tab"), PlistValue("library"));
    Settings::argumentDomain().erase("tab");
    EXPECT_FALSE(Settings::value(standard, "missing").has_value());
}

// A settings file holding values of types that are not modelled (dates,
// keyed-archive identifiers): they are read as opaque values, and a save of
// another key writes them back unchanged.
TEST_F(SettingsTest, UnmodelledValuesSurviveASave) {
    const std::string file = domain.filePath();
    // The test writes the file itself, so it has to make the folder that a first save would have
    // made.
    fs::create_directories(fs::path(file).parent_path());
    test::writeFile(file,
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                    "<plist version=\"1.0\"><dict>\n"
                    "<key>catalogKeyFloor</key><date>2024-05-06T07:08:09Z</date>\n"
                    "<key>when</key><date>2001-01-01T00:00:00Z</date>\n"
                    "<key>archived</key><dict><key>CF$UID</key><integer>7</integer></dict>\n"
                    "<key>list</key><array><date>2020-02-02T02:02:02Z</date><string>x</string></array>\n"
                    "<key>text</key><string>kept</string>\n"
                    "</dict></plist>\n");
    const auto before = domain.load();
    ASSERT_TRUE(before.readable);
    ASSERT_EQ(before.values.size(), 5u);
    for (const char* key : {"catalogKeyFloor", "when"}) EXPECT_TRUE(before.values.at(key).get<PlistValue::Opaque>()) << key;
    // Asking for another type gives nothing, so code that expects an integer under this key sees
    // no value instead of a number made from the date.
    EXPECT_FALSE(before.values.at("catalogKeyFloor").get<std::int64_t>());
    // Opaque values compare by what they hold. If two different dates were equal, comparing
    // `after` with `expected` would prove little.
    EXPECT_NE(before.values.at("catalogKeyFloor"), before.values.at("when"));

    ASSERT_TRUE(domain.save({{"tab", PlistValue("online")}}));
    const auto after = domain.load();
    ASSERT_TRUE(after.readable);
    // The expectation is the first snapshot plus the one saved key, so a value lost or altered
    // under any other key shows up as well.
    Settings::Values expected = before.values;
    expected["tab"] = PlistValue("online");
    EXPECT_EQ(after.values, expected);
    const std::string text = test::readFile(file);
    for (const char* date : {"2024-05-06T07:08:09Z", "2001-01-01T00:00:00Z", "2020-02-02T02:02:02Z"})
        EXPECT_NE(text.find(std::string("<date>") + date + "</date>"), std::string::npos) << date << "\n" << text;
    EXPECT_NE(text.find("CF$UID"), std::string::npos) << text;
}

// A keyed-archive identifier exists as a type of its own only in the
// binary form, and XML dates hold whole seconds: a save keeps both exactly
// (the file stays binary), and plistlib reads them back as they were.
TEST_F(SettingsTest, UnmodelledValuesOfABinaryFileSurviveASave) {
    plist_t root = plist_new_dict();
    // The dictionary takes over each node given to it, so freeing `root` frees them too; `bytes`
    // is memory of its own and is freed separately.
    plist_dict_set_item(root, "uid", plist_new_uid(42));
    // Dates count seconds and microseconds from the start of 2001 in UTC: 123456789 and 750000
    // give 2004-11-29 21:33:09.75, and 700000000 gives 2023-03-08 20:26:40, the two looked for
    // below.
    plist_dict_set_item(root, "when", plist_new_date(123456789, 750000));
    plist_dict_set_item(root, "whole", plist_new_date(700000000, 0));
    plist_dict_set_item(root, "catalogKeyFloor", plist_new_uint(1));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    const std::string file = domain.filePath();
    fs::create_directories(fs::path(file).parent_path());
    test::writeFile(file, std::string(bytes, length));
    std::free(bytes);
    plist_free(root);

    const auto before = domain.load();
    ASSERT_TRUE(before.readable);
    for (const char* key : {"uid", "when", "whole"}) EXPECT_TRUE(before.values.at(key).get<PlistValue::Opaque>()) << key;
    ASSERT_TRUE(domain.save({{"catalogKeyFloor", PlistValue(2)}}));

    // The form depends on the whole list, not on the key being saved: the identifier and the
    // fraction of a second beside the changed integer rule out XML.
    EXPECT_TRUE(test::readFile(file).starts_with("bplist00"));
    Settings::Values expected = before.values;
    expected["catalogKeyFloor"] = PlistValue(2);
    EXPECT_EQ(domain.load().values, expected);
    const std::string read = test::pythonReads(file);
    EXPECT_NE(read.find("('UID', UID(42))"), std::string::npos) << read;
    EXPECT_NE(read.find("datetime.datetime(2004, 11, 29, 21, 33, 9, 750000)"), std::string::npos) << read;

    // Once they are gone, the whole-second date goes into XML.
    ASSERT_TRUE(domain.save({{"uid", std::nullopt}, {"when", std::nullopt}}));
    const std::string text = test::readFile(file);
    EXPECT_NE(text.find("<date>2023-03-08T20:26:40Z</date>"), std::string::npos) << text;
    EXPECT_EQ(domain.load().values.at("whole"), before.values.at("whole"));
}

// A save writes every value it does not change back as it was, in a form
// that other readers read as it was: a binary file holding texts with NUL
// and control characters stays binary, and plistlib reads the same values
// from it before and after.
TEST_F(SettingsTest, ASaveKeepsTextsWithNulAndControlCharacters) {
    // This is Python source: the doubled backslashes leave the escapes for Python to resolve, so
    // the C++ string itself holds no NUL that could cut it short.
    const std::string literal = "{'ascii': 'x\\x00y', 'utf16': '\\u00e9\\x00z', 'control': 'p\\x01q', "
                                "'list': ['\\x00', 'a'], 'number': 5}";
    const std::string file = domain.filePath();
    fs::create_directories(fs::path(file).parent_path());
    test::writeFile(file, test::pythonPlist(literal, true));
    const auto before = domain.load();
    ASSERT_TRUE(before.readable);
    EXPECT_EQ(before.values.at("ascii"), PlistValue(PlistValue::TextWithNul{std::string("x\0y", 3)}));
    EXPECT_EQ(before.values.at("control"), PlistValue("p\x01q"));

    ASSERT_TRUE(domain.save({{"tab", PlistValue("online")}}));
    EXPECT_TRUE(test::readFile(file).starts_with("bplist00"));
    // Cuts the closing brace off the literal and appends the new key, so the expectation is the
    // old dictionary plus 'tab'.
    EXPECT_EQ(test::pythonReads(file), test::pythonCanonical(literal.substr(0, literal.size() - 1) + ", 'tab': 'online'}"));
    Settings::Values expected = before.values;
    expected["tab"] = PlistValue("online");
    EXPECT_EQ(domain.load().values, expected);

    // Once the odd values are gone, the file is XML again.
    ASSERT_TRUE(domain.save({{"ascii", std::nullopt}, {"utf16", std::nullopt}, {"control", std::nullopt},
                             {"list", std::nullopt}}));
    EXPECT_TRUE(test::readFile(file).starts_with("<?xml"));
    EXPECT_TRUE(test::xmllintAccepts(file));
    EXPECT_EQ(test::pythonReads(file), test::pythonCanonical("{'number': 5, 'tab': 'online'}"));
}

// Values that no form keeps are not saved, and the file stays as it was.
TEST_F(SettingsTest, ASaveWithoutAFaithfulFormWritesNothing) {
    ASSERT_TRUE(domain.save({{"a", PlistValue(1)}}));
    const std::string before = test::readFile(domain.filePath());
    PlistValue deep = PlistValue::Array{};
    // One array to begin with and 32 more around it make 33 levels, one more than can be read
    // back.
    for (int i = 1; i < 33; ++i) deep = PlistValue(PlistValue::Array{deep});
    const struct {
        const char* name;
        Settings::Changes changes;
    } cases[] = {
        {"nested too deep", {{"deep", deep}}},
        {"a key holding NUL", {{std::string("k\0", 2), PlistValue(1)}}},
        {"NUL in a text that is not UTF-8", {{"b", PlistValue(PlistValue::TextWithNul{std::string("\0\xff", 2)})}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(domain.save(c.changes));
        // Compared byte for byte, so a refused save that still rewrote the old values in another
        // form would fail here too.
        EXPECT_EQ(test::readFile(domain.filePath()), before);
    }
}

// Counts arrays from the value inwards, following only the first element of each: an empty array
// gives 1, an array holding an empty array 2, and a value that is no array 0, so a text inside 32
// arrays leaves the result at 32. The first element is enough here because the elements of each
// array in these cases are equally deep.
std::size_t depthOf(const PlistValue& value) {
    const auto* array = value.get<PlistValue::Array>();
    return array ? 1 + (array->empty() ? 0 : depthOf(array->front())) : 0;
}

// Nesting is bounded as the list is read, before any value is made from
// it: 32 levels are read, 33 are not, and 200,000 neither crash nor take
// long.
TEST(Plist, NestingIsBoundedBeforeParsing) {
    // Depth is not the only limit at work. Twelve levels with two references each unfold to 2^12 -
    // 1 = 4,095 arrays and are read, while 32 such levels keep within the depth and are refused
    // for their number. The 40 tags inside the comment are no elements and must not count.
    const struct {
        const char* name;
        std::string bytes;
        std::size_t depth;  // 0: refused
    } cases[] = {
        {"XML, 32 levels", test::nestedXML(32), 32},
        {"XML, 32 levels around a text", test::nestedXML(32, "<string>a</string>"), 32},
        {"XML, 33 levels", test::nestedXML(33), 0},
        {"XML, 200,000 levels", test::nestedXML(200'000), 0},
        {"XML, markup in a comment", test::nestedXML(2, "<!--" + test::repeated("<array>", 40) + "-->"), 2},
        {"XML, empty arrays side by side", test::nestedXML(31, test::repeated("<array/>", 100)), 32},
        // An attribute may hold ">" and "/>": the tag goes on past them.
        {"XML, 32 levels of tags whose attributes hold \"/>\"",
         test::nestedXML(0, test::repeated("<array a=\"/>\">", 32) + test::repeated("</array>", 32)), 32},
        {"XML, 33 levels of tags whose attributes hold \"/>\"",
         test::nestedXML(0, test::repeated("<array a=\"/>\">", 33) + test::repeated("</array>", 33)), 0},
        {"XML, 200,000 tags whose attributes hold \"/>\", never closed",
         test::nestedXML(0, test::repeated("<array a=\"/>\">", 200'000)), 0},
        {"XML, 200,000 tags whose attributes hold \"/>\", closed",
         test::nestedXML(0, test::repeated("<array a=\"/>\">", 200'000) + test::repeated("</array>", 200'000)), 0},
        {"binary, 32 levels", test::nestedBinary(32), 32},
        {"binary, 33 levels", test::nestedBinary(33), 0},
        {"binary, 200,000 levels", test::nestedBinary(200'000), 0},
        {"binary, objects shared a few times", test::nestedBinary(12, 2), 12},
        // Each level refers twice to the next: 2^32 values once unfolded.
        {"binary, objects shared too often", test::nestedBinary(32, 2), 0},
        {"binary, a cycle", test::nestedBinary(3, 1, true), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = Plist::parse(c.bytes);
        // Zero can stand for refusal because each list that is read here has an array as its root,
        // and so a depth of at least 1.
        if (c.depth == 0) {
            EXPECT_FALSE(parsed.has_value());
        } else {
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(depthOf(*parsed), c.depth);
        }
    }
    // The writer holds to the same bound.
    PlistValue deep = PlistValue::Array{};
    for (int i = 1; i < 33; ++i) deep = PlistValue(PlistValue::Array{deep});
    // The empty string reports failure: these are 33 levels again. The short list after it shows
    // that arrays as such are written.
    EXPECT_EQ(Plist::toXML(deep), "");
    EXPECT_NE(Plist::toXML(PlistValue::Array{PlistValue(1)}), "");
}

// Whether another open file description could take the domain's lock now.
bool lockFree(const Settings::Domain& domain) {
    // A flock belongs to the open file description, so a second open within this process competes
    // with the holder just as another process would. O_CREAT lets the probe work before anything
    // has made the lock file.
    const int fd = ::open((domain.filePath() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    // LOCK_NB gives an answer at once. Waiting would never end, since the holder is the very
    // thread that asks.
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    // Closing the descriptor has already let go of a lock taken above, so the probe itself leaves
    // nothing locked.
    return free;
}

TEST_F(SettingsTest, AHeldLockKeepsOthersOutButNotItsOwnThread) {
    {
        Settings::Domain::Lock lock(domain);
        ASSERT_TRUE(lock.held());
        EXPECT_FALSE(lockFree(domain));
        // The holder's own saves and updates do not wait for themselves.
        EXPECT_TRUE(domain.save({{"a", PlistValue(1)}}));
        EXPECT_TRUE(domain.update([](const Settings::Snapshot&) {
            return std::optional<Settings::Changes>({{"b", PlistValue(2)}});
        }));
        // The save and the update are over, and neither may have given up the lock that the outer
        // object holds.
        EXPECT_FALSE(lockFree(domain));
        // A second Lock inside the first does not take the lock again, and held() says so. False
        // therefore does not mean that another process has it.
        Settings::Domain::Lock nested(domain);
        EXPECT_FALSE(nested.held());
    }
    // Leaving the block destroys both objects, and with them the lock is given up.
    EXPECT_TRUE(lockFree(domain));
    EXPECT_EQ(domain.load().values, (Settings::Values{{"a", PlistValue(1)}, {"b", PlistValue(2)}}));
}

TEST_F(SettingsTest, SetAsideAndPutBackRestoreTheFileByteForByte) {
    ASSERT_TRUE(domain.save({{"a", PlistValue(1)}}));
    const std::string before = test::readFile(domain.filePath());
    // The lock is kept from setAside() to putBack(), so that no other process can write while the
    // file is away. The save in between runs on the same thread and so does not wait for it.
    Settings::Domain::Lock lock(domain);
    ASSERT_TRUE(domain.setAside());
    EXPECT_FALSE(fs::exists(domain.filePath()));
    EXPECT_TRUE(domain.load().values.empty());
    // This file exists only for the time being: putBack() replaces it with the one set aside, and
    // its key "other" is gone afterwards.
    ASSERT_TRUE(domain.save({{"other", PlistValue(2)}}));
    ASSERT_TRUE(domain.putBack());
    EXPECT_EQ(test::readFile(domain.filePath()), before);
    EXPECT_FALSE(domain.putBack());  // nothing kept any more
}

TEST_F(SettingsTest, PutBackOfAMissingFileRemovesWhatWasWrittenMeanwhile) {
    Settings::Domain::Lock lock(domain);
    // There is no file to keep, yet this succeeds and the absence is remembered, so putBack()
    // restores it by removing what was saved since.
    ASSERT_TRUE(domain.setAside());
    ASSERT_TRUE(domain.save({{"a", PlistValue(1)}}));
    ASSERT_TRUE(domain.putBack());
    EXPECT_FALSE(fs::exists(domain.filePath()));
    // Only the lock file may remain in the folder; whatever setAside() left there to remember the
    // state must be gone as well.
    for (const auto& item : fs::directory_iterator(fs::path(domain.filePath()).parent_path()))
        EXPECT_EQ(item.path().filename(), "com.example.KelvaneTest.plist.lock");
}

TEST_F(SettingsTest, ACopyLeftAsideEarlierIsRestoredBeforeANewOne) {
    ASSERT_TRUE(domain.save({{"kept", PlistValue(1)}}));
    const std::string original = test::readFile(domain.filePath());
    {
        // The end of the block gives up the lock, as the system does for a process that dies, but
        // leaves the kept copy where it is.
        Settings::Domain::Lock lock(domain);
        ASSERT_TRUE(domain.setAside());
        ASSERT_TRUE(domain.save({{"left", PlistValue(2)}}));
        // The process dies here: nothing is put back.
    }
    Settings::Domain::Lock lock(domain);
    // The copy from the block above is still there and must win. Setting aside the present file,
    // which holds only "left", in its place would lose the original for good.
    ASSERT_TRUE(domain.setAside());
    ASSERT_TRUE(domain.putBack());
    EXPECT_EQ(test::readFile(domain.filePath()), original);
}

TEST_F(SettingsTest, AnUnreadableFileIsNotSetAside) {
    // A folder where the file should be: it cannot be read (the tests run as
    // root, who reads any file whatever its mode).
    fs::create_directories(domain.filePath());
    Settings::Domain::Lock lock(domain);
    EXPECT_FALSE(domain.setAside());
    EXPECT_TRUE(fs::is_directory(domain.filePath()));
}

TEST_F(SettingsTest, TheExportCommandPrintsTheStoredDomain) {
    ASSERT_TRUE(domain.save({{"a", PlistValue(1)}}));
    // The command comes as a program and its arguments, the form that Process::run takes. Its
    // output must equal the file byte for byte.
    const auto output = Process::run(Settings::exportCommand(domain.name()));
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->status, 0);
    EXPECT_EQ(output->out, test::readFile(domain.filePath()));
    const auto missing = Process::run(Settings::exportCommand("com.example.Missing"));
    ASSERT_TRUE(missing.has_value());
    // A domain that was never saved makes the command fail, so a caller can tell it by the status
    // without looking at the output.
    EXPECT_NE(missing->status, 0);
}

TEST(Plist, ReadsBinaryPropertyLists) {
    // A binary property list made by the plist tool is read like XML.
    test::TempDir dir;
    const std::string xml = Plist::toXML(PlistValue(PlistValue::Dictionary{{"CFBundleName", PlistValue("Game")}}));
    test::writeFile(dir / "in.plist", xml);
    const auto converted = test::run({"/usr/bin/plistutil", "-i", (dir / "in.plist").string(), "-o",
                                      (dir / "out.plist").string(), "-f", "bin"});
    ASSERT_EQ(converted.exitCode, 0) << converted.err;
    const std::string binary = test::readFile(dir / "out.plist");
    // Makes sure that the tool really wrote the binary form; otherwise the parse below would only
    // read XML once more.
    ASSERT_EQ(binary.substr(0, 6), "bplist");
    const auto parsed = Plist::parse(binary);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->get<PlistValue::Dictionary>()->at("CFBundleName"), PlistValue("Game"));
    // Empty input is also what encode() and toXML() return on failure. It reads as nothing, not as
    // an empty list.
    EXPECT_FALSE(Plist::parse("").has_value());
    EXPECT_FALSE(Plist::parse("garbage").has_value());
}

}  // namespace

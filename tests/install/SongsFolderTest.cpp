/*
 * Checks SongsFolder on real temporary folders: how a path is opened, when the work folder or
 * Songs is refused, how the lock behaves, and how leftovers, name keys and install records are
 * handled. Many tests open the folder, call lock(), which creates the work folder beside Songs,
 * and then plant files in it. Errors are caught by errorOf() and compared by code and often by
 * message. Cases that act as user 65534 or mount a small disk need root and are skipped without
 * it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "InstallTestSupport.h"
#include "core/KelvaneError.h"
#include "install/SongsFolder.h"

namespace fs = std::filesystem;
using installtest::makeFolder;
using installtest::modeOf;

namespace {

// Catches only KelvaneError; an exception of another type passes through and ends the test as a
// failure.
template <typename F>
KelvaneError errorOf(F&& f) {
    try {
        f();
    } catch (const KelvaneError& error) {
        return error;
    }
    ADD_FAILURE() << "no error";
    return KelvaneError("none", "");
}

// Names count up from `first`, so the name tells a record's place: recordsFile(2) holds p0.zip and
// p1.zip, with the oldest in front.
nlohmann::json recordsFile(std::size_t count, std::size_t first = 0) {
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = 0; i < count; ++i) list.push_back({{"archive", "p" + std::to_string(first + i) + ".zip"}});
    return {{"records", list}};
}

// A records file whose one record holds `levels` nested arrays, so that the
// file nests levels + 3 deep.
std::string nestedRecordsFile(std::size_t levels) {
    // The three outer levels are the root object, the list and the record. Building the text
    // directly means that even 100,000 levels need no JSON value in memory.
    return "{\"records\": [{\"archive\": \"p.zip\", \"x\": " + std::string(levels, '[') + std::string(levels, ']') + "}]}";
}

// A record of about `size` bytes.
nlohmann::json bigRecord(const std::string& name, std::size_t size) {
    // The size sits in one long group name; the keys, the archive name and the punctuation come on
    // top of it.
    return {{"archive", name}, {"groups", {std::string(size, 'g')}}};
}

}  // namespace

// The work folder must be a sibling of the real Songs folder, not of the link, so that every path
// to the same folder meets the same lock and records.
TEST(SongsFolder, OpenResolvesLinksAndPutsTheWorkFolderBesideTheTarget) {
    test::TempDir dir;
    makeFolder(dir / "real" / "Songs");
    makeFolder(dir / "links");
    fs::create_directory_symlink(dir / "real" / "Songs", dir / "links" / "Songs");
    const SongsFolder folder = SongsFolder::open(dir / "links" / "Songs", false);
    // The temporary folder may itself be reached through a link, so the expected paths are made
    // canonical as well.
    EXPECT_EQ(folder.songs, fs::canonical(dir / "real" / "Songs"));
    EXPECT_EQ(folder.work, fs::canonical(dir / "real") / ".Kelvane");
    // open() only computes the work path; lock() is what creates the folder that the next check
    // looks for.
    folder.lock();
    EXPECT_TRUE(fs::is_directory(dir / "real" / ".Kelvane"));
    EXPECT_FALSE(fs::exists(dir / "links" / ".Kelvane"));
}

// The umask of 077 set below would cut new folders down to 0700, so finding 0755 shows that the
// mode does not depend on the caller's mask.
TEST(SongsFolder, OpenCreatesMissingFoldersOnlyWhenAsked) {
    test::TempDir dir;
    ::umask(077);
    const fs::path songs = dir / "a" / "b" / "Songs";
    const KelvaneError missing = errorOf([&] { SongsFolder::open(songs, false); });
    EXPECT_EQ(missing.code(), "no_songs_folder");
    EXPECT_EQ(missing.message(), "The Songs folder does not exist: " + songs.string());
    // Not even the first missing parent may appear when creation was not asked for.
    EXPECT_FALSE(fs::exists(dir / "a"));

    SongsFolder::open(songs, true);
    EXPECT_TRUE(fs::is_directory(songs));
    // The parents made on the way get the same mode as Songs itself.
    for (const fs::path& p : {dir / "a", dir / "a" / "b", songs}) EXPECT_EQ(modeOf(p), 0755u) << p;

    // An existing file is refused even with creation allowed, and with its own message rather than
    // the one for a missing folder.
    test::writeFile(dir / "file", "x");
    const KelvaneError notFolder = errorOf([&] { SongsFolder::open(dir / "file", true); });
    EXPECT_EQ(notFolder.code(), "no_songs_folder");
    EXPECT_EQ(notFolder.message(), "This is not a folder: " + (dir / "file").string());

    // Creation does not go through a link that points nowhere, so the error is one of writing, not
    // of a missing folder.
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    EXPECT_EQ(errorOf([&] { SongsFolder::open(dir / "dangling", true); }).code(), "write_failed");
}

// Looking at these paths fails with an error other than "not found". Without creation they still
// count as missing; with creation the system's reason for the failed creation is reported.
TEST(SongsFolder, PathsThatCannotBeExaminedCountAsMissing) {
    test::TempDir dir;
    test::writeFile(dir / "file", "x");
    // The relative target is the link's own name, so resolving it never ends and the system gives
    // up with an error.
    fs::create_symlink("loop", dir / "loop");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    struct Case {
        fs::path path;
        bool create;
        const char* code;
        std::string message;
    };
    const fs::path belowFile = dir / "file" / "Songs";
    const fs::path inLoop = dir / "loop" / "Songs";
    // The text after the colon is the system's own error text: "Not a directory" for a path that
    // runs through a file, "File exists" where a link already holds the name to be created.
    const Case cases[] = {
        {belowFile, false, "no_songs_folder", "The Songs folder does not exist: " + belowFile.string()},
        {belowFile, true, "write_failed", "The Songs folder cannot be created: Not a directory"},
        {inLoop, false, "no_songs_folder", "The Songs folder does not exist: " + inLoop.string()},
        // A link in the way (a loop, or one that points nowhere): the
        // creation's own error, not that of a later look at the path.
        {inLoop, true, "write_failed", "The Songs folder cannot be created: File exists"},
        {dir / "dangling", true, "write_failed", "The Songs folder cannot be created: File exists"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string() + (c.create ? " create" : ""));
        const KelvaneError error = errorOf([&] { SongsFolder::open(c.path, c.create); });
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.message(), c.message);
    }
}

// Each row spoils a healthy layout in one way and names the error that lock() must give, or none.
TEST(SongsFolder, UnsafeOrFakeFoldersAreRefused) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& root)> prepare;
        const char* code;  // nullptr: the lock is taken
        // Relative to the root of the row; the message must contain the full path of this entry.
        const char* offender;
        bool needsRoot = false;  // to give the folder to another user
    };
    // A lock file planted as a link to a file of the user's.
    const auto plantLockLink = [](const fs::path& r) {
        // The target's text and its mode of 0600 are checked at the end of the row. A lock() that
        // followed the link could change either one, since it gives its own file the mode 0644.
        makeFolder(r / ".Kelvane");
        test::writeFile(r / "target", "mine");
        ::chmod((r / "target").c_str(), 0600);
        fs::create_symlink(r / "target", r / ".Kelvane" / "lock");
    };
    // Write permission for others decides: 0777 and 0757 are refused, while 0775, which adds only
    // the group, is accepted.
    const Case cases[] = {
        {"world-writable Songs", [](const fs::path& r) { ::chmod((r / "Songs").c_str(), 0777); }, "unsafe_folder", "Songs"},
        {"group-writable Songs", [](const fs::path& r) { ::chmod((r / "Songs").c_str(), 0775); }, nullptr, ""},
        {"world-writable work folder",
         [](const fs::path& r) { makeFolder(r / ".Kelvane", 0757); }, "unsafe_folder", ".Kelvane"},
        {"Songs owned by another user",
         [](const fs::path& r) { (void)!::chown((r / "Songs").c_str(), 65534, 65534); }, "unsafe_folder", "Songs", true},
        {"work folder is a link to a folder",
         [](const fs::path& r) {
             // The link leads to a real folder, yet lock() must still report that the work folder
             // is not a folder, because it does not follow the link.
             makeFolder(r / "elsewhere");
             fs::create_directory_symlink(r / "elsewhere", r / ".Kelvane");
         },
         "write_failed", ".Kelvane"},
        {"work folder is a file", [](const fs::path& r) { test::writeFile(r / ".Kelvane", ""); }, "write_failed",
         ".Kelvane"},
        {"lock file is a link", plantLockLink, "write_failed", ".Kelvane"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the row that needs root is left out; the others still run for an ordinary user.
        if (c.needsRoot && !test::runningAsRoot()) continue;
        test::TempDir dir;
        // Messages carry the resolved path, so the expected paths must start from the canonical
        // root.
        const fs::path root = fs::canonical(dir.path());
        makeFolder(root / "Songs");
        // Opened before the layout is spoiled, so that the refusal has to come from lock(), which
        // examines the folders afresh.
        const SongsFolder folder = SongsFolder::open(root / "Songs", false);
        c.prepare(root);
        // Accepted rows end here. They must not reach the code below, which builds a std::string
        // from `code` and cannot do so from a null pointer.
        if (!c.code) {
            folder.lock();
            continue;
        }
        const KelvaneError error = errorOf([&] { folder.lock(); });
        EXPECT_EQ(error.code(), c.code);
        const std::string path = (root / c.offender).string();
        // The wording depends on the cause: ownership or permissions, a lock file that cannot be
        // created, or something other than a folder in the work folder's place.
        if (std::string(c.code) == "unsafe_folder")
            EXPECT_EQ(error.message(), path + " belongs to another user or anyone can change it, so nothing was "
                                              "installed. In Finder \u25b8 Get Info, give only your account write "
                                              "access.");
        else if (fs::is_symlink(root / ".Kelvane" / "lock"))
            EXPECT_EQ(error.message(), "Cannot create the lock file in " + path + ".");
        else
            EXPECT_EQ(error.message(), path + " is not a folder.");
        // A link's target is left as it was.
        if (fs::exists(root / "target")) {
            // Checked only in the row that plants the lock link, the one that creates `target`.
            EXPECT_EQ(test::readFile(root / "target"), "mine");
            EXPECT_EQ(modeOf(root / "target"), 0600u);
        }
    }
}

// Ownership by root is no exception: for an ordinary user, root is another user too.
TEST(SongsFolder, FolderOfRootIsUnsafeForAnotherUser) {
    KELVANE_SKIP_UNLESS_ROOT();
    test::TempDir dir;
    // The mode 0777 set next lets user 65534 reach Songs and create entries beside it, so a lack
    // of access to the parent cannot be the cause of the refusal.
    const fs::path root = fs::canonical(dir.path());
    ::chmod(root.c_str(), 0777);
    makeFolder(root / "Songs");  // owned by root
    const SongsFolder folder = SongsFolder::open(root / "Songs", false);
    // The outcome comes back as a number: 0 if the lock was taken, 1 for the expected refusal, 2
    // for another KelvaneError.
    const int code = installtest::asUser(65534, [&] {
        try {
            folder.lock();
            return 0;
        } catch (const KelvaneError& error) {
            return error.code() == "unsafe_folder" ? 1 : 2;
        }
    });
    EXPECT_EQ(code, 1);
}

// The lock lasts as long as the returned descriptor is open, and the lock file stays behind when
// it is released.
TEST(SongsFolder, LockIsExclusiveAcrossProcessesAndDescriptors) {
    test::TempDir dir;
    makeFolder(dir / "Songs");
    const SongsFolder folder = SongsFolder::open(dir / "Songs", false);
    // Under this mask a plainly created file would have at most the mode 0600, so 0644 must have
    // been set explicitly. The mask is put back at once because it applies to the whole process.
    const mode_t oldMask = ::umask(077);
    UniqueFd first = folder.lock();
    ::umask(oldMask);
    EXPECT_EQ(modeOf(folder.work / "lock"), 0644u);
    // A second attempt in the same process is refused as well. Record locks taken with fcntl
    // belong to the process and would let it through.
    const KelvaneError busy = errorOf([&] { folder.lock(); });
    EXPECT_EQ(busy.code(), "busy");
    EXPECT_EQ(busy.message(), "Another install into this Songs folder is still running.");
    // Closing the descriptor releases the lock, so the next call succeeds. Its result is dropped
    // at the end of the statement, which frees the lock again for the holder below.
    first.reset();
    folder.lock();
    {
        installtest::LockHolder other(folder.work / "lock");
        // Without this check, a holder that never got the lock would make the next line fail for
        // the wrong reason.
        ASSERT_TRUE(other.holding());
        EXPECT_EQ(errorOf([&] { folder.lock(); }).code(), "busy");
    }
    // The holder is gone with its scope, so the lock can be had again.
    folder.lock();
    EXPECT_TRUE(fs::exists(folder.work / "lock"));
}

// Everything whose name starts with "staging-" goes, whatever its type; links are removed as links
// and their targets are kept.
TEST(SongsFolder, StaleStagingIsRemovedWithoutFollowingLinks) {
    test::TempDir dir;
    makeFolder(dir / "Songs");
    const SongsFolder folder = SongsFolder::open(dir / "Songs", false);
    // Called for the work folder it creates; the lock itself is released at once.
    folder.lock();
    const fs::path outside = dir / "outside";
    test::writeFile(outside / "keep.txt", "precious");
    // The folder G is made read-only next. An ordinary user cannot delete entries from such a
    // folder until its permissions are widened, so the removal has to do that first.
    test::writeFile(folder.work / "staging-A" / "G" / "S" / "x.sm", "x");
    ::chmod((folder.work / "staging-A" / "G").c_str(), 0500);
    test::writeFile(folder.work / "staging-file", "x");
    makeFolder(folder.work / "staging-");
    // One link lies directly in the work folder and another inside a staging folder, because both
    // the top level and the descent must stop at links.
    fs::create_directory_symlink(outside, folder.work / "staging-link");
    makeFolder(folder.work / "staging-B");
    fs::create_directory_symlink(outside, folder.work / "staging-B" / "inner");
    // The prefix is compared with case, so this folder stays.
    makeFolder(folder.work / "Staging-upper");
    test::writeFile(folder.work / "other", "x");

    folder.removeStaleStaging();
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder.work)) left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"lock", "Staging-upper", "other"}));
    // The file behind both links is still there with its text.
    EXPECT_EQ(test::readFile(outside / "keep.txt"), "precious");
}

// Names that differ only in case or in Unicode composition must give the same key, as they can
// name the same entry on a Mac volume.
TEST(SongsFolder, ExistingKeysIgnoreCaseAndComposition) {
    test::TempDir dir;
    makeFolder(dir / "Songs" / "Zaż\u00f3\u0142\u0107");
    test::writeFile(dir / "Songs" / "Banner.PNG", "");
    test::writeFile(dir / "Songs" / ".hidden", "");
    // The link points nowhere but still occupies its name, so it has to be counted.
    fs::create_symlink("nowhere", dir / "Songs" / "Link");
    const SongsFolder folder = SongsFolder::open(dir / "Songs", false);
    const auto keys = folder.existingKeys();
    // The hidden file and the dangling link are among the four.
    EXPECT_EQ(keys.size(), 4u);
    // The same names in other case and decomposed form give the same keys.
    test::TempDir other;
    // Z, O and C are followed by combining marks, while the crossed L has no decomposition and
    // stays one letter. All entries here are files, so the keys cannot depend on the type of an
    // entry either.
    for (const char* name : {"ZAZ\u0307O\u0301\u0141C\u0301", "banner.png", ".HIDDEN", "link"})
        test::writeFile(other / "Songs" / name, "");
    EXPECT_EQ(SongsFolder::open(other / "Songs", false).existingKeys(), keys);
}

// records() never throws for the contents tried here: what it cannot accept as a whole gives an
// empty list.
TEST(SongsFolder, RecordsReadOnlyWellFormedFilesWithinTheLimit) {
    test::TempDir dir;
    makeFolder(dir / "Songs");
    const SongsFolder folder = SongsFolder::open(dir / "Songs", false);
    folder.lock();
    const fs::path file = folder.recordsPath();

    struct Case {
        const char* name;
        std::string content;
        std::size_t count;
    };
    const std::string valid = recordsFile(2).dump();
    // The spaces go in before the closing brace, so the text stays valid JSON and only its size
    // changes. `valid` has 55 bytes, so padded(2'097'152) inserts 2,097,097 spaces.
    auto padded = [&](std::size_t size) {
        std::string text = valid;
        text.insert(text.size() - 1, std::string(size - valid.size(), ' '));
        return text;
    };
    // One wrong element discards the whole list, not just itself. For the nesting rows, 29 inner
    // arrays and the 3 outer levels make 32, and 30 make 33. In the last row an escaped quote
    // precedes a brace, so the text must be seen to continue after it.
    const Case cases[] = {
        {"valid", valid, 2},
        {"exactly the limit", padded(2'097'152), 2},
        {"one byte over the limit", padded(2'097'153), 0},
        {"not JSON", "{\"records\": [", 0},
        {"top level is an array", "[]", 0},
        {"no records member", "{}", 0},
        {"records is an object", "{\"records\": {}}", 0},
        {"one element is not an object", "{\"records\": [{}, 3]}", 0},
        // Nesting: 32 levels in all are read, deeper files are damaged, and
        // brackets inside texts do not count.
        {"32 levels", nestedRecordsFile(29), 1},
        {"33 levels", nestedRecordsFile(30), 0},
        {"100,000 levels", nestedRecordsFile(100'000), 0},
        {"brackets in a text", "{\"records\": [{\"archive\": \"" + std::string(100, '[') + "\\\"{\"}]}", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(file, c.content);
        EXPECT_EQ(folder.records().size(), c.count);
    }
    // A missing file and a folder in its place both read as no records.
    fs::remove(file);
    EXPECT_TRUE(folder.records().empty());
    makeFolder(file);
    EXPECT_TRUE(folder.records().empty());
}

// The new record goes to the end, and the front is trimmed until 500 are left.
TEST(SongsFolder, AddRecordKeepsTheNewest500AndReplacesDamagedFiles) {
    test::TempDir dir;
    makeFolder(dir / "Songs");
    const SongsFolder folder = SongsFolder::open(dir / "Songs", false);
    folder.lock();
    const fs::path file = folder.recordsPath();

    struct Case {
        const char* name;
        std::string content;  // empty: no file
        std::size_t after;
        std::string oldest;
    };
    // Valid JSON, but one byte over the read limit, so its record is dropped like those of a
    // damaged file.
    std::string oversized = recordsFile(1).dump();
    oversized.insert(oversized.size() - 1, std::string(2'097'153 - oversized.size(), ' '));
    // With 500 records the new one makes 501, so p0 goes and p1 is the oldest. With 600 it makes
    // 601, so the 101 records p0 to p100 go and p101 is in front.
    const Case cases[] = {
        {"no file", "", 1, "new.zip"},
        {"499 records", recordsFile(499).dump(), 500, "p0.zip"},
        {"500 records", recordsFile(500).dump(), 500, "p1.zip"},
        {"600 records", recordsFile(600).dump(), 500, "p101.zip"},
        {"damaged", "{\"records\": [", 1, "new.zip"},
        {"oversized", oversized, 1, "new.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing a file that is not there is no error, so the first row needs no special case.
        fs::remove(file);
        if (!c.content.empty()) test::writeFile(file, c.content);
        ASSERT_TRUE(folder.addRecord({{"archive", "new.zip"}, {"pack", "id"}}));
        const auto records = folder.records();
        ASSERT_EQ(records.size(), c.after);
        EXPECT_EQ(records.front()["archive"], c.oldest);
        EXPECT_EQ(records.back()["archive"], "new.zip");
        // The mode holds for a newly created file as well as for a replaced one.
        EXPECT_EQ(modeOf(file), 0644u);
    }
    // Pretty-printed with sorted keys, and no temporary file left behind.
    const std::string text = test::readFile(file);
    EXPECT_NE(text.find("\n"), std::string::npos);
    EXPECT_LT(text.find("\"archive\""), text.find("\"pack\""));
    // The lock file is left out of the count, so the one remaining entry is the records file; a
    // leftover temporary file would make it two.
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(folder.work)) entries += entry.path().filename() != "lock";
    EXPECT_EQ(entries, 1u);
}

// Large records: the file never outgrows what records() reads back; the
// oldest records give way, and a record too large to fit alone writes
// nothing.
TEST(SongsFolder, AddRecordKeepsTheFileWithinItsReadLimit) {
    test::TempDir dir;
    makeFolder(dir / "Songs");
    const SongsFolder folder = SongsFolder::open(dir / "Songs", false);
    folder.lock();
    const fs::path file = folder.recordsPath();

    // A record takes a little over 100,000 bytes in the file, so 20 of them fit into 2,097,152
    // bytes and 21 do not. Of the 30 added, p10 to p29 remain.
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(folder.addRecord(bigRecord("p" + std::to_string(i) + ".zip", 100'000)));
        EXPECT_LE(fs::file_size(file), 2'097'152u);
    }
    const auto records = folder.records();
    ASSERT_FALSE(records.empty());
    // Fewer than 30 proves that the size limit was reached; the limit of 500 records is far away.
    ASSERT_LT(records.size(), 30u);
    // The newest ones, in order.
    for (std::size_t k = 0; k < records.size(); ++k)
        EXPECT_EQ(records[k]["archive"], "p" + std::to_string(30 - records.size() + k) + ".zip");
    // One more record of the same size would not have fitted.
    EXPECT_GT(fs::file_size(file) + 100'020, 2'097'152u);
    // What fits is exactly what the pretty-printed list would be.
    nlohmann::json root{{"records", records}};
    // Byte for byte the same, with an indent of two and a final newline, so the size is kept down
    // by dropping records and not by a tighter format.
    EXPECT_EQ(test::readFile(file), root.dump(2) + "\n");

    const std::string before = test::readFile(file);
    // The group name alone is as long as the whole limit, so dropping every older record would not
    // make room. The older records must survive the attempt.
    EXPECT_FALSE(folder.addRecord(bigRecord("huge.zip", 2'097'152)));
    EXPECT_EQ(test::readFile(file), before);
}

// A record nested more deeply than any record needs is not written.
TEST(SongsFolder, AddRecordRefusesDeeplyNestedRecords) {
    test::TempDir dir;
    makeFolder(dir / "Songs");
    const SongsFolder folder = SongsFolder::open(dir / "Songs", false);
    folder.lock();
    // Starts with one empty array and wraps it levels - 1 times, so nested(3) is [[[]]]. Moving
    // the value avoids copying the whole tree at each step.
    auto nested = [](std::size_t levels) {
        nlohmann::json value = nlohmann::json::array();
        for (std::size_t i = 1; i < levels; ++i) {
            nlohmann::json outer = nlohmann::json::array();
            outer.push_back(std::move(value));
            value = std::move(outer);
        }
        return nlohmann::json{{"archive", "p.zip"}, {"x", std::move(value)}};
    };
    // The same boundary as for reading: 29 arrays plus root, list and record give 32 levels. What
    // addRecord() accepts, records() can read back.
    EXPECT_TRUE(folder.addRecord(nested(29)));  // 32 levels in the file
    EXPECT_EQ(folder.records().size(), 1u);
    EXPECT_FALSE(folder.addRecord(nested(30)));
    EXPECT_FALSE(folder.addRecord(nested(10'000)));
    // The refused records left the first one in place.
    EXPECT_EQ(folder.records().size(), 1u);
}

// File names can hold bytes that are not UTF-8, and the JSON library's dump() throws on them by
// default.
TEST(SongsFolder, AddRecordWritesNamesThatAreNotUTF8) {
    test::TempDir dir;
    makeFolder(dir / "Songs");
    const SongsFolder folder = SongsFolder::open(dir / "Songs", false);
    folder.lock();
    // The byte E9 on its own is not valid UTF-8. It is stored as the replacement character U+FFFD,
    // and the rest of the record is kept.
    ASSERT_TRUE(folder.addRecord({{"archive", "caf\xe9.zip"}, {"groups", {"Alpha"}}}));
    const auto records = folder.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["archive"], "caf\ufffd.zip");
    EXPECT_EQ(records[0]["groups"], nlohmann::json({"Alpha"}));
}

// An unreadable file looks empty to records(), but addRecord() must tell the two apart, or the
// existing records would be lost.
TEST(SongsFolder, AddRecordNeverReplacesAFileItCouldNotRead) {
    KELVANE_SKIP_UNLESS_ROOT();
    test::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    ::chmod(root.c_str(), 0755);
    makeFolder(root / "Songs");
    makeFolder(root / ".Kelvane");
    const std::string original = recordsFile(3).dump();
    test::writeFile(root / ".Kelvane" / "installed.json", original);
    ::chmod((root / ".Kelvane" / "installed.json").c_str(), 0600);  // root's, unreadable for the user
    (void)!::chown((root / "Songs").c_str(), 65534, 65534);
    (void)!::chown((root / ".Kelvane").c_str(), 65534, 65534);
    const SongsFolder folder = SongsFolder::open(root / "Songs", false);
    // User 65534 owns the work folder and could therefore replace the file without being able to
    // read it; only addRecord() itself prevents that. 3 means that records were read, 1 that the
    // record was written.
    const int code = installtest::asUser(65534, [&] {
        if (!folder.records().empty()) return 3;
        return folder.addRecord({{"archive", "new.zip"}}) ? 1 : 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(test::readFile(root / ".Kelvane" / "installed.json"), original);
}

// The user owns the work folder, but the mode 0555 lets nothing be created in it. addRecord()
// reports this by returning false.
TEST(SongsFolder, AddRecordFailsQuietlyInAReadOnlyWorkFolder) {
    KELVANE_SKIP_UNLESS_ROOT();
    test::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    ::chmod(root.c_str(), 0755);
    makeFolder(root / "Songs");
    makeFolder(root / ".Kelvane", 0555);
    (void)!::chown((root / "Songs").c_str(), 65534, 65534);
    (void)!::chown((root / ".Kelvane").c_str(), 65534, 65534);
    const SongsFolder folder = SongsFolder::open(root / "Songs", false);
    EXPECT_EQ(installtest::asUser(65534, [&] { return folder.addRecord({{"archive", "a.zip"}}) ? 1 : 0; }), 0);
    EXPECT_FALSE(fs::exists(root / ".Kelvane" / "installed.json"));
}

// A file system of known size gives the result known bounds.
TEST(SongsFolder, FreeBytesOfATmpfs) {
    KELVANE_SKIP_UNLESS_ROOT();
    test::TempDir dir;
    installtest::Tmpfs disk(dir / "disk", "8m");
    ASSERT_TRUE(disk.mounted());
    makeFolder(disk.path() / "Songs");
    const SongsFolder folder = SongsFolder::open(disk.path() / "Songs", false);
    const auto free = folder.freeBytes();
    ASSERT_TRUE(free);
    // The lower bound leaves up to 1 MiB for what the file system and the new folder use
    // themselves.
    EXPECT_GT(*free, 7 * 1024 * 1024);
    EXPECT_LE(*free, 8 * 1024 * 1024);
}

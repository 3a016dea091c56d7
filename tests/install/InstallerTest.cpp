/*
 * Calls Installer::install in the test process and checks its InstallResult against the disk: the
 * Songs folder, the staging folders and records in .Kelvane beside it, and the log. A test writes
 * a pack, has PackAnalyzer turn it into a plan, and passes the plan to install, which opens the
 * pack again. The gap between analysis and install, the progress callback and the pass-over hook
 * are the points where tests change files or cancel. A failed install has to leave Songs without
 * any group of its own, whatever stopped it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include "InstallTestSupport.h"
#include "core/CancelToken.h"
#include "core/FormatBytes.h"
#include "core/Log.h"
#include "install/Installer.h"
#include "install/SongsFolder.h"
#include "pack/ArchiveReader.h"
#include "pack/PackAnalyzer.h"
#include "support/Packs.h"

namespace fs = std::filesystem;
using installtest::modeOf;

namespace {

const bool localeSet = (test::useProgramLocale(), true);

using installtest::treeOf;

// Lists whatever bears a staging- name, links and files as well as folders. An empty list also
// stands for a work folder that does not exist.
std::vector<std::string> stagingLeft(const fs::path& work) {
    std::vector<std::string> left;
    std::error_code error;
    // The stop test polls this while an install on another thread creates and removes entries, so
    // a folder that vanishes has to end the loop quietly and must not throw.
    for (auto it = fs::directory_iterator(work, error); !error && it != fs::directory_iterator(); it.increment(error))
        if (it->path().filename().string().rfind("staging-", 0) == 0) left.push_back(it->path().filename());
    return left;
}

// The staging folder of the install that is running, or an empty path before it exists and after
// it is removed. It takes the first one found, so it suits moments when no stale staging folder
// lies beside it.
fs::path stagingFolder(const fs::path& work) {
    const auto left = stagingLeft(work);
    return left.empty() ? fs::path() : work / left.front();
}

// Two playable groups, a group picture, a song without music and a readme
// at the pack root (copied into every playable group).
test::PackEntries twoGroups(std::size_t musicSize = 70000) {
    // Nine files get installed from this. Alpha receives two songs of two files each, the banner
    // and a copy of the readme, six in all; Beta receives one song and its own copy of the readme,
    // three.
    test::PackEntries entries = test::songEntries("Alpha", "One");
    entries.push_back(test::fileEntry("Alpha/Two/two.sm", test::chartSM("two.ogg")));
    entries.push_back(test::fileEntry("Alpha/Two/two.ogg", test::oggMusic(musicSize)));
    entries.push_back(test::fileEntry("Alpha/banner.png", test::pngImage(418, 164)));
    for (auto& e : test::songEntries("Beta", "Three")) entries.push_back(e);
    // The chart names music that the pack does not hold, so Gamma has no playable song and stays
    // out of an install of everything.
    entries.push_back(test::fileEntry("Gamma/Mute/mute.sm", test::chartSM("none.ogg")));
    entries.push_back(test::fileEntry("README.txt", "Read me.\n"));
    return entries;
}

// songs is not constant, because the tests with a mounted disk point it there. work does not
// follow it; those tests look for staging folders in .Kelvane on the disk themselves.
class Install : public ::testing::Test {
protected:
    test::ScopedHome home;
    test::TempDir dir;
    fs::path songs = dir / "Songs";
    fs::path work = dir / ".Kelvane";

    PackPlanRef plan(const test::PackEntries& entries, const std::string& name = "pack.zip") {
        const fs::path pack = dir / name;
        // Both versions of RAR end in .rar, so the start of the name tells them apart: "rar5.rar"
        // sets the flag, "pack.rar" does not.
        test::writePack(pack, entries, name.rfind("rar5", 0) == 0);
        PackPlanRef p = PackAnalyzer::analyze(pack);
        // A refusal marks the test as failed, yet the plan is still returned. Tests that want a
        // refused plan call PackAnalyzer themselves.
        EXPECT_FALSE(p->refusal) << p->refusal->description();
        return p;
    }

    // No value for groups means every playable group. An empty set is different: it means that
    // nothing was chosen, and the install fails.
    InstallResult install(const PackPlan& p, std::optional<std::set<std::string>> groups = std::nullopt,
                          const CancelToken* cancel = nullptr, const Installer::Progress& progress = {}) {
        // The empty object is the source that goes into the record, so records made through this
        // helper hold only what the installer writes on its own.
        return Installer::install(p, groups, songs, nlohmann::json::object(), cancel, progress);
    }

    std::string log() {
        // A line just logged may not have reached the file yet, so the log is flushed before it is
        // read.
        Log::flush();
        return test::readFile(Log::filePath());
    }
};

}  // namespace

TEST_F(Install, EveryFormatInstallsWholeGroupsWithFixedModes) {
    ::umask(077);
    // Under the umask of 077 set above, folders would come out as 0700 and files as 0600. The 0755
    // and 0644 checked below therefore show that the install sets the modes itself.
    for (const char* name : {"pack.zip", "pack.7z", "pack.rar", "rar5.rar", "pack.smzip"}) {
        SCOPED_TRACE(name);
        // Only Songs is emptied between the formats. work stays, so its records add up to the five
        // that are checked after the loop.
        fs::remove_all(songs);
        const PackPlanRef p = plan(twoGroups(), name);
        const InstallResult result = install(*p);
        ASSERT_FALSE(result.error) << result.error->description();
        EXPECT_EQ(result.installed, (std::vector<std::string>{"Alpha", "Beta"}));
        EXPECT_TRUE(result.exists.empty());
        EXPECT_EQ(result.files, 9);
        EXPECT_EQ(treeOf(songs / "Alpha"), (std::map<std::string, std::uintmax_t>{{"One/song.sm", test::chartSM().size()},
                                                                                   {"One/song.ogg", 70000},
                                                                                   {"Two/two.sm", test::chartSM("two.ogg").size()},
                                                                                   {"Two/two.ogg", 70000},
                                                                                   {"banner.png", test::pngImage(418, 164).size()},
                                                                                   {"README.txt", 9}}));
        EXPECT_EQ(test::readFile(songs / "Beta" / "README.txt"), "Read me.\n");
        EXPECT_EQ(test::readFile(songs / "Beta" / "Three" / "song.ogg"), test::oggMusic());
        EXPECT_FALSE(fs::exists(songs / "Gamma"));
        // The plan has one item for each file to be written, so the readme counts twice, once for
        // each group that gets a copy.
        std::int64_t bytes = 0;
        for (const auto& file : p->files) bytes += file.size;
        EXPECT_EQ(result.bytes, bytes);
        EXPECT_EQ(modeOf(songs / "Alpha"), 0755u);
        EXPECT_EQ(modeOf(songs / "Alpha" / "One"), 0755u);
        EXPECT_EQ(modeOf(songs / "Alpha" / "One" / "song.sm"), 0644u);
        EXPECT_EQ(modeOf(songs / "Beta" / "README.txt"), 0644u);
        EXPECT_TRUE(stagingLeft(work).empty());
        // The lock file remains after the install; what ends is the lock on it. Other tests let a
        // second process lock this same file.
        EXPECT_TRUE(fs::exists(work / "lock"));
    }
    const auto records = SongsFolder::open(songs, false).records();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records.back()["archive"], "pack.smzip");
    EXPECT_EQ(records.back()["groups"], nlohmann::json({"Alpha", "Beta"}));
    // The form is YYYY-MM-DDThh:mm:ssZ: 10 characters of date, the T at index 10, 8 characters of
    // time and the closing Z make 20.
    const std::string stamp = records.back()["installed"];
    EXPECT_EQ(stamp.size(), 20u);
    EXPECT_EQ(stamp[10], 'T');
    EXPECT_EQ(stamp.back(), 'Z');
    EXPECT_NE(log().find("install pack.zip: installed=[\"Alpha\", \"Beta\"] exists=[] failed=[] files=9"),
              std::string::npos);

    // With both groups in place nothing is left to install, which counts as a failure. "installed"
    // is still there, as an empty array.
    const nlohmann::json json = install(*plan(twoGroups())).json();
    EXPECT_EQ(json["ok"], false);
    EXPECT_EQ(json["code"], "exists");
    EXPECT_EQ(json["exists"], nlohmann::json({"Alpha", "Beta"}));
    EXPECT_EQ(json["installed"], nlohmann::json::array());
}

TEST_F(Install, SelectionRules) {
    struct Case {
        const char* name;
        std::optional<std::set<std::string>> groups;
        const char* code;  // nullptr: success
        std::vector<std::string> installed;
    };
    // A selection counts as a whole: {"Alpha", "Delta"} installs nothing, although Alpha alone
    // would be fine. Gamma is in the pack but cannot be chosen, and gets the same answer as a name
    // the pack lacks.
    const Case cases[] = {
        {"no selection: every playable group", std::nullopt, nullptr, {"Alpha", "Beta"}},
        {"one group", std::set<std::string>{"Beta"}, nullptr, {"Beta"}},
        {"other letter case", std::set<std::string>{"ALPHA"}, nullptr, {"Alpha"}},
        {"empty selection", std::set<std::string>{}, "nothing_to_install", {}},
        {"a name the pack lacks", std::set<std::string>{"Alpha", "Delta"}, "bad_selection", {}},
        {"a group without playable songs", std::set<std::string>{"Gamma"}, "bad_selection", {}},
        {"the empty name", std::set<std::string>{""}, "bad_selection", {}},
    };
    // One plan serves all the cases, since install takes it as const. Only the Songs folder has to
    // be reset in between.
    const PackPlanRef p = plan(twoGroups());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(songs);
        const InstallResult result = install(*p, c.groups);
        EXPECT_EQ(result.installed, c.installed);
        if (!c.code) {
            EXPECT_FALSE(result.error);
            continue;
        }
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->code(), c.code);
        // This holds whether the failed install created an empty Songs folder or none.
        EXPECT_TRUE(treeOf(songs).empty());
    }
    fs::remove_all(songs);
    EXPECT_EQ(install(*p, std::set<std::string>{}).error->message(), "Nothing was selected to install.");
    EXPECT_EQ(install(*p, std::set<std::string>{"x"}).error->message(), "Choose groups from this pack only.");
}

TEST_F(Install, ComposedAndDecomposedNamesAreTheSameGroup) {
    // The two look the same but differ in their bytes: the accented letter is one code point in
    // the first, and an e followed by a combining accent in the second, 5 bytes against 6 in
    // UTF-8.
    const std::string composed = "Caf\u00e9", decomposed = "Cafe\u0301";
    test::PackEntries entries = test::songEntries(composed, "Song");
    for (auto& e : test::songEntries("Other", "Song")) entries.push_back(e);
    const PackPlanRef p = plan(entries);

    // The choice written in the other form selects the group.
    InstallResult chosen = install(*p, std::set<std::string>{"CAFE\u0301"});
    ASSERT_FALSE(chosen.error) << chosen.error->description();
    // The choice differed in letter case and in form at once. The folder still gets the name as
    // the pack writes it, not as the choice did.
    EXPECT_EQ(chosen.installed, std::vector<std::string>{composed});

    // A Songs folder that holds the decomposed name has the group already.
    fs::remove_all(songs);
    // From here on the forms are the other way round: the folder on disk is decomposed and the
    // pack's name composed.
    fs::create_directories(songs / decomposed);
    test::writeFile(songs / decomposed / "mine.txt", "mine");
    const InstallResult result = install(*p);
    EXPECT_EQ(result.exists, std::vector<std::string>{composed});
    EXPECT_EQ(result.installed, std::vector<std::string>{"Other"});
    EXPECT_EQ(treeOf(songs / decomposed), (std::map<std::string, std::uintmax_t>{{"mine.txt", 4}}));
    // On a file system that compares names by their bytes, this path would exist only if the
    // install had made a second folder that looks just like the first.
    EXPECT_FALSE(fs::exists(songs / composed));
}

TEST_F(Install, ExistingGroupsAreNeverTouched) {
    const PackPlanRef p = plan(twoGroups());
    // The lower-case folder must count as Alpha even where the file system would allow both names
    // side by side.
    fs::create_directories(songs / "alpha");
    test::writeFile(songs / "alpha" / "old.txt", "old");
    InstallResult some = install(*p);
    ASSERT_FALSE(some.error);
    EXPECT_EQ(some.exists, std::vector<std::string>{"Alpha"});
    EXPECT_EQ(some.installed, std::vector<std::string>{"Beta"});
    EXPECT_EQ(treeOf(songs / "alpha"), (std::map<std::string, std::uintmax_t>{{"old.txt", 3}}));
    // The record names what this install added, so Alpha is not in it although the pack contains
    // it.
    EXPECT_EQ(SongsFolder::open(songs, false).records().back()["groups"], nlohmann::json({"Beta"}));

    const InstallResult all = install(*p);
    ASSERT_TRUE(all.error);
    EXPECT_EQ(all.error->code(), "exists");
    EXPECT_EQ(all.error->message(), "Already in your Songs folder: Alpha, Beta. Nothing was overwritten.");
    EXPECT_EQ(all.exists, (std::vector<std::string>{"Alpha", "Beta"}));
    // The second run installed nothing and so wrote no record; the only one is still that of the
    // first run.
    EXPECT_EQ(SongsFolder::open(songs, false).records().size(), 1u);

    // A file or a link by a group's name counts as well.
    fs::remove_all(songs);
    fs::create_directories(songs);
    test::writeFile(songs / "ALPHA", "");
    // The link leads nowhere, so a check that followed it would find nothing there. The name
    // itself has to count as taken.
    fs::create_symlink("nowhere", songs / "beta");
    const InstallResult blocked = install(*p);
    EXPECT_EQ(blocked.error->code(), "exists");
    EXPECT_TRUE(fs::is_symlink(songs / "beta"));
}

TEST_F(Install, RefusedPlanTouchesNothing) {
    const fs::path pack = dir / "pack.zip";
    test::writePack(pack, {test::fileEntry("G/S/tool.exe", "MZ")});
    // Analysed directly, because the fixture's plan() treats a refusal as a test failure.
    const PackPlanRef p = PackAnalyzer::analyze(pack);
    ASSERT_TRUE(p->refusal);
    const InstallResult result = install(*p);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code(), p->refusal->code());
    EXPECT_FALSE(fs::exists(songs));
    // The refusal is answered before any folder is opened, so not even the work folder beside
    // Songs is created.
    EXPECT_FALSE(fs::exists(work));
}

TEST_F(Install, BusyWhileAnotherProcessHoldsTheLock) {
    const PackPlanRef p = plan(twoGroups());
    // The holder locks a file in this folder, so the folder has to exist before it starts.
    fs::create_directories(work);
    installtest::LockHolder other(work / "lock");
    ASSERT_TRUE(other.holding());
    fs::create_directories(work / "staging-OLD");
    const InstallResult result = install(*p);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code(), "busy");
    // A busy answer leaves a line in the log, unlike a refused plan, which leaves none.
    EXPECT_NE(log().find("install pack.zip failed: busy Another install into this Songs folder is still running."),
              std::string::npos);
    EXPECT_TRUE(treeOf(songs).empty());
    // Stale staging belongs to the lock holder's run: left alone.
    EXPECT_TRUE(fs::exists(work / "staging-OLD"));
}

TEST_F(Install, SongsFolderOnAnotherVolume) {
    KELVANE_SKIP_UNLESS_ROOT();
    const PackPlanRef p = plan(twoGroups());
    // The tmpfs is mounted on Songs itself, so its parent, where .Kelvane and the staged files go,
    // is on another volume, and a rename cannot cross volumes. The object is local to the test and
    // so unmounts before the fixture removes dir.
    installtest::Tmpfs disk(songs, "1g");
    ASSERT_TRUE(disk.mounted());
    const InstallResult result = install(*p);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code(), "cross_volume");
    EXPECT_EQ(result.error->message(),
              "The Songs folder is on a different disk than its parent folder; songs cannot be moved into it safely.");
    EXPECT_TRUE(treeOf(songs).empty());
    EXPECT_TRUE(stagingLeft(work).empty());
}

TEST_F(Install, TooLittleFreeSpace) {
    KELVANE_SKIP_UNLESS_ROOT();
    const PackPlanRef p = plan(twoGroups());
    installtest::Tmpfs disk(dir / "disk", "100m");
    ASSERT_TRUE(disk.mounted());
    // Songs and the .Kelvane beside it are both on the small disk here, so it is the free space
    // that fails and not the check for a second volume.
    songs = disk.path() / "Songs";
    const InstallResult result = install(*p);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code(), "no_space");
    // The need is the size of all planned files plus a reserve of 524,288,000 bytes, which is 500
    // MiB. The disk has 100 MiB, 104,857,600 bytes, so the reserve alone is out of reach however
    // small the pack is.
    std::int64_t total = 0;
    for (const auto& f : p->files) total += f.size;
    EXPECT_EQ(result.error->message(), "Not enough free disk space: " + formatBytes(total + 524'288'000) +
                                           " needed, " + formatBytes(104'857'600) + " free.");
    EXPECT_TRUE(treeOf(songs).empty());
    EXPECT_TRUE(stagingLeft(disk.path() / ".Kelvane").empty());
}

TEST_F(Install, DiskFillingUpDuringTheCopy) {
    KELVANE_SKIP_UNLESS_ROOT();
    const PackPlanRef p = plan(twoGroups(3'000'000));
    // 560 MiB is enough to pass the check made up front: 500 MiB of reserve and a few megabytes of
    // files. Only then does the copy start, and with it the progress reports that fill the disk.
    installtest::Tmpfs disk(dir / "disk", "560m");
    ASSERT_TRUE(disk.mounted());
    songs = disk.path() / "Songs";
    bool filled = false;
    const InstallResult result = install(*p, std::nullopt, nullptr, [&](std::int64_t, std::int64_t) {
        // Progress may be reported more than once; the first report is enough to use up the disk.
        if (filled) return;
        filled = true;
        // Take every free block of the volume.
        const int fd = ::open((disk.path() / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
        std::string block(1 << 20, 'f');
        // A write that finds little room may take only part of a block, and the one after it
        // fails. The loop therefore ends with the volume full to its last block.
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
    });
    // Had no report come, the disk would never have filled and the checks below would be about
    // something else.
    ASSERT_TRUE(filled);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code(), "no_space");
    // The message differs from the one of the check up front: here a write failed although the
    // space had looked sufficient.
    EXPECT_EQ(result.error->message(), "The disk is full. Nothing was installed.");
    EXPECT_TRUE(treeOf(songs).empty());
    EXPECT_TRUE(stagingLeft(disk.path() / ".Kelvane").empty());
}

TEST_F(Install, PackChangedAfterTheCheck) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& pack)> change;
    };
    const Case cases[] = {
        {"touched",
         [](const fs::path& pack) {
             // UTIME_OMIT leaves the access time alone and the second item sets a new modification
             // time. The data stays the same, so the time by itself must count as a change.
             timespec times[2] = {{0, UTIME_OMIT}, {12345, 678}};
             ::utimensat(AT_FDCWD, pack.c_str(), times, 0);
         }},
        {"rewritten in place with the old times",
         [](const fs::path& pack) {
             // The file keeps its inode, its size and its modification time. What gives the change
             // away is the data, along with the change time, which none of these calls can set
             // back.
             struct stat before {};
             ::stat(pack.c_str(), &before);
             std::string bytes = test::readFile(pack);
             // The text can be found in the raw bytes only because the ZIP below is written
             // without compression.
             const std::size_t at = bytes.find("Read me.");
             bytes[at] = 'X';  // stored, so the data changes, not the layout
             const int fd = ::open(pack.c_str(), O_WRONLY);
             (void)!::pwrite(fd, bytes.data(), bytes.size(), 0);
             timespec times[2] = {before.st_atim, before.st_mtim};
             ::futimens(fd, times);
             ::close(fd);
         }},
        {"replaced by another file",
         [](const fs::path& pack) {
             // The reverse of the case above: the bytes are equal, but the path now leads to
             // another file.
             fs::copy_file(pack, pack.string() + ".new");
             fs::rename(pack.string() + ".new", pack);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path pack = dir / "stored.zip";
        // Each case writes the pack again, so no change is carried over from the case before.
        test::writeZip(pack, twoGroups(), {.deflate = false});
        const PackPlanRef p = PackAnalyzer::analyze(pack);
        ASSERT_FALSE(p->refusal);
        c.change(pack);
        const InstallResult result = install(*p);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->code(), "changed");
        EXPECT_EQ(result.error->message(), "The pack changed after it was checked. Check it again.");
        EXPECT_TRUE(treeOf(songs).empty());
        EXPECT_TRUE(stagingLeft(work).empty());
    }
}

// The pack is the one analysed, but the plan gives an entry another size:
// data that runs past the planned size is refused as it comes, data that
// ends short once the entry is written.
TEST_F(Install, EntryDataThatDoesNotMatchThePlannedSize) {
    struct Case {
        const char* name;
        std::int64_t change;  // added to the planned size
        const char* message;
    };
    // The entry holds 70,000 bytes. With -1 the plan expects 69,999, and the data passes that
    // while it is being copied; with +1 it expects 70,001, and the shortage is known only at the
    // end of the entry. The second message can therefore name the file.
    const Case cases[] = {
        {"runs past the planned size", -1, "The pack's data does not match its list of files."},
        {"ends before the planned size", 1, "The pack's data does not match its list of files: Alpha/One/song.ogg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new plan for each case, because the loop below changes it in place.
        const PackPlanRef p = plan(twoGroups(3'000'000));
        for (PlanFile& file : p->files)
            if (file.source == "Alpha/One/song.ogg") file.size += c.change;
        const InstallResult result = install(*p);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->code(), "size_mismatch");
        EXPECT_EQ(result.error->message(), c.message);
        EXPECT_TRUE(result.installed.empty());
        EXPECT_TRUE(treeOf(songs).empty());
        EXPECT_TRUE(stagingLeft(work).empty());
    }
}

TEST_F(Install, StagedTreeChangedDuringTheCopy) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& staging, const fs::path& outside)> tamper;
        const char* message;
    };
    const char* during = "The pack changed while it was being installed. Nothing was installed.";
    // The first four cases change the tree inside the staging folder; the last one changes the
    // folder itself and gets a message of its own.
    const Case cases[] = {
        {"a link planted", [](const fs::path& s, const fs::path&) { fs::create_symlink("x", s / "Alpha" / "link"); },
         during},
        {"an extra file", [](const fs::path& s, const fs::path&) { test::writeFile(s / "Alpha" / "extra.txt", "x"); },
         during},
        {"a chart loses its BPM",
         [](const fs::path& s, const fs::path&) {
             // "#BPMS" and "#XXXX" are both 5 characters, so the chart keeps its name and size.
             // Only reading the staged chart again can show that it no longer has its tempo.
             std::string chart = test::readFile(s / "Alpha" / "One" / "song.sm");
             chart.replace(chart.find("#BPMS"), 5, "#XXXX");
             fs::remove(s / "Alpha" / "One" / "song.sm");
             test::writeFile(s / "Alpha" / "One" / "song.sm", chart);
         },
         during},
        {"a group folder swapped for a link to elsewhere",
         [](const fs::path& s, const fs::path& outside) {
             // Through the link the path still leads to the same files with the same contents. The
             // check has to notice the link itself and must not follow it.
             fs::rename(s / "Alpha" / "One", outside / "One");
             fs::create_directory_symlink(outside / "One", s / "Alpha" / "One");
         },
         during},
        {"the staging folder replaced",
         [](const fs::path& s, const fs::path& outside) {
             // An empty folder takes over the name of the staging folder. The path is valid again,
             // but it is no longer the folder that the install created and filled.
             fs::rename(s, outside / "moved");
             fs::create_directory(s);
         },
         "The temporary folder was changed during the install. Nothing was installed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(songs);
        test::TempDir outside;
        test::writeFile(outside / "keep.txt", "keep");
        // Charts come first in the pack, so they are staged before the
        // large music file reports progress.
        test::PackEntries entries = {
            test::fileEntry("Alpha/One/song.sm", test::chartSM()),
            test::fileEntry("Beta/Three/song.sm", test::chartSM()),
            test::fileEntry("Beta/Three/song.ogg", test::oggMusic()),
            test::fileEntry("Alpha/One/song.ogg", test::oggMusic(3'000'000)),
        };
        const PackPlanRef p = plan(entries);
        bool done = false;
        const InstallResult result = install(*p, std::nullopt, nullptr, [&](std::int64_t d, std::int64_t t) {
            // A report with d equal to t is the closing one, when the copy is over. The change has
            // to happen earlier, and only once.
            if (done || d == t) return;
            done = true;
            c.tamper(stagingFolder(work), outside.path());
        });
        // Shows that the change was really made while files were being copied.
        ASSERT_TRUE(done);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->code(), "changed");
        EXPECT_EQ(result.error->message(), c.message);
        EXPECT_TRUE(result.installed.empty());
        EXPECT_TRUE(treeOf(songs).empty());
        EXPECT_TRUE(stagingLeft(work).empty());
        // Whatever the cleanup removes, it must not reach out of the staging folder.
        EXPECT_EQ(test::readFile(outside / "keep.txt"), "keep");
        // This applies to the swapped case: the cleanup may remove the link, but One and its
        // chart, now outside, have to survive. The other cases pass by their name, since they put
        // nothing at that place.
        EXPECT_TRUE(fs::exists(outside / "One" / "song.sm") || std::string(c.name).find("swapped") == std::string::npos);
    }
}

TEST_F(Install, ProgressAndCancellation) {
    test::PackEntries entries = test::songEntries("Alpha", "One");
    entries.push_back(test::fileEntry("Alpha/Big/big.sm", test::chartSM("big.ogg")));
    entries.push_back(test::fileEntry("Alpha/Big/big.ogg", test::oggMusic(3'000'000)));
    const PackPlanRef p = plan(entries);
    std::int64_t total = 0;
    for (const auto& f : p->files) total += f.size;

    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    const InstallResult result =
        install(*p, std::nullopt, nullptr, [&](std::int64_t d, std::int64_t t) { reports.emplace_back(d, t); });
    ASSERT_FALSE(result.error);
    // The music alone is 3,070,000 bytes, room for two steps of 1,048,577 (2,097,154 together)
    // before the closing report.
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.back(), std::make_pair(total, total));
    std::int64_t last = 0;
    // The last report is left out of the loop: it comes at the end however few bytes have passed
    // since the one before it. The others must lie more than 1 MiB apart, so that small files do
    // not each cause a report.
    for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
        EXPECT_GE(reports[i].first - last, 1'048'577);
        EXPECT_EQ(reports[i].second, total);
        last = reports[i].first;
    }

    struct Case {
        const char* name;
        bool before;
    };
    // In the first case the token is set before install is called; in the second the first
    // progress report sets it, with the copy under way. Both have to end in the same answer and
    // the same empty folders.
    for (const Case c : {Case{"cancelled before", true}, Case{"cancelled during the copy", false}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(songs);
        CancelToken token;
        if (c.before) token.cancel();
        const InstallResult stopped =
            install(*p, std::nullopt, &token, [&](std::int64_t, std::int64_t) { token.cancel(); });
        ASSERT_TRUE(stopped.error);
        EXPECT_EQ(stopped.error->code(), "cancelled");
        EXPECT_EQ(stopped.error->message(), "Cancelled. Nothing was changed.");
        EXPECT_TRUE(treeOf(songs).empty());
        EXPECT_TRUE(stagingLeft(work).empty());
    }
}

// A solid PPMd 7z as 7-Zip makes it, with a large file that is not
// installed on each side of the song group. libarchive can pass over such
// an entry only by decoding it; Stop must not wait for that.
TEST_F(Install, StopAnswersWithinASecondWhileAnEntryThatIsNotInstalledIsPassedOver) {
    constexpr std::size_t large = 10'000'000;
    test::PackEntries entries = test::songEntries("Group", "Song");
    entries.push_back(test::fileEntry("Extras/movie.bin", test::noise(large, 1)));
    entries.push_back(test::fileEntry("Zextras/movie.bin", test::noise(large, 2)));
    const fs::path pack = dir / "solid.7z";
    test::write7zz(pack, entries, {"-m0=PPMd", "-ms=on"});

    // 7-Zip's order: one large file before the group's files, one after.
    std::vector<std::string> files;
    {
        // The test rests on the order of the entries in the archive, so it reads them back with
        // the same reader class instead of trusting the order in which they were passed to the
        // writer.
        const int fd = ::open(pack.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ArchiveReader reader(fd);
        while (const auto entry = reader.next())
            if (entry->isRegular) files.push_back(entry->path);
        ::close(fd);
    }
    ASSERT_EQ(files, (std::vector<std::string>{"Extras/movie.bin", "Group/Song/song.ogg", "Group/Song/song.sm",
                                               "Zextras/movie.bin"}));
    const PackPlanRef p = PackAnalyzer::analyze(pack);
    ASSERT_FALSE(p->refusal) << p->refusal->description();
    // The chart and the music only. Both movie files are outside the plan, which is what makes the
    // install pass over them.
    ASSERT_EQ(p->files.size(), 2u);

    // song.sm is the last file of the group in the archive. Once it has its full size in staging,
    // the next entry is the large one after the group. While it does not exist yet, the error code
    // makes file_size return a value that equals no real size.
    const auto stagedChart = [&] {
        const fs::path staging = stagingFolder(work);
        std::error_code error;
        return !staging.empty() &&
               fs::file_size(staging / "Group" / "Song" / "song.sm", error) == test::chartSM().size();
    };
    struct Case {
        const char* name;
        std::function<bool()> passingOver;  // holds once the pass-over has begun
    };
    // For the first case it is enough that the staging folder exists, since the first entry in the
    // archive is the large one that is not installed.
    const Case cases[] = {
        {"the file before the group", [&] { return !stagingFolder(work).empty(); }},
        {"the file after the group", stagedChart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(songs);
        CancelToken token;
        // The install runs on a thread of its own so that this one can watch the staging folder
        // and cancel at the right moment.
        auto running = std::async(std::launch::async, [&] { return install(*p, std::nullopt, &token); });
        // The wait also ends when the install does, so an early failure is reported at once and
        // does not use up the time limit.
        const auto limit = std::chrono::steady_clock::now() + test::waitLimit;
        while (!c.passingOver() && std::chrono::steady_clock::now() < limit &&
               running.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // An install that has ended has removed its staging folder, so the condition no longer
        // holds. Its result then says why it never got there.
        if (!c.passingOver()) {
            const InstallResult early = running.get();
            FAIL() << "the install never got there: " << (early.error ? early.error->description() : "installed");
        }
        // The pause puts the stop well inside the decoding. The check after it proves that the
        // pass-over is still going on; on an entry passed over too quickly the test would prove
        // nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_NE(running.wait_for(std::chrono::milliseconds(0)), std::future_status::ready)
            << "the pass-over ended before the stop";

        token.cancel();
        // Decoding the rest of the entry would take longer than this second if the token were
        // looked at only between entries.
        const bool answered = running.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
        EXPECT_TRUE(answered) << "still installing a second after the stop";
        // get() waits for the end even if the stop was late, so the thread no longer uses the
        // token and the plan when the next round begins.
        const InstallResult stopped = running.get();
        ASSERT_TRUE(stopped.error);
        EXPECT_EQ(stopped.error->code(), "cancelled");
        EXPECT_TRUE(treeOf(songs).empty());
        EXPECT_TRUE(stagingLeft(work).empty());
    }

    // Passed over block by block, the entries still leave the install whole.
    fs::remove_all(songs);
    const InstallResult whole = install(*p);
    ASSERT_FALSE(whole.error) << whole.error->description();
    EXPECT_EQ(treeOf(songs), (std::map<std::string, std::uintmax_t>{{"Group/Song/song.sm", test::chartSM().size()},
                                                                    {"Group/Song/song.ogg", 70000}}));
}

// Counts the blocks of every pass-over that decodes, and runs `onBlock`
// with the count before each; unset again at the end of the test.
struct PassOverBlocks {
    explicit PassOverBlocks(std::function<void(int)> onBlock = {}) : onBlock_(std::move(onBlock)) {
        // The hook belongs to the Installer class as a whole, so only one of these objects can be
        // in use at a time. It captures this, which is why the destructor has to take it out
        // again.
        Installer::setPassOverHookForTesting([this] {
            // Counted before the callback runs, so the first block has the number 1.
            const int n = ++count;
            if (onBlock_) onBlock_(n);
        });
    }
    ~PassOverBlocks() { Installer::setPassOverHookForTesting({}); }
    std::atomic<int> count{0};

private:
    std::function<void(int)> onBlock_;
};

// The bytes this process has read so far, from files and anything else.
std::uint64_t bytesReadByProcess() {
    // The file has one name and value on each line, such as "rchar: 12345", so the key is read
    // with its colon. rchar counts the bytes returned by read calls, those from the page cache
    // included; a pack that was just written therefore still counts.
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

// A solid kind has the same entries as its plain one, and only the writer's solid flag differs. In
// a solid archive the data of an entry builds on that of the entries before it, so passing over
// one means decoding it.
enum class PackKind { rar4, rar5, solidRar4, solidRar5, sevenZip, zip };

// The name depends on the kind alone, so a second pack of the same kind in one folder replaces the
// first. Callers analyse the pack after writing it and never reuse an older plan.
fs::path writeKind(const fs::path& dir, PackKind kind, const test::PackEntries& entries) {
    const bool solid = kind == PackKind::solidRar4 || kind == PackKind::solidRar5;
    switch (kind) {
        case PackKind::rar4:
        case PackKind::solidRar4: {
            const fs::path pack = dir / (solid ? "solid4.rar" : "plain4.rar");
            test::writeRar4(pack, entries, {.solid = solid});
            return pack;
        }
        case PackKind::rar5:
        case PackKind::solidRar5: {
            const fs::path pack = dir / (solid ? "solid5.rar" : "plain5.rar");
            test::writeRar5(pack, entries, {.solid = solid});
            return pack;
        }
        case PackKind::sevenZip: test::write7z(dir / "pack.7z", entries); return dir / "pack.7z";
        case PackKind::zip: test::writeZip(dir / "pack.zip", entries); return dir / "pack.zip";
    }
    // Each enumerator returns inside the switch; this gives the function a result on the path
    // after it.
    return {};
}

// An entry that is not installed is passed over block by block, the token
// looked at before each block, in a solid RAR 4 or RAR 5 and in a 7z; in
// any other pack libarchive seeks past it and its data is never read.
TEST_F(Install, EntriesNotInstalledAreDecodedOnlyInSolidPacks) {
    constexpr std::size_t large = 2'000'000;
    // One large entry comes before the group and one after it, so both pass-overs are covered:
    // ahead of the wanted files and behind them.
    const test::PackEntries entries = test::PackEntries{test::fileEntry("Extras/movie.bin", test::noise(large, 1))} +
                                      test::songEntries("Group", "Song") +
                                      test::PackEntries{test::fileEntry("Zextras/movie.bin", test::noise(large, 2))};
    const struct {
        const char* name;
        PackKind kind;
        bool decoded;
    } cases[] = {
        {"solid RAR 4", PackKind::solidRar4, true}, {"solid RAR 5", PackKind::solidRar5, true},
        {"7z", PackKind::sevenZip, true},           {"RAR 4", PackKind::rar4, false},
        {"RAR 5", PackKind::rar5, false},           {"ZIP", PackKind::zip, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(songs);
        const fs::path pack = writeKind(dir.path(), c.kind, entries);
        const PackPlanRef p = PackAnalyzer::analyze(pack);
        ASSERT_FALSE(p->refusal) << p->refusal->description();
        ASSERT_EQ(p->files.size(), 2u);

        // Created for each case, so the count starts at 0 and covers this one install.
        PassOverBlocks blocks;
        // Only the difference counts, since the process has already read a good deal, the analysis
        // of this pack included.
        const std::uint64_t readBefore = bytesReadByProcess();
        const InstallResult whole = install(*p);
        const std::uint64_t read = bytesReadByProcess() - readBefore;
        ASSERT_FALSE(whole.error) << whole.error->description();
        EXPECT_EQ(treeOf(songs), (std::map<std::string, std::uintmax_t>{{"Group/Song/song.sm", test::chartSM().size()},
                                                                        {"Group/Song/song.ogg", 70000}}));
        if (c.decoded) {
            EXPECT_GT(blocks.count.load(), 0);
        } else {
            EXPECT_EQ(blocks.count.load(), 0);
            // The hash reads the pack once; the copy reads its headers and
            // the group's files, never the two large entries.
            EXPECT_LT(read, fs::file_size(pack) + large) << "the entries not installed were read";
        }
    }
}

// Stop during the pass-over of a large entry of a solid RAR that is not
// installed, before the group's files or after them, answers at the next
// block with "cancelled", and nothing is installed.
TEST_F(Install, StopDuringTheSolidRarPassOverAnswersAtTheNextBlock) {
    const std::string large = test::noise(2'000'000, 3);
    const test::PackEntries before =
        test::PackEntries{test::fileEntry("Extras/movie.bin", large)} + test::songEntries("Group", "Song");
    const test::PackEntries after =
        test::songEntries("Group", "Song") + test::PackEntries{test::fileEntry("Zextras/movie.bin", large)};
    const struct {
        const char* name;
        PackKind kind;
        // A reference, so the table holds no copies of the packs; before and after are declared
        // above it and outlive it.
        const test::PackEntries& entries;
    } cases[] = {
        {"RAR 4, before the group", PackKind::solidRar4, before},
        {"RAR 4, after the group", PackKind::solidRar4, after},
        {"RAR 5, before the group", PackKind::solidRar5, before},
        {"RAR 5, after the group", PackKind::solidRar5, after},
    };
    // Two blocks are let through and the call for the third sets the token. An entry with fewer
    // blocks would never set it, and the install would succeed and fail the test.
    constexpr int stopAt = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(songs);
        const PackPlanRef p = PackAnalyzer::analyze(writeKind(dir.path(), c.kind, c.entries));
        ASSERT_FALSE(p->refusal) << p->refusal->description();
        ASSERT_EQ(p->files.size(), 2u);

        CancelToken token;
        PassOverBlocks blocks([&](int n) {
            if (n == stopAt) token.cancel();
        });
        const InstallResult stopped = install(*p, std::nullopt, &token);
        ASSERT_TRUE(stopped.error);
        EXPECT_EQ(stopped.error->code(), "cancelled");
        EXPECT_EQ(stopped.error->message(), "Cancelled. Nothing was changed.");
        // The hook runs ahead of each block, so a count of 4 would mean that the install went on
        // to another block after the token was set.
        EXPECT_EQ(blocks.count.load(), stopAt) << "decoding went on after the stop";
        EXPECT_TRUE(treeOf(songs).empty());
        EXPECT_TRUE(stagingLeft(work).empty());
    }
}

TEST_F(Install, NamesTakenBetweenSelectionAndMove) {
    test::PackEntries entries = twoGroups();
    // The large music file is there to cause progress reports during the copy; the callbacks below
    // need at least one.
    entries.push_back(test::fileEntry("Beta/Big/big.sm", test::chartSM("big.ogg")));
    entries.push_back(test::fileEntry("Beta/Big/big.ogg", test::oggMusic(2'500'000)));
    const PackPlanRef p = plan(entries);

    // One group's name appears while copying: that group is reported as
    // existing, the other is installed and recorded.
    InstallResult one = install(*p, std::nullopt, nullptr, [&](std::int64_t, std::int64_t) {
        // May run several times: create_directories accepts a folder that is already there.
        fs::create_directories(songs / "Alpha");
    });
    // One group installed is a success, even though the other one's name was taken. The caller
    // learns about that from "exists".
    ASSERT_FALSE(one.error) << one.error->description();
    EXPECT_EQ(one.installed, std::vector<std::string>{"Beta"});
    EXPECT_EQ(one.exists, std::vector<std::string>{"Alpha"});
    // A plain rename would silently replace an empty folder. That Alpha is still there and empty
    // shows that the move refuses a name that is taken.
    EXPECT_TRUE(fs::is_empty(songs / "Alpha"));
    EXPECT_EQ(SongsFolder::open(songs, false).records().back()["groups"], nlohmann::json({"Beta"}));

    // Every name taken: nothing installed, and no success.
    fs::remove_all(songs);
    // Here both names appear after the selection had found them free, so only the move itself can
    // notice them.
    InstallResult none = install(*p, std::nullopt, nullptr, [&](std::int64_t, std::int64_t) {
        fs::create_directories(songs / "Alpha");
        fs::create_directories(songs / "Beta");
    });
    EXPECT_TRUE(none.installed.empty());
    EXPECT_EQ(none.exists, (std::vector<std::string>{"Alpha", "Beta"}));
    ASSERT_TRUE(none.error);
    EXPECT_EQ(none.error->code(), "exists");
    EXPECT_EQ(none.error->message(), "Already in your Songs folder: Alpha, Beta. Nothing was overwritten.");
    EXPECT_EQ(none.json()["ok"], false);
    // The one record is from the first install above; emptying Songs does not touch the records,
    // and this run added none.
    EXPECT_EQ(SongsFolder::open(songs, false).records().size(), 1u);
    EXPECT_TRUE(stagingLeft(work).empty());
}

TEST_F(Install, RecordThatCannotBeWrittenIsAWarning) {
    const PackPlanRef p = plan(twoGroups());
    fs::create_directories(work / "installed.json");  // cannot be replaced by a file
    const InstallResult result = install(*p);
    ASSERT_FALSE(result.error);
    // Both groups are in Songs before the record is written, so its failure cannot undo the
    // install. The result stays a success and carries a warning.
    EXPECT_EQ(result.installed.size(), 2u);
    // The message gives the resolved path, so the expected one goes through canonical in case the
    // temporary folder is reached by a link.
    EXPECT_EQ(result.warnings, std::vector<std::string>{"The list of installed packs could not be updated (" +
                                                        (fs::canonical(dir.path()) / ".Kelvane" / "installed.json").string() +
                                                        ")."});
    EXPECT_EQ(result.json()["ok"], true);
}

TEST_F(Install, StaleStagingIsClearedFirst) {
    const PackPlanRef p = plan(twoGroups());
    test::TempDir outside;
    test::writeFile(outside / "keep.txt", "keep");
    // A staging folder with contents, as an install that was killed would leave it.
    test::writeFile(work / "staging-1234" / "Alpha" / "x", "x");
    // A link with a staging name is removed like the rest, but what it points to must stay, as the
    // check of keep.txt shows.
    fs::create_directory_symlink(outside.path(), work / "staging-link");
    ASSERT_FALSE(install(*p).error);
    EXPECT_TRUE(stagingLeft(work).empty());
    EXPECT_EQ(test::readFile(outside / "keep.txt"), "keep");
}

TEST_F(Install, LogLines) {
    // Quotes in a group name are written to the log with a backslash, so a name cannot appear to
    // end early in the list.
    test::PackEntries entries = test::songEntries("Say \"Hi\"", "One");
    const PackPlanRef p = plan(entries, "quoted.zip");
    ASSERT_FALSE(install(*p).error);
    EXPECT_NE(log().find("install quoted.zip: installed=[\"Say \\\"Hi\\\"\"] exists=[] failed=[] files=2"),
              std::string::npos)
        << log();
    // The same plan again: the group is now there, and this failure is logged with its code and
    // message on a line of its own.
    install(*p);
    EXPECT_NE(log().find("install quoted.zip failed: exists Already in your Songs folder: "), std::string::npos);

    // A refused plan logs nothing.
    const std::string before = log();
    test::writePack(dir / "refused.zip", {test::fileEntry("G/S/tool.exe", "MZ")});
    install(*PackAnalyzer::analyze(dir / "refused.zip"));
    EXPECT_EQ(log(), before);
}

TEST_F(Install, RecordCarriesTheSource) {
    const PackPlanRef p = plan(twoGroups());
    // The source brings two keys that the installer sets itself, "archive" and "groups". The
    // installer's own values must win; "pack" and "sha256" are taken over as given.
    const nlohmann::json source = {{"pack", "free-pack"}, {"sha256", p->sha256}, {"archive", "other.zip"},
                                   {"groups", "x"}};
    // Called directly, because the fixture's install() always passes an empty source.
    const InstallResult result = Installer::install(*p, std::set<std::string>{"Beta"}, songs, source);
    ASSERT_FALSE(result.error);
    const auto records = SongsFolder::open(songs, false).records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["pack"], "free-pack");
    EXPECT_EQ(records[0]["sha256"], p->sha256);
    EXPECT_EQ(records[0]["archive"], "pack.zip");
    EXPECT_EQ(records[0]["groups"], nlohmann::json({"Beta"}));
    // archive, groups and installed from the installer, plus pack and sha256 from the source.
    EXPECT_EQ(records[0].size(), 5u);
}

TEST_F(Install, PackWhoseFileNameIsNotUTF8IsRecorded) {
    // The byte E9 is an accented e in Latin-1, but followed by a dot it is not valid UTF-8. A file
    // name on Linux may hold it all the same.
    const PackPlanRef p = plan(twoGroups(), "caf\xe9.zip");
    const InstallResult result = install(*p);
    ASSERT_FALSE(result.error) << result.error->description();
    // By default the JSON library refuses to write a string that is not valid UTF-8. A record that
    // failed for that reason would appear here as a warning.
    EXPECT_TRUE(result.warnings.empty());
    const auto records = SongsFolder::open(songs, false).records();
    ASSERT_EQ(records.size(), 1u);
    // The bad byte has become U+FFFD, the replacement character, and the rest of the name is kept.
    EXPECT_EQ(records[0]["archive"], "caf\ufffd.zip");
}

/*
 * Runs the built kelvane binary as a process of its own and checks what a caller sees: the exit
 * code, the JSON on standard output, and the files left on disk. A test writes a pack into a
 * temporary folder, installs it with --songs-dir, and compares the resulting tree with the plan
 * PackAnalyzer makes of the same pack in the test process. Runs that are simply waited for go
 * through test::kelvane, test::run or kelvaneLimited; runs that overlap or get killed go through
 * spawn and waitFor, with their output in a file. The lock, the staging folders and installed.json
 * live in .Kelvane in the parent of the Songs folder, so Songs folders with one parent share them.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>

#include <nlohmann/json.hpp>

#include "InstallTestSupport.h"
#include "pack/PackAnalyzer.h"
#include "support/Packs.h"

namespace fs = std::filesystem;

namespace {

// The comma expression calls the function for its effect while this file's statics are set up,
// ahead of the test registrations further down; the bool only gives the call a place at namespace
// scope.
const bool localeSet = (test::useProgramLocale(), true);

using installtest::treeOf;

// rfind with position 0 can match only at the very start, so "staging-12" counts and
// "old-staging-12" does not. A work folder that was never created counts as 0, because the error
// code ends the loop where the throwing overload would fail the test.
std::size_t stagingCount(const fs::path& work) {
    std::size_t count = 0;
    std::error_code error;
    for (auto it = fs::directory_iterator(work, error); !error && it != fs::directory_iterator(); it.increment(error))
        count += it->path().filename().string().rfind("staging-", 0) == 0;
    return count;
}

// The prefix is joined to the group number as it stands, so "Group " gives "Group 0/Song
// 0/song.sm". musicSize decides how long an install takes: 6 groups of 2 songs at 2,000,000 bytes
// make 12 music files, 24 MB to copy.
test::PackEntries groupsPack(const std::string& prefix, int groups, int songs, std::size_t musicSize) {
    test::PackEntries entries;
    for (int g = 0; g < groups; ++g)
        for (int s = 0; s < songs; ++s) {
            const std::string folder = prefix + std::to_string(g) + "/Song " + std::to_string(s) + "/";
            entries.push_back(test::fileEntry(folder + "song.sm", test::chartSM()));
            entries.push_back(test::fileEntry(folder + "song.ogg", test::oggMusic(musicSize)));
        }
    return entries;
}

// The files of each group as the plan installs them.
std::map<std::string, std::map<std::string, std::uintmax_t>> plannedGroups(const fs::path& pack) {
    // The target of a planned file is a list of path parts, the group first. {"Group 0", "Song 1",
    // "song.sm"} ends up as groups["Group 0"]["Song 1/song.sm"], the same relative path and size
    // that treeOf reports for the installed group, so the two maps compare with ==.
    std::map<std::string, std::map<std::string, std::uintmax_t>> groups;
    const PackPlanRef plan = PackAnalyzer::analyze(pack);
    for (const auto& file : plan->files) {
        std::string rel;
        // The part at index 1 gets no slash before it; the later ones do.
        for (std::size_t i = 1; i < file.target.size(); ++i) rel += (i > 1 ? "/" : "") + file.target[i];
        groups[file.target.front()][rel] = static_cast<std::uintmax_t>(file.size);
    }
    return groups;
}

// Returns as soon as the child is forked, so several installs can run side by side or be killed
// half way. The caller has to pass the pid to waitFor, and may read the output file only after
// that.
pid_t spawn(const std::vector<std::string>& arguments, const fs::path& output) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // O_TRUNC matters where one output file serves several runs, as out.json does in
        // KilledInstalls: what an earlier run wrote is gone.
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        // Messages on standard error are dropped, so killed and busy runs do not fill the test
        // log.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        // argv points into these strings, so args is filled completely before the first pointer is
        // taken; a later insertion could move the strings and leave the pointers dangling.
        std::vector<std::string> args = {KELVANE_BINARY};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Only the parent gets here. The child has either become kelvane or left through _exit with
    // 127, which skips the exit handlers it inherited from the test process.
    return pid;
}

// A copy of kelvane that the user nobody may run: the build tree may lie in
// a folder only its owner can enter (a clone in a mktemp folder).
const std::string& kelvaneForNobody() {
    // Both variables are static: the copy is made on the first call only, and the folder stays
    // until the test process ends. The folder comes first because the lambda that sets program
    // uses it.
    static const test::TempDir folder;
    static const std::string program = [] {
        ::chmod(folder.path().c_str(), 0755);
        const fs::path copy = folder / "kelvane";
        // The user nobody needs search permission on the folder as well as read and execute
        // permission on the copy, hence 0755 on both.
        fs::copy_file(KELVANE_BINARY, copy);
        ::chmod(copy.c_str(), 0755);
        return copy.string();
    }();
    return program;
}

// Runs kelvane with the arguments after a shell has set the limits (ulimit
// commands joined by "&&"), as the user nobody when asked to.
test::ProcessResult kelvaneLimited(const std::string& limits, const std::vector<std::string>& arguments,
                                   bool asNobody = false, const test::ProcessOptions& options = {}) {
    // The finished command line reads: setpriv with its options if asked for, bash -c with the
    // limits, the binary, then the arguments.
    std::vector<std::string> argv;
    // setpriv stands before the shell, so the shell itself already runs as nobody when it sets the
    // limits, and the limits count against that user. Changing the user id this way needs root.
    if (asNobody) argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    // After the command string bash takes the next word as $0 and the rest as $@, so paths with
    // spaces arrive whole without quoting. exec replaces the shell, which makes the exit code or
    // signal kelvane's own. If a ulimit command fails, && keeps kelvane from starting without its
    // limit.
    argv.insert(argv.end(), {"/bin/bash", "-c", limits + " && exec \"$0\" \"$@\"",
                             asNobody ? kelvaneForNobody() : std::string(KELVANE_BINARY)});
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test::run(argv, options);
}

// The exit code, minus the signal that ended it, or -SIGKILL for a process
// that did not end within the wait limit.
int waitFor(pid_t pid) {
    const auto status = test::waitForChild(pid);
    if (!status) return -SIGKILL;
    // Exit codes are zero or above and signals negative, so a crash cannot pass for an answer:
    // exit code 4 gives 4, an end by SIGKILL gives -9.
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : -WTERMSIG(*status);
}

// Each test gets a fresh home and a fresh folder. songs is only a path until a test or an install
// creates it, and it is built from dir, so dir has to stay declared above it.
class InstallCommand : public ::testing::Test {
protected:
    test::ScopedHome home;
    test::TempDir dir;
    fs::path songs = dir / "Songs";

    // The default name is the same path on each call; a test that needs two packs at a time names
    // the second one.
    fs::path pack(const test::PackEntries& entries, const std::string& name = "pack.zip") {
        const fs::path file = dir / name;
        test::writePack(file, entries);
        return file;
    }
};

}  // namespace

// The first three cases share one Songs folder and depend on their order: Beta is installed, then
// only Alpha is left to install, then both are there and the answer is "exists". The later cases
// have a folder each, so nothing carries over into them.
TEST_F(InstallCommand, OutputsAndExitCodes) {
    test::PackEntries entries = test::songEntries("Alpha", "One");
    for (auto& e : test::songEntries("Beta", "Two")) entries.push_back(e);
    const fs::path good = pack(entries);
    // The .exe entry makes the analysis refuse the whole pack, which ends with exit code 1; a pack
    // file that cannot be read at all ends with 4.
    const fs::path refused = pack({test::fileEntry("G/S/tool.exe", "MZ")}, "refused.zip");

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::function<void()> before;
        int exit;
        const char* code;  // nullptr: no error
        std::vector<std::string> installed;
    };
    const std::string s = songs.string();
    // --groups is split at commas. ",alpha,," leaves the single name "alpha", which matches
    // without regard to letter case and is reported as the pack spells it. "," leaves no name, and
    // that means nothing chosen, not the whole pack. " Alpha" keeps its space and so matches no
    // group.
    const Case cases[] = {
        {"only Beta", {"--install", good, "--songs-dir", s, "--groups", "Beta"}, [] {}, 0, nullptr, {"Beta"}},
        {"the rest; Beta exists", {"--install", good, "--songs-dir", s}, [] {}, 0, nullptr, {"Alpha"}},
        {"everything exists", {"--install", good, "--songs-dir", s}, [] {}, 1, "exists", {}},
        {"a comma only chooses nothing", {"--groups", ",", "--install", good, "--songs-dir", s + "2"}, [] {}, 1,
         "nothing_to_install", {}},
        {"names are not trimmed", {"--install", good, "--songs-dir", s + "3", "--groups", " Alpha"}, [] {}, 1,
         "bad_selection", {}},
        {"empty pieces are dropped", {"--install", good, "--songs-dir", s + "4", "--groups", ",alpha,,"}, [] {}, 0,
         nullptr, {"Alpha"}},
        {"a refused pack", {"--install", refused, "--songs-dir", s + "5"}, [] {}, 1, "blocked_file", {}},
        {"a missing pack", {"--install", (dir / "missing.zip").string(), "--songs-dir", s + "6"}, [] {}, 4,
         "read_failed", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        const auto result = test::kelvane(c.arguments);
        EXPECT_EQ(result.exitCode, c.exit);
        // A failed install reports its error in the JSON alone; standard error stays empty for
        // exit codes 1 and 4 as well.
        EXPECT_EQ(result.err, "");
        const auto json = nlohmann::json::parse(result.out);
        // The answer has exactly the two parts "analyze" and "install", even for a refused or
        // unreadable pack. The checks below look into them, hence ASSERT.
        ASSERT_EQ(json.size(), 2u);
        ASSERT_TRUE(json.contains("analyze"));
        const auto& install = json["install"];
        // An exact comparison, order included. For a failed case the empty vector becomes [], so
        // "installed" must be present and empty rather than left out.
        EXPECT_EQ(install["installed"], nlohmann::json(c.installed));
        EXPECT_EQ(install["ok"], c.code == nullptr);
        if (c.code) {
            EXPECT_EQ(install["code"], c.code);
        } else {
            EXPECT_FALSE(install.contains("code"));
        }
    }
    EXPECT_FALSE(fs::exists(s + "5"));  // a refused pack creates nothing

    // Without --songs-dir the command line itself is wrong. That is exit code 2 with no JSON on
    // standard output, unlike the failures of an install above.
    const auto usage = test::kelvane({"--install", good});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_EQ(usage.out, "");
}

// An installed.json nested far deeper than any record is damaged: the
// install finishes, writes its own record in place of the file, leaves no
// staging folder, and never rewrites the nesting (at 20,000 levels a
// pretty-printed copy would be hundreds of megabytes).
TEST_F(InstallCommand, DeeplyNestedRecordsFileIsReplaced) {
    const fs::path good = pack(test::songEntries("Alpha", "One"));
    // Both Songs folders lie in dir and therefore share dir/.Kelvane; each round writes the nested
    // file there anew before it installs.
    for (const std::size_t levels : {std::size_t{20'000}, std::size_t{100'000}}) {
        SCOPED_TRACE(levels);
        const fs::path target = dir / ("Songs" + std::to_string(levels));
        fs::create_directories(target);
        fs::create_directories(dir / ".Kelvane");
        // The brackets balance and the record has the usual shape, so its depth is the only thing
        // wrong with the file.
        test::writeFile(dir / ".Kelvane" / "installed.json",
                        "{\"records\": [{\"archive\": \"old.zip\", \"x\": " + std::string(levels, '[') +
                            std::string(levels, ']') + "}]}");
        const auto result = test::kelvane({"--install", good.string(), "--songs-dir", target.string()});
        // A parser or destructor that recursed once per level could run out of stack, which would
        // show here as a signal.
        EXPECT_EQ(result.signal, 0);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(nlohmann::json::parse(result.out)["install"]["installed"], nlohmann::json({"Alpha"}));
        EXPECT_TRUE(fs::is_directory(target / "Alpha" / "One"));
        EXPECT_EQ(stagingCount(dir / ".Kelvane"), 0u);
        // 4096 bytes is less than the 20,000 opening brackets of the smaller case alone, so a file
        // that still carried the nesting could not pass.
        EXPECT_LT(fs::file_size(dir / ".Kelvane" / "installed.json"), 4096u);
        const auto records = nlohmann::json::parse(test::readFile(dir / ".Kelvane" / "installed.json"))["records"];
        // The old.zip record is gone together with the nesting: the damaged file is not salvaged
        // in part, and only the new record remains.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]["groups"], nlohmann::json({"Alpha"}));
        fs::remove_all(target);
    }
}

// A pack zipped by Japanese Windows (names in code page 932, no UTF-8 flag,
// 0x5C inside ソ and 表) installs under its Japanese names, one level each.
TEST_F(InstallCommand, CodePage932NamesInstallAsTheirText) {
    // Each character takes two bytes here. In the first (83 5C) and the last (95 5C) the second
    // byte is an ASCII backslash, so code that split the path before decoding it would cut the
    // name in two places.
    const std::string group = "\x83\x5C\x83\x93\x83\x4F\x95\x5C";  // ソング表
    const fs::path japanese =
        pack(test::songEntries(group, "\x95\x5C") + test::songEntries(group, "\x83\x5C\x83\x8D"), "japanese.zip");
    const auto result = test::kelvane({"--install", japanese.string(), "--songs-dir", songs.string()});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(nlohmann::json::parse(result.out)["install"]["installed"], nlohmann::json({"\u30bd\u30f3\u30b0\u8868"}));
    const fs::path installed = songs / "\u30bd\u30f3\u30b0\u8868";
    for (const char* song : {"\u8868", "\u30bd\u30ed"}) {
        EXPECT_TRUE(fs::is_regular_file(installed / song / "song.sm")) << song;
        EXPECT_TRUE(fs::is_regular_file(installed / song / "song.ogg")) << song;
    }
    // Exactly two song folders must stand directly in the group; a name cut at 0x5C would change
    // this count or put the songs a level deeper.
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(installed)) entries += entry.is_directory();
    EXPECT_EQ(entries, 2u);
}

TEST_F(InstallCommand, BusyWhileLocked) {
    const fs::path file = pack(test::songEntries("Alpha", "One"));
    // The lock file can be made only in a folder that exists. Songs is created as well, because
    // fs::is_empty at the end throws on a path that is not there.
    fs::create_directories(dir / ".Kelvane");
    fs::create_directories(songs);
    installtest::LockHolder other(dir / ".Kelvane" / "lock");
    // Without the lock in other hands the install would simply succeed, and the failures below
    // would point at the wrong cause.
    ASSERT_TRUE(other.holding());
    const auto result = test::kelvane({"--install", file, "--songs-dir", songs});
    EXPECT_EQ(result.exitCode, 4);
    const auto json = nlohmann::json::parse(result.out);
    EXPECT_EQ(json["install"]["code"], "busy");
    EXPECT_EQ(json["install"]["error"], "Another install into this Songs folder is still running.");
    EXPECT_TRUE(fs::is_empty(songs));
}

TEST_F(InstallCommand, OwnershipIsCheckedForTheRealUser) {
    // chown to another user and setpriv --reuid both need root.
    KELVANE_SKIP_UNLESS_ROOT();
    struct Case {
        const char* name;
        uid_t songsOwner;
        int exit;
        const char* code;
    };
    const Case cases[] = {
        {"Songs folder of another user", 0, 4, "unsafe_folder"},
        {"own Songs folder", 65534, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a root of its own, open to everyone, because the user nobody has to create
        // .Kelvane in it beside Songs. The owner of Songs is then all that differs between the
        // cases.
        test::TempDir root;
        ::chmod(root.path().c_str(), 0777);
        const fs::path file = root / "pack.zip";
        test::writePack(file, test::songEntries("Alpha", "One"));
        ::chmod(file.c_str(), 0644);
        const fs::path songsDir = root / "Songs";
        installtest::makeFolder(songsDir);
        (void)!::chown(songsDir.c_str(), c.songsOwner, c.songsOwner);
        // The log is written below HOME, so HOME has to be a folder that nobody can write to as
        // its owner.
        installtest::makeFolder(root / "home", 0755);
        (void)!::chown((root / "home").c_str(), 65534, 65534);
        test::ProcessOptions options;
        options.environment["HOME"] = (root / "home").string();
        // --reuid and --regid set the real and the effective ids together, and --clear-groups
        // drops root's extra groups, so kelvane keeps no access through them.
        const auto result = test::run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                       KELVANE_BINARY, "--install", file.string(), "--songs-dir", songsDir.string()},
                                      options);
        EXPECT_EQ(result.exitCode, c.exit) << result.out << result.err;
        const auto json = nlohmann::json::parse(result.out);
        if (c.code) {
            EXPECT_EQ(json["install"]["code"], c.code);
            EXPECT_EQ(json["install"]["error"],
                      songsDir.string() + " belongs to another user or anyone can change it, so nothing was "
                                          "installed. In Finder \u25b8 Get Info, give only your account write access.");
            EXPECT_TRUE(fs::is_empty(songsDir));
        } else {
            EXPECT_TRUE(fs::exists(songsDir / "Alpha" / "One" / "song.sm"));
        }
    }
}

// When no thread can be started, what the helper threads do (the hash and
// its read-ahead in the analysis and in the re-check, the decompression
// while copying, the log) is done on the main thread: a good pack installs
// whole, with the right checksum and its log line.
TEST_F(InstallCommand, WithoutThreadsToSpareEverythingRunsOnTheMainThread) {
    struct Case {
        const char* name;
        const char* limits;
        bool asNobody;
    };
    // ulimit counts -s and -v in units of 1024 bytes: a stack of 4 GiB against an address space of
    // 2 GiB, so mapping the stack of a new thread fails while the main thread runs on. The limit
    // of -u counts threads too but does not bind root, which is why the second case runs as
    // nobody.
    const Case cases[] = {
        // A thread's stack (the size of the stack limit) is larger than the
        // whole address space may grow.
        {"thread stacks beyond the address space", "ulimit -s 4194304 && ulimit -v 2097152", false},
        // The user may run one process: this one.
        {"no process to spare", "ulimit -u 1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sanitizer reserves far more address space than any such limit.
        if (!c.asNobody && test::underAddressSanitizer) continue;
        if (c.asNobody && !test::runningAsRoot()) continue;
        test::TempDir root;
        ::chmod(root.path().c_str(), 0777);
        const fs::path file = root / "pack.zip";
        test::writePack(file, groupsPack("Group ", 2, 2, 3'000'000));
        ::chmod(file.c_str(), 0644);
        // The plan is made in the test process, which has no such limits, so it can serve as the
        // measure for the limited run.
        const auto planned = plannedGroups(file);
        installtest::makeFolder(root / "home", 0755);
        (void)!::chown((root / "home").c_str(), 65534, 65534);
        test::ProcessOptions options;
        options.environment["HOME"] = (root / "home").string();
        // The leak check at exit needs a thread of its own.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        // Added behind the options already set, which stay in force.
        options.environment["ASAN_OPTIONS"] = std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0";
        const fs::path songsDir = root / "Songs";

        const auto result = kelvaneLimited(c.limits, {"--install", file, "--songs-dir", songsDir}, c.asNobody, options);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_EQ(result.err, "");
        const auto json = nlohmann::json::parse(result.out);
        // sha256sum prints 64 hex digits, then the file name. A separate program gives the
        // expected value, so an error in hashing on the main thread cannot appear on both sides.
        EXPECT_EQ(json["analyze"]["sha256"], test::run({"/usr/bin/sha256sum", file.string()}).out.substr(0, 64));
        EXPECT_EQ(json["install"]["installed"], nlohmann::json({"Group 0", "Group 1"}));
        for (const auto& [name, tree] : planned) EXPECT_EQ(treeOf(songsDir / name), tree) << name;
        EXPECT_EQ(stagingCount(root / ".Kelvane"), 0u);
        // Read from the home that was passed to the child, not from the fixture's. The process has
        // ended by now, so a line still unwritten would be lost for good.
        const std::string log = test::readFile(root / "home" / "Library/Logs/Kelvane/kelvane.log");
        EXPECT_NE(log.find("install pack.zip: installed=[\"Group 0\", \"Group 1\"]"), std::string::npos) << log;
    }
}

// A write past the file-size limit fails like any other write: the install
// answers write_failed and leaves no staging folder, instead of ending by
// SIGXFSZ with no answer.
TEST_F(InstallCommand, WritePastTheFileSizeLimitFailsTheInstall) {
    const fs::path file = pack(groupsPack("Group ", 1, 1, 3'000'000));
    // -f counts blocks of 1024 bytes, so a file may grow to 1,048,576 bytes. The chart fits; the
    // music of 3,000,000 bytes hits the limit in the middle of its copy.
    const auto result = kelvaneLimited("ulimit -f 1024", {"--install", file, "--songs-dir", songs});
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 4) << result.err;
    EXPECT_EQ(result.err, "");
    const auto json = nlohmann::json::parse(result.out);
    EXPECT_EQ(json["install"]["code"], "write_failed");
    EXPECT_EQ(json["install"]["error"], "Writing a file failed: File too large.");
    EXPECT_TRUE(json["install"]["installed"].empty());
    EXPECT_TRUE(treeOf(songs).empty());
    EXPECT_EQ(stagingCount(dir / ".Kelvane"), 0u);
}

TEST_F(InstallCommand, InstallNotifiesWithTheResolvedSongsFolder) {
    const fs::path file = pack(test::songEntries("Alpha", "One"));
    fs::create_directories(dir / "real" / "Songs");
    fs::create_directory_symlink(dir / "real" / "Songs", dir / "Songs link");
    // The paths are in single quotes because the shell would split "Songs link" at its space. The
    // JSON goes to a file since the helper returns the monitor's output, not the command's.
    const std::string command = std::string(KELVANE_BINARY) + " --install '" + file.string() + "' --songs-dir '" +
                                (dir / "Songs link").string() + "' > '" + (dir / "out.json").string() + "'";
    const std::string seen = installtest::monitorSongsChanged(command);
    EXPECT_NE(seen.find("member=SongsChanged"), std::string::npos) << seen;
    // The signal must carry the folder behind the link. canonical also resolves links above dir
    // itself, in case the temporary folder is reached through one.
    EXPECT_NE(seen.find("string \"" + fs::canonical(dir / "real" / "Songs").string() + "\""), std::string::npos)
        << seen;
    EXPECT_EQ(nlohmann::json::parse(test::readFile(dir / "out.json"))["install"]["installed"],
              nlohmann::json({"Alpha"}));

    // Nothing installed: no notification.
    const std::string again = installtest::monitorSongsChanged(command);
    // The same command now finds Alpha in place and installs nothing, so listeners have no change
    // to hear of.
    EXPECT_EQ(again.find("member=SongsChanged"), std::string::npos) << again;
}

// Installs killed at random moments, in four runs of four rounds (each run
// with kill moments of its own), so that the runs can go side by side.
class KilledInstalls : public InstallCommand, public ::testing::WithParamInterface<int> {};

TEST_P(KilledInstalls, LeaveOnlyWholeGroups) {
    const fs::path file = pack(groupsPack("Group ", 6, 2, 2'000'000), "big.zip");
    const auto planned = plannedGroups(file);
    // Six groups give a kill the chance to fall between the moves of two groups, when some are in
    // Songs and others are not.
    ASSERT_EQ(planned.size(), 6u);

    // How long one whole run takes here, to spread the kills over it.
    const auto start = std::chrono::steady_clock::now();
    // The probe installs beside the rounds' folders and is waited for, so its time covers start,
    // analysis, copy, moves and record.
    ASSERT_EQ(waitFor(spawn({"--install", file, "--songs-dir", (dir / "Probe").string()}, dir / "probe.json")), 0);
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

    // The seed is fixed for each parameter: the four runs draw different numbers, and each draws
    // the same ones when started again.
    std::mt19937 random(20261219 + GetParam());
    // Delays reach up to 6/5 of the measured time. If a whole run takes 500 ms they lie between 0
    // and 600 ms, so kills also fall on the last steps of an install and just after its end.
    std::uniform_int_distribution<long> delay(0, static_cast<long>(whole.count() * 6 / 5));
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The extra level gives each round a parent of its own, and with it a .Kelvane of its own;
        // locks, staging folders and records of one round cannot affect the next.
        const fs::path target = dir / ("Songs" + std::to_string(round)) / "Songs";
        fs::create_directories(target);
        const pid_t pid = spawn({"--install", file, "--songs-dir", target}, dir / "out.json");
        ::usleep(static_cast<useconds_t>(delay(random)));
        ::kill(pid, SIGKILL);
        // The folder may be looked at only once the process is really gone; until then it could
        // still move a group into place.
        waitFor(pid);

        // SIGKILL leaves no chance to tidy up, so each group found here must have arrived whole.
        // Having no group at all is a valid outcome too, for an early kill.
        for (const auto& entry : fs::directory_iterator(target)) {
            const std::string name = entry.path().filename();
            ASSERT_TRUE(planned.count(name)) << name;
            EXPECT_EQ(treeOf(entry.path()), planned.at(name)) << name;
        }
        // Keep the next run something to do.
        if (fs::exists(target / "Group 5")) fs::remove_all(target / "Group 5");

        // The next install has to get past whatever the killed one left: no stale lock may stop
        // it, and the old staging folder must be gone afterwards. Groups already in place are kept
        // and the rest are added.
        const auto next = test::kelvane({"--install", file, "--songs-dir", target});
        ASSERT_EQ(next.exitCode, 0) << next.out;
        EXPECT_EQ(stagingCount(target.parent_path() / ".Kelvane"), 0u);
        for (const auto& [name, tree] : planned) EXPECT_EQ(treeOf(target / name), tree) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(InstallCommand, KilledInstalls, ::testing::Range(0, 4));

// Four processes compete for one lock. Each either installs its whole pack or answers "busy", and
// timing decides how many do which, so the expected totals are worked out from the number that
// succeeded.
TEST_F(InstallCommand, ConcurrentInstallsIntoOneFolder) {
    constexpr int runs = 4;
    std::vector<fs::path> packs;
    std::map<std::string, std::map<std::string, std::uintmax_t>> planned;
    for (int i = 0; i < runs; ++i) {
        // The pack number is part of each group name, as in "Pack1 Group 0", so no two packs share
        // a group and merge drops nothing.
        packs.push_back(pack(groupsPack("Pack" + std::to_string(i) + " Group ", 3, 2, 3'000'000),
                             "pack" + std::to_string(i) + ".zip"));
        planned.merge(plannedGroups(packs.back()));
    }
    fs::create_directories(songs);
    std::vector<pid_t> pids;
    for (int i = 0; i < runs; ++i)
        pids.push_back(spawn({"--install", packs[i], "--songs-dir", songs}, dir / ("out" + std::to_string(i))));
    int succeeded = 0;
    for (int i = 0; i < runs; ++i) {
        // Waiting comes first: the JSON in the output file is complete only when the process has
        // ended.
        const int code = waitFor(pids[i]);
        const auto json = nlohmann::json::parse(test::readFile(dir / ("out" + std::to_string(i))));
        const auto& install = json["install"];
        const std::string prefix = "Pack" + std::to_string(i) + " ";
        if (code == 0) {
            ++succeeded;
            EXPECT_EQ(install["installed"].size(), 3u);
            // The result of one process must not name groups that another one installed.
            for (const auto& name : install["installed"]) EXPECT_EQ(name.get<std::string>().rfind(prefix, 0), 0u);
        } else {
            EXPECT_EQ(code, 4);
            EXPECT_EQ(install["code"], "busy");
            EXPECT_TRUE(install["installed"].empty());
        }
    }
    // The first to take the lock must get through. A process that starts after it has finished may
    // succeed as well.
    EXPECT_GE(succeeded, 1);
    std::size_t groups = 0;
    for (const auto& entry : fs::directory_iterator(songs)) {
        const std::string name = entry.path().filename();
        ASSERT_TRUE(planned.count(name)) << name;
        EXPECT_EQ(treeOf(entry.path()), planned.at(name)) << name;
        ++groups;
    }
    // With two successes, for example, there must be 6 groups in Songs and 2 records; a record
    // lost when one process writes over another's would show in the last check.
    EXPECT_EQ(groups, static_cast<std::size_t>(succeeded) * 3);
    EXPECT_EQ(stagingCount(dir / ".Kelvane"), 0u);
    const auto records = nlohmann::json::parse(test::readFile(dir / ".Kelvane" / "installed.json"))["records"];
    EXPECT_EQ(records.size(), static_cast<std::size_t>(succeeded));
}

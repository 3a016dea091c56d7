// "--download" processes killed at each step of their job, and runs of one
// pack at the same time: what stays in the downloads folder, the Songs
// folder and the install records.
//
// The kills are placed exactly: a transfer is held by a host answer that
// stalls after a known number of bytes (the test waits for the part file to
// hold them), and kelvane-test stops itself at a named step of the job
// (KELVANE_TEST_STOP_AT) until the test kills or continues it.

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>

#include "CatalogFixture.h"
#include "catalog/PackDownloader.h"
#include "support/Packs.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::uintmax_t>;

// Every regular file below a folder, by relative path, with its size.
Tree treeOf(const fs::path& folder) {
    Tree tree;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->is_regular_file(error)) tree[fs::relative(it->path(), folder).string()] = it->file_size(error);
    }
    return tree;
}

std::int64_t freeBytes(const fs::path& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return -1;
    return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

// A HOME on a tmpfs of the given size, when this test may mount one.
class TmpfsHome {
public:
    explicit TmpfsHome(std::int64_t bytes) {
        const std::int64_t pages = (bytes + 4095) / 4096 * 4096;
        mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, ("size=" + std::to_string(pages)).c_str()) == 0;
    }
    ~TmpfsHome() {
        if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
    TmpfsHome(const TmpfsHome&) = delete;
    TmpfsHome& operator=(const TmpfsHome&) = delete;
    bool mounted() const { return mounted_; }
    const fs::path& path() const { return dir_.path(); }

private:
    test::TempDir dir_;
    bool mounted_ = false;
};

class KilledDownloadTest : public test::CatalogTest {
public:
    test::TempDir work;
    std::string pack;
    // The pack's groups as they must arrive in the Songs folder, whole.
    std::map<std::string, Tree> groups;
    std::string packFile;

    KilledDownloadTest() {
        test::PackEntries entries;
        for (const std::string group : {"Group A", "Group B"}) {
            entries.push_back(test::fileEntry(group + "/Song 1/song.sm", test::chartSM()));
            entries.push_back(test::fileEntry(group + "/Song 1/song.ogg", test::oggMusic(1'500'000)));
            groups[group] = {{"Song 1/song.sm", test::chartSM().size()}, {"Song 1/song.ogg", 1'500'000}};
        }
        test::writeZip(work / "p.zip", entries, {.deflate = false});
        pack = test::readFile(work / "p.zip");
        packFile = host.file("p.zip", pack).string();
        publish(test::catalogRoot(5, 30 * 86400, json::array({test::packEntry("p-1", pack, "files/p.zip")})));
    }

    std::int64_t packBytes() const { return static_cast<std::int64_t>(pack.size()); }
    std::string cacheName() const { return "p-1-" + test::sha256Hex(pack).substr(0, 12) + ".zip"; }
    json whole() const { return {{"body_file", packFile}}; }
    // The first request stalls after `bytes`; later ones get the whole pack.
    void stallFirstAfter(std::int64_t bytes) {
        answer("/files/p.zip", json::array({{{"body_file", packFile}, {"stall_after", bytes}}, whole()}));
    }

    std::vector<std::string> arguments(const fs::path& songs) const {
        return {"--download", "p-1", "--songs-dir", songs.string(), "--catalog-url", catalogURL()};
    }
    std::unique_ptr<test::RunningKelvane> start(const fs::path& songs, const char* stopAt = nullptr) const {
        std::map<std::string, std::string> environment;
        if (stopAt) environment["KELVANE_TEST_STOP_AT"] = stopAt;
        return std::make_unique<test::RunningKelvane>(arguments(songs), home, environment);
    }
    fs::path downloads() const { return home / "Library/Caches/Kelvane/downloads"; }

    // Waits until a run's part file holds `bytes`; false when the run ended.
    bool waitForPartFile(test::RunningKelvane& run, std::int64_t bytes) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (run.running() && std::chrono::steady_clock::now() < deadline) {
            for (const auto& [path, size] : treeOf(downloads()))
                if (path.find(".part-") != std::string::npos && static_cast<std::int64_t>(size) == bytes) return true;
            ::usleep(2000);
        }
        return false;
    }

    // The Songs folder holds whole groups of the pack and nothing else.
    void expectWholeGroups(const fs::path& songs, std::size_t count) const {
        std::size_t seen = 0;
        for (const auto& entry : fs::directory_iterator(songs)) {
            const std::string name = entry.path().filename();
            ASSERT_TRUE(groups.count(name)) << name;
            EXPECT_EQ(treeOf(entry.path()), groups.at(name)) << name;
            ++seen;
        }
        EXPECT_EQ(seen, count);
    }
    std::vector<json> records(const fs::path& songs) const {
        const std::string text = test::readFile(songs.parent_path() / ".Kelvane" / "installed.json");
        return text.empty() ? std::vector<json>{} : json::parse(text)["records"].get<std::vector<json>>();
    }
    std::size_t stagingFolders(const fs::path& songs) const {
        std::size_t count = 0;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(songs.parent_path() / ".Kelvane", error))
            if (entry.path().filename().string().rfind("staging-", 0) == 0) ++count;
        return count;
    }
};

}  // namespace

// Killed during the transfer, after the proof (the analysis starts) and in
// the middle of the install's copying: the next run removes what the killed
// one left before it counts the free space, installs every group whole, and
// leaves the downloads folder empty. HOME is a tmpfs just large enough for
// one download, so the next run's space check passes only when the
// leftovers are gone first.
TEST_F(KilledDownloadTest, TheNextRunRemovesWhatAKilledRunLeft) {
    struct Step {
        const char* name;
        const char* stopAt;  // none: the transfer stalls
        bool leavesTheWholeFile;
    };
    const Step steps[] = {{"transfer", nullptr, false}, {"check", "checking", true}, {"install", "installing", true}};
    const std::int64_t stalledBytes = packBytes() - 262'144;
    bool spaceChecked = true;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const TmpfsHome limited(PackDownloader::downloadReserveBytes + packBytes() + 1'048'576);
        spaceChecked = spaceChecked && limited.mounted();
        const test::TempDir fallback;
        home = limited.mounted() ? limited.path() : fallback.path();
        const fs::path songs = work / step.name / "Songs";
        fs::create_directories(songs);
        if (step.stopAt) {
            answer("/files/p.zip", whole());
        } else {
            stallFirstAfter(stalledBytes);
        }

        auto killed = start(songs, step.stopAt);
        if (step.stopAt) {
            ASSERT_TRUE(killed->waitUntilStopped()) << killed->wait().out;
        } else {
            ASSERT_TRUE(waitForPartFile(*killed, stalledBytes)) << killed->wait().out;
        }
        killed->kill();

        // What the killed run left: its run folder with the part file, or
        // with the whole proven file under the pack's cache name.
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(downloads())) left.push_back(entry.path().filename());
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].rfind("run-", 0), 0u) << left[0];
        const Tree leftFiles = treeOf(downloads() / left[0]);
        ASSERT_EQ(leftFiles.size(), 1u);
        if (step.leavesTheWholeFile) {
            EXPECT_EQ(leftFiles.begin()->first, cacheName());
            EXPECT_EQ(static_cast<std::int64_t>(leftFiles.begin()->second), packBytes());
        } else {
            EXPECT_EQ(leftFiles.begin()->first.rfind("." + cacheName() + ".part-", 0), 0u) << leftFiles.begin()->first;
        }
        expectWholeGroups(songs, 0);
        // With the leftovers counted, the next download would not fit.
        if (limited.mounted()) {
            EXPECT_LT(freeBytes(downloads()), packBytes() + PackDownloader::downloadReserveBytes);
        }

        const auto next = test::kelvaneTest(arguments(songs), home);
        ASSERT_EQ(next.exitCode, 0) << next.out << next.err;
        EXPECT_EQ(json::parse(next.out)["install"]["installed"], json::array({"Group A", "Group B"}));
        EXPECT_TRUE(fs::is_empty(downloads()));
        expectWholeGroups(songs, 2);
        EXPECT_EQ(stagingFolders(songs), 0u);
        const auto installed = records(songs);
        ASSERT_EQ(installed.size(), 1u);
        EXPECT_EQ(installed[0]["archive"], cacheName());
        EXPECT_EQ(installed[0]["pack"], "p-1");
    }
    if (!spaceChecked) std::cerr << "note: no tmpfs could be mounted; the free-space part was not checked\n";
}

// Two runs of one pack at once: the second downloads into a folder of its
// own beside the first one's, gets "busy" from the Songs folder lock that
// the first holds while it installs, and removes its own file; the first
// then installs. Both record the same archive name.
TEST_F(KilledDownloadTest, TwoRunsOfOnePackAtOnce) {
    answer("/files/p.zip", whole());
    const fs::path songs = work / "Songs";
    fs::create_directories(songs);

    auto first = start(songs, "installing");
    ASSERT_TRUE(first->waitUntilStopped()) << first->wait().out;
    std::vector<fs::path> held;
    for (const auto& entry : fs::directory_iterator(downloads())) held.push_back(entry.path());
    ASSERT_EQ(held.size(), 1u);
    const fs::path firstFile = held[0] / cacheName();
    struct stat before {};
    ASSERT_EQ(::stat(firstFile.c_str(), &before), 0);

    const auto second = test::kelvaneTest(arguments(songs), home);
    const json out = json::parse(second.out);
    EXPECT_EQ(out["install"]["code"], "busy") << second.out;
    EXPECT_EQ(out["install"]["installed"], json::array());
    EXPECT_EQ(second.exitCode, 4);
    EXPECT_EQ(host.requests("/files/p.zip").size(), 2u);
    // Only the first run's folder is left, its file untouched.
    held.clear();
    for (const auto& entry : fs::directory_iterator(downloads())) held.push_back(entry.path());
    EXPECT_EQ(held, std::vector<fs::path>{firstFile.parent_path()});
    struct stat after {};
    ASSERT_EQ(::stat(firstFile.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(static_cast<std::int64_t>(after.st_size), packBytes());

    first->resume();
    const auto done = first->wait();
    ASSERT_EQ(done.exitCode, 0) << done.out << done.err;
    EXPECT_EQ(json::parse(done.out)["install"]["installed"], json::array({"Group A", "Group B"}));
    EXPECT_TRUE(fs::is_empty(downloads()));
    expectWholeGroups(songs, 2);
    const auto installed = records(songs);
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(installed[0]["archive"], cacheName());
}

// A run that starts while another is in the middle of its transfer leaves
// the other's folder and part file alone, and installs.
TEST_F(KilledDownloadTest, ARunStartingMidTransferLeavesTheOtherAlone) {
    const std::int64_t stalledBytes = packBytes() / 2;
    stallFirstAfter(stalledBytes);
    const fs::path songs = work / "Songs";
    fs::create_directories(songs);

    auto stalled = start(songs);
    ASSERT_TRUE(waitForPartFile(*stalled, stalledBytes)) << stalled->wait().out;
    const Tree before = treeOf(downloads());
    ASSERT_EQ(before.size(), 1u);
    struct stat partBefore {};
    ASSERT_EQ(::stat((downloads() / before.begin()->first).c_str(), &partBefore), 0);

    const auto other = test::kelvaneTest(arguments(songs), home);
    ASSERT_EQ(other.exitCode, 0) << other.out << other.err;
    EXPECT_EQ(json::parse(other.out)["install"]["installed"], json::array({"Group A", "Group B"}));
    expectWholeGroups(songs, 2);

    EXPECT_TRUE(stalled->running());
    EXPECT_EQ(treeOf(downloads()), before);
    struct stat partAfter {};
    ASSERT_EQ(::stat((downloads() / before.begin()->first).c_str(), &partAfter), 0);
    EXPECT_EQ(partAfter.st_ino, partBefore.st_ino);
    stalled->kill();
}

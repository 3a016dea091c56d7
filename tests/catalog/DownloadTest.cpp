// Pack downloads: "--download" of kelvane-test end to end, and
// PackDownloader::fetch in process.

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "CatalogFixture.h"
#include "catalog/Catalog.h"
#include "catalog/PackDownloader.h"
#include "core/CancelToken.h"
#include "core/FormatBytes.h"
#include "support/Packs.h"

using nlohmann::json;

namespace {

// Opening the folder reports through the error code instead of throwing, so a folder that was
// never made gives an empty list, just as an empty one does. The order of the names is whatever
// the file system returns; tests that compare several names sort them first.
std::vector<std::string> folderNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (auto& entry : std::filesystem::directory_iterator(folder, error)) names.push_back(entry.path().filename());
    return names;
}

// Gives a test a real pack and a songs folder, then drives the executable through run(). A test
// first calls offer() to set both the catalogue and the file's answer, then download(). Passing
// different bytes to the two halves of offer() is how a mismatch between list and server is made.
class DownloadTest : public test::CatalogTest {
public:
    // The zip's exact bytes, used for the listed entry as well as for the served file.
    std::string pack;
    test::TempDir work;
    std::filesystem::path songs;

    // The pack is written to disk and read back, so the listed entry and the served file both
    // start from the same finished zip bytes.
    DownloadTest() {
        test::writePack(work / "p.zip", test::songEntries("Group A", "Song 1"));
        pack = test::readFile(work / "p.zip");
        songs = work / "Songs";
        std::filesystem::create_directories(songs);
    }
    // A catalogue (serial) listing p-1 with `listed` as its bytes, while the
    // host serves `answer` for the file.
    void offer(std::int64_t serial, const std::string& listed, const json& answer) {
        // The second argument is a lifetime in seconds counted from now: 30 * 86400 is 30 days. A
        // negative value gives a list that has already expired.
        publish(test::catalogRoot(serial, 30 * 86400, json::array({test::packEntry("p-1", listed, "files/p.zip")})));
        // The parameter hides the fixture's member function of the same name, so the call needs
        // this->.
        this->answer("/files/p.zip", answer);
    }
    // Writes the pack into the host's own folder and answers with its path, so the zip bytes need
    // no encoding inside the JSON routes.
    json servedPack() const {
        return {{"body_file", host.file("p.zip", pack).string()}};
    }
    test::ProcessResult download(const std::string& id) {
        return run({"--download", id, "--songs-dir", songs.string()});
    }
    // Worked out from the fixture's home and not asked of PackDownloader, because the download
    // happens in another process with that home.
    std::filesystem::path downloads() const { return home / "Library/Caches/Kelvane/downloads"; }
};

}  // namespace

// The whole path in one run: catalogue, transfer, hash, install and analysis, each with its own
// part in the JSON output. The downloaded file is only a means to the install, so no run folder
// may be left in the downloads folder afterwards.
TEST_F(DownloadTest, DownloadsChecksAndInstallsThenRemovesTheFile) {
    offer(5, pack, servedPack());
    auto result = download("p-1");
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    json out = json::parse(result.out);
    EXPECT_EQ(out["pack"]["id"], "p-1");
    EXPECT_EQ(out["catalog"]["serial"], 5);
    EXPECT_FALSE(out.contains("catalog_warning"));
    EXPECT_EQ(out["download"]["bytes"], pack.size());
    EXPECT_EQ(out["download"]["sha256_ok"], true);
    EXPECT_TRUE(out["download"]["seconds"].is_number_float());
    EXPECT_TRUE(out["seconds"].is_number_float());
    // The install reports the group's name, not the song's; the song folder is checked on disk
    // below.
    EXPECT_EQ(out["install"]["installed"], json::array({"Group A"}));
    EXPECT_TRUE(out["analyze"].is_object());
    EXPECT_TRUE(std::filesystem::is_directory(songs / "Group A" / "Song 1"));
    EXPECT_TRUE(folderNames(downloads()).empty());
    EXPECT_NE(log().find("download p-1: " + std::to_string(pack.size()) + " bytes, sha256 ok"), std::string::npos);
    auto requests = host.requests("/files/p.zip");
    // Exactly one request: the file is neither probed beforehand nor fetched a second time.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["headers"]["User-Agent"], "Kelvane/0.1 (macOS)");

    // Again: the groups exist now; the full object, the install's error.
    result = download("p-1");
    // The refusal comes from the install step, after the transfer, which is why "download" is
    // still in the output although the exit code is 1. The downloaded file has to go in this case
    // too.
    EXPECT_EQ(result.exitCode, 1) << result.out;
    out = json::parse(result.out);
    EXPECT_EQ(out["install"]["code"], "exists");
    EXPECT_TRUE(out.contains("download"));
    EXPECT_TRUE(folderNames(downloads()).empty());
}

// The Location is a bare path, so it is resolved against the host that sent it. The size and
// checksum from the catalogue then apply to what the mirror path returns.
TEST_F(DownloadTest, FollowsARedirectOnTheSameHost) {
    offer(5, pack, {{"status", 307}, {"headers", {{"Location", "/mirror/p.zip"}}}});
    answer("/mirror/p.zip", servedPack());
    auto result = download("p-1");
    ASSERT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(json::parse(result.out)["install"]["installed"], json::array({"Group A"}));
    EXPECT_EQ(host.requests("/mirror/p.zip").size(), 1u);
}

TEST_F(DownloadTest, UnknownPackAndMissingSongsFolder) {
    offer(5, pack, servedPack());
    // Ids are compared exactly: another number, another letter case and a trailing space are all
    // unknown. The message repeats the id as it was given, the space included.
    for (const std::string id : {"p-2", "P-1", "p-1 "}) {
        SCOPED_TRACE(id);
        auto result = download(id);
        EXPECT_EQ(result.exitCode, 1);
        json out = json::parse(result.out);
        // Compares the whole object, so an extra key such as "pack" or "catalog" would fail here.
        EXPECT_EQ(out, (json{{"code", "unknown_pack"}, {"error", "No hosted pack with id " + id + " in the catalogue."}}));
    }
    // Without a songs folder the command ends as a usage error: exit code 2 and nothing on
    // standard output, even though p-1 is in the list.
    auto result = run({"--download", "p-1"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    // Covers the four runs above together: none of them got as far as asking for the file.
    EXPECT_TRUE(host.requests("/files/p.zip").empty());
}

// A load error wins over "unknown_pack"; a cached list with a load error
// still downloads, with the error as a warning.
TEST_F(DownloadTest, CatalogueErrorsAndWarnings) {
    offer(5, pack, servedPack());
    // Has to come before serial 4 is published: the later runs fall back on the serial 5 list
    // cached here.
    catalog(0);
    publish(test::catalogRoot(4));  // a replay: the cached list answers
    // p-9 is in neither list, so both errors would apply; the rollback is the one reported.
    auto result = download("p-9");
    EXPECT_EQ(result.exitCode, 1);
    json out = json::parse(result.out);
    // Just the code and the error: with no pack found there is nothing else to describe.
    EXPECT_EQ(out.size(), 2u);
    EXPECT_EQ(out["code"], "catalog_rollback");

    // p-1 is in the cached serial 5 list, so the same load error is now only a warning, and the
    // run succeeds.
    result = download("p-1");
    EXPECT_EQ(result.exitCode, 0) << result.out;
    out = json::parse(result.out);
    EXPECT_EQ(out["catalog_warning"], "catalog_rollback");
    EXPECT_EQ(out["install"]["installed"], json::array({"Group A"}));

    // Serial 6 is above 5, so the rollback rule does not apply and the date, two days in the past,
    // is the only reason for refusal.
    publish(test::catalogRoot(6, -2 * 86400));  // expired: nothing answers
    result = download("p-1");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(json::parse(result.out)["code"], "catalog_expired");
}

// Each case lists the intact pack and changes only what the server does with the file. The first
// four get wrong content or a wrong length and exit with 1; the HTTP error and the refused
// redirect exit with 3.
TEST_F(DownloadTest, WrongSizeOrChecksumInstallsNothing) {
    std::string damaged = pack;
    // Flips a single bit of the middle byte. The length stays the same, so the size checks pass
    // and only the checksum can tell.
    damaged[damaged.size() / 2] ^= 0x20;
    // Belongs to the body that ends one byte short without a declared length. The transfer cannot
    // know that bytes are missing, so the size check after it reports this, with the extra
    // sentence. Surplus bytes are caught during the transfer and get the shorter message.
    const std::string longSize = "The download has a different size than the catalogue says. Nothing was installed.";
    struct Case {
        const char* name;
        json answer;
        const char* code;
        std::string message;
        int exit;
    };
    const Case cases[] = {
        {"one byte more announced", {{"body_b64", CatalogKeys::encodeBase64(pack + "x")}}, "size_mismatch",
         "The download has a different size than the catalogue says.", 1},
        {"more bytes, no length", {{"body_b64", CatalogKeys::encodeBase64(pack + "xyz")}, {"length", "none"}},
         "size_mismatch", "The download has a different size than the catalogue says.", 1},
        {"short, no length", {{"body_b64", CatalogKeys::encodeBase64(pack.substr(1))}, {"length", "none"}},
         "size_mismatch", longSize, 1},
        {"same size, other bytes", {{"body_b64", CatalogKeys::encodeBase64(damaged)}}, "checksum_mismatch",
         "The download is damaged (its SHA-256 checksum does not match the catalogue). Nothing was installed.", 1},
        {"not found", {{"status", 404}}, "http_status", "The server answered HTTP 404.", 3},
        {"redirected away",
         {{"status", 302}, {"headers", {{"Location", "https://localhost:" + std::to_string(host.port()) + "/p.zip"}}}},
         "bad_redirect", "The server redirected to another address; the download was stopped.", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh home and empty routes keep one case's cache and answers from deciding the next
        // one; every case can then publish serial 5 again.
        newHome();
        routes = json::object();
        offer(5, pack, c.answer);
        auto result = download("p-1");
        EXPECT_EQ(result.exitCode, c.exit) << result.out;
        json out = json::parse(result.out);
        EXPECT_EQ(out["code"], c.code);
        EXPECT_EQ(out["error"], c.message);
        // The catalogue was read and the pack found before the failure, so both are still
        // reported; "download" appears only for a file that passed its checks.
        EXPECT_EQ(out["pack"]["id"], "p-1");
        EXPECT_TRUE(out.contains("catalog"));
        EXPECT_FALSE(out.contains("download"));
        EXPECT_TRUE(folderNames(downloads()).empty());
        EXPECT_TRUE(folderNames(songs).empty());
        // The log names the hash of the bytes that arrived, not the one the catalogue lists.
        if (std::string(c.code) == "checksum_mismatch") {
            EXPECT_NE(log().find("download p-1: checksum mismatch " + test::sha256Hex(damaged)), std::string::npos);
        }
    }
}

namespace {

// PackDownloader::fetch in this process, with its own HOME.
class FetchTest : public ::testing::Test {
public:
    test::CatalogHost host;
    test::ScopedHome home;
    // 700003 bytes, long enough for the server to stall at 400000 in the middle of the file.
    std::string bytes = std::string(700000, 'k') + "end";

    // A negative size stands for the real length of the bytes. Any other value is listed as given
    // while the hash stays that of the real bytes, which lets the free-space test ask for a pack
    // of an exact size without creating one.
    CatalogPack pack(const std::string& id = "p-1", std::int64_t size = -1) {
        CatalogPack p;
        p.id = id;
        p.name = id;
        p.file = "files/p.smzip";
        p.bytes = size < 0 ? static_cast<std::int64_t>(bytes.size()) : size;
        p.sha256 = test::sha256Hex(bytes);
        p.url = *URL::parse(host.url("/files/p.smzip"));
        return p;
    }
    // Adds the file to the answer passed in, so options such as "stall_after" are kept.
    void serve(json answer = json::object()) {
        answer["body_file"] = host.file("p.smzip", bytes).string();
        host.routes({{"/files/p.smzip", answer}});
    }
};

// Turns the outcome into one comparable string: "code: message", or "" for success. A successful
// fetch returns a download that is dropped at once, so its run folder is gone before this returns.
// Exceptions of other types pass through to the test.
std::string fetchError(const CatalogPack& pack, const CancelToken* token = nullptr,
                       const PackDownloader::Progress& progress = {}) {
    try {
        PackDownloader::fetch(pack, token, progress);
    } catch (const KelvaneError& error) {
        return error.code() + ": " + error.message();
    }
    return "";
}

}  // namespace

TEST_F(FetchTest, CacheNameOfAPack) {
    CatalogPack p = pack();
    p.sha256 = "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789";
    // The name is the id, a dash, the first 12 of the 64 hash digits and the extension, so a pack
    // whose content changes gets a new name under the same id.
    EXPECT_EQ(PackDownloader::cacheName(p), "p-1-abcdef012345.smzip");
    EXPECT_EQ(PackDownloader::downloadsFolder(), home.path() / "Library/Caches/Kelvane/downloads");
}

// Each download has a run folder of its own, holding the file under the
// pack's cache name; a second download of the same pack, while the first
// is held, never touches the first one's folder.
TEST_F(FetchTest, EachDownloadHasAFolderOfItsOwn) {
    serve();
    const auto downloads = PackDownloader::downloadsFolder();
    // Held in an optional so that reset() can end the download at a chosen point of the test.
    std::optional<PackDownloader::Download> first = PackDownloader::fetch(pack());
    EXPECT_EQ(first->file().filename(), PackDownloader::cacheName(pack()));
    EXPECT_EQ(first->file().parent_path().parent_path(), downloads);
    // rfind with position 0 matches only at the start, so this means "begins with run-".
    EXPECT_EQ(first->file().parent_path().filename().string().rfind("run-", 0), 0u);
    struct stat before {};
    ASSERT_EQ(::stat(first->file().c_str(), &before), 0);

    std::optional<PackDownloader::Download> second = PackDownloader::fetch(pack());
    EXPECT_EQ(second->file().filename(), first->file().filename());
    EXPECT_NE(second->file().parent_path(), first->file().parent_path());
    struct stat after {};
    ASSERT_EQ(::stat(first->file().c_str(), &after), 0);
    // The inode shows that the first file was not replaced. Equal bytes alone would not, as both
    // downloads have the same content.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(test::readFile(first->file()), bytes);
    EXPECT_EQ(test::readFile(second->file()), bytes);
    EXPECT_EQ(folderNames(downloads).size(), 2u);

    // Dropping a download removes its folder, and only its own.
    const auto secondFile = second->file();
    first.reset();
    // The file's path was saved earlier because the remaining folder is identified by it; the
    // first run's folder must be the one that is missing.
    EXPECT_EQ(folderNames(downloads), std::vector<std::string>{secondFile.parent_path().filename()});
    EXPECT_EQ(test::readFile(secondFile), bytes);
    second.reset();
    EXPECT_TRUE(folderNames(downloads).empty());

    // At the same time, from two threads.
    std::optional<PackDownloader::Download> downloadsOf[2];
    std::string errors[2];
    std::thread workers[2];
    for (int i = 0; i < 2; ++i) {
        // The index is captured by value since the loop goes on changing it, and each thread
        // writes only to its own slot, so no lock is needed. Errors are caught inside the thread:
        // an exception leaving a thread function would end the whole test program.
        workers[i] = std::thread([&, i] {
            try {
                downloadsOf[i] = PackDownloader::fetch(pack());
            } catch (const std::exception& error) {
                errors[i] = error.what();
            }
        });
    }
    for (auto& worker : workers) worker.join();
    // These must stop the test on failure, because the optionals read below are empty when a fetch
    // has thrown.
    ASSERT_EQ(errors[0], "");
    ASSERT_EQ(errors[1], "");
    EXPECT_NE(downloadsOf[0]->file(), downloadsOf[1]->file());
    for (auto& download : downloadsOf) EXPECT_EQ(test::readFile(download->file()), bytes);
    EXPECT_EQ(folderNames(downloads).size(), 2u);
}

// A download start removes whatever no live run holds: folders of runs that
// ended without removing them, files of older versions, links (never
// followed); a live run's folder stays as it is.
TEST_F(FetchTest, StartRemovesWhatNoLiveRunHolds) {
    serve();
    const auto downloads = PackDownloader::downloadsFolder();
    // Has to stay in scope to the end: holding this object is what marks its folder as live.
    PackDownloader::Download live = PackDownloader::fetch(pack());
    test::TempDir outside;
    test::writeFile(outside / "keep", "keep");
    // The leftovers differ in kind: run folders with finished, partial and deeply nested files,
    // loose files directly in the downloads folder, a link, and a folder with restricted
    // permissions.
    test::writeFile(downloads / "run-dead01" / "p-1-0123456789ab.smzip", bytes);
    test::writeFile(downloads / "run-dead01" / ".p-1-0123456789ab.smzip.part-Xy12Zz", "part");
    test::writeFile(downloads / "run-dead02" / "deep" / "er" / "file", "x");
    test::writeFile(downloads / "p-1-0123456789ab-Qw12Er.smzip", bytes);
    test::writeFile(downloads / ".p-1-0123456789ab-Qw12Er.smzip.part-As34Df", "part");
    std::filesystem::create_directory_symlink(outside.path(), downloads / "link");
    std::filesystem::create_directories(downloads / "locked" / "inner");
    // With only read permission on the folder, its "inner" entry cannot be deleted by an ordinary
    // user until the permissions are changed. Root is not held back by this.
    std::filesystem::permissions(downloads / "locked", std::filesystem::perms::owner_read);

    const PackDownloader::Download next = PackDownloader::fetch(pack());
    std::vector<std::string> names = folderNames(downloads);
    std::sort(names.begin(), names.end());
    // Only the two runs still held may remain. Both lists are sorted, since the names of run
    // folders and the order of a directory listing are not predictable.
    std::vector<std::string> expected = {live.file().parent_path().filename(), next.file().parent_path().filename()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(test::readFile(live.file()), bytes);
    EXPECT_EQ(test::readFile(outside / "keep"), "keep");

    // A failed download cleans up too, and leaves nothing of its own.
    test::writeFile(downloads / "run-dead03" / "x", "x");
    host.routes({{"/files/p.smzip", {{"status", 404}}}});
    // The expected names stay the same: run-dead03 is gone, the failed run has left no folder, and
    // the two live runs are untouched.
    EXPECT_EQ(fetchError(pack()), "http_status: The server answered HTTP 404.");
    names = folderNames(downloads);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
}

TEST_F(FetchTest, CancellingInTheMiddleLeavesNothing) {
    // The server goes silent after 400000 of 700003 bytes, so the transfer cannot finish before
    // the cancellation is noticed.
    serve({{"stall_after", 400000}});
    CancelToken token;
    const std::string error = fetchError(pack(), &token, [&](std::int64_t, std::int64_t) { token.cancel(); });
    EXPECT_EQ(error, "cancelled: Cancelled. Nothing was installed.");
    EXPECT_TRUE(folderNames(PackDownloader::downloadsFolder()).empty());
}

// Cancelled at the last progress report: the transfer or the hash that
// follows stops, and no file is left.
TEST_F(FetchTest, CancellingAtTheEndLeavesNothing) {
    serve();
    CancelToken token;
    const std::string error = fetchError(pack(), &token, [&](std::int64_t received, std::int64_t total) {
        if (received == total) token.cancel();
    });
    // Only the beginning is compared, because the end of the message may depend on which step
    // notices the token.
    EXPECT_EQ(error.rfind("cancelled: Cancelled. Nothing was ", 0), 0u) << error;
    EXPECT_TRUE(folderNames(PackDownloader::downloadsFolder()).empty());
}

// The free-space check on a small tmpfs: exactly the pack plus 500 MiB
// free starts the download; one byte less is "no_space" with no request.
TEST_F(FetchTest, FreeSpaceReserve) {
    test::TempDir mountPoint;
    // Mounting needs privileges that a normal test run may lack; the test is then skipped and not
    // failed.
    if (::mount("tmpfs", mountPoint.path().c_str(), "tmpfs", 0, "size=600m") != 0) GTEST_SKIP() << "no tmpfs mount";
    // Declared after mountPoint and so destroyed before it: the file system is detached before the
    // temporary folder is removed. It also runs when an assertion leaves the test early, and
    // MNT_DETACH works even while something still has the mount open.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint.path().string()};
    ::setenv("HOME", mountPoint.path().c_str(), 1);
    // Asked for after HOME has changed, so that the folder lies on the small file system.
    const auto folder = PackDownloader::downloadsFolder();
    std::filesystem::create_directories(folder);
    struct statvfs info {};
    ASSERT_EQ(::statvfs(folder.c_str(), &info), 0);
    // Counts the blocks open to ordinary users, in units of the fragment size; f_bfree would
    // include blocks reserved for root.
    const std::int64_t available = static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
    // The largest pack that may start. With 600 MiB mounted and 500 MiB in reserve this is at most
    // 100 MiB.
    const std::int64_t fits = available - PackDownloader::downloadReserveBytes;
    // A 404 shows that the space check was passed without having to transfer a file of that size.
    host.routes({{"/files/p.smzip", {{"status", 404}}}});

    EXPECT_EQ(fetchError(pack("p-1", fits + 1)),
              "no_space: Not enough free disk space to download " + formatBytes(fits + 1) + ".");
    EXPECT_TRUE(host.requests().empty());
    // What an ended run left is removed before the space is counted.
    test::writeFile(folder / "run-dead01" / "p-1-0123456789ab.smzip", std::string(4 << 20, 'x'));
    // The 4 MiB leftover was written after the space was measured. Were it still there at the
    // check, this pack would no longer fit and the answer would be "no_space".
    EXPECT_EQ(fetchError(pack("p-1", fits)), "http_status: The server answered HTTP 404.");
    EXPECT_EQ(host.requests().size(), 1u);
    EXPECT_TRUE(folderNames(folder).empty());
    ::setenv("HOME", home.path().c_str(), 1);
}

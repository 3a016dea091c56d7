/*
 * Exercises the file, descriptor and locking helpers with GoogleTest against the running kernel,
 * with temporary folders, pipes and a tiny tmpfs in place of mocks. A test sets up its own scene,
 * makes the calls, and then compares both the result and what is left on disk or in the descriptor
 * table. Two error styles run through the checks: writing, replacing, renaming and locking return
 * an errno value with 0 for success, while the reads return an empty result and leave the reason
 * in errno. The signal handler and the umask belong to the whole process, so the tests that change
 * them put the old ones back. Tests that need a full disk skip that part where mounting is not
 * permitted.
 */
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/FileOps.h"
#include "platform/Handle.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Asks only whether the number is in use, not by whom. The kernel hands out the lowest free
// number, so a check that something was closed has to come before the next open.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// A set compares whole listings without regard to directory order, so one stray temporary file
// fails the comparison.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// A tmpfs of a few pages on a fresh folder, for a full disk.
class SmallTmpfs {
public:
    // Mounting needs privileges, so failure is remembered instead of asserted and the test decides
    // whether to skip.
    SmallTmpfs() { mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=64k") == 0; }
    ~SmallTmpfs() {
        // Runs before dir_ is destroyed, so the folder is no longer a mount point when its turn
        // comes. MNT_DETACH lets the unmount succeed even if something on it is still open.
        if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    fs::path operator/(const std::string& name) const { return dir_ / name; }
    const fs::path& path() const { return dir_.path(); }

private:
    test::TempDir dir_;
    bool mounted_ = false;
};

TEST(UniqueFd, OwnsOneDescriptorAndClosesItOnce) {
    int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        UniqueFd first(raw);
        EXPECT_TRUE(first);
        UniqueFd second = std::move(first);
        EXPECT_FALSE(first);
        EXPECT_EQ(second.get(), raw);
        UniqueFd third;
        third = std::move(second);
        UniqueFd& same = third;
        third = std::move(same);  // moving onto itself keeps it
        EXPECT_EQ(third.get(), raw);
        EXPECT_TRUE(isOpen(raw));
    }
    EXPECT_FALSE(isOpen(raw));

    raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    UniqueFd released(raw);
    // release() gives up ownership without closing, so raw can be handed to another UniqueFd below
    // without two owners closing the same number.
    EXPECT_EQ(released.release(), raw);
    EXPECT_FALSE(released);
    EXPECT_TRUE(isOpen(raw));

    UniqueFd replaced(raw);
    // Opened while raw is still open, so the two numbers differ and the checks after reset() can
    // tell which one was closed.
    const int other = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    replaced.reset(other);
    EXPECT_FALSE(isOpen(raw));
    EXPECT_EQ(replaced.close(), 0);
    EXPECT_FALSE(isOpen(other));
    EXPECT_FALSE(replaced);
    // close() returns the error itself. With nothing held it reports EBADF, and does not repeat
    // the earlier success.
    EXPECT_EQ(replaced.close(), EBADF);
}

struct Thing {};
// A global because freeThing is a template argument and has no object in which to keep a count.
int freedThings = 0;
void freeThing(Thing* thing) {
    ++freedThings;
    delete thing;
}

TEST(Handle, FreesWithTheLibraryFunctionOnlyWhatItHolds) {
    {
        // Three handles but one Thing: a count of 1 at the end shows that neither the empty handle
        // nor the moved-from one called freeThing.
        Handle<Thing, freeThing> held(new Thing);
        Handle<Thing, freeThing> empty;
        Handle<Thing, freeThing> moved = std::move(held);
        EXPECT_FALSE(held);
    }
    EXPECT_EQ(freedThings, 1);
}

// Does nothing, but must be installed: the default action of SIGUSR1 would end the process, and an
// ignored signal would not interrupt a write.
void onSignal(int) {}

// A writer blocked on a full pipe is interrupted by signals while the reader
// drains it slowly: every interrupted or short write is taken up again.
TEST(WriteAll, GoesOnAfterShortAndInterruptedWrites) {
    struct sigaction action {};
    action.sa_handler = onSignal;  // no SA_RESTART: a blocked write returns early
    struct sigaction old {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &old), 0);

    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);
    // 4 MiB is far more than a pipe holds by default (64 KiB on Linux), so the writer has to block
    // again and again.
    std::string bytes(4 * 1024 * 1024, '\0');
    // i * 7 alone repeats every 256 bytes; i / 4096 shifts the pattern by one in each 4 KiB block.
    // Byte 0 is 0 and byte 4096 is 1, so a block lost or sent twice shows up in the comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);

    std::atomic<int> result{-1};
    std::thread writer([&] {
        result = FileOps::writeAll(writeEnd.get(), bytes);
        // Closing the write end gives the reader its end of file. Without it the last read would
        // wait for ever.
        writeEnd.reset();
    });
    std::string received;
    char buffer[16384];
    // One signal goes out before each read of at most 16 KiB. The writer may already have
    // finished, but it is joined only after the loop, so its handle can still be used.
    for (;;) {
        ::pthread_kill(writer.native_handle(), SIGUSR1);
        const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        ASSERT_GE(n, 0);
        if (n == 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    // Joined before the old handler returns, so that no signal still on its way to the writer
    // meets the default action.
    writer.join();
    ::sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(result.load(), 0);
    // Compared as a bool so that a failure prints the sizes and not megabytes of data.
    EXPECT_TRUE(received == bytes) << received.size() << " of " << bytes.size() << " bytes, or in another order";
}

TEST(WriteAll, ReportsTheErrorOfTheWrite) {
    UniqueFd readOnly(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(FileOps::writeAll(readOnly.get(), "x"), EBADF);
    // The same descriptor refuses any write, so 0 shows that empty input is done without trying
    // one.
    EXPECT_EQ(FileOps::writeAll(readOnly.get(), ""), 0);

    SmallTmpfs disk;
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs mount";
    UniqueFd file(::open((disk / "big").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    // 1 MiB cannot fit in 64 KiB. The error that ends the writing is returned, even if earlier
    // parts were accepted.
    EXPECT_EQ(FileOps::writeAll(file.get(), std::string(1024 * 1024, 'x')), ENOSPC);
}

TEST(ReadAtMost, StopsAtTheLimitOrTheEnd) {
    test::TempDir dir;
    test::writeFile(dir / "f", std::string(200000, 'a'));
    UniqueFd fd(::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(FileOps::readAtMost(fd.get(), 70000), std::string(70000, 'a'));
    EXPECT_EQ(FileOps::readAtMost(fd.get(), 1'000'000), std::string(130000, 'a'));  // from where it was
    // At the end of the file the result is an empty string, which is a success and differs from
    // the empty optional of a failure.
    EXPECT_EQ(FileOps::readAtMost(fd.get(), 10), "");
    UniqueFd folder = FileOps::openFolder(dir.path());
    errno = 0;
    EXPECT_FALSE(FileOps::readAtMost(folder.get(), 10));
    EXPECT_EQ(errno, EISDIR);
}

// Reads at offsets within, across and past the end of a file whose every
// byte tells its place, and leaves the descriptor's position where it was.
TEST(ReadAt, ReadsTheRangeAskedForOrUpToTheEnd) {
    test::TempDir dir;
    std::string content(300000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 + i / 251);
    test::writeFile(dir / "f", content);
    UniqueFd fd(::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    // A position that is no case's offset, so a read that starts from it or moves it is noticed.
    ASSERT_EQ(::lseek(fd.get(), 1234, SEEK_SET), 1234);

    const struct {
        std::int64_t offset;
        std::size_t size;
        std::size_t expected;
    } cases[] = {
        {0, 0, 0},
        {0, 22, 22},
        {65530, 200000, 200000},  // across any buffer the system reads in
        {299990, 22, 10},         // the end comes first
        {0, 400000, 300000},      // the whole file, asked for more
        {300000, 10, 0},          // at the end
        {1'000'000'000, 10, 0},   // far past it
    };
    for (const auto& c : cases) {
        // Filled with a known byte so that the tail beyond the returned count can be checked for
        // stray writes.
        std::string into(c.size, '\x5A');
        const auto got = FileOps::readAt(fd.get(), into.data(), c.size, c.offset);
        ASSERT_TRUE(got) << c.offset << " " << c.size;
        EXPECT_EQ(*got, c.expected) << c.offset << " " << c.size;
        // substr throws when its start lies past the end, so 1'000'000'000 is cut to 300000, where
        // an empty piece is allowed.
        const auto from = static_cast<std::size_t>(std::min<std::int64_t>(c.offset, 300000));
        EXPECT_TRUE(into.substr(0, *got) == content.substr(from, *got)) << c.offset << " " << c.size;
        EXPECT_EQ(into.substr(*got), std::string(c.size - *got, '\x5A')) << "nothing written past the count";
    }
    EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 1234);
}

TEST(ReadAt, ReportsTheErrorOfTheRead) {
    test::TempDir dir;
    test::writeFile(dir / "f", "0123456789");
    UniqueFd file(::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC));
    UniqueFd folder = FileOps::openFolder(dir.path());
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);
    UniqueFd writeOnly(::open((dir / "f").c_str(), O_WRONLY | O_CLOEXEC));

    const struct {
        const char* name;
        // Borrowed numbers: the UniqueFd objects above own them and must outlive the loop.
        int fd;
        std::int64_t offset;
        int error;
    } cases[] = {
        {"a folder", folder.get(), 0, EISDIR},
        {"a pipe", readEnd.get(), 0, ESPIPE},
        {"a file open for writing only", writeOnly.get(), 0, EBADF},
        {"a negative offset", file.get(), -1, EINVAL},
        {"no descriptor", -1, 0, EBADF},
    };
    for (const auto& c : cases) {
        char into[10];
        // Cleared for each case, so an error left by the previous one cannot pass for this one's.
        errno = 0;
        EXPECT_FALSE(FileOps::readAt(c.fd, into, sizeof into, c.offset)) << c.name;
        EXPECT_EQ(errno, c.error) << c.name;
    }
}

TEST(ReadRegularFile, ReadsOnlyRegularFilesWithinTheLimit) {
    test::TempDir dir;
    test::writeFile(dir / "ten", "0123456789");
    test::writeFile(dir / "empty", "");
    fs::create_symlink("ten", dir / "link");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

    struct Case {
        std::string path;
        std::size_t limit;
        FileOps::Links links;
        // No value means failure, while "" is the content of an empty file; the two must stay
        // apart.
        std::optional<std::string> bytes;
        int error;
    };
    // The limit is inclusive: ten bytes pass with limit 10 and fail with 9, and an empty file
    // passes with 0.
    const Case cases[] = {
        {(dir / "ten").string(), 10, FileOps::Links::follow, "0123456789", 0},
        {(dir / "ten").string(), 9, FileOps::Links::follow, std::nullopt, EFBIG},
        {(dir / "empty").string(), 0, FileOps::Links::follow, "", 0},
        {(dir / "missing").string(), 10, FileOps::Links::follow, std::nullopt, ENOENT},
        {(dir / "link").string(), 10, FileOps::Links::follow, "0123456789", 0},
        {(dir / "link").string(), 10, FileOps::Links::refuse, std::nullopt, ELOOP},
        {(dir / "folder").string(), 10, FileOps::Links::follow, std::nullopt, EINVAL},
        // Neither waits: the FIFO has no writer, /dev/zero never ends.
        {(dir / "fifo").string(), 10, FileOps::Links::follow, std::nullopt, EINVAL},
        {"/dev/zero", 10, FileOps::Links::follow, std::nullopt, EINVAL},
        // Sized 0 by fstat but longer: the read itself stops after limit + 1.
        {"/proc/self/status", 10, FileOps::Links::follow, std::nullopt, EFBIG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " limit " + std::to_string(c.limit));
        errno = 0;
        const auto bytes = FileOps::readRegularFile(c.path, c.limit, c.links);
        EXPECT_EQ(bytes, c.bytes);
        // errno means something only after a failure, so it is not looked at for the cases that
        // succeed.
        if (!c.bytes) {
            EXPECT_EQ(errno, c.error);
        }
    }
}

TEST(ReplaceFile, PutsTheNewBytesInPlaceWithTheMode) {
    test::TempDir dir;
    const fs::path target = dir / "settings.json";
    test::writeFile(target, "old");
    // Under this mask an ordinary create with 0644 would give 0600, so finding 0644 shows that the
    // mode is applied in full.
    const mode_t oldMask = ::umask(077);
    EXPECT_EQ(FileOps::replaceFile(target.string(), "new", 0644), 0);
    ::umask(oldMask);
    EXPECT_EQ(test::readFile(target), "new");
    EXPECT_EQ(fs::status(target).permissions(), static_cast<fs::perms>(0644));
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"settings.json"});

    EXPECT_EQ(FileOps::replaceFile((dir / "made").string(), "first", 0600), 0);
    EXPECT_EQ(test::readFile(dir / "made"), "first");
    EXPECT_EQ(fs::status(dir / "made").permissions(), static_cast<fs::perms>(0600));

    EXPECT_EQ(FileOps::replaceFile((dir / "no folder" / "x").string(), "x", 0644), ENOENT);
}

TEST(ReplaceFile, AFailedWriteLeavesTheOldFile) {
    SmallTmpfs disk;
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs mount";
    const fs::path target = disk / "installed.json";
    test::writeFile(target, "the old records");
    EXPECT_EQ(FileOps::replaceFile(target.string(), std::string(1024 * 1024, 'x'), 0644), ENOSPC);
    EXPECT_EQ(test::readFile(target), "the old records");
    // The failed attempt must also clean up after itself: no partly written file stays beside the
    // target.
    EXPECT_EQ(namesIn(disk.path()), std::set<std::string>{"installed.json"});
}

TEST(TemporaryFile, IsNamedBesideItsTargetAndGoesUnlessPutInPlace) {
    test::TempDir dir;
    const fs::path target = dir / "pack.zip";
    // Kept outside the block, so the name can still be looked up after the object is gone.
    std::string path;
    {
        FileOps::TemporaryFile file = FileOps::TemporaryFile::beside(target.string(), "part", 0644);
        ASSERT_TRUE(file);
        path = file.path();
        const std::string name = fs::path(path).filename().string();
        EXPECT_EQ(name.rfind(".pack.zip.part-", 0), 0u) << name;
        // Six characters follow the 15 of the prefix, 21 in all.
        EXPECT_EQ(name.size(), std::string(".pack.zip.part-").size() + 6);
        EXPECT_EQ(FileOps::writeAll(file.fd(), "data"), 0);
        // The move passes on the duty to remove the file, so it still exists here and goes when
        // the block ends.
        FileOps::TemporaryFile moved = std::move(file);
        EXPECT_FALSE(file);
        EXPECT_TRUE(fs::exists(path));
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(target));

    FileOps::TemporaryFile file = FileOps::TemporaryFile::beside(target.string(), "part", 0644);
    ASSERT_TRUE(file);
    EXPECT_EQ(FileOps::writeAll(file.fd(), "data"), 0);
    EXPECT_EQ(file.putInPlace(), 0);
    EXPECT_EQ(test::readFile(target), "data");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"pack.zip"});
}

// Whatever stands at the target, even what a plain rename would replace
// (a file, an empty folder, a dangling link), stays, and so does the source.
TEST(RenameExclusive, NeverReplacesTheTarget) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& to)> prepare;
        int error;
    };
    const Case cases[] = {
        {"nothing there", [](const fs::path&) {}, 0},
        {"a file", [](const fs::path& to) { test::writeFile(to, "theirs"); }, EEXIST},
        {"an empty folder", [](const fs::path& to) { fs::create_directory(to); }, EEXIST},
        {"a dangling link", [](const fs::path& to) { fs::create_symlink("nowhere", to); }, EEXIST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        fs::create_directories(dir / "from" / "group");
        test::writeFile(dir / "from" / "group" / "song.sm", "ours");
        fs::create_directory(dir / "to");
        c.prepare(dir / "to" / "group");
        // symlink_status looks at the name itself. Following the dangling link would report that
        // nothing is there.
        const auto before = fs::symlink_status(dir / "to" / "group").type();
        const UniqueFd from = FileOps::openFolder(dir / "from");
        const UniqueFd to = FileOps::openFolder(dir / "to");
        EXPECT_EQ(FileOps::renameExclusive(from.get(), "group", to.get(), "group"), c.error);
        if (c.error == 0) {
            EXPECT_EQ(test::readFile(dir / "to" / "group" / "song.sm"), "ours");
            EXPECT_FALSE(fs::exists(dir / "from" / "group"));
            continue;
        }
        EXPECT_EQ(test::readFile(dir / "from" / "group" / "song.sm"), "ours");
        EXPECT_EQ(fs::symlink_status(dir / "to" / "group").type(), before);
        // Catches a move into the empty folder, as opposed to one onto its name.
        EXPECT_FALSE(fs::exists(dir / "to" / "group" / "song.sm"));
        if (before == fs::file_type::regular) {
            EXPECT_EQ(test::readFile(dir / "to" / "group"), "theirs");
        }
    }
    test::TempDir dir;
    const UniqueFd top = FileOps::openFolder(dir.path());
    EXPECT_EQ(FileOps::renameExclusive(top.get(), "missing", top.get(), "other"), ENOENT);
}

TEST(Lock, TwoOpensOfOneFolderExcludeEachOther) {
    test::TempDir dir;
    UniqueFd first = FileOps::openFolder(dir.path());
    UniqueFd second = FileOps::openFolder(dir.path());
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(FileOps::tryLock(first.get()), 0);
    // Both descriptors are in one process and still conflict, so the lock belongs to the open and
    // not to the process.
    EXPECT_EQ(FileOps::tryLock(second.get()), EWOULDBLOCK);
    first.reset();
    // Returns because closing the first descriptor released its lock; if that were still held,
    // this call would block the test.
    EXPECT_EQ(FileOps::waitForLock(second.get()), 0);
    EXPECT_EQ(FileOps::tryLock(-1), EBADF);
}

TEST(OpenFolder, NeverFollowsALinkAndKnowsWhetherItIsStillThere) {
    test::TempDir dir;
    fs::create_directory(dir / "a");
    fs::create_directory_symlink("a", dir / "link");
    test::writeFile(dir / "file", "x");
    UniqueFd top = FileOps::openFolder(dir.path());
    EXPECT_FALSE(FileOps::openFolderAt(top.get(), "link"));
    EXPECT_FALSE(FileOps::openFolder((dir / "link").string()));
    EXPECT_FALSE(FileOps::openFolderAt(top.get(), "file"));

    UniqueFd a = FileOps::openFolderAt(top.get(), "a");
    ASSERT_TRUE(a);
    EXPECT_TRUE(FileOps::isFolderAt(a.get(), top.get(), "a"));
    // The link leads to the very folder that is open, but the name is a link and so does not
    // count.
    EXPECT_FALSE(FileOps::isFolderAt(a.get(), top.get(), "link"));
    // The open descriptor stays with the folder through the rename. The new "a" has the old name
    // but is another folder, so a comparison by name alone would be fooled.
    fs::rename(dir / "a", dir / "b");
    fs::create_directory(dir / "a");
    EXPECT_FALSE(FileOps::isFolderAt(a.get(), top.get(), "a"));
    EXPECT_TRUE(FileOps::isFolderAt(a.get(), top.get(), "b"));
}

}  // namespace

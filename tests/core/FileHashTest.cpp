#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "catalog/PackDownloader.h"
#include "core/CancelToken.h"
#include "core/KelvaneError.h"
#include "support/TestSupport.h"

namespace {

std::string codeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const KelvaneError& error) {
        EXPECT_FALSE(error.url.has_value());
        if (error.code() == "read_failed") {
            EXPECT_EQ(error.message(), "The downloaded file cannot be read.");
        } else if (error.code() == "cancelled") {
            EXPECT_EQ(error.message(), "Cancelled. Nothing was changed.");
        }
        return error.code();
    }
    return "";
}

// Bytes that differ from one 65,536-byte block to the next, so that a block
// read twice, skipped or taken out of order changes the digest.
std::string patterned(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7 + i / 65536) & 0xff);
    return data;
}

TEST(FileHash, KnownDigests) {
    test::TempDir dir;
    struct Case {
        std::string content;
        std::string digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // Exactly one chunk, then the read that finds the end.
        {std::string(1048576, 'a'), ""},
        // One byte past a chunk.
        {std::string(1048577, '\0'), ""},
        // Small files, and a last chunk that ends inside a block.
        {patterned(65535), ""},
        {patterned(65536), ""},
        {patterned(65537), ""},
        {patterned(3 * 1048576 + 65536 + 123), ""},
        // More chunks than are read ahead: the ring of read chunks comes
        // round twice.
        {patterned(9 * 1048576 + 5), ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        const auto file = dir / ("f" + std::to_string(n++));
        test::writeFile(file, c.content);
        const std::string digest = PackDownloader::sha256(file);
        EXPECT_EQ(digest.size(), 64u);
        EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
        // The command-line tool agrees.
        const auto tool = test::run({"/usr/bin/sha256sum", file.string()});
        EXPECT_EQ(tool.out.substr(0, 64), digest);
        if (!c.digest.empty()) {
            EXPECT_EQ(digest, c.digest);
        }
        // Two calls on an unchanged file agree.
        EXPECT_EQ(PackDownloader::sha256(file), digest);
    }
}

TEST(FileHash, DescriptorFormReadsTheWholeFileAndLeavesTheOffset) {
    test::TempDir dir;
    const auto file = dir / "data";
    test::writeFile(file, std::string(3000000, 'q') + "tail");
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 1234, SEEK_SET), 1234);
    EXPECT_EQ(PackDownloader::sha256(fd), PackDownloader::sha256(file));
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 1234);
    // The descriptor keeps describing the file it opened, even after the
    // name points elsewhere.
    const std::string before = PackDownloader::sha256(fd);
    std::filesystem::remove(file);
    test::writeFile(file, "another file");
    EXPECT_EQ(PackDownloader::sha256(fd), before);
    EXPECT_NE(PackDownloader::sha256(file), before);
    ::close(fd);
}

TEST(FileHash, Failures) {
    test::TempDir dir;
    const auto file = dir / "file";
    test::writeFile(file, "content");
    const auto fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    CancelToken cancelled;
    cancelled.cancel();
    CancelToken fresh;

    struct Case {
        std::filesystem::path path;
        const CancelToken* token;
        std::string code;
    };
    const Case cases[] = {
        {file, &cancelled, "cancelled"},        // opened, then stopped before the first read
        {dir / "missing", &cancelled, "read_failed"},  // opening comes first
        {dir / "missing", nullptr, "read_failed"},
        {dir.path(), nullptr, "read_failed"},   // a folder
        {fifo, nullptr, "read_failed"},         // never waits for a writer
        {"/dev/zero", nullptr, "read_failed"},  // never reads without end
        {file, &fresh, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(codeOf([&] { PackDownloader::sha256(c.path, c.token); }), c.code) << c.path;

}

TEST(FileHash, CancelDuringTheHashStopsReadingAhead) {
    // A sparse gigabyte takes a good part of a second to hash; the token is
    // set long before that, while the chunks read ahead wait for the hash.
    test::TempDir dir;
    const auto file = dir / "sparse";
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
        ::close(fd);
    }
    for (const bool second : {false, true}) {
        CancelToken token;
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            token.cancel();
        });
        const std::string code = codeOf([&] {
            if (second)
                PackDownloader::sha256(fd, nullptr, &token);
            else
                PackDownloader::sha256(fd, &token);
        });
        canceller.join();
        EXPECT_EQ(code, "cancelled") << (second ? "stop token" : "cancel token");
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
        ::close(fd);
    }
}

TEST(FileHash, ReadErrorAfterOpenIsReadFailed) {
    // A descriptor open for writing only: opening worked, reading fails.
    test::TempDir dir;
    const auto file = dir / "w";
    test::writeFile(file, "abc");
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(codeOf([&] { PackDownloader::sha256(fd); }), "read_failed");
    ::close(fd);
}

TEST(FileHash, HexBytes) {
    const std::array<unsigned char, 4> digest = {0x00, 0x0f, 0xa0, 0xff};
    EXPECT_EQ(PackDownloader::hexBytes(digest), (std::vector<std::string>{"00", "0f", "a0", "ff"}));
    EXPECT_TRUE(PackDownloader::hexBytes(std::span<const unsigned char>()).empty());
}

}  // namespace

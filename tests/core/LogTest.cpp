/*
 * Drives the log through its public calls and reads the resulting files back from a temporary home
 * folder. Lines are queued by Log::write, so each test calls Log::flush before it looks at the
 * disk. Covered are the line format, order across threads, rotation by size, a folder that cannot
 * be made, escaping of outside text and the prefixes that markers add per thread.
 */
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/Log.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Splits at newlines; a final newline adds no empty entry, so the size is the number of log lines.
std::vector<std::string> lines(const fs::path& path) {
    std::vector<std::string> result;
    std::istringstream in(test::readFile(path));
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

class LogTest : public ::testing::Test {
protected:
    test::ScopedHome home;
    fs::path logFile() const { return home.path() / "Library/Logs/Kelvane/kelvane.log"; }
    fs::path olderFile() const { return home.path() / "Library/Logs/Kelvane/kelvane.log.1"; }
};

TEST_F(LogTest, FirstLineCreatesFolderAndFile) {
    EXPECT_EQ(Log::filePath(), logFile().string());
    Log::write("hello world");
    Log::flush();
    const auto written = lines(logFile());
    ASSERT_EQ(written.size(), 1u);
    // ISO 8601 internet date-time in UTC with seconds and no fraction.
    EXPECT_TRUE(std::regex_match(written[0], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ hello world)")))
        << written[0];
}

// With 8 threads of 200 lines the file must hold 1600 lines. Threads may interleave freely, but
// the lines of one thread must keep their order.
TEST_F(LogTest, LinesFromManyThreadsStayWholeAndInQueueOrderPerThread) {
    constexpr int threads = 8, perThread = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i) Log::write("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto& w : writers) w.join();
    Log::flush();

    const auto written = lines(logFile());
    ASSERT_EQ(written.size(), static_cast<std::size_t>(threads * perThread));
    // next[t] is the line number expected from thread t; a lost, doubled or swapped line breaks
    // the count for that thread.
    std::vector<int> next(threads, 0);
    const std::regex shape(R"(\S+ thread (\d+) line (\d+))");
    for (const auto& line : written) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        const int t = std::stoi(m[1]);
        EXPECT_EQ(std::stoi(m[2]), next[t]++) << "thread " << t << " out of order";
    }
}

// A file of exactly the threshold stays; one byte more is rotated before the
// next line, replacing an older generation.
TEST_F(LogTest, RotationThreshold) {
    struct Case {
        std::size_t size;
        bool rotates;
    };
    for (const Case c : {Case{1'000'000, false}, Case{1'000'001, true}}) {
        // Clears both generations, so the second case does not start from files the first one
        // left.
        fs::remove_all(logFile().parent_path());
        test::writeFile(logFile(), std::string(c.size, 'x'));
        test::writeFile(olderFile(), "old generation\n");
        Log::write("next");
        Log::flush();
        if (c.rotates) {
            EXPECT_EQ(fs::file_size(olderFile()), c.size);
            const auto written = lines(logFile());
            ASSERT_EQ(written.size(), 1u);
            EXPECT_NE(written[0].find(" next"), std::string::npos);
        } else {
            EXPECT_EQ(test::readFile(olderFile()), "old generation\n");
            // Without rotation the new line is appended, so the file grows past its starting size.
            EXPECT_GT(fs::file_size(logFile()), c.size);
        }
    }
}

TEST_F(LogTest, UnwritableFolderLosesTheLineSilently) {
    // A file where the Logs folder should be: the folder cannot be made.
    test::writeFile(home.path() / "Library/Logs", "not a folder");
    // The write must not throw, and flush must return although nothing can be stored.
    Log::write("lost");
    Log::flush();
    EXPECT_FALSE(fs::exists(logFile()));
    // The next line tries again from the start.
    fs::remove(home.path() / "Library/Logs");
    Log::write("kept");
    Log::flush();
    EXPECT_EQ(lines(logFile()).size(), 1u);
}

TEST(LogOutside, EscapesControlCharacters) {
    EXPECT_EQ(Log::outside("plain name.sm"), "plain name.sm");
    // The newline becomes the four characters \x0a; the b after it is the next letter of the
    // input, not part of the escape.
    EXPECT_EQ(Log::outside("a\nb"), "a\\x0ab");
    EXPECT_EQ(Log::outside("a\rb\x7f"), "a\\x0db\\x7f");
    EXPECT_EQ(Log::outside("back\\slash"), "back\\\\slash");
    // Bytes above 0x7f pass unchanged, so UTF-8 text such as this é stays readable.
    EXPECT_EQ(Log::outside("caf\xc3\xa9"), "caf\xc3\xa9");
}

}  // namespace

namespace {

TEST_F(LogTest, MarkersPrefixTheLinesOfTheirThreadAndNest) {
    Log::write("plain");
    {
        Log::Marker outer("outer: ");
        Log::write("one");
        {
            // An inner marker replaces the outer prefix rather than adding to it: the line reads
            // "inner: two". Its end brings "outer: " back.
            Log::Marker inner("inner: ");
            Log::write("two");
        }
        // Joined at once, so this line is queued before "three" and the expected order is fixed.
        std::thread([] { Log::write("other thread"); }).join();
        Log::write("three");
    }
    Log::write("after");
    Log::flush();
    std::vector<std::string> texts;
    // Drops the timestamp, which ends at the first space of the line.
    for (const std::string& line : lines(logFile())) texts.push_back(line.substr(line.find(' ') + 1));
    EXPECT_EQ(texts, (std::vector<std::string>{"plain", "outer: one", "inner: two", "other thread", "outer: three",
                                                "after"}));
}

}  // namespace

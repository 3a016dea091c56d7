/*
 * Runs real programs through Process::run and checks what comes back: standard output and the exit
 * status, or no value when nothing could be started. The other tests deal with process-wide state,
 * namely ignored signals and the three standard descriptors. They set the signal back to its
 * default or work in a forked child, so that later tests are not affected.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "platform/Process.h"
#include "support/TestSupport.h"

namespace {

TEST(Process, CollectsStandardOutputAndTheExitStatus) {
    const auto output = Process::run({"/bin/sh", "-c", "printf 'out\\n'; printf 'err\\n' >&2; exit 3"});
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->out, "out\n");
    EXPECT_EQ(output->status, 3);
}

TEST(Process, ReadsLargeOutputToItsEnd) {
    const auto output = Process::run({"/bin/sh", "-c", "head -c 1000000 /dev/zero"});
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->out.size(), 1000000u);
    EXPECT_EQ(output->status, 0);
}

TEST(Process, StandardInputIsEmptyAndASignalIsNoStatus) {
    const auto input = Process::run({"/bin/cat"});
    ASSERT_TRUE(input.has_value());
    EXPECT_EQ(input->out, "");
    const auto killed = Process::run({"/bin/sh", "-c", "kill -9 $$"});
    ASSERT_TRUE(killed.has_value());
    // A shell ended by SIGKILL has no exit code, and -1 cannot be mistaken for one, since those
    // lie between 0 and 255.
    EXPECT_EQ(killed->status, -1);
}

// The signals a program ignores, from the SigIgn line of its status file.
unsigned long long ignoredSignals(const std::string& status) {
    const std::size_t at = status.find("SigIgn:");
    // Skips the seven characters of "SigIgn:" and reads hexadecimal. Without that line every bit
    // is set, so the check that a helper's bit is clear fails instead of passing by accident.
    return at == std::string::npos ? ~0ULL : std::stoull(status.substr(at + 7), nullptr, 16);
}

TEST(Process, SignalsIgnoredHereAreNotIgnoredByHelpers) {
    const struct {
        int signal;
        void (*ignore)();
    } cases[] = {{SIGXFSZ, Process::ignoreFileSizeSignal}, {SIGPIPE, Process::ignoreBrokenPipeSignal}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        c.ignore();
        // The mask keeps signal n in bit n - 1: SIGPIPE, 13 on Linux, is 0x1000.
        const unsigned long long bit = 1ULL << (c.signal - 1);
        const auto own = Process::run({"/bin/sh", "-c", "exec cat /proc/$PPID/status"});
        const auto helper = Process::run({"/bin/cat", "/proc/self/status"});
        // Set back before the ASSERT, which may leave the function early.
        std::signal(c.signal, SIG_DFL);
        ASSERT_TRUE(own && helper);
        EXPECT_EQ(ignoredSignals(own->out) & bit, bit);
        EXPECT_EQ(ignoredSignals(helper->out) & bit, 0u);
    }
}

// In a child process whose standard descriptors are closed: none is taken
// by a file opened afterwards, and a write to standard output fails.
TEST(Process, ClosedStandardDescriptorsKeepTheirNumbers) {
    test::TempDir dir;
    const std::string file = (dir / "file").string();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(0);
        ::close(1);
        ::close(2);
        Process::holdClosedStandardDescriptors();
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0644);
        // Descriptor 1 is taken but not writable, so nothing reaches the file.
        const bool failed = ::write(1, "x", 1) < 0 && errno == EBADF;
        ::_exit(fd > 2 && failed ? 0 : 1);
    }
    const auto status = test::waitForChild(child);
    ASSERT_TRUE(status) << "the child did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_EQ(test::readFile(dir / "file"), "");
}

TEST(Process, OnlyAbsolutePathsThatExistStart) {
    EXPECT_FALSE(Process::run({"sh", "-c", "true"}).has_value());
    EXPECT_FALSE(Process::run({"/nonexistent/program"}).has_value());
    EXPECT_FALSE(Process::run({}).has_value());
}

}  // namespace

/*
 * Runs real programs and checks the captured output, the exit status and which commands are
 * refused a start.
 */
#include <gtest/gtest.h>

#include "platform/Process.h"

namespace {

TEST(Process, CollectsStandardOutputAndTheExitStatus) {
    // Only standard output is collected; the error text must not appear in it.
    const auto output = Process::run({"/bin/sh", "-c", "printf 'out\\n'; printf 'err\\n' >&2; exit 3"});
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->out, "out\n");
    EXPECT_EQ(output->status, 3);
}

TEST(Process, ReadsLargeOutputToItsEnd) {
    // More than a pipe holds by default, so output must be drained while the child runs.
    const auto output = Process::run({"/bin/sh", "-c", "head -c 1000000 /dev/zero"});
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->out.size(), 1000000u);
    EXPECT_EQ(output->status, 0);
}

TEST(Process, StandardInputIsEmptyAndASignalIsNoStatus) {
    const auto input = Process::run({"/bin/cat"});
    ASSERT_TRUE(input.has_value());
    EXPECT_EQ(input->out, "");
    // The shell kills itself, leaving no exit code; -1 stands for that.
    const auto killed = Process::run({"/bin/sh", "-c", "kill -9 $$"});
    ASSERT_TRUE(killed.has_value());
    EXPECT_EQ(killed->status, -1);
}

TEST(Process, OnlyAbsolutePathsThatExistStart) {
    EXPECT_FALSE(Process::run({"sh", "-c", "true"}).has_value());
    EXPECT_FALSE(Process::run({"/nonexistent/program"}).has_value());
    EXPECT_FALSE(Process::run({}).has_value());
}

}  // namespace

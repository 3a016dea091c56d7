/*
 * Runs the self-test, prints its results and failure count, and returns 1 for a nonzero count.
 */
#include "cli/SelfTestCommand.h"

#include "cli/Cli.h"
#include "self_test/SelfTest.h"

namespace Commands {

int selfTest(const Invocation&) {
    const SelfTest::Outcome outcome = SelfTest::run();
    CLI::emit({{"results", outcome.results}, {"failures", outcome.failures}});
    return outcome.failures != 0 ? 1 : 0;
}

}  // namespace Commands

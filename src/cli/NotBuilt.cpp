/*
 * Answers a command with the error "not_built" as JSON; exitCode lists that code in neither set,
 * giving 1.
 */
#include "cli/NotBuilt.h"

#include "cli/Cli.h"

namespace Commands {

int notBuilt(const Invocation& invocation) {
    const KelvaneError error("not_built", "The command " + invocation.command + " is not part of this build yet.");
    CLI::emit({{"code", error.code()}, {"error", error.message()}});
    return CLI::exitCode(error);
}

}  // namespace Commands

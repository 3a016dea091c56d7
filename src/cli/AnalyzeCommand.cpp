/*
 * Analyses the one pack named on the command line and prints its plan even when the pack is
 * refused; the refusal then decides the exit code.
 */
#include "cli/AnalyzeCommand.h"

#include <filesystem>

#include "cli/Cli.h"
#include "pack/PackAnalyzer.h"

namespace Commands {

int analyze(const Invocation& invocation) {
    const std::filesystem::path file = CLI::operandPath(invocation.option("--analyze").value_or(""));
    const PackPlanRef plan = PackAnalyzer::analyze(file, invocation.songsDir);
    CLI::emit(plan->json());
    return CLI::exitCode(plan->refusal);
}

}  // namespace Commands

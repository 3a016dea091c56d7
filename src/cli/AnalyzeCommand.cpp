#include <filesystem>

#include "cli/Cli.h"
#include "cli/Commands.h"
#include "pack/PackAnalyzer.h"

namespace Commands {

int analyze(const Invocation& invocation) {
    const std::filesystem::path pack = invocation.option("--analyze").value_or("");
    std::error_code error;
    std::filesystem::path file = std::filesystem::absolute(pack, error);
    if (error) file = pack;
    file = file.lexically_normal();
    const PackPlanRef plan = PackAnalyzer::analyze(file, invocation.songsDir);
    CLI::emit(plan->json());
    return CLI::exitCode(plan->refusal);
}

}  // namespace Commands

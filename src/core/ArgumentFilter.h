#pragma once

#include <optional>
#include <string>
#include <vector>

// The argument filter of the entry point, shared by the command line and the
// self-test: which launch arguments are the user's.
namespace CLI {

using Arguments = std::vector<std::string>;

// Drops what the system and the development tools add ("-psn_…", "-NS…"
// and "-Apple…" with their value). Nothing when no argument survives, which
// means window mode.
std::optional<Arguments> commandLine(const Arguments& arguments);

}  // namespace CLI

#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Loading a part of the program that lives in a module of its own (the
// window, which brings the window toolkit with it), so that the program
// loads it only when it is used.
namespace Modules {

// The running executable's file; empty when the system does not say.
std::filesystem::path executable();

// Loads the first of `candidates` that exists and calls its function
// `entry`, of type int(const char*), with `argument`; gives its result.
// Nothing when no candidate can be loaded or it has no such function;
// `error` then says why ("no module found at " and every candidate's path
// when none exists).
std::optional<int> run(const std::vector<std::filesystem::path>& candidates, const char* entry,
                       const char* argument, std::string& error);

}  // namespace Modules

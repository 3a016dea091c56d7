#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/ArgumentFilter.h"
#include "core/KelvaneError.h"

// The command-line tool: one command per run, one JSON object on standard
// output (or the usage text on standard error) and an exit code from 0 to 4.
namespace CLI {

// The exit code of a failure of the file system.
inline constexpr int fileSystemExit = 4;

// Runs one command line and returns its exit code: the command's own, or
// fileSystemExit when its output could not be written.
int run(const Arguments& arguments);

// Writes the usage text to standard error; returns 2.
int usage();

// The output form of one JSON object: pretty-printed with sorted keys and
// "/" unescaped; "{}" when it cannot be serialised.
std::string render(const nlohmann::json& object);

// Writes one JSON object and a line feed to standard output. After a write
// that failed, nothing more is written in this run.
void emit(const nlohmann::json& object);

// The exit code of an outcome: 0 without error, 3 network, 4 file system,
// 1 for every other code.
int exitCode(const std::optional<KelvaneError>& error);

// Adds the keys of `from` that `into` does not hold yet.
void merge(nlohmann::json& into, const nlohmann::json& from);

// A path operand made absolute against the current folder, without a
// trailing "/". Nothing is resolved or tidied: "a/link/../p.zip" names what
// the kernel opens.
std::filesystem::path operandPath(const std::string& operand);

// The command words.
const std::set<std::string>& commands();

}  // namespace CLI

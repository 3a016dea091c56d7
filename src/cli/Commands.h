#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

struct InstallResult;

// What one parsed command line gives the command that runs.
struct Invocation {
    std::string command;
    // One entry per word seen: a valued word maps to its operand, a word
    // without operand to "", "--verify-catalog" to the catalogue path and
    // "--verify-sig" to the signature path.
    std::map<std::string, std::string> options;
    // "--songs-dir" as an absolute folder path, when given.
    std::optional<std::filesystem::path> songsDir;

    std::optional<std::string> option(const std::string& word) const {
        auto it = options.find(word);
        if (it == options.end()) return std::nullopt;
        return it->second;
    }
    bool has(const std::string& word) const { return options.count(word) != 0; }
};

// The commands CLI::run dispatches. Each prints exactly one JSON object
// (or, for its own usage answers, the usage text) and returns the exit code.
namespace Commands {

int version(const Invocation&);
int analyze(const Invocation&);
int install(const Invocation&);
int catalog(const Invocation&);
int download(const Invocation&);
int verifyCatalog(const Invocation&);
int locate(const Invocation&);
int notifyGame(const Invocation&);
int selfTest(const Invocation&);

// The exit code of an install: 0 without error, and 0 with one when some
// group was installed and none failed; otherwise the error's code.
int installExitCode(const InstallResult& result);

// The answer of a command whose part of the program is not in this build.
int notBuilt(const Invocation&);

}  // namespace Commands

#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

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

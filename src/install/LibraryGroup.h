#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// One song group installed in a Songs folder.
struct LibraryGroup {
    std::string name;  // the folder's name, also its identity
    std::filesystem::path url;
    std::int64_t songs = 0;  // song folders holding a step chart
    std::int64_t bytes = 0;  // regular files at any depth

    bool operator==(const LibraryGroup&) const = default;

    // The groups of a Songs folder in Finder order; never fails.
    static std::vector<LibraryGroup> scan(const std::filesystem::path& songsDir);
};

#pragma once

#include <filesystem>
#include <string>

// Path helpers of the desktop model.
namespace ModelPaths {

// The path with "." and ".." components worked out by text and without a
// trailing "/" (a standardized file URL's path).
std::string standardized(const std::filesystem::path& path);

// The last path component, ignoring a trailing "/".
std::string lastComponent(const std::filesystem::path& path);

// Whether a real folder (after links) is at the path.
bool isFolder(const std::filesystem::path& path);

}  // namespace ModelPaths

/*
 * Normalizes paths by text alone and asks the file system only to tell whether a folder exists.
 */
#include "model/ModelPaths.h"

#include <sys/stat.h>

namespace ModelPaths {

std::string standardized(const std::filesystem::path& path) {
    // "/a/b/../c/" becomes "/a/c", while "/" stays whole.
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::string lastComponent(const std::filesystem::path& path) {
    // filename() of "/a/Songs/" would be empty without the trimming.
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return std::filesystem::path(text).filename().string();
}

bool isFolder(const std::filesystem::path& path) {
    struct stat info {};
    // A failed stat, as for a missing item, counts as no folder.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace ModelPaths

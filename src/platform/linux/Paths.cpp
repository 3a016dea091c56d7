/*
 * Builds the per-user folder paths as plain text from the home folder, without creating or
 * checking them.
 */
#include "platform/Paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace Paths {

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    // The strings of `entry` lie inside this buffer, so it must live until the result has been
    // copied. A failed lookup falls through to "/".
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/";
}

std::string preferencesFolder() { return homeFolder() + "/Library/Preferences"; }
std::string cacheFolder() { return homeFolder() + "/Library/Caches/Kelvane"; }
std::string applicationSupportFolder() { return homeFolder() + "/Library/Application Support"; }

}  // namespace Paths

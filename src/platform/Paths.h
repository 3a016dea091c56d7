#pragma once

#include <string>

// The folders Kelvane names under "~". The home folder is $HOME, or the
// password entry's folder when HOME is unset or empty.
namespace Paths {

std::string homeFolder();

// ~/Library/Preferences, ~/Library/Caches/Kelvane, ~/Library/Application Support
std::string preferencesFolder();
std::string cacheFolder();
std::string applicationSupportFolder();

}  // namespace Paths

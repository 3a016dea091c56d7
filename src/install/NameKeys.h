#pragma once

#include <string>
#include <string_view>

// The comparison key of a name or relative path, as the pack rules define
// it: two names are the same name when their keys are equal.
namespace InstallKeys {

std::string key(std::string_view name);

// The extension rule of the pack rules: the lower-cased text after the last
// "."; empty when there is none or the only "." is the first character.
std::string extension(std::string_view name);

bool isChartExtension(const std::string& extension);
bool isMusicExtension(const std::string& extension);

}  // namespace InstallKeys

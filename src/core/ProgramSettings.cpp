/*
 * Builds a new domain value on every call and caches nothing.
 */
#include "core/ProgramSettings.h"

#include <string>

#include "core/BuildSettings.h"

Settings::Domain programSettingsDomain() { return Settings::Domain(std::string(BuildSettings::bundleIdentifier)); }

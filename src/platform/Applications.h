#pragma once

#include <string>
#include <vector>

// The applications of the machine, as the game locator needs them.
namespace Applications {

// The application bundles that the system's registry lists for a bundle
// identifier (none on systems without such a registry).
std::vector<std::string> registered(const std::string& bundleID);

// The bundle folders ("….app") of the running processes, each once, in no
// particular order.
std::vector<std::string> runningBundles();

// The folder that holds the program's own bundle; outside a bundle, the
// folder of the executable.
std::string ownFolder();

}  // namespace Applications

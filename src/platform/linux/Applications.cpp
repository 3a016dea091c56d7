/*
 * Finds application bundles by reading the executable links that /proc keeps for processes.
 * runningBundles() and ownFolder() both take a link's text from readLink() and pass it to
 * bundleOf(), which cuts the bundle path out of the text alone, without looking at the disk.
 * Failures come back as empty strings or a shorter list, not as errors.
 */
#include "platform/Applications.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string_view>

namespace Applications {
namespace {

std::string readLink(const std::string& path) {
    std::string buffer(4096, '\0');
    // readlink adds no terminator and cuts a long target silently, so a completely filled buffer
    // counts as a failure.
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return {};
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

// "/x/Y.app/Contents/MacOS/exe" gives "/x/Y.app"; anything else nothing.
std::string bundleOf(const std::string& executable) {
    const std::string_view marker = "/Contents/MacOS/";
    const std::size_t at = executable.rfind(marker);
    if (at == std::string::npos) return {};
    const std::string_view rest = std::string_view(executable).substr(at + marker.size());
    // The executable must lie directly in MacOS: "/x/Y.app/Contents/MacOS/sub/exe" gives nothing.
    if (rest.empty() || rest.find('/') != std::string_view::npos) return {};
    const std::string bundle = executable.substr(0, at);
    if (bundle.size() <= 4 || bundle.compare(bundle.size() - 4, 4, ".app") != 0) return {};
    const std::size_t slash = bundle.rfind('/');
    // Rejects a bundle with no name before the suffix: in "/x/.app" the last slash is at 2 and the
    // size is 7, so 3 >= 3.
    if (slash == std::string::npos || slash + 1 >= bundle.size() - 4) return {};
    return bundle;
}

}  // namespace

std::vector<std::string> registered(const std::string&) { return {}; }

std::vector<std::string> runningBundles() {
    std::vector<std::string> bundles;
    std::set<std::string> seen;
    DIR* proc = ::opendir("/proc");
    if (!proc) return bundles;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string_view name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) continue;
        std::string executable = readLink("/proc/" + std::string(name) + "/exe");
        // A replaced or deleted executable keeps its old path with this mark.
        const std::string_view deleted = " (deleted)";
        if (executable.size() > deleted.size() &&
            executable.compare(executable.size() - deleted.size(), deleted.size(), deleted) == 0)
            continue;
        const std::string bundle = bundleOf(executable);
        // A link that could not be read arrives here as an empty text and is passed over; several
        // processes of one bundle add it once.
        if (!bundle.empty() && seen.insert(bundle).second) bundles.push_back(bundle);
    }
    ::closedir(proc);
    return bundles;
}

std::string ownFolder() {
    const std::string executable = readLink("/proc/self/exe");
    if (executable.empty()) return {};
    std::string bundle = bundleOf(executable);
    // "/x/Y.app/Contents/MacOS/exe" gives "/x", "/usr/bin/tool" gives "/usr/bin", and "/tool"
    // gives "/".
    const std::string& inner = bundle.empty() ? executable : bundle;
    const std::size_t slash = inner.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : inner.substr(0, slash);
}

}  // namespace Applications

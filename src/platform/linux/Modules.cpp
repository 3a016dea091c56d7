#include "platform/Modules.h"

#include <dlfcn.h>

#include <system_error>

namespace Modules {

std::filesystem::path executable() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self;
}

std::optional<int> run(const std::vector<std::filesystem::path>& candidates, const char* entry,
                       const char* argument, std::string& error) {
    error = "no module found";
    for (std::size_t i = 0; i < candidates.size(); ++i)
        error += (i == 0 ? " at " : i + 1 == candidates.size() ? " or " : ", ") + candidates[i].string();
    for (const auto& candidate : candidates) {
        std::error_code status;
        if (!std::filesystem::is_regular_file(candidate, status)) continue;
        // Kept loaded for the life of the process.
        void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* why = dlerror();
            error = why ? why : "the module cannot be loaded";
            continue;
        }
        using Entry = int (*)(const char*);
        auto function = reinterpret_cast<Entry>(dlsym(module, entry));
        if (!function) {
            error = candidate.string() + " has no " + entry;
            continue;
        }
        return function(argument);
    }
    return std::nullopt;
}

}  // namespace Modules

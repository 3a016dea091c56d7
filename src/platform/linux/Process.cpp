#include "platform/Process.h"

#include <dlfcn.h>

#include <csignal>
#include <cstdlib>

namespace Process {

std::optional<std::string> environmentValue(const std::string& name) {
    if (const char* value = std::getenv(name.c_str())) return std::string(value);
    return std::nullopt;
}

void stopSelf() { std::raise(SIGSTOP); }

void* loadedSymbol(const std::string& name) { return ::dlsym(RTLD_DEFAULT, name.c_str()); }

}  // namespace Process

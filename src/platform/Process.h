#pragma once

#include <optional>
#include <string>

// The running process itself.
namespace Process {

// The value of an environment variable; nothing when it is unset.
std::optional<std::string> environmentValue(const std::string& name);

// Stops the whole process (SIGSTOP) until it is continued (SIGCONT) or
// killed; returns once it runs again.
void stopSelf();

}  // namespace Process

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

// The address of the function or object named `name` in the program or any
// library loaded into it; nullptr when none has it (an optional entry point
// of a library version that may lack it).
void* loadedSymbol(const std::string& name);

}  // namespace Process

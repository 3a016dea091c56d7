#pragma once

#include <optional>
#include <string>
#include <vector>

// The running process itself, and the helper programs it runs.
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

struct Output {
    int status = -1;  // the exit status; -1 when it ended by a signal
    std::string out;  // everything it wrote on standard output
};

// Starts argv[0] (an absolute path, no shell, no search) with the rest as its
// arguments, its standard input and standard error on the null device and
// its standard output on a pipe; reads the pipe to its end, then waits for
// the program to exit. Nothing when it cannot be started, or when its output
// cannot be read or passes 64 MiB.
std::optional<Output> run(const std::vector<std::string>& argv);

}  // namespace Process

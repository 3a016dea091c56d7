#pragma once

#include <optional>
#include <string>
#include <vector>

// The running process itself, and the helper programs it runs.
namespace Process {

// Makes a write past the file-size limit (RLIMIT_FSIZE) fail with EFBIG,
// reported like any other write error, instead of ending the process by
// SIGXFSZ. The helper programs that `run` starts get the default back.
void ignoreFileSizeSignal();

// Makes a write to a pipe whose reader has gone (`kelvane … | head -c 1`)
// fail with EPIPE, reported like any other write error, instead of ending
// the process by SIGPIPE. The helper programs that `run` starts get the
// default back.
void ignoreBrokenPipeSignal();

// Opens the null device, read-only, at each of the standard descriptors 0
// to 2 that is closed, so that no file the process opens later takes one
// of their numbers: a write to a closed standard output keeps failing
// (EBADF) instead of landing in that file.
void holdClosedStandardDescriptors();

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

#pragma once

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test {

// How long a test waits for something another thread or process does
// before it fails: long enough for a loaded machine, short of the CTest
// time-out, so that a fault shows as a failed check.
inline constexpr std::chrono::seconds waitLimit{30};

// Whether the future (std::future or std::shared_future) is ready within
// the wait limit.
template <typename Future>
bool readyInTime(const Future& future) {
    return future.wait_for(waitLimit) == std::future_status::ready;
}

// Waits for a child process to end, at most the wait limit, and gives its
// wait status; a child still running then is killed, and the status is
// nothing.
std::optional<int> waitForChild(int pid);

// A fresh folder under the system's temporary folder, removed (whatever it
// holds) when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Sets HOME to a fresh folder for the life of the object, restoring the old
// value afterwards.
class ScopedHome {
public:
    ScopedHome();
    ~ScopedHome();
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
    std::optional<std::string> old_;
};

struct ProcessResult {
    int exitCode = -1;  // -1 when killed by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

struct ProcessOptions {
    // Extra or changed environment variables; a value of nothing unsets.
    std::map<std::string, std::optional<std::string>> environment;
    std::optional<std::filesystem::path> workingDirectory;
    std::string input;
    int timeoutSeconds = 120;
};

// Runs a program (no shell) and collects its output.
ProcessResult run(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Runs the kelvane executable with the arguments.
ProcessResult kelvane(const std::vector<std::string>& arguments, const ProcessOptions& options = {});

// Whether this build runs under AddressSanitizer, which reserves far more
// address space than any limit below.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool underAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool underAddressSanitizer = true;
#else
constexpr bool underAddressSanitizer = false;
#endif
#else
constexpr bool underAddressSanitizer = false;
#endif

// The same with its address space limited to `kibibytes` (ulimit -v).
ProcessResult kelvaneWithAddressLimit(long kibibytes, const std::vector<std::string>& arguments,
                                      const ProcessOptions& options = {});

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

std::filesystem::path fixture(const std::string& name);

// A program copied into an application bundle ("…/Contents/MacOS/game")
// and started, so that it runs as that bundle's executable; ended when the
// object goes away. Every process on the machine sees it, and a locator
// works out its Songs folder from the locating process's own home: so the
// bundle's Info.plist must name a data folder of its own
// ("MarvowUserDataFolder"), or the copy would merge with the games of tests
// running beside this one. A bundle without one fails the test.
class RunningCopy {
public:
    explicit RunningCopy(const std::filesystem::path& app);
    ~RunningCopy();
    RunningCopy(const RunningCopy&) = delete;
    RunningCopy& operator=(const RunningCopy&) = delete;

private:
    int pid_ = -1;
};

// Whether the tests run as root, which mounting a file system, giving a file
// to another user and acting as another user need.
bool runningAsRoot();

}  // namespace test

// Ends the running test as skipped unless it runs as root.
#define KELVANE_SKIP_UNLESS_ROOT() \
    if (!test::runningAsRoot()) GTEST_SKIP() << "needs root: a mount, another file owner or another user"

namespace test {

}  // namespace test

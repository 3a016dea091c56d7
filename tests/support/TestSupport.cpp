#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/Plist.h"

extern char** environ;

namespace test {

bool runningAsRoot() { return ::geteuid() == 0; }

// mkdtemp replaces the X's inside the string itself, so path_ is taken from pattern only after the
// call.
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvane-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

// Every file system call here reports into an error code, because an exception leaving a
// destructor would end the test program.
TempDir::~TempDir() {
    std::error_code ignored;
    // Make everything writable first so that read-only test folders go too.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // A folder gets its permissions when it is visited, before the increment opens it;
        // otherwise an unreadable one could not be entered. Links are left out since permissions()
        // would follow them and change a folder outside the scratch folder.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

ScopedHome::ScopedHome() {
    // old_ stays empty when HOME was not set, which tells the destructor to unset it instead of
    // restoring an empty text.
    if (const char* home = std::getenv("HOME")) old_ = home;
    ::setenv("HOME", dir_.path().c_str(), 1);
}

ScopedHome::~ScopedHome() {
    if (old_)
        ::setenv("HOME", old_->c_str(), 1);
    else
        ::unsetenv("HOME");
}

ProcessResult run(const std::vector<std::string>& argv, const ProcessOptions& options) {
    int outPipe[2], errPipe[2], inPipe[2];
    // Close-on-exec drops the child's spare pipe ends at execve, while the copies made by dup2
    // stay open. Without it the child would hold the write end of its own input and never see its
    // end.
    if (::pipe2(outPipe, O_CLOEXEC) || ::pipe2(errPipe, O_CLOEXEC) || ::pipe2(inPipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");

    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // A name with a value replaces or adds a variable; a name without one removes it from the
    // inherited set.
    for (const auto& [key, value] : options.environment) {
        if (value)
            env[key] = *value;
        else
            env.erase(key);
    }
    // The pointer arrays point into envStrings and args, so these must not change until execve.
    // All is built before the fork, leaving only plain system calls to the child.
    std::vector<std::string> envStrings;
    for (const auto& [key, value] : env) envStrings.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& s : args) argp.push_back(s.data());
    argp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::setpgid(0, 0);
        ::dup2(inPipe[0], 0);
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        // The folder changes before execve, so a relative argv[0] is looked up from the new one.
        // Failure here or in execve shows up as exit code 127.
        if (options.workingDirectory && ::chdir(options.workingDirectory->c_str()) != 0) ::_exit(127);
        ::execve(argp[0], argp.data(), envp.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    ::close(inPipe[0]);

    ProcessResult result;
    std::size_t written = 0;
    int inFd = inPipe[1];
    // With nothing to send, the input is closed at once and the child reads end of file.
    if (options.input.empty()) {
        ::close(inFd);
        inFd = -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    bool outOpen = true, errOpen = true;
    // Both outputs are read in the same loop, so a child that fills one pipe does not stall while
    // the other is being waited on. The loop ends when both have reached their end or the deadline
    // passes.
    while (outOpen || errOpen) {
        pollfd fds[3];
        int count = 0;
        if (outOpen) fds[count++] = {outPipe[0], POLLIN, 0};
        if (errOpen) fds[count++] = {errPipe[0], POLLIN, 0};
        if (inFd >= 0) fds[count++] = {inFd, POLLOUT, 0};
        // The wait is cut at 200 ms so that the deadline is checked even when the child stays
        // silent.
        const int ready = ::poll(fds, static_cast<nfds_t>(count), 200);
        // The minus sign addresses the process group the child made with setpgid, so its own
        // children are killed too. Output read so far is kept, and the signal field then tells of
        // the kill.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(-pid, SIGKILL);
            break;
        }
        if (ready <= 0) continue;
        for (int i = 0; i < count; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == inFd) {
                const ssize_t n = ::write(inFd, options.input.data() + written, options.input.size() - written);
                if (n > 0) written += static_cast<std::size_t>(n);
                // Closing after the last byte is what gives the child its end of file. A short
                // write leaves the rest, from written on, for a later turn.
                if (n < 0 || written == options.input.size()) {
                    ::close(inFd);
                    inFd = -1;
                }
                continue;
            }
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            std::string& sink = fds[i].fd == outPipe[0] ? result.out : result.err;
            if (n > 0) {
                sink.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                (fds[i].fd == outPipe[0] ? outOpen : errOpen) = false;
            }
        }
    }
    if (inFd >= 0) ::close(inFd);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

ProcessResult kelvane(const std::vector<std::string>& arguments, const ProcessOptions& options) {
    std::vector<std::string> argv = {KELVANE_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run(argv, options);
}

ProcessResult kelvaneWithAddressLimit(long kibibytes, const std::vector<std::string>& arguments,
                                      const ProcessOptions& options) {
    // The shell takes the binary as $0 and the arguments as "$@", so they need no quoting. The
    // limit survives exec, which replaces the shell, so exit code and signal are the program's
    // own. A value of 1048576 allows 1 GiB of address space.
    std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -v " + std::to_string(kibibytes) + " && exec \"$0\" \"$@\"",
                                     KELVANE_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run(argv, options);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::filesystem::path fixture(const std::string& name) { return std::filesystem::path(KELVANE_FIXTURES) / name; }

namespace {

// False when the list does not parse, its root is no dictionary, the key is absent or its value is
// not a string.
bool namesADataFolder(const std::filesystem::path& app) {
    const auto info = Plist::parse(readFile(app / "Contents" / "Info.plist"));
    const auto* keys = info ? info->get<PlistValue::Dictionary>() : nullptr;
    if (!keys) return false;
    const auto folder = keys->find("MarvowUserDataFolder");
    return folder != keys->end() && folder->second.get<std::string>();
}

}  // namespace

RunningCopy::RunningCopy(const std::filesystem::path& app) {
    // Records a test failure but does not stop: the copy is still started.
    if (!namesADataFolder(app)) ADD_FAILURE() << app << " runs without a data folder of its own";
    const std::filesystem::path exe = app / "Contents" / "MacOS" / "game";
    std::filesystem::create_directories(exe.parent_path());
    std::filesystem::copy_file("/bin/sleep", exe, std::filesystem::copy_options::overwrite_existing);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::execl(exe.c_str(), "game", "300", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Wait until the kernel shows the new executable.
    const std::string link = "/proc/" + std::to_string(pid_) + "/exe";
    // Between fork and exec the link still names the test program. Up to 500 tries of 10 ms give
    // about 5 seconds, after which the constructor returns without an error.
    for (int i = 0; i < 500; ++i) {
        std::error_code error;
        if (std::filesystem::read_symlink(link, error) == exe) break;
        ::usleep(10000);
    }
}

// The wait after the kill reaps the child, so no zombie keeps the process number in use.
RunningCopy::~RunningCopy() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

// Returns the raw wait status, to be read with WIFEXITED and the like: an exit code of 3 comes
// back as 768. Empty means that the time ran out and the child was killed, or that waitpid failed,
// for instance because pid is no child of this process.
std::optional<int> waitForChild(int pid) {
    const auto deadline = std::chrono::steady_clock::now() + waitLimit;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t seen = ::waitpid(pid, &status, WNOHANG);
        if (seen == pid) return status;
        if (seen < 0 && errno != EINTR) return std::nullopt;
        ::usleep(2000);
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return std::nullopt;
}

}  // namespace test

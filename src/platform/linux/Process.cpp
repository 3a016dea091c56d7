#include "platform/Process.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/FileOps.h"

extern char** environ;

namespace Process {
namespace {

// The most a helper may print: as much as a settings file may hold.
constexpr std::size_t outputLimit = 64 * 1024 * 1024;

// posix_spawn's file actions, destroyed whatever happens.
class FileActions {
public:
    FileActions() { ready_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
    ~FileActions() {
        if (ready_) ::posix_spawn_file_actions_destroy(&actions_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    bool ready() const { return ready_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
    bool ready_ = false;
};

// posix_spawn's attributes: the file-size and broken-pipe signals back to
// their defaults.
class SpawnAttributes {
public:
    SpawnAttributes() {
        made_ = ::posix_spawnattr_init(&attributes_) == 0;
        sigset_t defaults;
        ready_ = made_ && ::sigemptyset(&defaults) == 0 && ::sigaddset(&defaults, SIGXFSZ) == 0 &&
                 ::sigaddset(&defaults, SIGPIPE) == 0 && ::posix_spawnattr_setsigdefault(&attributes_, &defaults) == 0 &&
                 ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF) == 0;
    }
    ~SpawnAttributes() {
        if (made_) ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    bool ready() const { return ready_; }
    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
    bool made_ = false;
    bool ready_ = false;
};

}  // namespace

void ignoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

void ignoreBrokenPipeSignal() { std::signal(SIGPIPE, SIG_IGN); }

void holdClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number: this one, since those below are open.
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0 && null != fd) ::close(null);
    }
}

std::optional<std::string> environmentValue(const std::string& name) {
    if (const char* value = std::getenv(name.c_str())) return std::string(value);
    return std::nullopt;
}

void stopSelf() { std::raise(SIGSTOP); }

void* loadedSymbol(const std::string& name) { return ::dlsym(RTLD_DEFAULT, name.c_str()); }

std::optional<Output> run(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return std::nullopt;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    FileActions actions;
    SpawnAttributes attributes;
    if (!actions.ready() || !attributes.ready() || ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0) != 0 ||
        ::posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), 1) != 0 ||
        ::posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0) != 0)
        return std::nullopt;

    std::vector<char*> args;
    for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    pid_t child = -1;
    if (::posix_spawn(&child, argv[0].c_str(), actions.get(), attributes.get(), args.data(), environ) != 0)
        return std::nullopt;
    writeEnd.reset();

    // Read to the end before waiting: a child that fills the pipe would
    // otherwise never exit. Closing the pipe ends one that prints too much.
    Output output;
    auto bytes = FileOps::readAtMost(readEnd.get(), outputLimit + 1);
    readEnd.reset();
    if (bytes && bytes->size() > outputLimit) bytes.reset();
    if (bytes) output.out = std::move(*bytes);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return std::nullopt;
    }
    if (!bytes) return std::nullopt;
    output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

}  // namespace Process

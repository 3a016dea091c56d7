/*
 * Sets up what an install test cannot get inside its own process: a lock held by a forked child, a
 * shell on a private session bus and a function run under another user id. Pipes, exit codes or
 * captured output carry the results back. The file helpers answer a missing path with zero or an
 * empty map, so tests can compare without checking first.
 */
#include "InstallTestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <grp.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <optional>

namespace installtest {

// Returns only after the child has tried the lock, because the parent blocks on the ready pipe. If
// the child dies early, that read meets end of file and holding_ stays false.
LockHolder::LockHolder(const std::filesystem::path& file) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0644);
        char ok = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? 1 : 0;
        (void)!::write(ready[1], &ok, 1);
        char byte;
        (void)!::read(release[0], &byte, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char ok = 0;
    if (::read(ready[0], &ok, 1) == 1) holding_ = ok == 1;
    ::close(ready[0]);
}

LockHolder::~LockHolder() {
    // Closing the last write end makes the child's read return, and the child exits. Waiting for
    // it means its lock is gone when the destructor ends.
    if (release_ >= 0) ::close(release_);
    if (pid_ > 0) {
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::string monitorSongsChanged(const std::string& commands,
                                const std::map<std::string, std::optional<std::string>>& environment) {
    test::TempDir dir;
    const std::string log = (dir / "monitor.txt").string();
    // Each wait loop gives up after 200 rounds of 0.05 s, about 10 s.
    const std::string script =
        "dbus-monitor --session \"type='signal',interface='com.marvow.Kelvane'\" >'" + log + "' 2>/dev/null &\n"
        "monitor=$!\n"
        // The monitor has become one when the bus took its name back.
        "for i in $(seq 1 200); do grep -q NameLost '" + log + "' 2>/dev/null && break; sleep 0.05; done\n" +
        commands +
        // The bus delivers one monitor's messages in the order it received
        // them: once a signal sent after the commands has arrived, so has
        // every signal the commands sent.
        "\ndbus-send --session --type=signal /com/marvow/Kelvane com.marvow.Kelvane.TestSentinel\n"
        "for i in $(seq 1 200); do grep -q member=TestSentinel '" + log + "' 2>/dev/null && break; sleep 0.05; done\n"
        "kill $monitor\nwait $monitor 2>/dev/null\ncat '" + log + "'\n";
    test::ProcessOptions options;
    options.environment = environment;
    const auto result = test::run({"/usr/bin/dbus-run-session", "--", "/bin/sh", "-c", script}, options);
    return result.out;
}

int asUser(uid_t uid, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Groups go first: once the user id is dropped, the process may no longer change them.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(99);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void makeFolder(const std::filesystem::path& path, mode_t mode) {
    std::filesystem::create_directories(path);
    ::chmod(path.c_str(), mode);
}

mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    // lstat reports a link's own mode, not its target's.
    if (::lstat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

std::map<std::string, std::uintmax_t> treeOf(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::uintmax_t> tree;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        if (it->is_regular_file() && !it->is_symlink())
            tree[fs::relative(it->path(), root).string()] = it->file_size();
    return tree;
}

}  // namespace installtest

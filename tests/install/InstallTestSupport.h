#pragma once

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace installtest {

// A tmpfs mounted on a fresh folder for the life of the object.
class Tmpfs {
public:
    Tmpfs(const std::filesystem::path& where, const std::string& size) : where_(where) {
        std::filesystem::create_directories(where_);
        const std::string options = "size=" + size + ",mode=0755";
        mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~Tmpfs() {
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return where_; }

private:
    std::filesystem::path where_;
    bool mounted_ = false;
};

// A child process that holds an exclusive flock on a file until the object
// goes away.
class LockHolder {
public:
    explicit LockHolder(const std::filesystem::path& file);
    ~LockHolder();
    bool holding() const { return holding_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool holding_ = false;
};

// Runs shell commands on a private session bus, with dbus-monitor watching
// the signals of interface com.marvow.Kelvane; the commands run once the
// monitor listens, and the monitor stops once a sentinel signal (member
// TestSentinel) sent after them has arrived, so that every signal they sent
// is in the output. Returns the monitor's output.
std::string monitorSongsChanged(const std::string& commands,
                                const std::map<std::string, std::optional<std::string>>& environment = {});

// Runs a function in a child process with another user and group id;
// returns the child's exit code (its function's result).
int asUser(uid_t uid, const std::function<int()>& body);

// Relative path -> size of every regular file below a folder.
std::map<std::string, std::uintmax_t> treeOf(const std::filesystem::path& root);

void makeFolder(const std::filesystem::path& path, mode_t mode = 0755);
mode_t modeOf(const std::filesystem::path& path);

}  // namespace installtest

// One window per session: the real program started twice on the display,
// with a home folder of its own. The second start shows the first one's
// window and ends; one window remains.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;

// Polls `done` until it holds or the deadline passes.
bool pollFor(const std::function<bool()>& done, std::chrono::milliseconds deadline = 30s) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// The window program's environment: a home folder of its own and nothing
// of the caller's settings folders.
test::ProcessOptions programOptions(const std::filesystem::path& home) {
    const auto runtime = home / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    test::ProcessOptions options;
    options.environment = {{"HOME", home.string()},
                           {"XDG_CONFIG_HOME", std::nullopt},
                           {"XDG_DATA_HOME", std::nullopt},
                           {"XDG_CACHE_HOME", std::nullopt},
                           {"XDG_RUNTIME_DIR", runtime.string()},
                           {"QT_QUICK_BACKEND", "software"}};
    options.timeoutSeconds = 60;
    return options;
}

// The real program, running in the background until the object goes; its
// standard error goes to a file.
class RunningProgram {
public:
    RunningProgram(const std::filesystem::path& home, const std::filesystem::path& errors) {
        const auto options = programOptions(home);
        pid_ = ::fork();
        if (pid_ != 0) return;
        ::setpgid(0, 0);
        for (const auto& [name, value] : options.environment) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(err, 2);
        ::execl(KELVANE_BINARY, KELVANE_BINARY, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ~RunningProgram() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) found.push_back(line);
    return found;
}

// The mapped top-level windows of a process, or of every process when pid
// is 0, whose title starts with "Kelvane".
std::vector<std::string> shownWindows(pid_t pid = 0) {
    std::vector<std::string> argv = {"/usr/bin/xdotool", "search", "--onlyvisible"};
    if (pid) argv.insert(argv.end(), {"--pid", std::to_string(pid)});
    argv.insert(argv.end(), {"--name", "^Kelvane"});
    return lines(test::run(argv).out);
}

bool mapped(const std::string& window) {
    const auto info = test::run({"/usr/bin/xwininfo", "-id", window});
    return info.out.find("Map State: IsViewable") != std::string::npos;
}

// The window that has the focus, as the window manager says.
std::string activeWindow() {
    const auto active = lines(test::run({"/usr/bin/xdotool", "getactivewindow"}).out);
    return active.empty() ? std::string() : active.front();
}

class OneWindow : public ::testing::Test {
protected:
    test::TempDir home;
    test::TempDir scratch;
};

}  // namespace

TEST_F(OneWindow, ASecondStartShowsTheRunningWindowAndEnds) {
    RunningProgram first(home.path(), scratch / "first.err");
    std::vector<std::string> windows;
    ASSERT_TRUE(pollFor([&] {
        windows = shownWindows(first.pid());
        return !windows.empty() || !first.running();
    }));
    ASSERT_TRUE(first.running()) << test::readFile(scratch / "first.err");
    ASSERT_EQ(windows.size(), 1u);
    const auto window = windows.front();

    // Minimised, the window is unmapped by the window manager.
    test::run({"/usr/bin/xdotool", "windowminimize", "--sync", window});
    ASSERT_TRUE(pollFor([&] { return !mapped(window); }, 10s));

    const auto second = test::run({KELVANE_BINARY}, programOptions(home.path()));
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.err, "");

    EXPECT_TRUE(pollFor([&] { return mapped(window); }, 10s)) << "the running window was not shown again";
    EXPECT_TRUE(pollFor([&] { return activeWindow() == window; }, 10s)) << "the running window is not in front";
    EXPECT_EQ(shownWindows(), std::vector<std::string>{window});
    EXPECT_TRUE(first.running());
}

TEST_F(OneWindow, ASecondStartWhileTheWindowIsShownLeavesOneWindow) {
    RunningProgram first(home.path(), scratch / "first.err");
    ASSERT_TRUE(pollFor([&] { return !shownWindows(first.pid()).empty() || !first.running(); }));
    ASSERT_TRUE(first.running()) << test::readFile(scratch / "first.err");

    // Two more starts, one after the other.
    for (int start = 0; start < 2; ++start) {
        const auto again = test::run({KELVANE_BINARY}, programOptions(home.path()));
        EXPECT_EQ(again.exitCode, 0) << again.err;
    }
    EXPECT_EQ(shownWindows().size(), 1u);
    EXPECT_TRUE(first.running());
}

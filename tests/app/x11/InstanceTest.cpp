// One window per session: the real program started twice on the display,
// with a home folder of its own. The second start shows the first one's
// window and ends; one window remains.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QUrl>

#include "WindowHarness.h"
#include "app/DesktopService.h"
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
    // Under the sanitizer the leak check at a window program's exit meets
    // allocations of Qt's display plugins, unloaded by then, and its tracer
    // can crash: what is tested here is which window shows, not leaks.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    options.environment["ASAN_OPTIONS"] = std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0";
    options.timeoutSeconds = 60;
    return options;
}

// A program running in the background until the object goes, with the
// changes of `options` to the environment; its standard error goes to a
// file.
class RunningProgram {
public:
    RunningProgram(const std::vector<std::string>& argv, const test::ProcessOptions& options,
                   const std::filesystem::path& errors) {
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
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    // The window program with a home folder of its own.
    RunningProgram(const std::filesystem::path& home, const std::filesystem::path& errors)
        : RunningProgram({KELVANE_BINARY}, programOptions(home), errors) {}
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

// The desktop hands a file over to a window that is not running: the bus
// starts the program from its service file and holds the Open call until
// the program owns the name, which it takes only once its object is there.
// Files handed over later go to the same window.
TEST_F(OneWindow, FilesHandedOverReachTheWindowTheBusStarted) {
    windowtest::application();
    const std::string name = DesktopService::busName().toStdString();
    const auto services = scratch / "services";
    std::filesystem::create_directories(services);
    test::writeFile(services / (name + ".service"),
                    "[D-BUS Service]\nName=" + name + "\nExec=" + std::string(KELVANE_BINARY) + "\n");
    const auto socket = scratch / "bus";
    const std::string address = "unix:path=" + socket.string();
    test::writeFile(scratch / "bus.conf",
                    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig><type>session</type><listen>" + address + "</listen>"
                    "<servicedir>" + services.string() + "</servicedir><auth>EXTERNAL</auth>"
                    "<policy context=\"default\"><allow send_destination=\"*\"/><allow own=\"*\"/>"
                    "<allow receive_sender=\"*\"/></policy>"
                    "</busconfig>\n");
    // The bus gives the programs it starts its own environment.
    auto options = programOptions(home.path());
    options.environment["DBUS_SESSION_BUS_ADDRESS"] = address;
    RunningProgram bus({"/usr/bin/dbus-daemon", "--nofork", "--config-file=" + (scratch / "bus.conf").string()},
                       options, scratch / "bus.err");
    ASSERT_TRUE(pollFor([&] { return std::filesystem::exists(socket) || !bus.running(); }, 10s));
    ASSERT_TRUE(bus.running()) << test::readFile(scratch / "bus.err");

    // The first file starts the window; the second goes to the running one.
    const auto first = test::fixture("7z-stored.7z");
    const auto second = test::fixture("rar5-stored.rar");
    const auto preferences = home / "Library" / "Preferences" / (name + ".plist");
    uint started = 0;
    {
        auto desktop = QDBusConnection::connectToBus(QString::fromStdString(address), "desktop");
        ASSERT_TRUE(desktop.isConnected());
        const auto handOver = [&](const std::filesystem::path& pack) {
            auto call = QDBusMessage::createMethodCall(DesktopService::busName(), DesktopService::objectPath(),
                                                       "org.freedesktop.Application", "Open");
            call << QStringList{QUrl::fromLocalFile(QString::fromStdString(pack.string())).toString()}
                 << QVariantMap{};
            const auto reply = desktop.call(call, QDBus::Block, 60000);
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
            // Opened: the pack is among the recent documents.
            return pollFor(
                [&] {
                    return std::filesystem::exists(preferences) &&
                           test::readFile(preferences).find(pack.string()) != std::string::npos;
                },
                3s);
        };
        for (const auto& pack : {first, second}) {
            // While the pack before is checked the window turns files away
            // with a beep, so the desktop's user hands it over again.
            EXPECT_TRUE(pollFor([&] { return handOver(pack); })) << pack;
            const auto owner = desktop.interface()->servicePid(DesktopService::busName());
            ASSERT_TRUE(owner.isValid());
            if (started == 0) started = owner.value();
            EXPECT_EQ(owner.value(), started) << "a second window took the name";
        }
    }
    QDBusConnection::disconnectFromBus("desktop");
    EXPECT_EQ(shownWindows().size(), 1u);
    // The program the bus started, by the id the bus knows it by.
    if (started > 0) ::kill(static_cast<pid_t>(started), SIGKILL);
}

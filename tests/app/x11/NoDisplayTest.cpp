// The window program started where no display answers: one line that says
// so and names the commands' help, and exit status 1, never the toolkit's
// abort.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/TestSupport.h"

namespace {

// An X display number no server listens on, neither at a socket file nor at
// an abstract socket.
std::string freeDisplay() {
    // The kernel lists bound Unix sockets here, abstract ones with an "@" before the name, so a
    // plain search for the path finds both kinds. If the file can't be read, the text is empty and
    // the file check below decides alone.
    std::ifstream sockets("/proc/net/unix");
    const std::string listed((std::istreambuf_iterator<char>(sockets)), std::istreambuf_iterator<char>());
    for (int number = 4711;; ++number) {
        const auto socket = "/tmp/.X11-unix/X" + std::to_string(number);
        // The character after the path ends the number: a listed X47110 does not make 4711 look
        // taken, since "X4711" is followed there by "0", not by a newline or space. A leftover
        // socket file rules a number out even with no server behind it.
        if (!std::filesystem::exists(socket) && listed.find(socket + "\n") == std::string::npos &&
            listed.find(socket + " ") == std::string::npos)
            return ":" + std::to_string(number);
    }
}

// A Wayland socket that answers, as a compositor's does; closed when the
// object goes away.
class AnsweringSocket {
public:
    explicit AnsweringSocket(const std::filesystem::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed, so copying at most one byte less than the field holds keeps the
        // path terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        // Each step runs only if the one before succeeded, and a failure shows only through
        // listening(). Nothing accepts: the kernel queues a client's connection, so connecting
        // succeeds without a thread to serve it.
        listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                     ::listen(fd_, 4) == 0;
    }
    ~AnsweringSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would hold the same descriptor and close it twice.
    AnsweringSocket(const AnsweringSocket&) = delete;
    AnsweringSocket& operator=(const AnsweringSocket&) = delete;
    bool listening() const { return listening_; }

private:
    int fd_;
    bool listening_ = false;
};

}  // namespace

TEST(NoDisplay, TheWindowProgramSaysItNeedsADisplayAndEndsWithOne) {
    test::TempDir home;
    const std::string noServer = freeDisplay();
    // Answers as a compositor's socket would, but X is what xcb needs.
    const AnsweringSocket compositor(home / "kelvane-compositor");
    ASSERT_TRUE(compositor.listening());
    // An absent value and an empty string are separate cases: the first row has no DISPLAY, the
    // second an empty one.
    struct Case {
        const char* what;
        std::optional<std::string> display;
        std::optional<std::string> wayland;
        std::optional<std::string> platform;  // QT_QPA_PLATFORM
    } cases[] = {
        {"no display at all", std::nullopt, std::nullopt, std::nullopt},
        {"an empty DISPLAY", "", std::nullopt, std::nullopt},
        {"a DISPLAY naming no server", noServer, std::nullopt, std::nullopt},
        {"a WAYLAND_DISPLAY naming no compositor", std::nullopt, "kelvane-no-compositor", std::nullopt},
        {"both naming nothing", noServer, (home / "no-such-socket").string(), std::nullopt},
        {"xcb named, no display at all", std::nullopt, std::nullopt, "xcb"},
        {"xcb named, a DISPLAY naming no server", noServer, std::nullopt, "xcb"},
        {"xcb named with options, no display", std::nullopt, std::nullopt, "xcb:nomitshm"},
        {"xcb named, only a compositor answers", std::nullopt, "kelvane-compositor", "xcb"},
        {"wayland named, no display at all", std::nullopt, std::nullopt, "wayland"},
        {"wayland named, a WAYLAND_DISPLAY naming no compositor", noServer, "kelvane-no-compositor", "wayland"},
        {"wayland, then xcb, neither answers", noServer, "kelvane-no-compositor", "wayland;xcb"},
    };
    for (const auto& c : cases) {
        test::ProcessOptions options;
        // A relative WAYLAND_DISPLAY is looked up in XDG_RUNTIME_DIR, so "kelvane-compositor"
        // finds the socket bound above, while "kelvane-no-compositor" finds nothing.
        options.environment = {{"HOME", home.path().string()},
                               {"DISPLAY", c.display},
                               {"WAYLAND_DISPLAY", c.wayland},
                               {"XDG_RUNTIME_DIR", home.path().string()},
                               {"QT_QPA_PLATFORM", c.platform}};
        // Bounds each case, as a window that did come up would wait for its user.
        options.timeoutSeconds = 30;
        const auto result = test::run({KELVANE_BINARY}, options);
        EXPECT_EQ(result.signal, 0) << c.what;
        EXPECT_EQ(result.exitCode, 1) << c.what << ": " << result.err;
        EXPECT_EQ(result.out, "") << c.what;
        // Compared whole, so an extra warning from Qt on the error stream fails the case too.
        EXPECT_EQ(result.err,
                  "Kelvane: the window needs a display, and none was found; kelvane --help lists the commands.\n")
            << c.what;
    }
}

TEST(NoDisplay, TheCommandsNeedNone) {
    test::ProcessOptions options;
    options.environment = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt},
                           {"QT_QPA_PLATFORM", std::nullopt}};
    const auto version = test::run({KELVANE_BINARY, "--version"}, options);
    EXPECT_EQ(version.exitCode, 0) << version.err;
    // Only some output is asked for, so a new version number leaves the test valid.
    EXPECT_NE(version.out, "");
}

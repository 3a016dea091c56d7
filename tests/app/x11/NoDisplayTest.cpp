// The window program started where no display answers: one line that says
// so and names the commands' help, and exit status 1, never the toolkit's
// abort.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/TestSupport.h"

namespace {

// An X display number no server listens on, neither at a socket file nor at
// an abstract socket.
std::string freeDisplay() {
    std::ifstream sockets("/proc/net/unix");
    const std::string listed((std::istreambuf_iterator<char>(sockets)), std::istreambuf_iterator<char>());
    for (int number = 4711;; ++number) {
        const auto socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (!std::filesystem::exists(socket) && listed.find(socket + "\n") == std::string::npos &&
            listed.find(socket + " ") == std::string::npos)
            return ":" + std::to_string(number);
    }
}

}  // namespace

TEST(NoDisplay, TheWindowProgramSaysItNeedsADisplayAndEndsWithOne) {
    test::TempDir home;
    const std::string noServer = freeDisplay();
    struct Case {
        const char* what;
        std::optional<std::string> display;
        std::optional<std::string> wayland;
    } cases[] = {
        {"no display at all", std::nullopt, std::nullopt},
        {"an empty DISPLAY", "", std::nullopt},
        {"a DISPLAY naming no server", noServer, std::nullopt},
        {"a WAYLAND_DISPLAY naming no compositor", std::nullopt, "kelvane-no-compositor"},
        {"both naming nothing", noServer, (home / "no-such-socket").string()},
    };
    for (const auto& c : cases) {
        test::ProcessOptions options;
        options.environment = {{"HOME", home.path().string()},
                               {"DISPLAY", c.display},
                               {"WAYLAND_DISPLAY", c.wayland},
                               {"XDG_RUNTIME_DIR", home.path().string()},
                               {"QT_QPA_PLATFORM", std::nullopt}};
        options.timeoutSeconds = 30;
        const auto result = test::run({KELVANE_BINARY}, options);
        EXPECT_EQ(result.signal, 0) << c.what;
        EXPECT_EQ(result.exitCode, 1) << c.what << ": " << result.err;
        EXPECT_EQ(result.out, "") << c.what;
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
    EXPECT_NE(version.out, "");
}

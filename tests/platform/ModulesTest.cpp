/*
 * Checks how Modules::run reports failure: it returns false and leaves a message in `error` that
 * tells apart a missing file, a library without the requested entry and a file that is no library.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/Modules.h"
#include "support/TestSupport.h"

namespace {

TEST(Modules, ExecutableAndMissingModules) {
    EXPECT_EQ(Modules::executable().filename(), "test_platform");

    std::string error;
    EXPECT_FALSE(Modules::run({"/nonexistent/kelvane-window.so"}, "kelvane_window_run", "x", error));
    EXPECT_EQ(error, "no module found at /nonexistent/kelvane-window.so");
    EXPECT_FALSE(Modules::run({"/a/w.so", "/b/w.so", "/c/w.so"}, "kelvane_window_run", "x", error));
    EXPECT_EQ(error, "no module found at /a/w.so, /b/w.so or /c/w.so");

    // A module without the entry.
    EXPECT_FALSE(Modules::run({"/nonexistent/a.so", "/lib/x86_64-linux-gnu/libc.so.6"}, "kelvane_window_run", "x", error));
    // The first path is missing and the second exists, so the message must be about the second.
    EXPECT_NE(error.find("has no kelvane_window_run"), std::string::npos) << error;

    // A file that is no module.
    test::TempDir dir;
    std::ofstream(dir / "fake.so") << "not a module";
    EXPECT_FALSE(Modules::run({dir / "fake.so"}, "kelvane_window_run", "x", error));
    EXPECT_EQ(error.find("no module found"), std::string::npos) << error;
}

}  // namespace

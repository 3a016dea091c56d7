// The window on a real X server with a window manager.

#include <QGuiApplication>
#include <QWindow>

#include "WindowHarness.h"

using namespace windowtest;

namespace {

const bool localeSet = (test::useProgramLocale(), true);

using OnDisplay = WindowTest;

}  // namespace

TEST_F(OnDisplay, TheWindowIsShownByTheWindowManagerOnXcb) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    open();
    ASSERT_TRUE(exposedInTime(window().windowHandle()));
    EXPECT_TRUE(window().isVisible());
}

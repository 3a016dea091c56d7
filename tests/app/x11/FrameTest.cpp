// The window's saved frame on the display with a window manager, read back
// from the X server: the window comes back exactly where and as large as it
// was left, with its title bar on the screen, and a frame saved for a place
// no screen shows is brought onto the screen.

#include "WindowHarness.h"
#include "XDisplay.h"

using namespace windowtest;

namespace {

const bool localeSet = (test::useProgramLocale(), true);

class Frame : public WindowTest {
public:
    // Opens the window and waits until the window manager has framed it,
    // Qt knows that frame, and the window stands still.
    void openFramed() {
        open();
        ASSERT_TRUE(windowtest::exposedInTime(window().windowHandle()));
        ASSERT_TRUE(xdisplay::waitFor([&] {
            const auto extents = xdisplay::frameExtents(window().winId());
            return extents && window().windowHandle()->frameMargins() == *extents;
        }));
        settled_ = {};
        ASSERT_TRUE(xdisplay::waitFor([&] {
            const QRect now = client();
            const bool still = now == settled_;
            settled_ = now;
            return still;
        }));
    }
    QRect client() { return xdisplay::clientRect(window().winId()); }
    QMargins frame() { return xdisplay::frameExtents(window().winId()).value_or(QMargins()); }
    std::string saved() { return settings->values[MainWindow::frameKey]; }
    static std::string text(const QRect& r) {
        return std::to_string(r.x()) + " " + std::to_string(r.y()) + " " + std::to_string(r.width()) + " " +
               std::to_string(r.height());
    }
    QRect screen() { return QRect(0, 0, 1600, 1000); }

private:
    QRect settled_;
};

}  // namespace

TEST_F(Frame, ComesBackExactlyAsItWasLeftWithItsTitleBarOnTheScreen) {
    openFramed();
    // Left at the top of the screen: the frame's top edge on the screen's.
    // The window's own position is asked for (a frame position depends on
    // Qt's knowing the frame at that moment).
    window().windowHandle()->setPosition(QPoint(40, frame().top()));
    ASSERT_TRUE(xdisplay::waitFor([&] { return client().y() == frame().top(); }))
        << "the window stands at " << text(client()) << " in a frame of " << frame().top() << " at the top";
    const QRect left = client();
    ASSERT_TRUE(xdisplay::waitFor([&] { return saved() == text(left); })) << "saved " << saved();
    EXPECT_EQ(window().geometry(), left);

    parts.reset();
    openFramed();
    EXPECT_EQ(client(), left);
    EXPECT_GE(client().y() - frame().top(), 0) << "title bar off the screen";
    EXPECT_EQ(window().geometry(), left);
}

TEST_F(Frame, SavedFrameIsTakenAsItWas) {
    settings->values[MainWindow::frameKey] = "150 180 900 600";
    openFramed();
    EXPECT_EQ(client(), QRect(150, 180, 900, 600));
}

TEST_F(Frame, FrameSavedOffTheScreenIsBroughtOntoIt) {
    struct Case {
        const char* name;
        const char* frame;
        QSize size;
    } cases[] = {
        {"beyond the right and bottom edges", "3000 2000 900 600", {900, 600}},
        {"above and left of the screen", "-2000 -900 900 600", {900, 600}},
        {"larger than the screen", "0 0 2400 1600", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        parts.reset();
        settings->values[MainWindow::frameKey] = c.frame;
        openFramed();
        const QRect whole = client().marginsAdded(frame());
        EXPECT_TRUE(screen().contains(whole)) << "window at " << text(whole);
        if (c.size.isValid()) {
            EXPECT_EQ(client().size(), c.size);
        }
    }
}

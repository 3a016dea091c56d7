// The window at twice the scale on a 1280 × 800 screen (640 × 400 points,
// less than the window's usual minimum): it opens on the screen, with or
// without a frame saved on a larger screen, and the window manager is never
// told a minimum size larger than the screen.

#include <QProcess>
#include <QRegularExpression>
#include <QScreen>

#include "WindowHarness.h"
#include "XDisplay.h"

using namespace windowtest;

namespace {

const bool localeSet = (test::useProgramLocale(), true);

// The minimum size the window gives the window manager (WM_NORMAL_HINTS),
// in the screen's pixels.
QSize hintedMinimum(WId window) {
    QProcess xprop;
    xprop.start("xprop", {"-id", QString::number(window), "WM_NORMAL_HINTS"});
    xprop.waitForFinished(10000);
    const auto shown = QString::fromUtf8(xprop.readAllStandardOutput());
    const auto match = QRegularExpression("minimum size: (\\d+) by (\\d+)").match(shown);
    return match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt()) : QSize();
}

struct ScaledCase {
    const char* name;
    const char* saved;  // nothing: no frame saved
};

void PrintTo(const ScaledCase& scaledCase, std::ostream* out) { *out << scaledCase.name; }

const ScaledCase scaledCases[] = {
    {"FirstStart", nullptr},
    {"FrameSavedOnALargerScreen", "300 200 1000 660"},
};

class ScaledFrame : public WindowTest, public ::testing::WithParamInterface<ScaledCase> {};

}  // namespace

TEST_P(ScaledFrame, SitsOnTheScreenAndNeedsNoMoreThanIt) {
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), QSize(640, 400)) << "not the scaled screen";
    if (GetParam().saved) settings->values[MainWindow::frameKey] = GetParam().saved;
    open();
    ASSERT_TRUE(windowtest::exposedInTime(window().windowHandle()));
    ASSERT_TRUE(xdisplay::waitFor([&] { return xdisplay::frameExtents(window().winId()).has_value(); }));

    const QRect screen(0, 0, 1280, 800);
    QRect whole;
    const bool onScreen = xdisplay::waitFor([&] {
        whole = xdisplay::clientRect(window().winId()).marginsAdded(*xdisplay::frameExtents(window().winId()));
        return screen.contains(whole);
    });
    EXPECT_TRUE(onScreen) << "window at " << whole.x() << "," << whole.y() << " " << whole.width() << "x"
                          << whole.height();
    const QSize minimum = hintedMinimum(window().winId());
    ASSERT_TRUE(minimum.isValid());
    EXPECT_LE(minimum.width(), screen.width());
    EXPECT_LE(minimum.height(), screen.height());
    const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
    EXPECT_LE(window().minimumSize().width(), room.width());
    EXPECT_LE(window().minimumSize().height(), room.height());
    // Nor does what the window holds.
    EXPECT_LE(window().minimumSizeHint().width(), room.width());
    EXPECT_LE(window().minimumSizeHint().height(), room.height());
}

INSTANTIATE_TEST_SUITE_P(OnDisplay, ScaledFrame, ::testing::ValuesIn(scaledCases),
                         [](const auto& info) { return std::string(info.param.name); });

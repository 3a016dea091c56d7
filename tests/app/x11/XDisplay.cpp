/*
 * Drives and inspects the X display with xdotool, xprop and xwininfo, while screen pictures come
 * straight from Qt. The helpers run through one function that keeps this process's event loop
 * turning until they end, and the queries then pick their values out of the printed text. Input
 * functions turn the loop 20 times more before they return, so that the windows can handle what
 * was sent. No state is kept between calls.
 */
#include "XDisplay.h"

#include "WindowHarness.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWidget>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

namespace xdisplay {

namespace {

// Runs a helper program to its end, the event loop turning meanwhile.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) return {};
    // Waits in slices of 10 ms, because the windows being driven may belong to this process and
    // could not answer events during one long wait.
    while (!process.waitForFinished(10)) {
        QCoreApplication::processEvents();
        // The events just handled may include the helper's end. waitForFinished then returns false
        // as it does on a timeout, so the state has to end the loop.
        if (process.state() == QProcess::NotRunning) break;
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // The clock is read after the condition, so a condition that came true during the last
        // wait still counts, and a zero deadline still gets one check.
        if (timer.elapsed() > deadline.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(5);
    }
    return true;
}

bool exposedAndActive(QWindow* window) {
    return windowtest::exposedInTime(window) && waitFor([&] { return window->isActive(); });
}

namespace {

// A click of a pointer button at a point of the screen. xdotool's
// "mousemove --sync" waits for the pointer to move, which it never does when
// it is there already: then the button is only clicked.
void clickButton(QPoint global, const char* button) {
    if (QCursor::pos() == global)
        run("xdotool", {"click", button});
    else
        run("xdotool", {"mousemove", "--sync", QString::number(global.x()), QString::number(global.y()), "click", button});
    // Let the server's events reach the windows.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

void click(QPoint global) { clickButton(global, "1"); }

void rightClick(QPoint global) { clickButton(global, "3"); }

void wheel(QPoint global, int steps) {
    if (QCursor::pos() != global)
        run("xdotool", {"mousemove", "--sync", QString::number(global.x()), QString::number(global.y())});
    // X reports wheel notches as clicks of button 4 (up) and 5 (down): 3 steps give three clicks
    // of 5, -2 give two clicks of 4, and 0 only moves the pointer.
    const QString button = steps > 0 ? "5" : "4";
    for (int i = 0; i < std::abs(steps); ++i) run("xdotool", {"click", button});
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QPoint centreOf(QQuickWidget* view, QQuickItem* item) {
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    return view->mapToGlobal(centre.toPoint());
}

QPoint centreOf(QWidget* widget) { return widget->mapToGlobal(widget->rect().center()); }

void key(const std::string& keys) {
    run("xdotool", {"key", QString::fromStdString(keys)});
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void type(const std::string& text) {
    run("xdotool", {"type", "--delay", "5", QString::fromStdString(text)});
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

WId transientFor(WId window) {
    const auto shown = run("xprop", {"-id", QString::number(window), "WM_TRANSIENT_FOR"});
    // xprop prints the id in hexadecimal; text without one, such as for a property that is not
    // set, gives 0.
    const auto match = QRegularExpression("window id # (0x[0-9a-fA-F]+)").match(shown);
    return match.hasMatch() ? match.captured(1).toULongLong(nullptr, 16) : 0;
}

QRect clientRect(WId window) {
    const auto shown = run("xwininfo", {"-id", QString::number(window)});
    // A label that is not found gives -1, so a failed xwininfo yields an invalid rectangle of
    // width and height -1.
    const auto number = [&](const char* label) {
        const auto match = QRegularExpression(QString(label) + ":\\s+(-?\\d+)").match(shown);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    return QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                 number("Height"));
}

std::optional<QMargins> frameExtents(WId window) {
    const auto shown = run("xprop", {"-id", QString::number(window), "_NET_FRAME_EXTENTS"});
    // The property lists left, right, top, bottom, but QMargins takes left, top, right, bottom: "=
    // 1, 2, 30, 4" becomes QMargins(1, 30, 2, 4).
    const auto match = QRegularExpression("= (\\d+), (\\d+), (\\d+), (\\d+)").match(shown);
    if (!match.hasMatch()) return std::nullopt;
    // left, right, top, bottom
    return QMargins(match.captured(1).toInt(), match.captured(3).toInt(), match.captured(2).toInt(),
                    match.captured(4).toInt());
}

QImage grab(QRect area) {
    auto* screen = QGuiApplication::primaryScreen();
    // Window 0 stands for the whole screen, so other windows lying over the area are in the
    // picture too.
    return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

QRect screenRect(QWindow* window) { return clientRect(window->winId()); }

}  // namespace xdisplay

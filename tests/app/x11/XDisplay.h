#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <QImage>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>
#include <QWindow>

class QQuickItem;
class QQuickWidget;

// What a person does and sees on the X display: pointer clicks and key
// presses made by the X server's test extension (they reach the windows as
// any user's input does, through the window manager and Qt's modality
// checks), window properties read with xprop, and pictures of the screen.
namespace xdisplay {

// Runs the event loop until `done` holds or the deadline passes; tells
// whether it holds.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::seconds(5));

// Waits until the window is exposed and then active (it has the keyboard);
// tells whether both came in time.
bool exposedAndActive(QWindow* window);

// A left click at a point of the screen.
void click(QPoint global);
// A right click there.
void rightClick(QPoint global);

// Turns the wheel over a point of the screen: `steps` notches, down when
// positive, up when negative.
void wheel(QPoint global, int steps);
// The centre of an item of a QML view, on the screen.
QPoint centreOf(QQuickWidget* view, QQuickItem* item);
QPoint centreOf(QWidget* widget);
// Keys as xdotool names them ("ctrl+3", "Escape"), sent to the window that
// has the keyboard focus.
void key(const std::string& keys);
// Text typed one character after the other into the window that has the
// keyboard focus.
void type(const std::string& text);

// The window an X window is transient for (WM_TRANSIENT_FOR), 0 for none.
WId transientFor(WId window);

// A window's own rectangle on the screen, as the X server has it
// (xwininfo), inside any frame the window manager drew around it.
QRect clientRect(WId window);
// The frame the window manager draws around a window (_NET_FRAME_EXTENTS);
// nothing before it has framed the window.
std::optional<QMargins> frameExtents(WId window);

// The screen's pixels in a rectangle of screen coordinates.
QImage grab(QRect area);

// The rectangle of a window on the screen, without its frame, as the X
// server has it (Qt's own idea of it can lag behind or be wrong).
QRect screenRect(QWindow* window);

}  // namespace xdisplay

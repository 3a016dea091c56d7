#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

// Keeps the keyboard with a modal window. A click on a window that a modal
// sheet or panel blocks gives that window the focus on X (Qt hands the
// focus on to the modal window only when it is application-modal), so the
// sheet would stay on top without hearing a key. Whenever the focus lands
// on a blocked window, the window that blocks it is activated again.
class ModalFocus final : public QObject {
    Q_OBJECT
public:
    explicit ModalFocus(QObject* parent = nullptr);

    // The shown modal window that blocks `window`, or none: an
    // application-modal window blocks every window that is not its own
    // transient; a window-modal one blocks the windows it stands over
    // (its parents and transient parents, however far up).
    static QWindow* blockerOf(QWindow* window);

private:
    void focusChanged(QWindow* focused);
    QPointer<QWindow> pending_;
};

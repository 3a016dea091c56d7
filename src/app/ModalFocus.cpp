#include "app/ModalFocus.h"

#include <QGuiApplication>
#include <QTimer>

namespace {

QWindow* above(QWindow* window) { return window->parent() ? window->parent() : window->transientParent(); }

// Whether `window` is `top` or stands over it through parents and transient
// parents.
bool standsOver(QWindow* window, QWindow* top) {
    for (QWindow* at = window; at; at = above(at))
        if (at == top) return true;
    return false;
}

// Qt's rule: a window-modal window blocks every window whose line of
// parents meets its own, but not its own transients.
bool blocks(QWindow* modal, QWindow* window) {
    if (!modal->isVisible() || standsOver(window, modal)) return false;
    switch (modal->modality()) {
    case Qt::ApplicationModal: return true;
    case Qt::WindowModal:
        for (QWindow* at = window; at; at = above(at))
            if (standsOver(modal, at)) return true;
        return false;
    case Qt::NonModal: break;
    }
    return false;
}

}  // namespace

ModalFocus::ModalFocus(QObject* parent) : QObject(parent) {
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &ModalFocus::focusChanged);
}

QWindow* ModalFocus::blockerOf(QWindow* window) {
    if (!window) return nullptr;
    // The modal window shown last stands on top of the others.
    if (QWindow* modal = QGuiApplication::modalWindow(); modal && blocks(modal, window)) return modal;
    for (QWindow* modal : QGuiApplication::topLevelWindows())
        if (modal->modality() != Qt::NonModal && blocks(modal, window)) return modal;
    return nullptr;
}

void ModalFocus::focusChanged(QWindow* focused) {
    QWindow* modal = blockerOf(focused);
    if (!modal) return;
    // On the next turn of the event loop, once the window manager's own
    // handling of the click has reached Qt.
    pending_ = modal;
    QTimer::singleShot(0, this, [this] {
        if (pending_ && pending_->isVisible()) pending_->requestActivate();
    });
}

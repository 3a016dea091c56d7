#include "app/ToolbarKeys.h"

#include <QKeyEvent>

namespace {

// Return or Enter with no modifier but the keypad's.
bool isReturn(const QKeyEvent* key) {
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace

void ToolbarKeys::take(QToolButton* button) {
    button->setFocusPolicy(Qt::TabFocus);
    button->installEventFilter(this);
    buttons_.emplace_back(button);
}

std::vector<QToolButton*> ToolbarKeys::buttons() const {
    std::vector<QToolButton*> alive;
    for (const auto& button : buttons_)
        if (button) alive.push_back(button);
    return alive;
}

bool ToolbarKeys::eventFilter(QObject* watched, QEvent* event) {
    auto* button = qobject_cast<QToolButton*>(watched);
    if (!button) return false;
    if (event->type() == QEvent::ShortcutOverride && isReturn(static_cast<QKeyEvent*>(event))) {
        // Claimed before the window's Return shortcut sees it.
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress && isReturn(static_cast<QKeyEvent*>(event))) {
        // As Space presses it: a plain button clicks, a menu button opens
        // its menu on being pressed.
        if (button->isEnabled() && !static_cast<QKeyEvent*>(event)->isAutoRepeat()) button->animateClick();
        return true;
    }
    return false;
}

#include "app/FocusChain.h"

#include <algorithm>

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

QQuickItem* root(QQuickWidget* view) { return view && view->quickWindow() ? view->quickWindow()->contentItem() : nullptr; }

// The first (or last) item of a view's chain that takes the keyboard; none
// when nothing in it does. The last is found by going forward round the
// chain: going back from the view's root does not reach it.
QQuickItem* end(QQuickWidget* view, bool first) {
    QQuickItem* top = root(view);
    if (!top) return nullptr;
    QQuickItem* start = top->nextItemInFocusChain(true);
    if (!start || start == top) return nullptr;
    if (first) return start;
    QQuickItem* last = start;
    for (int guard = 0; guard < 100000; ++guard) {
        QQuickItem* next = last->nextItemInFocusChain(true);
        if (!next || next == start || next == top) break;
        last = next;
    }
    return last;
}

// Whether a person could reach the widget now: enabled, and some of it
// shown (a splitter moves a pane it collapsed out of its sight).
bool reachable(const QWidget* widget) {
    return widget && widget->isVisible() && widget->isEnabled() && !widget->visibleRegion().isEmpty();
}

// Whether the keyboard stops at this end of `from` rather than going on
// inside it.
bool atEnd(QWidget* from, bool forward) {
    auto* view = qobject_cast<QQuickWidget*>(from);
    if (!view) return true;  // a plain widget is a stop of one
    if (!view->quickWindow()) return false;
    QQuickItem* focused = view->quickWindow()->activeFocusItem();
    if (!focused || focused == root(view)) return false;  // the first Tab goes into the view
    // Only where the next step would turn round to the view's other end.
    return focused->nextItemInFocusChain(forward) == end(view, forward);
}

}  // namespace

FocusChain::FocusChain(std::vector<QWidget*> stops, QObject* parent) : QObject(parent) {
    for (auto* stop : stops) {
        stops_.emplace_back(stop);
        stop->installEventFilter(this);
    }
}

bool FocusChain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const bool backtab = key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
    if (key->key() != Qt::Key_Tab && !backtab) return false;
    return moveOn(qobject_cast<QWidget*>(watched), !backtab);
}

// Hands the keyboard to the next stop that takes it when the focus is at
// the end of this one; false leaves the key to the widget.
bool FocusChain::moveOn(QWidget* from, bool forward) {
    if (!from || !atEnd(from, forward)) return false;
    const auto at = std::find(stops_.begin(), stops_.end(), from);
    if (at == stops_.end()) return false;
    const auto count = static_cast<std::ptrdiff_t>(stops_.size());
    for (std::ptrdiff_t step = 1; step < count; ++step) {
        const auto index = ((at - stops_.begin()) + (forward ? step : -step) + count) % count;
        if (enter(stops_[static_cast<std::size_t>(index)], forward)) return true;
    }
    return false;
}

// Gives the keyboard to a stop, at its first control going forward and at
// its last going back; false when it cannot take it.
bool FocusChain::enter(QWidget* stop, bool forward) {
    if (!reachable(stop)) return false;
    const auto reason = forward ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    auto* view = qobject_cast<QQuickWidget*>(stop);
    if (!view) {
        if (!(stop->focusPolicy() & Qt::TabFocus)) return false;
        stop->setFocus(reason);
        return true;
    }
    QQuickItem* target = end(view, forward);
    if (!target) return false;
    view->setFocus(reason);
    target->forceActiveFocus(reason);
    return true;
}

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

}  // namespace

FocusChain::FocusChain(std::vector<QQuickWidget*> views, QObject* parent) : QObject(parent) {
    for (auto* view : views) {
        views_.emplace_back(view);
        view->installEventFilter(this);
    }
}

bool FocusChain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const bool backtab = key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
    if (key->key() != Qt::Key_Tab && !backtab) return false;
    return moveOn(qobject_cast<QQuickWidget*>(watched), !backtab);
}

// Hands the keyboard to the next view when the focus is at the end of this
// one's chain; false leaves the key to the view.
bool FocusChain::moveOn(QQuickWidget* from, bool forward) {
    if (!from || !from->quickWindow()) return false;
    QQuickItem* focused = from->quickWindow()->activeFocusItem();
    if (!focused || focused == root(from)) return false;  // the first Tab goes into the view
    // Only where the next step would turn round to the view's other end.
    if (focused->nextItemInFocusChain(forward) != end(from, forward)) return false;
    const auto at = std::find(views_.begin(), views_.end(), from);
    if (at == views_.end()) return false;
    const auto count = static_cast<std::ptrdiff_t>(views_.size());
    for (std::ptrdiff_t step = 1; step < count; ++step) {
        const auto index = ((at - views_.begin()) + (forward ? step : -step) + count) % count;
        QQuickWidget* view = views_[static_cast<std::size_t>(index)];
        QQuickItem* target = end(view, forward);
        if (!target) continue;
        view->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        target->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return false;
}

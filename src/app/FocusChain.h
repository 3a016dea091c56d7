#pragma once

#include <vector>

#include <QObject>
#include <QPointer>
#include <QQuickWidget>

// Tab and Shift+Tab run through the window's QML views as one chain, in the
// order given (the sidebar, then the content): past the last control of one
// view the keyboard goes on to the first control of the next, and back from
// the first to the last of the one before, instead of turning round inside
// one view. A view without a control that takes the keyboard is passed over.
class FocusChain final : public QObject {
    Q_OBJECT
public:
    FocusChain(std::vector<QQuickWidget*> views, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool moveOn(QQuickWidget* from, bool forward);
    std::vector<QPointer<QQuickWidget>> views_;
};

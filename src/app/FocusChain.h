#pragma once

#include <vector>

#include <QObject>
#include <QPointer>
#include <QQuickWidget>

// Tab and Shift+Tab run through the window as one chain, in the order of
// the stops given (the toolbar's buttons, the sidebar, then the content),
// round from the last to the first. A plain widget is one stop; a QML view
// is a chain of its own controls: past its last control the keyboard goes
// on to the next stop, and back from its first to the stop before, instead
// of turning round inside the view. A stop that cannot take the keyboard
// now (hidden, disabled, out of sight, or a view without a control that
// takes it) is passed over.
class FocusChain final : public QObject {
    Q_OBJECT
public:
    FocusChain(std::vector<QWidget*> stops, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool moveOn(QWidget* from, bool forward);
    bool enter(QWidget* stop, bool forward);
    std::vector<QPointer<QWidget>> stops_;
};

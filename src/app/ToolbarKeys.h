#pragma once

#include <vector>

#include <QObject>
#include <QPointer>
#include <QToolButton>

// The toolbar's buttons by keyboard. Each button taken here is reached by
// Tab (not by a click, which leaves the keyboard where it was), draws its
// focus as the style does, and is pressed by Space or Return while it has
// the focus: a plain button runs its action, a button with a menu opens it
// (its items then follow the arrow keys and Return). Return goes to the
// focused button rather than to the window's default action.
class ToolbarKeys final : public QObject {
    Q_OBJECT
public:
    explicit ToolbarKeys(QObject* parent = nullptr) : QObject(parent) {}

    // Takes `button` into the keyboard's reach; the buttons are kept in the
    // order taken, which is the order Tab visits them.
    void take(QToolButton* button);
    // The buttons taken that still exist, in order.
    std::vector<QToolButton*> buttons() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<QPointer<QToolButton>> buttons_;
};

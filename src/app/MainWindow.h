#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include "model/KelvaneModel.h"
#include "model/ViewText.h"

class QAction;
class QMenu;
class QQmlEngine;
class QQuickWidget;
class QSplitter;
class QToolButton;
class ToolbarKeys;

// The guarded quit: with nothing running the application ends at once;
// while a job runs the user is asked, and "Stop and Quit" stops the job and
// waits, polling every 0.2 s, until the job has ended or 30 s have passed.
class QuitGuard final : public QObject {
    Q_OBJECT
public:
    // `ask` puts the question and tells whether the user chose to stop.
    QuitGuard(KelvaneModel& model, std::function<bool()> ask, QObject* parent = nullptr);

    // Asks to quit; true when the application may end now. When it answers
    // false, `quit` may still be emitted later (the wait after a stop).
    bool request();
    // One tick of the wait; the timer calls it every 0.2 s.
    void tick();
    bool waiting() const { return timer_.isActive(); }

    // Asks the user the quit question, modally; true for "Stop and Quit".
    static bool askUser(QWidget* parent);

signals:
    void quit();

private:
    KelvaneModel& model_;
    std::function<bool()> ask_;
    QTimer timer_;
    double waited_ = 0;
};

// The one window: the main menu, the fixed toolbar with the Songs Folder
// menu, and the split view whose sidebar and content are QML views sharing
// one engine. Keeps its chrome (title, folder menu, enabled states) in step
// with the model on every change the model announces.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    // `engine` is the shared QML engine, where the views see the model's
    // adapter; `guard` decides closing and quitting; of the model's ports
    // the window uses the settings (its frame), the recent documents (File >
    // Open Recent) and the dialogs (the About box).
    MainWindow(KelvaneModel& model, QQmlEngine& engine, QuitGuard& guard, const ModelEnvironment& ports);
    ~MainWindow() override;

    // Brings the chrome up to date now (it is also done one event-loop turn
    // after each model change).
    void syncChrome();

    // For the tests.
    QAction* action(const QString& name) const;
    QMenu* folderMenu() const;
    QToolButton* folderButton() const { return folderButton_; }
    // The toolbar's buttons in the order Tab reaches them.
    std::vector<QToolButton*> toolbarButtons() const;
    QSplitter* splitter() const { return splitter_; }
    QQuickWidget* sidebarView() const { return sidebar_; }
    QQuickWidget* contentView() const { return content_; }
    const std::string& chromeKey() const { return chromeKey_; }

    // The frame saved under "KelvaneMain": "x y width height" of the
    // window's content (inside the window manager's frame), as the window
    // gives it back.
    static constexpr const char* frameKey = "NSWindow Frame KelvaneMain";

    // The content rectangle `wanted`, moved and shrunk as little as it
    // takes for the window with its frame (`frame` around the content) to
    // lie inside the screen area `area`; never smaller than `minimum` as far
    // as the area allows.
    static QRect fitFrame(QRect wanted, QRect area, QMargins frame, QSize minimum);

signals:
    void quitApproved();
    // The native window the views' sheets stand over, each time Qt makes
    // it (the first time while the window is built).
    void windowHandleChanged(QWindow* handle);
    // A mouse button went down in the window outside the content view (on
    // the sidebar, the toolbar): the content's open menus close, which a
    // press outside the view never reaches.
    void pressedOutsideContent();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildMenus();
    void buildApplicationMenu(QMenu* app);
    void buildFileMenu(QMenu* file);
    void buildViewMenu(QMenu* view);
    void buildWindowMenu(QMenu* window);
    void showAbout();
    void fillRecentMenu(QMenu* recent);
    void buildToolbar();
    void buildSplit(QQmlEngine& engine);
    void publishWindowHandle();
    void restoreFrame();
    void saveFrame();
    void keepOnScreen();
    void fitMinimum(QSize room);
    void rebuildFolderMenu(const std::vector<ViewText::MenuEntry>& menu);
    void validate();
    void scheduleSync();
    void sendKey(int key, Qt::KeyboardModifiers modifiers);
    QAction* add(QMenu* menu, const QString& name, std::string_view title, const QKeySequence& key,
                 std::function<void()> run);

    KelvaneModel& model_;
    QuitGuard& guard_;
    std::shared_ptr<ModelPorts::Settings> settings_;
    std::shared_ptr<ModelPorts::RecentDocuments> recent_;
    std::shared_ptr<ModelPorts::Dialogs> dialogs_;
    std::map<QString, QAction*> actions_;
    QMenu* folderMenu_ = nullptr;
    QToolButton* folderButton_ = nullptr;
    ToolbarKeys* toolbarKeys_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QQuickWidget* sidebar_ = nullptr;
    QQuickWidget* content_ = nullptr;
    std::string chromeKey_;
    bool syncPending_ = false;
    bool closing_ = false;
    QTimer frameTimer_;
    // The window manager has framed the window and the frame was checked.
    bool framed_ = false;
    int lastSidebarWidth_ = 220;
};

/*
 * Builds the shell around two QML views: menus, toolbar, splitter, window geometry and the guarded
 * way out. Menu and toolbar actions call the model, and the model's observer leads back through
 * scheduleSync() and syncChrome() to validate(), which sets the enabled and checked states. The
 * actions are shared through a map by name, so the menus have to be built before the toolbar, and
 * both before the first validate(). The saved rectangle is restored before the window is shown,
 * fitted again once its frame is known, and written back after moves and resizes. Closing and
 * quitting both ask QuitGuard first and end in quitApproved.
 */
#include "app/MainWindow.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>
#include <QScreen>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include "app/QtText.h"
#include "app/ToolbarKeys.h"
#include "core/BuildSettings.h"
#include "model/ViewText.h"
#include "views/Views.h"

namespace {

QIcon symbol(const QString& name) { return QIcon(Views::symbolPath(name)); }

const ViewText::ShellWords& words() { return ViewText::shellWords(); }

// The smallest window, and the smallest content area beside the sidebar in
// it, where the screen has the room.
constexpr QSize smallestWindow(800, 540);
constexpr QSize smallestContent(560, 480);

}  // namespace

// ---- quitting ----

QuitGuard::QuitGuard(KelvaneModel& model, std::function<bool()> ask, QObject* parent)
    : QObject(parent), model_(model), ask_(std::move(ask)) {
    // This interval and the 0.2 that tick() adds are the same length of time in two units; change
    // them together, or the 30 s limit drifts.
    timer_.setInterval(200);
    connect(&timer_, &QTimer::timeout, this, &QuitGuard::tick);
}

// Has three outcomes: true at once when the model is idle, false with nothing started when the
// user declines, and false with the timer running when the user agrees. In the last case the
// caller must stay alive and wait for `quit`, so a false result alone does not mean the quit was
// refused.
bool QuitGuard::request() {
    if (timer_.isActive()) return false;  // already stopping; the wait ends it
    if (!model_.busy()) return true;
    if (!ask_()) return false;
    // The model may have no token to give, so it is tested first. Cancelling only requests the
    // stop; the job counts as ended when busy() turns false, which tick() looks for.
    if (const auto& token = model_.cancel()) token->cancel();
    waited_ = 0;
    timer_.start();
    return false;
}

// Ends the wait on whichever comes first: the model is idle, or about 150 ticks of 0.2 s have
// added up to 30 s. In the second case `quit` goes out although the model is still busy, so a
// receiver cannot take it as proof that the job has ended.
void QuitGuard::tick() {
    waited_ += 0.2;
    if (model_.busy() && waited_ < 30) return;
    // Stopped before the signal goes out, so waiting() is already false for its receivers and no
    // second tick can emit it again.
    timer_.stop();
    emit quit();
}

bool QuitGuard::askUser(QWidget* parent) {
    QMessageBox box(parent);
    box.setWindowModality(Qt::ApplicationModal);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(qtText(words().panelTitle));
    // Plain text keeps Qt from guessing that a message is rich text and reading its characters as
    // markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(qtText(ViewText::quitTitle));
    box.setInformativeText(qtText(ViewText::quitText));
    auto* stop = box.addButton(qtText(ViewText::quitStop), QMessageBox::AcceptRole);
    auto* cancel = box.addButton(qtText(ViewText::quitCancel), QMessageBox::RejectRole);
    box.setDefaultButton(stop);
    // Escape, or closing the box, counts as the cancel button, so only an explicit press of the
    // stop button (or Return, its default) makes this return true.
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == stop;
}

// ---- the window ----

MainWindow::MainWindow(KelvaneModel& model, QQmlEngine& engine, QuitGuard& guard, const ModelEnvironment& ports)
    : model_(model), guard_(guard), settings_(ports.settings), recent_(ports.recent), dialogs_(ports.dialogs) {
    // The order matters. The toolbar's sidebar button connects to an action made by buildMenus(),
    // restoreFrame() reaches the splitter and both views through fitMinimum(), and syncChrome()
    // needs the folder menu and button of the toolbar.
    setWindowTitle(qtText(words().panelTitle));
    setUnifiedTitleAndToolBarOnMac(true);
    buildMenus();
    buildToolbar();
    buildSplit(engine);
    setMinimumSize(smallestWindow);
    restoreFrame();

    frameTimer_.setSingleShot(true);
    frameTimer_.setInterval(400);
    connect(&frameTimer_, &QTimer::timeout, this, &MainWindow::saveFrame);
    connect(&guard_, &QuitGuard::quit, this, &MainWindow::quitApproved);

    // The window does not take this observer back when it is destroyed, so the callback holds a
    // QPointer, which turns null by then, rather than a bare `this`.
    model_.addObserver([window = QPointer<MainWindow>(this)](KelvaneModel::Field) {
        if (window) window->scheduleSync();
    });
    syncChrome();
}

MainWindow::~MainWindow() = default;

// Makes a menu action and files it under `name`, the key by which validate(), buildToolbar() and
// action() find it again. Names must be unique: a second action with the same name would replace
// the first in the map. An empty `run` leaves the action unconnected, and an empty `key` leaves it
// without a shortcut.
QAction* MainWindow::add(QMenu* menu, const QString& name, std::string_view title, const QKeySequence& key,
                         std::function<void()> run) {
    auto* action = menu->addAction(qtText(title));
    action->setObjectName(name);
    if (!key.isEmpty()) action->setShortcut(key);
    // Application-wide, so a shortcut also works while another window of the application is the
    // active one.
    action->setShortcutContext(Qt::ApplicationShortcut);
    if (run) connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    actions_[name] = action;
    return action;
}

void MainWindow::buildMenus() {
    auto* bar = menuBar();
    buildApplicationMenu(bar->addMenu(qtText(words().appMenu)));
    auto* file = bar->addMenu(qtText(words().fileMenu));
    buildFileMenu(file);
    auto* edit = bar->addMenu(qtText(words().editMenu));
    // Copy and Select All own their shortcuts as menu actions, so the focused widget would not get
    // those keys by itself; sendKey() passes them on.
    add(edit, "copy", words().copy, QKeySequence("Ctrl+C"), [this] { sendKey(Qt::Key_C, Qt::ControlModifier); });
    add(edit, "selectAll", words().selectAll, QKeySequence("Ctrl+A"), [this] { sendKey(Qt::Key_A, Qt::ControlModifier); });
    auto* view = bar->addMenu(qtText(words().viewMenu));
    buildViewMenu(view);
    buildWindowMenu(bar->addMenu(qtText(words().windowMenu)));
    auto* help = bar->addMenu(qtText(words().helpMenu));
    add(help, "help", words().help, QKeySequence("Ctrl+?"), [this] { model_.setShowHelp(true); });

    // Only these two menus hold items whose state validate() sets. Doing it as they open covers
    // anything that changed since the last sync.
    for (auto* menu : {file, view}) connect(menu, &QMenu::aboutToShow, this, &MainWindow::validate);
}

void MainWindow::buildApplicationMenu(QMenu* app) {
    add(app, "about", words().about, {}, [this] { showAbout(); });
    app->addSeparator();
    add(app, "hide", words().hide, QKeySequence("Ctrl+H"), [this] { showMinimized(); });
    add(app, "hideOthers", words().hideOthers, QKeySequence("Alt+Ctrl+H"), {});
    add(app, "showAll", words().showAll, {}, [this] { showNormal(); raise(); activateWindow(); });
    app->addSeparator();
    add(app, "quit", words().quit, QKeySequence("Ctrl+Q"), [this] {
        if (guard_.request()) emit quitApproved();
    });
}

// The About box, an alert like any other (the tests answer it): the name,
// the version under it as the platform's about panel shows it, and the
// credits.
void MainWindow::showAbout() {
    // Without a dialogs port there is nothing to show the box with, and the command does nothing.
    if (!dialogs_) return;
    ModelPorts::Alert about;
    about.style = ModelPorts::Alert::Style::informational;
    about.title = std::string(words().about);
    about.symbol = "shippingbox";
    about.messageText = std::string(words().aboutName);
    about.informativeText = ViewText::aboutVersion(BuildSettings::version) + "\n\n" + std::string(words().aboutCredits);
    dialogs_->alert(about, {});
}

void MainWindow::buildFileMenu(QMenu* file) {
    add(file, "openPack", words().openPack, QKeySequence("Ctrl+O"), [this] { model_.chooseFile(); });
    auto* recent = file->addMenu(qtText(words().openRecent));
    recent->setObjectName("openRecent");
    connect(recent, &QMenu::aboutToShow, this, [this, recent] { fillRecentMenu(recent); });
    file->addSeparator();
    add(file, "chooseSongsFolder", words().chooseSongsFolder, QKeySequence("Shift+Ctrl+O"),
        [this] { model_.chooseSongsFolder(); });
    add(file, "openSongsFolder", words().showSongsFolder, {}, [this] { model_.openSongsFolder(); });
    file->addSeparator();
    add(file, "close", words().closeWindow, QKeySequence("Ctrl+W"), [this] { close(); });
}

// The recent documents, newest first, then "Clear Menu".
void MainWindow::fillRecentMenu(QMenu* recent) {
    // Filled anew each time the menu opens, so the list is read fresh from the port. Clearing also
    // deletes the actions of the last opening, which the menu owns, and their connections with
    // them.
    recent->clear();
    const auto documents = recent_ ? recent_->list() : std::vector<std::filesystem::path>();
    for (const auto& path : documents) {
        auto* item = recent->addAction(QString::fromStdString(path.filename()));
        item->setToolTip(QString::fromStdString(path.string()));
        // The path is captured by value, because the list it comes from is gone when the item is
        // chosen.
        connect(item, &QAction::triggered, this, [this, path] { model_.openPack(path); });
    }
    if (!documents.empty()) recent->addSeparator();
    auto* clear = recent->addAction(qtText(words().clearRecent));
    connect(clear, &QAction::triggered, this, [this] {
        if (recent_) recent_->clear();
    });
}

void MainWindow::buildViewMenu(QMenu* view) {
    // The three tab items form no exclusive group. A click toggles only the clicked one, and
    // validate() sets all three check marks from the model's current tab.
    add(view, "showAdd", words().showAdd, QKeySequence("Ctrl+1"), [this] { model_.showTab(KelvaneModel::Tab::add); })
        ->setCheckable(true);
    add(view, "showOnline", words().showOnline, QKeySequence("Ctrl+2"),
        [this] { model_.showTab(KelvaneModel::Tab::online); })
        ->setCheckable(true);
    add(view, "showLibrary", words().showLibrary, QKeySequence("Ctrl+3"),
        [this] { model_.showTab(KelvaneModel::Tab::library); })
        ->setCheckable(true);
    view->addSeparator();
    add(view, "refresh", words().refresh, QKeySequence("Ctrl+R"), [this] { model_.refresh(); });
    view->addSeparator();
    // On macOS Qt reads Ctrl as Command and Meta as Control, so this is Control+Command+S there.
    add(view, "toggleSidebar", words().showSidebar, QKeySequence("Meta+Ctrl+S"), [this] {
        auto sizes = splitter_->sizes();
        if (sizes.size() != 2) return;
        const int total = sizes[0] + sizes[1];
        // The sidebar counts as hidden when its width is 0. From {220, 780} the first use
        // remembers 220 and sets {0, 1000}; the next finds 0 and sets {220, 780} again. Dragging
        // the sidebar shut does not pass here, so it then reopens at the width remembered earlier,
        // 220 at the start.
        if (sizes[0] > 0) {
            lastSidebarWidth_ = sizes[0];
            splitter_->setSizes({0, total});
        } else {
            splitter_->setSizes({lastSidebarWidth_, total - lastSidebarWidth_});
        }
    });
}

void MainWindow::buildWindowMenu(QMenu* window) {
    add(window, "minimize", words().minimize, QKeySequence("Ctrl+M"), [this] { showMinimized(); });
    add(window, "zoom", words().zoom, {}, [this] { isMaximized() ? showNormal() : showMaximized(); });
    window->addSeparator();
    add(window, "front", words().bringAllToFront, {}, [this] { showNormal(); raise(); activateWindow(); });
}

void MainWindow::buildToolbar() {
    auto* toolbar = addToolBar(qtText(words().toolbar));
    toolbar->setObjectName("KelvaneToolbar");
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    // Together with the blocked context menu this leaves the user no standard Qt way to hide the
    // toolbar.
    toolbar->toggleViewAction()->setEnabled(false);
    toolbar->setIconSize(QSize(18, 18));

    auto* sidebar = toolbar->addAction(symbol("sidebar.left"), qtText(words().toggleSidebar));
    sidebar->setObjectName("toolbarSidebar");
    // Triggers the menu action instead of repeating its work, so both share one toggle and one
    // remembered width. The action must already be in the map: operator[] would otherwise insert a
    // null pointer.
    connect(sidebar, &QAction::triggered, actions_["toggleSidebar"], &QAction::trigger);
    actions_["toolbarSidebar"] = sidebar;

    // An empty widget that takes all spare width, pushing the items added after it to the far end.
    auto* space = new QWidget(toolbar);
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(space);

    folderMenu_ = new QMenu(qtText(words().songsFolder), this);
    folderMenu_->setObjectName("songsFolderMenu");
    folderMenu_->setToolTipsVisible(true);
    folderButton_ = new QToolButton(toolbar);
    folderButton_->setObjectName("songsFolder");
    folderButton_->setIcon(symbol("folder"));
    folderButton_->setText(qtText(words().songsFolder));
    folderButton_->setAccessibleName(qtText(words().songsFolder));
    folderButton_->setToolTip(qtText(words().songsFolderTip));
    folderButton_->setMenu(folderMenu_);
    folderButton_->setPopupMode(QToolButton::InstantPopup);
    folderButton_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolbar->addWidget(folderButton_);

    auto* refresh = toolbar->addAction(symbol("arrow.clockwise"), qtText(words().refreshItem));
    refresh->setObjectName("toolbarRefresh");
    refresh->setToolTip(qtText(words().refreshTip));
    connect(refresh, &QAction::triggered, this, [this] { model_.refresh(); });
    actions_["toolbarRefresh"] = refresh;

    auto* addPack = toolbar->addAction(symbol("plus"), qtText(words().addPack));
    addPack->setObjectName("toolbarAdd");
    addPack->setToolTip(qtText(words().addPackTip));
    connect(addPack, &QAction::triggered, this, [this] { model_.chooseFile(); });
    actions_["toolbarAdd"] = addPack;

    // Tab reaches the buttons in the order they read, before the sidebar
    // and the content.
    toolbarKeys_ = new ToolbarKeys(toolbar);
    toolbarKeys_->take(qobject_cast<QToolButton*>(toolbar->widgetForAction(sidebar)));
    toolbarKeys_->take(folderButton_);
    toolbarKeys_->take(qobject_cast<QToolButton*>(toolbar->widgetForAction(refresh)));
    toolbarKeys_->take(qobject_cast<QToolButton*>(toolbar->widgetForAction(addPack)));
}

std::vector<QToolButton*> MainWindow::toolbarButtons() const { return toolbarKeys_->buttons(); }

void MainWindow::buildSplit(QQmlEngine& engine) {
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setObjectName("split");
    // Turned off as the default for all panes, then allowed again below for pane 0 only: the
    // sidebar can be dragged shut, the content cannot.
    splitter_->setChildrenCollapsible(false);

    auto makeView = [&](const char* name, const QUrl& source) {
        auto* view = new QQuickWidget(&engine, splitter_);
        view->setObjectName(name);
        view->setResizeMode(QQuickWidget::SizeRootObjectToView);
        view->setSource(source);
        return view;
    };
    sidebar_ = makeView("sidebar", Views::source("SidebarView.qml"));
    content_ = makeView("content", Views::source("DetailView.qml"));
    // Dragged by the user, the sidebar is either between 200 and 300 wide or collapsed to 0.
    sidebar_->setMinimumWidth(200);
    sidebar_->setMaximumWidth(300);
    content_->setMinimumSize(smallestContent);
    splitter_->addWidget(sidebar_);
    splitter_->addWidget(content_);
    splitter_->setCollapsible(0, true);
    splitter_->setCollapsible(1, false);
    // With factors 0 and 1, a change of the window's width goes to the content while the sidebar
    // keeps its own.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({220, 780});
    setCentralWidget(splitter_);
    // The keyboard starts in the content, where Return is its default
    // button's, not on the first button Tab reaches.
    content_->setFocus(Qt::OtherFocusReason);

    // Return and Escape, wherever the focus is in the window, are passed on
    // to the content, which routes them (a toolbar button that has the
    // keyboard takes Return itself).
    auto shortcut = [this](const QList<QKeySequence>& keys, ViewText::Key key) {
        // The action sits in no menu, so it has to be added to the window itself for its shortcut
        // to be active.
        auto* action = new QAction(this);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [this, key] {
            // There is no root object when the QML source did not load, and the key is then
            // dropped. The key travels as an int in a QVariant, since parameters of an untyped QML
            // function are QVariants to the meta-object call.
            if (auto* root = content_->rootObject())
                QMetaObject::invokeMethod(root, "pressKey", Q_ARG(QVariant, QVariant(static_cast<int>(key))));
        });
        addAction(action);
    };
    shortcut({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}, ViewText::Key::enter);
    shortcut({QKeySequence(Qt::Key_Escape)}, ViewText::Key::escape);
    publishWindowHandle();
}

// The sheets of the views are windows of their own over this one, so the
// views need its native window. Qt makes that window anew when a widget
// that draws through the scene graph joins it, so the handle is taken once
// the split is built and handed over again whenever it changes.
void MainWindow::publishWindowHandle() {
    // Called for its side effect: asking for the id makes Qt create the native window, without
    // which windowHandle() could still be null.
    winId();
    if (auto* handle = windowHandle()) {
        handle->installEventFilter(this);
        // This runs again on each WinIdChange, perhaps with the same handle. The unique connection
        // keeps keepOnScreen() from being called twice per screen change, and Qt does not install
        // the same event filter twice.
        connect(handle, &QWindow::screenChanged, this, &MainWindow::keepOnScreen, Qt::UniqueConnection);
    }
    emit windowHandleChanged(windowHandle());
}

// A press outside the content view is told (see pressedOutsideContent).
// The frame's size is known once the window manager has framed the window,
// by its first exposure: the window is then kept on its screen with it.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && watched == windowHandle()) {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        // A null child means the press hit the window's own surface, which also counts as outside.
        // The press itself is not consumed: the event still goes to the base class and on to its
        // widget.
        if (QWidget* under = childAt(at); !under || (under != content_ && !content_->isAncestorOf(under)))
            emit pressedOutsideContent();
    }
    // Expose events also arrive when a window stops being exposed, hence the isExposed() test.
    // `framed_` limits this to the first real exposure, so later ones do not move a window the
    // user has placed.
    if (event->type() == QEvent::Expose && watched == windowHandle() && !framed_ && windowHandle()->isExposed()) {
        framed_ = true;
        keepOnScreen();
    }
    return QMainWindow::eventFilter(watched, event);
}

bool MainWindow::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    // The id can change before the split exists, while the menus or toolbar are built;
    // buildSplit() publishes the handle itself at its end.
    if (event->type() == QEvent::WinIdChange && splitter_) publishWindowHandle();
    return handled;
}

// ---- frame ----

namespace {

// The screen that shows most of a rectangle; the primary one when none does.
QScreen* screenFor(const QRect& rect) {
    // Starting from the primary screen with an overlap of 0 makes it the answer when no screen
    // shows anything of the rectangle. On a tie the screen listed first wins. The result is null
    // only when there is no screen at all.
    QScreen* best = QGuiApplication::primaryScreen();
    qint64 most = 0;
    for (auto* screen : QGuiApplication::screens()) {
        const QRect common = screen->availableGeometry().intersected(rect);
        // Widened to 64 bits before multiplying, so the area cannot overflow an int.
        const qint64 shown = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        if (shown > most) {
            most = shown;
            best = screen;
        }
    }
    return best;
}

}  // namespace

// Fits the size first and the position second. With an area of 1024 × 768 at (0, 0), a frame of 30
// on top only and a wanted 1000 × 660 at (100, 200), the room is 1024 × 738 at (0, 30). The size
// fits, x is held to at most 1024 - 1000 = 24 and y to at most 30 + 738 - 660 = 108, giving (24,
// 108).
QRect MainWindow::fitFrame(QRect wanted, QRect area, QMargins frame, QSize minimum) {
    const QRect room = area.marginsRemoved(frame);
    if (room.width() <= 0 || room.height() <= 0) return wanted;
    // Both the wanted size and the minimum are bounded by the room, so the size never exceeds it.
    // That keeps the upper limit of each clamp below from falling under its lower one, which
    // std::clamp requires.
    const QSize size = wanted.size().boundedTo(room.size()).expandedTo(minimum.boundedTo(room.size()));
    const int x = std::clamp(wanted.x(), room.left(), room.left() + room.width() - size.width());
    const int y = std::clamp(wanted.y(), room.top(), room.top() + room.height() - size.height());
    return QRect(QPoint(x, y), size);
}

// The smallest window (its content, inside the frame) and the split's inner
// limits, bounded by the room a screen leaves: a window never needs more
// than its screen.
void MainWindow::fitMinimum(QSize room) {
    const QSize minimum = smallestWindow.boundedTo(room);
    int chrome = menuBar()->sizeHint().height();
    if (auto* toolbar = findChild<QToolBar*>("KelvaneToolbar")) chrome += toolbar->sizeHint().height();
    // With a room 700 wide and a handle of, say, 5, the content may shrink to 700 - 200 - 5 = 495.
    // With the full 800 the sum gives 595, and the clamp holds it at the usual 560. Without this
    // the inner limits could ask for more than the window's own minimum.
    content_->setMinimumWidth(
        std::clamp(minimum.width() - sidebar_->minimumWidth() - splitter_->handleWidth(), 0, smallestContent.width()));
    content_->setMinimumHeight(std::clamp(minimum.height() - chrome, 0, smallestContent.height()));
    setMinimumSize(minimum);
}

// The saved content rectangle as it was saved, or 1000 × 660 centred on the
// primary screen; kept on a screen either way.
void MainWindow::restoreFrame() {
    QRect wanted(QPoint(0, 0), QSize(1000, 660));
    bool saved = false;
    if (settings_) {
        if (auto text = settings_->text(frameKey)) {
            // The text is used only if it is exactly four integers with a positive width and
            // height, such as "100 80 1000 660". Anything else counts as not saved and leaves the
            // centred default.
            const auto parts = QString::fromStdString(*text).split(' ', Qt::SkipEmptyParts);
            if (parts.size() == 4) {
                bool ok[4] = {};
                const QRect frame(parts[0].toInt(&ok[0]), parts[1].toInt(&ok[1]), parts[2].toInt(&ok[2]),
                                  parts[3].toInt(&ok[3]));
                saved = ok[0] && ok[1] && ok[2] && ok[3] && frame.width() > 0 && frame.height() > 0;
                if (saved) wanted = frame;
            }
        }
    }
    const auto* primary = QGuiApplication::primaryScreen();
    if (!saved && primary) wanted.moveCenter(primary->availableGeometry().center());
    const auto* screen = screenFor(wanted);
    if (!screen) {
        setGeometry(wanted);
        return;
    }
    // The frame is not known before the window manager has framed the
    // window: the content alone is fitted now, the whole window once it is
    // shown.
    const QRect area = screen->availableGeometry();
    fitMinimum(area.size());
    // No margins are passed yet. fitMinimum() has to come first, because minimumSize() is read
    // here as the lower bound.
    setGeometry(fitFrame(wanted, area, {}, minimumSize()));
}

void MainWindow::keepOnScreen() {
    // Outside the normal shown state the geometry belongs to the window manager, and fitting it
    // would undo a maximized or full-screen window.
    if (!isVisible() || isMinimized() || isMaximized() || isFullScreen()) return;
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const auto* screen = screenFor(frameGeometry());
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    fitMinimum(area.marginsRemoved(frame).size());
    const QRect now = geometry();
    const QRect fit = fitFrame(now, area, frame, minimumSize());
    // Set only when it differs: each geometry change brings move and resize events, which start
    // the timer that saves the frame.
    if (fit != now) setGeometry(fit);
}

void MainWindow::saveFrame() {
    // A minimized, maximized or full-screen rectangle is not written, so the last normal one stays
    // in the settings.
    if (!settings_ || isMinimized() || isMaximized() || isFullScreen()) return;
    // geometry() leaves out the window manager's frame, matching the setGeometry() in
    // restoreFrame(). Saving frameGeometry() instead would let the window grow by its frame with
    // each start.
    const QRect frame = geometry();
    settings_->setText(frameKey, QString("%1 %2 %3 %4")
                                     .arg(frame.x())
                                     .arg(frame.y())
                                     .arg(frame.width())
                                     .arg(frame.height())
                                     .toStdString());
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    // Each move or resize restarts the single-shot timer, so a drag is saved once, 400 ms after
    // its last event. Before the window is shown nothing is saved, which covers the geometry set
    // by restoreFrame().
    if (isVisible()) frameTimer_.start();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (isVisible()) frameTimer_.start();
}

// ---- closing ----

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing the window quits the application, guarded as any quit: while
    // a job runs the window stays until the user agrees to stop it.
    if (!guard_.request()) {
        // Refused for now. If the user agreed to stop the job, the guard's later `quit` signal is
        // passed on as quitApproved without another close event.
        event->ignore();
        return;
    }
    // A running timer means a move or resize is not yet written; it is saved here rather than left
    // to a timer that may not fire any more.
    if (frameTimer_.isActive()) saveFrame();
    event->accept();
    emit quitApproved();
}

// ---- chrome ----

void MainWindow::scheduleSync() {
    // Many model changes in one turn of the event loop lead to a single sync.
    if (syncPending_) return;
    syncPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the sync, so a change announced during it schedules another one instead
        // of being lost.
        syncPending_ = false;
        syncChrome();
    });
}

void MainWindow::syncChrome() {
    const auto home = model_.homeFolder();
    const auto menu = ViewText::folderMenu(model_.games(), model_.gameIndex(), model_.manualSongs(), home);
    const auto gameName = model_.gameName();
    auto key = ViewText::chromeKey(gameName, menu);
    // The title and folder menu are rebuilt only when the key made from the game name and menu
    // entries differs from the last one. The enabled states are not part of that test and are
    // refreshed on each call.
    if (key != chromeKey_) {
        chromeKey_ = std::move(key);
        setWindowTitle(qtText(ViewText::windowTitle(gameName)));
        rebuildFolderMenu(menu);
    }
    validate();
}

void MainWindow::rebuildFolderMenu(const std::vector<ViewText::MenuEntry>& menu) {
    using Kind = ViewText::MenuEntry::Kind;
    // Deletes the old items, so pointers taken from folderMenu() earlier must not be kept across a
    // sync.
    folderMenu_->clear();
    for (const auto& entry : menu) {
        if (entry.kind == Kind::separator) {
            folderMenu_->addSeparator();
            continue;
        }
        auto* item = folderMenu_->addAction(qtText(entry.title));
        item->setEnabled(entry.enabled);
        item->setCheckable(entry.checkable);
        item->setChecked(entry.checked);
        if (!entry.tooltip.empty()) item->setToolTip(qtText(entry.tooltip));
        switch (entry.kind) {
        case Kind::game:
            item->setObjectName("game" + QString::number(entry.tag));
            connect(item, &QAction::triggered, this, [this, index = entry.tag] {
                model_.selectGame(index);
                scheduleSync();  // a refused choice keeps the old check mark
            });
            break;
        case Kind::custom:
            connect(item, &QAction::triggered, this, [this] { scheduleSync(); });
            break;
        case Kind::choose: connect(item, &QAction::triggered, this, [this] { model_.chooseSongsFolder(); }); break;
        case Kind::show: connect(item, &QAction::triggered, this, [this] { model_.openSongsFolder(); }); break;
        case Kind::find: connect(item, &QAction::triggered, this, [this] { model_.findGames(); }); break;
        case Kind::notFound:
        case Kind::separator: break;
        }
        // Lets validate() tell the items apart later without a list of its own.
        item->setProperty("kind", static_cast<int>(entry.kind));
    }
    validate();
}

void MainWindow::validate() {
    const auto tab = model_.tab();
    ViewText::ShellState state;
    state.busy = model_.busy();
    state.hasSongsDir = model_.songsDir().has_value();
    state.onAddTab = tab == KelvaneModel::Tab::add;
    state.hasPack = model_.packURL().has_value();
    const auto rules = ViewText::shellRules(state);

    // The names here must match those given when the actions were made: operator[] inserts a null
    // pointer for an unknown name, and the call through it would crash.
    actions_["openPack"]->setEnabled(rules.openPack);
    actions_["chooseSongsFolder"]->setEnabled(rules.chooseSongsFolder);
    actions_["openSongsFolder"]->setEnabled(rules.showSongsFolder);
    actions_["refresh"]->setEnabled(rules.refresh);
    actions_["toolbarRefresh"]->setEnabled(rules.refresh);
    actions_["toolbarAdd"]->setEnabled(rules.openPack);
    folderButton_->setEnabled(rules.songsFolderMenu);
    const std::pair<const char*, KelvaneModel::Tab> tabs[] = {
        {"showAdd", KelvaneModel::Tab::add}, {"showOnline", KelvaneModel::Tab::online},
        {"showLibrary", KelvaneModel::Tab::library}};
    for (const auto& [name, itsTab] : tabs) {
        actions_[name]->setChecked(tab == itsTab);
        actions_[name]->setEnabled(rules.tabs);
    }

    using Kind = ViewText::MenuEntry::Kind;
    for (auto* item : folderMenu_->actions()) {
        const auto kind = static_cast<Kind>(item->property("kind").toInt());
        // Separators carry no `kind`. An invalid property converts to 0, which could pass for a
        // real kind, so it is checked before `kind` is used.
        if (item->isSeparator() || !item->property("kind").isValid()) continue;
        // These rules override the enabled state each entry came with. Items of the other kinds
        // keep theirs.
        if (kind == Kind::game || kind == Kind::choose || kind == Kind::find) item->setEnabled(rules.chooseSongsFolder);
        if (kind == Kind::show) item->setEnabled(rules.showSongsFolder);
    }
}

void MainWindow::sendKey(int key, Qt::KeyboardModifiers modifiers) {
    // The events go straight to the focused widget with sendEvent(), past Qt's shortcut handling,
    // so the menu action that called this is not triggered again. With no focused widget the
    // command does nothing.
    QWidget* target = QApplication::focusWidget();
    if (!target) return;
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

QAction* MainWindow::action(const QString& name) const {
    // Looks the name up with find() rather than operator[], so asking for an unknown name returns
    // null and adds nothing to the map.
    auto found = actions_.find(name);
    return found == actions_.end() ? nullptr : found->second;
}

QMenu* MainWindow::folderMenu() const { return folderMenu_; }

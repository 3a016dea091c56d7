/*
 * Shows the window over a model whose queues are drained by the test, and finds, clicks and reads
 * the items in it. open() hands the fixture's ports and queues to the parts, shows the window and
 * ends in settle(), which alternates event-loop turns and queue drains until both are quiet. The
 * lookups walk the item trees of the views and visible sheets, and the text and state checks build
 * on them. Warnings gather in one locked list, which TearDown() turns into failures. The window
 * can be used only after open(), as `parts` is null before.
 */
#include "WindowHarness.h"

#include <unistd.h>

#include <chrono>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <QtGlobal>

namespace windowtest {

namespace {

std::mutex warningsMutex;
std::vector<std::string> warnings;
QtMessageHandler previousHandler = nullptr;

// Messages of the offscreen platform about what it cannot do are not ours.
bool ignorable(const QString& message) {
    return message.contains("This plugin does not support") || message.contains("XDG_RUNTIME_DIR") ||
           message.contains("propagateSizeHints");
}

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg && !ignorable(message)) {
        std::lock_guard lock(warningsMutex);
        warnings.push_back(message.toStdString());
    }
    // Ignored and collected messages alike still go to the handler Qt had before, so the usual
    // output stays complete.
    if (previousHandler) previousHandler(type, context, message);
}

}  // namespace

// Built once, by the initialiser of the static pointer, in an order that matters: the platform and
// backend variables come before the QApplication constructor, which reads them, and the message
// handler comes last, so what is printed during construction is not collected.
QApplication& application() {
    static QApplication* app = [] {
#ifdef KELVANE_WINDOW_PLATFORM
        qputenv("QT_QPA_PLATFORM", KELVANE_WINDOW_PLATFORM);
#else
        // A desktop screen of 1920 × 1200 (the plugin's own is 800 × 600,
        // smaller than the window): the file is read while the application
        // object is made.
        static const std::string screens = [] {
            const auto file = std::filesystem::temp_directory_path() /
                              ("kelvane-offscreen-" + std::to_string(::getpid()) + ".json");
            // The temporary stream closes at the end of this statement, so the file is complete
            // before Qt reads it.
            std::ofstream(file) << R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1920,)"
                                   R"( "height": 1200, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
            return file.string();
        }();
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + screens.c_str());
#endif
        if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        static int argc = 1;
        static char name[] = "test_window";
        static char* argv[] = {name, nullptr};
        auto* made = new QApplication(argc, argv);
#ifndef KELVANE_WINDOW_PLATFORM
        std::filesystem::remove(screens);
#endif
        // On Unix the QApplication constructor takes the locale from the environment, so these
        // calls must follow it.
        std::setlocale(LC_CTYPE, "C.UTF-8");
        std::setlocale(LC_NUMERIC, "C");
        previousHandler = qInstallMessageHandler(handler);
        return made;
    }();
    return *app;
}

bool exposedInTime(QWindow* window) {
    return QTest::qWaitForWindowExposed(window, static_cast<int>(std::chrono::milliseconds(test::waitLimit).count()));
}

std::vector<std::string> takeWarnings() {
    std::lock_guard lock(warningsMutex);
    auto taken = std::move(warnings);
    warnings.clear();
    return taken;
}

WindowTest::WindowTest() {
    application();
    // Drops what was printed after the previous test's TearDown(), such as warnings from its
    // window's destruction, which would otherwise fail this test.
    takeWarnings();
}

WindowTest::~WindowTest() {
    // The window goes first, and events it leaves behind are delivered while the fixture's folders
    // and ports, destroyed after this body, still exist.
    parts.reset();
    QApplication::processEvents();
}

void WindowTest::TearDown() {
    if (parts) {
        // Hiding comes before the warnings are taken, so those it causes count too.
        parts->window().hide();
        events();
    }
    for (const auto& warning : takeWarnings()) ADD_FAILURE() << "Qt warning: " << warning;
}

void WindowTest::open(bool start) {
    WindowParts::Options options;
    options.environment.settings = settings;
    options.environment.dialogs = dialogs;
    options.environment.reveal = reveal;
    options.environment.applications = applications;
    options.environment.songsChanged = songsChanged;
    options.environment.recent = recent;
    options.environment.games = games;
    options.environment.catalogSource = catalogSource;
    options.environment.clock = clock;
    // The answer is read when the question comes, so a test can change stopAndQuit after open().
    options.askToQuit = [this] {
        ++quitQuestions;
        return stopAndQuit;
    };
    auto workQueue = std::make_unique<DrainQueue>();
    auto catalogueQueue = std::make_unique<DrainQueue>();
    auto scanQueue = std::make_unique<DrainQueue>();
    work = workQueue.get();
    catalogue = catalogueQueue.get();
    scans = scanQueue.get();
    options.queues.work = std::move(workQueue);
    options.queues.catalogue = std::move(catalogueQueue);
    options.queues.scans = std::move(scanQueue);
    if (holdMainQueue) {
        auto mainQueue = std::make_unique<DrainQueue>();
        main = mainQueue.get();
        options.queues.main = std::move(mainQueue);
    }
    parts = std::make_unique<WindowParts>(std::move(options));
    parts->window().show();
    if (start) parts->start();
    settle();
}

void WindowTest::events() {
    // Handling an event can post another, so several passes are made; the fixed number keeps a
    // repeating animation from holding the test.
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
}

void WindowTest::settle() {
    // Work can pass between queues: a task in `work` that posts to `main` finds it already drained
    // this round, and the next round runs it. After 100 rounds the test fails instead of hanging.
    // open() must have set the three worker queues.
    for (int round = 0; round < 100; ++round) {
        events();
        bool ran = false;
        for (DrainQueue* queue : {main, work, catalogue, scans})
            if (queue && queue->drain() > 0) ran = true;
        if (!ran) {
            events();
            if (work->empty() && catalogue->empty() && scans->empty() && (!main || main->empty())) return;
        }
    }
    ADD_FAILURE() << "the queues never settled";
}

std::filesystem::path WindowTest::songsFolder(const std::string& name) {
    const auto songs = dir / name;
    std::filesystem::create_directories(songs);
    settings->values["songsDir"] = songs.string();
    return songs;
}

std::filesystem::path WindowTest::writePack(const std::string& file, const std::vector<std::string>& groups,
                                            test::PackEntries extra) {
    test::PackEntries entries;
    for (const auto& group : groups) entries = entries + test::songEntries(group, "Song 1");
    entries = entries + extra;
    const auto path = dir / file;
    test::writePack(path, entries);
    return path;
}

QQuickItem* WindowTest::itemIn(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (auto* child : root->childItems())
        if (auto* found = itemIn(child, name)) return found;
    // An item can have a QObject parent without being its visual child, so the object tree is
    // searched after the visual one.
    if (auto* found = root->findChild<QQuickItem*>(name)) return found;
    return nullptr;
}

QQuickItem* WindowTest::maybeItem(const QString& name, QQuickWidget* in) {
    if (in) return itemIn(in->rootObject(), name);
    for (auto* widget : {window().contentView(), window().sidebarView()})
        if (auto* found = itemIn(widget->rootObject(), name)) return found;
    // Sheets are windows with their own item trees; hidden ones are passed over, and a match in
    // the content or sidebar wins over one in a sheet.
    for (auto* sheetWindow : window().contentView()->rootObject()->findChildren<QQuickWindow*>())
        if (sheetWindow->isVisible())
            if (auto* found = itemIn(sheetWindow->contentItem(), name)) return found;
    return nullptr;
}

QQuickItem* WindowTest::item(const QString& name, QQuickWidget* in) {
    auto* found = maybeItem(name, in);
    if (!found) ADD_FAILURE() << "no item " << name.toStdString();
    return found;
}

QQuickWindow* WindowTest::sheet(const QString& name) {
    return window().contentView()->rootObject()->findChild<QQuickWindow*>(name);
}

QString WindowTest::text(const QString& name, QQuickWidget* in) {
    auto* found = item(name, in);
    return found ? found->property("text").toString() : QString();
}

bool WindowTest::visible(const QString& name, QQuickWidget* in) {
    // Uses maybeItem(), so a missing item is simply not visible, while text() and enabled() fail
    // the test for it.
    auto* found = maybeItem(name, in);
    return found && found->isVisible();
}

bool WindowTest::enabled(const QString& name, QQuickWidget* in) {
    auto* found = item(name, in);
    return found && found->isEnabled();
}

void WindowTest::click(QQuickItem* target, Qt::MouseButton button) {
    ASSERT_TRUE(target);
    ASSERT_TRUE(target->isVisible()) << target->objectName().toStdString() << " is hidden";
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QQuickWindow* itsWindow = target->window();
    QWidget* widget = nullptr;
    // Items in a QQuickWidget live in its offscreen window, so the click goes to the widget
    // instead; a sheet's window takes it directly. An 80 × 20 item at (100, 40) is clicked at
    // (140, 50).
    for (auto* view : {window().contentView(), window().sidebarView()})
        if (view->quickWindow() == itsWindow) widget = view;
    if (widget)
        QTest::mouseClick(widget, button, {}, centre.toPoint());
    else
        QTest::mouseClick(itsWindow, button, {}, centre.toPoint());
    events();
}

void WindowTest::key(int key) {
    QTest::keyClick(&window(), static_cast<Qt::Key>(key));
    events();
}

std::vector<std::string> WindowTest::texts(QQuickItem* root) {
    std::vector<std::string> found;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
        if (!at->isVisible()) return;
        // Buttons have a `text` too, and their label would be listed twice; asking for
        // `textFormat` keeps to text items.
        if (at->metaObject()->indexOfProperty("textFormat") >= 0) {
            const auto shown = at->property("text").toString();
            if (!shown.isEmpty()) found.push_back(shown.toStdString());
        }
        for (auto* child : at->childItems()) walk(child);
    };
    if (root) walk(root);
    return found;
}

// Compares whole strings: "Song" does not match "Song 1". Without a root only the content and the
// sidebar are searched, so a sheet needs its own item passed.
bool WindowTest::shows(const std::string& wanted, QQuickItem* root) {
    std::vector<QQuickItem*> roots;
    if (root)
        roots.push_back(root);
    else
        roots = {window().contentView()->rootObject(), window().sidebarView()->rootObject()};
    for (auto* at : roots)
        for (const auto& shown : texts(at))
            if (shown == wanted) return true;
    return false;
}

}  // namespace windowtest

// The font library keeps its configuration, and Qt's GUI and Quick
// libraries their glyph, image and texture caches (with the weak
// references to them), until the process ends: the test program's one
// application object is never destroyed. Not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer calls this function by its C name; each line is a pattern matched against the
    // frames of a leak's stack.
    return "leak:libfontconfig.so\n"
           "leak:libQt6Gui.so\n"
           "leak:libQt6Quick.so\n"
           "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n";
}

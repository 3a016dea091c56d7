// The Qt ends of the model's ports and the desktop's hand-over of files, on
// the test's own D-Bus session bus.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>

#include "WindowHarness.h"
#include "app/DesktopPorts.h"
#include "app/DesktopService.h"
#include "app/ListRows.h"
#include "app/RowModel.h"

using namespace windowtest;

namespace {

// Evaluated during static initialisation, ahead of every test in this program.
const bool localeSet = (test::useProgramLocale(), true);

// Receives the URLs the desktop would open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // In the order they were opened; tests check both the count and the entries.
    std::vector<QUrl> opened;
public slots:
    // QDesktopServices calls this slot by the name "open" given to setUrlHandler, so a rename has
    // to be made in both places.
    void open(const QUrl& url) { opened.push_back(url); }
};

// A file manager on the bus that records ShowItems.
class FileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Holds the latest call only, as each ShowItems replaces the list.
    QStringList shown;
public slots:
    // The slot's name and parameter types form the D-Bus method that callers address, so neither
    // can change freely. The second argument, the startup id, is ignored.
    void ShowItems(const QStringList& uris, const QString&) { shown = uris; }
};

// While this object lives, URLs of the listed schemes go to the recorder instead of to a real
// program. Create it before the code that may open something.
struct UrlHandlers {
    UrlRecorder recorder;
    UrlHandlers() {
        // The file scheme is included for the reveal test, where the fallback opens a folder.
        for (const char* scheme : {"https", "http", "file", "HTTPS"})
            QDesktopServices::setUrlHandler(scheme, &recorder, "open");
    }
    // The destructor body runs before the recorder member is destroyed, so QDesktopServices is
    // never left pointing at a dead object.
    ~UrlHandlers() {
        for (const char* scheme : {"https", "http", "file", "HTTPS"}) QDesktopServices::unsetUrlHandler(scheme);
    }
};

// Listens on a connection of its own for the launcher-entry signals.
class LauncherListener : public QObject {
    Q_OBJECT
public:
    // One pair per Update signal: the progress, and whether it is visible.
    std::vector<std::pair<double, bool>> updates;
    // Hears the launcher signals this test program sends; the session bus is
    // shared with the test programs running beside it.
    LauncherListener() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "launcher")) {
        // The first argument is the unique bus name of this process's own session connection,
        // which filters out launcher signals from other senders.
        bus_.connect(QDBusConnection::sessionBus().baseService(), QtTile::launcherPath(),
                     "com.canonical.Unity.LauncherEntry", "Update", this, SLOT(update(QString, QVariantMap)));
    }
    // Connections are kept by name inside Qt. Dropping this one lets a later listener connect
    // afresh under the same name.
    ~LauncherListener() override { QDBusConnection::disconnectFromBus("launcher"); }
    // Waits until the bus has the match rule in place: a call to the bus
    // daemon returns after it handled the connect's AddMatch.
    void ready() { bus_.interface()->isServiceRegistered("org.freedesktop.DBus"); }
public slots:
    // A property missing from the map reads as 0.0 or false.
    void update(const QString&, const QVariantMap& properties) {
        updates.emplace_back(properties.value("progress").toDouble(), properties.value("progress-visible").toBool());
    }

private:
    QDBusConnection bus_;
};

class WindowPorts : public WindowTest {};

}  // namespace

TEST_F(WindowPorts, LinksOpenOnlyWhenTheTextStartsWithHttps) {
    // Set up before any link is tried, so that a URL let through by mistake lands in the recorder
    // and not in a browser.
    UrlHandlers handlers;
    struct Case {
        const char* text;
        // What open() has to return for this text.
        bool opens;
    } cases[] = {{"https://kelvane.example/update", true}, {"HTTPS://kelvane.example/update", false},
                 {"Https://kelvane.example/", false},      {"http://kelvane.example/", false},
                 {"file:///etc/passwd", false},            {" https://kelvane.example/", false},
                 {"https://exa mple/", false}};
    QtLinks links;
    for (const auto& c : cases) EXPECT_EQ(links.open(c.text), c.opens) << c.text;
    // Seven cases, one opened URL: a false answer also means that nothing was handed to the
    // desktop.
    ASSERT_EQ(handlers.recorder.opened.size(), 1u);
    EXPECT_EQ(handlers.recorder.opened[0], QUrl("https://kelvane.example/update"));
}

TEST_F(WindowPorts, OpenPanelFiltersIgnoreLetterCase) {
    const auto filter = QtDialogs::nameFilter({"zip", "smzip", "rar", "7z"});
    // Each letter turns into a pair of both cases and digits stay as they are, so "7z" becomes
    // "*.7[zZ]".
    EXPECT_EQ(filter, "Song packs (*.[zZ][iI][pP] *.[sS][mM][zZ][iI][pP] *.[rR][aA][rR] *.7[zZ])");
    const QStringList patterns = {"*.[zZ][iI][pP]", "*.[sS][mM][zZ][iI][pP]", "*.[rR][aA][rR]", "*.7[zZ]"};
    for (const char* name : {"pack.zip", "PACK.ZIP", "Pack.SmZip", "x.RAR", "y.7Z"})
        EXPECT_TRUE(QDir::match(patterns, name)) << name;
    // A pattern has to match the whole name: "pack.zipx" has a letter too many, and "7z" lacks the
    // dot.
    for (const char* name : {"pack.zipx", "notes.txt", "7z"}) EXPECT_FALSE(QDir::match(patterns, name)) << name;
    // No file types give no filter at all, not a "Song packs" entry with an empty list.
    EXPECT_TRUE(QtDialogs::nameFilter({}).isEmpty());
}

TEST_F(WindowPorts, PanelsAndAlertsAreWindowModalQtDialogs) {
    open();
    // The dialogs reach their window through this shared holder. The window set here becomes their
    // parent, which is why findChild() on the window finds them below.
    auto portWindow = std::make_shared<PortWindow>();
    portWindow->set(&window());
    QtDialogs real(portWindow);

    // Two layers tell two things apart: the outer optional is empty until the callback runs, the
    // inner one is empty when the panel was cancelled.
    std::optional<std::optional<std::filesystem::path>> chosen;
    ModelPorts::OpenPanel panel;
    panel.allowedFileTypes = {"zip"};
    panel.prompt = "Check Pack";
    panel.message = "Choose a song pack.";
    // The call returns at once and the answer comes through the callback, so the test can inspect
    // and close the panel itself.
    real.open(panel, [&](std::optional<std::filesystem::path> file) { chosen = file; });
    events();
    auto* dialog = window().findChild<QFileDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Check Pack");
    dialog->reject();
    events();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_FALSE(chosen->has_value());

    // No button has the index -1, so an alert that never answered can't be mistaken for one that
    // did.
    int answer = -1;
    ModelPorts::Alert alert;
    // Markup in the text, as a group name might contain it; the plain text format checked below
    // keeps it from being interpreted.
    alert.messageText = "Move \u201c<b>x</b>\u201d to the Trash?";
    alert.informativeText = "1 song.";
    alert.buttons = {"Move to Trash", "Cancel"};
    real.alert(alert, [&](int button) { answer = button; });
    events();
    auto* box = window().findChild<QMessageBox*>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->defaultButton()->text(), "Move to Trash");
    // The alert has no title of its own, so the window gets the program's name.
    EXPECT_EQ(box->windowTitle(), "Kelvane");
    box->escapeButton()->click();
    events();
    // The answer is the position in alert.buttons: "Move to Trash" is 0 and "Cancel" is 1. Escape
    // therefore reports Cancel.
    EXPECT_EQ(answer, 1);

    // A title and a symbol of its own (the About box).
    ModelPorts::Alert about;
    about.title = "About Kelvane";
    about.symbol = "shippingbox";
    about.messageText = "Kelvane";
    // This alert has no callback, and closing it at the end of the test must work all the same.
    real.alert(about, {});
    events();
    box = window().findChild<QMessageBox*>();
    ASSERT_TRUE(box);
    // It also shows that findChild() no longer meets the first alert, whose title was "Kelvane".
    EXPECT_EQ(box->windowTitle(), "About Kelvane");
    EXPECT_FALSE(box->iconPixmap().isNull());
    // The alert lists no buttons, yet the box offers one to close it with.
    EXPECT_EQ(box->buttons().size(), 1);
    box->defaultButton()->click();
    events();
}

TEST_F(WindowPorts, PanelsStartInTheHomeFolderUnlessTheyAskForDownloads) {
    open();
    auto portWindow = std::make_shared<PortWindow>();
    portWindow->set(&window());
    QtDialogs real(portWindow);
    // The working folder of a desktop start is "/", never a panel's start.
    ASSERT_NE(QDir::currentPath(), QDir::homePath());
    // Both sides of the comparison are canonical paths, so a symbolic link on the way to the home
    // folder makes no difference.
    const auto home = QDir(QDir::homePath()).canonicalPath();
    const auto downloads = home + "/Downloads";

    struct Case {
        bool startInDownloads;
        bool downloadsExists;
        // The folder the panel must start in. Asking for Downloads leads there only if the folder
        // exists; the third case falls back to home.
        QString folder;
    } cases[] = {{false, false, home}, {false, true, home}, {true, false, home}, {true, true, downloads}};
    for (const auto& c : cases) {
        // Each round sets up its own state, since the round before may have left the folder either
        // way. This creates and deletes a folder below QDir::homePath().
        if (c.downloadsExists)
            QDir().mkpath(downloads);
        else
            QDir(downloads).removeRecursively();
        ModelPorts::OpenPanel panel;
        // The two kinds of panel: a folder chooser that starts at home, and a file chooser that
        // asks for Downloads.
        panel.canChooseDirectories = !c.startInDownloads;
        panel.canChooseFiles = c.startInDownloads;
        panel.startInDownloads = c.startInDownloads;
        real.open(panel, {});
        events();
        auto* dialog = window().findChild<QFileDialog*>();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), c.folder)
            << c.startInDownloads << " " << c.downloadsExists;
        // The pointer turns null when the dialog is destroyed. Waiting for that keeps the next
        // round's findChild() from returning the old panel.
        const QPointer<QFileDialog> closed(dialog);
        dialog->reject();
        ASSERT_TRUE(QTest::qWaitFor([&] { return closed.isNull(); }, 10000));
    }
}

// The panel widens itself after its folder's entries have come in, on the
// next turn of the event loop: a panel that is gone by then is left alone.
TEST_F(WindowPorts, APanelGoneBeforeItsWideningIsLeftAlone) {
    open();
    auto portWindow = std::make_shared<PortWindow>();
    portWindow->set(&window());
    QtDialogs real(portWindow);
    ModelPorts::OpenPanel panel;
    panel.canChooseDirectories = true;
    panel.canChooseFiles = false;
    real.open(panel, {});
    // No events() between open() and this line: the folder's load must not be delivered before the
    // test has connected to it.
    auto* dialog = window().findChild<QFileDialog*>();
    ASSERT_TRUE(dialog);
    auto* entries = dialog->findChild<QFileSystemModel*>();
    ASSERT_TRUE(entries);
    // Heard after the panel itself hears of the load, which asks for its
    // widening then.
    bool loaded = false;
    // Direct connections run in the order they were made, so the panel's own handler has already
    // asked for the widening when the dialog is deleted here. The flag is set first because the
    // delete also takes the model that is sending the signal.
    QObject::connect(entries, &QFileSystemModel::directoryLoaded, dialog, [&loaded, dialog] {
        loaded = true;
        delete dialog;
    });
    const QPointer<QFileDialog> gone(dialog);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 10000)) << "the folder never loaded";
    EXPECT_TRUE(gone.isNull());
    // This turn of the event loop is the real test: the widening asked for earlier comes due now,
    // with its dialog gone.
    events();
}

TEST_F(WindowPorts, RevealAsksTheFileManagerAndFallsBackToTheFolder) {
    auto bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected()) << "run the tests under dbus-run-session";
    UrlHandlers handlers;
    QtReveal reveal;
    // The space and the angle brackets make the name go through URL conversion on its way to the
    // file manager.
    const auto item = dir / "Songs" / "Group <1>";
    std::filesystem::create_directories(item);

    // No file manager on the bus: the containing folder opens.
    reveal.reveal(item);
    ASSERT_TRUE(QTest::qWaitFor([&] { return handlers.recorder.opened.size() == 1; }, 10000));
    EXPECT_EQ(handlers.recorder.opened[0], QUrl::fromLocalFile(QString::fromStdString((dir / "Songs").string())));

    // A file manager: it is asked to show the item, and nothing is opened.
    auto connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "filemanager");
    FileManager manager;
    // The object is registered before the service name, so whoever sees the name appear also finds
    // the object behind it.
    ASSERT_TRUE(connection.registerObject("/org/freedesktop/FileManager1", &manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(connection.registerService("org.freedesktop.FileManager1"));
    reveal.reveal(item);
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.shown.size() == 1; }, 10000));
    // The file manager is given the item itself, whereas the fallback opened the folder around it.
    EXPECT_EQ(manager.shown[0], QUrl::fromLocalFile(QString::fromStdString(item.string())).toString());
    // Still the one URL from the fallback, so this reveal opened nothing.
    EXPECT_EQ(handlers.recorder.opened.size(), 1u);
    // Gives the name back, so that later tests on this bus again start without a file manager.
    connection.unregisterService("org.freedesktop.FileManager1");
    QDBusConnection::disconnectFromBus("filemanager");
}

TEST_F(WindowPorts, FilesHandedOverByTheDesktopOpenTheFirst) {
    songsFolder();
    open();
    DesktopService service(model(), &window());
    // The claim has to be ours, or the call below would be answered by some other program that
    // owns the name.
    ASSERT_EQ(service.registerOnBus(), DesktopService::Claim::ours);
    const auto first = writePack("first.zip", {"First"});
    const auto second = writePack("second.zip", {"Second"});

    // A connection of its own, so the call passes through the bus as one from another program
    // would.
    auto client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "desktop");
    auto call = QDBusMessage::createMethodCall(DesktopService::busName(), DesktopService::objectPath(),
                                               "org.freedesktop.Application", "Open");
    call << QStringList{QUrl::fromLocalFile(QString::fromStdString(first.string())).toString(),
                        QUrl::fromLocalFile(QString::fromStdString(second.string())).toString()}
         << QVariantMap{};
    // The service answers on this same thread. A blocking call would wait for a reply that can't
    // be produced until it returns, so the call is asynchronous and qWaitFor() runs the event loop
    // meanwhile.
    auto pending = client.asyncCall(call);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 10000));
    EXPECT_FALSE(pending.isError()) << pending.error().message().toStdString();
    settle();
    ASSERT_TRUE(model().packURL());
    EXPECT_EQ(*model().packURL(), first);
    QDBusConnection::disconnectFromBus("desktop");
    // The service refers to this test's model and window. Name and path are released so that later
    // tests can claim them and no call arrives for it.
    QDBusConnection::sessionBus().unregisterService(DesktopService::busName());
    QDBusConnection::sessionBus().unregisterObject(DesktopService::objectPath());
}

TEST_F(WindowPorts, LauncherHearsOnlyOfChangedProgress) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run the tests under dbus-run-session";
    open();
    LauncherListener listener;
    // Has to come before the first setBadge(): signals sent before the match rule is in place
    // would be lost and the list would be short.
    listener.ready();
    auto tile = parts->tile();
    // Many reports per shown percentage, as a download makes them.
    for (const char* badge : {"0%", "0%", "0%", "1%", "1%", "1%", "1%", "2%"}) tile->setBadge(std::string(badge));
    tile->setBadge(std::nullopt);
    // Clearing a badge that is already cleared sends nothing.
    tile->setBadge(std::nullopt);
    tile->setBadge(std::string("2%"));
    // A last, new value: once it has come, everything sent before it has.
    tile->setBadge(std::string("99%"));
    // Emptiness is tested first because back() needs an element.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !listener.updates.empty() && listener.updates.back().first == 0.99; },
                                 10000))
        << listener.updates.size() << " updates";
    // Twelve calls make six updates. The eight badges of the loop give 0, 0.01 and 0.02, the two
    // clears give one hidden 0, the second "2%" counts as new because the clear came between, and
    // "99%" ends the list.
    const std::vector<std::pair<double, bool>> expected = {{0.0, true},  {0.01, true}, {0.02, true},
                                                           {0.0, false}, {0.02, true}, {0.99, true}};
    EXPECT_EQ(listener.updates, expected);
    EXPECT_EQ(tile->badge(), "99%");
}

TEST_F(WindowPorts, TileKeepsTheBadgeAndAsksForAttention) {
    open();
    auto tile = parts->tile();
    tile->setBadge(std::string("13%"));
    EXPECT_EQ(tile->badge(), "13%");
    tile->setBadge(std::nullopt);
    // A cleared badge is an empty optional, not an empty string.
    EXPECT_FALSE(tile->badge());
    tile->requestAttention();
    EXPECT_EQ(tile->attentionRequests(), 1);
}

TEST(WindowRowModel, KeepsItsRowsWhenOnlyValuesChange) {
    // A plain TEST has no window fixture, so the application object is asked for here.
    application();
    // The role names the rows will have; "key" is there without being listed, as the lookups below
    // show.
    RowModel rows({"status"});
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removals(&rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changes(&rows, &QAbstractItemModel::dataChanged);
    rows.update({{"a", {{"status", "idle"}}}, {"b", {{"status", "idle"}}}});
    // Two signals for two rows: new rows are announced one by one, even when they are neighbours.
    EXPECT_EQ(inserts.count(), 2);
    rows.update({{"a", {{"status", "idle"}}}, {"b", {{"status", "10%"}}}});
    rows.update({{"a", {{"status", "idle"}}}, {"b", {{"status", "20%"}}}});
    // Each of the two updates changes only b, so there is one signal per update and none for a.
    ASSERT_EQ(changes.count(), 2);
    EXPECT_EQ(changes[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(rowValue(rows, 1, "status").toString(), "20%");
    EXPECT_EQ(rowValue(rows, 1, "key").toString(), "b");
    // The key is the first custom role, at Qt::UserRole itself.
    EXPECT_EQ(rows.data(rows.index(1), Qt::UserRole).toString(), "b");
    EXPECT_EQ(rows.indexOf("b"), 1);
    EXPECT_EQ(rows.indexOf("z"), -1);
    // A row past the end and an unknown role both give an invalid value rather than an error.
    EXPECT_FALSE(rowValue(rows, 5, "status").isValid());
    EXPECT_FALSE(rowValue(rows, 1, "size").isValid());

    // A row goes and one comes, the others keep their place.
    rows.update({{"b", {{"status", "20%"}}}, {"c", {{"status", "idle"}}}});
    // From {a, b} to {b, c}: a leaves row 0, b moves up into it, and c is inserted at row 1.
    // Argument 1 of both signals is the first row concerned.
    EXPECT_EQ(removals.count(), 1);
    EXPECT_EQ(removals[0][1].toInt(), 0);
    EXPECT_EQ(inserts.count(), 3);
    EXPECT_EQ(inserts[2][1].toInt(), 1);
    // Still the two from before: b kept its value of 20%, so moving up a row isn't reported as a
    // change.
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(resets.count(), 0);

    // Only a new order resets, and so do keys that are not unique.
    rows.update({{"c", {{"status", "idle"}}}, {"b", {{"status", "20%"}}}});
    // The same two keys in the other order can't be reached by removing and inserting around rows
    // that stay, so the model starts over.
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(rows.indexOf("c"), 0);
    rows.update({{"c", {}}, {"c", {}}, {"b", {}}});
    EXPECT_EQ(resets.count(), 2);
    // Rows with the same key are all kept; the model doesn't merge them.
    EXPECT_EQ(rows.rowCount(), 3);
    rows.update({});
    EXPECT_EQ(rows.rowCount(), 0);
    takeWarnings();
}

#include "DesktopPortsTest.moc"

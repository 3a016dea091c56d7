// The window shell: sizes, menus and their enabled states, the Songs Folder
// menu, the sidebar, the help sheet and the guarded close and quit.

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QToolButton>

#include "WindowHarness.h"

using namespace windowtest;

namespace {

// Checks the window's frame by triggering its actions and clicking its sidebar, then comparing
// menu texts, check marks, titles and enabled states with the model. Games, settings and recent
// documents are put into the harness before open(), because the window reads them as it starts.
// Tests that need a busy model leave a job on the work queue and look at the window before
// settle() or drain() lets it end. The guard's ticks are called by hand, so waiting to quit takes
// no real time. The frame arithmetic is tested without a window. The constant runs
// useProgramLocale() while globals are initialised, before the expected texts are compared.
const bool localeSet = (test::useProgramLocale(), true);

using WindowShell = WindowTest;

// Separators become a dash entry, so one comparison covers the texts, their order and the
// grouping.
std::vector<std::string> menuTitles(QMenu* menu) {
    std::vector<std::string> titles;
    for (auto* action : menu->actions()) titles.push_back(action->isSeparator() ? "—" : action->text().toStdString());
    return titles;
}

// Leaves running at its default; a test that wants the game shown as open sets it afterwards.
GameInstall game(const std::string& name, const std::string& version, const std::filesystem::path& songs,
                 std::optional<std::filesystem::path> app) {
    GameInstall g;
    g.appURL = std::move(app);
    g.name = name;
    g.version = version;
    g.bundleID = "com.marvow.stepmania5";
    g.songsDir = songs;
    g.layout = "release";
    return g;
}

// Gives the first action whose text matches exactly, or null, so a caller must be sure of the
// title or check the result.
QAction* menuItem(QMenu* menu, const std::string& title) {
    for (auto* action : menu->actions())
        if (action->text().toStdString() == title) return action;
    return nullptr;
}

}  // namespace

TEST_F(WindowShell, SizesMenusAndFreshState) {
    open();
    EXPECT_EQ(window().size(), QSize(1000, 660));
    EXPECT_EQ(window().minimumSize(), QSize(800, 540));
    EXPECT_EQ(window().sidebarView()->minimumWidth(), 200);
    EXPECT_EQ(window().sidebarView()->maximumWidth(), 300);
    // The narrowest panes take 200 + 560 = 760, which still fits into the minimum window width of
    // 800.
    EXPECT_EQ(window().contentView()->minimumWidth(), 560);
    // Index 0 is the sidebar, which the user may fold away; index 1 is the content, which has to
    // stay.
    EXPECT_TRUE(window().splitter()->isCollapsible(0));
    EXPECT_FALSE(window().splitter()->isCollapsible(1));
    // Both views run on one QML engine.
    EXPECT_EQ(window().sidebarView()->engine(), window().contentView()->engine());

    std::vector<std::string> menus;
    for (auto* action : window().menuBar()->actions()) menus.push_back(action->text().toStdString());
    EXPECT_EQ(menus, (std::vector<std::string>{"Kelvane", "File", "Edit", "View", "Window", "Help"}));
    // Each row is the name an action is looked up by, its text and its shortcut. On macOS Qt reads
    // Ctrl as the Command key and Meta as the Control key, so Ctrl+Meta+S is pressed as
    // Control-Command-S.
    struct Key {
        const char* action;
        const char* title;
        const char* keys;
    } keys[] = {
        {"about", "About Kelvane", ""},          {"hide", "Hide Kelvane", "Ctrl+H"},
        {"hideOthers", "Hide Others", "Ctrl+Alt+H"}, {"quit", "Quit Kelvane", "Ctrl+Q"},
        {"openPack", "Open Song Pack…", "Ctrl+O"}, {"chooseSongsFolder", "Choose Songs Folder…", "Ctrl+Shift+O"},
        {"openSongsFolder", "Show Songs Folder in Finder", ""}, {"close", "Close Window", "Ctrl+W"},
        {"copy", "Copy", "Ctrl+C"},               {"selectAll", "Select All", "Ctrl+A"},
        {"showAdd", "Add a Pack", "Ctrl+1"},       {"showOnline", "Get Songs Online", "Ctrl+2"},
        {"showLibrary", "Your Songs", "Ctrl+3"},   {"refresh", "Refresh", "Ctrl+R"},
        {"toggleSidebar", "Show Sidebar", "Ctrl+Meta+S"}, {"minimize", "Minimize", "Ctrl+M"},
        {"zoom", "Zoom", ""},                      {"front", "Bring All to Front", ""},
        {"help", "Kelvane Help", "Ctrl+?"},
    };
    for (const auto& k : keys) {
        auto* action = window().action(k.action);
        ASSERT_TRUE(action) << k.action;
        EXPECT_EQ(action->text().toStdString(), k.title);
        EXPECT_EQ(action->shortcut(), QKeySequence(k.keys)) << k.action;
    }
    EXPECT_EQ(window().action("toolbarRefresh")->toolTip(), "Refresh (\u2318R)");
    EXPECT_EQ(window().action("toolbarAdd")->toolTip(), "Open a song pack (\u2318O)");
    EXPECT_EQ(window().folderButton()->toolTip(), "The StepMania Songs folder that songs are installed into");

    // No game: the folder menu, the sidebar footer, the enable rules.
    EXPECT_EQ(menuTitles(window().folderMenu()),
              (std::vector<std::string>{"StepMania Not Found", "—", "Choose Songs Folder…",
                                        "Show Songs Folder in Finder", "Find StepMania Again"}));
    // The first entry only states that nothing was found, so it cannot be chosen.
    EXPECT_FALSE(window().folderMenu()->actions()[0]->isEnabled());
    EXPECT_EQ(text("gameName").toStdString(), "StepMania not found");
    EXPECT_EQ(text("gameStatus").toStdString(), "Choose a Songs folder in the toolbar");
    EXPECT_EQ(text("footerTip").toStdString(), "No Songs folder chosen");
    EXPECT_FALSE(visible("songTotal"));
    EXPECT_FALSE(window().action("refresh")->isEnabled());  // the Add tab without a pack
    EXPECT_FALSE(window().action("toolbarRefresh")->isEnabled());
    EXPECT_FALSE(window().action("openSongsFolder")->isEnabled());
    EXPECT_TRUE(window().action("showAdd")->isChecked());
    EXPECT_EQ(window().windowTitle().toStdString(), "Kelvane — StepMania not found");

    // There is still no game and no Songs folder: the tab alone turns Refresh on, and the choice
    // is written to the settings.
    window().action("showLibrary")->trigger();
    settle();
    EXPECT_TRUE(window().action("refresh")->isEnabled());
    EXPECT_TRUE(window().action("showLibrary")->isChecked());
    EXPECT_EQ(settings->values["tab"], "library");
}

TEST_F(WindowShell, FolderMenuFollowsTheGames) {
    auto first = game("StepMania", "5.1", dir / "SM/Songs", std::filesystem::path("/Applications/StepMania.app"));
    first.running = true;
    auto second = game("StepMania", "", dir / "Other/Songs", home.path() / "Games/SM.app");
    games->games = {first, second};
    open();
    // A label is made of name, version, the folder holding the app and a suffix for a running
    // game. /Applications/StepMania.app thus shows as /Applications, and a path below the home
    // folder is shortened to ~.
    EXPECT_EQ(menuTitles(window().folderMenu()),
              (std::vector<std::string>{"StepMania 5.1 — /Applications — Open", "StepMania  — ~/Games", "—",
                                        "Choose Songs Folder…", "Show Songs Folder in Finder",
                                        "Find StepMania Again"}));
    // With two games found none is taken by itself, so neither is checked and the sidebar asks for
    // a choice.
    EXPECT_FALSE(window().folderMenu()->actions()[0]->isChecked());
    EXPECT_FALSE(window().folderMenu()->actions()[1]->isChecked());
    // The label shows where the app is; the tooltip shows its Songs folder.
    EXPECT_EQ(window().folderMenu()->actions()[0]->toolTip().toStdString(), (dir / "SM/Songs").string());
    EXPECT_EQ(text("gameName").toStdString(), "Choose which StepMania");

    // Choosing a game checks it; the sidebar shows it open.
    window().folderMenu()->actions()[0]->trigger();
    settle();
    EXPECT_EQ(model().gameIndex(), 0);
    EXPECT_TRUE(window().folderMenu()->actions()[0]->isChecked());
    EXPECT_EQ(text("gameName").toStdString(), "StepMania 5.1");
    EXPECT_EQ(text("gameStatus").toStdString(), "Open — new songs load at its main menu");
    EXPECT_EQ(window().windowTitle().toStdString(), "Kelvane — StepMania 5.1");

    // Found again at another place with the same Songs folder: the menu is
    // rebuilt, though nothing of the old key changed.
    games->games[0].appURL = std::filesystem::path("/opt/games/StepMania.app");
    window().folderMenu()->actions().back()->trigger();  // Find StepMania Again
    settle();
    // The actions are fetched from the menu again, since a rebuild may have replaced the ones seen
    // before.
    EXPECT_EQ(window().folderMenu()->actions()[0]->text().toStdString(), "StepMania 5.1 — /opt/games — Open");

    // A custom folder: no game checked, the custom item checked.
    const auto custom = dir / "Custom" / "Songs";
    std::filesystem::create_directories(custom);
    // Only puts up the panel; the folder is set when the answer is given below.
    model().chooseSongsFolder();
    ASSERT_EQ(dialogs->panels.size(), 1u);
    dialogs->answerPanel(custom);
    settle();
    auto* customItem = menuItem(window().folderMenu(), "Custom: " + custom.string());
    ASSERT_TRUE(customItem);
    EXPECT_TRUE(customItem->isChecked());
    EXPECT_FALSE(window().folderMenu()->actions()[0]->isChecked());
    // The first game is still marked as running here, but a custom folder does not take over the
    // state of any game.
    EXPECT_EQ(text("gameStatus").toStdString(), "Not open");
    EXPECT_EQ(text("footerTip").toStdString(), custom.string());
}

TEST_F(WindowShell, RefusedTabSwitchKeepsTheHighlight) {
    songsFolder();
    open();
    model().openPack(writePack("a.zip", {"A"}));  // the analysis waits
    events();
    ASSERT_TRUE(model().busy());
    // Counted before the click, so the check below proves exactly one beep for the refused switch.
    const int beeps = parts->beep()->count();
    click("tab_online", window().sidebarView());
    // The click was refused while the analysis was pending; now the analysis ends. The highlight
    // must still be on the Add tab, which shows the finished plan.
    settle();
    EXPECT_EQ(parts->beep()->count(), beeps + 1);
    EXPECT_EQ(model().tab(), KelvaneModel::Tab::add);
    EXPECT_EQ(item("tab_add", window().sidebarView())->property("current").toBool(), true);
    EXPECT_EQ(item("tab_online", window().sidebarView())->property("current").toBool(), false);
    EXPECT_TRUE(visible("planView"));

    click("tab_library", window().sidebarView());  // nothing runs now
    settle();
    EXPECT_EQ(model().tab(), KelvaneModel::Tab::library);
    EXPECT_TRUE(item("tab_library", window().sidebarView())->property("current").toBool());
}

TEST_F(WindowShell, HelpSheetOpensAndClosesThroughTheFlag) {
    open();
    window().action("help")->trigger();
    settle();
    EXPECT_TRUE(model().showHelp());
    // This pointer is used to the end of the test, so the sheet has to be hidden and shown again,
    // not destroyed and made anew.
    auto* help = sheet("helpSheet");
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->modality(), Qt::WindowModal);
    EXPECT_EQ(help->width(), 560);
    EXPECT_TRUE(shows("Packs from Quendal. Each download is checked \u2014 exact size and SHA\u2011256 checksum \u2014 "
                      "before it\u2019s installed.",
                      help->contentItem()));
    // Return closes it.
    QTest::keyClick(help, Qt::Key_Return);
    settle();
    EXPECT_FALSE(model().showHelp());
    EXPECT_FALSE(help->isVisible());

    // Closed by the window system: the flag is written false.
    model().setShowHelp(true);
    settle();
    ASSERT_TRUE(help->isVisible());
    // Bypasses the model. If the flag did not follow, the model would go on reporting a sheet that
    // nobody sees.
    help->close();
    settle();
    EXPECT_FALSE(model().showHelp());
    EXPECT_FALSE(help->isVisible());
}

TEST_F(WindowShell, QuitAndCloseAreGuardedWhileBusy) {
    songsFolder();
    open();
    int quits = 0;
    // Counts the approvals; the test never really quits, so several requests can follow each other
    // in one window.
    QObject::connect(&window(), &MainWindow::quitApproved, [&] { ++quits; });

    // Nothing runs: at once, no question.
    window().action("quit")->trigger();
    events();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(quitQuestions, 0);

    model().openPack(writePack("a.zip", {"A"}));
    settle();
    model().install();  // waits on the work queue
    events();
    ASSERT_TRUE(model().busy());

    // Closing the window asks first; Cancel keeps the window and the job.
    stopAndQuit = false;
    // The refusal shows in the return value. After it the token, the guard and the job must be as
    // they were, as if nothing had been asked.
    EXPECT_FALSE(window().close());
    EXPECT_EQ(quitQuestions, 1);
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(model().busy());
    EXPECT_FALSE(model().cancel()->isCancelled());
    EXPECT_FALSE(parts->guard().waiting());
    EXPECT_EQ(quits, 1);

    // Stop and Quit: the job is stopped and the quit waits for its end.
    stopAndQuit = true;
    window().action("quit")->trigger();
    EXPECT_EQ(quitQuestions, 2);
    // Stopping only sets the token. The job stays on the queue and the model stays busy until
    // drain() runs it.
    EXPECT_TRUE(model().cancel()->isCancelled());
    EXPECT_TRUE(parts->guard().waiting());
    parts->guard().tick();  // still busy: waits on
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(window().close());  // a second request while waiting asks nothing
    EXPECT_EQ(quitQuestions, 2);
    work->drain();  // the job ends (cancelled) and posts its end
    events();
    EXPECT_FALSE(model().busy());
    // The guard finds the model idle at this tick and approves the quit that was waiting, which
    // makes the second approval.
    parts->guard().tick();
    EXPECT_EQ(quits, 2);
    EXPECT_FALSE(parts->guard().waiting());
    EXPECT_FALSE(std::filesystem::exists(dir / "Songs" / "A"));
}

TEST_F(WindowShell, QuitGoesAheadAfterThirtySecondsOfWaiting) {
    songsFolder();
    open();
    int quits = 0;
    QObject::connect(&window(), &MainWindow::quitApproved, [&] { ++quits; });
    model().openPack(writePack("a.zip", {"A"}));
    events();  // the analysis waits on the work queue and never ends here
    ASSERT_TRUE(model().busy());
    stopAndQuit = true;
    window().action("quit")->trigger();
    int ticks = 0;
    // The bound of 1000 lies far above the expected count and only keeps a quit that never comes
    // from hanging the test.
    while (quits == 0 && ticks < 1000) {
        parts->guard().tick();
        ++ticks;
    }
    // Tick 150 therefore still waits, and tick 151, at about 30.2 seconds, is the first to pass
    // the limit.
    EXPECT_EQ(ticks, 151);  // 0.2 added 150 times stays just below 30
    // Lets the queued analysis end before the fixture and the counter go away.
    settle();
}

TEST_F(WindowShell, FrameIsSavedAndRestored) {
    // A frame saved earlier is taken at the start: the content where it
    // was, inside the window's frame.
    settings->values[MainWindow::frameKey] = "30 40 1200 720";
    open();
    EXPECT_EQ(window().geometry(), QRect(30, 40, 1200, 720));

    // A resize is saved (at the latest when the window closes).
    window().resize(900, 600);
    events();
    // Succeeds without a question because nothing runs, and makes sure the new size has been
    // written before it is read back.
    EXPECT_TRUE(window().close());
    // The four numbers are x, y, width and height, so the entries 2 and 3 are the size. The
    // position is not compared.
    const auto saved = QString::fromStdString(settings->values[MainWindow::frameKey]).split(' ');
    ASSERT_EQ(saved.size(), 4);
    EXPECT_EQ(saved[2], "900");
    EXPECT_EQ(saved[3], "600");

    // A saved frame smaller than the minimum is widened to it.
    settings->values[MainWindow::frameKey] = "0 0 300 200";
    // Opening again reads the settings afresh, so the small frame written above is what this
    // window starts from.
    open();
    EXPECT_EQ(window().size(), QSize(800, 540));
}

// The content rectangle has to leave room for the frame around it. With margins of 1 left, 20 top,
// 1 right and 1 bottom, a screen of 1280 by 800 leaves 1278 by 779, starting at 1, 20.
TEST(WindowFrame, IsMovedAndShrunkOnlyAsFarAsItsScreenNeeds) {
    const QRect area(0, 0, 1280, 800);
    const QMargins frame(1, 20, 1, 1);
    const QSize minimum(800, 540);
    // Example for the window off to the right and below: the largest x is 1280 - 1 - 1000 = 279
    // and the largest y is 800 - 1 - 660 = 139. The size is kept, because it fits. Only a size
    // above the room or below the minimum is changed.
    struct Case {
        const char* name;
        QRect wanted;
        QRect fitted;
    } cases[] = {
        {"inside", {100, 120, 900, 600}, {100, 120, 900, 600}},
        {"touching every edge", {1, 20, 1278, 779}, {1, 20, 1278, 779}},
        {"title bar above the screen", {40, 0, 1000, 660}, {40, 20, 1000, 660}},
        {"off to the right and below", {900, 700, 1000, 660}, {279, 139, 1000, 660}},
        {"off to the left and above", {-3000, -2000, 1000, 660}, {1, 20, 1000, 660}},
        {"larger than the screen", {0, 0, 2000, 1320}, {1, 20, 1278, 779}},
        {"smaller than the minimum", {10, 30, 300, 200}, {10, 30, 800, 540}},
    };
    for (const auto& c : cases) {
        // Adds the name of the case to a failure, which would otherwise show only the rectangles.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MainWindow::fitFrame(c.wanted, area, frame, minimum), c.fitted);
    }
    // A screen smaller than the minimum: the window takes the whole room.
    EXPECT_EQ(MainWindow::fitFrame({300, 200, 1000, 660}, QRect(0, 0, 640, 400), frame, minimum),
              QRect(1, 20, 638, 379));
}

TEST_F(WindowShell, AboutIsAnAlertOnTheDialogPort) {
    open();
    window().action("about")->trigger();  // returns at once: nothing runs modally
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    // Refers into the list of alerts, so it is read completely before the alert is answered.
    const ModelPorts::Alert& about = dialogs->alerts.back().alert;
    EXPECT_EQ(about.title, "About Kelvane");
    EXPECT_EQ(about.messageText, "Kelvane");
    EXPECT_EQ(about.informativeText,
              "Version 0.1.0\n\nAdds StepMania song packs to StepMania 5 Marvow Edition.\nFree packs: Quendal\n"
              "Reads archives with the libarchive library built into macOS.");
    EXPECT_EQ(about.symbol, "shippingbox");
    EXPECT_TRUE(about.buttons.empty());  // one "OK"
    dialogs->answerAlert(0);
}

TEST_F(WindowShell, OpenRecentShowsAndClearsTheRecentDocuments) {
    const auto pack = writePack("recent.zip", {"A"});
    // The second path is not created by this test and is listed all the same. Entries show the
    // file name, and the tooltip holds the full path.
    recent->kept = {pack, "/nowhere/older.zip"};
    songsFolder();
    open();
    auto* menu = window().findChild<QMenu*>("openRecent");
    ASSERT_TRUE(menu);
    // The entries are filled in when the menu is about to open. No menu is really opened here, so
    // the signal is sent by hand, and again after clearing.
    emit menu->aboutToShow();
    EXPECT_EQ(menuTitles(menu), (std::vector<std::string>{"recent.zip", "older.zip", "—", "Clear Menu"}));
    EXPECT_EQ(menu->actions().at(1)->toolTip(), "/nowhere/older.zip");

    menu->actions().at(0)->trigger();
    // The pack is set as soon as the entry is triggered; only its analysis waits for settle().
    EXPECT_EQ(model().packURL(), std::optional<std::filesystem::path>(pack));
    settle();

    menuItem(menu, "Clear Menu")->trigger();
    EXPECT_EQ(recent->clears, 1);
    emit menu->aboutToShow();
    // With no documents left the separator goes too.
    EXPECT_EQ(menuTitles(menu), (std::vector<std::string>{"Clear Menu"}));
}

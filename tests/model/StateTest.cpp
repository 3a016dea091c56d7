// The desktop model's state: initial values, derived values, tabs, the
// games' running flags, start-up and the choice of game and Songs folder.

#include "ModelHarness.h"
#include "model/HomePath.h"

using namespace modeltest;
using Tab = KelvaneModel::Tab;
using Field = KelvaneModel::Field;

namespace {

const bool localeSet = (test::useProgramLocale(), true);

class StateTest : public ModelTest {
public:
    // Makes the model busy with an analysis that the test never runs.
    void beginAnalysis() {
        const auto pack = dir / "busy.zip";
        test::writeFile(pack, "x");
        // The model must have been started: before that openPack only remembers the file, and the
        // model stays idle. The content does not matter as long as the analysis is not run.
        model->openPack(pack);
        ASSERT_TRUE(model->busy());
    }
};

}  // namespace

TEST_F(StateTest, ANewModel) {
    EXPECT_EQ(model->tab(), Tab::add);
    // Just the starting value, with no game behind it. After a search that leaves no game chosen
    // the index is -1.
    EXPECT_EQ(model->gameIndex(), 0);
    EXPECT_TRUE(model->games().empty());
    EXPECT_FALSE(model->songsDir());
    EXPECT_FALSE(model->currentGame());
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(model->gameName(), "StepMania not found");
    EXPECT_FALSE(model->canGetOnline());
    EXPECT_FALSE(model->cancel());
    EXPECT_TRUE(model->packStates().empty());
    EXPECT_EQ(model->packState("x"), PackState::idle());
    EXPECT_FALSE(model->libraryLoading());
    EXPECT_EQ(model->progress(), 0);
    EXPECT_EQ(model->progressText(), "");
    // Building the model announces nothing.
    EXPECT_TRUE(changes.empty());
}

TEST_F(StateTest, TabRawValues) {
    EXPECT_EQ(KelvaneModel::rawValue(Tab::add), "add");
    EXPECT_EQ(KelvaneModel::rawValue(Tab::online), "online");
    EXPECT_EQ(KelvaneModel::rawValue(Tab::library), "library");
    EXPECT_EQ(KelvaneModel::tabFromRaw("online"), Tab::online);
    // These texts are what the tab setting holds, and they are matched with their case: a capital
    // L is no tab.
    EXPECT_FALSE(KelvaneModel::tabFromRaw("Library"));
    EXPECT_FALSE(KelvaneModel::tabFromRaw(""));
    EXPECT_EQ(KelvaneModel::fieldName(Field::activePack), "activePack");
    EXPECT_EQ(KelvaneModel::fieldName(Field::tab), "tab");
}

TEST_F(StateTest, GameName) {
    const auto a = game("StepMania", "5.1", dir / "a/Songs");
    const auto b = game("StepMania ME", "", dir / "b/Songs");
    // One row: the games found, the stored folder, whether a folder is set by hand, and the
    // expected name.
    struct Case {
        std::vector<GameInstall> games;
        std::optional<std::string> setting;
        bool manual;
        std::string name;
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt, false, "StepMania not found"},
        {{a}, std::nullopt, false, "StepMania 5.1"},
        {{b}, std::nullopt, false, "StepMania ME"},  // no trailing blank
        {{a, b}, std::nullopt, false, "Choose which StepMania"},
        {{a, b}, b.songsDir.string(), false, "StepMania ME"},
        {{a}, std::nullopt, true, "Custom Songs folder"},
        {{}, std::nullopt, true, "Custom Songs folder"},
    };
    for (const auto& c : cases) {
        gameList->games = c.games;
        settings->values.clear();
        if (c.setting) settings->values["songsDir"] = *c.setting;
        // A new model for each row, so no folder or choice carries over. The settings port
        // outlives the model, which is why it is cleared separately.
        makeModel();
        model->findGames();
        // After findGames, because the search forgets a folder set by hand.
        if (c.manual) model->setManualSongs(dir / "Songs");
        EXPECT_EQ(model->gameName(), c.name) << c.games.size() << " games";
    }
}

TEST_F(StateTest, FindGamesAndTheSongsDirSetting) {
    std::filesystem::create_directories(dir / "custom/SONGS");
    std::filesystem::create_directories(dir / "custom/Music");
    std::filesystem::create_directories(dir / "file");
    test::writeFile(dir / "file/songs", "not a folder");
    const auto a = game("A", "1", dir / "a/Songs");
    const auto b = game("B", "2", dir / "b/Songs");
    struct Case {
        const char* what;
        std::vector<GameInstall> games;
        std::optional<std::string> setting;
        std::int64_t gameIndex;
        std::optional<std::filesystem::path> manual;
        std::optional<std::filesystem::path> songs;
    };
    // A stored path counts in two ways: as the folder of a found game, or as an existing folder
    // named Songs in any case. SONGS beside one game gives index 0 and still wins as the folder in
    // use. Music, a plain file and a missing folder are ignored, and then a single game is taken
    // by itself while two leave the choice open at -1.
    const std::vector<Case> cases = {
        {"no game", {}, std::nullopt, -1, std::nullopt, std::nullopt},
        {"one game", {a}, std::nullopt, 0, std::nullopt, a.songsDir},
        {"two games", {a, b}, std::nullopt, -1, std::nullopt, std::nullopt},
        {"setting equals the second game", {a, b}, b.songsDir.string(), 1, std::nullopt, b.songsDir},
        {"a folder named SONGS", {a}, (dir / "custom/SONGS").string(), 0, dir / "custom/SONGS", dir / "custom/SONGS"},
        {"a folder named Music", {a, b}, (dir / "custom/Music").string(), -1, std::nullopt, std::nullopt},
        {"a file named songs", {}, (dir / "file/songs").string(), -1, std::nullopt, std::nullopt},
        {"a missing Songs folder", {}, (dir / "gone/Songs").string(), -1, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        gameList->games = c.games;
        settings->values.clear();
        if (c.setting) settings->values["songsDir"] = *c.setting;
        makeModel();
        model->findGames();
        // The label in each row tells which one failed, since all of them share these lines.
        EXPECT_EQ(model->games().size(), c.games.size()) << c.what;
        EXPECT_EQ(model->gameIndex(), c.gameIndex) << c.what;
        EXPECT_EQ(model->manualSongs(), c.manual) << c.what;
        EXPECT_EQ(model->songsDir(), c.songs) << c.what;
        // The setting is read, never written or removed.
        EXPECT_TRUE(settings->writes.empty()) << c.what;
        if (c.setting) {
            EXPECT_EQ(settings->values["songsDir"], *c.setting) << c.what;
        }
    }
}

TEST_F(StateTest, FindGamesClearsTheManualFolderAndRefusesWhileBusy) {
    const auto a = game("A", "1", dir / "a/Songs");
    gameList->games = {a};
    model->start();
    model->setManualSongs(dir / "Songs");
    beginAnalysis();
    // Read after start, which has already searched once, so the checks compare with this number
    // and not with zero.
    const int calls = gameList->calls;
    model->findGames();
    EXPECT_EQ(gameList->calls, calls);
    EXPECT_EQ(model->manualSongs(), dir / "Songs");
    // The refusal is silent, unlike that of showTab.
    EXPECT_EQ(beeps->count, 0);
    settle();
    model->findGames();
    // Once idle the search runs again and drops the folder set by hand; the one game it finds
    // becomes the choice.
    EXPECT_EQ(gameList->calls, calls + 1);
    EXPECT_FALSE(model->manualSongs());
    EXPECT_EQ(model->songsDir(), a.songsDir);
}

TEST_F(StateTest, ShowTabWhileIdleAndBusy) {
    struct Case {
        bool busy;
        Tab from;
        Tab to;
        bool accepted;
    };
    // While busy, only a request for the Add tab itself is accepted, since that is where the
    // running analysis is shown.
    const std::vector<Case> cases = {
        {false, Tab::add, Tab::online, true},  {false, Tab::add, Tab::add, true},
        {false, Tab::library, Tab::add, true}, {true, Tab::add, Tab::online, false},
        {true, Tab::add, Tab::library, false}, {true, Tab::add, Tab::add, true},
    };
    for (const auto& c : cases) {
        makeModel();
        settings->writes.clear();
        beeps->count = 0;
        model->start();
        model->showTab(c.from);
        if (c.busy) beginAnalysis();  // openPack shows the Add tab
        // Cleared a second time, because getting to the starting tab has written the setting too.
        settings->writes.clear();
        model->showTab(c.to);
        const Tab expected = c.accepted ? c.to : (c.busy ? Tab::add : c.from);
        EXPECT_EQ(model->tab(), expected);
        EXPECT_EQ(beeps->count, c.accepted ? 0 : 1);
        if (c.accepted) {
            // A request for the tab already shown is accepted as well and written once more.
            ASSERT_EQ(settings->writes.size(), 1u);
            EXPECT_EQ(settings->writes[0], std::make_pair(std::string("tab"), std::string(KelvaneModel::rawValue(c.to))));
        } else {
            EXPECT_TRUE(settings->writes.empty());
        }
    }
}

TEST_F(StateTest, StartRestoresTheTabAndOpensTheLastHandedOverFile) {
    // A stored text that is no raw value, or none at all, falls back to the Add tab.
    const struct {
        std::optional<std::string> setting;
        Tab tab;
    } cases[] = {{"library", Tab::library}, {"online", Tab::online}, {"Library", Tab::add}, {"x", Tab::add},
                 {std::nullopt, Tab::add}};
    for (const auto& c : cases) {
        settings->values.clear();
        if (c.setting) settings->values["tab"] = *c.setting;
        makeModel();
        settings->writes.clear();
        model->start();
        EXPECT_EQ(model->tab(), c.tab);
        // Restoring only reads: the stored tab is not written back, not even when it was unknown.
        EXPECT_TRUE(settings->writes.empty());
    }

    makeModel();
    test::writeFile(dir / "first.zip", "x");
    test::writeFile(dir / "second.zip", "x");
    model->openPack(dir / "first.zip");
    model->openPack(dir / "second.zip");
    // Before start a file is only remembered, and a later one takes its place. So just second.zip
    // is analysed and noted as recent; first.zip leaves no trace.
    EXPECT_FALSE(model->packURL());
    EXPECT_FALSE(model->busy());
    EXPECT_TRUE(work->empty());
    model->start();
    EXPECT_EQ(model->packURL(), dir / "second.zip");
    EXPECT_TRUE(model->analyzing());
    EXPECT_EQ(work->size(), 1u);
    ASSERT_EQ(recent->noted.size(), 1u);
    EXPECT_EQ(recent->noted[0], dir / "second.zip");
}

TEST_F(StateTest, SelectGame) {
    const auto a = game("A", "1", dir / "a/Songs");
    const auto b = game("B", "2", dir / "b/Songs");
    gameList->games = {a, b};
    model->start();
    settle();
    model->setManualSongs(dir / "Songs");
    settings->writes.clear();

    // With two games the valid indexes are 0 and 1, so these are the nearest ones outside. They
    // are ignored without an announcement.
    for (std::int64_t bad : {std::int64_t{2}, std::int64_t{-1}}) {
        changes.clear();
        model->selectGame(bad);
        EXPECT_TRUE(changes.empty());
    }
    model->selectGame(1);
    // Choosing a game ends the use of the folder set by hand and stores the game's Songs path, not
    // its index.
    EXPECT_FALSE(model->manualSongs());
    EXPECT_EQ(model->gameIndex(), 1);
    EXPECT_EQ(model->songsDir(), b.songsDir);
    ASSERT_EQ(settings->writes.size(), 1u);
    EXPECT_EQ(settings->writes[0].second, b.songsDir.string());

    beginAnalysis();
    changes.clear();
    model->selectGame(0);
    EXPECT_TRUE(changes.empty());
    // Refused without a sound while busy, as in findGames.
    EXPECT_EQ(beeps->count, 0);
}

// Every folder change drops the idle, done and failed rows. (A running row
// cannot meet one: every way to change the folder is refused while busy.)
TEST_F(StateTest, SongsFolderChangeDropsFinishedPackStates) {
    std::filesystem::create_directories(dir / "Songs");
    std::filesystem::create_directories(dir / "other/Songs");
    model->start();
    Catalog catalog;
    CatalogPack pack;
    pack.id = "p";
    catalog.packs = {pack};
    model->setCatalog(catalog);
    model->setManualSongs(dir / "Songs");
    CatalogPack unlisted = pack;
    unlisted.id = "q";
    // q is not in the list, so it fails at once and leaves a finished row without any job.
    model->installOnline(unlisted);
    EXPECT_EQ(model->packState("q"), PackState::failed(std::string(
        "This pack is not in the current song list. Click Refresh (⌘R) to load it again.")));
    model->installOnline(pack);
    EXPECT_EQ(model->packState("p"), PackState::downloading(0, 0));
    // Stopped before the work queue runs, so the job ends at its start and p becomes a second
    // finished row.
    model->cancel()->cancel();
    work->drain();
    main->drain();
    EXPECT_FALSE(model->packState("p").running());
    // Both rows are still there, so it is the change of folder below that removes them.
    EXPECT_EQ(model->packStates().size(), 2u);

    model->chooseSongsFolder();
    dialogs->answerPanel(dir / "other/Songs");
    EXPECT_TRUE(model->packStates().empty());
}

TEST_F(StateTest, ChooseSongsFolder) {
    model->start();
    std::filesystem::create_directories(dir / "x/songs");
    std::filesystem::create_directories(dir / "x/Music");

    model->chooseSongsFolder();
    ASSERT_EQ(dialogs->panels.size(), 1u);
    // A reference into the vector, good only until the next panel is added.
    const auto& panel = dialogs->panels[0].panel;
    EXPECT_FALSE(panel.canChooseFiles);
    EXPECT_TRUE(panel.canChooseDirectories);
    EXPECT_FALSE(panel.allowsMultipleSelection);
    EXPECT_TRUE(panel.canCreateDirectories);
    EXPECT_EQ(panel.prompt, "Use This Folder");
    EXPECT_EQ(panel.message, "Choose the Songs folder of StepMania — the folder that holds the song groups.");
    EXPECT_FALSE(panel.startInDownloads);

    // Cancelled: nothing.
    dialogs->answerPanel(std::nullopt);
    EXPECT_FALSE(model->manualSongs());

    // Not named Songs: the alert, nothing changes.
    model->chooseSongsFolder();
    // An existing folder, so it is the name alone that is refused.
    dialogs->answerPanel(dir / "x/Music");
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    EXPECT_EQ(dialogs->alerts[0].alert.messageText, "Choose the Folder Named “Songs”");
    EXPECT_EQ(dialogs->alerts[0].alert.informativeText,
              "StepMania keeps song groups in a folder called Songs. “Music” isn’t that folder, so nothing was changed.");
    EXPECT_TRUE(dialogs->alerts[0].alert.buttons.empty());
    EXPECT_FALSE(model->manualSongs());
    EXPECT_TRUE(settings->writes.empty());

    model->chooseSongsFolder();
    // Lower case is accepted, and the path is kept and stored as it was chosen.
    dialogs->answerPanel(dir / "x/songs");
    EXPECT_EQ(model->manualSongs(), dir / "x/songs");
    EXPECT_EQ(model->gameName(), "Custom Songs folder");
    EXPECT_EQ(settings->values["songsDir"], (dir / "x/songs").string());
    EXPECT_TRUE(model->libraryLoading());  // the rescan runs

    // Refused while busy, and an answer that comes once a job has started.
    const std::size_t panels = dialogs->panels.size();
    std::filesystem::create_directories(dir / "y/Songs");
    // Opened while idle, so the panel appears. The analysis then starts behind it, and the answer
    // meets a busy model: the state is checked again when the answer comes, not just on opening.
    model->chooseSongsFolder();
    ASSERT_EQ(dialogs->panels.size(), panels + 1);
    beginAnalysis();
    beeps->count = 0;
    dialogs->answerPanel(dir / "y/Songs");
    EXPECT_EQ(beeps->count, 1);
    EXPECT_EQ(model->manualSongs(), dir / "x/songs");
    // Already busy this time: it beeps and no panel opens.
    model->chooseSongsFolder();
    EXPECT_EQ(beeps->count, 2);
    EXPECT_EQ(dialogs->panels.size(), panels + 1);
}

TEST_F(StateTest, UpdateRunningComparesStandardizedBundles) {
    const auto app = dir / "Apps/StepMania.app";
    gameList->games = {game("A", "1", dir / "a/Songs", app), game("B", "1", dir / "b/Songs")};
    model->start();
    changes.clear();
    // The same bundle written with ./ and a slash at the end. It matches only if both paths are
    // brought to one form before they are compared.
    applications->byID["com.marvow.stepmania5"] = {{dir / "Apps/./StepMania.app/"}};
    model->updateRunning();
    EXPECT_TRUE(model->games()[0].running);
    EXPECT_FALSE(model->games()[1].running);
    // One announcement for the flag, one more after the loop.
    EXPECT_EQ(changes, (std::vector<Field>{Field::games, Field::games}));

    changes.clear();
    model->updateRunning();
    // The flags already fit, so a repeated check stays quiet.
    EXPECT_TRUE(changes.empty());

    // An application without a bundle matches the game without one.
    applications->byID["com.marvow.stepmania5"] = {{std::nullopt}};
    model->updateRunning();
    EXPECT_FALSE(model->games()[0].running);
    EXPECT_TRUE(model->games()[1].running);
    // Both flags change, one off and one on, which makes two announcements, and the one after the
    // loop is the third.
    EXPECT_EQ(changes.size(), 3u);
}

TEST_F(StateTest, OpenSongsFolderCreatesAndReveals) {
    model->openSongsFolder();
    // Without a Songs folder there is nothing to create or show.
    EXPECT_TRUE(reveal->revealed.empty());
    // The folder does not exist yet; it is created when it is opened.
    model->setManualSongs(dir / "new/Songs");
    model->openSongsFolder();
    EXPECT_TRUE(std::filesystem::is_directory(dir / "new/Songs"));
    ASSERT_EQ(reveal->revealed.size(), 1u);
    EXPECT_EQ(reveal->revealed[0], dir / "new/Songs");
}

TEST_F(StateTest, ViewWritesAreOneAnnouncementEach) {
    model->setSelected({"A"});
    model->setShowHelp(true);
    model->setShowDocuments(true);
    model->setLibrarySelection("A");
    // Compares the whole list, so an additional announcement or another order would fail too.
    EXPECT_EQ(changes, (std::vector<Field>{Field::selected, Field::showHelp, Field::showDocuments,
                                           Field::librarySelection}));
    EXPECT_TRUE(model->showHelp());
    EXPECT_EQ(model->librarySelection(), "A");
}

TEST_F(StateTest, RefreshByTab) {
    const auto songs = useSongsFolder();
    const auto pack = writePack("a.zip", {"A"});
    // Add tab without a pack: nothing.
    model->refresh();
    EXPECT_TRUE(work->empty());
    model->openPack(pack);
    settle();
    model->refresh();
    // With a pack open, refreshing the Add tab analyses it again.
    EXPECT_TRUE(model->analyzing());
    settle();
    model->showTab(Tab::online);
    model->refresh();
    EXPECT_TRUE(model->catalogLoading());
    // Empties the queues between the steps, so what the next refresh starts can be told apart from
    // the one before.
    settle();
    model->showTab(Tab::library);
    model->refresh();
    EXPECT_TRUE(model->libraryLoading());
    // Exactly one scan waits: the earlier ones were run by settle, and this refresh added one.
    EXPECT_EQ(scans->size(), 1u);
    (void)songs;
}

TEST(HomePathTest, ShortensOnlyAWholeLeadingHome) {
    // Home counts only where the path ends after it or a slash follows. /home/anna/Songs begins
    // with /home/ann, but the next character is an a, so it stays. A slash at the end of home
    // makes no difference, and a home of / or an empty one shortens nothing.
    const struct {
        const char* path;
        const char* home;
        const char* shown;
    } cases[] = {
        {"/home/ann/Songs", "/home/ann", "~/Songs"},
        {"/home/ann", "/home/ann", "~"},
        {"/home/ann/", "/home/ann", "~/"},
        {"/home/anna/Songs", "/home/ann", "/home/anna/Songs"},
        {"/x/home/ann/Songs", "/home/ann", "/x/home/ann/Songs"},
        {"/home/ann/a/home/ann", "/home/ann", "~/a/home/ann"},
        {"/home/ann/Songs", "/home/ann/", "~/Songs"},
        {"/Songs", "/", "/Songs"},
        {"/Songs", "", "/Songs"},
    };
    for (const auto& c : cases) EXPECT_EQ(shortenHome(c.path, c.home), c.shown) << c.path << " " << c.home;
}

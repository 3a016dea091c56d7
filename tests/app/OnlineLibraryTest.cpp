// The online list against the local HTTPS catalogue host, and the library,
// in the real window over the real model.

#include <fstream>

#include "CatalogFixture.h"
#include "WindowHarness.h"
#include "app/ModelAdapter.h"
#include "catalog/CatalogKeys.h"
#include "catalog/TrustStore.h"
#include "core/FormatBytes.h"

using namespace windowtest;
using nlohmann::json;

namespace {

// Drives the window by clicking and pressing keys on named items, then checks the result in the
// model, in item properties and on disk. A test looks at a job in progress after events() and at
// its outcome after settle(), so swapping the two calls would lose the state in between. The
// online fixture points the catalogue source at its own host, which has nothing to serve until
// offer() gives it routes. The library fixture builds song folders on disk before open(). The
// constant itself only exists to run useProgramLocale() while globals are initialised, because the
// expected texts depend on the locale.
const bool localeSet = (test::useProgramLocale(), true);

class WindowOnline : public WindowTest {
public:
    test::CatalogHost host;
    MemoryTrustStore store;
    std::filesystem::path songs;
    std::string packBytes;

    WindowOnline() {
        // Runs at each load and asks the host for its address then, so routes set or a host
        // stopped after construction still take effect. A test may replace this loader, as long as
        // it does so before the load starts.
        catalogSource->loader = [this](CatalogDate now, const CancelToken& stop) {
            return Catalog::load(*URL::parse(host.url("/catalog.json")), {.persist = false, .stop = &stop}, store,
                                 CatalogKeys::builtIn(), now);
        };
        songs = songsFolder();
        writePack("p.zip", {"Pack A"});
        // Read back from the written archive, so the catalogue entry, the served file and the size
        // expected in the row all describe the same bytes.
        packBytes = test::readFile(dir / "p.zip");
    }

    void offer() {
        const json root = test::catalogRoot(7, 30 * 86400, json::array({test::packEntry("p-1", packBytes, "files/p.zip")}));
        // Serialised once: the signature is made over this exact string and the same string is
        // served. A change to root after this line would reach neither.
        const std::string body = root.dump();
        // The pack's route has to match the relative path files/p.zip in its entry. The list and
        // its signature travel inline as base64, the pack as a file on disk.
        host.routes({{"/catalog.json", {{"body_b64", CatalogKeys::encodeBase64(body)}}},
                     {"/catalog.json.sig", {{"body_b64", CatalogKeys::encodeBase64(test::sign(body, "primary"))}}},
                     {"/files/p.zip", {{"body_file", host.file("p.zip", packBytes).string()}}}});
    }

    // Looked up again at each call, so a row that the list has rebuilt in the meantime is not
    // reached through an old pointer.
    QQuickItem* row() { return item("pack_p-1"); }
    // Needs the named item to exist in the row; unlike rowShows it does not check for null.
    QString rowText(const char* name) { return itemIn(row(), name)->property("text").toString(); }
    // A missing item counts as not shown, so a false result does not tell a hidden item from an
    // absent one.
    bool rowShows(const char* name) {
        auto* at = itemIn(row(), name);
        return at && at->isVisible();
    }
};

}  // namespace

TEST_F(WindowOnline, GetsAPackFromTheCatalogueHost) {
    offer();
    open();
    click("tab_online", window().sidebarView());
    // Only events() here: the load has to be still pending for the next two checks.
    events();
    EXPECT_TRUE(model().catalogLoading());
    EXPECT_TRUE(visible("loadingList"));
    settle();
    ASSERT_TRUE(model().catalog()) << model().catalogError().value_or("");
    EXPECT_TRUE(visible("catalogueList"));
    // The 7 is the number offer() gives to catalogRoot.
    EXPECT_EQ(text("onlineFooter").toStdString(), "1 pack · 1 songs · list of test list 7");
    EXPECT_TRUE(visible("updateBanner"));  // the list names 0.2 with a page
    EXPECT_FALSE(visible("cachedBanner"));
    EXPECT_EQ(rowText("packStatus").toStdString(), "1 song · " + formatBytes(static_cast<std::int64_t>(packBytes.size())) + " · ZIP");
    EXPECT_TRUE(rowShows("get"));
    EXPECT_TRUE(itemIn(row(), "get")->isEnabled());

    click(itemIn(row(), "get"));
    events();
    EXPECT_TRUE(rowShows("ring"));
    EXPECT_TRUE(rowText("packStatus").startsWith("Downloading… "));
    // While the job runs no other Get is possible and the tabs are locked.
    EXPECT_FALSE(window().action("showAdd")->isEnabled());

    settle();
    // The folder is named after the group inside the archive, not after p.zip or the id p-1.
    EXPECT_TRUE(std::filesystem::exists(songs / "Pack A"));
    EXPECT_TRUE(rowShows("check"));
    EXPECT_EQ(rowText("packStatus").toStdString(), "Installed · Pack A");
    EXPECT_EQ(text("songTotal", window().sidebarView()).toStdString(), "1");
}

TEST_F(WindowOnline, StoppingTheRingReturnsTheRowToGet) {
    offer();
    open();
    model().showTab(KelvaneModel::Tab::online);
    settle();
    ASSERT_TRUE(model().catalog());
    click(itemIn(row(), "get"));
    events();
    ASSERT_TRUE(rowShows("ring"));
    click(itemIn(row(), "ring"));
    // The token is set by the click itself, while the job only ends in the settle() below. The row
    // and the disk are therefore checked after that.
    EXPECT_TRUE(model().cancel()->isCancelled());
    settle();
    EXPECT_TRUE(rowShows("get"));
    EXPECT_FALSE(std::filesystem::exists(songs / "Pack A"));
}

TEST_F(WindowOnline, OfflineErrorOffersTryAgain) {
    // Stopped before open(), so no load in this test can find the host running.
    host.stop();
    open();
    model().showTab(KelvaneModel::Tab::online);
    settle();
    EXPECT_FALSE(model().catalog());
    ASSERT_TRUE(visible("catalogErrorMessage"));
    EXPECT_TRUE(shows("Can\u2019t Reach the Song List"));
    EXPECT_TRUE(visible("tryAgain"));
    EXPECT_TRUE(item("tryAgain")->property("highlighted").toBool());
    EXPECT_FALSE(visible("getNewVersion"));
    EXPECT_FALSE(visible("addFromMac"));
    // Taken just before the key press, so the final check counts the loads caused by Return alone,
    // whatever number came before.
    const int loads = catalogSource->calls;
    key(Qt::Key_Return);  // Try Again
    EXPECT_TRUE(model().catalogLoading());
    settle();
    EXPECT_EQ(catalogSource->calls, loads + 1);
}

TEST_F(WindowOnline, OutdatedOffersTheNewVersionFirst) {
    // Replaces the fixture's loader, so the error comes straight from here and the host plays no
    // part. The address has its scheme in capitals, and the button for the new version is still
    // expected to appear.
    catalogSource->loader = [](CatalogDate, const CancelToken&) {
        KelvaneError error("kelvane_outdated", "This Kelvane is too old for the song list.");
        error.url = "HTTPS://kelvane.example/update";
        return Catalog::LoadResult{std::nullopt, error};
    };
    open();
    model().showTab(KelvaneModel::Tab::online);
    settle();
    EXPECT_TRUE(shows("Please Update Kelvane"));
    EXPECT_TRUE(shows("This Kelvane is too old for the song list."));
    EXPECT_TRUE(visible("getNewVersion"));
    EXPECT_TRUE(item("getNewVersion")->property("highlighted").toBool());
    EXPECT_FALSE(item("tryAgain")->property("highlighted").toBool());
    EXPECT_TRUE(visible("addFromMac"));
    click("addFromMac");
    settle();
    EXPECT_EQ(model().tab(), KelvaneModel::Tab::add);
}

namespace {

class WindowLibrary : public WindowTest {
public:
    std::filesystem::path songs;

    // Makes one folder per song, numbered from 1, each with a chart. The member songs must be set
    // first, since the paths are built from it.
    void group(const std::string& name, int songCount) {
        for (int i = 1; i <= songCount; ++i) {
            const auto folder = songs / name / ("Song " + std::to_string(i));
            std::filesystem::create_directories(folder);
            std::ofstream(folder / "song.sm") << test::chartSM();
        }
        // For a count of 0 the loop never runs and this makes the empty group; otherwise the
        // folder already exists and the call changes nothing.
        std::filesystem::create_directories(songs / name);
    }
};

}  // namespace

TEST_F(WindowLibrary, ListSelectionDeleteKeyAndFooter) {
    songs = songsFolder();
    group("Alpha", 1);
    group("Beta", 0);
    open();
    model().showTab(KelvaneModel::Tab::library);
    settle();
    ASSERT_TRUE(visible("groupList"));
    EXPECT_EQ(text("libraryHeader").toStdString(), "Song groups in " + songs.string());
    EXPECT_EQ(text("songTotal", window().sidebarView()).toStdString(), "1");
    // Beta has no songs but still counts as a group, hence 2 groups and 1 song. Only the beginning
    // is compared.
    EXPECT_TRUE(text("libraryFooter").startsWith("2 groups, 1 song, "));

    // Nothing selected: the footer buttons are off and Delete does nothing.
    EXPECT_FALSE(enabled("footerShowInFinder"));
    EXPECT_FALSE(enabled("footerMoveToTrash"));
    window().contentView()->setFocus();
    // Widget focus and focus inside the scene are separate: the line above gives the view the
    // keyboard, this one picks the list as the item that gets the key.
    item("libraryList")->forceActiveFocus();
    QTest::keyClick(window().contentView(), Qt::Key_Delete);
    events();
    EXPECT_TRUE(dialogs->alerts.empty());

    click("group_Alpha");
    settle();
    EXPECT_EQ(model().librarySelection(), "Alpha");
    EXPECT_TRUE(enabled("footerShowInFinder"));
    EXPECT_TRUE(enabled("footerMoveToTrash"));
    click("footerShowInFinder");
    ASSERT_EQ(reveal->revealed.size(), 1u);
    EXPECT_EQ(reveal->revealed[0], songs / "Alpha");

    // Delete while the list has the keyboard focus.
    window().contentView()->setFocus();
    item("libraryList")->forceActiveFocus();
    QTest::keyClick(window().contentView(), Qt::Key_Delete);
    events();
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    EXPECT_EQ(dialogs->alerts[0].alert.messageText, "Move \u201cAlpha\u201d to the Trash?");
    // The alert only waits in the list until it is answered here; answer 0 goes ahead with the
    // move.
    dialogs->answerAlert(0);
    settle();
    EXPECT_FALSE(std::filesystem::exists(songs / "Alpha"));
    EXPECT_EQ(model().library().size(), 1u);
    // The selected group is gone, so the selection must be cleared too, or the footer buttons
    // would stay on for a folder that no longer exists.
    EXPECT_FALSE(model().librarySelection());
    EXPECT_FALSE(enabled("footerMoveToTrash"));
}

TEST_F(WindowLibrary, EmptyAndMissingStates) {
    songs = songsFolder();
    open();
    model().showTab(KelvaneModel::Tab::library);
    settle();
    EXPECT_TRUE(visible("emptyLibrary"));
    EXPECT_TRUE(shows("No Songs Yet"));
    key(Qt::Key_Return);  // Add a Pack…
    EXPECT_EQ(dialogs->panels.size(), 1u);
}

TEST_F(WindowLibrary, ChooserOffersTheFirstFiveCopies) {
    // Six copies, one more than the chooser shows, so game_0 to game_4 appear and game_5 is never
    // made. The Songs folders are not created on disk.
    for (int i = 0; i < 6; ++i) {
        GameInstall g;
        g.name = "StepMania";
        g.version = std::to_string(i);
        g.appURL = dir / ("Copy" + std::to_string(i)) / "StepMania.app";
        g.songsDir = dir / ("Copy" + std::to_string(i)) / "Songs";
        games->games.push_back(g);
    }
    open();
    model().showTab(KelvaneModel::Tab::library);
    settle();
    EXPECT_TRUE(visible("gameChooser"));
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(visible(QString("game_%1").arg(i))) << i;
    EXPECT_FALSE(maybeItem("game_5"));
    // Name, version and the folder that holds the app: copy 2 has version 2 and lies in Copy2.
    EXPECT_EQ(text("game_2").toStdString(), "StepMania 2 — " + (dir / "Copy2").string());
    click("game_2");
    settle();
    EXPECT_EQ(model().gameIndex(), 2);
    EXPECT_TRUE(visible("emptyLibrary"));
}

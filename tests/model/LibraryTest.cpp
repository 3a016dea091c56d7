// The desktop model's library: rescans and their generation rule, the
// selection, and moving a group to the Trash.

#include "ModelHarness.h"
#include "core/Log.h"
#include "platform/Trash.h"

using namespace modeltest;

namespace {

const bool localeSet = (test::useProgramLocale(), true);

// The groups are written after useSongsFolder() has settled, so the model learns of them only from
// a later scan. That is why most tests begin with refreshLibrary() and settle().
class LibraryTest : public ModelTest {
public:
    std::filesystem::path songs;
    LibraryTest() {
        songs = useSongsFolder();
        addGroup("A", 1);
        addGroup("B", 2);
        // The recording port passes the item on to the real move, so tests can check the files on
        // disk as well as the recorded calls.
        trash->mover = [](const std::filesystem::path& item) { return Trash::moveToTrash(item); };
    }
    // Song folders are numbered from 0: addGroup("B", 2) makes "Song 0" and "Song 1", each with a
    // chart file in it.
    void addGroup(const std::string& name, int songCount) {
        for (int i = 0; i < songCount; ++i) {
            const auto song = songs / name / ("Song " + std::to_string(i));
            std::filesystem::create_directories(song);
            test::writeFile(song / "song.sm", test::chartSM());
        }
    }
    std::vector<std::string> libraryNames() const {
        std::vector<std::string> names;
        for (const auto& group : model->library()) names.push_back(group.name);
        return names;
    }
    // The name must be in the current library, as the search result is used directly. The
    // reference points into the model's own list, so a test that needs the group after a rescan
    // copies it first.
    const LibraryGroup& group(const std::string& name) const {
        return *std::find_if(model->library().begin(), model->library().end(),
                             [&](const LibraryGroup& g) { return g.name == name; });
    }
    std::string log() {
        Log::flush();
        return test::readFile(home.path() / "Library/Logs/Kelvane/kelvane.log");
    }
};

}  // namespace

// Two quick rescans: the older one sees a group C that the newer one does
// not; only the newer result is published, whichever scan ends first.
TEST_F(LibraryTest, OnlyTheNewestScanIsPublished) {
    // The first round ends the scans in the order they were started, the second in reverse. In
    // both, the older scan runs while C exists and the newer one while it does not.
    for (bool newestFirst : {false, true}) {
        model->refreshLibrary();
        model->refreshLibrary();
        ASSERT_EQ(scans->size(), 2u);
        if (newestFirst) {
            // Index 1 is the scan started second, so the newer one reads the folder before C is
            // added.
            scans->runAt(1);
            addGroup("C", 1);
            scans->runNext();
        } else {
            addGroup("C", 1);
            scans->runNext();
            std::filesystem::remove_all(songs / "C");
            scans->runNext();
        }
        // Each scan has posted one result, and they wait in the order in which the scans ended,
        // not the order in which they were started.
        ASSERT_EQ(main->size(), 2u);
        changes.clear();
        main->runNext();
        if (newestFirst) {
            // The newer result is published and ends the loading state at once, without waiting
            // for the older scan.
            EXPECT_EQ(libraryNames(), (std::vector<std::string>{"A", "B"}));
            EXPECT_FALSE(model->libraryLoading());
        } else {
            EXPECT_TRUE(changes.empty());  // the older result is dropped
            EXPECT_TRUE(model->libraryLoading());
        }
        changes.clear();
        main->runNext();
        if (newestFirst) {
            EXPECT_TRUE(changes.empty());
        }
        EXPECT_FALSE(model->libraryLoading());
        EXPECT_EQ(libraryNames(), (std::vector<std::string>{"A", "B"}));
        // Gives the next round the same starting point. Where C is already gone, remove_all()
        // simply removes nothing.
        std::filesystem::remove_all(songs / "C");
    }
}

TEST_F(LibraryTest, AStaleScanNeverLeavesTheFlagOn) {
    model->refreshLibrary();
    EXPECT_TRUE(model->libraryLoading());
    model->setManualSongs(std::nullopt);
    // Without a folder there is nothing to scan, so this call itself has to empty the lists and
    // turn the flag off. It also makes the waiting scan stale: when that one reports after
    // settle(), its groups must not come back.
    model->refreshLibrary();  // no Songs folder
    EXPECT_FALSE(model->libraryLoading());
    EXPECT_TRUE(model->library().empty());
    EXPECT_TRUE(model->installedPacks().empty());
    EXPECT_EQ(scans->size(), 1u);  // nothing new started
    settle();
    EXPECT_FALSE(model->libraryLoading());
    EXPECT_TRUE(model->library().empty());
}

TEST_F(LibraryTest, TheSelectionSurvivesWhileItsGroupIsListed) {
    model->refreshLibrary();
    settle();
    // The selection is kept by name across rescans and cleared only by a scan that no longer finds
    // the group.
    model->setLibrarySelection("B");
    model->refreshLibrary();
    settle();
    EXPECT_EQ(model->librarySelection(), "B");
    std::filesystem::remove_all(songs / "B");
    model->refreshLibrary();
    settle();
    EXPECT_FALSE(model->librarySelection());
}

TEST_F(LibraryTest, MoveToTrash) {
    model->refreshLibrary();
    settle();
    // A copy, since the rescan after the move replaces the library this group came from.
    const LibraryGroup b = group("B");

    model->moveToTrash(b);
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    EXPECT_EQ(dialogs->alerts[0].alert.messageText, "Move “B” to the Trash?");
    // Only the first nine characters are compared, up to the comma and space; the size that
    // follows depends on the chart files.
    EXPECT_EQ(dialogs->alerts[0].alert.informativeText.substr(0, 9), "2 songs, ");

    // Cancel: nothing moved, logged or rescanned.
    changes.clear();
    // Answers are button positions: 0 is "Move to Trash" and 1 is "Cancel".
    dialogs->answerAlert(1);
    EXPECT_TRUE(trash->moved.empty());
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(scans->empty());

    model->moveToTrash(b);
    dialogs->answerAlert(0);
    ASSERT_EQ(trash->moved.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(songs / "B"));
    EXPECT_TRUE(std::filesystem::is_directory(Trash::homeTrash() / "files/B"));
    // The notice carries the resolved path, so the expected value is made canonical too; the
    // temporary folder may be reached through a symbolic link.
    EXPECT_EQ(songsChanged->posted, (std::vector<std::string>{std::filesystem::canonical(songs).string()}));
    EXPECT_NE(log().find("trash group B"), std::string::npos);
    EXPECT_TRUE(model->libraryLoading());
    settle();
    EXPECT_EQ(libraryNames(), (std::vector<std::string>{"A"}));
}

TEST_F(LibraryTest, TheTrashAlertNamesAnOpenGame) {
    gameList->games = {game("SM", "5", songs)};
    // Removes the folder set by hand, so that the new model takes its Songs folder from the listed
    // game. It is the same folder, and group A can still be found.
    settings->values.clear();
    makeModel();
    model->start();
    settle();
    // The key equals the bundle ID that game() fills in. One entry in the list counts as a running
    // copy, even with no value in it.
    applications->byID["com.marvow.stepmania5"] = {{std::nullopt}};
    model->updateRunning();
    ASSERT_TRUE(model->currentGame()->running);
    model->moveToTrash(group("A"));
    EXPECT_NE(dialogs->alerts.back().alert.informativeText.find(" StepMania is open: "), std::string::npos);
}

TEST_F(LibraryTest, AGroupThatIsNoLongerAFolderIsLeftAlone) {
    model->refreshLibrary();
    settle();
    const LibraryGroup a = group("A");
    std::filesystem::remove_all(songs / "A");
    // The link leads to a real folder, so a check that follows links would still accept it. The
    // entry itself has to be examined, and that happens after the answer, as the alert was shown
    // normally.
    std::filesystem::create_symlink(songs / "B", songs / "A");
    model->moveToTrash(a);
    dialogs->answerAlert(0);
    EXPECT_TRUE(trash->moved.empty());
    EXPECT_EQ(dialogs->alerts.size(), 1u);
    EXPECT_TRUE(songsChanged->posted.empty());
    EXPECT_TRUE(std::filesystem::is_symlink(songs / "A"));
    EXPECT_TRUE(model->libraryLoading());  // rescanned all the same
}

TEST_F(LibraryTest, AFailedMoveShowsTheFailure) {
    model->refreshLibrary();
    settle();
    // The second alert reports the failure with the port's own text. No change is announced
    // because the group is still there, but the library is rescanned.
    trash->failWith = "The disk is locked.";
    model->moveToTrash(group("A"));
    dialogs->answerAlert(0);
    ASSERT_EQ(dialogs->alerts.size(), 2u);
    EXPECT_EQ(dialogs->alerts[1].alert.messageText, "“A” Couldn’t Be Moved to the Trash");
    EXPECT_EQ(dialogs->alerts[1].alert.informativeText, "The disk is locked.");
    EXPECT_TRUE(songsChanged->posted.empty());
    EXPECT_TRUE(model->libraryLoading());
}

TEST_F(LibraryTest, MoveToTrashWhileBusy) {
    model->refreshLibrary();
    settle();
    const LibraryGroup a = group("A");
    // The content is no archive, which does not matter here: opening the file makes the model busy
    // until the queues are run.
    test::writeFile(dir / "x.zip", "x");

    // Refused at once while busy.
    model->openPack(dir / "x.zip");
    model->moveToTrash(a);
    EXPECT_EQ(beeps->count, 1);
    EXPECT_TRUE(dialogs->alerts.empty());
    settle();

    // Asked while idle, answered once a job has started.
    model->moveToTrash(a);
    model->openPack(dir / "x.zip");
    dialogs->answerAlert(0);
    // The count includes the first refusal. The busy state is tested again when the answer
    // arrives, since a job may start while the alert is open, and the confirmed move is then
    // dropped with a beep.
    EXPECT_EQ(beeps->count, 2);
    EXPECT_TRUE(trash->moved.empty());
    EXPECT_TRUE(std::filesystem::is_directory(songs / "A"));
}

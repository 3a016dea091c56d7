// The desktop model's road of one local pack, with the real analysis and
// installer on packs made by the tests.

#include "ModelHarness.h"
#include "core/Log.h"

using namespace modeltest;
using Field = KelvaneModel::Field;

namespace {

// The comma expression sets the locale while this file's globals are initialised, so it is in
// place before a test body runs. The constant itself carries no information.
const bool localeSet = (test::useProgramLocale(), true);

// Each test gets a new fixture: the base constructor builds the model on hand-run queues, and this
// one gives it an existing Songs folder and settles. Tests therefore begin idle. After that,
// openPack() and install() only queue their job; it advances when a test drains `work`, and its
// reports take effect when `main` is run.
class AddPackTest : public ModelTest {
public:
    std::filesystem::path songs;
    AddPackTest() { songs = useSongsFolder(); }

    // Flushes first because the text is read back from the file on disk. The path lies under this
    // test's own HOME, so other runs do not show up in it.
    std::string log() {
        Log::flush();
        return test::readFile(home.path() / "Library/Logs/Kelvane/kelvane.log");
    }
    // Looks in the hidden folder beside Songs, not inside it. namesIn() gives an empty list for a
    // missing folder, so an empty result means either no such folder or no staging entry in it.
    std::vector<std::string> stagingFolders() {
        std::vector<std::string> staging;
        for (const auto& name : namesIn(songs.parent_path() / ".Kelvane"))
            if (name.rfind("staging-", 0) == 0) staging.push_back(name);
        return staging;
    }
};

}  // namespace

// Takes both jobs step by step instead of settling, to pin down what is visible after the call,
// after the worker has run, after the first report and after the last one.
TEST_F(AddPackTest, AnalyseThenInstall) {
    const auto pack = writePack("a.zip", {"A", "B"});
    // With B present before the analysis, the plan still has two groups but only A is selected,
    // which is why the install later reports one song and not two.
    std::filesystem::create_directories(songs / "B");  // already there
    model->openPack(pack);
    EXPECT_EQ(model->tab(), KelvaneModel::Tab::add);
    EXPECT_EQ(model->packURL(), pack);
    EXPECT_TRUE(model->analyzing());
    EXPECT_TRUE(model->busy());
    EXPECT_EQ(model->progressText(), "Checking “a.zip”…");
    ASSERT_EQ(recent->noted.size(), 1u);

    // The analysis reports through the main queue only.
    work->drain();
    EXPECT_TRUE(model->analyzing());
    EXPECT_FALSE(model->plan());
    // More than one waiting task means that at least one progress report comes before the final
    // result, so the single runNext() below cannot already end the analysis.
    ASSERT_GT(main->size(), 1u);
    main->runNext();
    EXPECT_NE(model->progressText().find("Checking “a.zip”… "), std::string::npos);
    // The suffix " files" is six bytes long. Together with the space after the ellipsis above, it
    // tells a counted report from the opening text, which ends at the ellipsis.
    EXPECT_EQ(model->progressText().substr(model->progressText().size() - 6), " files");
    main->drain();
    EXPECT_FALSE(model->analyzing());
    ASSERT_TRUE(model->plan());
    EXPECT_EQ(model->plan()->groups.size(), 2u);
    EXPECT_EQ(model->selected(), (std::set<std::string>{"A"}));
    EXPECT_NE(log().find("analyze a.zip: ok  groups=2 songs=2"), std::string::npos);

    // The tile is made inactive before the install starts; exactly one attention request is then
    // expected once the job has ended.
    tile->active = false;
    model->install();
    // These values are set by install() itself, before the worker has run, so the window can show
    // the job at once and an older result is not left standing.
    EXPECT_TRUE(model->installing());
    EXPECT_EQ(model->progress(), 0);
    EXPECT_EQ(model->progressText(), "Preparing…");
    EXPECT_FALSE(model->addResult());
    work->drain();
    ASSERT_GT(main->size(), 1u);
    main->runNext();
    EXPECT_GE(model->progress(), 0);
    EXPECT_NE(model->progressText().find(" of "), std::string::npos);
    ASSERT_TRUE(tile->badge());
    EXPECT_EQ(tile->badge()->back(), '%');
    main->drain();
    EXPECT_FALSE(model->installing());
    EXPECT_FALSE(tile->badge());
    EXPECT_EQ(tile->attention, 1);
    ASSERT_TRUE(model->addResult());
    EXPECT_EQ(model->addResult()->kind, AddResult::Kind::success);
    EXPECT_EQ(model->addResult()->title, "1 Song Installed");
    EXPECT_EQ(model->addResult()->groups, (std::vector<std::string>{"A"}));
    EXPECT_EQ(model->addResult()->detail,
              "A is now in your Songs folder. They appear in StepMania the next time you open it.");
    // The plan stays behind the message; the library is rescanned.
    EXPECT_TRUE(model->plan());
    EXPECT_TRUE(model->libraryLoading());
    settle();
    // Two groups, because the empty folder B made at the start is listed beside the newly
    // installed A.
    ASSERT_EQ(model->library().size(), 2u);
    EXPECT_TRUE(std::filesystem::is_directory(songs / "A/Song 1"));
    EXPECT_EQ(beeps->count, 0);
}

TEST_F(AddPackTest, StoppedAnalysisDropsThePack) {
    const auto pack = writePack("a.zip", {"A"});
    model->openPack(pack);
    // Nothing has been drained yet, so the cancel flag is set before the analysis job begins. The
    // job still has to run and report for the model to leave its analyzing state.
    model->cancel()->cancel();
    settle();
    EXPECT_FALSE(model->analyzing());
    EXPECT_FALSE(model->packURL());
    EXPECT_FALSE(model->plan());
    // The progress text is not reset at the end of a job; a view has to go by analyzing() and not
    // by this text.
    EXPECT_EQ(model->progressText(), "Checking “a.zip”…");
}

// A refusal is a finished analysis: unlike a stopped one it leaves a plan and the pack's path in
// place, with the reason in `refusal` and nothing selected to install.
TEST_F(AddPackTest, ARefusedPlanIsShown) {
    test::writeFile(dir / "notes.txt", "no pack");
    model->openPack(dir / "notes.txt");
    settle();
    ASSERT_TRUE(model->plan());
    EXPECT_TRUE(model->plan()->refusal);
    EXPECT_TRUE(model->selected().empty());
    EXPECT_EQ(model->packURL(), dir / "notes.txt");
}

TEST_F(AddPackTest, ASecondPackWhileBusyBeeps) {
    const auto pack = writePack("a.zip", {"A"});
    model->openPack(pack);
    settle();
    // The install is queued but not run, which keeps the model busy for all the calls up to
    // settle().
    model->install();
    ASSERT_TRUE(model->busy());
    const auto plan = model->plan();
    // Emptied here so that the list holds only what the two refused calls publish, which must be
    // nothing.
    changes.clear();
    model->openPack(writePack("b.zip", {"B"}));
    model->chooseFile();
    // One beep for each refused call. chooseFile() refuses before it opens a panel, so no panel is
    // recorded either.
    EXPECT_EQ(beeps->count, 2);
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(dialogs->panels.empty());
    EXPECT_EQ(model->packURL(), pack);
    EXPECT_EQ(model->plan(), plan);
    model->clearPack();  // ignored without a sound
    EXPECT_EQ(beeps->count, 2);
    EXPECT_EQ(model->packURL(), pack);
    settle();
    EXPECT_EQ(model->addResult()->kind, AddResult::Kind::success);
}

TEST_F(AddPackTest, ChooseFileGoesToOpenPack) {
    const auto pack = writePack("a.zip", {"A"});
    model->chooseFile();
    ASSERT_EQ(dialogs->panels.size(), 1u);
    EXPECT_EQ(dialogs->panels[0].panel.prompt, "Check Pack");
    // An empty answer stands for a cancelled panel: no pack is taken, and the next chooseFile()
    // can open another one.
    dialogs->answerPanel(std::nullopt);
    EXPECT_FALSE(model->packURL());
    model->chooseFile();
    dialogs->answerPanel(pack);
    EXPECT_EQ(model->packURL(), pack);
    EXPECT_TRUE(model->analyzing());
}

// Covers three reasons for install() to return quietly. Each is tested with the others out of the
// way, and the empty work queue at the end shows that no job was posted.
TEST_F(AddPackTest, InstallGuardsMakeNoSound) {
    model->install();  // no plan
    const auto pack = writePack("a.zip", {"A"});
    model->openPack(pack);
    settle();
    model->setSelected({});
    model->install();  // nothing ticked
    EXPECT_FALSE(model->installing());
    // The selection is put back first, so that the last call meets the missing folder and not the
    // empty selection.
    model->setSelected({"A"});
    model->setManualSongs(std::nullopt);
    model->install();  // no Songs folder
    EXPECT_FALSE(model->installing());
    EXPECT_EQ(beeps->count, 0);
    EXPECT_TRUE(work->empty());
}

TEST_F(AddPackTest, ClearPack) {
    model->openPack(writePack("a.zip", {"A"}));
    settle();
    // The model is idle here, so the call takes effect; during a job the same call is ignored.
    model->clearPack();
    EXPECT_FALSE(model->packURL());
    EXPECT_FALSE(model->plan());
    EXPECT_TRUE(model->selected().empty());
    EXPECT_FALSE(model->addResult());
}

// The job keeps the folder it started with.
TEST_F(AddPackTest, AFolderChangeDuringAJobDoesNotReachIt) {
    const auto other = dir / "other/Songs";
    std::filesystem::create_directories(other);
    model->openPack(writePack("a.zip", {"A"}));
    settle();
    model->install();
    // The folder changes after install() has queued its job but before the worker runs it, the
    // moment at which a job that looked up the folder late would write to the wrong place.
    model->setManualSongs(other);
    settle();
    EXPECT_TRUE(std::filesystem::is_directory(songs / "A"));
    EXPECT_FALSE(std::filesystem::exists(other / "A"));
    EXPECT_EQ(model->addResult()->kind, AddResult::Kind::success);
}

TEST_F(AddPackTest, AStoppedInstallChangesNothing) {
    // Replaces the fixture's model by one whose main queue runs tasks at once, so observers are
    // called from inside the job. The new model has not been started, hence the second
    // useSongsFolder(), which returns the same path.
    makeModel(true);
    useSongsFolder();
    std::filesystem::create_directories(songs / "Old");
    const auto before = namesIn(songs);
    model->openPack(writePack("a.zip", {"A", "B"}));
    // Draining the worker is enough here, because the reports do not wait in a main queue.
    work->drain();
    ASSERT_TRUE(model->plan());
    // Stop at the first progress report of the install.
    bool stopped = false;
    model->addObserver([&](Field field) {
        // installing() leaves out the texts of the analysis, "Preparing…" is the text install()
        // sets before the job runs, and `stopped` limits the cancel to one call.
        if (field == Field::progressText && model->installing() && !stopped && model->progressText() != "Preparing…") {
            stopped = true;
            model->cancel()->cancel();
        }
    });
    model->install();
    work->drain();
    EXPECT_TRUE(stopped);
    ASSERT_TRUE(model->addResult());
    EXPECT_EQ(model->addResult()->kind, AddResult::Kind::cancelled);
    EXPECT_EQ(model->addResult()->title, "Installation Stopped");
    EXPECT_EQ(model->addResult()->detail, "Nothing was installed.");
    EXPECT_TRUE(model->addResult()->groups.empty());
    // The comparison covers Old as well as A and B: existing groups stay and no part of the pack
    // is left. The staging check below covers the folder beside Songs.
    EXPECT_EQ(namesIn(songs), before);
    EXPECT_TRUE(stagingFolders().empty());
}

TEST_F(AddPackTest, FailedInstall) {
    // The plan is made from a pack holding only A. The file is then rewritten under the same path,
    // so plan and pack no longer agree.
    model->openPack(writePack("a.zip", {"A"}));
    settle();
    // The pack changed after the analysis: the installer refuses it.
    writePack("a.zip", {"A", "C"});
    model->install();
    settle();
    ASSERT_TRUE(model->addResult());
    EXPECT_EQ(model->addResult()->kind, AddResult::Kind::failure);
    EXPECT_EQ(model->addResult()->title, "The Songs Couldn’t Be Installed");
    EXPECT_FALSE(model->addResult()->detail.empty());
    // A is in both versions of the pack and would be installable by itself, yet the mismatch stops
    // the whole install.
    EXPECT_FALSE(std::filesystem::exists(songs / "A"));
}

TEST_F(AddPackTest, AFolderChangeAnalysesTheShownPackAgain) {
    model->openPack(writePack("a.zip", {"A"}));
    settle();
    EXPECT_FALSE(model->plan()->groups[0].exists);
    const auto other = dir / "b/Songs";
    // The new folder already holds a group A, so the same pack must get a different plan: `exists`
    // turns from false to true and A drops out of the selection.
    std::filesystem::create_directories(other / "A");
    model->chooseSongsFolder();
    dialogs->answerPanel(other);
    EXPECT_TRUE(model->analyzing());
    settle();
    EXPECT_TRUE(model->plan()->groups[0].exists);
    EXPECT_TRUE(model->selected().empty());
}

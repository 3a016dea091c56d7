// The texts and records the desktop model builds from its results, and the
// Get rule.

#include "ModelHarness.h"
#include "model/ModelMessages.h"

using namespace modeltest;

namespace {

// A plan with `songs` playable songs in each named group (and one broken
// song in every group, which never counts).
PackPlan planWith(const std::vector<std::pair<std::string, int>>& groups) {
    // A group given 0 songs still gets its broken one, so it appears in the plan but adds nothing
    // to the counts in the messages.
    PackPlan plan("/p/a.zip");
    for (const auto& [name, songs] : groups) {
        GroupReport group;
        group.name = name;
        // The playable count is kept in the group, apart from the song reports below: a group with
        // 3 has songsOK 3 but four reports.
        group.songsOK = songs;
        plan.groups.push_back(group);
        for (int i = 0; i < songs; ++i) plan.songs.push_back({name, "Song " + std::to_string(i), true});
        plan.songs.push_back({name, "Broken", false, "no chart"});
    }
    return plan;
}

// The lists hold group names, not songs; song counts come from the plan. The defaults let a case
// name only the parts of the result it is about.
InstallResult resultOf(std::vector<std::string> installed, std::vector<std::string> exists = {},
                       std::vector<std::string> failed = {}, std::optional<KelvaneError> error = std::nullopt) {
    InstallResult result;
    result.installed = std::move(installed);
    result.exists = std::move(exists);
    result.failed = std::move(failed);
    result.error = std::move(error);
    return result;
}

// The code, not the text, marks a stopped job. Both errors are used with nothing installed, yet
// one gives a cancelled result and the other a failure.
const KelvaneError cancelled("cancelled", "Cancelled. Nothing was changed.");
const KelvaneError noSpace("no_space", "Not enough free space.");

}  // namespace

// Titles add up the playable songs of the installed groups: "Pack A" gives 3, while A and B give 1
// + 0 = 1 and so the singular. The number of groups decides between "is" and "are" in the detail.
TEST(MessagesTest, LocalInstallResult) {
    const PackPlan plan = planWith({{"Pack A", 3}, {"A", 1}, {"B", 0}, {"C", 2}});
    using Kind = AddResult::Kind;
    struct Case {
        const char* what;
        InstallResult result;
        bool running;
        AddResult expected;
    };
    // Installed groups together with an error make a partial result; groups skipped because they
    // exist do not, without an error. With nothing installed the error's text becomes the detail,
    // except for a cancelled job, which has a fixed sentence and ignores the open game.
    const std::vector<Case> cases = {
        {"one group", resultOf({"Pack A"}), false,
         {Kind::success, "3 Songs Installed",
          "Pack A is now in your Songs folder. They appear in StepMania the next time you open it.", {"Pack A"}}},
        {"two groups, game open", resultOf({"A", "B"}), true,
         {Kind::success, "1 Song Installed",
          "A, B are now in your Songs folder. StepMania is open: the new songs appear when you return to its main menu.",
          {"A", "B"}}},
        {"partial", resultOf({"A"}, {"B"}, {}, KelvaneError("write_failed", "M")), false,
         {Kind::partial, "1 Song Installed",
          "A is now in your Songs folder. They appear in StepMania the next time you open it.\n\n"
          "Already installed and left unchanged: B.\n\nM",
          {"A"}}},
        {"some present, no error", resultOf({"C"}, {"A", "B"}), false,
         {Kind::success, "2 Songs Installed",
          "C is now in your Songs folder. They appear in StepMania the next time you open it.\n\n"
          "Already installed and left unchanged: A, B.",
          {"C"}}},
        {"nothing, no error", resultOf({}), false,
         {Kind::failure, "The Songs Couldn’t Be Installed", "Nothing was installed.", {}}},
        {"nothing, an error", resultOf({}, {}, {"A"}, noSpace), false,
         {Kind::failure, "The Songs Couldn’t Be Installed", "Not enough free space.", {}}},
        {"cancelled", resultOf({}, {}, {}, cancelled), true,
         {Kind::cancelled, "Installation Stopped", "Nothing was installed.", {}}},
    };
    // The whole result is compared, so a case also fixes the list of groups, which stays empty
    // when nothing was installed.
    for (const auto& c : cases) EXPECT_EQ(ModelMessages::addResult(c.result, plan, c.running), c.expected) << c.what;
}

// The online row has room for one short state, so success is only a count: A and B give 3 + 1 = 4
// songs. Any failed group turns the state into a failure, even when others were installed.
TEST(MessagesTest, OnlineInstallResult) {
    const PackPlan plan = planWith({{"A", 3}, {"B", 1}});
    struct Case {
        const char* what;
        InstallResult result;
        PackState expected;
    };
    // In the partial text the error message follows a fixed sentence that ends in a space, and
    // that space stays when there is no error. A stopped install shows the error's own text here,
    // unlike the local result.
    const std::vector<Case> cases = {
        {"one group", resultOf({"A"}), PackState::done("3 songs")},
        {"several groups", resultOf({"A", "B"}), PackState::done("4 songs")},
        {"one song", resultOf({"B"}), PackState::done("1 song")},
        {"partial without an error", resultOf({"A"}, {}, {"B"}), PackState::failed("Installed A, but not B. ")},
        {"partial with an error", resultOf({"A"}, {}, {"B"}, noSpace),
         PackState::failed("Installed A, but not B. Not enough free space.")},
        {"nothing, no error", resultOf({}), PackState::failed("Nothing was installed.")},
        {"failure", resultOf({}, {}, {}, noSpace), PackState::failed("Not enough free space.")},
        {"stopped while installing", resultOf({}, {}, {}, cancelled),
         PackState::failed("Cancelled. Nothing was changed.")},
    };
    for (const auto& c : cases) EXPECT_EQ(ModelMessages::onlineResult(c.result, plan), c.expected) << c.what;

    // The message names every group of the plan, including B, which has no playable song.
    const KelvaneError exists = ModelMessages::nothingNewError(planWith({{"A", 1}, {"B", 0}}));
    EXPECT_EQ(exists.code(), "exists");
    EXPECT_EQ(exists.message(), "Already in your Songs folder: A, B.");
}

TEST(MessagesTest, BadgeRounding) {
    const struct {
        double fraction;
        const char* text;
    } cases[] = {{0, "0%"}, {0.125, "13%"}, {0.124, "12%"}, {0.005, "1%"}, {0.004, "0%"}, {0.5, "50%"}, {1, "100%"}};
    for (const auto& c : cases) EXPECT_EQ(ModelMessages::badgeText(c.fraction), c.text) << c.fraction;
}

TEST(MessagesTest, AnalysisTexts) {
    EXPECT_EQ(ModelMessages::checkingText("a.zip"), "Checking “a.zip”…");
    // The word stays plural even for a count of 1, and without a count the text ends at the
    // ellipsis.
    EXPECT_EQ(ModelMessages::checkingText("a.zip", 1), "Checking “a.zip”… 1 files");
    EXPECT_EQ(ModelMessages::checkingText("a.zip", 12), "Checking “a.zip”… 12 files");

    PackPlan plan = planWith({{"A", 4}, {"B", 4}});  // 10 song reports
    EXPECT_EQ(ModelMessages::analysisLogLine("a.zip", plan), "analyze a.zip: " + plan.verdict() + "  groups=2 songs=10");
    // A refusal replaces the verdict by "refused" and the error's code, without its message. The
    // counts are still logged, and only one space comes before them instead of two.
    plan.refusal = KelvaneError("encrypted", "x");
    EXPECT_EQ(ModelMessages::analysisLogLine("a.zip", plan), "analyze a.zip: refused encrypted groups=2 songs=10");
}

TEST(MessagesTest, TrashTexts) {
    // Sizes are shown in decimal units: 2,500,000 bytes are 2.5 MB. The count of 1 tests the
    // singular first; it is raised to 2 below for the plural.
    LibraryGroup group{"Pack", "/s/Pack", 1, 2'500'000};
    auto alert = ModelMessages::trashQuestion(group, false);
    EXPECT_EQ(alert.messageText, "Move “Pack” to the Trash?");
    EXPECT_EQ(alert.informativeText, "1 song, 2.5 MB. You can put the group back from the Trash.");
    // The order matters to whoever handles the answer, which arrives as a position: the move is 0
    // and the cancel is 1.
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Move to Trash", "Cancel"}));
    EXPECT_EQ(alert.style, ModelPorts::Alert::Style::warning);
    group.songs = 2;
    alert = ModelMessages::trashQuestion(group, true);
    EXPECT_EQ(alert.informativeText,
              "2 songs, 2.5 MB. You can put the group back from the Trash. StepMania is open: the songs disappear "
              "from it when you return to its main menu.");
    alert = ModelMessages::trashFailure(group, "Permission denied");
    EXPECT_EQ(alert.messageText, "“Pack” Couldn’t Be Moved to the Trash");
    EXPECT_EQ(alert.informativeText, "Permission denied");
    // A failure only informs, so the alert lists no buttons of its own.
    EXPECT_TRUE(alert.buttons.empty());
}

TEST(MessagesTest, PackPanel) {
    const auto panel = ModelMessages::packPanel();
    EXPECT_TRUE(panel.canChooseFiles);
    EXPECT_FALSE(panel.canChooseDirectories);
    EXPECT_FALSE(panel.allowsMultipleSelection);
    // Extensions are given without a dot. Directories and multiple selection are off, because the
    // answer is handed on as one path to openPack().
    EXPECT_EQ(panel.allowedFileTypes, (std::vector<std::string>{"zip", "smzip", "rar", "7z"}));
    EXPECT_EQ(panel.prompt, "Check Pack");
    EXPECT_EQ(panel.message, "Choose a song pack — a ZIP, SMZIP, RAR or 7z file, for example one you downloaded.");
    EXPECT_TRUE(panel.startInDownloads);
}

namespace {

// The catalogue lists two packs that differ only in their id, with the one asked for in second
// place. A lookup therefore has to go by id and cannot stop at the first entry with matching
// contents.
class GetRuleTest : public ModelTest {
public:
    CatalogPack pack;
    Catalog catalog;

    GetRuleTest() {
        pack.id = "p-1";
        pack.bytes = 100;
        pack.sha256 = std::string(64, 'a');
        pack.url = *URL::parse("https://h.example/files/p.zip");
        CatalogPack first = pack;
        first.id = "p-0";
        catalog.packs = {first, pack};
        // The catalogue expires exactly at the fixed clock's time, so cases can place the expiry
        // relative to `now` without depending on the real time.
        catalog.expires = clock->at;
    }
};

}  // namespace

// The rules apply in this order: a catalogue that is loading, a pack that is not listed exactly as
// asked, then an expired catalogue. Cases that break two rules at once show which comes first:
// expired and not listed gives the second refusal, expired while loading gives the first.
TEST_F(GetRuleTest, EachRuleInOrder) {
    const std::string refreshing(ModelMessages::refreshingRefusal);
    const std::string notListed(ModelMessages::notListedRefusal);
    const std::string expired(ModelMessages::expiredRefusal);
    const auto now = clock->at;
    // An expired catalogue is still accepted for one day. The limit is inclusive: 86,400 seconds
    // after expiry is allowed, and 86,401 is refused.
    const auto day = std::chrono::seconds(86'400);
    // Copies the listed pack and changes one field, so each refusal can be traced to that field.
    // The id, SHA-256, URL and size must all agree with the catalogue's entry.
    auto modified = [&](auto change) {
        CatalogPack p = pack;
        change(p);
        return p;
    };
    struct Case {
        const char* what;
        bool loading;
        bool withCatalog;
        std::optional<CatalogDate> expires;
        CatalogPack asked;
        std::optional<std::string> refusal;
    };
    const std::vector<Case> cases = {
        {"allowed", false, true, now, pack, std::nullopt},
        {"no expiry", false, true, std::nullopt, pack, std::nullopt},
        {"loading, whatever the pack", true, true, now, modified([](auto& p) { p.id = "none"; }), refreshing},
        {"loading without a catalogue", true, false, now, pack, refreshing},
        {"no catalogue", false, false, now, pack, notListed},
        {"unknown id", false, true, now, modified([](auto& p) { p.id = "p-2"; }), notListed},
        {"other SHA-256", false, true, now, modified([](auto& p) { p.sha256 = std::string(64, 'b'); }), notListed},
        {"other URL", false, true, now, modified([](auto& p) { p.url = *URL::parse("https://h.example/files/q.zip"); }),
         notListed},
        {"other size", false, true, now, modified([](auto& p) { p.bytes = 101; }), notListed},
        {"expired 86,400 s ago", false, true, now - day, pack, std::nullopt},
        {"expired 86,401 s ago", false, true, now - day - std::chrono::seconds(1), pack, expired},
        {"expired and not listed", false, true, now - 2 * day, modified([](auto& p) { p.bytes = 1; }), notListed},
        {"expired while loading", true, true, now - 2 * day, pack, refreshing},
    };
    for (const auto& c : cases) {
        // A new model for each case, so that neither a catalogue nor a running load carries over
        // from the case before.
        makeModel();
        if (c.withCatalog) {
            Catalog shown = catalog;
            shown.expires = c.expires;
            model->setCatalog(shown);
        }
        // The load stays unfinished because the test runs no queue afterwards. It comes after
        // setCatalog(), which gives the cases where a catalogue is present and being refreshed.
        if (c.loading) model->loadCatalog(true);
        // Stops the test if the intended state was not reached, since the refusal below would then
        // be about another situation.
        ASSERT_EQ(model->catalogLoading(), c.loading) << c.what;
        EXPECT_EQ(model->getRefusal(c.asked, now), c.refusal) << c.what;
    }
}

// What the self-test checks: a model with a Songs folder set by hand that
// nothing creates, and a catalogue.
TEST_F(GetRuleTest, CanGetOnline) {
    EXPECT_FALSE(model->canGetOnline());
    // Setting the path is enough; the folder does not have to exist, and the last check shows that
    // none of these calls creates it.
    model->setManualSongs("/nonexistent-selftest/Songs");
    EXPECT_TRUE(model->canGetOnline());
    model->setCatalog(catalog);
    EXPECT_TRUE(model->canGetOnline());
    EXPECT_EQ(model->getRefusal(pack, clock->at), std::nullopt);
    // A load that has started withdraws the permission even though the old catalogue is still set,
    // and getRefusal() gives the matching reason.
    model->loadCatalog(true);
    EXPECT_FALSE(model->canGetOnline());
    EXPECT_EQ(model->getRefusal(pack, clock->at), std::string(ModelMessages::refreshingRefusal));
    EXPECT_FALSE(std::filesystem::exists("/nonexistent-selftest"));
}

// A model with no ports at all, as the self-test makes one.
TEST(BareModelTest, NeedsNoPorts) {
    // This main queue is never drained, so whatever the worker threads post to it stays there. The
    // checks rest only on what the calls do directly.
    auto main = std::make_unique<DrainQueue>();
    DrainQueue* mainQueue = main.get();
    KelvaneModel model({}, ModelQueues::threads(std::move(main)));
    // These calls run with an empty environment, so each has to cope with absent settings, games
    // and catalogue source. The Songs path set by hand is what makes the final check true.
    model.start();
    model.setManualSongs("/nonexistent-selftest/Songs");
    model.showTab(KelvaneModel::Tab::online);
    model.refreshLibrary();
    EXPECT_TRUE(model.canGetOnline());
    (void)mainQueue;
}

// The desktop model's online packs with the real catalogue load, download,
// analysis and installer against the local HTTPS test host.

#include "CatalogFixture.h"
#include "ModelHarness.h"
#include "catalog/CatalogKeys.h"
#include "catalog/PackDownloader.h"
#include "catalog/TrustStore.h"
#include "model/ModelMessages.h"

using namespace modeltest;
using nlohmann::json;
using Field = KelvaneModel::Field;
using Kind = PackState::Kind;

namespace {

// The comma expression calls the function during static initialisation, so the locale is set
// before main() starts the tests.
const bool localeSet = (test::useProgramLocale(), true);

// Tests change `routes` or call offer(), load the list, start a job and then run the queues by
// hand. Between those steps they can look at states that would otherwise pass unseen.
class OnlineTest : public ModelTest {
public:
    test::CatalogHost host;
    MemoryTrustStore store;
    // Kept between calls, because the whole set is handed to the host each time.
    json routes = json::object();
    std::filesystem::path songs;
    std::string packBytes;
    // Every state of p-1, in order, as the model published them.
    std::vector<PackState> states;

    OnlineTest() {
        // Each load goes to the test host and uses the store in memory; `persist` is off, and the
        // model's stop token is passed on.
        catalogSource->loader = [this](CatalogDate now, const CancelToken& stop) {
            return Catalog::load(*URL::parse(host.url("/catalog.json")), {.persist = false, .stop = &stop}, store,
                                 CatalogKeys::builtIn(), now);
        };
        songs = useSongsFolder();
        writePack("p.zip", {"A"});
        // Kept as bytes so that a test can serve an altered copy while the list describes the
        // original.
        packBytes = test::readFile(dir / "p.zip");
        watch();
    }

    // An observer belongs to one model, so this must be called again after makeModel().
    void watch() {
        states.clear();
        model->addObserver([this](Field field) {
            if (field != Field::packStates) return;
            const PackState now = model->packState("p-1");
            // The field is published for changes of any pack, so a repeated state of p-1 is left
            // out.
            if (states.empty() || !(states.back() == now)) states.push_back(now);
        });
    }

    // Publishes a catalogue listing p-1 as `listed`, while the host serves
    // `served` for its file.
    void offer(const std::string& listed, const std::string& served, json answer = json::object()) {
        // The entry is made from `listed` alone. When `served` differs, the list stays validly
        // signed and only the download fails to match it.
        const json root = test::catalogRoot(7, 30 * 86400, json::array({test::packEntry("p-1", listed, "files/p.zip")}));
        // The signature covers exact bytes, so the text is produced once and used both for signing
        // and for serving.
        const std::string body = root.dump();
        routes["/catalog.json"] = {{"body_b64", CatalogKeys::encodeBase64(body)}};
        routes["/catalog.json.sig"] = {{"body_b64", CatalogKeys::encodeBase64(test::sign(body, "primary"))}};
        answer["body_file"] = host.file("p.zip", served).string();
        routes["/files/p.zip"] = answer;
        host.routes(routes);
    }

    // Forces a load and runs all queues; on failure the model's own error is shown.
    void load() {
        model->loadCatalog(true);
        settle();
        ASSERT_TRUE(model->catalog()) << model->catalogError().value_or("");
    }
    const CatalogPack& listedPack() { return model->catalog()->packs.at(0); }

    // Below the HOME of this test, so only its own downloads are found; a missing folder gives an
    // empty list.
    std::vector<std::filesystem::path> downloads() {
        return filesBelow(home.path() / "Library/Caches/Kelvane/downloads");
    }
    std::vector<std::string> stagingFolders() {
        std::vector<std::string> staging;
        for (const auto& name : namesIn(songs.parent_path() / ".Kelvane"))
            if (name.rfind("staging-", 0) == 0) staging.push_back(name);
        return staging;
    }
    // Joins neighbouring states of one kind, so the number of progress reports does not matter:
    // downloading at 0, at 0.5 and at 1 counts as one entry.
    std::vector<Kind> kinds() const {
        std::vector<Kind> out;
        for (const auto& state : states)
            if (out.empty() || out.back() != state.kind) out.push_back(state.kind);
        return out;
    }
};

}  // namespace

// Running the queues one at a time shows that loading ends only when the result reaches the main
// queue, not when the worker is finished.
TEST_F(OnlineTest, LoadCatalog) {
    offer(packBytes, packBytes);
    model->loadCatalog(false);
    EXPECT_TRUE(model->catalogLoading());
    EXPECT_FALSE(model->canGetOnline());
    model->loadCatalog(true);  // a load runs: nothing more
    EXPECT_EQ(catalogue->size(), 1u);
    catalogue->drain();
    EXPECT_TRUE(model->catalogLoading());
    main->drain();
    EXPECT_FALSE(model->catalogLoading());
    ASSERT_TRUE(model->catalog());
    EXPECT_EQ(model->catalog()->serial, 7);
    EXPECT_FALSE(model->catalogError());
    EXPECT_TRUE(model->canGetOnline());

    // With false, a load starts only if no list is shown; true forces a new one.
    model->loadCatalog(false);  // a list is shown
    EXPECT_TRUE(catalogue->empty());
    model->loadCatalog(true);
    EXPECT_EQ(catalogue->size(), 1u);
    settle();
    // Four requests were made, but the one during a load and the one with a list already shown
    // never reached the source.
    EXPECT_EQ(catalogSource->calls, 2);
}

TEST_F(OnlineTest, FailedLoadWithoutACopyRemovesTheList) {
    // An empty list is still a list, so the later check shows that the failed load took it away.
    model->setCatalog(Catalog{});
    routes["/catalog.json"] = {{"status", 404}};
    host.routes(routes);
    model->loadCatalog(true);
    settle();
    EXPECT_FALSE(model->catalog());
    ASSERT_TRUE(model->catalogError());
    ASSERT_TRUE(model->catalogErrorCode());
    EXPECT_EQ(*model->catalogErrorCode(), "http_status");
    EXPECT_FALSE(model->catalogUpdateURL());
    EXPECT_FALSE(model->catalogLoading());
}

TEST_F(OnlineTest, AnOutdatedProgramGetsTheUpdateAddress) {
    // The root is signed correctly, so the refusal comes from what it says and not from its
    // signature.
    const json root = test::catalogRoot(7, 30 * 86400, json::array(), "9.0");
    const std::string body = root.dump();
    routes["/catalog.json"] = {{"body_b64", CatalogKeys::encodeBase64(body)}};
    routes["/catalog.json.sig"] = {{"body_b64", CatalogKeys::encodeBase64(test::sign(body, "primary"))}};
    host.routes(routes);
    model->loadCatalog(true);
    settle();
    EXPECT_EQ(model->catalogErrorCode(), "kelvane_outdated");
    EXPECT_EQ(model->catalogUpdateURL(), "https://kelvane.example/update");
}

// The work and main queues are run separately instead of with settle(), which would also run the
// rescan and turn done into idle before it could be checked.
TEST_F(OnlineTest, GetInstallsThePack) {
    offer(packBytes, packBytes);
    load();
    tile->active = false;
    model->installOnline(listedPack());
    EXPECT_TRUE(model->busy());
    // The row changes at once, before the job has run.
    EXPECT_EQ(model->packState("p-1"), PackState::downloading(0, 0));
    model->loadCatalog(true);  // refused while a job runs
    EXPECT_TRUE(catalogue->empty());
    work->drain();
    main->drain();  // the job's reports and its end
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::downloading, Kind::checking, Kind::installing, Kind::done}));
    EXPECT_EQ(states.back(), PackState::done("1 song"));
    EXPECT_EQ(states.front(), PackState::downloading(0, 0));
    // Searching from the back finds the last progress report, which must be complete: fraction 1
    // and the full size of the pack.
    const auto lastDownload = std::find_if(states.rbegin(), states.rend(), [](auto& s) { return s.kind == Kind::downloading; });
    EXPECT_EQ(*lastDownload, PackState::downloading(1, static_cast<std::int64_t>(packBytes.size())));
    // The badge showed the download and is gone.
    ASSERT_GE(tile->badges.size(), 2u);
    // The last entry is the removal of the badge, so the final percentage is the one before it.
    // The size check above keeps the index in range.
    EXPECT_EQ(tile->badges[tile->badges.size() - 2], "100%");
    EXPECT_FALSE(tile->badge());
    EXPECT_EQ(tile->attention, 1);
    EXPECT_TRUE(std::filesystem::is_directory(songs / "A/Song 1"));
    EXPECT_TRUE(downloads().empty());

    // The rescan that follows turns done into idle and lists the pack.
    EXPECT_TRUE(model->libraryLoading());
    // Now the queued rescan runs.
    settle();
    EXPECT_EQ(model->packState("p-1"), PackState::idle());
    EXPECT_EQ(model->installedPacks().at("p-1"), (std::vector<std::string>{"A"}));

    // An older edition of the pack (another SHA-256) is not the installed one.
    Catalog edited = *model->catalog();
    edited.packs[0].sha256 = std::string(64, '0');
    model->setCatalog(edited);
    // The id is still p-1, but the installed files belong to another hash, so the pack no longer
    // counts as installed.
    model->refreshInstalledPacks();
    EXPECT_TRUE(model->installedPacks().empty());
}

TEST_F(OnlineTest, NothingNewToInstall) {
    offer(packBytes, packBytes);
    load();
    // A is the pack's only group, so nothing is left to install and the job ends after the check,
    // before the install phase.
    std::filesystem::create_directories(songs / "A");
    model->installOnline(listedPack());
    settle();
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::downloading, Kind::checking, Kind::failed}));
    EXPECT_EQ(states.back(), PackState::failed("Already in your Songs folder: A."));
    EXPECT_TRUE(downloads().empty());
    EXPECT_FALSE(model->busy());
}

TEST_F(OnlineTest, ARefusedPack) {
    // The catalogue's bytes are proven, but they are no pack.
    const std::string notAPack(5000, 'x');
    // Listed and served bytes agree, so the download succeeds and the refusal has to come from the
    // check of the pack.
    offer(notAPack, notAPack);
    load();
    model->installOnline(listedPack());
    settle();
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::downloading, Kind::checking, Kind::failed}));
    EXPECT_FALSE(states.back().text.empty());
    EXPECT_TRUE(downloads().empty());
    EXPECT_TRUE(namesIn(songs).empty());
}

TEST_F(OnlineTest, AFailedDownload) {
    std::string other = packBytes;
    // Flipping one bit keeps the size the same, so only the checksum can reveal the difference.
    other.back() ^= 1;
    offer(packBytes, other);
    load();
    model->installOnline(listedPack());
    settle();
    // The job stops before the check, so bytes that do not match the list are never examined as a
    // pack.
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::downloading, Kind::failed}));
    EXPECT_NE(states.back().text.find("checksum"), std::string::npos) << states.back().text;
    EXPECT_TRUE(downloads().empty());
    EXPECT_FALSE(tile->badge());
}

TEST_F(OnlineTest, StoppedWhileDownloadingReturnsToIdle) {
    // With an immediate main queue the observers run inside the job, which lets a test stop it in
    // a chosen phase. With a hand-run queue the reports would arrive only after the job had ended.
    makeModel(true);
    // The fixture prepared the first model; the new one needs its own start and its own watcher.
    songs = useSongsFolder();
    watch();
    offer(packBytes, packBytes);
    model->loadCatalog(true);
    catalogue->drain();
    // The token is tested before use, so a downloading state without one is simply passed over.
    model->addObserver([this](Field field) {
        if (field == Field::packStates && model->packState("p-1").kind == Kind::downloading && model->cancel())
            model->cancel()->cancel();
    });
    model->installOnline(model->catalog()->packs.at(0));
    work->drain();
    // A stop before the install phase is not shown as a failure; the row goes back to idle.
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::downloading, Kind::idle}));
    EXPECT_FALSE(model->busy());
    EXPECT_TRUE(downloads().empty());
    EXPECT_TRUE(namesIn(songs).empty());
}

TEST_F(OnlineTest, StoppedWhileCheckingReturnsToIdle) {
    makeModel(true);
    songs = useSongsFolder();
    watch();
    offer(packBytes, packBytes);
    model->loadCatalog(true);
    catalogue->drain();
    // Waits for the first state of the check, when the download is already complete. Its file must
    // be removed all the same.
    model->addObserver([this](Field field) {
        if (field == Field::packStates && model->packState("p-1").kind == Kind::checking) model->cancel()->cancel();
    });
    model->installOnline(model->catalog()->packs.at(0));
    work->drain();
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::downloading, Kind::checking, Kind::idle}));
    EXPECT_TRUE(downloads().empty());
}

// A stop in the install phase comes back from the installer: the row shows
// the failure, and nothing was changed.
TEST_F(OnlineTest, StoppedWhileInstallingFails) {
    makeModel(true);
    songs = useSongsFolder();
    watch();
    // Gives the Songs folder some content that the stopped install has to leave alone.
    std::filesystem::create_directories(songs / "Old");
    offer(packBytes, packBytes);
    model->loadCatalog(true);
    catalogue->drain();
    model->addObserver([this](Field field) {
        if (field == Field::packStates && model->packState("p-1").kind == Kind::installing) model->cancel()->cancel();
    });
    model->installOnline(model->catalog()->packs.at(0));
    work->drain();
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::downloading, Kind::checking, Kind::installing, Kind::failed}));
    EXPECT_EQ(states.back(), PackState::failed("Cancelled. Nothing was changed."));
    EXPECT_EQ(namesIn(songs), (std::vector<std::string>{"Old"}));
    // The staging folder is gone too, so nothing is left for a later cleanup.
    EXPECT_TRUE(stagingFolders().empty());
    EXPECT_TRUE(downloads().empty());
}

// The first three refusals have no row to show and only beep; the last shows its reason in the row
// and makes no sound.
TEST_F(OnlineTest, GetGuards) {
    offer(packBytes, packBytes);
    load();
    const CatalogPack pack = listedPack();

    // An analysis runs: beep, no state.
    test::writeFile(dir / "x.zip", "x");
    // The analysis is queued but not run, so the model is busy when the install is asked for.
    model->openPack(dir / "x.zip");
    model->installOnline(pack);
    EXPECT_EQ(beeps->count, 1);
    EXPECT_TRUE(model->packStates().empty());
    settle();

    // The list is being refreshed: beep.
    model->loadCatalog(true);
    // The refresh is still waiting in its queue, so the list on show may be about to change.
    model->installOnline(pack);
    EXPECT_EQ(beeps->count, 2);
    settle();

    // No Songs folder: beep.
    model->setManualSongs(std::nullopt);
    model->installOnline(pack);
    EXPECT_EQ(beeps->count, 3);
    EXPECT_TRUE(model->packStates().empty());

    // A refusal: no sound, the row shows it, nothing is queued.
    model->setManualSongs(songs);
    CatalogPack changed = pack;
    // One byte more than the list says makes this a pack that is not listed, although its id is.
    changed.bytes += 1;
    model->installOnline(changed);
    EXPECT_EQ(beeps->count, 3);
    EXPECT_EQ(model->packState("p-1"), PackState::failed(std::string(ModelMessages::notListedRefusal)));
    EXPECT_TRUE(work->empty());
    EXPECT_FALSE(model->busy());
}

// The job keeps its own pack and folder: a new list or folder shown during
// the job does not reach it.
TEST_F(OnlineTest, TheJobKeepsItsFolder) {
    offer(packBytes, packBytes);
    load();
    const auto other = dir / "other/Songs";
    std::filesystem::create_directories(other);
    model->installOnline(listedPack());
    // The job has been queued but has not run yet, so it would pick up the new folder if it looked
    // at the model again.
    model->setManualSongs(other);
    model->setCatalog(std::nullopt);
    settle();
    EXPECT_TRUE(std::filesystem::is_directory(songs / "A"));
    EXPECT_TRUE(namesIn(other).empty());
    // Searched for instead of expected at the end, because the rescan after an install can replace
    // done with idle.
    EXPECT_NE(std::find(states.begin(), states.end(), PackState::done("1 song")), states.end());
}

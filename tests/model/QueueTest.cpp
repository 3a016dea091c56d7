// The queue the tests drain, and a model on real threads that goes away
// while a job runs.

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "CatalogFixture.h"
#include "ModelHarness.h"
#include "catalog/CatalogKeys.h"
#include "catalog/HTTPS.h"
#include "catalog/TrustStore.h"
#include "core/Log.h"

using namespace modeltest;
using nlohmann::json;

namespace {

const bool localeSet = (test::useProgramLocale(), true);

}  // namespace

TEST(QueueTest, ADrainQueueRunsWhatItsTasksHandOver) {
    DrainQueue queue;
    std::vector<int> order;
    queue.async([&] {
        order.push_back(1);
        // Handed over during the drain, so it goes behind the task that already waits. That gives
        // the order 1, 2, 3, and drain counts it among the three it ran.
        queue.async([&] { order.push_back(3); });
    });
    queue.async([&] { order.push_back(2); });
    EXPECT_EQ(queue.drain(), 3u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    queue.async([&] { order.push_back(4); });
    // Drops the waiting task without running it; on the empty queue runNext then reports that
    // there was nothing to do.
    queue.clear();
    EXPECT_TRUE(queue.empty());
    EXPECT_FALSE(queue.runNext());
}

namespace {

// A model on its real threads with a download that never ends by itself.
class RealThreadsTest : public ::testing::Test {
public:
    test::ScopedHome home;
    test::TempDir dir;
    test::CatalogHost host;
    MemoryTrustStore store;
    std::shared_ptr<FunctionCatalog> catalogSource = std::make_shared<FunctionCatalog>();
    std::shared_ptr<RecordingSettings> settings = std::make_shared<RecordingSettings>();
    // Owned by the model's queues, so it is valid only as long as the model from the latest
    // makeModel lives.
    DrainQueue* main = nullptr;

    std::unique_ptr<KelvaneModel> makeModel() {
        // The workers get threads of their own, but the main queue is one that the test drains.
        // What they post to it therefore runs on the test's thread, at moments the test picks.
        ModelEnvironment env;
        env.settings = settings;
        env.catalogSource = catalogSource;
        auto mainQueue = std::make_unique<DrainQueue>();
        // Taken before the move, after which mainQueue is empty.
        main = mainQueue.get();
        return std::make_unique<KelvaneModel>(env, ModelQueues::threads(std::move(mainQueue)));
    }
    // Drains the main queue until the condition holds (the workers run on
    // their own threads).
    void drainUntil(const std::function<bool()>& done, int line = __builtin_LINE()) {
        // The default argument is filled in at the call, so the trace names the waiting line of
        // the test and not this helper.
        SCOPED_TRACE(line);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Waits in steps of 100 ms at most, so the condition and the deadline are looked at again
        // even when nothing is posted. The 60 seconds matter only when something hangs.
        while (!done() && std::chrono::steady_clock::now() < deadline)
            main->waitAndRunNext(std::chrono::milliseconds(100));
        ASSERT_TRUE(done()) << "main queue: " << main->size();
    }
};

}  // namespace

TEST_F(RealThreadsTest, DestroyedWithAnOnlineJobRunning) {
    // The host stalls after the first progress report (every 256 KiB).
    const std::string bytes(600000, 'p');
    const json root = test::catalogRoot(3, 30 * 86400, json::array({test::packEntry("p-1", bytes, "files/p.zip")}));
    const std::string body = root.dump();
    host.routes({{"/catalog.json", {{"body_b64", CatalogKeys::encodeBase64(body)}}},
                 {"/catalog.json.sig", {{"body_b64", CatalogKeys::encodeBase64(test::sign(body, "primary"))}}},
                 {"/files/p.zip", {{"body_file", host.file("p.zip", bytes).string()}, {"stall_after", 300000}}}});
    catalogSource->loader = [this](CatalogDate now, const CancelToken& stop) {
        return Catalog::load(*URL::parse(host.url("/catalog.json")), {.persist = false, .stop = &stop}, store,
                             CatalogKeys::builtIn(), now);
    };
    std::filesystem::create_directories(dir / "Songs");
    settings->values["songsDir"] = (dir / "Songs").string();

    auto model = makeModel();
    model->start();
    model->loadCatalog(true);
    drainUntil([&] { return !model->catalogLoading(); });
    drainUntil([&] { return !model->libraryLoading(); });
    ASSERT_TRUE(model->catalog()) << model->catalogError().value_or("");
    model->installOnline(model->catalog()->packs.at(0));
    drainUntil([&] { return model->packState("p-1").bytes > 0 || !model->busy(); });
    ASSERT_TRUE(model->busy()) << model->packState("p-1").text;
    // A scan and a catalogue load in flight too.
    model->refreshLibrary();
    model->setCatalog(std::nullopt);
    model->loadCatalog(false);
    model.reset();  // cancels the job, joins every thread, drops the posted results
    EXPECT_TRUE(filesBelow(home.path() / "Library/Caches/Kelvane/downloads").empty());
    EXPECT_TRUE(namesIn(dir / "Songs").empty());
}

TEST_F(RealThreadsTest, DestroyedWithAnAnalysisAndAScanQueued) {
    test::PackEntries entries;
    // Forty groups give the analysis something to do, so that it can still be waiting or running
    // when the model goes.
    for (int i = 0; i < 40; ++i) entries = entries + test::songEntries("G" + std::to_string(i), "Song");
    test::writePack(dir / "big.zip", entries);
    std::filesystem::create_directories(dir / "Songs");
    settings->values["songsDir"] = (dir / "Songs").string();
    for (int round = 0; round < 5; ++round) {
        auto model = makeModel();
        model->start();
        model->openPack(dir / "big.zip");
        model->refreshLibrary();
        // The main queue is never drained here, so posted results go away with the model. Nothing
        // is asserted: what counts is that each reset returns. Five rounds give the threads a
        // chance to meet it at different points.
        model.reset();
    }
}

// A catalogue load has no token while the model lives; the model's own stop
// ends it when the model goes away, whatever the host does, and also in the
// pause before its one retry.
TEST_F(RealThreadsTest, DestroyedWhileTheCatalogueHostStalls) {
    struct Stall {
        const char* name;
        json routes;
        bool inPause;  // waits in the pause after a signature that does not verify
    };
    const std::vector<Stall> stalls = {
        {"before the head", {{"/catalog.json", {{"body", "{}"}, {"delay_head", 120}}}}, false},
        {"inside the body", {{"/catalog.json", {{"body", std::string(4096, ' ') + "{}"}, {"stall_after", 100}}}},
         false},
        {"in the pause before the retry",
         {{"/catalog.json", {{"body", "{}"}}}, {"/catalog.json.sig", {{"body", std::string(64, 'x')}}}},
         true},
    };
    // A load that is not stopped fails on the idle limit, or goes on after
    // the pause, long after the load must have ended here.
    constexpr auto stopTime = std::chrono::seconds(10);
    struct Limits {
        Limits() {
            HTTPS::setIdleLimitForTesting(20);
            Catalog::setRetryPauseForTesting(std::chrono::minutes(2));
        }
        ~Limits() {
            HTTPS::setIdleLimitForTesting(0);
            Catalog::setRetryPauseForTesting(std::chrono::milliseconds(0));
        }
    } limits;
    const std::string retryLine = "catalogue: signature mismatch, retrying once";
    const auto logFile = home.path() / "Library/Logs/Kelvane/kelvane.log";
    const auto retries = [&] {
        Log::flush();
        const std::string log = std::filesystem::exists(logFile) ? test::readFile(logFile) : std::string();
        std::size_t count = 0;
        for (auto at = log.find(retryLine); at != std::string::npos; at = log.find(retryLine, at + 1)) ++count;
        return count;
    };
    for (const Stall& stall : stalls) {
        SCOPED_TRACE(stall.name);
        host.routes(stall.routes);
        std::promise<std::string> ended;
        catalogSource->loader = [&](CatalogDate now, const CancelToken& stop) {
            auto loaded = Catalog::load(*URL::parse(host.url("/catalog.json")),
                                        {.useCache = false, .persist = false, .stop = &stop}, store,
                                        CatalogKeys::builtIn(), now);
            ended.set_value(loaded.error ? loaded.error->code() : "loaded");
            return loaded;
        };
        const std::size_t before = host.requests("/catalog.json").size();
        const std::size_t retriesBefore = retries();
        const auto waiting = [&] {
            return stall.inPause ? retries() > retriesBefore : host.requests("/catalog.json").size() > before;
        };
        auto model = makeModel();
        model->loadCatalog(true);
        const auto deadline = std::chrono::steady_clock::now() + test::waitLimit;
        while (!waiting() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(waiting());
        const auto stopping = std::chrono::steady_clock::now();
        model.reset();  // stops the load and joins its thread
        EXPECT_LT(std::chrono::steady_clock::now() - stopping, stopTime);
        auto code = ended.get_future();
        ASSERT_TRUE(test::readyInTime(code));
        EXPECT_EQ(code.get(), "cancelled");
        if (stall.inPause) {
            EXPECT_EQ(host.requests("/catalog.json").size() - before, 1u);
        }
    }
}

// How responsive the window stays while it works: the real window (offscreen
// unless a display is named) over the real model and its worker threads
// installs a large local pack, then runs an online job against the test
// catalogue host. For each phase it prints the longest gap between two turns
// of the main event loop and how often progress reached the window.
//
//   responsiveness <local pack> <online pack>
// Goals: longest gap < 50 ms, progress shown at least twice a second
// (longest gap between two progress updates <= 500 ms).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "CatalogFixture.h"
#include "RecordingPorts.h"
#include "app/WindowParts.h"
#include "catalog/CatalogKeys.h"
#include "catalog/TrustStore.h"
#include "support/TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Watches the event loop and the progress the model publishes during one
// phase.
struct Meter {
    Clock::time_point lastTurn, lastProgress, start;
    Clock::duration longestTurn{}, longestProgress{};
    int updates = 0;
    bool running = false;

    void begin() {
        start = lastTurn = lastProgress = Clock::now();
        longestTurn = longestProgress = {};
        updates = 0;
        running = true;
    }
    void turn() {
        if (!running) return;
        const auto now = Clock::now();
        longestTurn = std::max(longestTurn, now - lastTurn);
        lastTurn = now;
    }
    void progress() {
        if (!running) return;
        const auto now = Clock::now();
        longestProgress = std::max(longestProgress, now - lastProgress);
        lastProgress = now;
        ++updates;
    }
    void end(const char* phase) {
        running = false;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("%s: %.1f s, longest event-loop gap %.1f ms (goal < 50), %d progress updates, longest gap "
                    "between them %.0f ms (goal <= 500)\n",
                    phase, seconds, ms(longestTurn), updates, ms(longestProgress));
        std::fflush(stdout);
    }
};

// Runs the event loop until `done` holds.
void runUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    poll.start(10);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: responsiveness <local pack> <online pack>\n");
        return 2;
    }
    const std::filesystem::path localPack = std::filesystem::absolute(argv[1]);
    const std::filesystem::path onlinePack = std::filesystem::absolute(argv[2]);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::setlocale(LC_NUMERIC, "C");

    test::ScopedHome home;
    test::TempDir dir;
    const auto songs = dir / "Songs";
    std::filesystem::create_directories(songs);
    auto settings = std::make_shared<modeltest::RecordingSettings>();
    settings->values["songsDir"] = songs.string();

    test::CatalogHost host;
    MemoryTrustStore store;
    auto catalogSource = std::make_shared<modeltest::FunctionCatalog>();
    catalogSource->loader = [&](CatalogDate now) {
        return Catalog::load(*URL::parse(host.url("/catalog.json")), std::nullopt, true, store, false,
                             CatalogKeys::builtIn(), now);
    };

    WindowParts::Options options;
    options.environment.settings = settings;
    options.environment.games = std::make_shared<modeltest::ListedGames>();
    options.environment.catalogSource = catalogSource;
    options.environment.dialogs = std::make_shared<modeltest::RecordingDialogs>();
    WindowParts parts(std::move(options));
    parts.window().show();
    parts.start();
    KelvaneModel& model = parts.model();

    Meter meter;
    QTimer turns;
    QObject::connect(&turns, &QTimer::timeout, [&] { meter.turn(); });
    turns.start(0);
    model.addObserver([&](KelvaneModel::Field field) {
        if (field == KelvaneModel::Field::progress || field == KelvaneModel::Field::packStates) meter.progress();
    });

    // The local install.
    model.openPack(localPack);
    runUntil([&] { return !model.busy(); });
    if (!model.plan() || model.plan()->refusal) {
        std::fprintf(stderr, "the local pack was refused: %s\n",
                     model.plan() && model.plan()->refusal ? model.plan()->refusal->message().c_str() : "no plan");
        return 1;
    }
    meter.begin();
    model.install();
    runUntil([&] { return !model.busy(); });
    meter.end("local install");
    if (!model.addResult() || model.addResult()->groups.empty()) {
        std::fprintf(stderr, "the local install failed: %s\n", model.addResult() ? model.addResult()->detail.c_str() : "");
        return 1;
    }

    // The online job: download, check and install.
    const std::string bytes = test::readFile(onlinePack);
    const auto root = test::catalogRoot(1, 30 * 86400, nlohmann::json::array({test::packEntry("bench", bytes, "files/p.zip")}));
    const std::string body = root.dump();
    host.routes({{"/catalog.json", {{"body_b64", CatalogKeys::encodeBase64(body)}}},
                 {"/catalog.json.sig", {{"body_b64", CatalogKeys::encodeBase64(test::sign(body, "primary"))}}},
                 {"/files/p.zip", {{"body_file", onlinePack.string()}}}});
    model.showTab(KelvaneModel::Tab::online);
    runUntil([&] { return !model.catalogLoading() && (model.catalog() || model.catalogError()); });
    if (!model.catalog()) {
        std::fprintf(stderr, "no catalogue: %s\n", model.catalogError().value_or("").c_str());
        return 1;
    }
    meter.begin();
    model.installOnline(model.catalog()->packs.at(0));
    runUntil([&] { return !model.busy(); });
    meter.end("online job");
    const auto state = model.packState("bench");
    if (state.kind == PackState::Kind::failed) {
        std::fprintf(stderr, "the online job failed: %s\n", state.text.c_str());
        return 1;
    }
    return 0;
}

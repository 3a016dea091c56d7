// How responsive the window stays while it works, and what drawing it costs:
// the real window (offscreen unless a display is named) over the real model
// and its worker threads checks and installs a large local pack, then runs
// an online job against the test catalogue host. For each phase it prints
// the longest gap between two turns of the main event loop, how often
// progress reached the window, and the processor time of the window's own
// threads (the GUI thread, Qt's scene-graph render threads and Mesa's
// llvmpipe threads that draw for them) in cores; the model's workers are
// shown apart. Then it times the install step alone, from Install on a shown
// plan to the result, against `bsdtar -xf` of the same pack.
//
//   responsiveness <local pack> <online pack>
// Goals: longest gap < 50 ms, progress shown at least twice a second
// (longest gap between two progress updates <= 500 ms), the window's own
// threads at most 0.5 core, the install step at most 1.1 times bsdtar.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

// Processor time by thread, read from /proc/self/task/*/schedstat (time on
// a processor in nanoseconds) and grouped by the thread's part.
class ThreadTime {
public:
    enum class Part { gui, render, mesa, workers };

    void begin() {
        start_ = sample();
        wallStart_ = Clock::now();
    }
    // Cores used by each part since begin().
    std::map<Part, double> end() const {
        const auto now = sample();
        const double wall = std::chrono::duration<double>(Clock::now() - wallStart_).count();
        std::map<Part, double> cores{{Part::gui, 0}, {Part::render, 0}, {Part::mesa, 0}, {Part::workers, 0}};
        for (const auto& [tid, at] : now) {
            const auto before = start_.find(tid);
            const double used = at.second - (before == start_.end() ? 0.0 : before->second.second);
            cores[at.first] += used / 1e9 / wall;
        }
        return cores;
    }

private:
    using Sample = std::map<std::string, std::pair<Part, double>>;

    static Part partOf(const std::string& tid, const std::string& name) {
        static const std::string self = std::filesystem::read_symlink("/proc/self").string();
        if (tid == self) return Part::gui;
        if (name.rfind("QSGRender", 0) == 0) return Part::render;
        if (name.rfind("llvmpipe", 0) == 0) return Part::mesa;
        return Part::workers;
    }

    static Sample sample() {
        Sample taken;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm"), sched(task.path() / "schedstat");
            std::string name;
            double nanoseconds = 0;
            if (!std::getline(comm, name) || !(sched >> nanoseconds)) continue;
            const auto tid = task.path().filename().string();
            taken[tid] = {partOf(tid, name), nanoseconds};
        }
        return taken;
    }

    Sample start_;
    Clock::time_point wallStart_;
};

void printCores(const char* phase, const std::map<ThreadTime::Part, double>& cores) {
    using P = ThreadTime::Part;
    const double window = cores.at(P::gui) + cores.at(P::render) + cores.at(P::mesa);
    std::printf("%s: window threads %.2f cores (goal <= 0.5): GUI %.2f, scene-graph render %.2f, llvmpipe %.2f; "
                "model workers %.2f\n",
                phase, window, cores.at(P::gui), cores.at(P::render), cores.at(P::mesa), cores.at(P::workers));
    std::fflush(stdout);
}

// The least wall time of two runs of a shell command, in seconds.
double timeCommand(const std::string& command) {
    double best = 1e30;
    for (int run = 0; run < 2; ++run) {
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0) return -1;
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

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
    catalogSource->loader = [&](CatalogDate now, const CancelToken& stop) {
        return Catalog::load(*URL::parse(host.url("/catalog.json")), {.persist = false, .stop = &stop}, store,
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
    // A turn of the event loop every 5 ms at the most: a timer of 0 would
    // keep the GUI thread busy and count as the window's own work.
    QTimer turns;
    turns.setTimerType(Qt::PreciseTimer);
    QObject::connect(&turns, &QTimer::timeout, [&] { meter.turn(); });
    turns.start(5);
    model.addObserver([&](KelvaneModel::Field field) {
        if (field == KelvaneModel::Field::progress || field == KelvaneModel::Field::packStates) meter.progress();
    });

    ThreadTime cpu;

    // The local check and install.
    meter.begin();
    cpu.begin();
    model.openPack(localPack);
    runUntil([&] { return !model.busy(); });
    meter.end("local check");
    printCores("local check", cpu.end());
    if (!model.plan() || model.plan()->refusal) {
        std::fprintf(stderr, "the local pack was refused: %s\n",
                     model.plan() && model.plan()->refusal ? model.plan()->refusal->message().c_str() : "no plan");
        return 1;
    }
    meter.begin();
    cpu.begin();
    const auto installStart = Clock::now();
    model.install();  // what the Install button does
    runUntil([&] { return model.addResult().has_value(); });
    const double installSeconds = std::chrono::duration<double>(Clock::now() - installStart).count();
    runUntil([&] { return !model.busy(); });
    meter.end("local install");
    printCores("local install", cpu.end());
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
    cpu.begin();
    model.installOnline(model.catalog()->packs.at(0));
    runUntil([&] { return !model.busy(); });
    meter.end("online job");
    printCores("online job", cpu.end());
    const auto state = model.packState("bench");
    if (state.kind == PackState::Kind::failed) {
        std::fprintf(stderr, "the online job failed: %s\n", state.text.c_str());
        return 1;
    }

    // The install step against bsdtar, each into a fresh folder on the same
    // file system, the pack in the page cache for both.
    const auto tarFolder = dir / "bsdtar";
    const std::string tar = "rm -rf '" + tarFolder.string() + "' && mkdir '" + tarFolder.string() + "' && bsdtar -xf '" +
                            localPack.string() + "' -C '" + tarFolder.string() + "'";
    const double tarSeconds = timeCommand(tar);
    std::printf("install step: %.2f s from Install to the result; bsdtar -xf %.2f s; %.2f times (goal <= 1.1)\n",
                installSeconds, tarSeconds, tarSeconds > 0 ? installSeconds / tarSeconds : 0.0);
    return 0;
}

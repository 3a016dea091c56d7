#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "RecordingPorts.h"
#include "model/KelvaneModel.h"
#include "model/TaskQueue.h"
#include "support/Packs.h"
#include "support/TestSupport.h"

// Readable values in failure messages.
inline void PrintTo(const PackState& state, std::ostream* out) {
    static const char* kinds[] = {"downloading", "installing", "done", "failed", "idle", "checking"};
    *out << kinds[static_cast<int>(state.kind)] << "(" << state.fraction << ", " << state.bytes << ", \"" << state.text
         << "\")";
}
inline void PrintTo(const AddResult& result, std::ostream* out) {
    *out << "{kind " << static_cast<int>(result.kind) << ", \"" << result.title << "\", \"" << result.detail << "\", "
         << result.groups.size() << " groups}";
}

namespace modeltest {

// A main queue that runs each task at once on the thread that posts it:
// with hand-run worker queues, the test sees every report the moment the
// job makes it, from inside the job.
struct ImmediateQueue final : TaskQueue {
    void async(Task task) override { task(); }
};

// One model on hand-run queues with recording ports, in a HOME of its own.
class ModelTest : public ::testing::Test {
public:
    test::ScopedHome home;
    test::TempDir dir;
    std::shared_ptr<RecordingSettings> settings = std::make_shared<RecordingSettings>();
    std::shared_ptr<RecordingBeep> beeps = std::make_shared<RecordingBeep>();
    std::shared_ptr<RecordingTile> tile = std::make_shared<RecordingTile>();
    std::shared_ptr<RecordingRecent> recent = std::make_shared<RecordingRecent>();
    std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
    std::shared_ptr<RecordingReveal> reveal = std::make_shared<RecordingReveal>();
    std::shared_ptr<RecordingLinks> links = std::make_shared<RecordingLinks>();
    std::shared_ptr<FixedHome> homeFolder = std::make_shared<FixedHome>();
    std::shared_ptr<RecordingTrash> trash = std::make_shared<RecordingTrash>();
    std::shared_ptr<RecordingApplications> applications = std::make_shared<RecordingApplications>();
    std::shared_ptr<RecordingSongsChanged> songsChanged = std::make_shared<RecordingSongsChanged>();
    std::shared_ptr<ListedGames> gameList = std::make_shared<ListedGames>();
    std::shared_ptr<FunctionCatalog> catalogSource = std::make_shared<FunctionCatalog>();
    std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>();

    // The queues; the model owns them, the test runs them.
    DrainQueue* main = nullptr;
    DrainQueue* work = nullptr;
    DrainQueue* catalogue = nullptr;
    DrainQueue* scans = nullptr;
    std::unique_ptr<KelvaneModel> model;
    // Every published write, in order.
    std::vector<KelvaneModel::Field> changes;

    ModelTest() { makeModel(); }

    ModelEnvironment environment() {
        ModelEnvironment env;
        env.settings = settings;
        env.beep = beeps;
        env.tile = tile;
        env.recent = recent;
        env.dialogs = dialogs;
        env.reveal = reveal;
        env.links = links;
        env.home = homeFolder;
        env.trash = trash;
        env.applications = applications;
        env.songsChanged = songsChanged;
        env.games = gameList;
        env.catalogSource = catalogSource;
        env.clock = clock;
        return env;
    }

    // A new model; with `immediateMain` its main queue runs tasks at once.
    void makeModel(bool immediateMain = false) {
        model.reset();
        ModelQueues queues;
        if (immediateMain) {
            queues.main = std::make_unique<ImmediateQueue>();
            main = nullptr;
        } else {
            auto mainQueue = std::make_unique<DrainQueue>();
            main = mainQueue.get();
            queues.main = std::move(mainQueue);
        }
        auto workQueue = std::make_unique<DrainQueue>();
        auto catalogueQueue = std::make_unique<DrainQueue>();
        auto scanQueue = std::make_unique<DrainQueue>();
        work = workQueue.get();
        catalogue = catalogueQueue.get();
        scans = scanQueue.get();
        queues.work = std::move(workQueue);
        queues.catalogue = std::move(catalogueQueue);
        queues.scans = std::move(scanQueue);
        model = std::make_unique<KelvaneModel>(environment(), std::move(queues));
        changes.clear();
        model->addObserver([this](KelvaneModel::Field field) { changes.push_back(field); });
    }

    // Runs every queue, workers first, until nothing is left anywhere.
    void settle() {
        for (bool ran = true; ran;) {
            ran = false;
            for (DrainQueue* queue : {work, catalogue, scans, main})
                if (queue && queue->drain() > 0) ran = true;
        }
    }

    // A model with a Songs folder chosen by hand (an existing folder), started.
    std::filesystem::path useSongsFolder(const std::string& name = "Songs") {
        const auto songs = dir / name;
        std::filesystem::create_directories(songs);
        settings->values["songsDir"] = songs.string();
        model->start();
        settle();
        return songs;
    }

    // A pack with one playable song per group.
    std::filesystem::path writePack(const std::string& file, const std::vector<std::string>& groups) {
        test::PackEntries entries;
        for (const auto& group : groups) entries = entries + test::songEntries(group, "Song 1");
        const auto path = dir / file;
        test::writePack(path, entries);
        return path;
    }

    static GameInstall game(const std::string& name, const std::string& version, const std::filesystem::path& songs,
                            std::optional<std::filesystem::path> app = std::nullopt) {
        GameInstall g;
        g.appURL = std::move(app);
        g.name = name;
        g.version = version;
        g.bundleID = "com.marvow.stepmania5";
        g.songsDir = songs;
        g.layout = "release";
        return g;
    }

    std::size_t count(KelvaneModel::Field field) const {
        return static_cast<std::size_t>(std::count(changes.begin(), changes.end(), field));
    }
};

// Every regular file below a folder (none when it is missing).
inline std::vector<std::filesystem::path> filesBelow(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (it->is_regular_file()) files.push_back(it->path());
    return files;
}

// Every entry name directly in a folder, sorted.
inline std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (auto& entry : std::filesystem::directory_iterator(folder, error)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace modeltest

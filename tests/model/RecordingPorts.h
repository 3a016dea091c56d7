/*
 * Stands in for the desktop around the model: each port keeps a log of the calls it gets and
 * answers from plain public fields that a test fills in. Answers come back at once, except for
 * alerts and panels, whose callbacks are stored until the test calls answerAlert() or
 * answerPanel(). Nothing here locks, so a test that lets the model use worker threads must read
 * the fields when no call can be running. Left as they are, most ports give an empty or successful
 * answer.
 */
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/ModelPorts.h"

// Ports of the desktop model that record what the model asked and answer
// as the test says.
namespace modeltest {

// values is the store and writes the log in call order. A test that puts a setting straight into
// values leaves no trace in writes, and setting one key twice gives two writes but one value.
struct RecordingSettings final : ModelPorts::Settings {
    std::map<std::string, std::string> values;
    std::vector<std::pair<std::string, std::string>> writes;
    std::optional<std::string> text(const std::string& key) override {
        // find() is used because the index operator would add an empty text for a missing key, and
        // the next read would then return it.
        auto it = values.find(key);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    void setText(const std::string& key, const std::string& value) override {
        values[key] = value;
        writes.emplace_back(key, value);
    }
};

struct RecordingBeep final : ModelPorts::Beep {
    int count = 0;
    void beep() override { ++count; }
};

struct RecordingTile final : ModelPorts::Tile {
    std::vector<std::optional<std::string>> badges;
    bool active = true;
    int attention = 0;
    void setBadge(const std::optional<std::string>& text) override { badges.push_back(text); }
    bool isActive() override { return active; }
    void requestAttention() override { ++attention; }
    // Gives nothing both when no badge was ever set and when the last call removed it; look at
    // badges to tell the two apart.
    std::optional<std::string> badge() const { return badges.empty() ? std::nullopt : badges.back(); }
};

// note() does not feed list(): noted paths go to one vector, and list() answers from kept, which
// the test fills.
struct RecordingRecent final : ModelPorts::RecentDocuments {
    std::vector<std::filesystem::path> noted;
    // What list() gives.
    std::vector<std::filesystem::path> kept;
    int clears = 0;
    void note(const std::filesystem::path& file) override { noted.push_back(file); }
    std::vector<std::filesystem::path> list() override { return kept; }
    void clear() override {
        kept.clear();
        ++clears;
    }
};

// Alerts and panels wait for the test to answer them.
struct RecordingDialogs final : ModelPorts::Dialogs {
    struct ShownAlert {
        ModelPorts::Alert alert;
        std::function<void(int)> answer;
    };
    struct ShownPanel {
        ModelPorts::OpenPanel panel;
        std::function<void(std::optional<std::filesystem::path>)> answer;
    };
    std::vector<ShownAlert> alerts;
    std::vector<ShownPanel> panels;

    void alert(const ModelPorts::Alert& alert, std::function<void(int)> answer) override {
        alerts.push_back({alert, std::move(answer)});
    }
    void open(const ModelPorts::OpenPanel& panel,
              std::function<void(std::optional<std::filesystem::path>)> answer) override {
        panels.push_back({panel, std::move(answer)});
    }
    void answerAlert(int button) {
        // The entry is copied first, since the answer may make the model show another alert; that
        // push could move the vector and destroy the function while it runs. At least one alert
        // must have been shown. The entry stays in the list after the answer.
        auto shown = alerts.back();
        if (shown.answer) shown.answer(button);
    }
    // Answers the latest panel, so one must have been opened; nullopt says that no path was
    // chosen.
    void answerPanel(std::optional<std::filesystem::path> chosen) { panels.back().answer(std::move(chosen)); }
};

struct RecordingReveal final : ModelPorts::Reveal {
    std::vector<std::filesystem::path> revealed;
    void reveal(const std::filesystem::path& item) override { revealed.push_back(item); }
};

struct RecordingLinks final : ModelPorts::Links {
    std::vector<std::string> opened;
    bool open(const std::string& link) override {
        opened.push_back(link);
        return true;
    }
};

struct FixedHome final : ModelPorts::Home {
    // A fixed path keeps texts that shorten the home folder to ~ independent of the account
    // running the tests.
    std::string path = "/home/ann";
    std::string folder() override { return path; }
};

// Moves for real (the platform's Trash) unless told to fail.
struct RecordingTrash final : ModelPorts::Trash {
    std::vector<std::filesystem::path> moved;
    std::optional<std::string> failWith;
    std::function<std::optional<std::string>(const std::filesystem::path&)> mover;
    std::optional<std::string> moveToTrash(const std::filesystem::path& item) override {
        // Logged before the outcome is decided, so a refused move is in the list too.
        moved.push_back(item);
        // failWith wins over mover. With neither set, the move is reported as done while the item
        // stays on disk.
        if (failWith) return failWith;
        return mover ? mover(item) : std::nullopt;
    }
};

struct RecordingApplications final : ModelPorts::Applications {
    std::map<std::string, std::vector<ModelPorts::RunningApplication>> byID;
    std::vector<ModelPorts::RunningApplication> running(const std::string& bundleID) override {
        // An identifier the test did not list gets an empty entry here and so reads as not
        // running.
        return byID[bundleID];
    }
};

struct RecordingSongsChanged final : ModelPorts::SongsChanged {
    std::vector<std::string> posted;
    void post(const std::string& folderPath) override { posted.push_back(folderPath); }
};

struct ListedGames final : ModelPorts::Games {
    std::vector<GameInstall> games;
    int calls = 0;
    std::vector<GameInstall> locate() override {
        ++calls;
        return games;
    }
};

struct FunctionCatalog final : ModelPorts::CatalogSource {
    std::function<Catalog::LoadResult(CatalogDate, const CancelToken&)> loader;
    int calls = 0;
    Catalog::LoadResult load(CatalogDate now, const CancelToken& stop) override {
        ++calls;
        // The token is handed on by reference, so a loader can watch the model's own stop. Without
        // a loader the result is a default one, and the call is still counted.
        return loader ? loader(now, stop) : Catalog::LoadResult{};
    }
};

struct FixedClock final : ModelPorts::Clock {
    // Read once when the clock is made; after that time stands still until a test changes it.
    CatalogDate at = catalogNow();
    CatalogDate now() override { return at; }
};

}  // namespace modeltest

#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

// One installed copy of the game.
struct GameInstall {
    std::optional<std::filesystem::path> appURL;
    std::string name;
    std::string version;
    std::string bundleID;
    std::string dataFolder;
    std::filesystem::path songsDir;
    std::string layout;  // "release" or "development"
    bool running = false;

    bool operator==(const GameInstall&) const = default;

    nlohmann::json json() const;
};

// Finds the copies of the game on this machine and their Songs folders.
namespace GameLocator {

// Every supported copy, merged by Songs folder, the likeliest first.
std::vector<GameInstall> locate();

// The copy at an application bundle, or nothing when it is not the game.
std::optional<GameInstall> describe(const std::filesystem::path& app, bool running);

// The CFBundleIdentifier of the bundle folder at `app`, when it has one.
std::optional<std::string> bundleIdentifier(const std::filesystem::path& app);

// The Songs folder, layout and data folder name of the copy at `app`.
std::tuple<std::filesystem::path, std::string, std::string> songsDir(const std::filesystem::path& app);

}  // namespace GameLocator

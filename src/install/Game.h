#pragma once

#include <array>
#include <string_view>

// What Kelvane relies on from StepMania, the game whose songs it installs.
namespace Game {

// The supported builds, in search order: the maker's edition and the
// community build.
inline constexpr std::array<std::string_view, 2> bundleIDs = {"com.marvow.stepmania5", "com.StepMania-5"};

// Info.plist keys read from the game's bundle.
inline constexpr std::string_view displayNameKey = "CFBundleDisplayName";
inline constexpr std::string_view nameKey = "CFBundleName";
inline constexpr std::string_view versionKey = "CFBundleShortVersionString";
inline constexpr std::string_view dataFolderKey = "MarvowUserDataFolder";

// The data folder when the bundle names no usable one.
inline constexpr std::string_view defaultDataFolder = "StepMania 5";

// Layouts: ~/Library/Application Support/<data folder>/Songs, or a Songs
// folder beside a bundle without Contents/Resources/GameData.
inline constexpr std::string_view releaseLayout = "release";
inline constexpr std::string_view developmentLayout = "development";
inline constexpr std::string_view songsFolderName = "Songs";
inline constexpr std::string_view gameDataFolder = "Contents/Resources/GameData";

}  // namespace Game

/*
 * Gathers candidate bundles from the system's registrations, the running applications and three
 * folders, and turns them into a ranked list with one entry per Songs folder. locate passes each
 * candidate to describe, which reads the bundle's Info.plist once and derives the identity, the
 * names and the Songs folder from that one reading. Helpers report a missing or unusable bundle
 * through empty results, so one bad candidate is skipped and the search goes on. Paths are
 * compared only after standardized has given them one spelling.
 */
#include "install/GameLocator.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include "install/Game.h"
#include "platform/Applications.h"
#include "platform/FileOps.h"
#include "platform/Paths.h"
#include "platform/Plist.h"

namespace {

// An Info.plist is a few kilobytes; anything far larger is not read.
constexpr std::size_t maxInfoPlistBytes = 256 * 1024;

// The path made absolute in form, "." and ".." taken out lexically, without
// a trailing "/".
std::string standardized(const std::filesystem::path& path) {
    // The normal form keeps a trailing slash: "/Applications/X/../Y.app/" becomes
    // "/Applications/Y.app/", and the loop then cuts the slash. The size test leaves the root "/"
    // whole.
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Follows links, so a link to a folder counts as one; a path that cannot be examined counts as no
// folder.
bool isFolder(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The Info.plist dictionary of a bundle folder; nothing without a bundle.
std::optional<PlistValue::Dictionary> bundleInfo(const std::filesystem::path& app) {
    if (!isFolder(app)) return std::nullopt;
    // An Info.plist that cannot be read or parsed, or whose root is no dictionary, gives an empty
    // dictionary, while nullopt means that the folder itself is absent. describe then refuses the
    // bundle for want of an identifier, but songsDir can still answer with the defaults.
    PlistValue::Dictionary empty;
    const std::string path = (app / "Contents" / "Info.plist").string();
    const auto bytes = FileOps::readRegularFile(path, maxInfoPlistBytes);
    if (!bytes) return empty;
    auto root = Plist::parse(*bytes);
    if (!root) return empty;
    if (const auto* dictionary = root->get<PlistValue::Dictionary>()) return *dictionary;
    return empty;
}

// The pointer leads into `info` and is good only while that dictionary lives. Null stands for a
// missing key as well as for a value that is not a string.
const std::string* text(const PlistValue::Dictionary& info, std::string_view key) {
    auto it = info.find(std::string(key));
    if (it == info.end()) return nullptr;
    return it->second.get<std::string>();
}

std::optional<std::string> infoIdentifier(const PlistValue::Dictionary& info) {
    if (const std::string* id = text(info, "CFBundleIdentifier")) return *id;
    return std::nullopt;
}

bool supported(const std::string& id) {
    return std::find(Game::bundleIDs.begin(), Game::bundleIDs.end(), id) != Game::bundleIDs.end();
}

// The path is standardized before its parent is taken, because parent_path of
// "/Applications/Y.app/" would only drop the slash and give "/Applications/Y.app".
std::string parentOf(const std::filesystem::path& path) {
    return standardized(std::filesystem::path(standardized(path)).parent_path());
}

// Full paths of the entries ending in exactly ".app", sorted because a directory listing has no
// promised order. A folder that cannot be opened gives an empty list, and an error midway keeps
// the names found so far.
std::vector<std::string> appsIn(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error) return found;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) break;
        const std::string name = it->path().filename().string();
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".app") == 0) found.push_back(name);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (const std::string& name : found) paths.push_back((std::filesystem::path(folder) / name).string());
    return paths;
}

// The Songs folder, layout and data folder of a bundle whose Info.plist holds `info`.
std::tuple<std::filesystem::path, std::string, std::string> songsDirFrom(const std::filesystem::path& app,
                                                                         const PlistValue::Dictionary& info) {
    std::string dataFolder(Game::defaultDataFolder);
    if (const std::string* named = text(info, Game::dataFolderKey)) {
        // The name becomes one path component below the application support folder, so it may hold
        // no "/" and may not start with a dot: "../Other" is refused and the default stays.
        if (!named->empty() && (*named)[0] != '.' && named->find('/') == std::string::npos && named->size() < 256)
            dataFolder = *named;
    }
    const std::filesystem::path holder = std::filesystem::path(standardized(app)).parent_path();
    // Both conditions are needed: /Games/X.app without its own game data and with /Games/Songs
    // beside it is a development copy, while a bundle that holds game data counts as a release
    // even with a Songs folder next to it.
    if (!isFolder(app / Game::gameDataFolder) && isFolder(holder / Game::songsFolderName))
        return {holder / Game::songsFolderName, std::string(Game::developmentLayout), dataFolder};
    return {std::filesystem::path(Paths::applicationSupportFolder()) / dataFolder / Game::songsFolderName,
            std::string(Game::releaseLayout), dataFolder};
}

}  // namespace

nlohmann::json GameInstall::json() const {
    nlohmann::json object = nlohmann::json::object();
    // The key is present even without a bundle path, with null as its value.
    object["app"] = appURL ? nlohmann::json(appURL->string()) : nlohmann::json(nullptr);
    object["name"] = name;
    object["version"] = version;
    object["bundle_id"] = bundleID;
    object["data_folder"] = dataFolder;
    object["songs_dir"] = songsDir.string();
    object["layout"] = layout;
    object["running"] = running;
    return object;
}

namespace GameLocator {

// Always gives an answer: a path without a bundle is treated like one with an empty Info.plist,
// which leaves the default data folder name.
std::tuple<std::filesystem::path, std::string, std::string> songsDir(const std::filesystem::path& app) {
    return songsDirFrom(app, bundleInfo(app).value_or(PlistValue::Dictionary{}));
}

std::optional<GameInstall> describe(const std::filesystem::path& app, bool running) {
    const auto info = bundleInfo(app);
    if (!info) return std::nullopt;
    const auto id = infoIdentifier(*info);
    if (!id || !supported(*id)) return std::nullopt;

    GameInstall game;
    game.appURL = app;
    game.bundleID = *id;
    game.running = running;
    if (const std::string* display = text(*info, Game::displayNameKey))
        game.name = *display;
    else if (const std::string* bundleName = text(*info, Game::nameKey))
        game.name = *bundleName;
    else
        game.name = std::filesystem::path(standardized(app)).stem().string();
    // Without a version string the field stays empty; that does not disqualify the copy.
    if (const std::string* version = text(*info, Game::versionKey)) game.version = *version;
    // From the same reading: a bundle that changes or goes away meanwhile
    // (a copy being deleted) must not lend its identity to the default
    // data folder.
    auto [songs, layout, dataFolder] = songsDirFrom(app, *info);
    game.songsDir = songs;
    game.layout = layout;
    game.dataFolder = dataFolder;
    return game;
}

// Unlike describe, this accepts the identifier of any bundle, not only those of the game.
std::optional<std::string> bundleIdentifier(const std::filesystem::path& app) {
    const auto info = bundleInfo(app);
    if (!info) return std::nullopt;
    return infoIdentifier(*info);
}

std::vector<GameInstall> locate() {
    std::vector<std::string> candidates;
    std::set<std::string> runningPaths;
    for (std::string_view id : Game::bundleIDs)
        for (const std::string& url : Applications::registered(std::string(id))) candidates.push_back(url);

    // A running copy may lie outside the folders searched below, so it is a candidate in its own
    // right. Its standardized path is remembered because the merge loop looks it up in that same
    // form.
    const std::vector<std::string> running = Applications::runningBundles();
    for (std::string_view id : Game::bundleIDs) {
        for (const std::string& bundle : running) {
            const auto info = bundleInfo(bundle);
            if (!info) continue;
            const auto bundleID = infoIdentifier(*info);
            if (!bundleID || *bundleID != id) continue;
            candidates.push_back(bundle);
            runningPaths.insert(standardized(bundle));
        }
    }

    const std::string ownFolder = standardized(Applications::ownFolder());
    for (const std::string& folder :
         {ownFolder, std::string("/Applications"), (std::filesystem::path(Paths::homeFolder()) / "Applications").string()})
        for (const std::string& app : appsIn(folder)) candidates.push_back(app);

    // Running weighs more than both places together: a running copy elsewhere scores 4, while an
    // idle one in /Applications scores 1, or 3 when this program lies there too.
    auto rank = [&](const GameInstall& game) {
        const std::string appFolder = game.appURL ? parentOf(*game.appURL) : std::string();
        int score = game.running ? 4 : 0;
        if (appFolder == ownFolder) score += 2;
        if (appFolder == "/Applications") score += 1;
        return score;
    };

    std::vector<std::string> order;
    std::map<std::string, GameInstall> kept;
    for (const std::string& candidate : candidates) {
        const std::string path = standardized(candidate);
        // Copies in a trash folder or at a translocated path are no lasting installs, so they are
        // passed over before their bundle is read.
        if (path.find("/.Trash/") != std::string::npos || path.find("/AppTranslocation/") != std::string::npos ||
            path.find("/.local/share/Trash/") != std::string::npos || path.find("/.Trash-") != std::string::npos)
            continue;
        auto game = describe(path, runningPaths.count(path) != 0);
        if (!game) continue;
        std::error_code error;
        // Resolving links makes two routes to one Songs folder share a key. The weak form also
        // accepts a folder that does not exist yet, and on an error the unresolved path serves as
        // the key.
        std::filesystem::path resolved = std::filesystem::weakly_canonical(game->songsDir, error);
        const std::string key = standardized(error ? game->songsDir : resolved);
        auto it = kept.find(key);
        if (it == kept.end()) {
            kept.emplace(key, *game);
            order.push_back(key);
        } else {
            const bool eitherRuns = it->second.running || game->running;
            // Only a strictly higher rank replaces the kept copy, so on a tie the first one met
            // stays. A bundle that is both registered and listed in a folder therefore meets
            // itself here and changes nothing.
            if (rank(*game) > rank(it->second)) it->second = *game;
            it->second.running = eitherRuns;
        }
    }

    std::vector<GameInstall> games;
    for (const std::string& key : order) games.push_back(kept.at(key));
    // Highest rank first; equal ranks are ordered by path, so the result does not hinge on the
    // order in which the copies were found.
    std::stable_sort(games.begin(), games.end(), [&](const GameInstall& a, const GameInstall& b) {
        const int ra = rank(a), rb = rank(b);
        if (ra != rb) return ra > rb;
        return (a.appURL ? a.appURL->string() : std::string()) < (b.appURL ? b.appURL->string() : std::string());
    });
    return games;
}

}  // namespace GameLocator

// The ports of the desktop model that need no window: the settings domain,
// recent documents, the Trash, the running applications, the songs-changed
// signal, the game locator, the built-in catalogue and the clock.

#include <algorithm>

#include "catalog/CatalogKeys.h"
#include "core/ProgramSettings.h"
#include "catalog/TrustStore.h"
#include "install/GameNotifier.h"
#include "model/ModelPorts.h"
#include "platform/Applications.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/Trash.h"

namespace {

class SystemSettings final : public ModelPorts::Settings {
public:
    std::optional<std::string> text(const std::string& key) override {
        // The leading "::" is needed: inside this class plain Settings names the base class, not
        // the platform's namespace.
        auto value = ::Settings::value(programSettingsDomain(), key);
        if (!value) return std::nullopt;
        // A value of another type is treated like an absent one.
        if (const auto* text = value->get<std::string>()) return *text;
        return std::nullopt;
    }
    void setText(const std::string& key, const std::string& value) override {
        programSettingsDomain().save({{key, PlistValue(value)}});
    }
};

// The ten newest pack paths, newest first, under "recentDocuments".
class SystemRecentDocuments final : public ModelPorts::RecentDocuments {
public:
    static constexpr std::size_t kept = 10;

    void note(const std::filesystem::path& file) override {
        const std::string path = file.string();
        // The old list is read from the snapshot passed in and the new one returned from the same
        // call, so reading and writing form one update instead of a separate load and save.
        programSettingsDomain().update([&](const ::Settings::Snapshot& now) -> std::optional<::Settings::Changes> {
            // The new path goes first and the old ones follow in their order: noting "a" on "b",
            // "a", "c" gives "a", "b", "c".
            PlistValue::Array list{PlistValue(path)};
            auto it = now.values.find("recentDocuments");
            if (it != now.values.end())
                if (const auto* old = it->second.get<PlistValue::Array>())
                    for (const auto& entry : *old) {
                        const auto* text = entry.get<std::string>();
                        // Skips entries that are not texts and the earlier place of the same path.
                        // The size counts the new path, so at most nine old entries stay, and an
                        // eleventh document pushes out the oldest.
                        if (text && *text != path && list.size() < kept) list.push_back(entry);
                    }
            return ::Settings::Changes{{"recentDocuments", PlistValue(std::move(list))}};
        });
    }

    std::vector<std::filesystem::path> list() override {
        std::vector<std::filesystem::path> documents;
        // Held in a local, because the iterator and the array pointer below point into it.
        const auto values = programSettingsDomain().load().values;
        const auto saved = values.find("recentDocuments");
        // A missing key or a value that is not an array gives an empty list.
        if (const auto* entries = saved != values.end() ? saved->second.get<PlistValue::Array>() : nullptr)
            for (const auto& entry : *entries)
                if (const auto* path = entry.get<std::string>()) documents.emplace_back(*path);
        return documents;
    }

    void clear() override { programSettingsDomain().save({{"recentDocuments", std::nullopt}}); }
};

class SystemHome final : public ModelPorts::Home {
public:
    std::string folder() override { return Paths::homeFolder(); }
};

class SystemTrash final : public ModelPorts::Trash {
public:
    std::optional<std::string> moveToTrash(const std::filesystem::path& item) override {
        // Without the leading "::", Trash would mean the base class, and the call would name its
        // pure virtual method instead of the platform's function.
        return ::Trash::moveToTrash(item);
    }
};

class SystemApplications final : public ModelPorts::Applications {
public:
    std::vector<ModelPorts::RunningApplication> running(const std::string& bundleID) override {
        std::vector<ModelPorts::RunningApplication> found;
        // Starts from the running bundles and reads each one's identifier, so two running copies
        // of a game in different folders are both returned. The identifiers must match exactly,
        // including case.
        for (const std::string& bundle : ::Applications::runningBundles())
            if (GameLocator::bundleIdentifier(bundle) == bundleID) found.push_back({std::filesystem::path(bundle)});
        return found;
    }
};

class SystemSongsChanged final : public ModelPorts::SongsChanged {
public:
    void post(const std::string& folderPath) override { GameNotifier::post(folderPath); }
};

class SystemGames final : public ModelPorts::Games {
public:
    std::vector<GameInstall> locate() override { return GameLocator::locate(); }
};

class BuiltInCatalog final : public ModelPorts::CatalogSource {
public:
    // Runs on the catalogue queue and may block there. An exception derived from std::exception is
    // turned into an error result by KelvaneModel::loadCatalog.
    Catalog::LoadResult load(CatalogDate now, const CancelToken& stop) override {
        DefaultsTrustStore store;
        // Only a pointer to the caller's token is passed on, so the token has to outlive this
        // call.
        return Catalog::load(Catalog::defaultURL(), {.stop = &stop}, store, CatalogKeys::builtIn(), now);
    }
};

// Holds no state of its own, which matters because loadCatalog asks for the time on the catalogue
// queue while installOnline asks on its caller's thread.
class SystemClock final : public ModelPorts::Clock {
public:
    CatalogDate now() override { return catalogNow(); }
};

}  // namespace

// The ports are held by shared pointers, so copies of the environment use the same objects. Ports
// not set here stay null, which is why the model tests a port before using it.
ModelEnvironment ModelEnvironment::system() {
    ModelEnvironment environment;
    environment.settings = std::make_shared<SystemSettings>();
    environment.recent = std::make_shared<SystemRecentDocuments>();
    environment.home = std::make_shared<SystemHome>();
    environment.trash = std::make_shared<SystemTrash>();
    environment.applications = std::make_shared<SystemApplications>();
    environment.songsChanged = std::make_shared<SystemSongsChanged>();
    environment.games = std::make_shared<SystemGames>();
    environment.catalogSource = std::make_shared<BuiltInCatalog>();
    environment.clock = std::make_shared<SystemClock>();
    return environment;
}

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/Catalog.h"
#include "core/CancelToken.h"
#include "core/KelvaneError.h"
#include "install/GameLocator.h"
#include "install/Installer.h"
#include "install/LibraryGroup.h"
#include "model/ModelPorts.h"
#include "model/TaskQueue.h"
#include "pack/PackPlan.h"

// The row state of one catalogue pack; a pack without an entry in
// KelvaneModel::packStates() is idle. Two states are equal when they have
// the same kind and equal values (the values a kind does not use stay zero
// or empty).
struct PackState {
    enum class Kind { downloading, installing, done, failed, idle, checking };

    Kind kind = Kind::idle;
    double fraction = 0;       // downloading, installing: 0 to 1
    std::int64_t bytes = 0;    // downloading: bytes received
    std::string text;          // done: "3 songs"; failed: the message

    static PackState downloading(double fraction, std::int64_t bytes) { return {Kind::downloading, fraction, bytes, {}}; }
    static PackState installing(double fraction) { return {Kind::installing, fraction, 0, {}}; }
    static PackState done(std::string songs) { return {Kind::done, 0, 0, std::move(songs)}; }
    static PackState failed(std::string message) { return {Kind::failed, 0, 0, std::move(message)}; }
    static PackState idle() { return {}; }
    static PackState checking() { return {Kind::checking, 0, 0, {}}; }

    // A job runs for the pack: downloading, checking or installing.
    bool running() const { return kind == Kind::downloading || kind == Kind::checking || kind == Kind::installing; }

    bool operator==(const PackState&) const = default;
};

// The outcome message of one local install.
struct AddResult {
    enum class Kind { success, partial, failure, cancelled };

    Kind kind = Kind::success;
    std::string title;
    // Paragraphs separated by an empty line ("\n\n").
    std::string detail;
    // The group folders installed, in the installer's order.
    std::vector<std::string> groups;

    bool operator==(const AddResult&) const = default;
};

// The one state object of the desktop application: its published fields,
// the operations of the window and the background work behind them.
//
// Threads: the model belongs to the thread that drains its main queue (the
// main thread). Every operation, derived value and published write happens
// there; background work never touches the model's fields and posts each
// report and result to the main queue. The model owns its queues; its
// destructor stops the latest job (through its token) and a catalogue load
// (through a token of its own) and joins the worker threads before anything
// else goes away, so it never hangs on a job or a load that checks its
// token and never runs a posted result afterwards.
class KelvaneModel final {
public:
    // The sidebar tab shown in the content area.
    enum class Tab { add, online, library };
    static std::string_view rawValue(Tab tab);
    // The tab whose raw value is exactly `text`.
    static std::optional<Tab> tabFromRaw(std::string_view text);

    // The published fields, named in change announcements.
    enum class Field {
        tab, games, gameIndex, manualSongs, showHelp, showDocuments, packURL, plan, selected,
        analyzing, installing, progress, progressText, addResult, catalog, catalogError,
        catalogErrorCode, catalogUpdateURL, catalogLoading, packStates, installedPacks, library,
        librarySelection, libraryLoading, activePack
    };
    static std::string_view fieldName(Field field);

    // Told once per published write, on the main thread, right after the
    // new value is stored (so the observer reads the new value).
    using Observer = std::function<void(Field)>;

    KelvaneModel(ModelEnvironment environment, ModelQueues queues);
    ~KelvaneModel();
    KelvaneModel(const KelvaneModel&) = delete;
    KelvaneModel& operator=(const KelvaneModel&) = delete;

    void addObserver(Observer observer);

    // ---- published fields ----
    Tab tab() const { return tab_; }
    const std::vector<GameInstall>& games() const { return games_; }
    std::int64_t gameIndex() const { return gameIndex_; }
    const std::optional<std::filesystem::path>& manualSongs() const { return manualSongs_; }
    bool showHelp() const { return showHelp_; }
    bool showDocuments() const { return showDocuments_; }
    const std::optional<std::filesystem::path>& packURL() const { return packURL_; }
    const PackPlanRef& plan() const { return plan_; }
    const std::set<std::string>& selected() const { return selected_; }
    bool analyzing() const { return analyzing_; }
    bool installing() const { return installing_; }
    double progress() const { return progress_; }
    const std::string& progressText() const { return progressText_; }
    const std::optional<AddResult>& addResult() const { return addResult_; }
    const std::optional<Catalog>& catalog() const { return catalog_; }
    const std::optional<std::string>& catalogError() const { return catalogError_; }
    const std::optional<std::string>& catalogErrorCode() const { return catalogErrorCode_; }
    const std::optional<std::string>& catalogUpdateURL() const { return catalogUpdateURL_; }
    bool catalogLoading() const { return catalogLoading_; }
    const std::map<std::string, PackState>& packStates() const { return packStates_; }
    // The state of one pack; idle without an entry.
    PackState packState(const std::string& packID) const;
    const std::map<std::string, std::vector<std::string>>& installedPacks() const { return installedPacks_; }
    const std::vector<LibraryGroup>& library() const { return library_; }
    const std::optional<std::string>& librarySelection() const { return librarySelection_; }
    bool libraryLoading() const { return libraryLoading_; }

    // The fields the views write (and the self-test's manualSongs and
    // catalog). Each call is one published write.
    void setSelected(std::set<std::string> names);
    void setShowHelp(bool shown);
    void setShowDocuments(bool shown);
    void setLibrarySelection(std::optional<std::string> name);
    void setManualSongs(std::optional<std::filesystem::path> folder);
    void setCatalog(std::optional<Catalog> catalog);
    // The self-test's write of the catalogue-load flag (the Get rule's
    // "refreshing" state) without starting a load.
    void setCatalogLoading(bool loading);

    // The token of the latest analysis, local install or online job; the
    // stop buttons and quitting cancel it. Null before the first job.
    const CancelTokenRef& cancel() const { return cancel_; }

    // ---- derived values ----
    // An analysis, a local install or an online job is in flight.
    bool busy() const;
    // The chosen game, unless a Songs folder was chosen by hand.
    std::optional<GameInstall> currentGame() const;
    // The Songs folder that installs, the library and online jobs use.
    std::optional<std::filesystem::path> songsDir() const;
    // The window subtitle and the sidebar footer.
    std::string gameName() const;
    // Get is offered: not busy, no catalogue load, a Songs folder known.
    bool canGetOnline() const;
    // The user's home folder as the home port gives it; empty without one.
    std::string homeFolder() const;

    // ---- state, tabs, Songs folder ----
    void showTab(Tab tab);
    void openSongsFolder();
    void updateRunning();

    // ---- adding a pack ----
    void openPack(const std::filesystem::path& url);
    void chooseFile();
    void install();
    void clearPack();

    // ---- online packs ----
    void loadCatalog(bool force);
    // Why Get is refused for the pack at `now`, or nothing when it may be
    // fetched.
    std::optional<std::string> getRefusal(const CatalogPack& pack, CatalogDate now) const;
    void installOnline(const CatalogPack& pack);

    // ---- library and installed packs ----
    void refreshLibrary();
    void refreshInstalledPacks();
    void moveToTrash(const LibraryGroup& group);

    // ---- start-up, game and Songs folder choice ----
    void start();
    void findGames();
    void selectGame(std::int64_t index);
    void chooseSongsFolder();
    void refresh();

private:
    // Whether the model still exists, for answers that come later.
    struct Alive {
        bool yes = true;
    };

    template <typename T>
    void publish(Field field, T& slot, T value);
    void announce(Field field);
    void beep();
    void setBadge(const std::optional<std::string>& text);
    void requestAttentionIfInactive();
    void post(std::function<void()> task);
    void present(const ModelPorts::OpenPanel& panel, std::function<void(const std::filesystem::path&)> action);

    void analyze(const std::filesystem::path& url);
    void analysisEnded(const PackPlanRef& plan);
    void installEnded(const InstallResult& result, const PackPlanRef& plan);
    void onlineInstallEnded(const CatalogPack& pack, const InstallResult& result, const PackPlan& plan);
    void onlineJobFailed(const CatalogPack& pack, const KelvaneError& error);
    void onlineJobBroke(const CatalogPack& pack, const std::string& description);
    void setPackState(const std::string& packID, PackState state);
    void catalogLoaded(Catalog::LoadResult loaded);
    void libraryScanned(std::int64_t generation, std::vector<LibraryGroup> groups);
    void trashConfirmed(const LibraryGroup& group);
    void songsFolderChanged();
    void songsFolderChosen(const std::filesystem::path& folder);
    CatalogDate now() const;

    ModelEnvironment env_;
    std::vector<Observer> observers_;

    // Published.
    Tab tab_ = Tab::add;
    std::vector<GameInstall> games_;
    std::int64_t gameIndex_ = 0;
    std::optional<std::filesystem::path> manualSongs_;
    bool showHelp_ = false;
    bool showDocuments_ = false;
    std::optional<std::filesystem::path> packURL_;
    PackPlanRef plan_;
    std::set<std::string> selected_;
    bool analyzing_ = false;
    bool installing_ = false;
    double progress_ = 0;
    std::string progressText_;
    std::optional<AddResult> addResult_;
    std::optional<Catalog> catalog_;
    std::optional<std::string> catalogError_;
    std::optional<std::string> catalogErrorCode_;
    std::optional<std::string> catalogUpdateURL_;
    bool catalogLoading_ = false;
    std::map<std::string, PackState> packStates_;
    std::map<std::string, std::vector<std::string>> installedPacks_;
    std::vector<LibraryGroup> library_;
    std::optional<std::string> librarySelection_;
    bool libraryLoading_ = false;
    std::optional<std::string> activePack_;  // published, but only the model reads it

    // Not published.
    std::int64_t libraryGeneration_ = 0;
    CancelTokenRef cancel_;
    // Cancelled by the destructor only: the catalogue load, which nothing
    // else stops, ends early then instead of waiting out the network.
    CancelToken stop_;
    bool started_ = false;
    std::optional<std::filesystem::path> pendingOpen_;

    // Set to false first thing in the destructor; answers of dialogs that
    // come after that are dropped.
    std::shared_ptr<Alive> alive_;
    // Declared last: destroyed first, the workers before the main queue.
    ModelQueues queues_;
};

template <typename T>
void KelvaneModel::publish(Field field, T& slot, T value) {
    slot = std::move(value);
    announce(field);
}

// The desktop model's state: fields, derived values, tabs, the games'
// running flags, the Songs folder in the file manager and the ports.

#include "model/KelvaneModel.h"

#include <system_error>

#include "core/Log.h"
#include "model/ModelPaths.h"

namespace {

// The order must match KelvaneModel::Field exactly, because fieldName() uses the enumerator's
// number as the index: Field::games is 1 and gives "games". A field added in the middle of the
// enum without its name here shifts the names after it, and one added at the end is read past the
// array.
constexpr std::string_view fieldNames[] = {
    "tab", "games", "gameIndex", "manualSongs", "showHelp", "showDocuments", "packURL", "plan", "selected",
    "analyzing", "installing", "progress", "progressText", "addResult", "catalog", "catalogError",
    "catalogErrorCode", "catalogUpdateURL", "catalogLoading", "packStates", "installedPacks", "library",
    "librarySelection", "libraryLoading", "activePack"};

}  // namespace

// showTab() stores these words under the setting "tab", and tabFromRaw() accepts no others, so
// renaming one makes a value stored earlier unreadable.
std::string_view KelvaneModel::rawValue(Tab tab) {
    switch (tab) {
        case Tab::add: return "add";
        case Tab::online: return "online";
        case Tab::library: return "library";
    }
    // Reached only by a value outside the enumerators; the three tabs have returned above.
    return "add";
}

// Compares through rawValue(), so both directions share one set of words. The match is
// case-sensitive: "Online" gives nothing. A new tab has to join the list in this loop as well.
std::optional<KelvaneModel::Tab> KelvaneModel::tabFromRaw(std::string_view text) {
    for (Tab tab : {Tab::add, Tab::online, Tab::library})
        if (rawValue(tab) == text) return tab;
    return std::nullopt;
}

std::string_view KelvaneModel::fieldName(Field field) { return fieldNames[static_cast<std::size_t>(field)]; }

KelvaneModel::KelvaneModel(ModelEnvironment environment, ModelQueues queues)
    : env_(std::move(environment)), alive_(std::make_shared<Alive>()), queues_(std::move(queues)) {}

KelvaneModel::~KelvaneModel() {
    alive_->yes = false;
    if (cancel_) cancel_->cancel();
    stop_.cancel();
    // queues_ goes first: the workers finish the task they run (a cancelled
    // job or catalogue load ends at its next check) and are joined, then the
    // main queue drops what they posted.
}

void KelvaneModel::addObserver(Observer observer) { observers_.push_back(std::move(observer)); }

// Observers run synchronously, in the order they were added. An observer must not call
// addObserver() from here, since growing the vector would invalidate the loop's iterators.
void KelvaneModel::announce(Field field) {
    for (const auto& observer : observers_) observer(field);
}

// ---- ports ----

void KelvaneModel::beep() {
    if (env_.beep) env_.beep->beep();
}

void KelvaneModel::setBadge(const std::optional<std::string>& text) {
    if (env_.tile) env_.tile->setBadge(text);
}

void KelvaneModel::requestAttentionIfInactive() {
    if (env_.tile && !env_.tile->isActive()) env_.tile->requestAttention();
}

// The way back from a worker to the model's thread. Tasks still waiting when the model is
// destroyed are dropped with the queue, so a task may refer to the model.
void KelvaneModel::post(std::function<void()> task) { queues_.main->async(std::move(task)); }

CatalogDate KelvaneModel::now() const { return env_.clock ? env_.clock->now() : catalogNow(); }

void KelvaneModel::present(const ModelPorts::OpenPanel& panel,
                           std::function<void(const std::filesystem::path&)> action) {
    if (!env_.dialogs) return;
    // The answer can come after the model is gone, so the callback shares ownership of the Alive
    // flag and tests it before running the action, which may use the model. An empty answer does
    // nothing.
    env_.dialogs->open(panel, [alive = alive_, action = std::move(action)](std::optional<std::filesystem::path> url) {
        if (alive->yes && url) action(*url);
    });
}

// ---- views' writes ----

void KelvaneModel::setSelected(std::set<std::string> names) { publish(Field::selected, selected_, std::move(names)); }
// publish() does not compare values: writing the value a field already holds still reaches the
// observers.
void KelvaneModel::setShowHelp(bool shown) { publish(Field::showHelp, showHelp_, shown); }
void KelvaneModel::setShowDocuments(bool shown) { publish(Field::showDocuments, showDocuments_, shown); }
void KelvaneModel::setLibrarySelection(std::optional<std::string> name) {
    publish(Field::librarySelection, librarySelection_, std::move(name));
}
void KelvaneModel::setManualSongs(std::optional<std::filesystem::path> folder) {
    publish(Field::manualSongs, manualSongs_, std::move(folder));
}
void KelvaneModel::setCatalog(std::optional<Catalog> catalog) { publish(Field::catalog, catalog_, std::move(catalog)); }
void KelvaneModel::setCatalogLoading(bool loading) { publish(Field::catalogLoading, catalogLoading_, loading); }

PackState KelvaneModel::packState(const std::string& packID) const {
    auto it = packStates_.find(packID);
    return it == packStates_.end() ? PackState::idle() : it->second;
}

// ---- derived values ----

bool KelvaneModel::busy() const { return analyzing_ || installing_ || activePack_.has_value(); }

// A folder chosen by hand wins over the list. The index is checked at both ends, so -1, or 2 with
// two games, gives nothing instead of reading outside games_.
std::optional<GameInstall> KelvaneModel::currentGame() const {
    if (manualSongs_ || gameIndex_ < 0 || gameIndex_ >= static_cast<std::int64_t>(games_.size())) return std::nullopt;
    return games_[static_cast<std::size_t>(gameIndex_)];
}

std::optional<std::filesystem::path> KelvaneModel::songsDir() const {
    if (manualSongs_) return manualSongs_;
    if (gameIndex_ < 0 || gameIndex_ >= static_cast<std::int64_t>(games_.size())) return std::nullopt;
    return games_[static_cast<std::size_t>(gameIndex_)].songsDir;
}

std::string KelvaneModel::gameName() const {
    if (manualSongs_) return "Custom Songs folder";
    const auto game = currentGame();
    if (!game) return games_.size() < 2 ? "StepMania not found" : "Choose which StepMania";
    return game->version.empty() ? game->name : game->name + " " + game->version;
}

bool KelvaneModel::canGetOnline() const { return !busy() && !catalogLoading_ && songsDir().has_value(); }

std::string KelvaneModel::homeFolder() const { return env_.home ? env_.home->folder() : std::string(); }

// ---- tabs, running flags, the Songs folder ----

void KelvaneModel::showTab(Tab tab) {
    // While a job runs, only the tab already shown is accepted; it is published and stored again
    // like any other choice.
    if (busy() && tab != tab_) {
        beep();
        return;
    }
    publish(Field::tab, tab_, tab);
    if (env_.settings) env_.settings->setText("tab", std::string(rawValue(tab)));
}

void KelvaneModel::updateRunning() {
    if (!env_.applications) return;
    bool changed = false;
    for (std::size_t i = 0; i < games_.size(); ++i) {
        const GameInstall& game = games_[i];
        bool running = false;
        for (const auto& app : env_.applications->running(game.bundleID)) {
            // With a location on both sides the standardized paths decide, so two installs that
            // share a bundle ID are told apart. With a location on neither side the bundle ID is
            // enough. A location on one side only is no match.
            if (app.bundleURL && game.appURL)
                running = running || ModelPaths::standardized(*app.bundleURL) == ModelPaths::standardized(*game.appURL);
            else if (!app.bundleURL && !game.appURL)
                running = true;
        }
        if (running == game.running) continue;
        games_[i].running = running;
        announce(Field::games);
        changed = true;
    }
    if (changed) announce(Field::games);
}

void KelvaneModel::openSongsFolder() {
    const auto songs = songsDir();
    if (!songs) return;
    std::error_code ignored;
    // A missing folder is made first so that there is something to reveal. A failure is ignored,
    // and the reveal port is still asked.
    std::filesystem::create_directories(*songs, ignored);
    if (env_.reveal) env_.reveal->reveal(*songs);
}

/*
 * Gives the views the model's state as texts, flags and keyed lists, and carries out what they ask
 * for. A change in the model does not reach the views directly: it schedules one refresh on the
 * event loop, which brings the lists up to date and then signals that everything may have changed.
 * The single values are not stored but worked out from the model at each read, with ViewText
 * choosing the words. Actions go to the model, the desktop's links or the reveal port, and do
 * nothing when what they need is absent.
 */
#include "app/ViewState.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "app/DesktopPorts.h"
#include "model/ViewText.h"
#include "platform/Paths.h"

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }
// Beside the overload above, this one takes views and text constants that are not a std::string.
// The length is passed along because a string_view need not end in a zero byte.
QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The model and ViewText each have their own enum for the outcome, and this is where they meet. A
// kind that is not listed would be shown as cancelled.
ViewText::ResultKind kindOf(AddResult::Kind kind) {
    switch (kind) {
    case AddResult::Kind::success: return ViewText::ResultKind::success;
    case AddResult::Kind::partial: return ViewText::ResultKind::partial;
    case AddResult::Kind::failure: return ViewText::ResultKind::failure;
    case AddResult::Kind::cancelled: break;
    }
    return ViewText::ResultKind::cancelled;
}

// ViewText has a row state of its own, so the model's state is translated before a status or a
// control is asked for. Idle is the starting value and stays for a kind that is not listed.
ViewText::RowState rowStateOf(const PackState& state) {
    using K = PackState::Kind;
    using P = ViewText::RowPhase;
    P phase = P::idle;
    switch (state.kind) {
    case K::downloading: phase = P::downloading; break;
    case K::installing: phase = P::installing; break;
    case K::done: phase = P::done; break;
    case K::failed: phase = P::failed; break;
    case K::checking: phase = P::checking; break;
    case K::idle: break;
    }
    // The values are given by position, so their order has to follow the members of RowState.
    return {phase, state.fraction, state.bytes, state.text};
}

// The views get the control as a text to compare with, so a name changed here has to be changed in
// them too. The pointers are to literals and stay valid.
const char* controlName(ViewText::RowControl control) {
    switch (control) {
    case ViewText::RowControl::ring: return "ring";
    case ViewText::RowControl::spinner: return "spinner";
    case ViewText::RowControl::check: return "check";
    case ViewText::RowControl::tryAgain: return "tryAgain";
    case ViewText::RowControl::get: break;
    }
    return "get";
}

std::string home() { return Paths::homeFolder(); }

QVariantMap message(const ViewText::Message& message) {
    return {{"symbol", q(message.symbol)},
            {"color", q(message.color)},
            {"title", q(message.title)},
            {"text", q(message.text)}};
}

}  // namespace

// The role names must match the names used in updateLists: RowModel looks a value up by its role's
// name, so a role without a value reads as an invalid QVariant, and a value without a role cannot
// be read by a view's role.
ViewState::ViewState(KelvaneModel& model, std::shared_ptr<ModelPorts::Reveal> reveal, QObject* parent)
    : QObject(parent), model_(model), reveal_(std::move(reveal)),
      groups_({"name", "caption", "captionColor", "ticked", "enabled"}, this),
      packs_({"name", "extension", "status", "statusColor", "statusLines", "statusTooltip", "control", "fraction",
              "getTooltip", "licence", "sourceTitle", "installed"},
             this),
      library_({"name", "detail", "path"}, this) {
    // The observer holds a QPointer and not `this`, so a call from the model after this object is
    // gone finds null and does nothing. Which field changed is ignored, as a refresh covers them
    // all.
    model_.addObserver([state = QPointer<ViewState>(this)](KelvaneModel::Field) {
        if (state) state->schedule();
    });
    // The lists are filled at once, so a view that is made right after this finds rows without
    // waiting for a first change.
    updateLists();
}

void ViewState::schedule() {
    // Many changes in a row cost one refresh: if the model reports three before the event loop
    // runs again, the first starts the timer and the other two return here.
    if (pending_) return;
    pending_ = true;
    // A timer of 0 fires only when control is back in the event loop, so the model is not read in
    // the middle of its own change. With `this` as the context, the call is dropped if the object
    // is destroyed first.
    QTimer::singleShot(0, this, [this] { refreshNow(); });
}

void ViewState::refreshNow() {
    // The flag is cleared before anything else, so a change that a receiver of the signal makes is
    // scheduled anew and not lost.
    pending_ = false;
    // The lists come before the signal, so whoever reacts to it finds the rows already in step
    // with the other values.
    updateLists();
    emit changed();
}

void ViewState::updateLists() {
    std::vector<RowModel::Row> groups;
    // A refused plan leaves the vector empty, and the update below then removes the rows of the
    // plan before.
    if (const auto& plan = model_.plan(); plan && !plan->refusal) {
        for (const auto& group : plan->groups) {
            const auto caption = ViewText::groupCaption(group);
            groups.push_back({q(group.name),
                              {{"name", q(group.name)},
                               {"caption", q(caption.text)},
                               {"captionColor", q(caption.color)},
                               {"ticked", model_.selected().count(group.name) > 0},
                               {"enabled", ViewText::groupToggleEnabled(group, model_.busy())}}});
        }
    }
    groups_.update(std::move(groups));

    std::vector<RowModel::Row> packs;
    if (const auto& catalog = model_.catalog()) {
        for (const auto& pack : catalog->packs) {
            // The state is translated once and serves the status, the control and the ring, so the
            // three cannot disagree within a row.
            const auto state = rowStateOf(model_.packState(pack.id));
            const auto found = model_.installedPacks().find(pack.id);
            // This has to live until the row is made, as `installed` may refer to it when the pack
            // has no entry.
            const std::vector<std::string> none;
            const auto& installed = found == model_.installedPacks().end() ? none : found->second;
            const auto status = ViewText::packStatus(state, installed, pack);
            packs.push_back({q(pack.id),
                             {{"name", q(pack.name)},
                              {"extension", q(ViewText::packExtension(pack.file))},
                              {"status", q(status.text)},
                              {"statusColor", q(status.color)},
                              {"statusLines", status.maxLines},
                              {"statusTooltip", status.tooltip ? q(*status.tooltip) : QString()},
                              {"control", controlName(ViewText::packControl(state, !installed.empty()))},
                              {"fraction", ViewText::ringFraction(state.fraction)},
                              {"getTooltip", q(ViewText::getTooltip(pack))},
                              {"licence", q(ViewText::licenceText(pack))},
                              {"sourceTitle", q(ViewText::sourceLinkTitle(pack).value_or(""))},
                              {"installed", !installed.empty()}}});
        }
    }
    // The update runs without a catalogue too: the vector is then empty, and the rows of an
    // earlier catalogue go.
    packs_.update(std::move(packs));

    std::vector<RowModel::Row> library;
    for (const auto& group : model_.library())
        library.push_back({q(group.name),
                           {{"name", q(group.name)},
                            {"detail", q(ViewText::libraryRowDetail(group))},
                            {"path", q(group.url.string())}}});
    library_.update(std::move(library));
}

// ---- what the views do ----

void ViewState::addAnother() {
    // The old pack is cleared before the chooser is called, so that nothing a choice sets up can
    // be wiped by the clearing.
    model_.clearPack();
    model_.chooseFile();
}

bool ViewState::dropURLs(const QList<QUrl>& urls) {
    // While the model is busy a drop is turned down, as is one without any address; false tells
    // the caller so.
    if (model_.busy() || urls.isEmpty()) return false;
    // Only the first address counts: of three files dropped together, the other two are ignored.
    const QUrl first = urls.front();
    if (first.isLocalFile()) {
        const std::filesystem::path file = first.toLocalFile().toStdString();
        // The opening waits until the drop has been handled and the caller has its answer. The
        // path is captured by value because `urls` and `first` are gone by then.
        QTimer::singleShot(0, this, [this, file] { model_.openPack(file); });
    }
    return true;
}

void ViewState::revealResult() {
    const auto& result = model_.addResult();
    const auto songs = model_.songsDir();
    // All of these can be missing independently of each other: a failed result has no group to
    // show, and the port may have been given as null.
    if (!result || result->groups.empty() || !songs || !reveal_) return;
    // Of several groups only the first is shown: with groups A and B in "/games/Songs" it is
    // "/games/Songs/A".
    reveal_->reveal(*songs / result->groups.front());
}

void ViewState::revealArchive() {
    // The plan's refusal is not asked about, so the file of a refused archive can be shown too.
    if (const auto& plan = model_.plan(); plan && reveal_) reveal_->reveal(plan->archive);
}

// The pointer leads into the catalogue the model holds at the moment. It is for use within the
// call and must not be kept, as another catalogue may take its place; null stands for no catalogue
// or no such id.
const CatalogPack* ViewState::findPack(const QString& id) const {
    const auto& catalog = model_.catalog();
    if (!catalog) return nullptr;
    for (const auto& pack : catalog->packs)
        if (pack.id == id.toStdString()) return &pack;
    return nullptr;
}

void ViewState::revealInstalledPack(const QString& id) {
    const auto found = model_.installedPacks().find(id.toStdString());
    const auto songs = model_.songsDir();
    // An entry with no groups counts as not installed, just as in updateLists, and the check also
    // guards the front() below, which is undefined on an empty vector.
    if (found == model_.installedPacks().end() || found->second.empty() || !songs || !reveal_) return;
    reveal_->reveal(*songs / found->second.front());
}

bool ViewState::openLink(const QString& text) { return DesktopLinks::open(text); }

void ViewState::openUpdatePage() {
    // Nothing is opened unless the model has an address, the same fact that offersNewVersion takes
    // into account.
    if (const auto& url = model_.catalogUpdateURL()) DesktopLinks::open(q(*url));
}

void ViewState::openLatestVersion() {
    if (const auto& catalog = model_.catalog(); catalog && catalog->kelvaneURL)
        DesktopLinks::open(q(catalog->kelvaneURL->absoluteString()));
}

void ViewState::openPackSource(const QString& id) {
    // An id that is not in the catalogue and a pack without a source both end here quietly.
    if (const auto* pack = findPack(id); pack && pack->source) DesktopLinks::open(q(pack->source->absoluteString()));
}

void ViewState::revealGroup(const QString& name) {
    // The group is looked up by the name passed in and not by the current selection, so a row can
    // be shown without being selected. Its own path is used, not one put together from the songs
    // folder.
    const auto group = ViewText::selectedGroup(model_.library(), name.toStdString());
    if (group && reveal_) reveal_->reveal(group->url);
}

void ViewState::deleteSelected() {
    // The selection is looked up again at this moment, so a name for which the library has no
    // group any more deletes nothing.
    if (const auto group = ViewText::selectedGroup(model_.library(), model_.librarySelection()))
        model_.moveToTrash(*group);
}

int ViewState::shownDocument(int index, int count) const {
    // A negative count is turned into 0 before the conversion; cast directly, -1 would become the
    // largest std::size_t, and nearly any index would seem to be within range.
    return static_cast<int>(ViewText::shownDocument(index, count > 0 ? static_cast<std::size_t>(count) : 0));
}

// ---- shared ----

QVariantList ViewState::helpItems() const {
    QVariantList items;
    for (const auto& item : ViewText::helpItems())
        items.push_back(QVariantMap{{"symbol", q(item.symbol)}, {"title", q(item.title)}, {"text", q(item.text)}});
    return items;
}

QVariantMap ViewState::words() const {
    QVariantMap words;
    // A name that comes twice keeps its last text, since insert replaces the value of a present
    // key.
    for (const auto& word : ViewText::words()) words.insert(q(word.name), q(word.text));
    return words;
}

QVariantMap ViewState::emptyAddMessage() const { return message(ViewText::emptyAddMessage); }
QVariantMap ViewState::chooserMessage() const { return message(ViewText::chooserMessage); }
QVariantMap ViewState::missingFolderMessage() const { return message(ViewText::missingFolderMessage); }

// ---- sidebar ----

QVariantList ViewState::sidebarTabs() const {
    QVariantList tabs;
    // The tab goes out as its raw text, the form in which ViewText lists it, so no conversion can
    // fail here.
    for (const auto& tab : ViewText::sidebarTabs())
        tabs.push_back(QVariantMap{{"tab", q(tab.tab)}, {"title", q(tab.title)}, {"symbol", q(tab.symbol)}});
    return tabs;
}

bool ViewState::gameRunning() const {
    const auto game = model_.currentGame();
    return game && game->running;
}

QString ViewState::sidebarStatus() const { return q(ViewText::sidebarStatus(gameRunning(), hasSongsDir())); }
QString ViewState::sidebarTooltip() const { return q(ViewText::sidebarTooltip(model_.songsDir(), home())); }
QString ViewState::songTotal() const { return q(ViewText::sidebarSongTotal(model_.library()).value_or("")); }

// ---- Add a Pack ----

QString ViewState::addState() const {
    // The order decides which page is seen: a result hides a running analysis, and an analysis
    // hides a plan. With a plan and a result both present the answer is "result", so the result
    // must be cleared before the plan shows again.
    if (model_.addResult()) return "result";
    if (model_.analyzing()) return "analyzing";
    if (model_.plan()) return "plan";
    return "empty";
}

QVariantMap ViewState::result() const {
    const auto& result = model_.addResult();
    if (!result) return {};
    const auto look = ViewText::resultLook(kindOf(result->kind));
    return {{"symbol", q(look.symbol)},
            {"color", q(look.color)},
            {"title", q(result->title)},
            {"detail", q(result->detail)},
            {"hasGroups", !result->groups.empty()}};
}

// ---- plan ----

QString ViewState::planName() const {
    const auto& plan = model_.plan();
    return plan ? q(plan->archive.filename().string()) : QString();
}

QString ViewState::planExtension() const {
    const auto& plan = model_.plan();
    if (!plan) return {};
    auto extension = plan->archive.extension().string();
    // The path's extension includes its dot, which is cut off: "pack.smzip" gives ".smzip" and
    // then "smzip". An empty one is returned as it is, because substr(1) on an empty string
    // throws.
    return q(extension.empty() ? extension : extension.substr(1));
}

QString ViewState::planSummary() const {
    const auto& plan = model_.plan();
    return plan ? q(ViewText::planSummary(*plan)) : QString();
}

bool ViewState::planRefused() const {
    const auto& plan = model_.plan();
    // A plan without a refusal and no plan at all both give false.
    return plan && plan->refusal.has_value();
}

QVariantMap ViewState::refusalMessage() const {
    const auto& plan = model_.plan();
    return plan && plan->refusal ? message(ViewText::refusalMessage(*plan->refusal)) : QVariantMap();
}

QString ViewState::skippedLabel() const {
    const auto& plan = model_.plan();
    // A count of 0 gives an empty text, so the view can hide the label by its text alone.
    return plan && plan->skippedCount > 0 ? q(ViewText::skippedLabel(plan->skippedCount)) : QString();
}

QStringList ViewState::skippedLines() const {
    QStringList lines;
    if (const auto& plan = model_.plan())
        for (const auto& path : plan->skipped) lines << q(ViewText::skippedLine(path, plan->skippedReasons));
    return lines;
}

QString ViewState::skippedMore() const {
    const auto& plan = model_.plan();
    if (!plan) return {};
    // With 50 listed paths and a count of 120, the numbers passed on are 50 and 120; whether they
    // call for a line, and which, is for ViewText to say, and none becomes an empty text.
    return q(ViewText::skippedMore(plan->skipped.size(), plan->skippedCount).value_or(""));
}

QVariantList ViewState::badSongs() const {
    // Only songs that are not ok are listed, in the plan's order, each with the line that says why
    // it is left out.
    QVariantList songs;
    if (const auto& plan = model_.plan())
        for (const auto& song : plan->songs)
            if (!song.ok) songs.push_back(QVariantMap{{"song", q(song.song)}, {"line", q(ViewText::leftOutLine(song))}});
    return songs;
}

QString ViewState::documentsLabel() const {
    const auto& plan = model_.plan();
    return plan && !plan->documents.empty() ? q(ViewText::documentsLabel(plan->documents.size())) : QString();
}

QString ViewState::documentsFooter() const { return q(ViewText::documentsFooter); }
QString ViewState::folderLine() const { return q(ViewText::folderLine(model_.songsDir(), home())); }

QString ViewState::installLabel() const {
    const auto& plan = model_.plan();
    return q(ViewText::installLabel(plan ? ViewText::selectedSongs(*plan, model_.selected()) : 0));
}

bool ViewState::installEnabled() const {
    const auto& plan = model_.plan();
    // The count must be the one that installLabel shows, or the button could name songs while
    // being disabled for having none.
    const auto songs = plan ? ViewText::selectedSongs(*plan, model_.selected()) : 0;
    return ViewText::installEnabled(songs, hasSongsDir(), model_.busy());
}

// ---- documents ----

QVariantList ViewState::documents() const {
    QVariantList documents;
    // The body of every document is handed over at once, so a view can page through them with
    // shownDocument and needs no further call.
    if (const auto& plan = model_.plan())
        for (const auto& document : plan->documents)
            documents.push_back(QVariantMap{{"name", q(ViewText::documentName(document.path))},
                                            {"path", q(document.path)},
                                            {"body", q(ViewText::documentBody(document))}});
    return documents;
}

QString ViewState::documentsCaption() const {
    const auto& plan = model_.plan();
    return q(ViewText::documentsCaption(plan && plan->documentsIncomplete));
}

// ---- online ----

QString ViewState::onlineState() const {
    // A catalogue may be there while another is loading, which is why both facts are passed and
    // ViewText settles which page is shown.
    switch (ViewText::onlineState(model_.catalog().has_value(), model_.catalogLoading())) {
    case ViewText::OnlineState::catalogue: return "catalogue";
    case ViewText::OnlineState::waiting: return "waiting";
    case ViewText::OnlineState::error: break;
    }
    return "error";
}

QString ViewState::onlineIntro() const { return q(ViewText::onlineIntro); }

QVariantMap ViewState::cachedBanner() const {
    const auto& catalog = model_.catalog();
    if (!catalog) return {};
    const auto look = ViewText::cachedBanner(*catalog, model_.catalogError(), model_.catalogErrorCode());
    // An empty map means no banner, whether for want of a catalogue or because ViewText asks for
    // none.
    if (!look) return {};
    return {{"symbol", q(look->symbol)},
            {"text", q(ViewText::cachedBannerText(model_.catalogErrorCode()))},
            {"tooltip", q(model_.catalogError().value_or(""))}};
}

QString ViewState::updateBanner() const {
    const auto& catalog = model_.catalog();
    // The inner absence, no update to tell of, and the outer one, no catalogue, both become an
    // empty text.
    return catalog ? q(ViewText::updateBanner(*catalog).value_or("")) : QString();
}

QVariantMap ViewState::catalogError() const {
    return message(ViewText::catalogErrorMessage(model_.catalogErrorCode(), model_.catalogError()));
}

bool ViewState::offersNewVersion() const {
    return ViewText::offersNewVersion(model_.catalogErrorCode(), model_.catalogUpdateURL().has_value());
}

bool ViewState::offersAddFromMac() const { return ViewText::offersAddFromMac(model_.catalogErrorCode()); }

QString ViewState::onlineFooter() const {
    const auto& catalog = model_.catalog();
    return catalog ? q(ViewText::onlineFooter(*catalog)) : QString();
}

// ---- library ----

QString ViewState::libraryState() const {
    // The three facts are the folder, the number of games and whether the library is empty;
    // "empty" is also the answer for a state that is not listed.
    switch (ViewText::libraryState(hasSongsDir(), model_.games().size(), model_.library().empty())) {
    case ViewText::LibraryState::chooser: return "chooser";
    case ViewText::LibraryState::missingFolder: return "missingFolder";
    case ViewText::LibraryState::list: return "list";
    case ViewText::LibraryState::empty: break;
    }
    return "empty";
}

QVariantList ViewState::gameChoices() const {
    QVariantList choices;
    const auto& games = model_.games();
    // chooserCount sets how many games are offered, and it must stay within games.size() for
    // games[i]. The index is the position in the model's own list, so it holds only as long as
    // that list does not change.
    for (std::size_t i = 0; i < ViewText::chooserCount(games.size()); ++i)
        choices.push_back(QVariantMap{{"title", q(ViewText::gameChoiceTitle(games[i], home()))},
                                      {"index", static_cast<int>(i)}});
    return choices;
}

QString ViewState::libraryHeader() const { return q(ViewText::libraryHeaderPath(model_.songsDir(), home())); }
QString ViewState::libraryFooter() const { return q(ViewText::libraryFooter(model_.library())); }
QVariantMap ViewState::emptyLibraryMessage() const {
    return message(ViewText::emptyLibraryMessage(model_.libraryLoading()));
}

bool ViewState::hasSelectedGroup() const {
    // This is the same lookup that deleteSelected makes, so it is true just when there is a group
    // for that action to take.
    return ViewText::selectedGroup(model_.library(), model_.librarySelection()).has_value();
}

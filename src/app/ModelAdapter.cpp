/*
 * Carries a KelvaneModel to QML in both directions: getters turn its C++ values into Qt types on
 * reading, and invokable methods turn Qt arguments back into C++ ones and hand them on. Changes
 * come back through one observer, which calls forward with the field that was written. That step
 * renews the cached variants and row lists, emits the field's signal, then lets emitDerived
 * announce computed values that differ from their last known ones, and ends with modelChanged. A
 * view never changes the adapter's copies directly; it asks the model and learns the outcome from
 * the signals.
 */
#include "app/ModelAdapter.h"

#include "app/ModelAdapterLists.h"
#include "app/ModelAdapterValues.h"
#include "model/HomePath.h"

namespace V = ModelAdapterValues;
using Field = KelvaneModel::Field;

ModelAdapter::ModelAdapter(KelvaneModel& model, QObject* parent)
    : QObject(parent),
      model_(model),
      packList_(new ModelAdapterPackList(this)),
      libraryList_(new ModelAdapterLibraryList(this)),
      planGroups_(new ModelAdapterPlanGroupList(this)) {
    // Fills the plan and catalogue caches and the three row lists from whatever the model holds
    // already. These three fields are enough, because the cases for selected, packStates,
    // installedPacks and librarySelection repeat the same refresh calls. The signals emitted on
    // the way reach no view, as nobody can have connected yet.
    for (Field field : {Field::plan, Field::catalog, Field::library}) forward(field);
    // Records the starting derived values as already known, so the first later change announces
    // only what really differs from them.
    busy_ = busy();
    canGetOnline_ = canGetOnline();
    currentGame_ = currentGame();
    songsDir_ = songsDir();
    gameName_ = gameName();
    // Registered last, so that an announcement from the model always finds the caches and lists
    // filled.
    model_.addObserver([this](Field field) { forward(field); });
}

ModelAdapter::~ModelAdapter() = default;

// ---- published fields ----

QString ModelAdapter::tab() const { return V::text(std::string(KelvaneModel::rawValue(model_.tab()))); }

// Keeps the model's order, so a position in this list is the same position in the model's own
// list. The list is built anew on each read.
QVariantList ModelAdapter::games() const {
    QVariantList list;
    for (const auto& game : model_.games()) list.append(V::game(game));
    return list;
}

int ModelAdapter::gameIndex() const { return static_cast<int>(model_.gameIndex()); }
QString ModelAdapter::manualSongs() const { return V::path(model_.manualSongs()); }
bool ModelAdapter::showHelp() const { return model_.showHelp(); }
void ModelAdapter::setShowHelp(bool shown) { model_.setShowHelp(shown); }
bool ModelAdapter::showDocuments() const { return model_.showDocuments(); }
void ModelAdapter::setShowDocuments(bool shown) { model_.setShowDocuments(shown); }
QString ModelAdapter::packURL() const { return V::path(model_.packURL()); }
QStringList ModelAdapter::selected() const { return V::texts(model_.selected()); }

// The model wants a set, so order and repeats are lost: "B", "A", "B" arrives as the two names A
// and B.
void ModelAdapter::setSelected(const QStringList& names) {
    std::set<std::string> set;
    for (const auto& name : names) set.insert(name.toStdString());
    model_.setSelected(std::move(set));
}

bool ModelAdapter::analyzing() const { return model_.analyzing(); }
bool ModelAdapter::installing() const { return model_.installing(); }
double ModelAdapter::progress() const { return model_.progress(); }
QString ModelAdapter::progressText() const { return V::text(model_.progressText()); }

QVariant ModelAdapter::addResult() const {
    return model_.addResult() ? QVariant(V::addResult(*model_.addResult())) : QVariant();
}

QString ModelAdapter::catalogError() const { return V::text(model_.catalogError()); }
QString ModelAdapter::catalogErrorCode() const { return V::text(model_.catalogErrorCode()); }
QString ModelAdapter::catalogUpdateURL() const { return V::text(model_.catalogUpdateURL()); }
bool ModelAdapter::catalogLoading() const { return model_.catalogLoading(); }

QVariantMap ModelAdapter::packStates() const {
    QVariantMap map;
    for (const auto& [id, state] : model_.packStates()) map.insert(V::text(id), V::packState(state));
    return map;
}

QVariantMap ModelAdapter::installedPacks() const {
    QVariantMap map;
    for (const auto& [id, groups] : model_.installedPacks()) map.insert(V::text(id), V::texts(groups));
    return map;
}

QVariantList ModelAdapter::library() const {
    QVariantList list;
    for (const auto& group : model_.library()) list.append(V::libraryGroup(group));
    return list;
}

QString ModelAdapter::librarySelection() const { return V::text(model_.librarySelection()); }

// An empty name means no selection and becomes nullopt, the counterpart of the empty text the
// getter gives for an absent value.
void ModelAdapter::setLibrarySelection(const QString& name) {
    model_.setLibrarySelection(name.isEmpty() ? std::nullopt : std::optional<std::string>(name.toStdString()));
}

bool ModelAdapter::libraryLoading() const { return model_.libraryLoading(); }

// ---- derived values ----

bool ModelAdapter::busy() const { return model_.busy(); }
QVariant ModelAdapter::currentGame() const {
    const auto game = model_.currentGame();
    return game ? QVariant(V::game(*game)) : QVariant();
}
QString ModelAdapter::songsDir() const { return V::path(model_.songsDir()); }
QString ModelAdapter::gameName() const { return V::text(model_.gameName()); }
bool ModelAdapter::canGetOnline() const { return model_.canGetOnline(); }

QObject* ModelAdapter::packList() const { return packList_; }
QObject* ModelAdapter::libraryList() const { return libraryList_; }
QObject* ModelAdapter::planGroups() const { return planGroups_; }

// ---- operations ----

void ModelAdapter::showTab(const QString& tab) {
    // A text that is no tab's raw value is ignored, and the current tab stays.
    if (auto chosen = KelvaneModel::tabFromRaw(tab.toStdString())) model_.showTab(*chosen);
}
void ModelAdapter::openSongsFolder() { model_.openSongsFolder(); }
void ModelAdapter::updateRunning() { model_.updateRunning(); }
void ModelAdapter::openPack(const QString& path) { model_.openPack(path.toStdString()); }
void ModelAdapter::chooseFile() { model_.chooseFile(); }
void ModelAdapter::install() { model_.install(); }
void ModelAdapter::clearPack() { model_.clearPack(); }
void ModelAdapter::loadCatalog(bool force) { model_.loadCatalog(force); }

namespace {

// The shown catalogue's pack with the id; a pack that no list holds
// otherwise (the Get rule then refuses it as not in the list).
CatalogPack shownPack(const KelvaneModel& model, const QString& packID) {
    const std::string id = packID.toStdString();
    if (model.catalog())
        for (const auto& pack : model.catalog()->packs)
            if (pack.id == id) return pack;
    // Reached both when no catalogue is loaded and when the id is not in it. Only the id is filled
    // in; the other fields keep their defaults.
    CatalogPack unknown;
    unknown.id = id;
    return unknown;
}

}  // namespace

// The answer depends on the moment of the call as well as on the model. As a method without a
// change signal it does not renew itself in a QML binding; the view has to call it again.
QString ModelAdapter::getRefusal(const QString& packID) const {
    return V::text(model_.getRefusal(shownPack(model_, packID), catalogNow()));
}

void ModelAdapter::installOnline(const QString& packID) { model_.installOnline(shownPack(model_, packID)); }
void ModelAdapter::refreshLibrary() { model_.refreshLibrary(); }

void ModelAdapter::moveToTrash(const QString& groupName) {
    // Names are compared exactly, as UTF-8 text, so a difference in case is no match. A name that
    // is not in the library does nothing.
    const std::string name = groupName.toStdString();
    for (const auto& group : model_.library())
        if (group.name == name) {
            // Leave the loop straight after the call: the move may change the very list being
            // walked, which would make the loop's iterators invalid.
            model_.moveToTrash(group);
            return;
        }
}

void ModelAdapter::start() { model_.start(); }
void ModelAdapter::findGames() { model_.findGames(); }
void ModelAdapter::selectGame(int index) { model_.selectGame(index); }
void ModelAdapter::chooseSongsFolder() { model_.chooseSongsFolder(); }
void ModelAdapter::refresh() { model_.refresh(); }

void ModelAdapter::stop() {
    if (model_.cancel()) model_.cancel()->cancel();
}

void ModelAdapter::setGroupSelected(const QString& name, bool ticked) {
    // Works on a copy and writes the whole set back, so the change goes through the model's setter
    // and is announced like any other. With A and B ticked, unticking B writes back just A;
    // unticking a name that is not there leaves the set as it was.
    std::set<std::string> names = model_.selected();
    if (ticked)
        names.insert(name.toStdString());
    else
        names.erase(name.toStdString());
    model_.setSelected(std::move(names));
}

QVariantMap ModelAdapter::packState(const QString& packID) const {
    return V::packState(model_.packState(packID.toStdString()));
}

QString ModelAdapter::shortenHome(const QString& path) const {
    // The leading :: picks the free function from HomePath.h. Without it the name would mean this
    // method, which takes a QString and not a std::string.
    return V::text(::shortenHome(path.toStdString()));
}

// ---- change signals ----

void ModelAdapter::forward(Field field) {
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a field added to the model later.
    switch (field) {
        case Field::tab: emit tabChanged(); break;
        case Field::games: emit gamesChanged(); break;
        case Field::gameIndex: emit gameIndexChanged(); break;
        case Field::manualSongs: emit manualSongsChanged(); break;
        case Field::showHelp: emit showHelpChanged(); break;
        case Field::showDocuments: emit showDocumentsChanged(); break;
        case Field::packURL: emit packURLChanged(); break;
        case Field::plan:
            // Converted once per write and kept, since plan() returns this copy and not the
            // model's value. Cache and rows are renewed before the signal, so a slot that reads
            // them at once sees the new plan.
            plan_ = model_.plan() ? QVariant(V::plan(*model_.plan())) : QVariant();
            planGroups_->refresh(model_);
            emit planChanged();
            break;
        case Field::selected:
            // The group rows are built from the model as a whole, so a change of ticks has to
            // refresh them even though the plan is the same.
            planGroups_->refresh(model_);
            emit selectedChanged();
            break;
        case Field::analyzing: emit analyzingChanged(); break;
        case Field::installing: emit installingChanged(); break;
        case Field::progress: emit progressChanged(); break;
        case Field::progressText: emit progressTextChanged(); break;
        case Field::addResult: emit addResultChanged(); break;
        case Field::catalog:
            catalog_ = model_.catalog() ? QVariant(V::catalog(*model_.catalog())) : QVariant();
            packList_->refresh(model_);
            emit catalogChanged();
            break;
        case Field::catalogError: emit catalogErrorChanged(); break;
        case Field::catalogErrorCode: emit catalogErrorCodeChanged(); break;
        case Field::catalogUpdateURL: emit catalogUpdateURLChanged(); break;
        case Field::catalogLoading: emit catalogLoadingChanged(); break;
        // The pack rows have three sources: the catalogue, the pack states and the installed
        // packs. Each of the three cases must refresh them.
        case Field::packStates:
            packList_->refresh(model_);
            emit packStatesChanged();
            break;
        case Field::installedPacks:
            packList_->refresh(model_);
            emit installedPacksChanged();
            break;
        case Field::library:
            libraryList_->refresh(model_);
            emit libraryChanged();
            break;
        case Field::librarySelection:
            libraryList_->refresh(model_);
            emit librarySelectionChanged();
            break;
        case Field::libraryLoading: emit libraryLoadingChanged(); break;
        case Field::activePack: break;  // private to the model; shows through busy
    }
    // Runs for every field, activePack included, because a derived value can depend on several
    // fields. One write of gameIndex can thus give gameIndexChanged, then currentGameChanged,
    // songsDirChanged and gameNameChanged if those values differ, and modelChanged at the end.
    emitDerived();
    emit modelChanged(V::text(std::string(KelvaneModel::fieldName(field))));
}

// Called on every announced change, progress included, so the getters used here need to stay
// cheap.
void ModelAdapter::emitDerived() {
    if (busy() != busy_) {
        // The new value is stored before the signal goes out. If a slot changes the model and
        // leads back here, the comparison already uses the new value and the same change is not
        // announced twice.
        busy_ = busy();
        emit busyChanged();
    }
    if (canGetOnline() != canGetOnline_) {
        canGetOnline_ = canGetOnline();
        emit canGetOnlineChanged();
    }
    // The game is converted once and held, so the value compared is also the value stored.
    if (const QVariant game = currentGame(); game != currentGame_) {
        currentGame_ = game;
        emit currentGameChanged();
    }
    if (const QString songs = songsDir(); songs != songsDir_) {
        songsDir_ = songs;
        emit songsDirChanged();
    }
    if (const QString name = gameName(); name != gameName_) {
        gameName_ = name;
        emit gameNameChanged();
    }
}

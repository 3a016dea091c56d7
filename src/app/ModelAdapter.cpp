/*
 * Turns the model's announcements into property signals and row updates for QML, and passes what
 * the views ask for to the model or to the reveal and link ports. A model observer calls schedule,
 * which arms a single-shot timer; its timeout runs refreshNow, which updates the row lists and
 * then compares property values with those kept in announced_. Changes that view calls make in the
 * model come back by that same path. Key presses are first routed by ViewText against a snapshot
 * of the shown view, then carried out by perform.
 */
#include "app/ModelAdapter.h"

#include <algorithm>
#include <mutex>

#include <QMetaMethod>
#include <QMetaProperty>
#include <QPointer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QScreen>
#include <QSet>
#include <QTimer>

#include "model/ModelPorts.h"
#include "app/QtText.h"
#include "model/ViewText.h"

namespace {

// The engine's own adapter, as its `Kelvane` singleton.
constexpr const char* engineProperty = "kelvaneAdapter";

QObject* singletonFor(QQmlEngine* engine, QJSEngine*) {
    auto* adapter = engine->property(engineProperty).value<ModelAdapter*>();
    // Without this the engine would own the object its singleton callback returns and delete it on
    // shutdown, although the adapter belongs to C++ code.
    QJSEngine::setObjectOwnership(adapter, QJSEngine::CppOwnership);
    return adapter;
}

}  // namespace

ModelAdapter::ModelAdapter(KelvaneModel& model, std::shared_ptr<ModelPorts::Reveal> reveal,
                           std::shared_ptr<ModelPorts::Links> links, QObject* parent)
    : QObject(parent), model_(model), reveal_(std::move(reveal)), links_(std::move(links)),
      groups_(groupRoles(), this), packs_(packRoles(), this), library_(libraryRoles(), this) {
    pass_.setSingleShot(true);
    connect(&pass_, &QTimer::timeout, this, &ModelAdapter::refreshNow);
    // The observer holds a QPointer, so an announcement that arrives after the adapter is
    // destroyed finds null and does nothing.
    model_.addObserver([adapter = QPointer<ModelAdapter>(this)](KelvaneModel::Field field) {
        if (adapter) adapter->schedule(field);
    });
    // This first pass fills the lists and records starting values in announced_, so later passes
    // have something real to compare with.
    updateLists();
    announceChangedProperties();
}

// The type is registered once per process, while the adapter is stored on each engine. Call this
// before the engine's QML first uses the singleton, because singletonFor reads the property at
// that moment.
void ModelAdapter::publishTo(QQmlEngine& engine) {
    static std::once_flag registered;
    std::call_once(registered, [] { qmlRegisterSingletonType<ModelAdapter>("Kelvane", 1, 0, "Kelvane", singletonFor); });
    engine.setProperty(engineProperty, QVariant::fromValue(this));
}

void ModelAdapter::setWindow(QWindow* window) {
    window_ = window;
    // The window is not part of the model, so no observer reports it; the change is announced here
    // at once.
    announceChangedProperties();
}

// ---- change signals ----

// Progress reports come far faster than anyone reads them (one for each
// MiB copied or downloaded), and each pass repaints the window: a pass for
// progress alone waits until this long after the one before. Any other
// change is shown on the next event-loop turn.
constexpr int progressPassInterval = 100;  // ms

void ModelAdapter::schedule(KelvaneModel::Field field) {
    using F = KelvaneModel::Field;
    const bool progressOnly = field == F::progress || field == F::progressText || field == F::packStates;
    int wait = 0;
    // With the last pass 30 ms ago the wait is 70 ms; with 250 ms ago the difference is -150 and
    // is raised to 0. Before the first timed pass there is nothing to wait for.
    if (progressOnly && lastPass_.isValid())
        wait = static_cast<int>(std::max<qint64>(0, progressPassInterval - lastPass_.elapsed()));
    // A pass already due soon enough covers this change too. If a progress pass has 60 ms left and
    // a tab change asks for 0, the timer is restarted and the progress is shown along with the
    // tab.
    if (pass_.isActive() && pass_.remainingTime() <= wait) return;
    pass_.start(wait);
}

void ModelAdapter::refreshNow() {
    // A direct call does the work of a waiting pass, so that one is dropped. The lists come before
    // the signals, so a handler of a property signal finds the rows already up to date.
    pass_.stop();
    lastPass_.start();
    updateLists();
    announceChangedProperties();
}

void ModelAdapter::announceChangedProperties() {
    const QMetaObject* meta = metaObject();
    // New slots hold invalid QVariants, which differ from a property's valid value, so the first
    // pass counts it as changed. Slots are indexed by the absolute property index, so those of the
    // base class stay unused.
    announced_.resize(static_cast<std::size_t>(meta->propertyCount()));
    QSet<int> signalsToEmit;
    std::vector<QMetaMethod> order;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (!property.hasNotifySignal()) continue;
        QVariant value = property.read(this);
        auto& last = announced_[static_cast<std::size_t>(i)];
        if (value == last) continue;
        // Stored before any signal goes out, so a handler that causes another pass compares with
        // the new value and does not announce it again.
        last = std::move(value);
        // Properties may share a signal: when gameName and gameRunning both change, gameChanged is
        // emitted once.
        if (!signalsToEmit.contains(property.notifySignalIndex())) {
            signalsToEmit.insert(property.notifySignalIndex());
            order.push_back(property.notifySignal());
        }
    }
    for (const auto& signal : order) signal.invoke(this);
}

// ---- what the views do ----

void ModelAdapter::showTab(Tab tab) {
    // Mapped by name, so the two Tab enums need not agree in their numbers.
    switch (tab) {
    case AddTab: model_.showTab(KelvaneModel::Tab::add); break;
    case OnlineTab: model_.showTab(KelvaneModel::Tab::online); break;
    case LibraryTab: model_.showTab(KelvaneModel::Tab::library); break;
    }
}

void ModelAdapter::chooseFile() { model_.chooseFile(); }
void ModelAdapter::install() { model_.install(); }
void ModelAdapter::clearPack() { model_.clearPack(); }

void ModelAdapter::stop() {
    if (model_.cancel()) model_.cancel()->cancel();
}

void ModelAdapter::setGroupSelected(const QString& name, bool ticked) {
    // The change is made on a copy and handed back whole, so the model learns of it through
    // setSelected.
    std::set<std::string> names = model_.selected();
    if (ticked)
        names.insert(name.toStdString());
    else
        names.erase(name.toStdString());
    model_.setSelected(std::move(names));
}

void ModelAdapter::addAnother() {
    model_.clearPack();
    model_.chooseFile();
}

bool ModelAdapter::dropURLs(const QList<QUrl>& urls) {
    if (model_.busy() || urls.isEmpty()) return false;
    const QUrl first = urls.front();
    if (first.isLocalFile()) {
        const std::filesystem::path file = first.toLocalFile().toStdString();
        // The path is captured by value because the list of URLs may be gone when this runs.
        QTimer::singleShot(0, this, [this, file] { model_.openPack(file); });
    }
    return true;
}

void ModelAdapter::loadCatalog(bool force) { model_.loadCatalog(force); }

// The pointer leads into the model's catalogue, so use it at once and do not keep it past a
// reload. It is null without a catalogue or a match.
const CatalogPack* ModelAdapter::findPack(const QString& id) const {
    const auto& catalog = model_.catalog();
    if (!catalog) return nullptr;
    for (const auto& pack : catalog->packs)
        if (pack.id == id.toStdString()) return &pack;
    return nullptr;
}

void ModelAdapter::installOnline(const QString& packID) {
    if (const auto* pack = findPack(packID)) {
        model_.installOnline(*pack);
        return;
    }
    // A pack no list holds: the Get rule refuses it as not in the list.
    CatalogPack unknown;
    unknown.id = packID.toStdString();
    model_.installOnline(unknown);
}

void ModelAdapter::refreshLibrary() { model_.refreshLibrary(); }

void ModelAdapter::moveToTrash(const QString& groupName) {
    if (const auto group = ViewText::selectedGroup(model_.library(), groupName.toStdString()))
        model_.moveToTrash(*group);
}

void ModelAdapter::deleteSelected() {
    if (const auto group = ViewText::selectedGroup(model_.library(), model_.librarySelection()))
        model_.moveToTrash(*group);
}

void ModelAdapter::stepLibrarySelection(int step) {
    if (auto name = ViewText::steppedSelection(model_.library(), model_.librarySelection(), step))
        model_.setLibrarySelection(std::move(name));
}

void ModelAdapter::stepTab(int step) {
    if (const auto tab = ViewText::steppedTab(model_.tab(), step)) model_.showTab(*tab);
}

void ModelAdapter::selectGame(int index) { model_.selectGame(index); }
void ModelAdapter::chooseSongsFolder() { model_.chooseSongsFolder(); }
void ModelAdapter::openSongsFolder() { model_.openSongsFolder(); }

void ModelAdapter::revealResult() {
    const auto& result = model_.addResult();
    const auto songs = model_.songsDir();
    // The check for an empty list must stay ahead of front(), which is undefined on an empty
    // container.
    if (!result || result->groups.empty() || !songs || !reveal_) return;
    reveal_->reveal(*songs / result->groups.front());
}

void ModelAdapter::revealArchive() {
    if (const auto& plan = model_.plan(); plan && reveal_) reveal_->reveal(plan->archive);
}

void ModelAdapter::revealGroup(const QString& name) {
    const auto group = ViewText::selectedGroup(model_.library(), name.toStdString());
    if (group && reveal_) reveal_->reveal(group->url);
}

void ModelAdapter::revealInstalledPack(const QString& id) {
    const auto found = model_.installedPacks().find(id.toStdString());
    const auto songs = model_.songsDir();
    // The end check comes first, since found may be dereferenced only after it.
    if (found == model_.installedPacks().end() || found->second.empty() || !songs || !reveal_) return;
    reveal_->reveal(*songs / found->second.front());
}

void ModelAdapter::openUpdatePage() {
    if (const auto& url = model_.catalogUpdateURL()) openLink(*url);
}

void ModelAdapter::openLatestVersion() {
    if (const auto& catalog = model_.catalog(); catalog && catalog->kelvaneURL) openLink(catalog->kelvaneURL->absoluteString());
}

QRect ModelAdapter::screenArea(const QPointF& at) const {
    // Falls back from the screen under the point to the window's screen, then to the primary one;
    // with no screen at all the result is an empty rectangle.
    QScreen* screen = QGuiApplication::screenAt(at.toPoint());
    if (!screen && window_) screen = window_->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void ModelAdapter::openPackSource(const QString& id) {
    if (const auto* pack = findPack(id); pack && pack->source) openLink(pack->source->absoluteString());
}

void ModelAdapter::openLink(const std::string& link) {
    if (links_) links_->open(link);
}

// Built afresh from the model for a key press, so the key acts on the current state even if a pass
// is still waiting.
ViewText::KeyContext ModelAdapter::shownView() const {
    ViewText::KeyContext shown;
    shown.tab = model_.tab();
    shown.add = ViewText::addState(model_.addResult().has_value(), model_.analyzing(), model_.plan() != nullptr);
    shown.planRefused = planRefused();
    shown.installEnabled = installEnabled();
    shown.online = ViewText::onlineState(model_.catalog().has_value(), model_.catalogLoading());
    shown.offersNewVersion = offersNewVersion();
    shown.library = ViewText::libraryState(hasSongsDir(), model_.games().size(), model_.library().empty());
    return shown;
}

void ModelAdapter::perform(ViewText::KeyAction action) {
    using A = ViewText::KeyAction;
    switch (action) {
    case A::addAnother: addAnother(); break;
    case A::chooseFile: model_.chooseFile(); break;
    case A::install: model_.install(); break;
    case A::clearPack: model_.clearPack(); break;
    case A::openUpdatePage: openUpdatePage(); break;
    case A::reloadCatalog: model_.loadCatalog(true); break;
    case A::chooseSongsFolder: model_.chooseSongsFolder(); break;
    case A::none: break;
    }
}

// pressKey casts between these enums by number. Comparing the last entries stops the build when
// one is inserted on one side alone, such as a route before DismissRoute (4); the order of the
// others must be kept in step by hand.
static_assert(int(ModelAdapter::EscapeKey) == int(ViewText::Key::escape));
static_assert(int(ModelAdapter::SheetKeys) == int(ViewText::KeyPlace::sheet));
static_assert(int(ModelAdapter::DismissRoute) == int(ViewText::KeyRoute::dismiss));

ModelAdapter::KeyRoute ModelAdapter::pressKey(KeyPlace place, Key key) {
    const auto route = ViewText::keyRoute(static_cast<ViewText::KeyPlace>(place), static_cast<ViewText::Key>(key));
    if (route == ViewText::KeyRoute::viewDefault) perform(ViewText::returnAction(shownView()));
    if (route == ViewText::KeyRoute::viewCancel) perform(ViewText::escapeAction(shownView()));
    return static_cast<KeyRoute>(route);
}

// An invokable and not a property, so the document bodies are not read and compared in each pass.
// Without a plan the list is empty.
QVariantList ModelAdapter::documents() const {
    QVariantList documents;
    if (const auto& plan = model_.plan())
        for (const auto& document : plan->documents)
            documents.push_back(QVariantMap{{"name", qtText(ViewText::documentName(document.path))},
                                            {"path", qtText(document.path)},
                                            {"body", qtText(ViewText::documentBody(document))}});
    return documents;
}

int ModelAdapter::shownDocument(int index, int count) const {
    // A negative count becomes 0 here; cast directly, -1 would turn into the largest size_t.
    return static_cast<int>(ViewText::shownDocument(index, count > 0 ? static_cast<std::size_t>(count) : 0));
}

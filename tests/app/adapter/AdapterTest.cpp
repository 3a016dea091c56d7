// The one object the views see: its properties and their change signals,
// the states as enums, operations, the list model that keeps its rows, and
// the Qt main queue.

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>

#include <map>
#include <set>

#include "ModelHarness.h"
#include "app/ModelAdapter.h"
#include "app/ModelAdapterQueue.h"
#include "app/ListRows.h"

using namespace modeltest;

namespace {

// Runs during static initialisation, before any test body; the comma expression gives the constant
// a value whatever the call returns.
const bool localeSet = (test::useProgramLocale(), true);

// One application object for the whole program.
QCoreApplication& application() {
    // QCoreApplication keeps references to argc and argv, so they are static and outlive this
    // call.
    static int argc = 1;
    static char name[] = "test_adapter";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Puts an adapter over the model, ports and queues of ModelTest. A test changes the model or the
// adapter and then calls refreshNow(), which emits the pending change signals at once instead of
// one event-loop turn later.
class AdapterTest : public ModelTest {
public:
    // Made over the base class's model; as a member of the derived class it is destroyed before
    // that model.
    std::unique_ptr<ModelAdapter> adapter;
    AdapterTest() {
        // The application has to exist before the adapter, whose delayed announcements need an
        // event loop.
        application();
        adapter = std::make_unique<ModelAdapter>(*model, reveal, links);
    }
    // The hash has the 64 hex digits of a SHA-256, and the id must be fit for a URL, because the
    // parsed result is dereferenced unchecked. `file` and `source` are left for the tests that
    // need them.
    static CatalogPack pack(const std::string& id) {
        CatalogPack p;
        p.id = id;
        p.name = "Pack " + id;
        p.bytes = 10;
        p.sha256 = std::string(64, 'a');
        p.url = *URL::parse("https://h.example/files/" + id + ".zip");
        return p;
    }
    // Runs the queues, then lets the adapter announce what changed.
    void settleAndAnnounce() {
        // The order counts: the queued tasks write the model first, and only then is there
        // something to announce.
        settle();
        adapter->refreshNow();
    }
};

// Every change signal of the adapter, counted.
class SignalCounter {
public:
    explicit SignalCounter(QObject* object) {
        const QMetaObject* meta = object->metaObject();
        // Starting at methodOffset() leaves out inherited signals such as QObject's destroyed.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() != QMetaMethod::Signal) continue;
            spies_.emplace(method.name().toStdString(), std::make_unique<QSignalSpy>(object, method));
        }
    }
    // The signals emitted since the last call, by name, with their counts.
    std::map<std::string, int> take() {
        std::map<std::string, int> emitted;
        for (auto& [name, spy] : spies_) {
            // Silent signals get no entry, so an empty map means that nothing was emitted.
            // Clearing each spy makes the next call count from here.
            if (spy->count() > 0) emitted[name] = static_cast<int>(spy->count());
            spy->clear();
        }
        return emitted;
    }

private:
    std::map<std::string, std::unique_ptr<QSignalSpy>> spies_;
};

// What a list model announced.
struct ListSpy {
    QSignalSpy reset, inserted, removed, changed;
    explicit ListSpy(QAbstractItemModel* list)
        : reset(list, &QAbstractItemModel::modelReset),
          inserted(list, &QAbstractItemModel::rowsInserted),
          removed(list, &QAbstractItemModel::rowsRemoved),
          changed(list, &QAbstractItemModel::dataChanged) {}
    void clear() {
        reset.clear();
        inserted.clear();
        removed.clear();
        changed.clear();
    }
    int total() const {
        // Counts announcements, not rows: one dataChanged that spans five rows adds 1.
        return static_cast<int>(reset.count() + inserted.count() + removed.count() + changed.count());
    }
};

// Every view file, as text.
std::vector<QString> viewFiles() {
    std::vector<QString> files;
    // The views are read from the resources built into the program, and from this one folder
    // without its subfolders.
    for (QDirIterator it(":/kelvane/views", {"*.qml"}); it.hasNext();) {
        QFile file(it.next());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        files.push_back(QString::fromUtf8(file.readAll()));
    }
    return files;
}

}  // namespace

TEST_F(AdapterTest, EveryValuePropertyHasAChangeSignal) {
    const QMetaObject* meta = adapter->metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        // A constant property cannot change, so a view never has to be told to read it again.
        if (property.isConstant()) continue;
        EXPECT_TRUE(property.hasNotifySignal()) << property.name();
        EXPECT_TRUE(QByteArray(property.notifySignal().name()).endsWith("Changed")) << property.name();
    }
}

// Nothing is on the object that no view uses: every property and invokable
// is named by a view.
TEST_F(AdapterTest, EveryPropertyAndInvokableIsUsedByAView) {
    const auto files = viewFiles();
    // Stops here when the view resources are not found, rather than reporting each name as unused.
    ASSERT_GT(files.size(), 10u);
    auto used = [&](const QByteArray& name) {
        const QString reference = "Kelvane." + QString::fromLatin1(name);
        for (const auto& file : files)
            for (qsizetype at = file.indexOf(reference); at >= 0; at = file.indexOf(reference, at + 1)) {
                // The name must end where the match ends: for "install", the text
                // "Kelvane.installOnline(" is rejected because a letter follows, and
                // "Kelvane.install()" counts. After a rejected match the search goes on one
                // character further.
                const qsizetype end = at + reference.size();
                if (end == file.size() || !(file[end].isLetterOrNumber() || file[end] == '_')) return true;
            }
        return false;
    };
    const QMetaObject* meta = adapter->metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        EXPECT_TRUE(used(meta->property(i).name())) << meta->property(i).name();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        // Q_INVOKABLE functions have the type Method; signals and slots have types of their own
        // and are passed over.
        if (method.methodType() != QMetaMethod::Method) continue;
        EXPECT_TRUE(used(method.name())) << method.name().data();
    }
    // The states are enums the views compare with.
    for (const char* state : {"Analysing", "PlanShown", "ResultShown", "CatalogueShown", "CatalogueWaiting",
                              "GameChooser", "MissingFolder", "GroupList", "OnlineTab", "LibraryTab", "RingControl"})
        EXPECT_TRUE(used(state)) << state;
}

// The lists' roles and what the delegates read agree both ways: a role no
// view reads, or a value a delegate reads that no list names (it would show
// as empty), is a misspelt name.
TEST_F(AdapterTest, TheListsNameEveryRoleTheDelegatesRead) {
    // The roles of the three lists are pooled, so names are compared across all lists together,
    // not list by list.
    QSet<QString> roles;
    for (RowModel* list : {adapter->groups(), adapter->packs(), adapter->library()})
        for (const QByteArray& role : list->roleNames()) roles.insert(QString::fromUtf8(role));
    QSet<QString> read;
    // Captures the name after the dot, so "model.ticked" gives "ticked"; the word boundary keeps
    // out longer identifiers that merely end in "model".
    const QRegularExpression reference(R"(\bmodel\.([A-Za-z_]\w*))");
    for (const auto& file : viewFiles())
        for (auto it = reference.globalMatch(file); it.hasNext();) read.insert(it.next().captured(1));
    // With nothing read, the next loop would pass without checking anything.
    ASSERT_FALSE(read.isEmpty());
    for (const auto& name : read) EXPECT_TRUE(roles.contains(name)) << "read but no list names it: " << name.toStdString();
    for (const auto& role : roles)
        EXPECT_TRUE(read.contains(role)) << "named but no delegate reads it: " << role.toStdString();
}

TEST_F(AdapterTest, AWriteAnnouncesItsOwnPropertyOnly) {
    // Flushes what the adapter's construction left pending, so the counter starts from silence.
    adapter->refreshNow();
    SignalCounter signalsOf(adapter.get());
    adapter->setProperty("showHelp", true);
    EXPECT_TRUE(model->showHelp());
    EXPECT_TRUE(adapter->property("showHelp").toBool());
    // Announced one event-loop turn later, once for several writes.
    EXPECT_TRUE(signalsOf.take().empty());
    // With the first write this makes three, true, false and true, and they are gathered into the
    // single signal expected below.
    adapter->setProperty("showHelp", false);
    adapter->setProperty("showHelp", true);
    QCoreApplication::processEvents();
    EXPECT_EQ(signalsOf.take(), (std::map<std::string, int>{{"showHelpChanged", 1}}));
    // A write of the same value: nothing to announce.
    adapter->setProperty("showHelp", true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(signalsOf.take().empty());
}

// During an install, a report of progress repaints the progress and nothing
// else: no list, no plan text.
TEST_F(AdapterTest, AProgressReportAnnouncesOnlyTheProgress) {
    useSongsFolder();
    model->openPack(writePack("a.zip", {"A", "B", "C"}));
    settleAndAnnounce();
    ASSERT_EQ(adapter->addState(), ModelAdapter::PlanShown);
    ListSpy groups(adapter->groups());
    SignalCounter signalsOf(adapter.get());
    model->install();
    adapter->refreshNow();
    EXPECT_TRUE(adapter->installing());
    // take() also empties the counter, so the start of the install is not counted among the
    // progress signals below.
    EXPECT_EQ(signalsOf.take().count("installingChanged"), 1u);
    groups.clear();

    ASSERT_TRUE(work->runNext());  // the install; its reports wait on the main queue
    const std::set<KelvaneModel::Field> progressFields{KelvaneModel::Field::progress, KelvaneModel::Field::progressText};
    const std::set<std::string> progressSignals{"progressChanged", "progressTextChanged"};
    int progressReports = 0;
    // Runs one main-queue task at a time, so that the fields a single report wrote can be set
    // against the signals it caused.
    while (!main->empty()) {
        changes.clear();
        main->runNext();
        adapter->refreshNow();
        // Taken before the skip below, so that signals of a skipped task do not count towards the
        // next report.
        const auto emitted = signalsOf.take();
        const std::set<KelvaneModel::Field> written(changes.begin(), changes.end());
        // Keeps only tasks that wrote something and nothing but progress fields: {progress} is
        // checked, while a task that writes another field as well is skipped. std::includes needs
        // sorted ranges, which the sets give.
        if (written.empty() || !std::includes(progressFields.begin(), progressFields.end(), written.begin(), written.end()))
            continue;
        ++progressReports;
        for (const auto& [name, count] : emitted) {
            EXPECT_TRUE(progressSignals.count(name)) << name;
            EXPECT_EQ(count, 1) << name;
        }
        EXPECT_EQ(groups.total(), 0);
    }
    // Without a single report the checks in the loop would never have run.
    EXPECT_GT(progressReports, 0);
    settleAndAnnounce();
    EXPECT_EQ(adapter->addState(), ModelAdapter::ResultShown);
}

TEST_F(AdapterTest, DerivedValuesFollowTheirFields) {
    // The counter exists before the folder is set, so it sees each derived signal that this one
    // change causes.
    SignalCounter signalsOf(adapter.get());
    const auto folder = useSongsFolder();
    adapter->refreshNow();
    EXPECT_EQ(adapter->gameName(), "Custom Songs folder");
    EXPECT_TRUE(adapter->canGetOnline());
    auto emitted = signalsOf.take();
    // Indexing the map yields 0 for a signal that was not emitted, so a missing one fails the
    // comparison with 1.
    EXPECT_EQ(emitted["gameChanged"], 1);
    EXPECT_EQ(emitted["canGetOnlineChanged"], 1);
    EXPECT_EQ(emitted["folderLineChanged"], 1);
    EXPECT_EQ(emitted.count("trashEnabledChanged"), 0u);

    model->openPack(writePack("a.zip", {"A"}));
    // Refreshed without settle(): the analysis is still waiting in its queue, which is how the
    // busy state can be observed.
    adapter->refreshNow();
    EXPECT_TRUE(model->busy());
    EXPECT_FALSE(adapter->canGetOnline());
    EXPECT_EQ(adapter->addState(), ModelAdapter::Analysing);
    emitted = signalsOf.take();
    EXPECT_EQ(emitted["canGetOnlineChanged"], 1);
    EXPECT_EQ(emitted["addStateChanged"], 1);
    settleAndAnnounce();
    EXPECT_FALSE(model->busy());
    EXPECT_TRUE(adapter->canGetOnline());
    EXPECT_EQ(signalsOf.take()["canGetOnlineChanged"], 1);
}

TEST_F(AdapterTest, AddingAPackThroughTheAdapter) {
    useSongsFolder();
    model->openPack(writePack("a.zip", {"A", "B"}));
    settleAndAnnounce();
    EXPECT_EQ(adapter->planName(), "a.zip");
    EXPECT_EQ(adapter->planExtension(), "zip");
    EXPECT_EQ(adapter->installLabel(), "Install 2 Songs");
    EXPECT_TRUE(adapter->installEnabled());
    RowModel* groups = adapter->groups();
    ASSERT_EQ(groups->rowCount(), 2);

    ListSpy spy(groups);
    // Unticking one of the two groups must announce one changed row and no reset. It also takes
    // the label from 2 songs to 1, and the install below then adds only group A, which the result
    // title and the song total repeat.
    adapter->setGroupSelected("B", false);
    adapter->refreshNow();
    EXPECT_EQ(model->selected(), (std::set<std::string>{"A"}));
    EXPECT_EQ(adapter->installLabel(), "Install 1 Song");
    EXPECT_EQ(spy.changed.count(), 1);
    EXPECT_EQ(spy.reset.count(), 0);
    // Rows are looked up by group name, so the check does not depend on their order.
    EXPECT_FALSE(rowValue(*groups, groups->indexOf("B"), "ticked").toBool());
    EXPECT_TRUE(rowValue(*groups, groups->indexOf("A"), "ticked").toBool());

    adapter->install();
    settleAndAnnounce();
    EXPECT_EQ(adapter->addState(), ModelAdapter::ResultShown);
    EXPECT_EQ(adapter->result()["title"].toString(), "1 Song Installed");
    EXPECT_TRUE(adapter->result()["hasGroups"].toBool());
    EXPECT_EQ(adapter->library()->rowCount(), 1);
    EXPECT_EQ(adapter->songTotal(), "1");
}

// The paths shown write the home folder the model's port names as "~",
// whatever the process environment says; links go to the links port.
TEST_F(AdapterTest, HomeAndLinksComeFromTheModelsPorts) {
    homeFolder->path = "/srv/ann";
    model->setManualSongs(std::filesystem::path("/srv/ann/Songs"));
    adapter->refreshNow();
    EXPECT_EQ(adapter->folderLine().toStdString(), "~/Songs");
    EXPECT_EQ(adapter->libraryHeader().toStdString(), "Song groups in ~/Songs");
    homeFolder->path = "/srv/bob";
    // Read without a refresh in between: the line is composed on reading, so the new home folder
    // shows at once and the path, now outside it, is written in full.
    EXPECT_EQ(adapter->folderLine().toStdString(), "/srv/ann/Songs");

    Catalog catalog;
    catalog.packs = {pack("p-1"), pack("p-2")};
    catalog.packs[0].source = *URL::parse("https://h.example/about/p-1");
    catalog.kelvaneURL = *URL::parse("https://h.example/kelvane");
    model->setCatalog(catalog);
    adapter->refreshNow();
    adapter->openPackSource("p-1");
    adapter->openPackSource("p-2");  // no page about it
    adapter->openLatestVersion();
    // Three calls leave two addresses, as the pack without a source page opens nothing.
    EXPECT_EQ(links->opened, (std::vector<std::string>{"https://h.example/about/p-1", "https://h.example/kelvane"}));
    EXPECT_TRUE(reveal->revealed.empty());

    // An adapter given null ports accepts the call and drops it, so the count stays at 2.
    ModelAdapter withoutPorts(*model, nullptr, nullptr);
    withoutPorts.openLatestVersion();
    EXPECT_EQ(links->opened.size(), 2u);
}

// A pack row's icon is picked by its file's extension, as written.
TEST_F(AdapterTest, PackRowsCarryTheirFilesExtension) {
    Catalog catalog;
    catalog.packs = {pack("p-1"), pack("p-2"), pack("p-3")};
    catalog.packs[0].file = "files/P-1.SMZIP";
    // The only dot is in the folder's name, so this file has no extension; "SMZIP" above keeps its
    // capitals.
    catalog.packs[1].file = "files.d/p-2";
    catalog.packs[2].file = "files/p-3.7z";
    model->setCatalog(catalog);
    adapter->refreshNow();
    EXPECT_EQ(rowValue(*adapter->packs(), 0, "extension").toString(), "SMZIP");
    EXPECT_EQ(rowValue(*adapter->packs(), 1, "extension").toString(), "");
    EXPECT_EQ(rowValue(*adapter->packs(), 2, "extension").toString(), "7z");
}

TEST_F(AdapterTest, PackRowsKeepTheirPlaceWhileStatesChange) {
    useSongsFolder();
    Catalog catalog;
    catalog.packs = {pack("p-1"), pack("p-2")};
    model->setCatalog(catalog);
    adapter->refreshNow();
    RowModel* packs = adapter->packs();
    ASSERT_EQ(packs->rowCount(), 2);
    EXPECT_EQ(adapter->onlineState(), ModelAdapter::CatalogueShown);
    // Attached after the first fill, so the initial rows are not counted.
    ListSpy spy(packs);

    adapter->installOnline("p-2");  // downloading(0, 0); the job is never run
    adapter->refreshNow();
    EXPECT_EQ(rowValue(*packs, 1, "control").toInt(), ModelAdapter::RingControl);
    EXPECT_EQ(rowValue(*packs, 0, "control").toInt(), ModelAdapter::GetControl);
    EXPECT_EQ(spy.reset.count(), 0);
    EXPECT_EQ(spy.inserted.count(), 0);
    EXPECT_EQ(spy.removed.count(), 0);
    // An assertion, because the next line reads the first recorded signal; its first argument is
    // the index of the top changed row.
    ASSERT_EQ(spy.changed.count(), 1);
    EXPECT_EQ(spy.changed[0][0].toModelIndex().row(), 1);

    // The same list loaded again: nothing to report.
    spy.clear();
    model->setCatalog(catalog);
    adapter->refreshNow();
    EXPECT_EQ(spy.total(), 0);

    // A pack more, one less: rows move in place.
    catalog.packs = {pack("p-2"), pack("p-3")};
    // From p-1, p-2 to p-2, p-3: one row removed and one inserted, while p-2 moves from row 1 to
    // row 0. Its ring control goes with it, since the download state belongs to the pack's id and
    // not to the row.
    model->setCatalog(catalog);
    adapter->refreshNow();
    EXPECT_EQ(spy.reset.count(), 0);
    EXPECT_EQ(spy.removed.count(), 1);
    EXPECT_EQ(spy.inserted.count(), 1);
    EXPECT_EQ(packs->indexOf("p-2"), 0);
    EXPECT_EQ(packs->indexOf("p-3"), 1);
    EXPECT_EQ(rowValue(*packs, 0, "control").toInt(), ModelAdapter::RingControl);

    // A new order of the same packs resets the list.
    catalog.packs = {pack("p-3"), pack("p-2")};
    model->setCatalog(catalog);
    adapter->refreshNow();
    EXPECT_EQ(spy.reset.count(), 1);
    EXPECT_EQ(packs->indexOf("p-2"), 1);

    // A pack no list holds is refused by the model's Get rule.
    adapter->installOnline("p-9");
    EXPECT_EQ(model->packState("p-9").kind, PackState::Kind::idle);
}

TEST_F(AdapterTest, LibraryRowsKeepTheirPlaceAcrossRescans) {
    const auto songs = useSongsFolder();
    std::filesystem::create_directories(songs / "A");
    std::filesystem::create_directories(songs / "C");
    adapter->refreshLibrary();
    settleAndAnnounce();
    RowModel* library = adapter->library();
    ASSERT_EQ(library->rowCount(), 2);
    EXPECT_EQ(adapter->libraryState(), ModelAdapter::GroupList);
    ListSpy spy(library);
    // Sorts between the existing A and C, so its row has to be index 1 rather than the end of the
    // list.
    std::filesystem::create_directories(songs / "B");
    adapter->refreshLibrary();
    settleAndAnnounce();
    // The new group is inserted in place.
    EXPECT_EQ(spy.reset.count(), 0);
    EXPECT_EQ(spy.inserted.count(), 1);
    EXPECT_EQ(library->indexOf("B"), 1);

    SignalCounter signalsOf(adapter.get());
    adapter->setProperty("librarySelection", "C");
    adapter->refreshNow();
    EXPECT_EQ(adapter->librarySelection(), "C");
    EXPECT_TRUE(adapter->hasSelectedGroup());
    // The whole map is compared, so any further signal would fail the test as well.
    EXPECT_EQ(signalsOf.take(),
              (std::map<std::string, int>{
                  {"librarySelectionChanged", 1}, {"hasSelectedGroupChanged", 1}, {"trashEnabledChanged", 1}}));
    // An empty string from a view clears the model's optional selection instead of selecting a
    // group without a name.
    adapter->setProperty("librarySelection", "");
    EXPECT_FALSE(model->librarySelection());
}

TEST_F(AdapterTest, TabsAndStop) {
    model->start();
    adapter->refreshNow();
    SignalCounter signalsOf(adapter.get());
    adapter->showTab(ModelAdapter::LibraryTab);
    adapter->refreshNow();
    EXPECT_EQ(adapter->tab(), ModelAdapter::LibraryTab);
    EXPECT_EQ(signalsOf.take()["tabChanged"], 1);
    adapter->stop();  // no job yet: nothing
    useSongsFolder();
    adapter->showTab(ModelAdapter::AddTab);
    model->openPack(writePack("a.zip", {"A"}));
    // Stops while the analysis is still queued. The settling that follows lets that job run out,
    // and it must not bring the pack back.
    adapter->stop();
    settleAndAnnounce();
    EXPECT_FALSE(model->packURL());
    EXPECT_EQ(adapter->addState(), ModelAdapter::AddEmpty);
}

// Return and Escape do what the shown view's default and cancel buttons do.
TEST_F(AdapterTest, ReturnAndEscapeActOnTheShownView) {
    model->start();
    settle();
    adapter->showTab(ModelAdapter::LibraryTab);
    ASSERT_EQ(adapter->libraryState(), ModelAdapter::MissingFolder);
    // This view has nothing to cancel, so Escape opens no panel, while Return acts as its default
    // button.
    adapter->pressKey(ModelAdapter::ViewKeys, ModelAdapter::EscapeKey);
    EXPECT_TRUE(dialogs->panels.empty());
    adapter->pressKey(ModelAdapter::ViewKeys, ModelAdapter::ReturnKey);  // Choose Songs Folder…
    // The panel count is asserted before back() is used, which is undefined on an empty list.
    ASSERT_EQ(dialogs->panels.size(), 1u);
    EXPECT_TRUE(dialogs->panels.back().panel.canChooseDirectories);
    const auto songs = dir / "Songs";
    std::filesystem::create_directories(songs);
    // The folder was created first, so that the answer leads to an empty library and not to a
    // missing folder.
    dialogs->answerPanel(songs);
    settle();
    ASSERT_EQ(adapter->libraryState(), ModelAdapter::LibraryEmpty);
    adapter->pressKey(ModelAdapter::ViewKeys, ModelAdapter::ReturnKey);  // Add a Pack…
    ASSERT_EQ(dialogs->panels.size(), 2u);
    EXPECT_TRUE(dialogs->panels.back().panel.canChooseFiles);
    dialogs->answerPanel(writePack("a.zip", {"A"}));
    settle();
    adapter->showTab(ModelAdapter::AddTab);
    ASSERT_EQ(adapter->addState(), ModelAdapter::PlanShown);
    // A sheet, a menu or the popover with the keyboard leaves the plan be.
    const std::pair<ModelAdapter::KeyPlace, ModelAdapter::KeyRoute> elsewhere[] = {
        {ModelAdapter::SheetKeys, ModelAdapter::DismissRoute},
        {ModelAdapter::MenuKeys, ModelAdapter::ChooseRoute},
        {ModelAdapter::PopoverLinkKeys, ModelAdapter::ChooseRoute},
    };
    // The returned route tells who handles the key. Escape dismisses in all three places; Return
    // dismisses the sheet but chooses in the menu and the popover. The plan still shown afterwards
    // proves that the model was not touched.
    for (const auto& [place, route] : elsewhere) {
        EXPECT_EQ(adapter->pressKey(place, ModelAdapter::ReturnKey), route);
        EXPECT_EQ(adapter->pressKey(place, ModelAdapter::EscapeKey), ModelAdapter::DismissRoute);
    }
    settle();
    ASSERT_EQ(adapter->addState(), ModelAdapter::PlanShown);
    // The same key with the keyboard in the view itself takes the cancel route and closes the
    // plan.
    EXPECT_EQ(adapter->pressKey(ModelAdapter::ViewKeys, ModelAdapter::EscapeKey), ModelAdapter::ViewCancelRoute);
    settle();
    EXPECT_EQ(adapter->addState(), ModelAdapter::AddEmpty);
}

TEST_F(AdapterTest, ShownDocumentIsTheModelsRule) {
    // The index is kept within the documents there are: 5 of 3 becomes 2, the last one, and -2
    // becomes 0. With no documents the result is 0, not -1.
    EXPECT_EQ(adapter->shownDocument(5, 3), 2);
    EXPECT_EQ(adapter->shownDocument(-2, 3), 0);
    EXPECT_EQ(adapter->shownDocument(1, 0), 0);
}

TEST(AdapterQueueTest, TasksRunOnTheEventLoopAndDropWithTheQueue) {
    application();
    int ran = 0;
    {
        ModelAdapterQueue queue;
        std::thread worker([&] { queue.async([&] { ++ran; }); });
        // Joining first makes sure the task has been posted, so a count of 0 shows that the worker
        // did not run it itself.
        worker.join();
        EXPECT_EQ(ran, 0);
        QCoreApplication::processEvents();
        EXPECT_EQ(ran, 1);
        // Posted but not run before the queue is destroyed at the end of this block; if it still
        // ran later, the count would be 11.
        queue.async([&] { ran += 10; });
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 1);
}

// The window's arrangement: the model's main queue is the event loop.
TEST(AdapterQueueTest, AModelOnTheEventLoop) {
    application();
    test::ScopedHome home;
    // The other queues run on real threads here, and the model takes ownership of the event-loop
    // queue.
    KelvaneModel model({}, ModelQueues::threads(std::make_unique<ModelAdapterQueue>()));
    // Declared after the model, so it is destroyed first.
    ModelAdapter adapter(model, nullptr, nullptr);
    model.start();
    model.setManualSongs(home.path());
    model.refreshLibrary();
    // The scan's end comes through the event loop, which has not run yet.
    adapter.refreshNow();
    EXPECT_TRUE(model.libraryLoading());
    EXPECT_EQ(adapter.emptyLibraryMessage()["title"].toString(), "Reading Your Songs\u2026");
    // Made after the refresh above, so it waits for the next change and not for one already
    // announced.
    QSignalSpy message(&adapter, &ModelAdapter::emptyLibraryMessageChanged);
    // wait() runs the event loop for up to ten seconds, which is what lets the scan's result
    // arrive, and returns as soon as the signal comes.
    EXPECT_TRUE(message.wait(10000));
    EXPECT_FALSE(model.libraryLoading());
    EXPECT_EQ(adapter.emptyLibraryMessage()["title"].toString(), "No Songs Yet");
}

// The model's Qt adapter: properties and their change signals, derived
// values, operations, list models that keep their rows, and the Qt main
// queue.

#include <QCoreApplication>
#include <QMetaProperty>
#include <QSignalSpy>

#include "ModelHarness.h"
#include "app/ModelAdapter.h"
#include "app/ModelAdapterLists.h"
#include "app/ModelAdapterQueue.h"

using namespace modeltest;

namespace {

const bool localeSet = (test::useProgramLocale(), true);

// One application object for the whole program.
QCoreApplication& application() {
    // QCoreApplication keeps a reference to argc, so it and argv are static like the object
    // itself. No window is needed here, so the core class is enough.
    static int argc = 1;
    static char name[] = "test_adapter";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// The base class has the model ready before this constructor body runs, and the adapter is bound
// to that one model object. The application object is made before the adapter.
class AdapterTest : public ModelTest {
public:
    std::unique_ptr<ModelAdapter> adapter;
    AdapterTest() {
        application();
        adapter = std::make_unique<ModelAdapter>(*model);
    }
    void remake(bool immediate = false) {
        adapter.reset();
        makeModel(immediate);
        adapter = std::make_unique<ModelAdapter>(*model);
    }
    static CatalogPack pack(const std::string& id) {
        CatalogPack p;
        p.id = id;
        p.name = "Pack " + id;
        p.bytes = 10;
        // 64 hex digits are the length of a SHA-256 checksum; the value fits no real file, which
        // does not matter as the downloads are not run.
        p.sha256 = std::string(64, 'a');
        p.url = *URL::parse("https://h.example/files/" + id + ".zip");
        return p;
    }
};

// What a list model announced.
struct ListSpy {
    // Moves and layout changes are not watched, so a list that reported those would look silent
    // here.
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
};

}  // namespace

TEST_F(AdapterTest, EveryValuePropertyHasAChangeSignal) {
    const QMetaObject* meta = adapter->metaObject();
    int properties = 0;
    // propertyOffset() skips the properties inherited from QObject.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        ++properties;
        if (property.isConstant()) continue;
        EXPECT_TRUE(property.hasNotifySignal()) << property.name();
        // The signal's name must be the property's name plus "Changed", for example `tab` and
        // `tabChanged`.
        EXPECT_EQ(QByteArray(property.notifySignal().name()), QByteArray(property.name()) + "Changed");
    }
    // Each published field the views read (activePack is the model's own)
    // and each derived value.
    for (int f = 0; f <= static_cast<int>(KelvaneModel::Field::libraryLoading); ++f) {
        const std::string name(KelvaneModel::fieldName(static_cast<KelvaneModel::Field>(f)));
        EXPECT_GE(meta->indexOfProperty(name.c_str()), 0) << name;
    }
    for (const char* derived : {"busy", "currentGame", "songsDir", "gameName", "canGetOnline"})
        EXPECT_GE(meta->indexOfProperty(derived), 0) << derived;
    // A lower bound, so the loop above cannot pass by having found next to nothing.
    EXPECT_GT(properties, 25);
}

TEST_F(AdapterTest, OneSignalPerPublishedWrite) {
    QSignalSpy help(adapter.get(), &ModelAdapter::showHelpChanged);
    QSignalSpy any(adapter.get(), &ModelAdapter::modelChanged);
    // Written by name through the meta-object, as QML does. The value goes to the model, and the
    // model's own change comes back as one specific signal and one general signal that carries the
    // field's name.
    adapter->setProperty("showHelp", true);
    EXPECT_EQ(help.count(), 1);
    ASSERT_EQ(any.count(), 1);
    EXPECT_EQ(any[0][0].toString(), "showHelp");
    EXPECT_TRUE(model->showHelp());
    EXPECT_TRUE(adapter->property("showHelp").toBool());
}

TEST_F(AdapterTest, DerivedValuesFollowTheirFields) {
    QSignalSpy busy(adapter.get(), &ModelAdapter::busyChanged);
    QSignalSpy songs(adapter.get(), &ModelAdapter::songsDirChanged);
    QSignalSpy name(adapter.get(), &ModelAdapter::gameNameChanged);
    QSignalSpy canGet(adapter.get(), &ModelAdapter::canGetOnlineChanged);
    const auto folder = useSongsFolder();
    EXPECT_EQ(adapter->songsDir(), QString::fromStdString(folder.string()));
    EXPECT_EQ(adapter->gameName(), "Custom Songs folder");
    // Choosing the folder changes several derived values, and each is announced once.
    EXPECT_EQ(songs.count(), 1);
    EXPECT_EQ(name.count(), 1);
    EXPECT_EQ(canGet.count(), 1);
    EXPECT_TRUE(adapter->canGetOnline());

    adapter->openPack(QString::fromStdString(writePack("a.zip", {"A"}).string()));
    // The analysis is still queued, so the adapter stays busy until settle().
    EXPECT_TRUE(adapter->busy());
    EXPECT_EQ(busy.count(), 1);
    EXPECT_FALSE(adapter->canGetOnline());
    settle();
    EXPECT_FALSE(adapter->busy());
    EXPECT_EQ(busy.count(), 2);
    // One signal for each flip: true with the folder, false while busy, true again at the end.
    EXPECT_EQ(canGet.count(), 3);
}

TEST_F(AdapterTest, AddingAPackThroughTheAdapter) {
    useSongsFolder();
    adapter->openPack(QString::fromStdString(writePack("a.zip", {"A", "B"}).string()));
    settle();
    const QVariantMap plan = adapter->plan().toMap();
    EXPECT_EQ(plan["verdict"].toString(), "ok");
    EXPECT_EQ(plan["groups"].toList().size(), 2);
    EXPECT_TRUE(plan["refusal"].isNull());
    // Both groups are selected without the user doing anything.
    EXPECT_EQ(adapter->selected(), (QStringList{"A", "B"}));

    auto* groups = qobject_cast<ModelAdapterKeyedList*>(adapter->planGroups());
    ASSERT_TRUE(groups);
    // The spy starts after the plan's rows are in place, so it counts just what the deselection
    // causes.
    ListSpy spy(groups);
    adapter->setGroupSelected("B", false);
    EXPECT_EQ(adapter->selected(), (QStringList{"A"}));
    // Of the two rows only B differs, so one change is reported and the list is not rebuilt; a
    // view keeps its scroll position and its delegates.
    EXPECT_EQ(spy.changed.count(), 1);
    EXPECT_EQ(spy.reset.count(), 0);
    EXPECT_FALSE(groups->get(groups->indexOf("B"))["selected"].toBool());
    EXPECT_TRUE(groups->get(groups->indexOf("A"))["selected"].toBool());

    adapter->install();
    settle();
    const QVariantMap result = adapter->addResult().toMap();
    EXPECT_EQ(result["kind"].toString(), "success");
    // Two groups were in the pack, but B was deselected, which leaves one song in one group.
    EXPECT_EQ(result["title"].toString(), "1 Song Installed");
    EXPECT_EQ(result["groups"].toStringList(), QStringList{"A"});
    EXPECT_EQ(adapter->library().size(), 1);
}

TEST_F(AdapterTest, PackRowsKeepTheirPlaceWhileStatesChange) {
    useSongsFolder();
    Catalog catalog;
    catalog.packs = {pack("p-1"), pack("p-2")};
    model->setCatalog(catalog);
    auto* packs = qobject_cast<ModelAdapterKeyedList*>(adapter->packList());
    ASSERT_EQ(packs->rowCount(), 2);
    ListSpy spy(packs);

    adapter->installOnline("p-2");  // downloading(0, 0); the job is never run
    EXPECT_EQ(packs->get(1)["state"].toString(), "downloading");
    EXPECT_EQ(adapter->packState("p-2")["kind"].toString(), "downloading");
    EXPECT_EQ(adapter->packStates()["p-2"].toMap()["kind"].toString(), "downloading");
    EXPECT_EQ(spy.reset.count(), 0);
    EXPECT_EQ(spy.inserted.count(), 0);
    EXPECT_EQ(spy.removed.count(), 0);
    ASSERT_EQ(spy.changed.count(), 1);
    // "p-2" is the second pack, so the change is reported for row 1 and row 0 is left alone.
    EXPECT_EQ(spy.changed[0][0].toModelIndex().row(), 1);

    // The same list loaded again: nothing to report.
    spy.clear();
    model->setCatalog(catalog);
    EXPECT_EQ(spy.reset.count() + spy.inserted.count() + spy.removed.count() + spy.changed.count(), 0);

    // A pack more, one less: rows move in place.
    catalog.packs = {pack("p-2"), pack("p-3")};
    // "p-1" leaves, which moves "p-2" from row 1 to row 0, and "p-3" comes in at row 1. The state
    // belongs to the pack's id, not to its row, so "p-2" is still downloading.
    model->setCatalog(catalog);
    EXPECT_EQ(spy.reset.count(), 0);
    EXPECT_EQ(spy.removed.count(), 1);
    EXPECT_EQ(spy.inserted.count(), 1);
    EXPECT_EQ(packs->indexOf("p-2"), 0);
    EXPECT_EQ(packs->indexOf("p-3"), 1);
    EXPECT_EQ(packs->get(0)["state"].toString(), "downloading");

    // A new order of the same packs resets the list.
    catalog.packs = {pack("p-3"), pack("p-2")};
    model->setCatalog(catalog);
    // Both ids stay, so there is nothing to insert or remove; the changed order is told by a
    // reset.
    EXPECT_EQ(spy.reset.count(), 1);
    EXPECT_EQ(packs->indexOf("p-2"), 1);

    // A refusal of the Get rule by id, from the shown list.
    EXPECT_EQ(adapter->getRefusal("p-3"), "");
    EXPECT_EQ(adapter->getRefusal("p-9"),
              "This pack is not in the current song list. Click Refresh (⌘R) to load it again.");
}

TEST_F(AdapterTest, LibraryRowsKeepTheirPlaceAcrossRescans) {
    const auto songs = useSongsFolder();
    std::filesystem::create_directories(songs / "A");
    std::filesystem::create_directories(songs / "C");
    adapter->refreshLibrary();
    settle();
    auto* library = qobject_cast<ModelAdapterKeyedList*>(adapter->libraryList());
    ASSERT_EQ(library->rowCount(), 2);
    ListSpy spy(library);
    std::filesystem::create_directories(songs / "B");
    adapter->refreshLibrary();
    settle();
    // The new group is inserted in place.
    EXPECT_EQ(spy.reset.count(), 0);
    EXPECT_EQ(spy.inserted.count(), 1);
    // The rows are in name order, so B lands between A and C and pushes C to row 2.
    EXPECT_EQ(library->indexOf("B"), 1);

    spy.clear();
    adapter->setProperty("librarySelection", "C");
    // Nothing was selected before, so just C's row changes.
    EXPECT_EQ(spy.changed.count(), 1);
    EXPECT_TRUE(library->get(2)["selected"].toBool());
    EXPECT_EQ(adapter->librarySelection(), "C");
    // QML has no optional string, so the empty one stands for no selection and reaches the model
    // as an empty optional.
    adapter->setProperty("librarySelection", "");
    EXPECT_FALSE(model->librarySelection());
}

TEST_F(AdapterTest, TabsAndStop) {
    QSignalSpy tab(adapter.get(), &ModelAdapter::tabChanged);
    model->start();
    adapter->showTab("library");
    EXPECT_EQ(adapter->tab(), "library");
    // An unknown name is ignored: the tab stays and no second signal comes.
    adapter->showTab("nonsense");
    EXPECT_EQ(adapter->tab(), "library");
    EXPECT_EQ(tab.count(), 1);
    adapter->stop();  // no job yet: nothing
    useSongsFolder();
    adapter->openPack(QString::fromStdString(writePack("a.zip", {"A"}).string()));
    // Stopped while the analysis is still queued: once it has run out, neither the pack nor a plan
    // is left.
    adapter->stop();
    settle();
    EXPECT_EQ(adapter->packURL(), "");
    EXPECT_TRUE(adapter->plan().isNull());
}

TEST_F(AdapterTest, HomeShortening) {
    const QString home = QString::fromStdString(this->home.path().string());
    EXPECT_EQ(adapter->shortenHome(home + "/Songs"), "~/Songs");
    // A shared beginning is not enough; the home path has to end at a folder boundary. Otherwise a
    // neighbour such as "/home/annx" would be shortened for "/home/ann".
    EXPECT_EQ(adapter->shortenHome(home + "x/Songs"), home + "x/Songs");
}

TEST(AdapterQueueTest, TasksRunOnTheEventLoopAndDropWithTheQueue) {
    application();
    int ran = 0;
    {
        ModelAdapterQueue queue;
        std::thread worker([&] { queue.async([&] { ++ran; }); });
        // After the join the task is surely posted, and `ran` can be read without a race. It is
        // still 0, because async() posts the task and does not run it on the worker.
        worker.join();
        EXPECT_EQ(ran, 0);
        QCoreApplication::processEvents();
        EXPECT_EQ(ran, 1);
        // This task is still pending when the queue is destroyed at the end of the block; had it
        // run, `ran` would be 11.
        queue.async([&] { ran += 10; });
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 1);
}

// The window's arrangement: the model's main queue is the event loop.
TEST(AdapterQueueTest, AModelOnTheEventLoop) {
    application();
    test::ScopedHome home;
    KelvaneModel model({}, ModelQueues::threads(std::make_unique<ModelAdapterQueue>()));
    // Declared after the model it refers to, so it is destroyed before it.
    ModelAdapter adapter(model);
    QSignalSpy loading(&adapter, &ModelAdapter::libraryLoadingChanged);
    model.start();
    model.setManualSongs(home.path());
    model.refreshLibrary();
    // Holds even if the worker has already finished: its result waits for the event loop, which
    // has not run since.
    EXPECT_TRUE(adapter.libraryLoading());
    // wait() runs the event loop for up to ten seconds and returns false without a signal; the
    // second half accepts a flag that has fallen all the same.
    EXPECT_TRUE(loading.wait(10000) || !adapter.libraryLoading());
    EXPECT_FALSE(adapter.libraryLoading());
}

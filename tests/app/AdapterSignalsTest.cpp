// The object the views see tells each change once and only what changed: a
// progress report of a running install moves the progress and leaves every
// other property and every list alone.

#include <algorithm>
#include <memory>
#include <set>

#include <QMetaProperty>
#include <QElapsedTimer>
#include <QSignalSpy>

#include "WindowHarness.h"

using namespace windowtest;

namespace {

const bool localeSet = (test::useProgramLocale(), true);

// Counts the change signals of every notifying property of the adapter and
// the resets and row changes of its lists.
class Signals {
public:
    explicit Signals(ModelAdapter& state) {
        const QMetaObject* meta = state.metaObject();
        for (int index = meta->propertyOffset(); index < meta->propertyCount(); ++index) {
            const QMetaProperty property = meta->property(index);
            if (!property.hasNotifySignal()) continue;
            const std::string name(property.notifySignal().name().constData());
            if (std::any_of(spies_.begin(), spies_.end(), [&](const auto& spy) { return spy.first == name; }))
                continue;  // a signal shared by several properties
            spies_.push_back({name, std::make_unique<QSignalSpy>(&state, property.notifySignal())});
        }
        for (auto* list : {state.groups(), state.packs(), state.library()}) {
            spies_.push_back({"list reset", std::make_unique<QSignalSpy>(list, &QAbstractItemModel::modelReset)});
            spies_.push_back({"list row", std::make_unique<QSignalSpy>(list, &QAbstractItemModel::dataChanged)});
        }
    }
    // The names of the signals seen since the last call.
    std::set<std::string> take() {
        std::set<std::string> seen;
        for (auto& [name, spy] : spies_) {
            if (!spy->isEmpty()) seen.insert(name);
            spy->clear();
        }
        return seen;
    }

private:
    std::vector<std::pair<std::string, std::unique_ptr<QSignalSpy>>> spies_;
};

using AdapterSignals = WindowTest;

}  // namespace

TEST_F(AdapterSignals, ProgressReportsOfAnInstallTellNothingButTheProgress) {
    holdMainQueue = true;
    songsFolder();
    open();
    // One song whose music is 5 MiB long: the installer reports each MiB.
    const test::PackEntries song = {
        test::fileEntry("Group A/Song 1/song.sm", test::chartSM("song.ogg")),
        test::fileEntry("Group A/Song 1/song.ogg", test::oggMusic() + std::string(5 << 20, 'm'))};
    model().openPack(writePack("long.zip", {}, song));
    settle();
    Signals seen(parts->adapter());
    key(Qt::Key_Return);  // Install
    events();
    ASSERT_TRUE(model().installing());
    EXPECT_FALSE(seen.take().empty()) << "starting the install changes what the plan shows";

    // The installer runs; its reports wait on the main queue and are
    // handed over one at a time.
    work->drain();
    int reports = 0;
    while (main->runNext()) {
        events();
        if (!model().installing()) break;
        ++reports;
        const std::set<std::string> progress = {"progressChanged", "progressTextChanged"};
        const auto told = seen.take();
        EXPECT_TRUE(std::includes(progress.begin(), progress.end(), told.begin(), told.end()))
            << "after progress report " << reports << " also " << testing::PrintToString(told);
    }
    EXPECT_GE(reports, 2);
    EXPECT_FALSE(model().installing());
    EXPECT_FALSE(seen.take().empty()) << "the result is told";
}

TEST_F(AdapterSignals, AValueThatStaysTheSameIsNotToldAgain) {
    songsFolder();
    open();
    Signals seen(parts->adapter());
    parts->adapter().refreshNow();
    EXPECT_EQ(seen.take(), std::set<std::string>{});
    model().showTab(KelvaneModel::Tab::library);
    settle();
    const auto told = seen.take();
    EXPECT_EQ(told.count("list reset"), 0u) << "no list changed its order";
}

TEST_F(AdapterSignals, ProgressReportsArePacedAndTheLastOneIsShown) {
    holdMainQueue = true;
    songsFolder();
    open();
    const test::PackEntries song = {
        test::fileEntry("Group A/Song 1/song.sm", test::chartSM("song.ogg")),
        test::fileEntry("Group A/Song 1/song.ogg", test::oggMusic() + std::string(12 << 20, 'm'))};
    model().openPack(writePack("long.zip", {}, song));
    settle();
    QSignalSpy shown(&parts->adapter(), &ModelAdapter::progressChanged);
    key(Qt::Key_Return);  // Install
    events();
    work->drain();

    // The first report is shown within a moment; the ones that follow at
    // once are gathered into a pass a tenth of a second apart.
    ASSERT_TRUE(main->runNext());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() >= 1; }, 1000));
    shown.clear();
    QElapsedTimer elapsed;
    elapsed.start();
    int reports = 0;
    while (model().installing() && main->size() > 1 && main->runNext()) {
        ++reports;
        events();
    }
    const auto passes = shown.count();
    EXPECT_GE(reports, 8);
    EXPECT_LE(passes, elapsed.elapsed() / 100 + 2) << reports << " reports in " << elapsed.elapsed() << " ms";
    // The last report is shown by the pass that follows it.
    const double last = model().progress();
    ASSERT_TRUE(QTest::qWaitFor([&] { return parts->adapter().progress() == last; }, 1000));
    settle();
    EXPECT_FALSE(model().installing());
}

// Stop during a 7z install, on the display, while a large file that is not
// installed is passed over in a solid block (libarchive can pass over such
// an entry only by decoding it): the Stop button and the guarded quit's
// "Stop and Quit" both end the install within a second.

#include <atomic>
#include <chrono>
#include <thread>

#include "WindowHarness.h"
#include "XDisplay.h"
#include "support/Packs.h"

using namespace windowtest;

namespace {

const bool localeSet = (test::useProgramLocale(), true);

using Clock = std::chrono::steady_clock;

enum class Stop { button, quit };

struct StopCase {
    const char* name;
    Stop how;
};

void PrintTo(const StopCase& stopCase, std::ostream* out) { *out << stopCase.name; }

const StopCase stopCases[] = {
    {"StopButton", Stop::button},
    {"StopAndQuit", Stop::quit},
};

class StopInstall : public WindowTest, public ::testing::WithParamInterface<StopCase> {
public:
    // A solid PPMd 7z as 7-Zip makes it: a 10 MB file outside any song
    // group, then one playable group.
    std::filesystem::path solidPack() {
        test::PackEntries entries = test::songEntries("Group", "Song");
        entries.push_back(test::fileEntry("Extras/movie.bin", test::noise(10'000'000)));
        const auto pack = dir / "solid.7z";
        test::write7zz(pack, entries, {"-m0=PPMd", "-ms=on"});
        return pack;
    }

    bool staging() const {
        std::error_code error;
        for (auto it = std::filesystem::directory_iterator(dir / ".Kelvane", error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error))
            if (it->path().filename().string().rfind("staging-", 0) == 0) return true;
        return false;
    }
};

// Runs the work queue's next task (the install) on a thread of its own,
// as the window's worker does; joined when it goes.
class Worker {
public:
    explicit Worker(DrainQueue& queue) : thread_([this, &queue] {
        queue.runNext();
        done_ = true;
    }) {}
    ~Worker() { thread_.join(); }
    bool done() const { return done_; }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace

TEST_P(StopInstall, AnswersWithinASecondWhileAFileThatIsNotInstalledIsPassedOver) {
    songsFolder();
    const auto pack = solidPack();
    open();
    ASSERT_TRUE(xdisplay::exposedAndActive(window().windowHandle()));
    model().openPack(pack);
    settle();
    ASSERT_TRUE(visible("installButton")) << "no plan";

    bool quitApproved = false;
    QObject::connect(&window(), &MainWindow::quitApproved, [&] { quitApproved = true; });
    stopAndQuit = true;
    xdisplay::click(xdisplay::centreOf(window().contentView(), item("installButton")));
    ASSERT_TRUE(model().installing());
    ASSERT_EQ(work->size(), 1u);
    {
        Worker worker(*work);
        // The staging folder comes just before the entries are read, the
        // large file first.
        ASSERT_TRUE(xdisplay::waitFor([&] { return staging() || worker.done(); }, test::waitLimit));
        QTest::qWait(300);
        ASSERT_FALSE(worker.done()) << "the pass-over ended before the stop";

        const auto stopped = Clock::now();
        if (GetParam().how == Stop::button) {
            ASSERT_TRUE(visible("stopInstall"));
            xdisplay::click(xdisplay::centreOf(window().contentView(), item("stopInstall")));
        } else {
            xdisplay::key("ctrl+q");
        }
        const bool answered = xdisplay::waitFor(
            [&] { return GetParam().how == Stop::button ? !model().busy() : quitApproved; }, std::chrono::seconds(1));
        const double took = std::chrono::duration<double>(Clock::now() - stopped).count();
        EXPECT_TRUE(answered) << "still installing " << took << " s after the stop";
    }
    settle();
    EXPECT_FALSE(model().busy());
    EXPECT_FALSE(std::filesystem::exists(dir / "Songs" / "Group"));
    EXPECT_FALSE(staging());
    EXPECT_EQ(quitQuestions, GetParam().how == Stop::quit ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(OnDisplay, StopInstall, ::testing::ValuesIn(stopCases),
                         [](const auto& info) { return std::string(info.param.name); });

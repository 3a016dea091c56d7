// Quitting the real program while its catalogue load waits on a host that
// has stopped answering: the process ends within a second of the quit,
// whatever the network does.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CatalogFixture.h"
#include "CatalogHost.h"
#include "catalog/CatalogKeys.h"
#include "core/ProgramSettings.h"
#include "support/TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

struct Stall {
    const char* name;
    json answer;
};

void PrintTo(const Stall& stall, std::ostream* out) { *out << stall.name; }

const Stall stalls[] = {
    {"before the head", {{"body", "{}"}, {"delay_head", 300}}},
    {"inside the body", {{"body", std::string(4096, ' ') + "{}"}, {"stall_after", 100}}},
};

// Polls until `done` holds or the time is up; tells whether it holds.
bool pollUntil(const std::function<bool()>& done, Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        ::usleep(10'000);
    }
    return true;
}

// xdotool with the arguments; its standard output.
std::string xdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"/usr/bin/xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    test::ProcessOptions options;
    options.timeoutSeconds = 20;
    return test::run(argv, options).out;
}

// The program's environment: the catalogue at `url`, and under the
// sanitizer no leak check at exit, where Qt's display plugins have left
// allocations of modules already unloaded: only the time to the end is
// measured here.
std::map<std::string, std::string> programEnvironment(const std::string& url) {
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    return {{"KELVANE_TEST_CATALOG_URL", url},
            {"ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0"}};
}

// The program's visible window, once it shows one; empty when the program
// ended first or the time ran out.
std::string windowOf(test::RunningKelvane& kelvane) {
    std::string window;
    pollUntil(
        [&] {
            window = xdotool({"search", "--onlyvisible", "--pid", std::to_string(kelvane.pid())});
            return !window.empty() || !kelvane.running();
        },
        test::waitLimit);
    return window.substr(0, window.find('\n'));
}

class QuitDuringLoad : public ::testing::TestWithParam<Stall> {
public:
    test::ScopedHome home;
    test::CatalogHost host;
};

TEST_P(QuitDuringLoad, EndsTheProcessWithinASecond) {
    host.routes({{"/catalog.json", GetParam().answer}});
    // The window opens on the online tab, which loads the catalogue.
    ASSERT_TRUE(programSettingsDomain().save({{"tab", PlistValue("online")}}));
    test::RunningKelvane kelvane({}, home.path(), programEnvironment(host.url("/catalog.json")));
    const std::string window = windowOf(kelvane);
    ASSERT_TRUE(kelvane.running()) << kelvane.wait().err;
    ASSERT_FALSE(window.empty()) << "no window";
    ASSERT_TRUE(pollUntil([&] { return !host.requests("/catalog.json").empty(); }, test::waitLimit));

    xdotool({"windowactivate", "--sync", window});
    xdotool({"key", "--clearmodifiers", "ctrl+q"});
    const auto quit = Clock::now();
    const bool ended = pollUntil([&] { return !kelvane.running(); }, test::waitLimit);
    const auto took = std::chrono::duration<double>(Clock::now() - quit).count();
    ASSERT_TRUE(ended) << "still running " << took << " s after the quit";
    EXPECT_LT(took, 1.0);
    const auto result = kelvane.wait();
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Stalls, QuitDuringLoad, ::testing::ValuesIn(stalls));

// Quitting an idle window: the window goes at once and the process ends
// right after it.
struct Idle {
    const char* name;
    const char* tab;
    int packs;  // offered by the host
};

void PrintTo(const Idle& idle, std::ostream* out) { *out << idle.name; }

const Idle idles[] = {
    {"AddTab", "add", 0},
    {"OnlineListShown", "online", 60},
    {"YourSongs", "library", 0},
};

class QuitIdle : public ::testing::TestWithParam<Idle> {
public:
    test::ScopedHome home;
    test::CatalogHost host;
    test::TempDir dir;
};

TEST_P(QuitIdle, EndsTheProcessRightAfterTheWindowGoes) {
    auto packs = json::array();
    for (int i = 1; i <= GetParam().packs; ++i)
        packs.push_back(test::packEntry("p-" + std::to_string(i), "bytes", "files/p.zip"));
    const std::string body = test::catalogRoot(7, 30 * 86400, packs).dump();
    host.routes({{"/catalog.json", {{"body_b64", CatalogKeys::encodeBase64(body)}}},
                 {"/catalog.json.sig", {{"body_b64", CatalogKeys::encodeBase64(test::sign(body, "primary"))}}}});
    const auto songs = dir.path() / "Songs";
    std::filesystem::create_directories(songs / "Group" / "Song");
    test::writeFile(songs / "Group" / "Song" / "song.sm", "#TITLE:A;\n");
    ASSERT_TRUE(programSettingsDomain().save(
        {{"tab", PlistValue(std::string(GetParam().tab))}, {"songsDir", PlistValue(songs.string())}}));
    test::RunningKelvane kelvane({}, home.path(), programEnvironment(host.url("/catalog.json")));
    const std::string window = windowOf(kelvane);
    ASSERT_TRUE(kelvane.running()) << kelvane.wait().err;
    ASSERT_FALSE(window.empty()) << "no window";
    if (GetParam().packs > 0) {
        ASSERT_TRUE(pollUntil([&] { return !host.requests("/catalog.json.sig").empty(); }, test::waitLimit));
    }
    ::usleep(1'500'000);  // idle a while, as a person looks at the window

    xdotool({"windowactivate", "--sync", window});
    xdotool({"key", "--clearmodifiers", "ctrl+q"});
    const auto quit = Clock::now();
    ASSERT_TRUE(pollUntil([&] { return xdotool({"search", "--onlyvisible", "--pid", std::to_string(kelvane.pid())}).empty(); },
                          test::waitLimit));
    const auto gone = Clock::now();
    const bool ended = pollUntil([&] { return !kelvane.running(); }, test::waitLimit);
    const auto after = std::chrono::duration<double>(Clock::now() - gone).count();
    ASSERT_TRUE(ended);
    EXPECT_LT(std::chrono::duration<double>(gone - quit).count(), 0.5) << "the window stayed";
    EXPECT_LT(after, 0.5) << "the process stayed " << after << " s after its window";
    const auto result = kelvane.wait();
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

INSTANTIATE_TEST_SUITE_P(States, QuitIdle, ::testing::ValuesIn(idles),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

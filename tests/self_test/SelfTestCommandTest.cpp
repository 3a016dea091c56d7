// --self-test through the real executables: the output object, the case
// names and order, and what the run leaves in the user's settings.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/Plist.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// The one case that the ordinary build skips and the scratch build runs.
constexpr int scratchCase = 111;

std::vector<std::string> committedNames() {
    // Line n names case n. A file that cannot be opened gives an empty list, which the count of
    // 114 in expectWellFormed catches.
    std::ifstream in(KELVANE_CASE_NAMES);
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) names.push_back(line);
    return names;
}

struct SelfTestRun {
    test::ProcessResult process;
    nlohmann::json object;
    fs::path home;
};

SelfTestRun selfTest(const std::string& binary, const fs::path& home) {
    SelfTestRun run;
    run.home = home;
    // HOME points the program's settings and log at a folder of the test's own.
    run.process = test::run({binary, "--self-test"}, {.environment = {{"HOME", home.string()}}});
    run.object = nlohmann::json::parse(run.process.out, nullptr, false);
    return run;
}

fs::path preferences(const fs::path& home) { return home / "Library/Preferences"; }

// A settings file with a trust state and a key of its own.
std::string seededDomain() {
    // The "tab" key is no part of the trust state, so a run that put back only the trust values
    // would show in the byte comparison.
    return Plist::toXML(PlistValue(PlistValue::Dictionary{
        {"catalogKeyFloor", PlistValue(1)},
        {"catalogAcceptedKey1",
         PlistValue(PlistValue::Dictionary{{"serial", PlistValue(std::int64_t{2026120101})},
                                           {"sha256", PlistValue(std::string(64, 'd'))}})},
        {"tab", PlistValue(std::string("online"))},
    }));
}

void seed(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    test::writeFile(file, bytes);
}

struct timespec modified(const fs::path& file) {
    struct stat info {};
    // If stat fails, the expectation records it and a zero time is returned. The nanoseconds
    // matter to the caller: whole seconds would hide a rewrite made within the same second.
    EXPECT_EQ(::stat(file.c_str(), &info), 0);
    return info.st_mtim;
}

// ASSERT macros leave only this function, so it returns void and its caller goes on after a
// failure here. The scratch flag says whether case 111 must have run.
void expectWellFormed(const SelfTestRun& run, bool scratch) {
    ASSERT_FALSE(run.object.is_discarded()) << run.process.out;
    EXPECT_EQ(run.process.err, "");
    ASSERT_TRUE(run.object.is_object());
    std::set<std::string> keys;
    for (const auto& [key, value] : run.object.items()) keys.insert(key);
    // Comparing the whole key set refuses additional keys as well as missing ones.
    EXPECT_EQ(keys, (std::set<std::string>{"failures", "results"}));
    const auto names = committedNames();
    ASSERT_EQ(names.size(), 114u);
    const auto& results = run.object["results"];
    ASSERT_TRUE(results.is_array());
    ASSERT_EQ(results.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto& entry = results[i];
        const int number = static_cast<int>(i) + 1;
        EXPECT_EQ(entry.value("test", ""), names[i]) << "case " << number;
        EXPECT_EQ(entry.value("pass", false), true) << "case " << number << ": " << names[i];
        if (number == scratchCase && !scratch) {
            // The third key is the reason. A case that ran has only "pass" and "test", so an
            // unexpected skip shows in the entry's size although it counts as a pass.
            EXPECT_EQ(entry.size(), 3u);
            EXPECT_EQ(entry.value("skipped", ""), "runs only in a build with bundle id com.StepMania-5.Kelvane.cattest");
        } else {
            EXPECT_EQ(entry.size(), 2u) << "case " << number;
        }
    }
    EXPECT_EQ(run.object["failures"], 0);
    EXPECT_EQ(run.process.exitCode, 0);
}

TEST(SelfTestCommand, EveryCasePassesInOrderUnderItsName) {
    test::TempDir home;
    const SelfTestRun run = selfTest(KELVANE_BINARY, home.path());
    expectWellFormed(run, false);
    // The printed form: sorted keys, so the skipped entry prints "pass",
    // "skipped", "test".
    const auto pass = run.process.out.find("\"pass\": true,\n      \"skipped\": \"runs only");
    EXPECT_NE(pass, std::string::npos);
}

TEST(SelfTestCommand, LeavesTheProductionTrustStateUntouched) {
    test::TempDir home;
    const fs::path file = preferences(home.path()) / "com.marvow.Kelvane.plist";
    seed(file, seededDomain());
    const auto before = modified(file);
    const SelfTestRun run = selfTest(KELVANE_BINARY, home.path());
    expectWellFormed(run, false);
    EXPECT_EQ(test::readFile(file), seededDomain());
    const auto after = modified(file);
    EXPECT_EQ(before.tv_sec, after.tv_sec);
    EXPECT_EQ(before.tv_nsec, after.tv_nsec);
    // The folder may hold only the seeded file: a lock, a temporary file or a second settings file
    // would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(preferences(home.path())), fs::directory_iterator()), 1);
}

TEST(SelfTestCommand, MarksTheLogLinesOfItsInMemoryCommits) {
    test::TempDir home;
    const SelfTestRun run = selfTest(KELVANE_BINARY, home.path());
    ASSERT_EQ(run.process.exitCode, 0);
    const std::string log = test::readFile(home.path() / "Library/Logs/Kelvane/kelvane.log");
    ASSERT_FALSE(log.empty());
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const auto space = line.find(' ');
        ASSERT_NE(space, std::string::npos) << line;
        // The text up to the first space is passed over; the 11 characters after it must be the
        // marker, whose own trailing space is counted.
        EXPECT_EQ(line.substr(space + 1, 11), "self-test: ") << line;
    }
}

TEST(ScratchBuild, RoundTripsTheRealSettingsAndRestoresAnEmptyDomain) {
    test::TempDir home;
    const SelfTestRun run = selfTest(KELVANE_CATTEST_BINARY, home.path());
    expectWellFormed(run, true);
    EXPECT_FALSE(fs::exists(preferences(home.path()) / "com.StepMania-5.Kelvane.cattest.plist"));
    // A lock file may remain, but nothing else. The iterator throws if the folder does not exist,
    // so the run has to have created it.
    for (const auto& item : fs::directory_iterator(preferences(home.path())))
        EXPECT_EQ(item.path().filename(), "com.StepMania-5.Kelvane.cattest.plist.lock");
}

TEST(ScratchBuild, LeavesASeededDomainAsItFoundIt) {
    test::TempDir home;
    const fs::path file = preferences(home.path()) / "com.StepMania-5.Kelvane.cattest.plist";
    seed(file, seededDomain());
    const SelfTestRun run = selfTest(KELVANE_CATTEST_BINARY, home.path());
    expectWellFormed(run, true);
    // The domain must come back byte for byte, and the copy set aside must be gone.
    EXPECT_EQ(test::readFile(file), seededDomain());
    EXPECT_FALSE(fs::exists(file.string() + ".aside"));
}

// A run that died inside the round trip left the domain's copy aside and its
// own values in the domain: the next run puts the copy back first.
TEST(ScratchBuild, RestoresACopyLeftByAnInterruptedRun) {
    test::TempDir home;
    const fs::path file = preferences(home.path()) / "com.StepMania-5.Kelvane.cattest.plist";
    // Floor 0 plays the dead run's value and the seeded domain the original settings. A run that
    // took the domain file for the original would leave floor 0 behind.
    seed(file, Plist::toXML(PlistValue(PlistValue::Dictionary{{"catalogKeyFloor", PlistValue(0)}})));
    seed(file.string() + ".aside", seededDomain());
    const SelfTestRun run = selfTest(KELVANE_CATTEST_BINARY, home.path());
    expectWellFormed(run, true);
    EXPECT_EQ(test::readFile(file), seededDomain());
    EXPECT_FALSE(fs::exists(file.string() + ".aside"));
}

}  // namespace

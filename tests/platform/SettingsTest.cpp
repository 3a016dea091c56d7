#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/BuildSettings.h"
#include "platform/Plist.h"
#include "platform/Settings.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

class SettingsTest : public ::testing::Test {
protected:
    test::ScopedHome home;
    Settings::Domain domain{"com.example.KelvaneTest"};
};

TEST_F(SettingsTest, MissingFileIsEmptyAndLoadCreatesNothing) {
    const auto snapshot = domain.load();
    EXPECT_TRUE(snapshot.readable);
    EXPECT_TRUE(snapshot.values.empty());
    EXPECT_FALSE(fs::exists(home.path() / "Library"));
}

TEST_F(SettingsTest, ValuesKeepTheirTypes) {
    const Settings::Values values = {
        {"integer", PlistValue(std::int64_t{42})},
        {"negative", PlistValue(std::int64_t{-7})},
        {"large", PlistValue(std::int64_t{9'007'199'254'740'993})},
        {"real", PlistValue(42.0)},
        {"boolean", PlistValue(true)},
        {"text", PlistValue(std::string("42"))},
        {"data", PlistValue(PlistValue::Data{std::string("\0\x01\xff", 3)})},
        {"array", PlistValue(PlistValue::Array{PlistValue(1), PlistValue("two")})},
        {"dictionary", PlistValue(PlistValue::Dictionary{{"k", PlistValue(false)}})},
    };
    Settings::Changes changes;
    for (const auto& [key, value] : values) changes[key] = value;
    ASSERT_TRUE(domain.save(changes));
    EXPECT_TRUE(fs::exists(home.path() / "Library/Preferences/com.example.KelvaneTest.plist"));

    const auto snapshot = domain.load();
    ASSERT_TRUE(snapshot.readable);
    EXPECT_EQ(snapshot.values, values);
    EXPECT_NE(snapshot.values.at("integer"), snapshot.values.at("real"));
    EXPECT_NE(snapshot.values.at("integer"), snapshot.values.at("text"));
}

TEST_F(SettingsTest, SaveChangesOnlyTheGivenKeys) {
    ASSERT_TRUE(domain.save({{"a", PlistValue(1)}, {"b", PlistValue(2)}, {"c", PlistValue(3)}}));
    ASSERT_TRUE(domain.save({{"b", PlistValue(20)}, {"c", std::nullopt}}));
    const auto values = domain.load().values;
    EXPECT_EQ(values, (Settings::Values{{"a", PlistValue(1)}, {"b", PlistValue(20)}}));
}

TEST_F(SettingsTest, UnreadableFileIsNeverOverwritten) {
    for (const std::string& bytes : {std::string("this is no property list"), std::string("<plist><array/></plist>")}) {
        test::writeFile(domain.filePath(), bytes);
        const auto snapshot = domain.load();
        EXPECT_FALSE(snapshot.readable) << bytes;
        EXPECT_TRUE(snapshot.values.empty());
        EXPECT_FALSE(domain.save({{"a", PlistValue(1)}}));
        EXPECT_EQ(test::readFile(domain.filePath()), bytes);
    }
}

TEST_F(SettingsTest, DeclinedUpdateWritesNothing) {
    EXPECT_FALSE(domain.update([](const Settings::Snapshot&) { return std::nullopt; }));
    EXPECT_FALSE(fs::exists(domain.filePath()));
}

// Read-decide-write steps of several processes never lose each other's
// changes: every increment survives.
TEST_F(SettingsTest, LockedUpdatesFromManyProcessesAreSerialised) {
    constexpr int processes = 6, rounds = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            for (int i = 0; i < rounds; ++i) {
                ok &= domain.update([](const Settings::Snapshot& now) {
                    std::int64_t count = 0;
                    if (auto it = now.values.find("count"); it != now.values.end())
                        count = *it->second.get<std::int64_t>();
                    return std::optional<Settings::Changes>({{"count", PlistValue(count + 1)}});
                });
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(domain.load().values.at("count"), PlistValue(std::int64_t{processes * rounds}));
}

TEST_F(SettingsTest, OrdinaryReadsLookAtTheArgumentDomainFirst) {
    const Settings::Domain standard(std::string(BuildSettings::bundleIdentifier));
    ASSERT_TRUE(standard.save({{"tab", PlistValue("online")}}));
    EXPECT_EQ(Settings::value(standard, "tab"), PlistValue("online"));
    Settings::argumentDomain()["tab"] = PlistValue("library");
    EXPECT_EQ(Settings::value(standard, "tab"), PlistValue("library"));
    Settings::argumentDomain().erase("tab");
    EXPECT_FALSE(Settings::value(standard, "missing").has_value());
}

TEST(Plist, ReadsBinaryPropertyLists) {
    // A binary property list made by the plist tool is read like XML.
    test::TempDir dir;
    const std::string xml = Plist::toXML(PlistValue(PlistValue::Dictionary{{"CFBundleName", PlistValue("Game")}}));
    test::writeFile(dir / "in.plist", xml);
    const auto converted = test::run({"/usr/bin/plistutil", "-i", (dir / "in.plist").string(), "-o",
                                      (dir / "out.plist").string(), "-f", "bin"});
    ASSERT_EQ(converted.exitCode, 0) << converted.err;
    const std::string binary = test::readFile(dir / "out.plist");
    ASSERT_EQ(binary.substr(0, 6), "bplist");
    const auto parsed = Plist::parse(binary);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->get<PlistValue::Dictionary>()->at("CFBundleName"), PlistValue("Game"));
    EXPECT_FALSE(Plist::parse("").has_value());
    EXPECT_FALSE(Plist::parse("garbage").has_value());
}

}  // namespace

// The desktop's files as an install puts them: the entry passes the
// desktop's validator, and the entry, the D-Bus service and the icon agree
// on the name and the program.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "support/TestSupport.h"

namespace {

// The "key=value" lines of one group of an entry or service file.
std::map<std::string, std::string> group(const std::string& text, const std::string& name) {
    std::map<std::string, std::string> keys;
    std::istringstream lines(text);
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with('[')) {
            inside = line == "[" + name + "]";
            continue;
        }
        if (const auto eq = line.find('='); inside && eq != std::string::npos)
            keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

class InstalledDesktopFiles : public ::testing::Test {
protected:
    test::TempDir prefix;
    std::filesystem::path share = prefix.path() / "share";
    const std::string name = KELVANE_BUNDLE_ID;

    void SetUp() override {
        const auto install = test::run({KELVANE_CMAKE, "--install", KELVANE_BUILD_DIR, "--component", "desktop",
                                        "--prefix", prefix.path().string()});
        ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
    }
    std::filesystem::path entry() const { return share / "applications" / (name + ".desktop"); }
};

}  // namespace

TEST_F(InstalledDesktopFiles, TheEntryPassesTheValidator) {
    ASSERT_TRUE(std::filesystem::exists(entry()));
    const auto validate = test::run({"/usr/bin/desktop-file-validate", entry().string()});
    EXPECT_EQ(validate.exitCode, 0) << validate.out << validate.err;
    // Hints (such as two main categories) do not fail the validator; none is
    // allowed either.
    EXPECT_EQ(validate.out + validate.err, "");
}

TEST_F(InstalledDesktopFiles, EntryServiceAndIconNameTheSameProgram) {
    const auto desktop = group(test::readFile(entry()), "Desktop Entry");
    const auto service =
        group(test::readFile(share / "dbus-1" / "services" / (name + ".service")), "D-BUS Service");
    EXPECT_EQ(desktop.at("DBusActivatable"), "true");
    EXPECT_EQ(service.at("Name"), name);
    EXPECT_EQ(desktop.at("Icon"), name);
    EXPECT_TRUE(std::filesystem::exists(share / "icons" / "hicolor" / "scalable" / "apps" / (name + ".svg")));
    EXPECT_EQ(desktop.at("Exec"), service.at("Exec"));
    EXPECT_TRUE(std::filesystem::path(desktop.at("Exec")).is_absolute()) << desktop.at("Exec");
    EXPECT_EQ(desktop.at("Categories"), "Game;");
}

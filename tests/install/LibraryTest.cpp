/*
 * Checks how a Songs folder becomes a sorted list of groups with song counts and sizes, and how a
 * change of songs is announced over D-Bus. The group tests build a small tree in a temporary
 * folder, call scan() in process and compare the result in order. The notifier tests mainly run
 * the program as a child process and judge it by exit code, JSON output and the signal seen on the
 * bus. One of them also calls post() directly, with no bus to reach.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "InstallTestSupport.h"
#include "install/GameNotifier.h"
#include "install/LibraryGroup.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> names(const std::vector<LibraryGroup>& groups) {
    std::vector<std::string> out;
    for (const auto& group : groups) out.push_back(group.name);
    return out;
}

}  // namespace

// Plain byte order would put "Group 10" before "Group 2", and "Été", whose first byte is 0xC3,
// after "Ezz". The expected lists compare 10 and 2 as numbers and let an accent decide only
// between otherwise equal letters, so "Été" comes right after "Ete".
TEST(LibraryGroup, FinderOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> folders;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"numbers by value", {"Group 10", "Group 2", "Group 1"}, {"Group 1", "Group 2", "Group 10"}},
        {"case ignored", {"Beta", "alpha", "Gamma"}, {"alpha", "Beta", "Gamma"}},
        {"accents after the plain letter", {"\u00c9t\u00e9", "Ete", "Ezz"}, {"Ete", "\u00c9t\u00e9", "Ezz"}},
        {"hidden folders left out", {".Kelvane", "A", ".b"}, {"A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        for (const auto& folder : c.folders) fs::create_directories(dir / "Songs" / folder);
        EXPECT_EQ(names(LibraryGroup::scan(dir / "Songs")), c.expected);
    }
}

TEST(LibraryGroup, CountsSongsAndBytes) {
    test::TempDir dir;
    const fs::path songs = dir / "Songs";
    const fs::path g = songs / "Group";
    test::writeFile(g / "banner.png", std::string(100, 'b'));
    test::writeFile(g / "Song A" / "a.sm", std::string(10, 'c'));
    test::writeFile(g / "Song A" / "b.SSC", std::string(5, 'c'));  // still one song
    test::writeFile(g / "Song A" / "a.ogg", std::string(1000, 'm'));
    test::writeFile(g / "Song A" / ".hidden", std::string(7, 'h'));
    test::writeFile(g / "Song A" / "deep" / "more" / "x.bin", std::string(3, 'x'));
    test::writeFile(g / "Song B" / "b.DWI", "");
    test::writeFile(g / "Only Deep" / "sub" / "c.sm", std::string(20, 'c'));  // no chart one level down
    test::writeFile(g / "No Chart" / "song.ogg", std::string(50, 'm'));
    test::writeFile(g / "No Chart" / ".sm", "");  // a hidden name without extension
    // Followed links would spoil the totals: link.ogg would add the 1000 bytes of a.ogg again,
    // Loop leads back to Songs and has no end, and linked would bring in 5000 bytes from outside.
    fs::create_symlink("a.ogg", g / "Song A" / "link.ogg");
    fs::create_symlink(dir / "Songs", g / "Loop");
    test::writeFile(dir / "outside" / "big", std::string(5000, 'o'));
    fs::create_directory_symlink(dir / "outside", g / "Song B" / "linked");
    test::writeFile(songs / "loose.txt", "x");
    fs::create_directory_symlink(g, songs / "Linked Group");
    fs::create_directories(songs / "Empty");

    const auto groups = LibraryGroup::scan(songs);
    // A fatal check, because the lines below index groups[0] and groups[1]. It also shows that
    // loose files and linked folders in Songs are no groups, while an empty folder is one.
    ASSERT_EQ(names(groups), (std::vector<std::string>{"Empty", "Group"}));
    EXPECT_EQ(groups[0].songs, 0);
    EXPECT_EQ(groups[0].bytes, 0);
    EXPECT_EQ(groups[1].songs, 2);
    // The sum is 1195 bytes. Hidden files, deeply nested files and folders that do not count as
    // songs still add their size.
    EXPECT_EQ(groups[1].bytes, 100 + 10 + 5 + 1000 + 7 + 3 + 20 + 50);
    EXPECT_EQ(groups[1].url, g);
}

TEST(LibraryGroup, MissingOrEmptySongsFolder) {
    test::TempDir dir;
    EXPECT_TRUE(LibraryGroup::scan(dir / "nothing").empty());
    fs::create_directories(dir / "Songs");
    EXPECT_TRUE(LibraryGroup::scan(dir / "Songs").empty());
}

TEST(GameNotifier, NotifyGameSignalsTheResolvedPath) {
    test::TempDir dir;
    fs::create_directories(dir / "real" / "Songs");
    fs::create_directory_symlink(dir / "real" / "Songs", dir / "link");
    // The folder is given as a link with a trailing slash. The signal must carry the canonical
    // path behind the link, while the JSON output names the link itself, without the slash.
    const std::string command = std::string(KELVANE_BINARY) + " --notify-game --songs-dir '" +
                                (dir / "link").string() + "/' > '" + (dir / "out.json").string() + "'";
    const std::string seen = installtest::monitorSongsChanged(command);
    EXPECT_NE(seen.find("path=/com/marvow/Kelvane; interface=com.marvow.Kelvane; member=SongsChanged"),
              std::string::npos)
        << seen;
    EXPECT_NE(seen.find("string \"" + fs::canonical(dir / "real" / "Songs").string() + "\""), std::string::npos)
        << seen;
    const auto out = nlohmann::json::parse(test::readFile(dir / "out.json"));
    EXPECT_EQ(out, nlohmann::json({{"notified", (dir / "link").string()}}));
}

TEST(GameNotifier, WithoutASessionBusNothingHappens) {
    test::TempDir dir;
    struct Case {
        const char* name;
        std::optional<std::string> address;
    };
    const Case cases[] = {
        {"no address at all", std::nullopt},
        {"an address where no bus listens", "unix:path=" + (dir / "no-bus").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ProcessOptions options;
        options.environment["DBUS_SESSION_BUS_ADDRESS"] = c.address;
        // D-Bus clients may fall back to a socket named bus in this folder, so it points at the
        // empty temporary folder to keep a real session bus out of reach.
        options.environment["XDG_RUNTIME_DIR"] = dir.path().string();
        options.timeoutSeconds = 20;
        const auto result = test::kelvane({"--notify-game", "--songs-dir", "missing"}, options);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(nlohmann::json::parse(result.out)["notified"].is_string());
    }
    // In process as well: posting returns.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
    GameNotifier::post("/nowhere");
}

TEST(GameNotifier, NotifyGameWithoutSongsDirIsUsage) {
    const auto result = test::kelvane({"--notify-game"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("--notify-game --songs-dir <dir>"), std::string::npos);
}

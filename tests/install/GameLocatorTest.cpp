/*
 * Writes application bundles with chosen Info.plist contents below scoped homes and temporary
 * folders, then checks which of them GameLocator takes for the game, what it reads from them and
 * how it merges and orders them. Some tests call GameLocator directly; others start the program
 * with --locate, pass it the scoped HOME and parse the JSON it prints. A search can also turn up
 * copies that run elsewhere on the machine, so its results are narrowed to the test's own folders
 * before they are counted. Expected paths come from HOME, so a ScopedHome has to exist before they
 * are built.
 */
#include <gtest/gtest.h>

#include <plist/plist.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "InstallTestSupport.h"
#include "install/GameLocator.h"
#include "platform/Plist.h"
#include "support/NestedPlists.h"
#include "support/PlistReaders.h"

namespace fs = std::filesystem;

namespace {

using Info = PlistValue::Dictionary;

// The starting point for most bundles here: an identifier that is accepted, a name and a version,
// but no display name and no data folder. Tests add or replace keys on the copy they get.
Info gameInfo(const std::string& id = "com.marvow.stepmania5") {
    return Info{{"CFBundleIdentifier", PlistValue(id)},
                {"CFBundleName", PlistValue("StepMania")},
                {"CFBundleShortVersionString", PlistValue("5.1")}};
}

// Converts by way of XML: libplist parses the text into a node tree and writes that tree out in
// binary form.
std::string binaryPlist(const Info& info) {
    const std::string xml = Plist::toXML(PlistValue(info));
    plist_t node = nullptr;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &node);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(node, &bytes, &length);
    // The length is passed along because a binary plist contains zero bytes, at which a plain C
    // string would end.
    std::string out(bytes, length);
    // libplist leaves both the byte buffer and the node tree to its caller to release.
    free(bytes);
    plist_free(node);
    return out;
}

// Writes nothing but Contents/Info.plist, which is enough for a folder to be described and listed
// as a copy of the game.
void makeApp(const fs::path& app, const Info& info, bool binary = false) {
    const std::string bytes = binary ? binaryPlist(info) : Plist::toXML(PlistValue(info));
    test::writeFile(app / "Contents" / "Info.plist", bytes);
}

// Looks HOME up at each call, so it follows the ScopedHome of the current test. HOME must be set,
// as a path cannot be built from a null pointer.
fs::path home() { return fs::path(std::getenv("HOME")); }

// Other tests may run copies of the game at the same time, each with a data
// folder of its own (test::RunningCopy sees to it), so that none shares the
// Songs folder of a copy made here; only the copies below the given folders
// count here.
std::vector<GameInstall> ours(const std::vector<GameInstall>& games, const std::vector<fs::path>& roots) {
    // The slash added to the root keeps /tmp/a from matching /tmp/ab/X.app. Entries without an app
    // path are left out, and the order of the rest is kept, so ranking can still be checked
    // afterwards.
    std::vector<GameInstall> kept;
    for (const GameInstall& game : games)
        for (const fs::path& root : roots)
            if (game.appURL && game.appURL->string().rfind(root.string() + "/", 0) == 0) {
                kept.push_back(game);
                // One match is enough; without this a game below two of the roots would be listed
                // twice.
                break;
            }
    return kept;
}

// The same selection for the program's printed output, where a missing app path is null and so
// fails the test for a string.
nlohmann::json oursJSON(const nlohmann::json& games, const std::vector<fs::path>& roots) {
    nlohmann::json kept = nlohmann::json::array();
    for (const auto& game : games)
        for (const fs::path& root : roots)
            if (game["app"].is_string() && game["app"].get<std::string>().rfind(root.string() + "/", 0) == 0) {
                kept.push_back(game);
                break;
            }
    return kept;
}

}  // namespace

TEST(GameLocator, DescribeReadsXMLAndBinaryInfoPlists) {
    test::ScopedHome scoped;
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        // A folder for each form, so the binary bundle does not overwrite the XML one.
        const fs::path app = home() / (binary ? "B" : "X") / "StepMania.app";
        Info info = gameInfo();
        // The display name takes precedence over CFBundleName, which still says "StepMania".
        info["CFBundleDisplayName"] = PlistValue("StepMania 5 Marvow Edition");
        makeApp(app, info, binary);
        // The second argument comes back unchanged as the running flag; describe is told it here.
        const auto game = GameLocator::describe(app, true);
        ASSERT_TRUE(game);
        EXPECT_EQ(game->name, "StepMania 5 Marvow Edition");
        EXPECT_EQ(game->version, "5.1");
        EXPECT_EQ(game->bundleID, "com.marvow.stepmania5");
        EXPECT_EQ(game->dataFolder, "StepMania 5");
        EXPECT_EQ(game->layout, "release");
        EXPECT_EQ(game->songsDir, home() / "Library" / "Application Support" / "StepMania 5" / "Songs");
        EXPECT_TRUE(game->running);
        EXPECT_EQ(game->appURL, app);
    }
}

// The name falls back in steps: display name, then CFBundleName, then the bundle's file name
// without .app, hence "Fancy Game". A display name that is a number is skipped as if absent.
// Identifiers must match in case as well.
TEST(GameLocator, NamesVersionsAndIdentifiers) {
    test::ScopedHome scoped;
    struct Case {
        const char* name;
        Info info;
        std::optional<std::string> expectedName;  // nothing: not the game
        std::string expectedVersion;
    };
    const Case cases[] = {
        {"CFBundleName only", gameInfo(), "StepMania", "5.1"},
        {"no names, no version", Info{{"CFBundleIdentifier", PlistValue("com.StepMania-5")}}, "Fancy Game", ""},
        {"a display name that is no text",
         Info{{"CFBundleIdentifier", PlistValue("com.StepMania-5")}, {"CFBundleDisplayName", PlistValue(3)}},
         "Fancy Game", ""},
        {"other identifier", gameInfo("com.example.game"), std::nullopt, ""},
        {"identifier in other case", gameInfo("com.Marvow.StepMania5"), std::nullopt, ""},
        {"no identifier", Info{{"CFBundleName", PlistValue("StepMania")}}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path app = dir / "Fancy Game.app";
        makeApp(app, c.info);
        const auto game = GameLocator::describe(app, false);
        // Asserted before anything is read from the result, so that a case expected to be refused
        // cannot go on to an empty optional.
        ASSERT_EQ(game.has_value(), c.expectedName.has_value());
        if (!game) continue;
        EXPECT_EQ(game->name, *c.expectedName);
        EXPECT_EQ(game->version, c.expectedVersion);
    }
    test::TempDir dir;
    EXPECT_FALSE(GameLocator::describe(dir / "Missing.app", false));
    // A valid bundle is written first and its Info.plist then overwritten, so the unreadable text
    // is the one reason left for refusing it.
    makeApp(dir / "Broken.app", gameInfo());
    test::writeFile(dir / "Broken.app" / "Contents" / "Info.plist", "not a plist");
    EXPECT_FALSE(GameLocator::describe(dir / "Broken.app", false));
}

// A name that cannot serve as a visible folder name is replaced by "StepMania 5" rather than
// repaired. The limit is 255 bytes, not letters: 128 letters of two bytes make 256 and are
// refused, while 255 single-byte letters pass.
TEST(GameLocator, DataFolderNames) {
    test::ScopedHome scoped;
    struct Case {
        const char* name;
        PlistValue value;
        std::string expected;
    };
    const std::string longest(255, 'd');
    const Case cases[] = {
        {"usable", PlistValue("StepMania 5.1"), "StepMania 5.1"},
        {"empty", PlistValue(""), "StepMania 5"},
        {"hidden", PlistValue(".sm"), "StepMania 5"},
        {"with a slash", PlistValue("a/b"), "StepMania 5"},
        {"256 bytes", PlistValue(std::string(256, 'd')), "StepMania 5"},
        {"128 two-byte letters", PlistValue([] {
             std::string s;
             for (int i = 0; i < 128; ++i) s += "\u00e9";
             return s;
         }()),
         "StepMania 5"},
        {"255 bytes", PlistValue(longest), longest},
        {"not text", PlistValue(true), "StepMania 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        Info info = gameInfo();
        info["MarvowUserDataFolder"] = c.value;
        makeApp(dir / "StepMania.app", info);
        // songsDir returns the Songs path, the layout and the data folder name, in that order.
        const auto [songs, layout, dataFolder] = GameLocator::songsDir(dir / "StepMania.app");
        EXPECT_EQ(dataFolder, c.expected);
        EXPECT_EQ(layout, "release");
        EXPECT_EQ(songs, home() / "Library" / "Application Support" / c.expected / "Songs");
    }
}

// Takes one bundle through three states, each built on the last, so the order of the steps
// matters.
TEST(GameLocator, DevelopmentAndReleaseLayouts) {
    test::ScopedHome scoped;
    test::TempDir dir;
    makeApp(dir / "StepMania.app", gameInfo());
    EXPECT_EQ(std::get<1>(GameLocator::songsDir(dir / "StepMania.app")), "release");
    // A Songs folder beside the bundle makes it a development copy, which uses that folder instead
    // of the one below the home.
    fs::create_directories(dir / "Songs");
    const auto [songs, layout, data] = GameLocator::songsDir(dir / "StepMania.app");
    EXPECT_EQ(layout, "development");
    EXPECT_EQ(songs, dir / "Songs");
    // GameData inside the bundle makes it a release copy again, although the Songs folder is still
    // beside it.
    fs::create_directories(dir / "StepMania.app" / "Contents" / "Resources" / "GameData");
    EXPECT_EQ(std::get<1>(GameLocator::songsDir(dir / "StepMania.app")), "release");
}

TEST(GameLocator, LocateMergesCopiesThatShareASongsFolder) {
    test::ScopedHome scoped;
    const fs::path apps = home() / "Applications";
    makeApp(apps / "A.app", gameInfo());
    makeApp(apps / "B.app", gameInfo("com.StepMania-5"));  // same data folder: merged, the first stays
    Info other = gameInfo();
    other["MarvowUserDataFolder"] = PlistValue("Other");
    makeApp(apps / "C.app", other);
    makeApp(apps / "NotAGame.app", gameInfo("com.example.x"));
    // A plain file, not a bundle, with the extension in capitals; the search has to pass over it.
    test::writeFile(apps / "Loose.APP", "");

    // Five entries leave two: B shares A's Songs folder, NotAGame has a foreign identifier and
    // Loose.APP is no bundle.
    const auto games = ours(GameLocator::locate(), {home()});
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0].appURL, apps / "A.app");
    EXPECT_EQ(games[1].appURL, apps / "C.app");
    EXPECT_EQ(games[1].dataFolder, "Other");

    const nlohmann::json json = games[0].json();
    EXPECT_EQ(json["app"], (apps / "A.app").string());
    EXPECT_EQ(json["bundle_id"], "com.marvow.stepmania5");
    EXPECT_EQ(json["data_folder"], "StepMania 5");
    EXPECT_EQ(json["songs_dir"], (home() / "Library/Application Support/StepMania 5/Songs").string());
    EXPECT_EQ(json["layout"], "release");
    EXPECT_EQ(json["running"], false);
    // The six keys checked above, plus name and version.
    EXPECT_EQ(json.size(), 8u);
    // An entry with no app path reads as null, so users of the JSON must check for a string first.
    GameInstall bare;
    EXPECT_TRUE(bare.json()["app"].is_null());
}

TEST(GameLocator, RunningCopiesComeFirstAndMarkTheirMergedEntry) {
    test::ScopedHome scoped;
    const fs::path apps = home() / "Applications";
    // The home's own folder name goes into each data folder name, which keeps these copies from
    // merging with those of tests running at the same time.
    const std::string tag = home().filename().string();
    Info idle = gameInfo();
    idle["MarvowUserDataFolder"] = PlistValue("Idle " + tag);
    makeApp(apps / "A.app", idle);
    Info shared = gameInfo();
    shared["MarvowUserDataFolder"] = PlistValue("Shared " + tag);
    makeApp(apps / "B.app", shared);
    Info runs = gameInfo();
    runs["MarvowUserDataFolder"] = PlistValue("Runs " + tag);
    makeApp(apps / "Z.app", runs);
    // Both running copies are held until the end of the test, so they are still running when
    // locate searches.
    test::RunningCopy running(apps / "Z.app");

    // A running copy elsewhere that shares B's Songs folder replaces it (a
    // higher rank) and runs.
    test::TempDir elsewhere;
    makeApp(elsewhere / "Elsewhere.app", shared);
    test::RunningCopy second(elsewhere / "Elsewhere.app");

    const auto games = ours(GameLocator::locate(), {home(), elsewhere.path()});
    // Four bundles make three entries, because B and Elsewhere share a data folder.
    ASSERT_EQ(games.size(), 3u);
    // Running copies first, equal ranks by path.
    const bool elsewhereFirst = (elsewhere / "Elsewhere.app").string() < (apps / "Z.app").string();
    EXPECT_EQ(games[0].appURL, elsewhereFirst ? elsewhere / "Elsewhere.app" : apps / "Z.app");
    EXPECT_EQ(games[1].appURL, elsewhereFirst ? apps / "Z.app" : elsewhere / "Elsewhere.app");
    EXPECT_TRUE(games[0].running);
    EXPECT_TRUE(games[1].running);
    EXPECT_EQ(games[2].appURL, apps / "A.app");
    EXPECT_FALSE(games[2].running);
}

// Each copy is running and lies outside the home's Applications folder, so the search could come
// upon it through its process. An empty result therefore shows that its place rules it out. The
// AppTranslocation folder is treated like the trash folders.
TEST(GameLocator, CopiesInTheTrashAreNeverListed) {
    test::ScopedHome scoped;
    for (const char* place : {".Trash", ".local/share/Trash/files", "AppTranslocation/X", ".Trash-0/files"}) {
        SCOPED_TRACE(place);
        test::TempDir dir;
        Info info = gameInfo();
        // A data folder name of its own, so the copy cannot vanish from the list just by merging
        // with another.
        info["MarvowUserDataFolder"] = PlistValue("Trash " + dir.path().filename().string());
        makeApp(dir / place / "StepMania.app", info);
        test::RunningCopy running(dir / place / "StepMania.app");
        EXPECT_TRUE(ours(GameLocator::locate(), {dir.path()}).empty());
    }
}

// The rank depends on where the running program itself lies, so the built binary is copied into a
// bundle and started from there instead of calling locate in the test process.
TEST(GameLocator, CopyBesideTheProgramOutranksOthers) {
    test::ScopedHome scoped;
    test::TempDir dir;
    // The program itself in a bundle, with a game beside it.
    const fs::path own = dir / "Kelvane.app" / "Contents" / "MacOS" / "kelvane";
    fs::create_directories(own.parent_path());
    fs::copy_file(KELVANE_BINARY, own);
    makeApp(dir / "Beside.app", gameInfo());
    // Shares the default data folder with Beside.app, so only one of them can be listed.
    makeApp(home() / "Applications" / "AAA.app", gameInfo());
    Info other = gameInfo();
    other["MarvowUserDataFolder"] = PlistValue("Other");
    makeApp(home() / "Applications" / "Other.app", other);

    test::ProcessOptions options;
    // The child process must search the scoped home, not the home of the user running the tests.
    options.environment["HOME"] = home().string();
    const auto result = test::run({own.string(), "--locate"}, options);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto games = oursJSON(nlohmann::json::parse(result.out)["games"], {dir.path(), home()});
    // AAA.app has merged into Beside.app, which keeps its place and is listed ahead of Other.app.
    ASSERT_EQ(games.size(), 2u) << result.out;
    EXPECT_EQ(games[0]["app"], (dir / "Beside.app").string());
    EXPECT_EQ(games[1]["app"], (home() / "Applications" / "Other.app").string());
}

// Info.plist files nested far too deeply, in both forms, above and below
// the size read: --locate passes them over and lists the sound copy.
TEST(GameLocator, LocateSurvivesDeeplyNestedInfoPlists) {
    test::ScopedHome scoped;
    const fs::path apps = home() / "Applications";
    // The accepted identifier comes before the nested arrays, so only the depth can disqualify the
    // bundle. A level takes 15 bytes, 7 to open and 8 to close: 200,000 levels make 3,000,000
    // bytes, and 15,000 make 225,000, below the 262,144 of 256 KiB.
    auto deepXML = [](std::size_t levels) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>CFBundleIdentifier</key><string>com.marvow.stepmania5</string><key>deep</key>" +
               test::repeated("<array>", levels) + test::repeated("</array>", levels) + "</dict></plist>\n";
    };
    const struct {
        const char* app;
        std::string bytes;
    } cases[] = {
        {"XMLLarge.app", deepXML(200'000)},  // about 3 MB
        {"XMLSmall.app", deepXML(15'000)},   // under 256 KiB
        {"BinaryLarge.app", test::nestedBinary(200'000)},
        {"BinarySmall.app", test::nestedBinary(20'000)},
    };
    for (const auto& c : cases) test::writeFile(apps / c.app / "Contents" / "Info.plist", c.bytes);
    // A data folder of its own, so that a deep copy read by mistake would
    // show as an entry of its own rather than merge with this one.
    Info sound = gameInfo();
    sound["MarvowUserDataFolder"] = PlistValue("Sound");
    makeApp(apps / "Sound.app", sound);

    test::ProcessOptions options;
    options.environment["HOME"] = home().string();
    const auto result = test::kelvane({"--locate"}, options);
    // Running out of stack would end the child by a signal. As it is a process of its own, that
    // would show here as a failed check rather than end the test run.
    EXPECT_EQ(result.signal, 0);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto games = oursJSON(nlohmann::json::parse(result.out)["games"], {home()});
    ASSERT_EQ(games.size(), 1u) << games.dump();
    EXPECT_EQ(games[0]["app"], (apps / "Sound.app").string());
}

// An Info.plist of 200 KB whose one text is reached 4,096 times through
// three levels of shared arrays (800 MB once unfolded) is not read: the
// copy is passed over, and --locate answers, under a limit of about 1 GB of
// address space too.
TEST(GameLocator, LocatePassesOverInfoPlistsThatUnfoldTooFar) {
    test::ScopedHome scoped;
    const fs::path apps = home() / "Applications";
    // The widths say how often each level of arrays repeats the one below. {16, 16, 16} reaches
    // the 200,000-byte text 16 × 16 × 16 = 4,096 times, 819,200,000 bytes unfolded; {16} reaches
    // it 16 times, or 3,200,000 bytes.
    const auto shared = [](std::vector<std::size_t> widths) {
        return test::sharedBinary(std::string(200'000, 'x'), widths, 0x5,
                                  {{"CFBundleIdentifier", "com.marvow.stepmania5"}, {"MarvowUserDataFolder", "Shared"}});
    };
    test::writeFile(apps / "Unfolding.app" / "Contents" / "Info.plist", shared({16, 16, 16}));
    // The same reached 16 times is read.
    test::writeFile(apps / "Reached.app" / "Contents" / "Info.plist", shared({16}));

    for (const bool limited : {false, true}) {
        // AddressSanitizer reserves a very large range of addresses for itself, so a program built
        // with it cannot start under such a limit. The limited run is the last one, so leaving the
        // loop skips nothing else.
        if (limited && test::underAddressSanitizer) break;
        SCOPED_TRACE(limited ? "address space limited" : "no limit");
        test::ProcessOptions options;
        options.environment["HOME"] = home().string();
        const auto result = limited ? test::kelvaneWithAddressLimit(1'000'000, {"--locate"}, options)
                                    : test::kelvane({"--locate"}, options);
        EXPECT_EQ(result.signal, 0);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto games = oursJSON(nlohmann::json::parse(result.out)["games"], {home()});
        ASSERT_EQ(games.size(), 1u) << games.dump();
        EXPECT_EQ(games[0]["app"], (apps / "Reached.app").string());
        // The data folder name shows that the plist's contents were read, not just that the bundle
        // was found.
        EXPECT_EQ(games[0]["data_folder"], "Shared");
    }
}

// Info.plist texts holding NUL, as plistlib writes them (ASCII texts as
// ASCII, others as UTF-16) and as raw bytes in XML. Such a text is no text:
// a bundle whose identifier holds NUL is not the game (cut short at the NUL
// it would read as the game's), and a version, name or data folder holding
// NUL is passed over as a value of the wrong type is. --locate answers.
TEST(GameLocator, LocatePassesOverTextsHoldingNul) {
    test::ScopedHome scoped;
    const fs::path apps = home() / "Applications";
    // The NUL is added as a single character between two strings. Written inside the first literal
    // it would end the text there, because that constructor stops at the first NUL.
    const std::string xmlNul = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                           "<key>CFBundleIdentifier</key><string>com.marvow.stepmania5") +
                               '\0' + "</string></dict></plist>\n";
    // The doubled backslashes leave the escapes for Python to resolve. A letter outside ASCII, é,
    // is what makes a text UTF-16. In NulKey.app the identifier is sound, yet a key holding NUL is
    // enough to have the whole bundle refused.
    const struct {
        const char* app;
        std::string bytes;
    } cases[] = {
        {"AsciiIdentifier.app", test::pythonPlist("{'CFBundleIdentifier': 'com.marvow.stepmania5\\x00x'}", true)},
        {"Utf16Identifier.app", test::pythonPlist("{'CFBundleIdentifier': 'com.marvow.stepmania5\\x00\\u00e9'}", true)},
        {"XMLIdentifier.app", xmlNul},
        {"NulKey.app", test::pythonPlist("{'CFBundleIdentifier': 'com.marvow.stepmania5', 'k\\x00\\u00e9': 1}", true)},
        {"NulValues.app", test::pythonPlist("{'CFBundleIdentifier': 'com.StepMania-5', 'CFBundleDisplayName': 'D\\x00', "
                                            "'CFBundleName': 'N\\x00\\u00e9', 'CFBundleShortVersionString': '5\\x00.1', "
                                            "'MarvowUserDataFolder': 'Odd\\x00'}",
                                            true)},
    };
    for (const auto& c : cases) test::writeFile(apps / c.app / "Contents" / "Info.plist", c.bytes);
    Info sound = gameInfo();
    sound["MarvowUserDataFolder"] = PlistValue("Sound");
    makeApp(apps / "Sound.app", sound);

    // Only NulValues.app has a clean identifier and clean keys, so it alone is expected to be
    // described.
    for (const auto& c : cases) EXPECT_EQ(GameLocator::describe(apps / c.app, false).has_value(),
                                          std::string(c.app) == "NulValues.app") << c.app;
    test::ProcessOptions options;
    options.environment["HOME"] = home().string();
    const auto result = test::kelvane({"--locate"}, options);
    EXPECT_EQ(result.signal, 0);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto games = oursJSON(nlohmann::json::parse(result.out)["games"], {home()});
    // NulValues.app uses the default data folder and Sound.app its own, so the two do not merge
    // and are listed by path.
    ASSERT_EQ(games.size(), 2u) << games.dump();
    EXPECT_EQ(games[0]["app"], (apps / "NulValues.app").string());
    // Both the display name and CFBundleName hold NUL, so the name falls back to the bundle's file
    // name. The version has no fallback and becomes empty.
    EXPECT_EQ(games[0]["name"], "NulValues");
    EXPECT_EQ(games[0]["version"], "");
    EXPECT_EQ(games[0]["data_folder"], "StepMania 5");
    EXPECT_EQ(games[1]["app"], (apps / "Sound.app").string());
}

// Finding nothing is no error: the exit code is 0, stderr stays empty and "games" is still an
// array, the only key in the output.
TEST(GameLocator, LocateCommandWithoutGames) {
    test::ScopedHome scoped;
    test::ProcessOptions options;
    options.environment["HOME"] = home().string();
    const auto result = test::kelvane({"--locate"}, options);
    EXPECT_EQ(result.exitCode, 0);
    const auto json = nlohmann::json::parse(result.out);
    ASSERT_TRUE(json["games"].is_array());
    EXPECT_EQ(json.size(), 1u);
    // Filtered rather than compared with an empty array, since a copy started by another test may
    // be listed.
    EXPECT_TRUE(oursJSON(json["games"], {home()}).empty());
    EXPECT_EQ(result.err, "");
}

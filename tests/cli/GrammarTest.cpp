#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/Cli.h"
#include "support/TestSupport.h"

namespace {

// Compared byte for byte with standard error, so a change to the program's usage text must be
// repeated here. The three escaped bytes are an em dash in UTF-8; the space after \x94 also ends
// the hex escape.
const std::string usageText =
    "Kelvane 0.1.0 \xe2\x80\x94 command line (the app opens a window only without arguments)\n"
    "  --analyze <pack> [--songs-dir <dir>]\n"
    "  --install <pack> --songs-dir <dir> [--groups \"A,B\"]\n"
    "  --catalog [--catalog-file <json>] [--catalog-url <https url>]   (<json>.sig must verify)\n"
    "  --download <pack id> --songs-dir <dir> [--catalog-file <json>] [--catalog-url <url>]\n"
    "  --verify-catalog <json> <sig> [--fresh-state]   (offline check, changes nothing)\n"
    "  --locate | --self-test | --notify-game --songs-dir <dir> | --version\n"
    "Exit: 0 ok, 1 refused/failed check (catalog_*, kelvane_outdated), 2 usage, 3 network, 4 file system.\n";

class Kelvane : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so the runs inside one test share this folder
    // and other tests get their own.
    test::TempDir home;
    test::ProcessResult run(const std::vector<std::string>& args) {
        test::ProcessOptions options;
        options.environment["HOME"] = home.path().string();
        return test::kelvane(args, options);
    }
};

// Every command line that breaks the grammar gets exactly the usage text on
// standard error, nothing on standard output, and exit code 2.
TEST_F(Kelvane, GrammarErrorsAnswerWithUsage) {
    // The lines cover two commands at once, options without a command, missing values or
    // companions, and unknown words. In {"-NSFoo", "bar", "--bogus"} the first two words are
    // filtered out, so the error comes from "--bogus".
    const std::vector<std::vector<std::string>> lines = {
        {"--help"},
        {"--songs-dir", "/tmp"},
        {"--locate", "--locate"},
        {"--analyze", "a.zip", "--install", "b.zip"},
        {"--help", "--version"},
        {"--fresh-state", "--catalog"},
        {"--fresh-state"},
        {"--verify-catalog", "only-one"},
        {"--verify-catalog"},
        {"--verify-sig", "x"},
        {"--analyze"},
        {"--version", "--songs-dir"},
        {"-x"},
        {""},
        {"--NSFoo"},
        {"--version", "stray"},
        {"-NSFoo", "bar", "--bogus"},
        {"--install", "pack.zip"},
        {"--install", "pack.zip", "--groups", "A"},
        {"--notify-game"},
        {"--download", "some-pack"},
    };
    for (const auto& line : lines) {
        // Brackets keep an empty argument visible in a failure message: {""} is shown as [].
        std::string shown;
        for (const auto& word : line) shown += "[" + word + "]";
        const auto result = run(line);
        EXPECT_EQ(result.exitCode, 2) << shown;
        EXPECT_EQ(result.err, usageText) << shown;
        EXPECT_EQ(result.out, "") << shown;
    }
}

TEST_F(Kelvane, AcceptedLinesPrintOneJsonObject) {
    const std::vector<std::vector<std::string>> lines = {
        {"--version"},
        {"-AppleLanguages", "(en)", "--version"},
        {"--version", "--groups", "A,B"},            // an option the command does not read is ignored
        {"--songs-dir", "a", "--songs-dir", "b", "--version"},  // given twice: accepted
        {"--version", "--catalog-url", "not a url"},
    };
    for (const auto& line : lines) {
        const auto result = run(line);
        EXPECT_EQ(result.exitCode, 0) << line[0];
        EXPECT_EQ(result.err, "");
        // Has to be an ASSERT: back() on an empty string is undefined, so the test must stop here.
        ASSERT_FALSE(result.out.empty());
        EXPECT_EQ(result.out.back(), '\n');
        const auto object = nlohmann::json::parse(result.out);
        EXPECT_TRUE(object.is_object());
        EXPECT_EQ(object.at("version"), "0.1.0");
    }
}

TEST_F(Kelvane, ValuedWordTakesTheNextWordWhateverItIs) {
    // "--analyze --version": the pack path is the text "--version"; the
    // command is the analysis, so the answer is no version object.
    const auto result = run({"--analyze", "--version"});
    // The exit code is left open, because the question is only which command ran; a "version" key
    // would mean the second word was taken as a command.
    EXPECT_EQ(result.err, "");
    const auto object = nlohmann::json::parse(result.out);
    EXPECT_FALSE(object.contains("version"));
}

TEST_F(Kelvane, RunsWithoutDisplayAndWithoutQt) {
    test::ProcessOptions options;
    // The fixture's run() sets nothing but HOME, so this test fills in its own environment and
    // calls test::kelvane directly.
    options.environment = {{"HOME", home.path().string()},
                           {"DISPLAY", std::nullopt},
                           {"WAYLAND_DISPLAY", std::nullopt},
                           {"QT_QPA_PLATFORM", std::nullopt},
                           {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}};
    const auto result = test::kelvane({"--version"}, options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Command mode never loads the window toolkit.
    const auto libraries = test::run({"/usr/bin/ldd", KELVANE_BINARY});
    // ldd also lists indirect dependencies, so Qt pulled in through another library would show up
    // too.
    EXPECT_EQ(libraries.out.find("libQt"), std::string::npos);
}

// The window program without its window module: the message names every
// place it looked, beside the program first.
TEST_F(Kelvane, AMissingWindowModuleIsNamedWithThePathsSearched) {
    if (std::filesystem::exists(KELVANE_INSTALLED_WINDOW_MODULE)) GTEST_SKIP() << "an installed window module";
    const auto alone = home / "bin" / "kelvane";
    std::filesystem::create_directories(alone.parent_path());
    std::filesystem::copy_file(KELVANE_BINARY, alone);
    test::ProcessOptions options;
    options.environment = {{"HOME", home.path().string()}, {"QT_QPA_PLATFORM", "offscreen"}};
    const auto result = test::run({alone.string()}, options);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Kelvane: the window cannot be opened (no module found at " +
                              (home / "bin" / "kelvane-window.so").string() + " or " +
                              KELVANE_INSTALLED_WINDOW_MODULE + "); run it with --help to see the commands.\n");
}

// Output that cannot be written is a failure of the file system, whatever
// the command's own outcome: exit code 4, and nothing said on standard
// error. A closed standard output stays closed: the output lands in no file
// the command opens. A pipe whose reader has gone (`kelvane … | head -c 1`)
// fails the write; it does not end the command by a signal.
TEST_F(Kelvane, OutputThatCannotBeWrittenExitsWithTheFileSystemCode) {
    test::writeFile(home / "refused.zip", "not an archive");
    // A pipe with no reader: opened for reading and writing, then for
    // writing as the output, then the first closed.
    const std::string fifo = (home / "gone").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string gone = "3<>'" + fifo + "' >'" + fifo + "' 3<&-";
    struct Case {
        const char* name;
        std::string redirection;
    };
    const Case cases[] = {
        {"a full device", ">/dev/full"},
        {"closed", ">&-"},
        {"a pipe whose reader has gone", gone},
    };
    const std::vector<std::vector<std::string>> lines = {
        {"--version"},                                        // exits 0 when written
        {"--analyze", (home / "refused.zip").string()},       // exits 1 when written
        {"--analyze", (home / "missing.zip").string()},       // exits 4 when written
        {"--install", (home / "refused.zip").string(), "--songs-dir", (home / "Songs").string()},
    };
    for (const Case& c : cases) {
        for (const auto& line : lines) {
            std::string shown = c.name;
            for (const auto& word : line) shown += " " + word;
            SCOPED_TRACE(shown);
            std::vector<std::string> argv = {"/bin/bash", "-c", std::string("exec \"$0\" \"$@\" ") + c.redirection,
                                             KELVANE_BINARY};
            argv.insert(argv.end(), line.begin(), line.end());
            test::ProcessOptions options;
            options.environment["HOME"] = home.path().string();
            const auto result = test::run(argv, options);
            EXPECT_EQ(result.exitCode, 4);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.out, "");
        }
    }
    // Nothing the commands wrote holds the output.
    EXPECT_EQ(test::readFile(home / "refused.zip"), "not an archive");
    const std::string log = test::readFile(home / "Library/Logs/Kelvane/kelvane.log");
    EXPECT_EQ(log.find("\"code\""), std::string::npos) << log;
}

TEST(ExitCode, EveryCode) {
    struct Row {
        const char* code;
        int exit;
    };
    // Codes match exactly: "offline" gives 3, while "Offline", "offline " and the empty code fall
    // to 1. No row gives 2, the code the grammar tests expect for usage errors.
    const Row rows[] = {
        {"offline", 3},        {"tls_failed", 3},      {"network", 3},          {"http_status", 3},
        {"bad_redirect", 3},   {"not_https", 3},       {"too_large", 3},        {"write_failed", 4},
        {"read_failed", 4},    {"no_space", 4},        {"cross_volume", 4},     {"no_songs_folder", 4},
        {"busy", 4},           {"unsafe_folder", 4},   {"cancelled", 1},        {"catalog_unverified", 1},
        {"catalog_rollback", 1}, {"kelvane_outdated", 1}, {"unsafe_path", 1},   {"no_playable_songs", 1},
        {"exists", 1},         {"Offline", 1},         {"offline ", 1},         {"", 1},
    };
    EXPECT_EQ(CLI::exitCode(std::nullopt), 0);
    for (const Row& row : rows) EXPECT_EQ(CLI::exitCode(KelvaneError(row.code, "x")), row.exit) << row.code;
}

TEST(Emit, SortedKeysUnescapedSlashesValidUtf8) {
    nlohmann::json object = {{"zeta", 1}, {"alpha", "a/b"}, {"mid", {{"y", 2}, {"x", 1}}}};
    const std::string text = CLI::render(object);
    // The keys were inserted in another order, so comparing their positions in the text shows the
    // sorting, in the nested object as well.
    EXPECT_LT(text.find("\"alpha\""), text.find("\"mid\""));
    EXPECT_LT(text.find("\"mid\""), text.find("\"zeta\""));
    EXPECT_LT(text.find("\"x\""), text.find("\"y\""));
    EXPECT_NE(text.find("a/b"), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(text), object);

    // A Linux file name that is not UTF-8 is printed with the bad byte replaced.
    const std::string bad = CLI::render({{"archive", std::string("pack\xff.zip")}});
    const auto parsed = nlohmann::json::parse(bad);
    // The single byte 0xff becomes the three bytes of U+FFFD. By default the JSON library's dump()
    // throws on invalid UTF-8, so rendering needs the replacing mode.
    EXPECT_EQ(parsed.at("archive"), "pack\xef\xbf\xbd.zip");
}

// What emit writes to standard output, caught in a file.
std::string emitted(const nlohmann::json& object) {
    test::TempDir dir;
    const std::string path = (dir / "out").string();
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int saved = ::dup(STDOUT_FILENO);
    ::fflush(stdout);
    ::dup2(file, STDOUT_FILENO);
    CLI::emit(object);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(file);
    return test::readFile(path);
}

// emit writes plain texts straight and hands the rest to the serializer:
// its text is render's, byte for byte, whatever the values.
TEST(Emit, WritesWhatRenderGives) {
    const std::string longPath = std::string(300, 'g') + "/" + std::string(700, 'p') + ".lrc";
    const nlohmann::json objects[] = {
        nlohmann::json::object(),
        {{"files", nlohmann::json::array()}, {"groups", nlohmann::json::object()}, {"n", nullptr}},
        {{"plain", "a/b c~"}, {"quote", "say \"hi\""}, {"back", "a\\b"}, {"controls", std::string("t\tn\nx\x01\x7f")}},
        {{"utf8", "Zaż\u00f3\u0142\u0107 \u266a"}, {"bad", std::string("pack\xff.zip")}, {"cut", std::string("\xe2\x82")}},
        {{"numbers", {0, -1, 4294967296LL, 18446744073709551615ULL, 0.5, 1e300, -0.0}}, {"flags", {true, false}}},
        {{"nested", {{{"a", {nlohmann::json::array(), nlohmann::json::object(), {{"x", {1, {2, {3}}}}}}}}}}},
        {{"files", {longPath, longPath + "x"}}, {"skipped_reasons", {{longPath, "image_too_large"}, {"k\xff\"", "v"}}}},
    };
    for (const nlohmann::json& object : objects) EXPECT_EQ(emitted(object), CLI::render(object) + "\n") << object.dump();
}

TEST(Merge, KeepsExistingKeys) {
    nlohmann::json into = {{"a", 1}, {"b", 2}};
    // "b" is in both objects and stays 2 instead of becoming 20; only "c" is new and gets added.
    CLI::merge(into, {{"b", 20}, {"c", 30}});
    EXPECT_EQ(into, (nlohmann::json{{"a", 1}, {"b", 2}, {"c", 30}}));
}

}  // namespace

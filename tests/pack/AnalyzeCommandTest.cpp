/*
 * Runs the program with real command lines and checks the exit code, the JSON on standard output
 * and the error text for "--analyze" and "--version". The tests build packs in temporary folders,
 * pass the arguments to analyze() and compare the Outcome it returns. Since the Outcome is const,
 * looking up a key in a null JSON value throws, so several tests assert is_object() before they
 * read keys.
 */
#include <archive.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "catalog/PackDownloader.h"
#include "support/Packs.h"
#include "support/TestSupport.h"

namespace {

struct Outcome {
    int exitCode;
    // Stays null when standard output is empty or is not valid JSON.
    nlohmann::json json;
    std::string out;
    std::string err;
};

// Each call gets its own empty HOME, which lives until the process has ended, so runs share no
// settings or state through it. The option itself comes from the caller, which lets the version
// test use this helper too.
Outcome analyze(const std::vector<std::string>& arguments, const std::optional<std::filesystem::path>& cwd = std::nullopt) {
    test::TempDir home;
    test::ProcessOptions options;
    options.environment["HOME"] = home.path().string();
    options.workingDirectory = cwd;
    options.timeoutSeconds = 60;
    const auto result = test::kelvane(arguments, options);
    Outcome outcome{result.exitCode, nlohmann::json(), result.out, result.err};
    // parse() throws on invalid text, so accept() is asked first; a usage error can then still be
    // returned and checked.
    if (nlohmann::json::accept(result.out)) outcome.json = nlohmann::json::parse(result.out);
    return outcome;
}

TEST(AnalyzeCommand, GoodPackPrintsThePlan) {
    test::TempDir dir;
    const auto pack = dir / "pack.zip";
    test::writeZip(pack, test::songEntries("Group", "Song", "Songs/"));
    test::TempDir songs;
    const Outcome fresh = analyze({"--analyze", "pack.zip"}, dir.path());
    ASSERT_EQ(fresh.exitCode, 0) << fresh.out << fresh.err;
    ASSERT_TRUE(fresh.json.is_object()) << fresh.out;
    EXPECT_TRUE(fresh.err.empty());
    EXPECT_EQ(fresh.json["archive"], pack.string());
    EXPECT_EQ(fresh.json["verdict"], "ok");
    EXPECT_EQ(fresh.json["format"], "zip");
    EXPECT_EQ(fresh.json["entries"], 2);
    EXPECT_EQ(fresh.json["sha256"], PackDownloader::sha256(pack));
    // JSON arrays compare in order, so this also fixes the order of the list. The leading "Songs/"
    // of the pack is gone from the planned paths.
    EXPECT_EQ(fresh.json["files"], nlohmann::json::array({"Group/Song/song.sm", "Group/Song/song.ogg"}));
    EXPECT_EQ(fresh.json["groups"][0]["installable"], true);
    EXPECT_FALSE(fresh.json.contains("code"));
    // Pretty-printed, keys sorted, one line feed at the end.
    EXPECT_EQ(fresh.out.rfind("{\n  \"archive\": ", 0), 0u) << fresh.out;
    // back() needs a non-empty string, which the is_object() assertion above has already ensured.
    EXPECT_EQ(fresh.out.back(), '\n');

    // The pack holds "Group" and the disk "GROUP": the two count as the same group although the
    // case differs.
    std::filesystem::create_directory(songs / "GROUP");
    const Outcome existing = analyze({"--songs-dir", songs.path().string(), "--analyze", pack.string()});
    ASSERT_EQ(existing.exitCode, 0);
    EXPECT_EQ(existing.json["groups"][0]["exists"], true);
    EXPECT_EQ(existing.json["groups"][0]["installable"], false);
}

// The pack path is made absolute, never tidied by text: "link/../pack.zip"
// names the file the kernel finds, and a trailing "/" is dropped.
TEST(AnalyzeCommand, PackPathIsNotTidiedByText) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "real/sub");
    // The kernel follows "link" to real/sub before it applies "..", so it reaches real/pack.zip.
    // Shortening the text first would give pack.zip in the top folder, where no file is.
    std::filesystem::create_directory_symlink(dir / "real/sub", dir / "link");
    const auto pack = dir / "real/pack.zip";
    test::writeZip(pack, test::songEntries("Group", "Song"));

    struct Case {
        std::string operand;
        std::string archive;
    };
    for (const Case& c : {Case{"link/../pack.zip", (dir / "link/../pack.zip").string()},
                          Case{"real/pack.zip/", (dir / "real/pack.zip").string()}}) {
        const Outcome outcome = analyze({"--analyze", c.operand}, dir.path());
        EXPECT_EQ(outcome.exitCode, 0) << c.operand << ": " << outcome.out;
        EXPECT_EQ(outcome.json["verdict"], "ok") << c.operand;
        EXPECT_EQ(outcome.json["archive"], c.archive);
    }
}

TEST(AnalyzeCommand, RefusalsAndExitCodes) {
    test::TempDir dir;
    test::writeZip(dir / "blocked.zip", test::songEntries("G", "S") + test::PackEntries{test::fileEntry("G/S/setup.exe", "MZ")});
    // G/T has a chart but no audio, while G/S is complete; one good song is enough for exit code
    // 0.
    test::writeZip(dir / "partial.zip",
                   test::songEntries("G", "S") + test::PackEntries{test::fileEntry("G/T/t.sm", test::chartSM())});
    ASSERT_EQ(::mkfifo((dir / "pipe.rar").c_str(), 0600), 0);
    test::writeFile(dir / "notes.txt", "x");
    struct Case {
        std::string file;
        int exitCode;
        std::string verdict;
        // Empty means that the output must have no "code" key at all.
        std::string code;
    };
    const Case cases[] = {
        {"blocked.zip", 1, "refused", "blocked_file"},
        {"partial.zip", 0, "partial", ""},
        {"missing.zip", 4, "refused", "read_failed"},
        {"pipe.rar", 1, "refused", "unsupported_format"},  // never waits for a writer
        {"notes.txt", 1, "refused", "unsupported_format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Outcome outcome = analyze({"--analyze", (dir / c.file).string()});
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        // A failed assertion leaves the whole test, so the rows after it do not run.
        ASSERT_TRUE(outcome.json.is_object()) << outcome.out;
        EXPECT_EQ(outcome.json["verdict"], c.verdict);
        if (c.code.empty()) {
            EXPECT_FALSE(outcome.json.contains("code"));
        } else {
            EXPECT_EQ(outcome.json["code"], c.code);
            EXPECT_TRUE(outcome.json["error"].is_string());
            // A refusal keeps the keys of a normal plan but leaves their values empty.
            EXPECT_EQ(outcome.json["files"], nlohmann::json::array());
            EXPECT_EQ(outcome.json["sha256"], "");
        }
    }
}

TEST(AnalyzeCommand, FileNameThatIsNotUTF8) {
    test::TempDir dir;
    // A lone 0xE9 is not valid UTF-8. The file must still be opened by its raw bytes; just the
    // name in the JSON gets U+FFFD in place of the bad byte.
    const auto pack = dir / std::string("caf\xE9.zip");
    test::writeZip(pack, test::songEntries("G", "S"));
    const Outcome outcome = analyze({"--analyze", pack.string()});
    EXPECT_EQ(outcome.exitCode, 0);
    ASSERT_TRUE(outcome.json.is_object()) << outcome.out;
    EXPECT_EQ(outcome.json["archive"], (dir / "caf\uFFFD.zip").string());
}

TEST(AnalyzeCommand, UsageWithoutPack) {
    const Outcome outcome = analyze({"--analyze"});
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_TRUE(outcome.out.empty());
    EXPECT_FALSE(outcome.err.empty());
}

TEST(VersionCommand, ArchiveLibraryFields) {
    const Outcome outcome = analyze({"--version"});
    ASSERT_EQ(outcome.exitCode, 0);
    // The expected text comes from the libarchive loaded by the test, so the program and the test
    // have to use the same library version.
    EXPECT_EQ(outcome.json["libarchive"], archive_version_string());
    EXPECT_EQ(outcome.json["rar5"], true);
}

}  // namespace

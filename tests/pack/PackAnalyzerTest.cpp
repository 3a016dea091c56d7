/*
 * Builds song packs from lists of entries, has PackAnalyzer read them, and compares the resulting
 * plan with the expected songs, targets, documents, skipped files or refusal. Helpers make entries
 * whose stated size, type or content differs from an ordinary file, and makePack or analyzeEntries
 * turns a list into an archive of the chosen Writer format. Failure of a pack is part of the plan:
 * analyze returns a plan with a refusal set, so the tests look at the refusal before they rely on
 * any other field. The progress callback doubles as a hook into a running scan, through which
 * tests cancel it or replace the pack under its name. Memory use and file permissions are tested
 * by running the real program as a child process.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "catalog/PackDownloader.h"
#include "core/CancelToken.h"
#include "pack/PackAnalyzer.h"
#include "support/Packs.h"
#include "support/TestSupport.h"
#include "pack/PackTestHelpers.h"

namespace {

using namespace packtest;
using test::fileEntry;
using test::folderEntry;
using test::PackEntries;
using test::PackEntry;

// Changes just the size the archive will state, not the content. An entry holding "x" can so claim
// 600,000,000 bytes, which tests the limits on stated sizes without writing that much data.
PackEntry sized(PackEntry entry, std::uint64_t declared) {
    entry.declaredSize = declared;
    return entry;
}

// Makes entries that are not regular files. The target matters for hard links; devices and FIFOs
// leave it empty.
PackEntry kind(std::string path, PackEntry::Kind k, std::string target = "") {
    PackEntry entry;
    entry.path = std::move(path);
    entry.kind = k;
    entry.linkTarget = std::move(target);
    return entry;
}

// Describes the content by a count instead of a string, so a test can ask for an entry of
// 540,000,000 bytes without the entry list holding them in memory.
PackEntry zeros(std::string path, std::uint64_t count) {
    PackEntry entry;
    entry.path = std::move(path);
    entry.zeroBytes = count;
    return entry;
}

// ------------------------------------------------------------ whole packs

class WholePack : public ::testing::TestWithParam<Writer> {};

// The array is indexed by the numeric value of the Writer, so its order has to follow the
// enumerators; adding or moving one without changing the array mislabels tests or reads past its
// end. GoogleTest accepts only letters, digits and underscores here, and the names must be unique.
std::string writerName(const ::testing::TestParamInfo<Writer>& info) {
    static const char* const names[] = {"zip", "zipStream", "sevenZip", "rar4", "rar5"};
    return names[static_cast<int>(info.param)];
}

TEST_P(WholePack, PlanOfAGoodPack) {
    test::TempDir dir;
    // Alpha lies under a Songs/ folder and Beta directly at the root, so one pack covers both
    // layouts. The README at the top belongs to no group.
    const PackEntries entries =
        test::songEntries("Alpha", "One", "Songs/") +
        PackEntries{fileEntry("Songs/Alpha/Two/two.ssc", test::chartSSC("two.ogg")),
                    fileEntry("Songs/Alpha/Two/two.ogg", test::oggMusic(80000)),
                    fileEntry("Songs/Alpha/Two/bg.png", test::pngImage(640, 480)),
                    fileEntry("Songs/Alpha/banner.png", test::pngImage(256, 80)),
                    fileEntry("Beta/Three/three.dwi", test::chartDWI()),
                    fileEntry("Beta/Three/audio.ogg", test::oggMusic()),
                    fileEntry("README.txt", "Thanks for playing!\r\n")};
    const auto path = makePack(dir, entries, GetParam());
    std::vector<std::int64_t> reports;
    // No expected identity or cancel token is needed here; the callback collects the progress
    // reports for the check below.
    const PackPlanRef plan = PackAnalyzer::analyze(path, std::nullopt, nullptr,
                                                   [&](std::int64_t n) { reports.push_back(n); });
    // GoogleTest evaluates the streamed text only when the assertion fails, which is exactly when
    // a refusal exists to be dereferenced.
    ASSERT_FALSE(plan->refusal) << plan->refusal->description();
    EXPECT_EQ(plan->verdict(), "ok");
    // Both ZIP writers fall through to "zip": the plan does not tell a streamed ZIP from one with
    // stated sizes. RAR 4 and RAR 5 do get different names.
    const std::string format = GetParam() == Writer::sevenZip ? "7z"
                               : GetParam() == Writer::rar4   ? "rar"
                               : GetParam() == Writer::rar5   ? "rar5"
                                                              : "zip";
    EXPECT_EQ(plan->format, format);
    EXPECT_EQ(plan->entryCount, static_cast<std::int64_t>(entries.size()));
    // Nine entries never reach the first regular report at 200, so the final report with the full
    // count is the only one.
    EXPECT_EQ(reports, (std::vector<std::int64_t>{plan->entryCount}));

    std::int64_t total = 0;
    // The total counts the unpacked bytes of the archive's entries, not of the installed files.
    // The README's 21 bytes therefore count once, although the plan installs it twice.
    for (const PackEntry& entry : entries) total += static_cast<std::int64_t>(entry.data.size());
    EXPECT_EQ(plan->totalBytes, total);

    ASSERT_EQ(plan->groups.size(), 2u);
    // The byte count is copied from the plan itself, so this comparison covers the other fields;
    // the real check of the bytes follows once alphaBytes has been summed.
    EXPECT_EQ(plan->groups[0], (GroupReport{"Alpha", 2, 0, plan->groups[0].bytes, false}));
    EXPECT_EQ(plan->groups[1].name, "Beta");
    EXPECT_EQ(plan->groups[1].songsOK, 1);
    ASSERT_EQ(plan->songs.size(), 3u);
    EXPECT_EQ(plan->songs[0], (SongReport{"Alpha", "One", true, std::nullopt, "song.sm", "song.ogg", false}));
    EXPECT_EQ(plan->songs[1], (SongReport{"Alpha", "Two", true, std::nullopt, "two.ssc", "two.ogg", false}));
    // The last flag is true for this song alone, the one whose chart is a .dwi file.
    EXPECT_EQ(plan->songs[2], (SongReport{"Beta", "Three", true, std::nullopt, "three.dwi", "audio.ogg", true}));

    // Nine entries give ten targets. Songs/ is dropped from the paths, files keep the order of the
    // archive, and the README from the root is copied into each group after everything else.
    EXPECT_EQ(targets(*plan), (std::vector<std::string>{"Alpha/One/song.sm", "Alpha/One/song.ogg", "Alpha/Two/two.ssc",
                                                        "Alpha/Two/two.ogg", "Alpha/Two/bg.png", "Alpha/banner.png",
                                                        "Beta/Three/three.dwi", "Beta/Three/audio.ogg",
                                                        "Alpha/README.txt", "Beta/README.txt"}));
    std::int64_t alphaBytes = 0;
    for (const PlanFile& file : plan->files) {
        if (file.target[0] == "Alpha") alphaBytes += file.size;
        // The target may lose leading folders, but its last component must still be the end of the
        // source path.
        EXPECT_EQ(file.source.substr(file.source.size() - file.target.back().size()), file.target.back());
    }
    EXPECT_EQ(plan->groups[0].bytes, alphaBytes);
    // The last two files are the README copies for Alpha and Beta. They share one entry index
    // because both are filled from the same archive entry.
    EXPECT_EQ(plan->files.back().entryIndex, plan->files[plan->files.size() - 2].entryIndex);

    ASSERT_EQ(plan->documents.size(), 1u);
    // The text is shown with its CR LF line end turned into a single LF, while the byte total
    // above still counts both characters.
    EXPECT_EQ(plan->documents[0], (DocumentInfo{"README.txt", "Thanks for playing!\n", std::nullopt}));
    EXPECT_FALSE(plan->documentsIncomplete);
    EXPECT_TRUE(plan->skipped.empty());

    // The checksum and the identity describe the file that was read.
    EXPECT_EQ(plan->sha256, PackDownloader::sha256(path));
    // Identity is compared with a fresh stat of the same path, which works because nothing
    // replaces the pack during this test.
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(plan->identity, FileIdentity::of(status));
    EXPECT_EQ(plan->archive, path);
}

// The instantiated tests run as Formats/WholePack, a different suite name from the plain WholePack
// of the TEST cases below. GoogleTest demands one fixture class per suite, so the prefix is what
// lets the two kinds share a name.
INSTANTIATE_TEST_SUITE_P(Formats, WholePack,
                         ::testing::Values(Writer::zip, Writer::zipStream, Writer::sevenZip, Writer::rar4, Writer::rar5),
                         writerName);

TEST(WholePack, SmzipExtensionIsAZip) {
    test::TempDir dir;
    const auto path = dir / "pack.smzip";
    // The format comes out as "zip", not as the extension: .smzip is just another accepted name
    // for a ZIP.
    test::writeZip(path, test::songEntries("G", "S"));
    const PackPlanRef plan = PackAnalyzer::analyze(path);
    EXPECT_FALSE(plan->refusal);
    EXPECT_EQ(plan->format, "zip");
}

TEST(WholePack, RealZipAnd7zTools) {
    // Packs made by the command-line tools from a real folder tree.
    test::TempDir dir;
    const auto tree = dir / "tree";
    std::filesystem::create_directories(tree / "Songs" / "Group" / "Song");
    test::writeFile(tree / "Songs/Group/Song/song.sm", test::chartSM());
    test::writeFile(tree / "Songs/Group/Song/song.ogg", test::oggMusic());
    test::ProcessOptions inTree;
    // The tools run inside the tree and archive ".", so the stored names start at Songs/ rather
    // than at the temporary directory. The archives are written outside the tree and so cannot
    // become part of their own input.
    inTree.workingDirectory = tree;
    ASSERT_EQ(test::run({"/usr/bin/zip", "-qr", (dir / "tool.zip").string(), "."}, inTree).exitCode, 0);
    ASSERT_EQ(test::run({"/usr/bin/7zz", "a", "-bd", "-y", (dir / "tool.7z").string(), "."}, inTree).exitCode, 0);
    for (const char* name : {"tool.zip", "tool.7z"}) {
        const PackPlanRef plan = PackAnalyzer::analyze(dir / name);
        ASSERT_FALSE(plan->refusal) << name << ": " << plan->refusal->description();
        EXPECT_EQ(targets(*plan), (std::vector<std::string>{"Group/Song/song.ogg", "Group/Song/song.sm"})) << name;
        EXPECT_EQ(plan->entryCount, 5) << name;  // Songs, Group, Song and two files
    }
}

TEST(WholePack, PartialPack) {
    const PackPlanRef plan =
        analyzeEntries(test::songEntries("G", "Good") +
                       PackEntries{fileEntry("G/NoMusic/x.sm", test::chartSM()), fileEntry("G/NoMusic/cover.png", test::pngImage(10, 10)),
                                   fileEntry("G/NoMusic/readme.txt", "doc"), fileEntry("G/NoChart/song.ogg", test::oggMusic())});
    ASSERT_FALSE(plan->refusal);
    // A pack with at least one playable song is not refused for its bad ones. G/Good is kept, and
    // NoMusic and NoChart are counted as bad with a reason each, which makes the verdict
    // "partial".
    EXPECT_EQ(plan->verdict(), "partial");
    EXPECT_EQ(plan->groups[0].songsOK, 1);
    EXPECT_EQ(plan->groups[0].songsBad, 2);
    EXPECT_EQ(findSong(*plan, "G", "NoMusic")->reason, "no_music");
    EXPECT_EQ(findSong(*plan, "G", "NoChart")->reason, "no_chart");
    EXPECT_EQ(targets(*plan), (std::vector<std::string>{"G/Good/song.sm", "G/Good/song.ogg"}));
    // Members of an unplayable song stay out silently; its documents are listed.
    EXPECT_EQ(plan->skipped, (std::vector<std::string>{"G/NoMusic/readme.txt"}));
}

// ------------------------------------------------------------ refusals

struct Refusal {
    const char* name;
    PackEntries entries;
    Writer writer;
    // Code is the short fixed word for the kind of refusal; the message below it is the full
    // sentence, including the path it quotes.
    std::string code;
    std::string message;
};

// Sixteen folders and the file name make 17 components, one more than the 16 levels allowed, so
// the file name counts as a level too.
std::string deep17() {
    std::string path;
    for (int i = 0; i < 16; ++i) path += "d/";
    return path + "x.sm";
}

TEST(PackRefusals, EntryTestsInOrder) {
    const PackEntries song = test::songEntries("G", "S");
    // A folder has no content, so a stated size of 5 makes the entry invalid. The message quotes
    // the name without its trailing slash, as "G".
    PackEntry folder5 = folderEntry("G/");
    folder5.declaredSize = 5;
    PackEntries fiveBig;
    // Each file stays under the limit for one file, so only the total can refuse the pack: four
    // make 2,000,000,000 bytes and still fit, the fifth brings 2,500,000,000 and passes
    // 2,147,483,648.
    for (int i = 0; i < 5; ++i) fiveBig.push_back(sized(fileEntry("G/S/part" + std::to_string(i) + ".ogg", "x"), 500000000));

    // Rows that add a good song show that it does not rescue the pack. Backslashes become slashes
    // before the path is judged, so G\..\..\x.sm is refused and quoted as G/../../x.sm. Data that
    // is longer than stated (11 bytes for 10) and shorter (9 for 10) both count as a mismatch.
    // Names are duplicates when they agree after dropping Songs/, ignoring case and unifying
    // composed and decomposed accents; the message quotes both original paths in archive order.
    const Refusal cases[] = {
        {"parent", song + PackEntries{fileEntry("../x.sm", "a")}, Writer::zip, "unsafe_path", "Unsafe path in the archive: ../x.sm"},
        {"absolute", {fileEntry("/etc/passwd", "a")}, Writer::zip, "unsafe_path", "Unsafe path in the archive: /etc/passwd"},
        {"absolute rar", {fileEntry("/tmp/x.sm", "a")}, Writer::rar5, "unsafe_path", "Unsafe path in the archive: /tmp/x.sm"},
        {"backslashes", {fileEntry("G\\..\\..\\x.sm", "a")}, Writer::rar4, "unsafe_path", "Unsafe path in the archive: G/../../x.sm"},
        {"backslash root", {fileEntry("\\x.sm", "a")}, Writer::rar4, "unsafe_path", "Unsafe path in the archive: /x.sm"},
        {"empty component", {fileEntry("G//S/x.sm", "a")}, Writer::zip, "unsafe_path", "Unsafe path in the archive: G//S/x.sm"},
        {"dot", {fileEntry("G/./x.sm", "a")}, Writer::zip, "unsafe_path", "Unsafe path in the archive: G/./x.sm"},
        {"leading dot", {fileEntry("./G/S/x.sm", "a")}, Writer::rar5, "unsafe_path", "Unsafe path in the archive: ./G/S/x.sm"},
        {"too deep", {fileEntry(deep17(), "a")}, Writer::zip, "too_deep",
         "Folders are nested too deeply (more than 16 levels): " + deep17()},
        {"colon", {fileEntry("G/a:b/x.sm", "a")}, Writer::zip, "bad_name", "Unsupported character in a file name: G/a:b/x.sm"},
        // The path is judged before the entry's type.
        {"link with bad path", {test::symlinkEntry("../link", "x")}, Writer::zip, "unsafe_path", "Unsafe path in the archive: ../link"},
        {"symlink", song + PackEntries{test::symlinkEntry("G/S/other.ogg", "/etc/passwd")}, Writer::zip, "link",
         "Links and special files are not supported: G/S/other.ogg"},
        {"symlink 7z", {test::symlinkEntry("G/S/l", "x")}, Writer::sevenZip, "link", "Links and special files are not supported: G/S/l"},
        {"hard link", {fileEntry("G/S/a.ogg", "x"), kind("G/S/b.ogg", PackEntry::Kind::Hardlink, "G/S/a.ogg")}, Writer::rar5,
         "link", "Links and special files are not supported: G/S/b.ogg"},
        // A target name the locale cannot hold still makes the entry a link.
        {"hard link to an undecodable name", {fileEntry("G/S/a.ogg", "x"), kind("G/S/b.ogg", PackEntry::Kind::Hardlink, "G/S/\xFF.ogg")},
         Writer::rar5, "link", "Links and special files are not supported: G/S/b.ogg"},
        {"device", {kind("G/S/dev", PackEntry::Kind::CharDevice)}, Writer::zip, "link",
         "Links and special files are not supported: G/S/dev"},
        {"fifo", {kind("G/S/pipe", PackEntry::Kind::Fifo)}, Writer::rar4, "link", "Links and special files are not supported: G/S/pipe"},
        {"folder with size", {folder5}, Writer::rar4, "damaged", "Invalid folder entry: G"},
        {"declared too large", {sized(fileEntry("G/S/big.ogg", "x"), 600000000)}, Writer::rar4, "file_too_large",
         "A file is larger than 537 MB: G/S/big.ogg"},
        // Size limits apply to junk too, before it is skipped.
        {"junk too large", {sized(fileEntry("__MACOSX/G/big", "x"), 536870913)}, Writer::rar5, "file_too_large",
         "A file is larger than 537 MB: __MACOSX/G/big"},
        {"declared total", fiveBig, Writer::rar4, "total_too_large", "The pack unpacks to more than 2.1 GB."},
        {"size lies rar4", {sized(fileEntry("G/S/x.sm", "12345678901"), 10)}, Writer::rar4, "size_mismatch",
         "The pack's data does not match its list of files: G/S/x.sm"},
        {"size lies rar5", {sized(fileEntry("G/S/x.sm", "123456789"), 10)}, Writer::rar5, "size_mismatch",
         "The pack's data does not match its list of files: G/S/x.sm"},
        {"program", song + PackEntries{fileEntry("G/S/tool.exe", "MZ")}, Writer::zip, "blocked_file",
         "The pack contains a program or script, so it was not installed: G/S/tool.exe"},
        {"bundle", {fileEntry("G/Tool.app/Contents/MacOS/tool", "x")}, Writer::zip, "blocked_file",
         "The pack contains a program or script, so it was not installed: G/Tool.app/Contents/MacOS/tool"},
        {"songs prefix duplicate", {fileEntry("Songs/G/S/x.sm", "a"), fileEntry("G/S/x.sm", "b")}, Writer::zip, "duplicate_path",
         "Two files in the pack have the same name: Songs/G/S/x.sm and G/S/x.sm"},
        {"case duplicate", {fileEntry("G/S/Song.sm", "a"), fileEntry("g/s/song.SM", "b")}, Writer::zip, "duplicate_path",
         "Two files in the pack have the same name: G/S/Song.sm and g/s/song.SM"},
        {"NFC and NFD", {fileEntry("G/Caf\u00e9/x.sm", "a"), fileEntry("G/Cafe\u0301/x.sm", "b")}, Writer::rar5,
         "duplicate_path", "Two files in the pack have the same name: G/Caf\u00e9/x.sm and G/Cafe\u0301/x.sm"},
    };
    for (const Refusal& c : cases) {
        // The trace adds the case's name to every failure inside the loop body, since the line
        // number is the same for all rows.
        SCOPED_TRACE(c.name);
        const PackPlanRef plan = analyzeEntries(c.entries, c.writer);
        // This has to be an ASSERT, because the next lines dereference the refusal. It leaves the
        // whole test, so later rows do not run after such a failure.
        ASSERT_TRUE(plan->refusal);
        EXPECT_EQ(plan->refusal->code(), c.code);
        EXPECT_EQ(plan->refusal->message(), c.message);
        EXPECT_EQ(plan->verdict(), "refused");
        EXPECT_TRUE(plan->files.empty());
        EXPECT_TRUE(plan->sha256.empty());
        // The pack was opened before its entries were judged, so a refused plan still identifies
        // the file, although it lists nothing to install and has no checksum.
        EXPECT_TRUE(plan->identity.has_value());
    }
}

// A pack of 20,000 entries passes; one more is refused at the 20,001st
// entry when the archive is read entry by entry (a ZIP without a central
// directory), and before any entry is read when a ZIP's central directory
// or a 7z's header lists them all up front. Either way the plan names the
// format and counts the 20,001 entries at which the limit acts.
TEST(PackRefusals, TwentyThousandEntries) {
    // The song already supplies two entries, and using the current size as the number keeps the
    // names unique: f2 to f19999 fill the list up to exactly 20,000.
    PackEntries entries = test::songEntries("G", "S");
    while (entries.size() < 20000) entries.push_back(fileEntry("G/S/f" + std::to_string(entries.size()) + ".lrc", ""));
    PackEntries over = entries;
    over.push_back(fileEntry("G/S/last.lrc", ""));
    const struct {
        Writer writer;
        std::string format;
        // For the streamed ZIP the reports come at 200, 400 and so on up to 20,000, which makes
        // 100. The other two are refused from their listing, before the first report could be due.
        std::size_t reports;  // progress reports before the refusal
    } cases[] = {{Writer::sevenZip, "7z", 0}, {Writer::zipStream, "zip", 100}, {Writer::zip, "zip", 0}};
    for (const auto& c : cases) {
        // Both ZIP writers have the same extension, so the suffix is needed to tell their failures
        // apart.
        const std::string name = extensionOf(c.writer) + (c.writer == Writer::zipStream ? " streamed" : "");
        const PackPlanRef fits = analyzeEntries(entries, c.writer);
        EXPECT_FALSE(fits->refusal) << name << ": " << fits->refusal->description();
        EXPECT_EQ(fits->entryCount, 20000) << name;

        std::vector<std::int64_t> reports;
        test::TempDir dir;
        const PackPlanRef refused = PackAnalyzer::analyze(makePack(dir, over, c.writer), std::nullopt, nullptr,
                                                          [&](std::int64_t n) { reports.push_back(n); });
        ASSERT_TRUE(refused->refusal) << name;
        EXPECT_EQ(refused->refusal->code(), "too_many_entries") << name;
        EXPECT_EQ(refused->refusal->message(), "The pack has more than 20000 files and folders.") << name;
        EXPECT_EQ(refused->entryCount, 20001) << name;
        EXPECT_EQ(refused->format, c.format) << name;
        // Every 200 entries read, no final report after a refusal.
        ASSERT_EQ(reports.size(), c.reports) << name;
        // The guard is needed because front and back of an empty vector are undefined, and two of
        // the three cases expect no reports.
        if (!reports.empty()) {
            EXPECT_EQ(reports.front(), 200) << name;
            EXPECT_EQ(reports.back(), 20000) << name;
        }
    }
}

// Peak memory of `kelvane --analyze` on a pack, in KiB (GNU time's %M).
long peakKiB(const std::filesystem::path& pack, std::string* out = nullptr) {
    // A fresh home directory keeps the child process away from the settings and data of the user
    // who runs the tests.
    test::TempDir home;
    test::ProcessOptions options;
    options.environment["HOME"] = home.path().string();
    const auto result =
        test::run({"/usr/bin/time", "-f", "peak %M", KELVANE_BINARY, "--analyze", pack.string()}, options);
    if (out) *out = result.out;
    // The time command writes its line to standard error after the program has ended, so the last
    // "peak " is the right one even if the program printed something similar. Adding 5 skips that
    // word, and stol stops at the line end. A missing line gives -1, which callers have to rule
    // out.
    const auto at = result.err.rfind("peak ");
    return at == std::string::npos ? -1 : std::stol(result.err.substr(at + 5));
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's shadow memory and delayed frees raise the peak a good deal, so its builds get
// a bound of 1 GiB.
constexpr long memoryBoundKiB = 1024 * 1024;
#else
// 160 MiB is far below the roughly 515 MiB of the 540,000,000-byte entry, so a program that held a
// whole entry in memory would fail the test.
constexpr long memoryBoundKiB = 160 * 1024;
#endif

// Huge entries and zip bombs, one test each so that they can run side by side.
struct BombCase {
    // Also used as the end of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    PackEntries entries;
    Writer writer;
    std::string code;
    std::string message;
};

// Builds the list anew on each call. Tests refer to the cases by index, so the order must be the
// same every time.
std::vector<BombCase> bombCases() {
    const std::uint64_t bigEntry = 540000000;  // past 537 MB
    const std::string tooLarge = "A file is larger than 537 MB: G/S/big.ogg";
    PackEntries bomb;
    // Each entry is under the limit for one file. When the bytes are counted during unpacking, the
    // total limit of 2,147,483,648 is reached 147,483,648 bytes into the fifth entry.
    for (int i = 0; i < 5; ++i) bomb.push_back(zeros("G/S/z" + std::to_string(i) + ".ogg", 500000000));
    return {
        // No stated size: counted while unpacking.
        {"measured", {zeros("G/S/big.ogg", bigEntry)}, Writer::zipStream, "file_too_large", tooLarge},
        // A stated size that lies low: counting stops it all the same.
        {"lying", {sized(zeros("G/S/big.ogg", bigEntry), 1000)}, Writer::zip, "file_too_large", tooLarge},
        // Stated sizes: refused before anything is unpacked.
        {"bomb_stated", bomb, Writer::zip, "total_too_large", "The pack unpacks to more than 2.1 GB."},
        {"bomb_counted", bomb, Writer::zipStream, "total_too_large", "The pack unpacks to more than 2.1 GB."},
    };
}

// The parameter is an index into bombCases(), not the case itself. Range, the name function and
// the test body each call that function and have to agree on the result.
class HugeEntriesAndZipBombs : public ::testing::TestWithParam<std::size_t> {};

TEST_P(HugeEntriesAndZipBombs, RefusedWithinTheMemoryBound) {
    const BombCase c = bombCases().at(GetParam());
    test::TempDir dir;
    const auto path = makePack(dir, c.entries, c.writer, "p");
    // Shows that the archive really is small for what it unpacks to: 2,500,000,000 bytes in less
    // than 16 MiB is a ratio of about 149 or more. A high peak could then not be blamed on the
    // size of the pack file.
    EXPECT_LT(std::filesystem::file_size(path), 16u * 1024 * 1024);
    // Run as the command line does, to see its peak memory.
    std::string out;
    const long peak = peakKiB(path, &out);
    // Rules out the -1 that peakKiB returns when no measurement was found; without this line that
    // value would pass the upper bound.
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, memoryBoundKiB);
    // Checked before parsing, because parse throws on invalid text, while accept lets the failure
    // show what the program printed.
    ASSERT_TRUE(nlohmann::json::accept(out)) << out;
    const nlohmann::json plan = nlohmann::json::parse(out);
    EXPECT_EQ(plan["code"], c.code);
    EXPECT_EQ(plan["error"], c.message);
}

// The range excludes its end, so the indexes run from 0 to size minus 1, and a case added to
// bombCases() gets its own test without a change here.
INSTANTIATE_TEST_SUITE_P(PackRefusals, HugeEntriesAndZipBombs, ::testing::Range<std::size_t>(0, bombCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(bombCases().at(info.param).name);
                         });

// The size limits at their exact bounds: at the limit passes, one byte more
// is refused.
TEST(PackRefusals, SizeLimitsAtTheirBounds) {
    // 512 times 1,048,576 bytes, which the messages round to 537 MB in decimal units. Four files
    // of this size make exactly the 2 GiB limit for the whole pack.
    const std::uint64_t fileLimit = 536870912;
    const PackEntries song = test::songEntries("G", "S");
    struct Case {
        const char* name;
        PackEntries entries;
        Writer writer;
        std::string code;  // "" for a pack that passes
        std::int64_t total = 0;  // the plan's byte count when it passes
    };
    PackEntries fourAtLimit = song;
    for (int i = 0; i < 4; ++i) fourAtLimit.push_back(zeros("G/S/z" + std::to_string(i) + ".lrc", fileLimit));
    // Relies on songEntries holding exactly this chart and this music. If it gained another file,
    // the total below would miss 2,147,483,648 and the boundary cases would fail.
    const std::uint64_t songBytes = test::chartSM().size() + test::oggMusic().size();
    // The song's own bytes count too: shrink the last file to land on 2 GiB.
    fourAtLimit.back().zeroBytes -= songBytes;
    // Must be built after the last file was shrunk. It then holds 2,147,483,648 bytes plus the
    // single byte of one.lrc.
    const PackEntries fourAndOne = fourAtLimit + PackEntries{fileEntry("G/S/one.lrc", "1")};
    // The limit for one file is tried twice at one byte over: once as a stated size with a single
    // byte of data, once as real data in a streamed ZIP, where the bytes have to be counted. That
    // covers both ways to the same refusal.
    const Case cases[] = {
        {"one file at 512 MiB", song + PackEntries{zeros("G/S/big.lrc", fileLimit)}, Writer::zip, "",
         static_cast<std::int64_t>(fileLimit + songBytes)},
        {"one file stated one byte over", song + PackEntries{sized(fileEntry("G/S/big.lrc", "x"), fileLimit + 1)}, Writer::rar4,
         "file_too_large"},
        {"one file counted one byte over", song + PackEntries{zeros("G/S/big.lrc", fileLimit + 1)}, Writer::zipStream,
         "file_too_large"},
        {"all files at 2 GiB", fourAtLimit, Writer::zip, "", 2147483648LL},
        {"all files one byte over", fourAndOne, Writer::zip, "total_too_large"},
    };
    test::TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter gives each pack its own file name, b0, b1 and so on, because all of them
        // share one directory.
        const PackPlanRef plan = PackAnalyzer::analyze(makePack(dir, c.entries, c.writer, "b" + std::to_string(n++)));
        if (c.code.empty()) {
            EXPECT_FALSE(plan->refusal) << plan->refusal->description();
            EXPECT_EQ(plan->totalBytes, c.total);
        } else {
            ASSERT_TRUE(plan->refusal);
            EXPECT_EQ(plan->refusal->code(), c.code);
        }
    }
}

// ------------------------------------------------------------ entry scan

TEST(PackScan, SkippedFilesAndReasons) {
    const PackPlanRef plan = analyzeEntries(
        test::songEntries("G", "S") +
        PackEntries{fileEntry("__MACOSX/G/S/x.sm", "junk"), fileEntry("__MACOSX/setup.exe", "MZ"), fileEntry("G/._x.sm", "junk"),
                    fileEntry("G/.DS_Store", "junk"), fileEntry("G/S/script.sh", "#!/bin/sh"), fileEntry("G/S/.hidden.ogg", "x"),
                    fileEntry("G/S/bad.png", "not a png"), fileEntry("G/S/clip.mp4", "0123456789abcdef"),
                    fileEntry("G/S/huge.png", test::pngImage(9000, 10)), fileEntry("G/S/good.mp4", std::string("\0\0\0\x18" "ftypmp42", 12)),
                    fileEntry("root.ogg", "x"), fileEntry("G/stray.sm", "x"), fileEntry("songs/a.sm", "x")});
    ASSERT_FALSE(plan->refusal) << plan->refusal->description();
    EXPECT_EQ(plan->skipped,
              (std::vector<std::string>{"__MACOSX/G/S/x.sm", "__MACOSX/setup.exe", "G/._x.sm", "G/.DS_Store", "G/S/script.sh",
                                        "G/S/.hidden.ogg", "G/S/bad.png", "G/S/clip.mp4", "G/S/huge.png", "root.ogg",
                                        "G/stray.sm", "songs/a.sm"}));
    EXPECT_EQ(plan->skippedCount, 12);
    // A reason is recorded for the three files whose content was examined and found unfit. The
    // nine skipped for their name or place appear in the list without one.
    EXPECT_EQ(plan->skippedReasons, (std::map<std::string, std::string>{{"G/S/bad.png", "not a readable PNG image"},
                                                                        {"G/S/clip.mp4", "not an MP4 video"},
                                                                        {"G/S/huge.png", "image 9000 \u00d7 10 is too large"}}));
    EXPECT_EQ(targets(*plan), (std::vector<std::string>{"G/S/song.sm", "G/S/song.ogg", "G/S/good.mp4"}));
}

// Finder zips a folder with a custom icon as the icon file "Icon\r" and,
// under __MACOSX, its resource fork "._Icon\r": both are skipped as junk.
TEST(PackScan, FinderFolderIconFilesAreSkipped) {
    // The carriage return in these names must not get the pack refused for an unsupported
    // character, as the colon does in the refusal cases. The skipped list keeps the character as
    // it is.
    const PackPlanRef plan = analyzeEntries(test::songEntries("G", "S") +
                                            PackEntries{fileEntry("G/Icon\r", ""), fileEntry("__MACOSX/G/._Icon\r", "fork"),
                                                        fileEntry("__MACOSX/G/S/._song.sm", "fork")});
    ASSERT_FALSE(plan->refusal) << plan->refusal->description();
    EXPECT_EQ(plan->skipped, (std::vector<std::string>{"G/Icon\r", "__MACOSX/G/._Icon\r", "__MACOSX/G/S/._song.sm"}));
    EXPECT_EQ(targets(*plan), (std::vector<std::string>{"G/S/song.sm", "G/S/song.ogg"}));
}

// Real ZIPs whose names carry no UTF-8 flag: one as Japanese Windows
// writes it (code page 932, where 0x5C is the second byte of ソ, 表 and 十),
// one as a western DOS or Windows tool writes it (code page 437).
TEST(PackScan, RawNamesKeepTheirFoldersInEitherCodePage) {
    // Nothing tells the analysis which code page applies. In the first case 0x5C is also the ASCII
    // backslash, so splitting paths before decoding would cut the name 95 5C, which is one
    // character, in two. In the second, 0x82 stands for é, though in code page 932 it would begin
    // a two-byte character.
    const struct {
        std::string group, song1, song2;
        std::string groupText, song1Text, song2Text;
    } cases[] = {
        {"\x83\x5C\x83\x93\x83\x4F\x95\x5C", "\x95\x5C", "\x8F\x5C\x8E\x9A\x89\xCB \x83\x5C\x83\x8D",
         "\u30bd\u30f3\u30b0\u8868", "\u8868", "\u5341\u5b57\u67b6 \u30bd\u30ed"},
        {"Pok\x82mon M\x81ller", "\x8Epfel", "Caf\x82 Br\x81hl",
         "Pok\u00e9mon M\u00fcller", "\u00c4pfel", "Caf\u00e9 Br\u00fchl"},
    };
    for (const auto& c : cases) {
        const PackPlanRef plan = analyzeEntries(test::songEntries(c.group, c.song1) + test::songEntries(c.group, c.song2));
        ASSERT_FALSE(plan->refusal) << plan->refusal->description();
        // Two songs in one group show that the group's name was decoded the same way for all four
        // entries; a split or differing name would give a second group.
        ASSERT_EQ(plan->groups.size(), 1u);
        EXPECT_EQ(plan->groups[0].name, c.groupText);
        EXPECT_EQ(plan->groups[0].songsOK, 2);
        EXPECT_TRUE(findSong(*plan, c.groupText, c.song1Text)) << c.song1Text;
        EXPECT_TRUE(findSong(*plan, c.groupText, c.song2Text)) << c.song2Text;
        EXPECT_EQ(targets(*plan), (std::vector<std::string>{
                                      c.groupText + "/" + c.song1Text + "/song.sm", c.groupText + "/" + c.song1Text + "/song.ogg",
                                      c.groupText + "/" + c.song2Text + "/song.sm", c.groupText + "/" + c.song2Text + "/song.ogg"}));
    }
}

TEST(PackScan, SkippedListStopsAt400) {
    PackEntries entries = test::songEntries("G", "S");
    // The names s0 to s449 follow the archive order, so the last name kept shows which part of the
    // list survives: the first 400 entries, ending with s399. The count still goes on to 450.
    for (int i = 0; i < 450; ++i) entries.push_back(fileEntry("G/S/s" + std::to_string(i) + ".sh", "x"));
    const PackPlanRef plan = analyzeEntries(entries);
    EXPECT_EQ(plan->skippedCount, 450);
    ASSERT_EQ(plan->skipped.size(), 400u);
    EXPECT_EQ(plan->skipped.back(), "G/S/s399.sh");
}

TEST(PackScan, LargeChartIsMeasuredAndJudgedTooLarge) {
    // Twenty MiB of spaces after a valid chart leave its size as the only thing wrong with it.
    const std::string big = test::chartSM() + std::string(20 * 1048576, ' ');
    const PackPlanRef plan = analyzeEntries(test::songEntries("G", "Good") +
                                            PackEntries{fileEntry("G/Big/big.sm", big), fileEntry("G/Big/big.ogg", test::oggMusic())});
    ASSERT_FALSE(plan->refusal);
    EXPECT_EQ(findSong(*plan, "G", "Big")->reason, "chart_too_large");
    // The oversized chart counts in full, padding included, so it is read to its end although it
    // is not accepted. The total is both charts plus the same music twice.
    EXPECT_EQ(plan->totalBytes, static_cast<std::int64_t>(big.size() + test::chartSM().size() + 2 * test::oggMusic().size()));
}

TEST(PackScan, DocumentsBeyondTheLimits) {
    PackEntries entries = test::songEntries("G", "S");
    // The numbers run from 100 to 132, which makes 33 documents, one more than the plan holds.
    for (int i = 0; i < 33; ++i) entries.push_back(fileEntry("G/S/readme-" + std::to_string(100 + i) + ".txt", "doc"));
    const PackPlanRef many = analyzeEntries(entries);
    ASSERT_FALSE(many->refusal);
    EXPECT_EQ(many->documents.size(), 32u);
    EXPECT_TRUE(many->documentsIncomplete);
    // Two song files and 33 documents. The limit of 32 concerns what the plan shows, not what gets
    // installed.
    EXPECT_EQ(many->files.size(), 35u);  // all 33 are installed with the song

    // 65,537 bytes is one more than a document may have; the next pack shows that 65,536 is still
    // accepted. The README stays in the list with a note instead of its text, and the short
    // LICENSE after it is still read.
    const PackPlanRef big = analyzeEntries(test::songEntries("G", "S") +
                                           PackEntries{fileEntry("README", std::string(65537, 'r')), fileEntry("LICENSE", "MIT")});
    ASSERT_FALSE(big->refusal);
    ASSERT_EQ(big->documents.size(), 2u);
    EXPECT_EQ(big->documents[0], (DocumentInfo{"README", std::nullopt, "Not shown (too large or too many documents)."}));
    EXPECT_EQ(big->documents[1].text, "MIT");
    EXPECT_TRUE(big->documentsIncomplete);

    // 262,144 bytes in all: the fifth document of 65,536 bytes is not held.
    PackEntries budget = test::songEntries("G", "S");
    for (int i = 0; i < 5; ++i) budget.push_back(fileEntry("credits-" + std::to_string(i) + ".txt", std::string(65536, 'c')));
    const PackPlanRef spent = analyzeEntries(budget);
    // The fifth document is listed without text. Running out of the shared budget hides a
    // document's content, not its name.
    ASSERT_EQ(spent->documents.size(), 5u);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(spent->documents[i].text) << i;
    EXPECT_FALSE(spent->documents[4].text);
    EXPECT_TRUE(spent->documentsIncomplete);
}

TEST(PackScan, CancellationAndProgress) {
    test::TempDir dir;
    PackEntries entries = test::songEntries("G", "S");
    // With the two song files this makes 1,001 entries, deliberately not a multiple of 200, so the
    // final report differs from the regular ones.
    for (int i = 0; i < 999; ++i) entries.push_back(fileEntry("G/S/f" + std::to_string(i) + ".lrc", "x"));
    const auto path = makePack(dir, entries);

    CancelToken before;
    // Cancelled before the analysis starts, so the token has to be noticed without any progress
    // report having been made.
    before.cancel();
    const PackPlanRef stopped = PackAnalyzer::analyze(path, std::nullopt, &before);
    ASSERT_TRUE(stopped->refusal);
    EXPECT_EQ(stopped->refusal->code(), "cancelled");
    EXPECT_EQ(stopped->refusal->message(), "Cancelled. Nothing was changed.");

    CancelToken midway;
    std::vector<std::int64_t> reports;
    // The callback runs in the middle of the scan, so the token is already set when entry 401
    // would begin.
    const PackPlanRef half = PackAnalyzer::analyze(path, std::nullopt, &midway, [&](std::int64_t n) {
        reports.push_back(n);
        if (n == 400) midway.cancel();
    });
    ASSERT_TRUE(half->refusal);
    EXPECT_EQ(half->refusal->code(), "cancelled");
    // The token is tested at the start of the next entry.
    EXPECT_EQ(half->entryCount, 400);
    EXPECT_TRUE(half->files.empty());
    EXPECT_EQ(reports, (std::vector<std::int64_t>{200, 400}));

    CancelToken never;
    // The vector still holds the reports of the cancelled run and would otherwise spoil the
    // comparison below.
    reports.clear();
    const PackPlanRef whole = PackAnalyzer::analyze(path, std::nullopt, &never, [&](std::int64_t n) { reports.push_back(n); });
    EXPECT_FALSE(whole->refusal);
    EXPECT_EQ(reports, (std::vector<std::int64_t>{200, 400, 600, 800, 1000, 1001}));
}

TEST(PackScan, ChecksumDescribesTheFileThatWasRead) {
    // The pack is replaced under its name while it is being read: identity
    // and checksum both still describe the file that was opened.
    test::TempDir dir;
    PackEntries entries = test::songEntries("G", "S");
    // More than 200 entries are needed, since the replacement happens in the report at 200 and
    // must fall inside the scan.
    for (int i = 0; i < 400; ++i) entries.push_back(fileEntry("G/S/f" + std::to_string(i) + ".lrc", "x"));
    const auto path = makePack(dir, entries);
    // Written to the same directory so that the later rename stays on one file system, where it
    // replaces the name in a single step.
    const auto other = makePack(dir, test::songEntries("H", "T"), Writer::zip, "other");
    // Sum and status have to be taken before the analysis, because afterwards the path leads to
    // the other pack.
    const std::string original = PackDownloader::sha256(path);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    // A rename changes what the path refers to, while an open descriptor keeps the old file. The
    // result so depends on reading through the descriptor and not opening the path again.
    const PackPlanRef plan = PackAnalyzer::analyze(path, std::nullopt, nullptr, [&](std::int64_t n) {
        if (n == 200) std::filesystem::rename(other, path);
    });
    ASSERT_FALSE(plan->refusal) << plan->refusal->description();
    // Proves that the replacement took place. Without it, the next two checks would also pass if
    // the pack had never been touched.
    EXPECT_NE(PackDownloader::sha256(path), original);
    EXPECT_EQ(plan->sha256, original);
    EXPECT_EQ(plan->identity, FileIdentity::of(before));
}

TEST(PackScan, ChecksumOfThePackOpenedWhenItIsReplacedAtOnce) {
    // Replaced right after it was opened, before anything was read or
    // hashed: the plan still describes, and sums, the file that was opened.
    test::TempDir dir;
    const auto path = makePack(dir, test::songEntries("G", "S"));
    const auto other = makePack(dir, test::songEntries("H", "T"), Writer::zip, "other");
    const std::string original = PackDownloader::sha256(path);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    // Progress is left empty, and the last argument is the hook that runs once the pack is open.
    // No entry count is needed to reach it, so this small pack is enough.
    const PackPlanRef plan = PackAnalyzer::analyze(path, std::nullopt, nullptr, {},
                                                   [&] { std::filesystem::rename(other, path); });
    ASSERT_FALSE(plan->refusal) << plan->refusal->description();
    EXPECT_NE(PackDownloader::sha256(path), original);
    EXPECT_EQ(plan->sha256, original);
    EXPECT_EQ(plan->identity, FileIdentity::of(before));
    ASSERT_EQ(plan->groups.size(), 1u);
    // The replacement holds group H, so G shows that the entries too came from the file that was
    // opened, not just the sum and the identity.
    EXPECT_EQ(plan->groups[0].name, "G");
}

TEST(PackScan, RefusedPackHasNoChecksum) {
    // The pack is hashed while its entries are scanned; by the time the
    // analysis refuses it the hash has long finished, and is thrown away.
    struct Case {
        const char* name;
        PackEntries last;  // after 400 harmless files
        bool cancel;
        const char* code;
    };
    const Case cases[] = {
        {"refused by the scan", {fileEntry("G/S/tool.exe", "MZ")}, false, "blocked_file"},
        {"refused after the scan", {fileEntry("G/S/x.lua", "-"), fileEntry("G/S/map.tmx", "-")}, false, "minigame"},
        {"cancelled", {}, true, "cancelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        PackEntries entries = test::songEntries("G", "S");
        for (int i = 0; i < 400; ++i) entries.push_back(fileEntry("G/S/f" + std::to_string(i) + ".lrc", "x"));
        entries.insert(entries.end(), c.last.begin(), c.last.end());
        const auto path = makePack(dir, entries);
        CancelToken token;
        const PackPlanRef plan = PackAnalyzer::analyze(path, std::nullopt, &token, [&](std::int64_t n) {
            // The callback is also called at 400 and at the end of a complete scan; hashing and
            // cancelling once is enough.
            if (n != 200) return;
            // As much work as the analysis's own hash of this file.
            EXPECT_EQ(PackDownloader::sha256(path).size(), 64u);
            if (c.cancel) token.cancel();
        });
        ASSERT_TRUE(plan->refusal);
        EXPECT_EQ(plan->refusal->code(), c.code);
        // The sum was computed in every case, so an empty one shows that a refusal discards it
        // rather than that it came too late.
        EXPECT_TRUE(plan->sha256.empty());
        EXPECT_TRUE(plan->files.empty());
    }
}

// ------------------------------------------------------------ opening

TEST(PackOpening, FilesThatAreNoPacks) {
    test::TempDir dir;
    test::writeFile(dir / "song.pack", "x");
    std::filesystem::create_directory(dir / "folder.zip");
    // Opening a FIFO for reading normally blocks until a writer appears. No writer ever comes
    // here, so an analysis that waited for one would hang the test.
    ASSERT_EQ(::mkfifo((dir / "pipe.zip").c_str(), 0600), 0);
    // The link leads to a device that delivers zeros without end. The kind of file has to be
    // judged by what the link points to, before any reading starts.
    std::filesystem::create_symlink("/dev/zero", dir / "zero.zip");
    {
        // A sparse file just over 4 GiB.
        const auto huge = dir / "huge.zip";
        test::writeFile(huge, "");
        // One byte more than 2 to the power of 32. Growing an empty file this way leaves a hole,
        // so it takes next to no disk space.
        std::filesystem::resize_file(huge, 4294967297ULL);
        const auto edge = dir / "edge.zip";
        test::writeFile(edge, "");
        // Exactly 4 GiB passes the size check, which is why this file gets as far as being judged
        // by its content.
        std::filesystem::resize_file(edge, 4294967296ULL);
    }
    test::writeFile(dir / "secret.zip", "x");
    struct Case {
        std::string name;
        std::string code;
        std::string message;
    };
    const Case cases[] = {
        {"song.pack", "unsupported_format", "Choose a ZIP, SMZIP, RAR or 7z song pack."},
        {"missing.zip", "read_failed", "The pack cannot be opened: No such file or directory."},
        {"folder.zip", "unsupported_format", "This is not a file that can be checked."},
        {"pipe.zip", "unsupported_format", "This is not a file that can be checked."},
        {"zero.zip", "unsupported_format", "This is not a file that can be checked."},
        {"huge.zip", "archive_too_large", "The pack is larger than 4.3 GB."},
        // Exactly 4 GiB may be opened; its zeros are no archive.
        {"edge.zip", "damaged", "The file is damaged or is not a ZIP, SMZIP, RAR or 7z song pack."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PackPlanRef plan = PackAnalyzer::analyze(dir / c.name);
        ASSERT_TRUE(plan->refusal);
        EXPECT_EQ(plan->refusal->code(), c.code);
        EXPECT_EQ(plan->refusal->message(), c.message);
        // In none of these cases was an archive format recognised, not even for edge.zip, which
        // was opened and read, so the format stays empty and no entry is counted.
        EXPECT_EQ(plan->format, "");
        EXPECT_EQ(plan->entryCount, 0);
    }
    // Called directly, openPack throws for a file it does not accept; analyze reports the same
    // condition as a refusal in the plan.
    EXPECT_THROW(PackAnalyzer::openPack(dir / "pipe.zip"), KelvaneError);
}

TEST(PackOpening, DescriptorAndIdentity) {
    test::TempDir dir;
    // The upper-case extension shows that the check of the file name ignores case.
    const auto path = dir / "Pack.ZIP";
    test::writeZip(path, test::songEntries("G", "S"));
    // The binding keeps the descriptor's owner alive to the end of the test, so the raw number
    // from get() stays valid for the calls below.
    const auto [fd, identity] = PackAnalyzer::openPack(path);
    ASSERT_GE(fd.get(), 0);
    struct stat status {};
    ASSERT_EQ(::fstat(fd.get(), &status), 0);
    EXPECT_EQ(identity, FileIdentity::of(status));
    EXPECT_EQ(identity.size, static_cast<std::int64_t>(std::filesystem::file_size(path)));
    // With close-on-exec set, programs started later do not inherit the open pack.
    EXPECT_EQ(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    // The access mode is a small number inside the flags, not a single bit, and O_RDONLY is 0 on
    // Linux. It therefore has to be masked out and compared.
    EXPECT_EQ(::fcntl(fd.get(), F_GETFL) & O_ACCMODE, O_RDONLY);
}

TEST(PackOpening, UnreadableForTheUser) {
    // Root is needed to switch to another user, and the switch is needed because root may read a
    // file whatever its mode.
    KELVANE_SKIP_UNLESS_ROOT();
    test::TempDir dir;
    const auto path = dir / "locked.zip";
    // The file is then closed to everyone but its owner, while the directory is opened for
    // passage, so that the refusal comes from the pack's own mode and not from the folder above
    // it.
    test::writeZip(path, test::songEntries("G", "S"));
    ::chmod(path.c_str(), 0600);
    ::chmod(dir.path().c_str(), 0755);
    test::TempDir home;
    test::ProcessOptions options;
    options.environment["HOME"] = home.path().string();
    // Changes user and group to 65534 and drops root's extra groups, which could otherwise still
    // grant access.
    const auto result = test::run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", KELVANE_BINARY,
                                   "--analyze", path.string()},
                                  options);
    // A pack that cannot be opened ends the command with exit code 4, and the reason is printed on
    // standard output.
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_NE(result.out.find("The pack cannot be opened: Permission denied."), std::string::npos) << result.out;
}

// ------------------------------------------------------------ real archives

TEST(PackFixtures, EveryRealArchiveIsRefused) {
    struct Case {
        std::string file;
        std::string code;
        std::string message;
    };
    const std::string none = "No songs found. A song pack holds [Songs/]Group/Song/ folders with a step chart and music.";
    const std::string encrypted = "Encrypted (password-protected) packs are not supported.";
    const std::string link = "Links and special files are not supported: ";
    // Archives of plain files end in no_playable_songs, which shows that they were read to the end
    // and failed only for lack of songs. Encrypted packs are reported as such for encrypted data
    // and for encrypted headers, except the RAR 5 file with encrypted data, which surfaces as a
    // read error. The text in brackets varies with that error.
    const Case cases[] = {
        {"7z-encrypted-data.7z", "encrypted", encrypted},
        {"7z-encrypted-headers.7z", "encrypted", encrypted},
        {"7z-lzma2.7z", "no_playable_songs", none},
        {"7z-stored.7z", "no_playable_songs", none},
        {"7z-symlink.7z", "link", link + "symlinkfile"},
        {"rar4-compressed.rar", "link", link + "testlink"},
        {"rar4-encrypted-data.rar", "encrypted", encrypted},
        {"rar4-encrypted-headers.rar", "encrypted", encrypted},
        {"rar4-multivolume.part0001.rar", "damaged", "The pack is damaged or cannot be read (Bad RAR file data)."},
        {"rar4-symlink-and-dirs.rar", "link", link + "testlink"},
        {"rar4-unicode-names.rar", "link", link + "表だよ/ファイル"},
        {"rar5-compressed.rar", "no_playable_songs", none},
        {"rar5-encrypted-data.rar", "damaged",
         "The pack is damaged or cannot be read (Unsupported block header size (was 4, max is 2))."},
        {"rar5-encrypted-headers.rar", "encrypted", encrypted},
        {"rar5-hardlink.rar", "link", link + "hardlink.txt"},
        {"rar5-multiple-files.rar", "no_playable_songs", none},
        // The first volume of a split RAR 5 reads its entry as empty.
        {"rar5-multivolume.part01.rar", "size_mismatch",
         "The pack's data does not match its list of files: home/antek/temp/build/unrar5/libarchive/bin/bsdcat_test"},
        {"rar5-solid.rar", "no_playable_songs", none},
        {"rar5-stored.rar", "no_playable_songs", none},
        {"rar5-symlinks.rar", "link", link + "symlink.txt"},
        {"rar5-windows-attributes.rar", "no_playable_songs", none},
    };
    // Fixtures are analysed where they lie, without a copy.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const PackPlanRef plan = PackAnalyzer::analyze(test::fixture(c.file));
        ASSERT_TRUE(plan->refusal);
        EXPECT_EQ(plan->refusal->code(), c.code);
        EXPECT_EQ(plan->refusal->message(), c.message);
    }
}

}  // namespace

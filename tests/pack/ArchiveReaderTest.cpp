#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <lzma.h>
#include <zlib.h>

#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "core/CancelToken.h"
#include "pack/ArchiveReader.h"
#include "support/Packs.h"
#include "support/TestSupport.h"

namespace {

using test::PackEntries;
using test::PackEntry;

// An open descriptor on a file, closed at the end of the test.
struct OpenFile {
    // The descriptor is -1 when the file cannot be opened; nothing is thrown here, and the reader
    // receives that value.
    explicit OpenFile(const std::filesystem::path& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    // Declare an OpenFile before the reader that uses it: locals are destroyed in reverse order,
    // so the descriptor is closed after the reader is gone.
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
    int fd;
};

// Lists the headers without asking for entry data. A KelvaneError is not caught here and fails the
// calling test.
std::vector<ArchiveEntry> readAll(const std::filesystem::path& path) {
    OpenFile file(path);
    ArchiveReader reader(file.fd);
    std::vector<ArchiveEntry> entries;
    while (auto entry = reader.next()) entries.push_back(*entry);
    return entries;
}

// Walks through the headers as well as opening the archive, because some failures appear only in
// next(). Entry data is not read, so damage inside it does not show here.
KelvaneError openError(const std::filesystem::path& path) {
    OpenFile file(path);
    try {
        ArchiveReader reader(file.fd);
        while (reader.next()) {
        }
    } catch (const KelvaneError& error) {
        return error;
    }
    // Stands for "no failure": the code is "none" and the message is empty, so a test that expects
    // an error fails on the comparison.
    return KelvaneError("none", "");
}

TEST(ArchiveReaderMapError, Table) {
    // The rows fix the order of the checks and show that letter case does not matter: "Incorrect
    // PASSWORD" is encrypted, like the lower-case texts. Text that matches no known phrase goes in
    // parentheses after trimming, so "Bad header \t\r\n " gives "(Bad header)". " \n" trims to
    // nothing and the parentheses are left out.
    struct Case {
        std::string text;
        std::string code;
        std::string message;
    };
    const Case cases[] = {
        {"RAR encryption support unavailable.", "encrypted", "Encrypted (password-protected) packs are not supported."},
        {"The archive header is encrypted, but currently not supported", "encrypted",
         "Encrypted (password-protected) packs are not supported."},
        {"Passphrase required for this entry", "encrypted", "Encrypted (password-protected) packs are not supported."},
        {"Incorrect PASSWORD", "encrypted", "Encrypted (password-protected) packs are not supported."},
        {"UNRECOGNIZED ARCHIVE FORMAT", "damaged", "The file is damaged or is not a ZIP, SMZIP, RAR or 7z song pack."},
        {"Unrecognized archive format", "damaged", "The file is damaged or is not a ZIP, SMZIP, RAR or 7z song pack."},
        {"This is a multivolume archive", "damaged", "Split (multi-part) archives are not supported."},
        {"Multi-volume archives are not supported", "damaged", "Split (multi-part) archives are not supported."},
        {"Split archive", "damaged", "Split (multi-part) archives are not supported."},
        // An encryption word wins over the format text.
        {"Unrecognized archive format (encrypted)", "encrypted", "Encrypted (password-protected) packs are not supported."},
        {"Truncated input file (needed 5 bytes)", "damaged",
         "The pack is damaged or cannot be read (Truncated input file (needed 5 bytes))."},
        {"", "damaged", "The pack is damaged or cannot be read."},
        // libarchive ends some texts with a line feed; trailing white space
        // never shows inside the sentence.
        {"ZIP uncompressed data is wrong size (read 11, expected 10)\n", "damaged",
         "The pack is damaged or cannot be read (ZIP uncompressed data is wrong size (read 11, expected 10))."},
        {"Bad header \t\r\n ", "damaged", "The pack is damaged or cannot be read (Bad header)."},
        {" \n", "damaged", "The pack is damaged or cannot be read."},
    };
    for (const Case& c : cases) {
        const KelvaneError error = ArchiveReader::mapError(c.text);
        EXPECT_EQ(error.code(), c.code) << c.text;
        EXPECT_EQ(error.message(), c.message) << c.text;
        EXPECT_FALSE(error.url.has_value());
    }
}

TEST(ArchiveReaderForeign, RecognisedFromTheirFirstBytes) {
    test::TempDir dir;
    struct Case {
        std::string bytes;
        std::string phrase;  // empty: not recognised as foreign
    };
    // The tar mark starts at offset 257 and is five bytes long, so it ends at 257 + 5 = 262. A
    // file of 261 bytes has room for "usta" only.
    std::string tar261(261, '\0'), tar262(262, '\0');
    tar261.replace(257, 4, "usta");
    tar262.replace(257, 5, "ustar");
    std::string tarShort(261, '\0');
    tarShort.replace(257, 4, "usta");
    // Rows built with an explicit length keep their zero bytes, which a conversion from a plain
    // literal would cut off at the first one.
    const Case cases[] = {
        {std::string("\x1F\x8B\x08\x00", 4), "a gzip file"},
        {"BZh91AY", "a bzip2 file"},
        {std::string("\xFD\x37\x7A\x58\x5A\x00\x00", 7), "an xz file"},
        {std::string("\x28\xB5\x2F\xFD\x00", 5), "a zstd file"},
        {tar262, "a tar archive"},
        {"070707000000", "a cpio archive"},
        {"070701000000", "a cpio archive"},
        {"MSCF\0\0\0\0", "a cabinet file"},
        {"xar!\0\x1C", "a xar package"},
        {"koly\0\0\0\x04", "a disk image"},
        // "ustar" needs 262 bytes; 261 are not a tar archive.
        {tar261, ""},
        // A magic that does not fit in the file is no match.
        {std::string("\xFD\x37\x7A", 3), ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Every file is named .zip, so only the bytes can tell the reader what it is. The counter
        // gives each row its own file.
        const auto path = dir / ("f" + std::to_string(n++) + ".zip");
        test::writeFile(path, c.bytes);
        const KelvaneError error = openError(path);
        if (c.phrase.empty()) {
            // These rows may fail with some other code or not at all; they must only not be called
            // a foreign format. The number printed is one higher than the one in the file name,
            // because n has already moved on.
            EXPECT_NE(error.code(), "unsupported_format") << n;
        } else {
            EXPECT_EQ(error.code(), "unsupported_format") << c.phrase;
            EXPECT_EQ(error.message(), "This file is " + c.phrase + ", not a ZIP, SMZIP, RAR or 7z song pack.");
        }
    }
}

TEST(ArchiveReaderForeign, RealGzipFileNamedZip) {
    test::TempDir dir;
    test::writeFile(dir / "song.txt", "hello");
    const auto gz = dir / "pack.zip";
    // The redirection needs a shell, and the quotes keep the paths whole if they contain spaces.
    ASSERT_EQ(test::run({"/bin/sh", "-c", "gzip -c '" + (dir / "song.txt").string() + "' > '" + gz.string() + "'"}).exitCode, 0);
    const KelvaneError error = openError(gz);
    EXPECT_EQ(error.code(), "unsupported_format");
    EXPECT_EQ(error.message(), "This file is a gzip file, not a ZIP, SMZIP, RAR or 7z song pack.");
}

TEST(ArchiveReaderOpen, EmptyAndGarbageFilesAreDamaged) {
    test::TempDir dir;
    test::writeFile(dir / "empty.zip", "");
    test::writeFile(dir / "junk.zip", std::string(1000, 'x'));
    for (const char* name : {"empty.zip", "junk.zip"}) {
        const KelvaneError error = openError(dir / name);
        EXPECT_EQ(error.code(), "damaged") << name;
        EXPECT_EQ(error.message(), "The file is damaged or is not a ZIP, SMZIP, RAR or 7z song pack.") << name;
    }
}

TEST(ArchiveReaderOpen, DescriptorThatCannotSeekIsDamaged) {
    // Nothing is written and the write end stays open, so a plain read would block for good. The
    // constructor has to refuse the descriptor before it tries one.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    try {
        ArchiveReader reader(pipeEnds[0]);
        ADD_FAILURE() << "a pipe was accepted";
    } catch (const KelvaneError& error) {
        EXPECT_EQ(error.code(), "damaged");
        EXPECT_EQ(error.message(), "The pack cannot be read.");
    }
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

// Names, kinds and sizes as every format reports them.
class ArchiveReaderFormats : public ::testing::TestWithParam<std::string> {};

TEST_P(ArchiveReaderFormats, EntriesDescribedAlike) {
    test::TempDir dir;
    const std::string kind = GetParam();
    // Both RAR kinds share the ending .rar; the last argument of writePack() tells them apart.
    const auto path = dir / ("pack" + std::string(kind == "7z" ? ".7z" : kind == "zip" ? ".zip" : ".rar"));
    PackEntries entries = {
        test::folderEntry("Group/"),
        test::fileEntry("Group/Song/song.sm", "chart"),
        test::fileEntry("Group/Zażółć/utwór.ogg", "0123456789"),
        test::symlinkEntry("Group/link.ogg", "Song/song.sm"),
    };
    test::writePack(path, entries, kind == "rar5");
    const auto got = readAll(path);
    ASSERT_EQ(got.size(), entries.size());
    // The 7-Zip format stores empty entries (folders, links) after the files.
    std::map<std::string, ArchiveEntry> byPath;
    for (std::size_t i = 0; i < got.size(); ++i) {
        // The index counts entries in the order in which they are read, starting at 0, whatever
        // the order in which they were written.
        EXPECT_EQ(got[i].index, static_cast<std::int64_t>(i));
        EXPECT_FALSE(got[i].encrypted);
        byPath[got[i].path] = got[i];
    }
    // Four keys from four entries means that no two paths were equal. Looking up a missing path in
    // the map would create a blank entry, which the checks below would then report.
    ASSERT_EQ(byPath.size(), 4u);
    // The folder was written as "Group/" and is listed without its trailing slash.
    const ArchiveEntry& folder = byPath["Group"];
    EXPECT_TRUE(folder.isDirectory);
    EXPECT_FALSE(folder.isRegular);
    EXPECT_FALSE(folder.isSpecial);
    const ArchiveEntry& chart = byPath["Group/Song/song.sm"];
    EXPECT_TRUE(chart.isRegular);
    EXPECT_FALSE(chart.isSpecial);
    EXPECT_EQ(chart.declaredSize, 5);
    EXPECT_EQ(byPath["Group/Zażółć/utwór.ogg"].declaredSize, 10);
    const ArchiveEntry& link = byPath["Group/link.ogg"];
    EXPECT_TRUE(link.isSpecial);
    EXPECT_FALSE(link.isRegular);

    OpenFile file(path);
    ArchiveReader reader(file.fd);
    // The format name is asked for after the first header has been read.
    ASSERT_TRUE(reader.next());
    const std::string expected = kind == "zip" ? "zip" : kind == "7z" ? "7z" : kind == "rar" ? "rar" : "rar5";
    EXPECT_EQ(reader.formatName(), expected);
}

// Runs the test once for each name; the name picks the writer and the expected format.
INSTANTIATE_TEST_SUITE_P(All, ArchiveReaderFormats, ::testing::Values("zip", "7z", "rar", "rar5"));

TEST(ArchiveReaderNames, SlashesBackslashesAndCodePage437) {
    test::TempDir dir;
    const auto path = dir / "names.rar";
    // The entries and their order matter below, because the results are checked by position. The
    // last name holds the bytes 82 A0 94: the first two form a code page 932 character, but 94
    // cannot be followed by ".", so the name as a whole is not code page 932.
    test::writeRar4(path, {
                              test::fileEntry("Group\\Song\\song.sm", "x"),
                              test::folderEntry("a//"),
                              test::fileEntry("/", ""),
                              test::fileEntry("G/empty/", ""),
                              test::fileEntry("G/ten/", "0123456789"),
                              test::fileEntry(std::string("G/\x82\xA0\x94.txt"), "raw"),
                          });
    const auto got = readAll(path);
    ASSERT_EQ(got.size(), 6u);
    // Backslashes in the stored name come back as slashes.
    EXPECT_EQ(got[0].path, "Group/Song/song.sm");
    EXPECT_EQ(got[1].path, "a");
    EXPECT_TRUE(got[1].isDirectory);
    // A name that is nothing but a slash keeps it; stripping it would leave an empty path.
    EXPECT_EQ(got[2].path, "/");
    EXPECT_TRUE(got[2].isDirectory);
    // A regular-file entry ending in "/": a folder when it states no data,
    // a file otherwise.
    EXPECT_EQ(got[3].path, "G/empty");
    EXPECT_TRUE(got[3].isDirectory);
    EXPECT_FALSE(got[3].isRegular);
    // The name ends in a slash like the one before it, but ten bytes of data make it a file, and
    // the slash is dropped all the same.
    EXPECT_EQ(got[4].path, "G/ten");
    EXPECT_FALSE(got[4].isDirectory);
    EXPECT_TRUE(got[4].isRegular);
    // Not UTF-8 anywhere: code page 437.
    EXPECT_EQ(got[5].path, "G/\u00e9\u00e1\u00f6.txt");
}

TEST(ArchiveReaderNames, CodePage437Decoder) {
    // ASCII is the same in both encodings, so it passes through unchanged; bytes from 0x80 up
    // become UTF-8 characters of several bytes.
    EXPECT_EQ(ArchiveReader::decodeCp437("abc"), "abc");
    EXPECT_EQ(ArchiveReader::decodeCp437("\x80\x81\xE1\xFE"), "\u00c7\u00fc\u00df\u25a0");
}

TEST(ArchiveReaderNames, RawZipNameIsCodePage437) {
    test::TempDir dir;
    const auto path = dir / "raw.zip";
    test::writeZip(path, {test::fileEntry(std::string("G/S/caf\x82.txt"), "x")});
    const auto got = readAll(path);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].path, "G/S/caf\u00e9.txt");
}

// Which code page a raw name (no UTF-8 flag, not valid UTF-8) is read in.
TEST(ArchiveReaderNames, RawNameCodePageRule) {
    // Being well-formed code page 932 is not enough; the name must also look Japanese. Both 83 41
    // and 83 5C are single katakana there, yet "A\x83\x41" is read as "âA" while "01 \x83\x5C.ogg"
    // becomes "01 ソ.ogg". When changing the rule, run all rows: one that admits more Japanese
    // names easily takes Western ones with it.
    const struct {
        std::string raw;
        std::string text;
    } cases[] = {
        // Japanese Windows (code page 932). 0x5C is the second byte of
        // ソ, 表 and 十 and never a separator there.
        {"\x83\x5C\x83\x93\x83\x4F\x8F\x57", "\u30bd\u30f3\u30b0\u96c6"},  // ソング集: kana
        {"\x95\x5C", "\u8868"},                                          // 表 alone: 0x5C second byte
        {"\x8F\x5C\x8E\x9A\x89\xCB", "\u5341\u5b57\u67b6"},              // 十字架
        {"\x92\x6E\x90\x7D", "\u5730\u56f3"},                            // 地図: two ideographs in a row
        {"A\x82\xCC B", "A\u306e B"},                                     // の: a second byte that is not ASCII
        {"01 \x83\x5C.ogg", "01 \u30bd.ogg"},
        {"G\\\x95\x5C\\song.sm", "G\\\u8868\\song.sm"},                  // lone 0x5C stays a backslash
        // Western DOS and Windows tools (code page 437): é, ü and Ä before
        // a letter also make well-formed code page 932, but no Japanese.
        {"Pok\x82mon", "Pok\u00e9mon"},
        {"M\x81ller", "M\u00fcller"},
        {"\x8Epfel", "\u00c4pfel"},
        {"ch\x83teau", "ch\u00e2teau"},  // â + t would be a lone katakana
        {"A\x83\x41", "A\u00e2A"},       // a lone katakana with an ASCII second byte
        {"Caf\x82 M\x81ller \x8Epfel", "Caf\u00e9 M\u00fcller \u00c4pfel"},
        {"caf\x82", "caf\u00e9"},                       // a lead byte at the end
        {"\x82\xA0\x94.txt", "\u00e9\u00e1\u00f6.txt"},  // あ then a lone lead byte
        {"\x83\x5C\x80", "\u00e2\\\u00c7"},             // 0x80 is no code page 932 byte
        {"Stra\xE1" "e", "Stra\u00dfe"},
        // Valid UTF-8 is read as it is.
        {"\u30bd\u30f3\u30b0", "\u30bd\u30f3\u30b0"},
    };
    // PrintToString() escapes the raw bytes, so a failing name stays readable in the test output.
    for (const auto& c : cases) EXPECT_EQ(ArchiveReader::decodeRawName(c.raw), c.text) << ::testing::PrintToString(c.raw);
}

// libarchive's own error text reaches the user without its line feed.
TEST(ArchiveReaderData, LibarchiveErrorShowsWithoutItsLineFeed) {
    test::TempDir dir;
    const auto path = dir / "wrong.zip";
    PackEntry lying = test::fileEntry("G/S/a.txt", "01234567890");
    // The entry holds eleven bytes but states ten, which gives the "read 11, expected 10" error.
    lying.declaredSize = 10;
    test::writeZip(path, {lying});
    OpenFile file(path);
    ArchiveReader reader(file.fd);
    ASSERT_TRUE(reader.next());
    try {
        // The limit of 100 is far above the real size, so the failure has to come from the size
        // mismatch and not from the limit.
        reader.measure(100, "too_large", "x");
        ADD_FAILURE() << "the wrong size was not noticed";
    } catch (const KelvaneError& error) {
        EXPECT_EQ(error.code(), "damaged");
        // The library text lands inside parentheses, so a line feed kept from it would stand just
        // before the closing one, in the middle of the message.
        EXPECT_EQ(error.message().find('\n'), std::string::npos) << error.message();
        EXPECT_TRUE(error.message().ends_with(").")) << error.message();
    }
}

// Parts of real split archives made by zip -s and 7-Zip's -v, and a 7z cut
// short like a first volume, are named as split, not as damaged.
TEST(ArchiveReaderSplit, RealSplitArchivesAreNamedSplit) {
    test::TempDir dir;
    const auto tree = dir / "tree";
    std::filesystem::create_directories(tree / "G" / "S");
    // The noise must stay larger than one 100k part after compression, or the tools would have
    // nothing to split. A fixed seed gives the same bytes on each run.
    std::string noise(300000, '\0');
    std::uint32_t x = 12345;
    // The top byte of each 32-bit step is taken, because the low bits of such a generator repeat
    // after short periods. The unsigned product wraps, which is well defined.
    for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);  // incompressible
    test::writeFile(tree / "G" / "S" / "song.ogg", noise);
    test::writeFile(tree / "G" / "S" / "song.sm", test::chartSM());
    test::ProcessOptions inTree;
    // The tools run inside the tree so that stored names start at "G" and not with the temporary
    // path.
    inTree.workingDirectory = tree;
    ASSERT_EQ(test::run({"/usr/bin/zip", "-qr", "-s", "100k", (dir / "split.zip").string(), "G"}, inTree).exitCode, 0);
    ASSERT_EQ(test::run({"/usr/bin/zip", "-qr", (dir / "whole.zip").string(), "G"}, inTree).exitCode, 0);
    ASSERT_EQ(test::run({"/usr/bin/7zz", "a", "-bd", "-y", "-v100k", (dir / "split.7z").string(), "G"}, inTree).exitCode, 0);
    ASSERT_EQ(test::run({"/usr/bin/7zz", "a", "-bd", "-y", (dir / "whole.7z").string(), "G"}, inTree).exitCode, 0);
    // zip names its first part .z01 and gives the last one the .zip ending. The copy puts the
    // first part under a .zip name too, so both ends of the set are tested.
    std::filesystem::copy_file(dir / "split.z01", dir / "first-part.zip");
    std::filesystem::copy_file(dir / "split.7z.001", dir / "first-volume.7z");
    const std::string whole7z = test::readFile(dir / "whole.7z");
    // A 7z file keeps its directory at the end and notes the position at the start. Half a file
    // therefore points past its own end, just as a first volume does.
    test::writeFile(dir / "cut.7z", whole7z.substr(0, whole7z.size() / 2));

    for (const char* name : {"split.zip", "first-part.zip", "first-volume.7z", "cut.7z"}) {
        const KelvaneError error = openError(dir / name);
        EXPECT_EQ(error.code(), "damaged") << name;
        EXPECT_EQ(error.message(), "Split (multi-part) archives are not supported.") << name;
    }
    // The same tree unsplit must still open: two folders, G and G/S, and two files make four
    // entries.
    for (const char* name : {"whole.zip", "whole.7z"}) EXPECT_EQ(readAll(dir / name).size(), 4u) << name;
}

// A ZIP end record that names another disk, behind a comment or not; one
// that names disk 0 is an ordinary archive. The record that counts is the
// one libarchive takes: the last signature with room for a record after it,
// also when it lies inside the comment of another.
TEST(ArchiveReaderSplit, ZipEndRecordNamingAnotherDisk) {
    test::TempDir dir;
    const auto plain = dir / "plain.zip";
    test::writeZip(plain, {test::fileEntry("G/S/a.txt", "x")});
    const std::string bytes = test::readFile(plain);
    ASSERT_GE(bytes.size(), 22u);
    const std::size_t end = bytes.size() - 22;
    ASSERT_EQ(bytes.substr(end, 4), std::string("PK\x05\x06", 4));
    auto patched = [&](std::size_t field, char disk, const std::string& comment) {
        std::string copy = bytes;
        copy[end + field] = disk;
        copy[end + 20] = static_cast<char>(comment.size());
        return copy + comment;
    };
    const struct {
        std::string bytes;
        bool split;
    } cases[] = {
        {patched(4, 1, ""), true},     // this disk
        {patched(6, 2, ""), true},     // disk where the directory starts
        {patched(4, 1, "a comment PK\x05\x06 inside"), true},
        {patched(4, 0, "a comment"), false},
        // Naming another disk, with a comment that holds a whole record of
        // disk 0 (whose own comment length does not reach the end):
        // libarchive reads the directory as that one declares it.
        {patched(4, 1, bytes.substr(end) + "after"), false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const auto path = dir / ("case" + std::to_string(n++) + ".zip");
        test::writeFile(path, c.bytes);
        const KelvaneError error = openError(path);
        if (c.split)
            EXPECT_EQ(error.message(), "Split (multi-part) archives are not supported.") << n;
        else
            EXPECT_EQ(error.code(), "none") << n << " " << error.message();
    }
}

void le16(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 2; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
}
void le32(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
}
void le64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
}
std::uint64_t readLE(const std::string& bytes, std::size_t at, int size) {
    std::uint64_t v = 0;
    for (int i = size; i > 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i) - 1]);
    return v;
}

// How a ZIP's central directory is repeated and what its end records say.
struct RepeatedDirectory {
    // How often the four records are listed, and how many more copies of
    // the first record follow.
    int copies = 1;
    int extra = 0;
    // What the end record declares: entries, and the directory's size
    // (nothing: its true size).
    std::uint64_t entries = 4;
    std::optional<std::uint64_t> size;
    // The directory's offset the end record declares (nothing: its true
    // offset), or the end record's own offset.
    std::optional<std::uint64_t> offset;
    bool offsetNamesEndRecord = false;
    // A ZIP64 end record and locator, with the entries and size they
    // declare; the record's signature can be left out.
    std::optional<std::uint64_t> entries64;
    std::optional<std::uint64_t> size64;
    bool signature64 = true;
    // Bytes put in front of the archive, its offsets left as they were:
    // the given ones, then "x" up to prefix bytes.
    std::size_t prefix = 0;
    std::string prefixBytes;
};

// A ZIP of one song's four files whose central directory lists their
// records over and over, every copy pointing at the same four local
// headers: the directory bomb of a few records made large.
std::string repeatedDirectoryZip(const test::TempDir& dir, const RepeatedDirectory& shape) {
    const auto plain = dir / "plain.zip";
    test::writeZip(plain, test::songEntries("G", "S") + PackEntries{test::fileEntry("G/S/a.lrc", "a"),
                                                                     test::fileEntry("G/S/b.lrc", "b")});
    const std::string bytes = test::readFile(plain);
    const std::size_t end = bytes.size() - 22;
    const std::size_t size = readLE(bytes, end + 12, 4);
    const std::size_t offset = readLE(bytes, end + 16, 4);
    const std::string records = bytes.substr(offset, size);
    const std::string first =
        records.substr(0, 46 + readLE(records, 28, 2) + readLE(records, 30, 2) + readLE(records, 32, 2));

    std::string out = shape.prefixBytes + std::string(shape.prefix - std::min(shape.prefix, shape.prefixBytes.size()), 'x');
    const std::size_t prefix = out.size();
    out += bytes.substr(0, offset);
    for (int i = 0; i < shape.copies; ++i) out += records;
    for (int i = 0; i < shape.extra; ++i) out += first;
    const std::uint64_t listed = out.size() - prefix - offset;
    if (shape.entries64) {
        const std::size_t at = out.size() - prefix;
        out += shape.signature64 ? std::string("PK\x06\x06", 4) : std::string(4, '\0');
        le64(out, 44);
        le16(out, 45);
        le16(out, 45);
        le32(out, 0);
        le32(out, 0);
        le64(out, *shape.entries64);
        le64(out, *shape.entries64);
        le64(out, shape.size64.value_or(listed));
        le64(out, offset);
        out += std::string("PK\x06\x07", 4);
        le32(out, 0);
        le64(out, at);
        le32(out, 1);
    }
    out += std::string("PK\x05\x06", 4);
    le16(out, 0);
    le16(out, 0);
    le16(out, shape.entries);
    le16(out, shape.entries);
    le32(out, shape.size.value_or(listed));
    le32(out, shape.offsetNamesEndRecord ? out.size() - 12 - prefix : shape.offset.value_or(offset));
    le16(out, 0);
    return out;
}

// libarchive reads a ZIP's whole central directory when it opens it and
// keeps a record for each entry listed, even where every one points at the
// same few files, which it then hands out once each. A directory listing
// more than 20,000 records, or declaring more entries or more bytes than
// 20,000 records can take, is refused before libarchive reads it.
TEST(ArchiveReaderDirectory, ListedAndDeclaredEntriesWithinTheLimit) {
    constexpr std::uint64_t largestDirectory = 20000ull * (46 + 3 * 65535);
    const struct {
        const char* name;
        RepeatedDirectory shape;
        bool refused;
    } cases[] = {
        {"four records", {}, false},
        {"declares 20,000", {.entries = 20000}, false},
        {"declares 20,001", {.entries = 20001}, true},
        {"lists 20,000", {.copies = 5000}, false},
        {"lists 20,001, declares 4", {.copies = 5000, .extra = 1}, true},
        {"lists 20,001 behind bytes put in front", {.copies = 5000, .extra = 1, .prefix = 1000}, true},
        {"lists 20,001, declares a size of 0", {.copies = 5000, .extra = 1, .size = 0}, true},
        {"ZIP64 declares 4", {.entries = 0xFFFF, .entries64 = 4}, false},
        {"ZIP64 declares 20,001", {.entries = 0xFFFF, .entries64 = 20001}, true},
        {"ZIP64 declares the largest size", {.size = 0xFFFFFFFF, .entries64 = 4, .size64 = largestDirectory}, false},
        {"ZIP64 declares a byte more", {.size = 0xFFFFFFFF, .entries64 = 4, .size64 = largestDirectory + 1}, true},
        {"ZIP64 lists 20,001", {.copies = 5000, .extra = 1, .entries = 0xFFFF, .entries64 = 4}, true},
        // The directory's other starts: where the ZIP64 end record says
        // (its 32-bit fields all ones, as ZIP64 writers set them), and as
        // far before the end record as the directory's size.
        {"ZIP64, every 32-bit field all ones, lists 20,001",
         {.copies = 5000, .extra = 1, .entries = 0xFFFF, .size = 0xFFFFFFFF, .offset = 0xFFFFFFFF, .entries64 = 4}, true},
        {"ZIP64, every 32-bit field all ones, lists 20,000",
         {.copies = 5000, .entries = 0xFFFF, .size = 0xFFFFFFFF, .offset = 0xFFFFFFFF, .entries64 = 4}, false},
        {"end record's offset names itself, lists 20,001", {.copies = 5000, .extra = 1, .offsetNamesEndRecord = true}, true},
        // libarchive follows the locator to a ZIP64 end record without its
        // signature.
        {"ZIP64 record without its signature, lists 20,001",
         {.copies = 5000, .extra = 1, .entries = 0xFFFF, .size = 0xFFFFFFFF, .offset = 0xFFFFFFFF, .entries64 = 4,
          .signature64 = false},
         true},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        const auto path = dir / "bomb.zip";
        test::writeFile(path, repeatedDirectoryZip(dir, c.shape));
        const KelvaneError error = openError(path);
        if (c.refused) {
            EXPECT_EQ(error.code(), "too_many_entries") << c.name;
            EXPECT_EQ(error.message(), "The pack has more than 20000 files and folders.") << c.name;
        } else {
            EXPECT_EQ(error.code(), "none") << c.name << ": " << error.message();
            EXPECT_EQ(readAll(path).size(), 4u) << c.name;
        }
    }
}

std::uint32_t crcOf(const std::string& bytes) {
    return lzma_crc32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0);
}

// The first bytes of every 7z start header: the signature and the format
// version 0.4.
const std::string sevenZipOpening("7z\xbc\xaf\x27\x1c\x00\x04", 8);

// A 7z start header naming a header of size bytes at offset after it, with
// the header's checksum; its own checksum wrong when crcHolds is false.
std::string startHeader(std::uint64_t offset, std::uint64_t size, std::uint32_t headerCrc, bool crcHolds = true) {
    std::string rest;
    le64(rest, offset);
    le64(rest, size);
    le32(rest, headerCrc);
    std::string out = sevenZipOpening;
    le32(out, crcOf(rest) ^ (crcHolds ? 0u : 1u));
    return out + rest;
}

// libarchive reads a pack in one format only, the one its guard identified
// and walked: a file that begins as one format and ends as another is read
// in the first, so a ZIP directory behind a RAR signature is never read.
TEST(ArchiveReaderDirectory, ReadInTheOneFormatIdentified) {
    test::TempDir dir;
    const std::string rar(std::string("Rar!\x1a\x07\x00", 7));
    const std::string zip = test::readFile([&] {
        const auto path = dir / "plain.zip";
        test::writeZip(path, test::songEntries("G", "S"));
        return path;
    }());
    const std::string sevenZipPack = test::readFile([&] {
        const auto path = dir / "plain.7z";
        test::write7z(path, test::songEntries("G", "S"));
        return path;
    }());
    const struct {
        const char* name;
        std::string bytes;
        std::string format;  // of the first entry; "" when opening fails as damaged
    } cases[] = {
        {"a ZIP behind a RAR signature", rar + zip, ""},
        {"a ZIP listing 20,001 behind a RAR signature",
         repeatedDirectoryZip(dir, {.copies = 5000, .extra = 1, .prefix = 7, .prefixBytes = rar}), ""},
        {"a RAR followed by a ZIP", test::readFile(test::fixture("rar4-compressed.rar")) + zip, "rar"},
        {"a 7z followed by a ZIP", sevenZipPack + zip, "7z"},
        {"a ZIP", zip, "zip"},
        // Behind a self-extractor's program, where libarchive finds each.
        {"a ZIP behind MZ", "MZ" + std::string(0x10000, '\0') + zip, "zip"},
        {"a RAR behind MZ at 64 KiB", "MZ" + std::string(0x10000 - 2, '\0') + test::readFile(test::fixture("rar4-compressed.rar")),
         "rar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "pack.zip";
        test::writeFile(path, c.bytes);
        OpenFile file(path);
        try {
            ArchiveReader reader(file.fd);
            ASSERT_TRUE(reader.next());
            EXPECT_EQ(reader.formatName(), c.format);
        } catch (const KelvaneError& error) {
            EXPECT_EQ(c.format, "") << error.description();
            EXPECT_EQ(error.code(), "damaged");
        }
    }
}

// A 7z's header is read whole when it opens; one larger than 20,000
// entries can need is refused before, whatever else the file holds.
TEST(ArchiveReaderDirectory, SevenZipHeaderWithinTheLimit) {
    test::TempDir dir;
    const auto path = dir / "pack.7z";
    test::write7z(path, test::songEntries("G", "S"));
    const std::string bytes = test::readFile(path);
    const std::uint64_t headerAt = readLE(bytes, 12, 8);
    // The header's stated size, in a file (sparse) that is large enough to
    // hold a header of that size.
    auto withHeaderSize = [&](std::uint64_t size) {
        std::string copy = bytes;
        copy.replace(8, 24, startHeader(headerAt, size, static_cast<std::uint32_t>(readLE(bytes, 28, 4))).substr(8));
        test::writeFile(path, copy);
        std::filesystem::resize_file(path, 32 + headerAt + size);
        return openError(path);
    };
    const KelvaneError over = withHeaderSize(20000ull * 4096 + 1);
    EXPECT_EQ(over.code(), "too_many_entries");
    EXPECT_EQ(over.message(), "The pack has more than 20000 files and folders.");
    // At the bound libarchive reads it as before (what follows the header
    // it reads as far as it needs).
    EXPECT_EQ(withHeaderSize(20000ull * 4096).code(), "none");
}

// A 7z number: leading one bits of the first byte count the bytes after it.
std::string sevenZipNumber(std::uint64_t v) {
    unsigned char first = 0;
    unsigned char mask = 0x80;
    int extra = 0;
    for (; extra < 8; ++extra) {
        if (v < (std::uint64_t{1} << (7 * (extra + 1)))) {
            first = static_cast<unsigned char>(first | (v >> (8 * extra)));
            break;
        }
        first = static_cast<unsigned char>(first | mask);
        mask = static_cast<unsigned char>(mask >> 1);
    }
    std::string out(1, static_cast<char>(first));
    for (int i = 0; i < extra; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
    return out;
}

// The counts a hostile 7z header declares: pack streams (as many as
// folders unless given), folders of one Copy coder each, unpacked streams
// of each folder, files (empty, named "d").
struct SevenZipCounts {
    std::optional<std::uint64_t> packStreams;
    std::uint64_t folders = 1;
    std::vector<std::uint64_t> streams;
    std::uint64_t files = 0;
};

// A header libarchive reads as it is: every count as declared, every
// packed stream and folder empty.
std::string sevenZipHeader(const SevenZipCounts& counts) {
    const auto n = sevenZipNumber;
    const std::string end(1, '\0');
    const std::uint64_t packStreams = counts.packStreams.value_or(std::max<std::uint64_t>(counts.folders, 1));
    std::string h = "\x01\x04";  // header, main streams
    h += "\x06" + n(0) + n(packStreams) + "\x09" + std::string(packStreams, '\0') + end;
    h += "\x07\x0b" + n(counts.folders) + end;
    for (std::uint64_t i = 0; i < counts.folders; ++i) h += std::string("\x01\x01\x00", 3);
    h += "\x0c" + std::string(counts.folders, '\0') + end;
    if (!counts.streams.empty()) {
        h += "\x08\x0d";
        for (std::uint64_t s : counts.streams) h += n(s);
        h += end;
    }
    h += end;
    if (counts.files == 0) return h + end + end;
    const std::uint64_t flagBytes = (counts.files + 7) / 8;
    h += "\x05" + n(counts.files);
    h += "\x0e" + n(flagBytes) + std::string(flagBytes, '\xff');  // no data: folders
    h += "\x11" + n(1 + 4 * counts.files) + end;
    for (std::uint64_t i = 0; i < counts.files; ++i) h += std::string("d\0\0\0", 4);
    return h + end + end;
}

// How a header is stored: as it is (no method), or packed by one coder of
// the given method id behind an encoded header.
struct SevenZipPacking {
    std::string method;
    // How the bytes are packed: LZMA or LZMA2, else stored as they are.
    std::optional<lzma_vli> filter;
    // The dictionary the coder's properties declare (the packing uses 1 MiB).
    std::uint32_t dictionary = 1u << 20;
    // Coder flag bits besides the id's size and the properties' presence.
    unsigned char flags = 0;
    // Packed streams the encoded header lists (the header is in the first).
    int packStreams = 1;
    // The unpacked size the encoded header states (the header's own else).
    std::optional<std::uint64_t> statedSize;
    // Bytes before the 7z (a self-extractor's program), and whether the
    // start header's checksum holds.
    std::string prefix;
    bool startCrcHolds = true;
};

const SevenZipPacking stored{};
const SevenZipPacking packedLzma{.method = std::string("\x03\x01\x01", 3), .filter = LZMA_FILTER_LZMA1};
const SevenZipPacking packedLzma2{.method = "\x21", .filter = LZMA_FILTER_LZMA2};

// Packed with LZMA or LZMA2; LZMA without its end marker (as 7-Zip writes
// it) when filter is LZMA_FILTER_LZMA1EXT.
std::string lzmaPacked(const std::string& bytes, lzma_vli filter) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    options.dict_size = 1 << 20;
    if (filter == LZMA_FILTER_LZMA1EXT) {
        options.ext_flags = 0;
        options.ext_size_low = static_cast<std::uint32_t>(bytes.size());
        options.ext_size_high = static_cast<std::uint32_t>(static_cast<std::uint64_t>(bytes.size()) >> 32);
    }
    lzma_filter filters[2] = {{filter, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::string out(bytes.size() + 65536, '\0');
    std::size_t outSize = 0;
    EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                     reinterpret_cast<uint8_t*>(out.data()), &outSize, out.size()),
              LZMA_OK);
    return out.substr(0, outSize);
}

// The coder's properties: LZMA's byte of literal and position bits and its
// dictionary, LZMA2's dictionary as one byte (a power of two).
std::string lzmaProperties(lzma_vli filter, std::uint32_t dictionary) {
    std::string properties;
    if (filter == LZMA_FILTER_LZMA1 || filter == LZMA_FILTER_LZMA1EXT) {
        properties += static_cast<char>((2 * 5 + 0) * 9 + 3);
        le32(properties, dictionary);
    } else {
        int bits = 0;
        while ((std::uint64_t{1} << bits) < dictionary) ++bits;
        properties += static_cast<char>(2 * (bits - 12));
    }
    return properties;
}

std::string sevenZip(const std::string& header, const SevenZipPacking& packing = {}) {
    if (packing.method.empty())
        return packing.prefix + startHeader(0, header.size(), crcOf(header), packing.startCrcHolds) + header;
    const auto n = sevenZipNumber;
    const std::string end(1, '\0');
    const std::string packed = packing.filter ? lzmaPacked(header, *packing.filter) : header;
    const std::string properties = packing.filter ? lzmaProperties(*packing.filter, packing.dictionary) : "";
    const std::string others(static_cast<std::size_t>(packing.packStreams - 1), 'x');
    std::string next = "\x17\x06" + n(0) + n(static_cast<std::uint64_t>(packing.packStreams)) + "\x09" + n(packed.size());
    for (std::size_t i = 0; i < others.size(); ++i) next += n(1);
    next += end;
    const auto flags = static_cast<char>(packing.method.size() | (properties.empty() ? 0 : 0x20) | packing.flags);
    next += "\x07\x0b" + n(1) + end + "\x01" + std::string(1, flags) + packing.method;
    if (!properties.empty()) next += n(properties.size()) + properties;
    next += "\x0c" + n(packing.statedSize.value_or(header.size()));
    next += "\x0a\x01";  // the unpacked header's checksum
    le32(next, crcOf(header));
    next += end + end;
    const std::string streams = packed + others;
    return packing.prefix + startHeader(streams.size(), next.size(), crcOf(next), packing.startCrcHolds) + streams + next;
}

// libarchive keeps a record for every pack stream, folder, stream and file
// a 7z header declares (trusting up to 100 million), so a header of a few
// kilobytes, packed, took gigabytes: counts beyond what 20,000 entries can
// need are refused before libarchive reads the header; within them
// libarchive reads the header as the walk did.
TEST(ArchiveReaderDirectory, SevenZipHeaderCountsWithinTheLimit) {
    test::TempDir dir;
    const struct {
        const char* name;
        SevenZipCounts counts;
        SevenZipPacking packing;
        bool refused;
    } cases[] = {
        {"20,000 folders", {.folders = 20000}, stored, false},
        {"20,001 folders", {.folders = 20001}, stored, true},
        {"2,000,000 folders, LZMA", {.folders = 2000000}, packedLzma, true},
        {"2,000,000 folders, LZMA2", {.folders = 2000000}, packedLzma2, true},
        {"20,000 folders, LZMA", {.folders = 20000}, packedLzma, false},
        {"80,000 pack streams", {.packStreams = 80000, .folders = 1}, packedLzma, false},
        {"80,001 pack streams", {.packStreams = 80001, .folders = 1}, packedLzma, true},
        {"20,000 streams of a folder", {.folders = 1, .streams = {20000}}, packedLzma, false},
        {"20,001 streams of a folder", {.folders = 1, .streams = {20001}}, packedLzma, true},
        {"10,000 streams of each of two folders", {.folders = 2, .streams = {10000, 10000}}, packedLzma, false},
        {"10,001 streams of each of two folders", {.folders = 2, .streams = {10001, 10001}}, packedLzma, true},
        {"100,000,000 streams of a folder", {.folders = 1, .streams = {100000000}}, stored, true},
        {"20,000 files", {.folders = 1, .files = 20000}, packedLzma2, false},
        {"20,001 files", {.folders = 1, .files = 20001}, packedLzma2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "header.7z";
        test::writeFile(path, sevenZip(sevenZipHeader(c.counts), c.packing));
        const KelvaneError error = openError(path);
        if (c.refused) {
            EXPECT_EQ(error.code(), "too_many_entries");
            EXPECT_EQ(error.message(), "The pack has more than 20000 files and folders.");
        } else {
            EXPECT_EQ(error.code(), "none") << error.message();
            EXPECT_EQ(readAll(path).size(), c.counts.files);
        }
    }
}

// The forms a packed header takes, as libarchive reads them: coder ids as
// numbers (00 21 is LZMA2), coder flags libarchive passes over, more than
// one packed stream. Each is walked: a header of 100,000 folders is
// refused, one of three files is read. Headers packed otherwise than by
// 7-Zip, p7zip and libarchive's writer (LZMA, LZMA2 or stored) are refused.
TEST(ArchiveReaderDirectory, SevenZipPackedHeaderForms) {
    const std::string damagedHeader = "The pack is damaged or cannot be read (its 7z header cannot be read).";
    const std::string otherPacking = "The pack is damaged or cannot be read (its 7z header is packed in a way no writer packs one).";
    const std::string largeDictionary =
        "The pack is damaged or cannot be read (its 7z header is packed with a larger dictionary than a header needs).";
    const std::string tooMany = "The pack has more than 20000 files and folders.";
    const std::string encrypted = "Encrypted (password-protected) packs are not supported.";
    auto lzma2 = [](SevenZipPacking p) {
        p.filter = LZMA_FILTER_LZMA2;
        if (p.method.empty()) p.method = "\x21";
        return p;
    };
    const struct {
        const char* name;
        SevenZipPacking packing;
        std::string bomb;   // message for a header of 100,000 folders
        std::string small;  // message for a header of three files ("" read)
    } cases[] = {
        {"LZMA", packedLzma, tooMany, ""},
        {"LZMA without its end marker, as 7-Zip writes it",
         {.method = std::string("\x03\x01\x01", 3), .filter = LZMA_FILTER_LZMA1EXT}, tooMany, ""},
        {"LZMA2", packedLzma2, tooMany, ""},
        {"LZMA2 with the id 00 21", lzma2({.method = std::string("\x00\x21", 2)}), tooMany, ""},
        {"LZMA2 with coder flag 0x40", lzma2({.flags = 0x40}), tooMany, ""},
        {"LZMA2 among two packed streams", lzma2({.packStreams = 2}), tooMany, ""},
        {"LZMA2 with libarchive's 8 MiB dictionary", lzma2({.dictionary = 8u << 20}), tooMany, ""},
        {"stored", {.method = std::string(1, '\0')}, tooMany, ""},
        {"BZip2", {.method = "\x04\x02\x02"}, otherPacking, otherPacking},
        {"Deflate", {.method = "\x04\x01\x08"}, otherPacking, otherPacking},
        {"AES", {.method = "\x06\xf1\x07\x01"}, encrypted, encrypted},
        {"LZMA2 with a 64 MiB dictionary", lzma2({.dictionary = 64u << 20}), largeDictionary, largeDictionary},
        {"unpacked size beyond the bound", lzma2({.statedSize = 20000ull * 4096 + 1}), tooMany, tooMany},
        // Cut short, the header's counts are still read as far as it goes.
        {"unpacked size a byte short", lzma2({.statedSize = 0}), tooMany, damagedHeader},
    };
    test::TempDir dir;
    const std::string bomb = sevenZipHeader({.folders = 100000});
    const std::string small = sevenZipHeader({.folders = 1, .files = 3});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [header, message] : {std::pair{bomb, c.bomb}, std::pair{small, c.small}}) {
            SevenZipPacking packing = c.packing;
            if (packing.statedSize == 0u) packing.statedSize = header.size() - 1;
            const auto path = dir / "header.7z";
            test::writeFile(path, sevenZip(header, packing));
            const KelvaneError error = openError(path);
            EXPECT_EQ(error.message(), message.empty() ? "" : message) << (header == bomb ? "bomb" : "small");
            if (message.empty()) {
                EXPECT_EQ(readAll(path).size(), 3u);
            }
        }
    }
}

// Where libarchive finds a 7z's start header, and what it takes from it:
// at the start of the file even when its checksum is wrong (so that one is
// refused as damaged), and behind a self-extractor's program (a file that
// begins "MZ" or as an ELF program) at the first signature from 0x27000 on
// whose checksum holds. Such a 7z is walked as any other.
TEST(ArchiveReaderDirectory, SevenZipStartHeaderFoundAsLibarchiveFindsIt) {
    test::TempDir dir;
    const auto real = dir / "real.7z";
    test::write7z(real, test::songEntries("G", "S"));
    const std::string pack = test::readFile(real);
    const std::string bomb = sevenZip(sevenZipHeader({.folders = 2000000}), packedLzma2);
    auto program = [](const std::string& magic, std::size_t size) { return magic + std::string(size - magic.size(), '\0'); };
    std::string wrongCrc = pack;
    wrongCrc[8] = static_cast<char>(wrongCrc[8] ^ 1);
    // A signature whose start header's checksum fails is passed over.
    const std::string decoy = sevenZipOpening + std::string(24, '\x01');
    const struct {
        const char* name;
        std::string bytes;
        std::string code;  // "none": read, with the song's entries
    } cases[] = {
        {"at the start", pack, "none"},
        {"at the start, its checksum wrong", wrongCrc, "damaged"},
        {"behind MZ at 0x27000", program("MZ", 0x27000) + pack, "none"},
        {"behind an ELF program at 0x30000", program("\x7f" "ELF", 0x30000) + pack, "none"},
        {"behind MZ after a signature whose checksum fails", program("MZ", 0x27000) + decoy + pack, "none"},
        {"behind MZ before 0x27000", program("MZ", 0x26000) + pack, "damaged"},
        {"behind MZ, its header a bomb", program("MZ", 0x27000) + bomb, "too_many_entries"},
        {"behind an ELF program, its header a bomb", program("\x7f" "ELF", 0x40000) + bomb, "too_many_entries"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "pack.7z";
        test::writeFile(path, c.bytes);
        const KelvaneError error = openError(path);
        EXPECT_EQ(error.code(), c.code) << error.message();
        if (c.code == "none") {
            EXPECT_EQ(readAll(path).size(), 2u);
        }
    }
    test::writeFile(dir / "pack.7z", wrongCrc);
    EXPECT_EQ(openError(dir / "pack.7z").message(),
              "The pack is damaged or cannot be read (its 7z start header's checksum is wrong).");
}

// Packs of 20,001 entries (a folder and its 20,000 files) as real writers
// make them are refused from their directory, before libarchive hands out
// any entry, naming their format; those of 20,000 entries open.
TEST(ArchiveReaderDirectory, RealWritersOfTwentyThousandAndOneEntries) {
    test::TempDir dir;
    const auto tree = dir / "tree";
    std::filesystem::create_directories(tree / "G");
    for (int i = 0; i < 20000; ++i) test::writeFile(tree / "G" / ("f" + std::to_string(i)), std::to_string(i));
    const struct {
        const char* name;
        std::string format;
        std::vector<std::string> command;  // the pack's path follows
    } writers[] = {
        {"7-Zip", "7z", {"/usr/bin/7zz", "a", "-bd", "-y"}},
        {"p7zip", "7z", {"/usr/bin/7z", "a", "-bd", "-y"}},
        {"libarchive's 7z writer", "7z", {"/usr/bin/bsdtar", "--format", "7zip", "-cf"}},
        {"Info-ZIP", "zip", {"/usr/bin/zip", "-qr"}},
        {"libarchive's ZIP writer", "zip", {"/usr/bin/bsdtar", "--format", "zip", "-cf"}},
    };
    test::ProcessOptions inTree;
    inTree.workingDirectory = tree;
    for (const std::string entries : {"20001", "20000"}) {
        if (entries == "20000") std::filesystem::remove(tree / "G" / "f0");
        for (const auto& w : writers) {
            SCOPED_TRACE(std::string(w.name) + ", " + entries + " entries");
            const auto path = dir / (entries + "-" + std::to_string(&w - writers) + "." + w.format);
            std::vector<std::string> command = w.command;
            command.push_back(path.string());
            command.push_back("G");
            ASSERT_EQ(test::run(command, inTree).exitCode, 0);
            OpenFile file(path);
            try {
                ArchiveReader reader(file.fd);
                EXPECT_EQ(entries, "20000") << "opened";
            } catch (const ArchiveOverfull& error) {
                EXPECT_EQ(entries, "20001");
                EXPECT_EQ(error.format, w.format);
                EXPECT_EQ(error.message(), "The pack has more than 20000 files and folders.");
            } catch (const KelvaneError& error) {
                ADD_FAILURE() << error.description();
            }
        }
    }
}

// Packs as real writers make them at settings people use: each reads the
// entries bsdtar lists, a file's contents whole; an encrypted header and a
// split ZIP are refused.
TEST(ArchiveReaderDirectory, RealWritersAtTheirSettings) {
    test::TempDir dir;
    const auto tree = dir / "tree";
    std::filesystem::create_directories(tree / "G" / "Song" / "Empty");
    std::string chart = "#TITLE:Song;\n";
    for (int i = 0; i < 4000; ++i) chart += "0000\n";
    test::writeFile(tree / "G" / "Song" / "song.sm", chart);
    test::writeFile(tree / "G" / "Song" / "empty.txt", "");
    for (int i = 0; i < 40; ++i) test::writeFile(tree / "G" / ("f" + std::to_string(i)), std::to_string(i));
    const struct {
        const char* name;
        std::string suffix;
        std::vector<std::string> command;  // the pack's path and "G" follow
        std::string refusal;               // empty when it reads
    } writers[] = {
        {"7-Zip, stored", ".7z", {"/usr/bin/7zz", "a", "-bd", "-y", "-mx0"}, ""},
        {"7-Zip, LZMA, header not compressed", ".7z", {"/usr/bin/7zz", "a", "-bd", "-y", "-m0=LZMA", "-mhc=off"}, ""},
        {"7-Zip, BCJ2's four streams", ".7z", {"/usr/bin/7zz", "a", "-bd", "-y", "-mf=BCJ2"}, ""},
        {"7-Zip, a folder per extension", ".7z", {"/usr/bin/7zz", "a", "-bd", "-y", "-ms=e", "-mmt=2"}, ""},
        {"p7zip, PPMd", ".7z", {"/usr/bin/7z", "a", "-bd", "-y", "-m0=PPMd"}, ""},
        {"p7zip, BZip2, not solid", ".7z", {"/usr/bin/7z", "a", "-bd", "-y", "-m0=BZip2", "-ms=off"}, ""},
        {"libarchive's 7z writer, Deflate", ".7z", {"/usr/bin/bsdtar", "--format", "7zip", "--options", "7zip:compression=deflate", "-cf"}, ""},
        {"libarchive's 7z writer, stored", ".7z", {"/usr/bin/bsdtar", "--format", "7zip", "--options", "7zip:compression=store", "-cf"}, ""},
        {"Info-ZIP, zip64, best compression", ".zip", {"/usr/bin/zip", "-qr", "-fz", "-9"}, ""},
        {"libarchive's ZIP writer, zip64", ".zip", {"/usr/bin/bsdtar", "--format", "zip", "--options", "zip:zip64", "-cf"}, ""},
        {"7-Zip, encrypted header", ".7z", {"/usr/bin/7zz", "a", "-bd", "-y", "-mhe=on", "-psecret"}, "encrypted"},
        {"p7zip, encrypted header", ".7z", {"/usr/bin/7z", "a", "-bd", "-y", "-mhe=on", "-psecret"}, "encrypted"},
    };
    test::ProcessOptions inTree;
    inTree.workingDirectory = tree;
    for (const auto& w : writers) {
        SCOPED_TRACE(w.name);
        const auto path = dir / (std::to_string(&w - writers) + w.suffix);
        std::vector<std::string> command = w.command;
        command.push_back(path.string());
        command.push_back("G");
        ASSERT_EQ(test::run(command, inTree).exitCode, 0);
        if (!w.refusal.empty()) {
            EXPECT_EQ(openError(path).code(), w.refusal);
            continue;
        }
        const auto listed = test::run({"/usr/bin/bsdtar", "-tf", path.string()});
        ASSERT_EQ(listed.exitCode, 0);
        std::set<std::string> expected;
        std::istringstream lines(listed.out);
        for (std::string line; std::getline(lines, line);) {
            while (line.size() > 1 && line.back() == '/') line.pop_back();
            expected.insert(line);
        }
        std::set<std::string> got;
        OpenFile file(path);
        ArchiveReader reader(file.fd);
        while (auto entry = reader.next()) {
            got.insert(entry->path);
            if (entry->path == "G/Song/song.sm") {
                EXPECT_EQ(reader.read(1 << 20), chart);
            }
        }
        EXPECT_EQ(got, expected);
        EXPECT_TRUE(got.contains("G/Song/Empty"));
    }

    std::string noise(300000, '\0');
    std::uint32_t state = 1;
    for (char& c : noise) c = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
    test::writeFile(tree / "G" / "noise.bin", noise);
    ASSERT_EQ(test::run({"/usr/bin/zip", "-qr", "-s", "100k", (dir / "split.zip").string(), "G"}, inTree).exitCode, 0);
    const KelvaneError split = openError(dir / "split.zip");
    EXPECT_EQ(split.code(), "damaged");
    EXPECT_EQ(split.message(), "Split (multi-part) archives are not supported.");
}

TEST(ArchiveReaderKinds, LinksDevicesAndPipesAreSpecial) {
    test::TempDir dir;
    PackEntry device;
    device.path = "G/dev";
    device.kind = PackEntry::Kind::CharDevice;
    PackEntry fifo;
    fifo.path = "G/fifo";
    fifo.kind = PackEntry::Kind::Fifo;
    PackEntry hard;
    hard.path = "G/hard.txt";
    hard.kind = PackEntry::Kind::Hardlink;
    // The target names the first entry of the same archive.
    hard.linkTarget = "G/file.txt";
    const auto rar5 = dir / "kinds5.rar";
    test::writeRar5(rar5, {test::fileEntry("G/file.txt", "x"), hard, test::symlinkEntry("G/sym", "file.txt"), device, fifo});
    const auto got = readAll(rar5);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_FALSE(got[0].isSpecial);
    // Entry 0 is the plain file; the hard link, the symbolic link, the device and the pipe after
    // it must all be special.
    for (std::size_t i = 1; i < got.size(); ++i) EXPECT_TRUE(got[i].isSpecial) << got[i].path;
    EXPECT_FALSE(got[3].isRegular);

    const auto rar4 = dir / "kinds4.rar";
    test::writeRar4(rar4, {device, fifo});
    for (const auto& entry : readAll(rar4)) EXPECT_TRUE(entry.isSpecial) << entry.path;
}

TEST(ArchiveReaderData, ReadUpToAndMeasure) {
    test::TempDir dir;
    const auto path = dir / "data.zip";
    // The sizes sit around the limit of 100 used below: 101 is one too many and 100 just fits. The
    // last entry is larger than one block of 65,536 bytes.
    test::writeZip(path, {test::fileEntry("ten", "0123456789"), test::fileEntry("hundred", std::string(101, 'h')),
                          test::fileEntry("exact", std::string(100, 'e')), test::fileEntry("big", std::string(300000, 'b'))});
    OpenFile file(path);
    ArchiveReader reader(file.fd);

    ASSERT_TRUE(reader.next());
    // A read returns fewer bytes than asked for when the entry ends first.
    EXPECT_EQ(reader.read(16), "0123456789");
    // measure() counts from the current position, and the read above has used up all ten bytes.
    EXPECT_EQ(reader.measure(100, "x", "y"), 0);

    ASSERT_TRUE(reader.next());
    try {
        // The code and message of the error are the ones the caller passes in.
        reader.measure(100, "too_big", "Too big.");
        ADD_FAILURE() << "101 bytes passed a limit of 100";
    } catch (const KelvaneError& error) {
        EXPECT_EQ(error.code(), "too_big");
        EXPECT_EQ(error.message(), "Too big.");
    }

    // Going over the limit does not spoil the reader; next() still moves on to the following
    // entry.
    ASSERT_TRUE(reader.next());
    EXPECT_EQ(reader.read(0), "");
    // Zero and negative lengths take nothing from the entry, as the full count of 100 on the next
    // line shows.
    EXPECT_EQ(reader.read(-5), "");
    EXPECT_EQ(reader.measure(100, "x", "y"), 100);

    // The rest after a partial read is counted.
    ASSERT_TRUE(reader.next());
    // 70,000 bytes span more than one block, so the reader has to join blocks and stop partway
    // through the second. That leaves 300,000 - 70,000 = 230,000 for measure().
    EXPECT_EQ(reader.read(70000).size(), 70000u);
    EXPECT_EQ(reader.measure(1 << 30, "x", "y"), 230000);
    EXPECT_FALSE(reader.next());
    // Asking again after the end gives the same empty answer and no error.
    EXPECT_FALSE(reader.next());
}

TEST(ArchiveReaderData, UnreadDataIsSkippedByNext) {
    test::TempDir dir;
    const auto path = dir / "skip.7z";
    test::write7z(path, {test::fileEntry("a", std::string(200000, 'a')), test::fileEntry("b", "bee")});
    OpenFile file(path);
    ArchiveReader reader(file.fd);
    ASSERT_TRUE(reader.next());
    // Leaves 199,997 bytes of "a" unread. next() has to pass over them, or the read below would
    // return data of the wrong entry.
    EXPECT_EQ(reader.read(3), "aaa");
    auto b = reader.next();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->path, "b");
    EXPECT_EQ(reader.read(100), "bee");
}

TEST(ArchiveReaderData, CancelledTokenStopsOnTheSixteenthRead) {
    test::TempDir dir;
    const auto path = dir / "long.zip";
    // Stored without compression, the entry is 3,145,728 bytes, or 48 blocks of 65,536, enough for
    // the 31 blocks that the two reads below ask for.
    test::writeZip(path, {test::fileEntry("big", std::string(3 * 1048576, 'z'))}, {.deflate = false});
    // The reader holds a plain pointer to the token, so the token is declared outside the inner
    // blocks and outlives both readers.
    CancelToken token;
    token.cancel();
    {
        OpenFile file(path);
        ArchiveReader reader(file.fd);
        reader.cancel = &token;
        ASSERT_TRUE(reader.next());
        // Fifteen reads of 65,536 bytes happen before the first poll.
        EXPECT_EQ(reader.read(15 * 65536).size(), 15u * 65536);
        try {
            // The first block of this call is the sixteenth of the reader, so the count must carry
            // over from one read() to the next.
            reader.read(16 * 65536);
            ADD_FAILURE() << "a cancelled read went on";
        } catch (const KelvaneError& error) {
            EXPECT_EQ(error.code(), "cancelled");
            EXPECT_EQ(error.message(), "Cancelled. Nothing was changed.");
        }
    }
    {
        OpenFile file(path);
        ArchiveReader reader(file.fd);
        reader.cancel = &token;
        ASSERT_TRUE(reader.next());
        // measure() polls the token too: 48 blocks are well past the sixteenth. The limit of 2^40
        // bytes cannot be reached, which leaves cancellation as the cause.
        EXPECT_THROW(reader.measure(1LL << 40, "x", "y"), KelvaneError);
    }
}

TEST(ArchiveReaderSupport, Rar5ReaderFoundAndUsed) {
    ASSERT_NE(ArchiveReader::rar5Support(), nullptr);
    // Repeated calls must give the same result.
    EXPECT_EQ(ArchiveReader::rar5Support(), ArchiveReader::rar5Support());
    const auto got = readAll(test::fixture("rar5-stored.rar"));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].path, "helloworld.txt");
}

// What the reader makes of every real archive of other tools. Each row: the
// file, the entries it lists before an error (or in all), and the error
// of reading every entry's data (none when all reads pass).
TEST(ArchiveReaderFixtures, EveryRealArchive) {
    // The entry counts include specials and encrypted entries, and stop at the first failure.
    struct Case {
        std::string file;
        std::string format;
        std::size_t entries;  // entries listed (a failing open lists none)
        std::size_t special;
        std::size_t encrypted;
        std::string error;    // code of the first failure, "" for none
        std::string message;  // expected message of that failure, when fixed
    };
    const std::string damagedPrefix = "The pack is damaged or cannot be read (";
    // Some message texts are libarchive's own words, so a different library version can change
    // them. The encrypted flag and the error code are separate facts: rar4-encrypted-data has a
    // flagged entry, yet reading it ends as "damaged", and rar5-encrypted-data fails with no entry
    // flagged.
    const Case cases[] = {
        {"7z-encrypted-data.7z", "7z", 1, 0, 1, "encrypted", "Encrypted (password-protected) packs are not supported."},
        {"7z-encrypted-headers.7z", "", 0, 0, 0, "encrypted", "Encrypted (password-protected) packs are not supported."},
        {"7z-lzma2.7z", "7z", 1, 0, 0, "", ""},
        {"7z-stored.7z", "7z", 1, 0, 0, "", ""},
        {"7z-symlink.7z", "7z", 2, 1, 0, "", ""},
        {"rar4-compressed.rar", "rar", 6, 1, 0, "", ""},
        {"rar4-encrypted-data.rar", "rar", 2, 0, 1, "damaged", damagedPrefix + "Invalid PPMd sequence)."},
        {"rar4-encrypted-headers.rar", "", 0, 0, 0, "encrypted", "Encrypted (password-protected) packs are not supported."},
        {"rar4-multivolume.part0001.rar", "rar", 1, 0, 0, "damaged", damagedPrefix + "Bad RAR file data)."},
        {"rar4-symlink-and-dirs.rar", "rar", 5, 1, 0, "", ""},
        {"rar4-unicode-names.rar", "rar", 6, 1, 0, "", ""},
        {"rar5-compressed.rar", "rar5", 1, 0, 0, "", ""},
        {"rar5-encrypted-data.rar", "rar5", 2, 0, 0, "damaged", damagedPrefix + "Unsupported block header size (was 4, max is 2))."},
        {"rar5-encrypted-headers.rar", "", 0, 0, 0, "encrypted", "Encrypted (password-protected) packs are not supported."},
        {"rar5-hardlink.rar", "rar5", 2, 1, 0, "", ""},
        {"rar5-multiple-files.rar", "rar5", 4, 0, 0, "", ""},
        {"rar5-multivolume.part01.rar", "rar5", 1, 0, 0, "", ""},
        {"rar5-solid.rar", "rar5", 7, 0, 0, "", ""},
        {"rar5-stored.rar", "rar5", 1, 0, 0, "", ""},
        {"rar5-symlinks.rar", "rar5", 4, 2, 0, "", ""},
        {"rar5-windows-attributes.rar", "rar5", 8, 0, 0, "", ""},
    };
    std::size_t seen = 0;
    for (const auto& item : std::filesystem::directory_iterator(KELVANE_FIXTURES))
        if (item.path().extension() != ".md") ++seen;
    // Equality works both ways: a new fixture needs a row, and a row needs its file. Files ending
    // in .md are not counted.
    EXPECT_EQ(seen, std::size(cases)) << "a fixture has no row";

    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        OpenFile file(test::fixture(c.file));
        // These live outside the try block, so what was counted before a failure can still be
        // checked after it.
        std::size_t entries = 0, special = 0, encrypted = 0;
        std::optional<KelvaneError> failure;
        std::string format;
        try {
            ArchiveReader reader(file.fd);
            while (auto entry = reader.next()) {
                ++entries;
                // Set only once an entry has been listed, which is why the rows that fail on
                // opening expect an empty format.
                format = reader.formatName();
                if (entry->isSpecial) ++special;
                if (entry->encrypted) ++encrypted;
                // Folders and specials are counted above but their data is not read.
                if (entry->isDirectory || entry->isSpecial) continue;
                reader.read(100);
                // Measures what the short read left over, so both ways of reading run on the same
                // entry. The limit of 2^30 bytes keeps "file_too_large" out of the results.
                reader.measure(1LL << 30, "file_too_large", "big");
            }
        } catch (const KelvaneError& error) {
            failure = error;
        }
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(special, c.special);
        EXPECT_EQ(encrypted, c.encrypted);
        EXPECT_EQ(failure ? failure->code() : "", c.error);
        if (failure && !c.message.empty()) {
            EXPECT_EQ(failure->message(), c.message);
        }
    }
}

// Whether a pack is solid is read from its main header, as real writers
// and ours make it; a 7z counts as solid whatever its folders.
TEST(ArchiveReaderFixtures, SolidFlagFromTheMainHeader) {
    test::TempDir dir;
    const PackEntries song = test::songEntries("G", "S");
    const auto written = [&](const std::string& name, auto write) {
        const auto path = dir / name;
        write(path);
        return path;
    };
    const auto rar4 = [&](bool solid) {
        return written(solid ? "solid4.rar" : "plain4.rar", [&](const auto& path) { test::writeRar4(path, song, {.solid = solid}); });
    };
    const auto rar5 = [&](bool solid) {
        return written(solid ? "solid5.rar" : "plain5.rar", [&](const auto& path) { test::writeRar5(path, song, {.solid = solid}); });
    };
    // A RAR 4 behind a self-extractor's program, where libarchive finds it.
    const auto behindProgram = [&](bool solid) {
        const std::string bytes = "MZ" + std::string(0x10000 - 2, '\0') + test::readFile(rar4(solid));
        const auto path = dir / (solid ? "solid-sfx.rar" : "plain-sfx.rar");
        test::writeFile(path, bytes);
        return path;
    };
    const struct {
        std::string name;
        std::filesystem::path file;
        bool solid;
    } cases[] = {
        {"rar5-solid.rar", test::fixture("rar5-solid.rar"), true},
        {"rar5-stored.rar", test::fixture("rar5-stored.rar"), false},
        {"rar5-compressed.rar", test::fixture("rar5-compressed.rar"), false},
        {"rar5-multiple-files.rar", test::fixture("rar5-multiple-files.rar"), false},
        {"rar5-multivolume.part01.rar", test::fixture("rar5-multivolume.part01.rar"), false},
        {"rar5-windows-attributes.rar", test::fixture("rar5-windows-attributes.rar"), false},
        {"rar4-compressed.rar", test::fixture("rar4-compressed.rar"), false},
        {"rar4-symlink-and-dirs.rar", test::fixture("rar4-symlink-and-dirs.rar"), false},
        {"rar4-multivolume.part0001.rar", test::fixture("rar4-multivolume.part0001.rar"), false},
        {"7z-stored.7z", test::fixture("7z-stored.7z"), true},
        {"7z-lzma2.7z", test::fixture("7z-lzma2.7z"), true},
        {"written solid RAR 4", rar4(true), true},
        {"written RAR 4", rar4(false), false},
        {"written solid RAR 5", rar5(true), true},
        {"written RAR 5", rar5(false), false},
        {"solid RAR 4 behind a program", behindProgram(true), true},
        {"RAR 4 behind a program", behindProgram(false), false},
        {"written ZIP", written("pack.zip", [&](const auto& path) { test::writeZip(path, song); }), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenFile file(c.file);
        ArchiveReader reader(file.fd);
        EXPECT_EQ(reader.solid, c.solid);
    }

    // The written solid packs read whole, entry by entry.
    for (const bool rar5Format : {false, true}) {
        SCOPED_TRACE(rar5Format ? "RAR 5" : "RAR 4");
        OpenFile file(rar5Format ? rar5(true) : rar4(true));
        ArchiveReader reader(file.fd);
        std::size_t index = 0;
        while (auto entry = reader.next()) {
            ASSERT_LT(index, song.size());
            EXPECT_EQ(entry->path, song[index].path);
            EXPECT_EQ(reader.read(1 << 20), song[index].data);
            ++index;
        }
        EXPECT_EQ(index, song.size());
    }
}

TEST(ArchiveReaderFixtures, UnicodeNamesComeBackAsUTF8) {
    const auto got = readAll(test::fixture("rar4-unicode-names.rar"));
    // Guards the access to entry 0; the fixture table expects six entries here, which makes index
    // 5 the last.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].path, "表だよ/新しいフォルダ/新規テキスト ドキュメント.txt");
    EXPECT_EQ(got[5].path, "abcdefghijklmnopqrsテスト.txt");
}

}  // namespace

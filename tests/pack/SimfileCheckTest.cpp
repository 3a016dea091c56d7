/*
 * Checks the reading of step charts and music headers, from raw bytes up to the final choice of a
 * song's music file. Tables feed literal strings to the tag scanner, the step row test, the chart
 * verdict, the header test and the music pick, so no files are needed. The stages build on each
 * other: tags gives offsets into the text, and checkChart gives a verdict together with the
 * declared music name. That kind of name is what pickMusic matches against a file list. Large
 * generated texts check that limits hold on extreme input.
 */
#include "pack/SimfileCheck.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using SimfileCheck::ChartResult;
using SimfileCheck::MusicPick;
using SimfileCheck::Tag;

// Space is reserved up front because some callers build texts of 16 MiB from parts of a few bytes.
std::string repeat(const std::string& part, std::size_t n) {
    std::string out;
    out.reserve(part.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += part;
    return out;
}

// 16,777,216 bytes. It is the size of the generated texts and not a limit that the tests read from
// SimfileCheck.
constexpr std::size_t sixteenMiB = 16 * 1024 * 1024;

// A hostile text of `part` repeated up to 16 MiB.
std::string fill16MiB(const std::string& part) {
    std::string out = repeat(part, sixteenMiB / part.size());
    // The division rounds down, so the copies can fall short of the full size. For the 6-byte
    // "#BPMS:" there are 2,796,202 copies, or 16,777,212 bytes, and the last four bytes become
    // "####". Filling with the first character of the part keeps the tail in the same style as the
    // rest.
    out.resize(sixteenMiB, part[0]);
    return out;
}

// A "#" opens a tag at the start of the text, after a ";" or on a new line, with blanks allowed
// before it. The name must run straight into a ":" and may have at most 33 characters; it is
// reported in upper case. After a ";" the scanner skips other text up to the next tag, as the last
// row shows with "b;c;".
TEST(TagScanner, Table) {
    const std::string bom = "\xEF\xBB\xBF";
    const struct {
        std::string data;
        std::size_t limit;
        // A tag is its name, the offset of the first value byte and the offset just past the last
        // one. In "#TITLE:abc;" the value fills bytes 7 to 9, which gives 7 and 10. A value closed
        // by the next tag still holds the line end before it: in "#A:x\n#B:y" the first value is
        // bytes 3 and 4, so it ends at 5.
        std::vector<Tag> tags;
    } cases[] = {
        {"", 10, {}},
        {bom, 10, {}},
        {"#TITLE:abc;", 10, {{"TITLE", 7, 10}}},
        {bom + "#A:1;", 10, {{"A", 6, 7}}},  // offsets count the mark
        {"#title:x;", 10, {{"TITLE", 7, 8}}},
        {"#BPM:120;#SINGLE:BASIC:4;", 10, {{"BPM", 5, 8}, {"SINGLE", 17, 24}}},
        {"#A:x#B:y;", 10, {{"A", 3, 8}}},                // "#" inside a value is text
        {"#A:x\n#B:y", 10, {{"A", 3, 5}, {"B", 8, 9}}},  // closed at the next tag's "#"
        {"  \t\r#a1:v;", 10, {{"A1", 8, 9}}},
        {"#A:", 10, {{"A", 3, 3}}},                      // begins right at the end
        {"#:x;", 10, {}},
        {"#A x;", 10, {}},
        {"x#A:1;", 10, {}},
        {";#A:1", 10, {{"A", 4, 5}}},
        {"#A#B:1;", 10, {}},
        {"##A:1;", 10, {}},
        {"#A:1;\n  #B:2;", 10, {{"A", 3, 4}, {"B", 11, 12}}},
        {"#T\xC3\x8DTLE:x;", 10, {}},                    // non-ASCII letters end the name
        {"#" + std::string(33, 'N') + ":v;", 10, {{std::string(33, 'N'), 35, 36}}},
        {"#" + std::string(34, 'N') + ":v;", 10, {}},
        {"#A:1;#B:2;#C:3;", 2, {{"A", 3, 4}, {"B", 8, 9}}},
        {"#A:1\n#B:2", 1, {{"A", 3, 5}}},                // the open tag is kept, the new one lost
        {"#A:1;", 0, {}},
        {"#A:a;b;c;\n#B:", 10, {{"A", 3, 4}, {"B", 13, 13}}},
    };
    for (const auto& c : cases) {
        const auto got = SimfileCheck::tags(c.data, c.limit);
        EXPECT_EQ(got, c.tags) << ::testing::PrintToString(c.data);
    }
}

// Inputs built to make a naive scanner backtrack or rescan; each must give
// the answer below (the speed is measured by bench/chart_scan.sh).
TEST(TagScanner, HostileInputsKeepTheLimit) {
    // "#" inside a value is text: one tag holds everything.
    EXPECT_EQ(SimfileCheck::tags(fill16MiB("#BPMS:"), SimfileCheck::chartTagLimit).size(), 1u);

    // Seven bytes a tag gives 2,396,745 empty BPMS values, so the scan has to stop at the limit
    // with exactly that many tags. None of the values holds a digit, which is why the verdict is a
    // missing BPM.
    const std::string noDigits = fill16MiB("#BPMS:;");
    const auto t = SimfileCheck::tags(noDigits, SimfileCheck::chartTagLimit);
    EXPECT_EQ(t.size(), SimfileCheck::chartTagLimit);
    EXPECT_EQ(SimfileCheck::checkChart(noDigits, "sm").reason, "chart_no_bpm");

    // None of these four texts ever completes a name with a ":", so the result must be empty
    // although a possible tag starts again and again. The last one reads a name of the full 33
    // characters each time and then meets "#" in place of the colon.
    EXPECT_TRUE(SimfileCheck::tags(fill16MiB("#"), 100).empty());
    EXPECT_TRUE(SimfileCheck::tags(fill16MiB(";#"), 100).empty());
    EXPECT_TRUE(SimfileCheck::tags(fill16MiB("\n#" + std::string(34, 'A')), 100).empty());
    EXPECT_TRUE(SimfileCheck::tags(fill16MiB(";#" + std::string(33, 'A') + "#"), 100).empty());

    // One huge value: a single tag to the end.
    const std::string one = "#NOTES:" + std::string(sixteenMiB - 7, '0');
    // The 7 taken off above is the length of "#NOTES:", so the text is exactly 16 MiB. With no ";"
    // and no further tag, the value must end at the size of the text.
    const auto big = SimfileCheck::tags(one, 10);
    ASSERT_EQ(big.size(), 1u);
    EXPECT_EQ(big[0].end, one.size());

    // Many NOTES tags whose rows are all zero: every value is looked at once.
    const std::string zeros = "#BPMS:0=120;\n" + fill16MiB("#NOTES:0000\n0000;\n");
    // The BPMS value in front holds a digit. Without it the check would answer chart_no_bpm and
    // this text would say nothing about the search for rows.
    EXPECT_EQ(SimfileCheck::checkChart(zeros, "sm").reason, "chart_no_steps");

    // DWI values full of ":" with nothing after them.
    const std::string colons = "#BPM:1;\n#SINGLE:" + std::string(sixteenMiB, ':') + ";";
    // The BPM is valid and a SINGLE tag is present, so the verdict depends on the millions of
    // empty fields, none of which holds a step.
    EXPECT_EQ(SimfileCheck::checkChart(colons, "dwi").reason, "chart_no_steps");
}

// A row is a whole line of digits or capital letters, with blanks around it and a "//" comment cut
// off. It needs at least three characters and one that is not "0": "01" is too short, "000" has no
// step and "001" counts. A lone "\r" ends a line too. In "10/0" the slash starts no comment and
// spoils the row.
TEST(StepRow, Table) {
    const struct {
        // The long rows pin the 64-byte window of a line. After 60 zeros, "1000" fills bytes 60 to
        // 63 and the step is seen; after 64 zeros it starts at byte 64 and is not.
        std::string notes;
        bool row;
    } cases[] = {
        {"1000", true},
        {"0000", false},
        {"000", false},
        {"01", false},
        {"001", true},
        {"0M00", true},
        {"FKLM", true},
        {"1000   // measure 1", true},
        {"\t 0100 \t", true},
        {"10/0", false},
        {"1000/", false},
        {"1000/x//", false},  // only the first "/" is looked at
        {"//1000", false},
        {"dance-single:\n  Beginner:\n 1:\n0.0,0.0:\n0000\n0000\n,\n0010\n", true},
        {"0000\r0000\r1000", true},
        {"1000" + std::string(70, ' '), true},
        {std::string(64, '0') + "1000", false},  // the step lies after the first 64 bytes
        {std::string(60, '0') + "1000", true},
        {"1a00", false},
        {"1000\n", true},
        {"", false},
        {"x\n\n\n0001", true},
    };
    for (const auto& c : cases) EXPECT_EQ(SimfileCheck::hasStepRow(c.notes), c.row) << ::testing::PrintToString(c.notes);
}

// The smallest full example of an accepted .sm chart: a BPMS value with digits, a MUSIC name, and
// a NOTES value whose header lines are followed by real step rows.
const char* goodSM =
    "#TITLE:Song;\n#MUSIC:song.ogg;\n#BPMS:0.000=120.000;\n"
    "#NOTES:\n     dance-single:\n     :\n     Beginner:\n     1:\n     0,0,0,0,0:\n"
    "1000\n0100\n0010\n0001\n;\n";

// The tests run in the order BPM, notes, steps, and the first failure names the reason: the empty
// text lacks all three and gives chart_no_bpm. In DWI the first two fields of a SINGLE or similar
// tag are not steps, so "BASIC:3:000000" has none despite the 3. Later fields are all searched, so
// "ANOTHER:7:00:A0" passes because of its "A".
TEST(ChartVerdict, Table) {
    const struct {
        std::string data;
        // The kind decides which tags count, and its case does not matter. The same text with
        // NOTEDATA but no NOTES is chart_no_steps as "ssc" and chart_no_notes as "sm".
        const char* kind;
        const char* reason;  // nullptr: ok
        std::optional<std::string> music;
    } cases[] = {
        {goodSM, "sm", nullptr, "song.ogg"},
        {"#MUSIC:a.ogg;\r\n#BPMS:0=120;\r\n#NOTES:\r\n dance-single:\r\n:\r\n0000\r\n0000\r\n;\r\n"
         "#NOTES:\r\n dance-single:\r\n:\r\n1000\r\n;\r\n",
         "sm", nullptr, "a.ogg"},
        {"#BPMS:0=120;\n#MUSIC:;\n#NOTEDATA:;\n#STEPSTYPE:dance-single;\n#NOTES:\n0M00\n;\n", "ssc", nullptr, std::nullopt},
        {"#BPMS:0=120;\n#NOTEDATA:;\n#STEPSTYPE:dance-single;\n", "ssc", "chart_no_steps", std::nullopt},
        {"#BPMS:0=120;\n#NOTEDATA:;\n#STEPSTYPE:dance-single;\n", "sm", "chart_no_notes", std::nullopt},
        {"#BPMS:;\n#BPMS:x=y;\n#NOTES:1000;", "sm", "chart_no_bpm", std::nullopt},
        {"#BPMS:none;\n#BPMS:0=140;\n#NOTES:\n1000\n;", "sm", nullptr, std::nullopt},  // a later BPMS with a digit
        {"#MUSIC:m.mp3;\n#NOTES:1000;", "sm", "chart_no_bpm", "m.mp3"},  // music kept whatever the verdict
        {"#BPMS:0=120;\n#NOTES:\n0000\n;", "sm", "chart_no_steps", std::nullopt},
        {"#BPMS:0=120;\n#NOTES2:\n0010\n;", "sm", nullptr, std::nullopt},
        {"#BPMS:0=120;\n#BPM:120;\n", "sm", "chart_no_notes", std::nullopt},
        {"#BPM:120;\n#NOTES:1000;", "sm", "chart_no_bpm", std::nullopt},  // .sm needs BPMS
        {"#BPMS:0=120;\n#NOTES:x # 1000;", "sm", "chart_no_steps", std::nullopt},
        {"#BPMS:0=120;#NOTES:\n1000\n;", "SM", nullptr, std::nullopt},
        // DWI
        {"#BPM:140;\n#SINGLE:BASIC:3:0802080208;\n", "dwi", nullptr, std::nullopt},
        {"#BPM:140;\n#SINGLE:BASIC:3:000000;\n", "dwi", "chart_no_steps", std::nullopt},
        {"#BPM:140;\n#SINGLE:BASIC:4;\n", "dwi", "chart_no_steps", std::nullopt},
        {"#BPM:140;\n#DOUBLE:ANOTHER:7:00:A0;\n", "dwi", nullptr, std::nullopt},
        {"#BPM:140;\n#SOLO:X:1:00a00;\n", "dwi", "chart_no_steps", std::nullopt},  // lower-case letters are no steps
        {"#BPM:140;\n#COUPLE:X:1::0000:0009;\n", "dwi", nullptr, std::nullopt},
        {"#BPM:fast;\n#SINGLE:BASIC:3:0802;\n", "dwi", "chart_no_bpm", std::nullopt},
        {"#BPM:140;\n#NOTES:1000;\n", "dwi", "chart_no_notes", std::nullopt},
        {"#BPM:140;\n#SINGLE:B1:2:00;\n#SINGLE:BASIC:3:8;\n", "dwi", nullptr, std::nullopt},
        {"", "sm", "chart_no_bpm", std::nullopt},
        {"\xEF\xBB\xBF#BPMS:0=120;\n#NOTES:\n1000\n;", "sm", nullptr, std::nullopt},
        {"#TITLE:#BPMS:1;\n#NOTES:\n1000\n;", "sm", "chart_no_bpm", std::nullopt},
        {"#TITLE:x;#BPMS:0=120;#NOTES:\n1000\n;", "sm", nullptr, std::nullopt},
        {"#BPM:120;#DOUBLE:BASIC:4:0000:0802;", "dwi", nullptr, std::nullopt},
        {repeat("#BPMS:=", 1024 * 2341), "sm", "chart_no_bpm", std::nullopt},
    };
    // The last row is 2,397,184 copies of a 7-byte part, slightly over 16 MiB. Each "#" after the
    // first lies inside the open value, so the whole text is one BPMS value without a digit.
    for (const auto& c : cases) {
        const ChartResult r = SimfileCheck::checkChart(c.data, c.kind);
        EXPECT_EQ(r.ok, c.reason == nullptr) << ::testing::PrintToString(c.data);
        // The nullptr case must be split off first, since a std::string cannot be built from a
        // null pointer. An accepted chart has no reason at all, not an empty one.
        EXPECT_EQ(r.reason, c.reason ? std::optional<std::string>(c.reason) : std::nullopt)
            << ::testing::PrintToString(c.data);
        EXPECT_EQ(r.music, c.music) << ::testing::PrintToString(c.data);
    }
}

// The value is cut at its first line end before blanks are trimmed. With the steps swapped,
// "\nsong.ogg" would lose its line break and give a name instead of nothing. A value that is empty
// after cleaning counts as no music.
TEST(ChartMusicValue, Cleaning) {
    const struct {
        std::string data;
        std::optional<std::string> music;
    } cases[] = {
        {"#MUSIC:  song.ogg \t;", "song.ogg"},
        {"#MUSIC:song.ogg\r\nsecond line;", "song.ogg"},
        {"#MUSIC:\nsong.ogg;", std::nullopt},                  // cut at the first line end
        {"#MUSIC:caf\xE9.ogg;", "caf\xC3\xA9.ogg"},            // Latin-1 when not UTF-8
        {"#MUSIC:caf\xC3\xA9.ogg;", "caf\xC3\xA9.ogg"},
        {"#MUSIC:\xC2\xA0song.ogg\xE3\x80\x80;", "song.ogg"},  // Unicode spaces trimmed
        {"#MUSIC:;\n#MUSIC:b.ogg;", std::nullopt},            // only the first MUSIC tag counts
        {"#MUSIC:a b.ogg;", "a b.ogg"},
        {"#MUSIC:sub\\x.ogg", "sub\\x.ogg"},
        {"#BPMS:1;", std::nullopt},
    };
    for (const auto& c : cases) {
        // None of these texts has a NOTES tag, so only the music field is compared here; the
        // verdict is left to the table above.
        EXPECT_EQ(SimfileCheck::checkChart(c.data, "sm").music, c.music) << ::testing::PrintToString(c.data);
        const auto t = SimfileCheck::tags(c.data, 10);
        // A tag holds offsets, so musicValue needs the same text again. The guard leaves out the
        // row whose first tag is BPMS; in the other rows the first tag is the MUSIC tag that
        // checkChart uses, and both ways must agree.
        if (!t.empty() && t[0].name == "MUSIC") {
            EXPECT_EQ(SimfileCheck::musicValue(c.data, t[0]), c.music);
        }
    }
}

// Little-endian writers for RIFF fixtures.
std::string le16(std::uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }
// The braces build the string from four separate characters, so zero bytes are kept and the length
// is always four. 44100 is 0xAC44 and becomes 44 AC 00 00.
std::string le32(std::uint32_t v) { return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)}; }

// The size argument is only the length written in the chunk header, so a test can make it disagree
// with the body. For 2 channels, 44100 Hz and 16 bits the derived fields are 176400 bytes a second
// and 4 bytes a frame.
std::string fmtChunk(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::uint32_t size = 16) {
    std::string c = "fmt " + le32(size) + le16(1) + le16(channels) + le32(rate) + le32(rate * channels * bits / 8) +
                    le16(static_cast<std::uint16_t>(channels * bits / 8)) + le16(bits);
    // The body never drops below 16 bytes. A declared size of 14 therefore fails because of the
    // number itself and not because data is missing, while 18 adds two zero bytes.
    c.resize(8 + std::max<std::uint32_t>(size, 16), '\0');
    return c;
}

// The RIFF length covers the four bytes of "WAVE" and the chunks, but not the 8 bytes before them.
// One plain format chunk of 24 bytes gives 28 in a file of 36.
std::string wave(const std::string& chunks) { return "RIFF" + le32(static_cast<std::uint32_t>(4 + chunks.size())) + "WAVE" + chunks; }

// Zero bytes in front are skipped, then the format is recognised by its first bytes. WAV limits
// are tested on both sides: 1 to 8 channels and 8000 to 384000 Hz pass, one step beyond fails.
// Chunks are padded to an even length, so after an unpadded 3-byte chunk the walk lands one byte
// inside "fmt " and misses it. The 36-byte row has a RIFF length of zero and still passes, so that
// field must not be relied on.
TEST(MusicHeader, Table) {
    const std::string z(std::string(1, '\0'));
    const std::string vorbisHeader = std::string("\x01vorbis", 7);
    // The Vorbis mark must end within 4096 bytes of "OggS": 4 + 4085 + 7 is exactly 4096 and
    // passes, one more byte fails. Skipped zeros do not count, since the row with 100 of them ends
    // at byte 4111 of the data but only 4011 bytes from "OggS".
    const std::string oggPage = "OggS" + std::string(24, '\0');
    const struct {
        const char* what;
        std::string data;
        bool ok;
    } cases[] = {
        {"empty", "", false},
        {"zeros", std::string(1000, '\0'), false},
        {"id3", "ID3\x04", true},
        {"id3 short", "ID", false},
        {"flac", "fLaC", true},
        {"ogg vorbis", oggPage + vorbisHeader, true},
        {"ogg without vorbis", oggPage + std::string("\x01opus\0\0", 7) + std::string(5000, 'x'), false},
        {"vorbis at the edge of 4096", "OggS" + std::string(4096 - 4 - 7, 'x') + vorbisHeader, true},
        {"vorbis crossing 4096", "OggS" + std::string(4096 - 4 - 6, 'x') + vorbisHeader, false},
        {"vorbis after zeros", std::string(100, '\0') + "OggS" + std::string(4000, 'x') + vorbisHeader, true},
        {"mp3 frame", "\xFF\xFB\x90\x00", true},
        {"mp3 after zeros", std::string(30000, '\0') + "\xFF\xFB\x90\x64", true},
        {"mp3 after 64 KiB of zeros", std::string(65536, '\0') + "\xFF\xFB\x90\x64", false},
        {"id3 cut at 64 KiB", std::string(65534, '\0') + "ID3", false},
        {"mpeg 2.5 layer 3", "\xFF\xE2\x10", true},
        {"reserved version", "\xFF\xEA\x10", false},
        {"reserved layer", "\xFF\xF8\x10", false},
        {"bad bitrate", "\xFF\xFB\xF0", false},
        {"reserved rate", "\xFF\xFB\x9C", false},
        {"no sync", "\xFF\xD0\x90", false},
        {"two bytes", "\xFF\xFB", false},
        {"wav 2ch 44100 16", wave(fmtChunk(2, 44100, 16) + "data" + le32(0)), true},
        {"wav 1ch 8000 8", wave(fmtChunk(1, 8000, 8)), true},
        {"wav 8ch 384000 64", wave(fmtChunk(8, 384000, 64)), true},
        {"wav after zeros", z + z + wave(fmtChunk(2, 48000, 24)), true},
        {"wav 0 channels", wave(fmtChunk(0, 44100, 16)), false},
        {"wav 9 channels", wave(fmtChunk(9, 44100, 16)), false},
        {"wav 7999 Hz", wave(fmtChunk(2, 7999, 16)), false},
        {"wav 384001 Hz", wave(fmtChunk(2, 384001, 16)), false},
        {"wav 12 bits", wave(fmtChunk(2, 44100, 12)), false},
        {"wav small fmt", wave(fmtChunk(2, 44100, 16, 14)), false},
        {"wav fmt of 18", wave(fmtChunk(2, 44100, 16, 18)), true},
        {"wav without fmt", wave("data" + le32(4) + "abcd" + "LIST" + le32(0)), false},
        {"wav fmt after list", wave("LIST" + le32(4) + "abcd" + fmtChunk(2, 44100, 16)), true},
        {"wav odd chunk padded", wave("junk" + le32(3) + "abc" + std::string(1, '\0') + fmtChunk(2, 44100, 16)), true},
        {"wav odd chunk not padded", wave("junk" + le32(3) + "abc" + fmtChunk(2, 44100, 16)), false},
        {"wav huge chunk", wave("data" + le32(1u << 30) + fmtChunk(2, 44100, 16)), false},
        {"wav chunk past end", wave("data" + le32(0xFFFFFFF0u) + fmtChunk(2, 44100, 16)), false},
        {"wav truncated fmt", wave(fmtChunk(2, 44100, 16).substr(0, 23)), false},
        {"wav too short", "RIFF" + le32(4) + "WAVE" + "fmt ", false},
        {"riff without wave", "RIFF" + le32(100) + "AVI " + fmtChunk(2, 44100, 16), false},
        {"text", "hello world", false},
        {"ogg page of zeros", "OggS" + std::string(100, '\0'), false},
        {"ogg 35 bytes", "OggS" + std::string(24, '\0') + vorbisHeader, true},
        {"id3 alone", "ID3", true},
        {"mpeg 3 bytes", "\xFF\xFB\x90", true},
        {"riff wave 12 bytes", "RIFF" + std::string(4, '\0') + "WAVE", false},
        {"all sync bytes", "\xFF\xFF\xFF\xFF", false},
        {"program", std::string("MZ\0\0", 4), false},
        {"pcm 36 bytes", "RIFF" + std::string(4, '\0') + "WAVEfmt " + le32(16) + le16(1) + le16(2) + le32(44100) +
                             le32(176400) + le16(4) + le16(16), true},
    };
    for (const auto& c : cases) EXPECT_EQ(SimfileCheck::musicHeaderOK(c.data), c.ok) << c.what;
}

TEST(MusicHeader, OnlyTheFirst64KiBCount) {
    // A chain of chunks that leads past 65,536 bytes before its "fmt ".
    std::string chunks;
    while (chunks.size() < 70000) chunks += "pad " + le32(1000) + std::string(1000, 'p');
    // Each filler chunk takes 1008 bytes, so the loop stops at 70 chunks, or 70,560 bytes. With
    // the 12-byte header the format chunk starts at 70,572, beyond the 65,536 that are read.
    EXPECT_FALSE(SimfileCheck::musicHeaderOK(wave(chunks + fmtChunk(2, 44100, 16))));
    // Ten whole chunks are kept, so the cut falls on a chunk border and the format chunk starts at
    // 10,092, well inside the window.
    EXPECT_TRUE(SimfileCheck::musicHeaderOK(wave(chunks.substr(0, 1008 * 10) + fmtChunk(2, 44100, 16))));
}

// A declared path that is absolute or has a ".." part is refused at once, even when a file of that
// name is present. Otherwise the name is looked up without regard to case, kind of slash or
// composed form, and only then does the fallback choose among files directly in the song folder.
// With nothing to choose, the answer is missing if a name was declared and noMusic if not.
TEST(MusicPickRule, Table) {
    using V = std::vector<std::string>;
    const struct {
        std::optional<std::string> declared;
        V files;
        // The flag is true when the fallback chose the file and false when the declared name
        // matched. In the fallback "intro.ogg" sorts before "INTRO2.ogg", because "." comes before
        // "2", and yet the second is picked: an intro in first place gives way to the next file.
        MusicPick pick;
    } cases[] = {
        {"song.ogg", {"Song.OGG", "other.ogg"}, MusicPick::file("Song.OGG", false)},
        {"../x.ogg", {"x.ogg"}, MusicPick::outside()},
        {"a/../x.ogg", {"x.ogg"}, MusicPick::outside()},
        {"..\\x.ogg", {"x.ogg"}, MusicPick::outside()},
        {"/abs/x.ogg", {"x.ogg"}, MusicPick::outside()},
        {"\\abs\\x.ogg", {"x.ogg"}, MusicPick::outside()},
        {"gone.ogg", {"b.ogg", "Intro.ogg"}, MusicPick::file("b.ogg", true)},
        {"gone.ogg", {"intro.ogg", "song.ogg"}, MusicPick::file("song.ogg", true)},
        {"gone.ogg", {"Intro.ogg"}, MusicPick::file("Intro.ogg", true)},  // one candidate, even an intro
        {"gone.ogg", {}, MusicPick::missing()},
        {"gone.ogg", {"sub/a.ogg"}, MusicPick::missing()},
        {std::nullopt, {}, MusicPick::noMusic()},
        {std::nullopt, {"sub/a.ogg"}, MusicPick::noMusic()},
        {std::nullopt, {"z.ogg", "A.ogg"}, MusicPick::file("A.ogg", true)},
        {"sub/x.ogg", {"x.ogg", "sub/x.ogg"}, MusicPick::file("sub/x.ogg", false)},
        {"sub\\X.OGG", {"sub/x.ogg"}, MusicPick::file("sub/x.ogg", false)},
        {"./song.ogg", {"song.ogg", "a.ogg"}, MusicPick::file("a.ogg", true)},  // "." skips the look-up
        {"sub//x.ogg", {"sub/x.ogg", "b.ogg"}, MusicPick::file("b.ogg", true)},
        {"x.ogg/", {"x.ogg"}, MusicPick::file("x.ogg", true)},
        {"Caf\xC3\xA9.ogg", {"cafe\xCC\x81.OGG"}, MusicPick::file("cafe\xCC\x81.OGG", false)},
        {"song.ogg", {"SONG.ogg", "song.ogg"}, MusicPick::file("SONG.ogg", false)},  // first in the given order
        // fallback order: lower-cased, stable for equal texts
        {std::nullopt, {"B.ogg", "b.ogg", "a2.ogg"}, MusicPick::file("a2.ogg", true)},
        {std::nullopt, {"B.ogg", "b.ogg"}, MusicPick::file("B.ogg", true)},
        {std::nullopt, {"b.ogg", "B.ogg"}, MusicPick::file("b.ogg", true)},
        {std::nullopt, {"intro.ogg", "INTRO2.ogg"}, MusicPick::file("INTRO2.ogg", true)},
        {std::nullopt, {"x.ogg", "[intro].ogg"}, MusicPick::file("[intro].ogg", true)},
        // "Intrö" is no intro, whether its o-umlaut is written composed or decomposed
        {std::nullopt, {"Intr\xC3\xB6.ogg", "z.ogg"}, MusicPick::file("Intr\xC3\xB6.ogg", true)},
        {std::nullopt, {"Intro\xCC\x88.ogg", "z.ogg"}, MusicPick::file("Intro\xCC\x88.ogg", true)},
        {std::nullopt, {"INTRO.ogg", "z.ogg"}, MusicPick::file("z.ogg", true)},
        // the order compares composed forms: a decomposed e-acute sorts after f, as the composed one does
        {std::nullopt, {"f.ogg", "e\xCC\x81.ogg"}, MusicPick::file("f.ogg", true)},
        {std::nullopt, {"f.ogg", "\xC3\xA9.ogg"}, MusicPick::file("f.ogg", true)},
    };
    for (const auto& c : cases) {
        const MusicPick got = SimfileCheck::pickMusic(c.declared, c.files);
        EXPECT_EQ(got, c.pick) << c.declared.value_or("(none)") << " " << ::testing::PrintToString(c.files) << " gave "
                               << static_cast<int>(got.kind) << " " << got.name << " " << got.fallback;
    }
}

TEST(MusicPickRule, EqualityIgnoresPayloadOfOtherCases) {
    // The right side is built by hand with a name and a flag that missing() has no use for. Only
    // file picks compare these two fields, so the table above can compare the other kinds without
    // caring what they hold.
    EXPECT_EQ(MusicPick::missing(), (MusicPick{MusicPick::Kind::missing, "x", true}));
    EXPECT_NE(MusicPick::file("a", true), MusicPick::file("a", false));
    EXPECT_NE(MusicPick::file("a", true), MusicPick::file("b", true));
    EXPECT_NE(MusicPick::outside(), MusicPick::missing());
}

TEST(ReasonText, EverySongReasonHasItsSentence) {
    // The whole map is compared, so a reason added, removed or reworded in SimfileCheck must be
    // changed here too. The comparator is part of the map's type and has to match that of
    // reasonText for the comparison to compile.
    const std::map<std::string, std::string, std::less<>> expected{
        {"no_chart", "no step chart (.sm, .ssc or .dwi)"},
        {"no_music", "no music file (.ogg, .mp3, .wav or .flac)"},
        {"chart_too_large", "the step chart is too large"},
        {"chart_no_bpm", "the step chart has no BPM"},
        {"chart_no_notes", "the step chart has no #NOTES section"},
        {"chart_no_steps", "the step chart has no steps"},
        {"music_missing", "the music file named in the step chart is missing"},
        {"music_outside", "the step chart points to a music file outside its song folder"},
        {"music_too_small", "the music file is too small to be a song"},
        {"music_invalid", "the music file is not Ogg, MP3, WAV or FLAC audio"},
    };
    EXPECT_EQ(SimfileCheck::reasonText(), expected);
}

}  // namespace

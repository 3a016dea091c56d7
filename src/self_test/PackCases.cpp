// Cases of pack inspection, bytes and the command line: path safety,
// document, junk and blocked names, the name key, step charts, music
// headers, images, music picking, the byte formatter and the argument filter.

#include "self_test/PackCases.h"

#include <archive.h>
#include <archive_entry.h>

#include <chrono>

#include "core/ArgumentFilter.h"
#include "core/FormatBytes.h"
#include "pack/MediaCheck.h"
#include "pack/PackAnalyzer.h"
#include "pack/Rules.h"
#include "pack/SimfileCheck.h"
#include "platform/FileOps.h"
#include "platform/Handle.h"

namespace SelfTestKit {
namespace {

using SimfileCheck::MusicPick;
using Names = std::vector<std::string>;

SimfileCheck::ChartResult chart(std::string_view text, std::string_view kind) {
    return SimfileCheck::checkChart(text, kind);
}

bool chartOK(std::string_view text, std::string_view kind) { return chart(text, kind).ok; }

// Compares with an engaged optional, so a chart that passes and has no reason never matches.
bool chartReason(std::string_view text, std::string_view kind, std::string_view reason) {
    return chart(text, kind).reason == std::optional<std::string>(std::string(reason));
}

bool header(std::string_view bytes) { return SimfileCheck::musicHeaderOK(bytes); }

std::string zeros(std::size_t n) { return std::string(n, '\0'); }

// Least significant byte first, as BMP and WAV store numbers: le32(40) gives 28 00 00 00 in hex.
// The casts are needed because braces refuse a narrowing conversion to char.
std::string le32(std::uint32_t n) {
    return {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF), static_cast<char>((n >> 16) & 0xFF),
            static_cast<char>((n >> 24) & 0xFF)};
}
std::string le16(std::uint16_t n) { return {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF)}; }
std::string be32(std::uint32_t n) {
    return {static_cast<char>((n >> 24) & 0xFF), static_cast<char>((n >> 16) & 0xFF),
            static_cast<char>((n >> 8) & 0xFF), static_cast<char>(n & 0xFF)};
}

std::string repeated(std::string_view text, std::size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

// ---- case 44: the music-size threshold through the analysis ----

// A stored ZIP made in memory; empty when the archive library refuses.
std::string zipOf(const std::vector<std::pair<std::string, std::string>>& files) {
    // The archive library cannot grow this buffer, so its size is estimated on the high side. A
    // ZIP names each file twice, in its local header and in the central directory; three path
    // lengths plus 256 bytes cover both.
    std::size_t capacity = 4096;
    for (const auto& [path, data] : files) capacity += path.size() * 3 + data.size() + 256;
    std::string buffer(capacity, '\0');
    // buffer and used are declared before the writer and so outlive it. The library keeps pointers
    // to both, and freeing the writer after an early return may still write through them.
    std::size_t used = 0;
    const Handle<struct archive, archive_write_free> writer(archive_write_new());
    if (!writer || archive_write_set_format_zip(writer.get()) != ARCHIVE_OK ||
        archive_write_zip_set_compression_store(writer.get()) != ARCHIVE_OK ||
        archive_write_open_memory(writer.get(), buffer.data(), buffer.size(), &used) != ARCHIVE_OK)
        return {};
    for (const auto& [path, data] : files) {
        const Handle<struct archive_entry, archive_entry_free> entry(archive_entry_new());
        archive_entry_set_pathname(entry.get(), path.c_str());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(data.size()));
        if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK ||
            archive_write_data(writer.get(), data.data(), data.size()) != static_cast<la_ssize_t>(data.size()))
            return {};
    }
    // Closing writes the central directory, so used holds the final length only after this call.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) return {};
    buffer.resize(used);
    return buffer;
}

// An Ogg Vorbis header padded with zero bytes to `size` bytes.
std::string oggOfSize(std::size_t size) {
    // OggS and 24 zero bytes fill the 28 bytes of a page header with one segment; the Vorbis
    // packet starts after them. That makes 35 bytes, so a smaller size would cut the header
    // itself.
    std::string bytes = "OggS" + zeros(24) + "\x01" + "vorbis";
    bytes.resize(size, '\0');
    return bytes;
}

// Two songs with the same chart differ in one byte of music: 65536 bytes must be refused and 65537
// accepted, so 64 KiB itself still counts as too small.
bool musicSizeThreshold() {
    const std::string sm = "#TITLE:x;\n#MUSIC:song.ogg;\n#BPMS:0=120;\n#NOTES:\n1000\n;\n";
    const std::string pack = zipOf({{"G/Small/s.sm", sm},
                                    {"G/Small/song.ogg", oggOfSize(65536)},
                                    {"G/Big/s.sm", sm},
                                    {"G/Big/song.ogg", oggOfSize(65537)}});
    if (pack.empty()) return false;
    FileOps::MemoryFile file(pack);
    if (file.fd() < 0) return false;
    const PackPlanRef plan = PackAnalyzer::analyzeDescriptor(file.fd(), "music-size.zip");
    // The pack as a whole must pass with both songs listed: music that is too small is a verdict
    // on its song, not a refusal of the pack.
    if (plan->refusal || plan->songs.size() != 2) return false;
    const SongReport* small = nullptr;
    const SongReport* big = nullptr;
    // Found by name, so the order of the songs does not matter. The pointers lead into plan->songs
    // and are good only while plan lives.
    for (const SongReport& song : plan->songs) {
        if (song.song == "Small") small = &song;
        if (song.song == "Big") big = &song;
    }
    return small && big && !small->ok && small->reason == std::optional<std::string>("music_too_small") &&
           big->ok && !big->reason;
}

// ---- case 63 ----

bool chartScanIsLinear() {
    // One block is 7 × 1024 = 7168 bytes, and 2341 of them pass the 16 MiB mark with about 2.4
    // million tags. No value has a digit or a closing semicolon, so a scan that ran to the end of
    // the text from each tag would take quadratic time.
    const std::string block = repeated("#BPMS:=", 1024);
    std::string buffer;
    while (buffer.size() < 16'777'216) buffer += block;
    // The clock starts after the buffer is built, so only the check is timed; a steady clock is
    // not moved by changes of the system time.
    const auto start = std::chrono::steady_clock::now();
    const auto result = chart(buffer, "sm");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // A quick but wrong answer must not pass, so the reason is checked before the time.
    if (result.reason != std::optional<std::string>("chart_no_bpm")) return false;
    return elapsed < std::chrono::seconds(3);
}

// ---- case 109 ----

bool argumentFilter() {
    using Args = CLI::Arguments;
    // Each row pairs the arguments with the command line expected from them; nullopt means the
    // window opens. -NSDocumentRevisionsDebugMode takes its value YES away with it, but --version
    // after -NSQuitAlwaysKeepsWindows is kept. -catalogKeyFloor has a single dash but none of the
    // system prefixes, so it stays with its 0.
    const std::vector<std::pair<Args, std::optional<Args>>> table = {
        {{"--fresh-state", "--verify-catalog", "a", "b"}, Args{"--fresh-state", "--verify-catalog", "a", "b"}},
        {{}, std::nullopt},
        {{"-psn_0_12345"}, std::nullopt},
        {{"-NSDocumentRevisionsDebugMode", "YES"}, std::nullopt},
        {{"-AppleLanguages", "(pl)", "-psn_0_1"}, std::nullopt},
        {{"--self-test", "-NSDocumentRevisionsDebugMode", "YES"}, Args{"--self-test"}},
        {{"-NSQuitAlwaysKeepsWindows", "--version"}, Args{"--version"}},
        {{"--songs-dir", "x"}, Args{"--songs-dir", "x"}},
        {{"foo"}, Args{"foo"}},
        {{"-catalogKeyFloor", "0"}, Args{"-catalogKeyFloor", "0"}},
    };
    for (const auto& [arguments, expected] : table)
        if (CLI::commandLine(arguments) != expected) return false;
    return true;
}

}  // namespace

std::vector<Case> packCases() {
    // A local string, so case 19 captures a copy of it: the case runs after this function has
    // returned.
    const std::string sm19 =
        "#TITLE:x;\n#MUSIC:song.ogg;\n#BPMS:0.000=120.000;\n#NOTES:\n     dance-single:\n     :\n     Easy:\n"
        "     1:\n     0,0,0,0,0:\n1000\n0100\n0010\n0001\n;\n";
    return {
        {1, "name ok", [](Suite&) { return accepts("Group/Song/song.sm"); }},
        {2, "name unicode ok", [](Suite&) { return accepts("Zażółć/Gęślą jaźń/utwór.ogg"); }},
        {3, "name dotdot", [](Suite&) { return refuses("Group/../x.sm", "unsafe_path"); }},
        {4, "name dot", [](Suite&) { return refuses("Group/./x.sm", "unsafe_path"); }},
        {5, "name empty", [](Suite&) { return refuses("Group//x.sm", "unsafe_path"); }},
        {6, "name control", [](Suite&) { return refuses(std::string("Group/a\x01" "b/x.sm"), "bad_name"); }},
        {7, "name colon", [](Suite&) { return refuses("Group/a:b/x.sm", "bad_name"); }},
        {8, "name long component", [](Suite&) { return refuses("G/" + std::string(256, 'a'), "bad_name"); }},
        {9, "name deep",
         [](Suite&) {
             // Starts with one component and adds 16, so the path is 17 deep; the components are
             // plain names, which leaves the depth as the only ground for refusal.
             std::string path = "d";
             for (int i = 1; i < 17; ++i) path += "/d";
             return refuses(path, "too_deep");
         }},
        {10, "doc readme",
         [](Suite&) {
             return PackRules::isDocument("README.txt") && PackRules::isDocument("License") &&
                    PackRules::isDocument("readme-en.md");
         }},
        {11, "doc not",
         [](Suite&) { return !PackRules::isDocument("readme.pdf") && !PackRules::isDocument("song.txt"); }},
        {12, "junk",
         [](Suite&) {
             return PackRules::isJunk(Names{"__MACOSX", "G", "x"}) && PackRules::isJunk(Names{"G", "._x.sm"}) &&
                    PackRules::isJunk(Names{"G", ".DS_Store"});
         }},
        {13, "blocked exe", [](Suite&) { return PackRules::isBlocked(Names{"G", "S", "setup.EXE"}); }},
        {14, "blocked bundle",
         [](Suite&) { return PackRules::isBlocked(Names{"G", "Tool.app", "Contents", "MacOS", "tool"}); }},
        {15, "blocked command", [](Suite&) { return PackRules::isBlocked(Names{"G", "run.command"}); }},
        {16, "script skipped, not blocked",
         [](Suite&) {
             return !PackRules::isBlocked(Names{"sockmania", "push.sh"}) && PackRules::allowedMedia().count("sh") == 0;
         }},
        {17, "not blocked ogg", [](Suite&) { return !PackRules::isBlocked(Names{"G", "S", "song.ogg"}); }},
        {18, "key case+nfd",
         [](Suite&) {
             // The right side is lower case and spells ż, ó and ć as a letter plus a combining
             // mark; ł has no decomposition and stays one character. Equal keys need both
             // differences folded.
             return nameKey("Zażółć/A") == nameKey("zaz\u0307o\u0301\u0142c\u0301/a");
         }},
        {19, "chart sm ok",
         [sm19](Suite&) {
             const auto result = chart(sm19, "sm");
             return result.ok && result.music == std::optional<std::string>("song.ogg");
         }},
        {20, "chart with BOM", [](Suite&) { return chartOK("\xEF\xBB\xBF#BPMS:0=120;\n#NOTES:\n1000\n;", "sm"); }},
        {21, "tag inside a value is not a tag",
         [](Suite&) { return chartReason("#TITLE:#BPMS:1;\n#NOTES:\n1000\n;", "sm", "chart_no_bpm"); }},
        {22, "tags on one line", [](Suite&) { return chartOK("#TITLE:x;#BPMS:0=120;#NOTES:\n1000\n;", "sm"); }},
        {23, "image bomb",
         [](Suite&) {
             // The header claims 30000 × 30000 pixels, 900 million in all, while the data is only
             // 26 bytes long. Any reported problem passes the case.
             const std::string bmp = "BM" + zeros(12) + le32(40) + le32(30000) + le32(30000);
             return MediaCheck::imageProblem(bmp, "bmp").has_value();
         }},
        {24, "small png ok",
         [](Suite&) {
             // The lengths 8 and 4 are given because the second literal begins with a zero byte
             // and would otherwise become an empty string. The data ends right after width and
             // height, so these 24 bytes must be enough.
             const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + std::string("\0\0\0\x0D", 4) + "IHDR" +
                                     be32(256) + be32(200);
             return !MediaCheck::imageProblem(png, "png").has_value();
         }},
        {25, "ogg needs vorbis", [](Suite&) { return !header("OggS" + zeros(100)); }},
        {26, "bundle folder blocked",
         [](Suite&) { return PackRules::isBlocked(Names{"Cute Pack.pkg", "Song", "chart.sm"}); }},
        {27, "bidi name refused",
         [](Suite&) {
             // checkComponents reports a bad name by throwing, so any exception passes and a
             // normal return fails. U+202E reverses the text after it: the name would be shown as
             // ams.png although it ends in .sm.
             try {
                 PackRules::checkComponents(Names{"G", "a\u202Egnp.sm"}, "x");
                 return false;
             } catch (...) {
                 return true;
             }
         }},
        {28, "chart crlf, steps in 2nd chart",
         [](Suite&) {
             // The first chart has only empty rows, so the check must go on to the second one,
             // where 1000 is a step.
             return chartOK("#BPMS:0=120;\r\n#NOTES:\r\n     dance-single:\r\n0000\r\n0000\r\n;\r\n#NOTES:\r\n"
                            "     dance-single:\r\n1000\r\n;\r\n",
                            "sm");
         }},
        {29, "chart no bpm", [](Suite&) { return chartReason("#NOTES:\n1000\n;", "sm", "chart_no_bpm"); }},
        {30, "chart no notes", [](Suite&) { return chartReason("#BPMS:0=120;\n", "sm", "chart_no_notes"); }},
        {31, "chart no steps",
         [](Suite&) { return chartReason("#BPMS:0=120;\n#NOTES:\n0000\n0000\n;", "sm", "chart_no_steps"); }},
        {32, "chart ssc ok",
         [](Suite&) {
             // The M of 0M00 is the only mark in the chart and is enough for steps. The empty
             // #MUSIC value must come back as no name, not as an empty one.
             const auto result =
                 chart("#BPMS:0=150;\n#MUSIC:;\n#NOTEDATA:;\n#STEPSTYPE:dance-single;\n#NOTES:\n0M00\n;", "ssc");
             return result.ok && !result.music;
         }},
        {33, "chart dwi ok", [](Suite&) { return chartOK("#TITLE:x;\n#BPM:140;\n#SINGLE:BASIC:3:0802080208;\n", "dwi"); }},
        {34, "chart dwi no steps",
         [](Suite&) { return chartReason("#BPM:140;\n#SINGLE:BASIC:3:000000;\n", "dwi", "chart_no_steps"); }},
        {35, "music ogg", [](Suite&) { return header("OggS" + zeros(24) + "\x01" + "vorbis"); }},
        {36, "music id3", [](Suite&) { return header("ID3"); }},
        {37, "music mpeg", [](Suite&) { return header("\xFF\xFB\x90"); }},
        {38, "music wav without fmt", [](Suite&) { return !header("RIFF" + zeros(4) + "WAVE"); }},
        {39, "music flac", [](Suite&) { return header("fLaC"); }},
        {40, "music mp3 zero padding", [](Suite&) { return header(zeros(416) + "\xFF\xFB\x90\x64"); }},
        {41, "music all zero", [](Suite&) { return !header(zeros(4096)); }},
        {42, "music bad sync", [](Suite&) { return !header("\xFF\xFF\xFF\xFF"); }},
        {43, "music bad", [](Suite&) { return !header(std::string("MZ\0\0", 4)); }},
        {44, "music small", [](Suite&) { return musicSizeThreshold(); }},
        {45, "music wav fmt",
         [](Suite&) {
             // The fields agree with each other: 2 channels of 16 bits make 4 bytes a frame, and
             // 44100 frames make 176400 bytes a second. Case 38 is the counterpart without the fmt
             // chunk.
             return header("RIFF" + zeros(4) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(2) + le32(44100) +
                           le32(176400) + le16(4) + le16(16));
         }},
        {56, "key sigma folding", [](Suite&) { return nameKey("\u03B1\u03C2") == nameKey("\u03B1\u03C3"); }},
        {57, "dwi 3 fields is not steps",
         [](Suite&) { return chartReason("#BPM:120;#SINGLE:BASIC:4;", "dwi", "chart_no_steps"); }},
        {58, "dwi double steps", [](Suite&) { return chartOK("#BPM:120;#DOUBLE:BASIC:4:0000:0802;", "dwi"); }},
        {59, "music outside",
         [](Suite&) {
             // A path that climbs out and an absolute one both give outside, even though song.ogg
             // is there: such a tag does not fall back to another file.
             return SimfileCheck::pickMusic("../x.ogg", {"song.ogg"}) == MusicPick::outside() &&
                    SimfileCheck::pickMusic("/etc/x.ogg", {"song.ogg"}) == MusicPick::outside();
         }},
        {60, "music fallback intro",
         [](Suite&) {
             // Without a tag the choice falls on main.ogg although intro.ogg comes first in the
             // list. The flag is true for this fallback; case 61 expects false because the tag
             // names its file.
             return SimfileCheck::pickMusic(std::nullopt, {"intro.ogg", "main.ogg"}) ==
                    MusicPick::file("main.ogg", true);
         }},
        {61, "music subfolder",
         [](Suite&) {
             return SimfileCheck::pickMusic("audio/x.ogg", {"audio/x.ogg", "a.ogg"}) ==
                    MusicPick::file("audio/x.ogg", false);
         }},
        {62, "music missing",
         [](Suite&) { return SimfileCheck::pickMusic("x.ogg", {"audio/y.ogg"}) == MusicPick::missing(); }},
        {63, "16 MiB of #BPMS: without digits is linear (< 3 s)", [](Suite&) { return chartScanIsLinear(); }},
        {65, "bytes en-US",
         [](Suite&) { return formatBytes(310406325) == "310 MB" && formatBytes(11245555) == "11.2 MB"; }},
        {109,
         "cli: command line whenever an argument is not one macOS adds (also a flag before the command, unknown = "
         "usage); window only with none or -psn_/-NS/-Apple",
         [](Suite&) { return argumentFilter(); }},
    };
}

}  // namespace SelfTestKit

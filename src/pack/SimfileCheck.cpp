/*
 * Splits chart text into tags and tests them for a tempo and for steps, tests the leading bytes of
 * a music file, and chooses which music file to play. checkChart scans the chart once with tags,
 * takes the first MUSIC value through musicValue, and hands the same list to chartProblem, where
 * null means usable. A tag holds its value as offsets, so it must be used with the very data it
 * was found in. pickMusic works on names alone and opens no file; the music field of a ChartResult
 * fits its declared parameter.
 */
#include "pack/SimfileCheck.h"
#include "core/Fault.h"

#include "pack/Rules.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// The longest name accepted; tags reads one byte beyond it, so a run of 34 letters and digits is
// seen as too long instead of being cut to 33.
constexpr std::size_t maxTagName = 33;
constexpr std::size_t stepRowPrefix = 64;
// musicHeaderOK looks at no more than this prefix, so zero padding or chunks ahead of the WAV
// format must end within it.
constexpr std::size_t musicHeaderBytes = 65536;
constexpr std::size_t vorbisWindow = 4096;

bool isAlnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Clamps the offsets to the data: a value that is empty or starts at the end of the data, as in a
// chart ending with "#BPM:", gives an empty view. The view points into data and lives no longer
// than it.
std::string_view valueOf(std::string_view data, const SimfileCheck::Tag& tag) {
    if (tag.start >= data.size() || tag.end <= tag.start) return {};
    return data.substr(tag.start, std::min(tag.end, data.size()) - tag.start);
}

bool holdsDigit(std::string_view value) { return std::any_of(value.begin(), value.end(), [](char c) { return isDigit(static_cast<unsigned char>(c)); }); }

bool validUTF8(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        // At most 4 bytes, the longest UTF-8 sequence, are offered at a time. The 32-bit index of
        // U8_NEXT thus stays small whatever the size of the text, while i counts in size_t.
        const std::int32_t window = static_cast<std::int32_t>(std::min<std::size_t>(n - i, 4));
        std::int32_t j = 0;
        UChar32 c = 0;
        U8_NEXT(s + i, j, window, c);
        // U8_NEXT gives a negative value for an ill-formed or cut-off sequence.
        if (c < 0) return false;
        i += static_cast<std::size_t>(j);
    }
    return true;
}

// Latin-1 bytes equal their code points, so each byte from 0x80 up becomes two: 0xE9 gives 0xC3
// 0xA9. Any input has a result, which makes this usable as the last resort of musicValue.
std::string latin1ToUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// White space and line ends: the Unicode separators (Zs, Zl, Zp), TAB and
// U+000A to U+000D, U+0085.
bool isSpaceOrNewline(UChar32 c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Steps over whole characters from both ends, so a multi-byte space such as U+3000 is removed
// entirely and no character is split. An ill-formed sequence decodes to a negative value, is no
// space, and stops the trimming.
std::string trimmed(const std::string& text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::int32_t n = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < n) {
        if (s[begin] < 0x80) {
            if (!isSpaceOrNewline(s[begin])) break;
            ++begin;
            continue;
        }
        std::int32_t j = begin;
        UChar32 c = 0;
        U8_NEXT(s, j, n, c);
        if (!isSpaceOrNewline(c)) break;
        begin = j;
    }
    std::int32_t end = n;
    while (end > begin) {
        if (s[end - 1] < 0x80) {
            if (!isSpaceOrNewline(s[end - 1])) break;
            --end;
            continue;
        }
        std::int32_t j = end;
        UChar32 c = 0;
        // begin is the lower bound, so the backward step cannot enter what the first loop removed.
        U8_PREV(s, begin, j, c);
        if (!isSpaceOrNewline(c)) break;
        end = j;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

bool isStepByte(unsigned char c) {
    switch (c) {
    case '0': case '1': case '2': case '3': case '4': case 'F': case 'K': case 'L': case 'M':
        return true;
    default:
        return false;
    }
}

// One line (its first 64 bytes at most) of a notes value.
bool isStepRow(std::string_view line) {
    // Only the first slash matters: if a second follows, the rest is a comment. A lone slash stays
    // in the line and fails the byte test below.
    const std::size_t slash = line.find('/');
    if (slash != std::string_view::npos && slash + 1 < line.size() && line[slash + 1] == '/') line = line.substr(0, slash);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    if (line.size() < 3) return false;
    // "0010 // x" is reduced to "0010" and passes on its "1"; "0000" holds valid bytes only but no
    // step, so it fails.
    bool step = false;
    for (unsigned char c : line) {
        if (!isStepByte(c)) return false;
        if (c != '0') step = true;
    }
    return step;
}

// Neither this nor le32 checks bounds; the caller must know that all the bytes read exist.
std::uint16_t le16(std::string_view d, std::size_t i) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(d[i]) | (static_cast<unsigned char>(d[i + 1]) << 8));
}

std::uint32_t le32(std::string_view d, std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(d[i])) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(d[i + 1])) << 8) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(d[i + 2])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(d[i + 3])) << 24);
}

// The size test comes first because substr throws when p is past the end, which p + 8 can be in a
// short file.
bool at(std::string_view d, std::size_t p, std::string_view sig) { return p <= d.size() && d.substr(p).starts_with(sig); }

// Walks the RIFF chunks from the first one, 12 bytes after p, until "fmt " is found, and judges
// the sound format there. The 20 bytes asked for are those 12 plus one 8-byte chunk header.
bool waveOK(std::string_view d, std::size_t p) {
    if (d.size() < p + 20) return false;
    std::size_t q = p + 12;
    while (true) {
        // The 8 bytes of the header at q are known to fit here.
        const std::uint32_t size = le32(d, q + 4);
        if (d.substr(q, 4) == "fmt ") {
            // The fields read lie in the first 16 bytes of the chunk body, which ends at q + 24:
            // channels at q + 10, sample rate at q + 12, bits per sample at q + 22.
            if (q + 24 > d.size() || size < 16) return false;
            const std::uint16_t channels = le16(d, q + 10);
            const std::uint32_t rate = le32(d, q + 12);
            const std::uint16_t bits = le16(d, q + 22);
            return channels >= 1 && channels <= 8 && rate >= 8000 && rate <= 384000 &&
                   (bits == 8 || bits == 16 || bits == 24 || bits == 32 || bits == 64);
        }
        // This bound keeps the sum below from wrapping even where size_t has 32 bits.
        if (size >= (1u << 30)) return false;
        // Chunks are padded to an even length: one of 27 bytes at q = 12 puts the next at 12 + 8 +
        // 27 + 1 = 48. Each turn advances by at least 8 bytes, so the loop ends.
        const std::size_t next = q + 8 + size + (size & 1u);
        // Keeps the rule that the next turn relies on: a full chunk header fits at q.
        if (next + 8 > d.size()) return false;
        q = next;
    }
}

// Tests the start of an MPEG audio frame header: eleven set sync bits, then no reserved version,
// layer or sample rate and no forbidden bit rate. FF FB 90 passes; FF FF FF fails on its third
// byte.
bool mpegFrameOK(std::string_view d, std::size_t p) {
    if (d.size() < p + 3) return false;
    const auto b0 = static_cast<unsigned char>(d[p]);
    const auto b1 = static_cast<unsigned char>(d[p + 1]);
    const auto b2 = static_cast<unsigned char>(d[p + 2]);
    return b0 == 0xFF && b1 >= 0xE0 && (b1 & 0x18) != 0x08 && (b1 & 0x06) != 0 && b2 < 0xF0 && (b2 & 0x0C) != 0x0C;
}

// Lower case, then canonical composition: the order in which fallback music
// candidates are compared (by scalar value, which UTF-8 byte order gives).
std::string fallbackSortKey(const std::string& name) {
    const std::string low = PackRules::lower(name);
    // Normalizing would replace ill-formed bytes, so such a name keeps its own bytes and is sorted
    // by them.
    if (!validUTF8(low)) return low;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || nfc == nullptr) std::abort();
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(low.data(), static_cast<std::int32_t>(low.size())));
    icu::UnicodeString composed = nfc->normalize(u, status);
    if (U_FAILURE(status)) std::abort();
    std::string out;
    composed.toUTF8String(out);
    return out;
}

}  // namespace

namespace SimfileCheck {

// A name counts only at a line start or after ";", blanks aside. In "#BPM:120;#GAP:5;" the first
// value spans offsets 5 to 8 and the second 14 to 15.
std::vector<Tag> tags(std::string_view data, std::size_t limit) {
    std::vector<Tag> found;
    std::size_t i = 0;
    // Skips a byte order mark, which would otherwise count as text and hide a tag on the first
    // line.
    if (data.starts_with("\xEF\xBB\xBF")) i = 3;
    const std::size_t n = data.size();
    bool lineStart = true;
    bool open = false;
    Tag current;
    // Does nothing when no tag is open, so a stray ";" is harmless.
    auto close = [&](std::size_t end) {
        if (!open) return;
        current.end = end;
        found.push_back(std::move(current));
        current = Tag{};
        open = false;
    };
    while (i < n) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c == '\t' || c == '\r' || c == ' ') {
            ++i;
        } else if (c == '\n') {
            lineStart = true;
            ++i;
        } else if (c == ';') {
            close(i);
            lineStart = true;
            ++i;
        } else if (c == '#' && lineStart) {
            // Read at most one byte more than a name may hold, so that a
            // longer run is recognised; every byte is read here at most once
            // per "#" that starts a line, which keeps the scan linear.
            std::size_t j = i + 1;
            while (j < n && j - (i + 1) <= maxTagName && isAlnum(static_cast<unsigned char>(data[j]))) ++j;
            const std::size_t length = j - (i + 1);
            if (length > 0 && length <= maxTagName && j < n && data[j] == ':') {
                // A new tag also ends a value that lacks its ";".
                close(i);
                // Tested after the close, so the last tag allowed is stored complete; with a limit
                // of 0 nothing is returned.
                if (found.size() >= limit) return found;
                open = true;
                current.name.assign(data.substr(i + 1, length));
                for (char& ch : current.name)
                    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
                current.start = j + 1;
                lineStart = false;
                i = j + 1;
            } else {
                // A "#" without a proper name and colon is ordinary text and stays in the open
                // value.
                lineStart = false;
                ++i;
            }
        } else {
            lineStart = false;
            ++i;
        }
    }
    // The last tag may run to the end of the data without a ";".
    close(n);
    return found;
}

// The encoding is judged after the cut, so bytes on later lines cannot turn a UTF-8 name into
// Latin-1.
std::optional<std::string> musicValue(std::string_view data, const Tag& tag) {
    std::string_view value = valueOf(data, tag);
    const auto cut = std::find_if(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n'; });
    value = value.substr(0, static_cast<std::size_t>(cut - value.begin()));
    std::string text = validUTF8(value) ? std::string(value) : latin1ToUTF8(value);
    text = trimmed(text);
    if (text.empty()) return std::nullopt;
    return text;
}

bool hasStepRow(std::string_view notes) {
    // Only the first 64 bytes of every line are kept: a window into the
    // value, never a copy of a long line.
    std::size_t lineStart = 0;
    const std::size_t n = notes.size();
    // Running to i == n handles a last line without a line end. The empty line seen between "\r"
    // and "\n" is too short to be a step row.
    for (std::size_t i = 0; i <= n; ++i) {
        if (i == n || notes[i] == '\r' || notes[i] == '\n') {
            const std::size_t len = std::min(i - lineStart, stepRowPrefix);
            if (isStepRow(notes.substr(lineStart, len))) return true;
            lineStart = i + 1;
        }
    }
    return false;
}

namespace {

// The reason why a chart is not usable, or none when it is.
const char* chartProblem(const std::vector<Tag>& all, std::string_view data, const std::string& kind) {
    // One digit anywhere in any tag of that name is enough; the number itself is not parsed.
    auto hasBPM = [&](std::string_view tagName) {
        return std::any_of(all.begin(), all.end(), [&](const Tag& t) { return t.name == tagName && holdsDigit(valueOf(data, t)); });
    };
    if (kind == "dwi") {
        if (!hasBPM("BPM")) return "chart_no_bpm";
        bool anyNotes = false;
        for (const Tag& t : all) {
            if (t.name != "SINGLE" && t.name != "DOUBLE" && t.name != "COUPLE" && t.name != "SOLO") continue;
            anyNotes = true;
            // The step data are the third and later ":"-separated parts.
            std::size_t part = 0;
            // In "BASIC:4:0080" the digit 4 is in part 1 and is passed over; the 8 in part 2 is a
            // step, so the chart is usable.
            for (unsigned char c : valueOf(data, t)) {
                if (c == ':')
                    ++part;
                else if (part >= 2 && ((c >= '1' && c <= '9') || (c >= 'A' && c <= 'Z')))
                    return nullptr;
            }
        }
        return anyNotes ? "chart_no_steps" : "chart_no_notes";
    }
    // Every kind other than "dwi" is judged by the rules from here on.
    if (!hasBPM("BPMS")) return "chart_no_bpm";
    bool anyNotes = false;
    for (const Tag& t : all) {
        if (t.name != "NOTES" && t.name != "NOTES2") continue;
        anyNotes = true;
        if (hasStepRow(valueOf(data, t))) return nullptr;
    }
    if (anyNotes) return "chart_no_steps";
    // An ssc chart with NOTEDATA but no notes tag has announced a chart, so it is reported as
    // lacking steps rather than notes.
    if (kind == "ssc" && std::any_of(all.begin(), all.end(), [](const Tag& t) { return t.name == "NOTEDATA"; }))
        return "chart_no_steps";
    return "chart_no_notes";
}

}  // namespace

ChartResult checkChart(std::string_view data, std::string_view kind) {
    const std::vector<Tag> all = tags(data, chartTagLimit);
    ChartResult result;
    // The first MUSIC tag decides even if its value is empty; later ones are not looked at.
    for (const Tag& t : all)
        if (t.name == "MUSIC") {
            result.music = musicValue(data, t);
            break;
        }
    // The kind is lower-cased because chartProblem compares it with lower-case literals.
    const char* problem = chartProblem(all, data, PackRules::lower(kind));
    result.ok = problem == nullptr;
    if (problem) result.reason = std::string(problem);
    return result;
}

bool musicHeaderOK(std::string_view data) {
    const std::string_view d = data.substr(0, std::min(data.size(), musicHeaderBytes));
    std::size_t p = 0;
    while (p < d.size() && d[p] == '\0' && !KELVANE_FAULT("music-zero-padding")) ++p;
    // Reached for an empty file and for a prefix of zeros only; past this line d[p] exists.
    if (p == d.size()) return false;
    if (at(d, p, "ID3")) return true;
    if (at(d, p, "fLaC")) return true;
    if (at(d, p, "OggS")) {
        // The Ogg container can carry other codecs, so the Vorbis identification header must also
        // appear near the start.
        const std::string_view window = d.substr(p, std::min(vorbisWindow, d.size() - p));
        return window.find(std::string_view("\x01vorbis", 7)) != std::string_view::npos;
    }
    if (at(d, p, "RIFF") && at(d, p + 8, "WAVE")) return waveOK(d, p);
    // Tried last, since a frame header has no signature text, only bit patterns.
    return mpegFrameOK(d, p);
}

// A declared path that is absolute or holds ".." is refused outright, with no fallback. One that
// is merely not found, or has empty or "." parts, goes on to the fallback. A match returns the
// spelling in musicFiles, not the declared one.
MusicPick pickMusic(const std::optional<std::string>& declared, const std::vector<std::string>& musicFiles) {
    if (declared) {
        std::string d = *declared;
        std::replace(d.begin(), d.end(), '\\', '/');
        if (d.starts_with("/")) return MusicPick::outside();
        const std::vector<std::string> parts = PackRules::components(d);
        if (std::find(parts.begin(), parts.end(), "..") != parts.end()) return MusicPick::outside();
        const bool plain = std::none_of(parts.begin(), parts.end(), [](const std::string& p) { return p.empty() || p == "."; });
        if (plain) {
            const std::string key = nameKey(std::string_view(d));
            for (const std::string& f : musicFiles)
                if (nameKey(std::string_view(f)) == key) return MusicPick::file(f, false);
        }
    }
    // The pointers refer to musicFiles, which outlives this list and is not changed.
    std::vector<std::pair<std::string, const std::string*>> candidates;
    for (const std::string& f : musicFiles)
        if (f.find('/') == std::string::npos) candidates.emplace_back(fallbackSortKey(f), &f);
    // Names with equal keys keep the caller's order, so the choice is repeatable. With "song.ogg"
    // and "Intro.ogg" the intro sorts first and the song is picked; an intro that stands alone is
    // still played.
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (candidates.empty()) return declared ? MusicPick::missing() : MusicPick::noMusic();
    // The intro test reads the same composed, lower-cased form as the sort,
    // so composed and decomposed spellings of one name answer alike.
    if (candidates.size() >= 2 && candidates[0].first.starts_with("intro"))
        return MusicPick::file(*candidates[1].second, true);
    return MusicPick::file(*candidates[0].second, true);
}

const std::map<std::string, std::string, std::less<>>& reasonText() {
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid. The chart_no_ keys must match the literals that chartProblem returns.
    static const std::map<std::string, std::string, std::less<>> texts{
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
    return texts;
}

}  // namespace SimfileCheck

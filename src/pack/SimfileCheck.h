#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Judges the two files a song cannot do without: its step chart (.sm, .ssc,
// .dwi) and its music (.ogg, .mp3, .wav, .flac), and picks the music file a
// song plays. Bytes are passed as std::string_view over memory the caller
// holds. Everything here is pure, linear in its input and thread-safe.
namespace SimfileCheck {

// One tag of a chart: "#NAME:value;".
struct Tag {
    std::string name;       // upper-cased, ASCII letters and digits only
    std::size_t start = 0;  // first byte of the value (just after ":")
    std::size_t end = 0;    // just past the value (";", next "#", or end of data)
    bool operator==(const Tag&) const = default;
};

// The verdict on one chart.
struct ChartResult {
    bool ok = false;
    std::optional<std::string> reason;  // "chart_no_bpm", "chart_no_notes", "chart_no_steps"
    std::optional<std::string> music;   // the first MUSIC tag, cleaned, whatever the verdict
    bool operator==(const ChartResult&) const = default;
};

// Which music file a song plays.
struct MusicPick {
    enum class Kind { file, outside, missing, noMusic };
    Kind kind = Kind::noMusic;
    std::string name;       // only for Kind::file: path relative to the song folder
    bool fallback = false;  // only for Kind::file: true when not the file the chart names

    static MusicPick file(std::string name, bool fallback) { return {Kind::file, std::move(name), fallback}; }
    static MusicPick outside() { return {Kind::outside, {}, false}; }
    static MusicPick missing() { return {Kind::missing, {}, false}; }
    static MusicPick noMusic() { return {Kind::noMusic, {}, false}; }

    bool operator==(const MusicPick& other) const {
        return kind == other.kind && (kind != Kind::file || (name == other.name && fallback == other.fallback));
    }
};

// The tag limit checkChart uses.
inline constexpr std::size_t chartTagLimit = 200000;

// The tags of a chart, in the order found; at most limit of them.
std::vector<Tag> tags(std::string_view data, std::size_t limit);

// The cleaned value of a MUSIC tag: cut at the first line end, UTF-8 (Latin-1
// when not valid UTF-8), trimmed; empty gives none.
std::optional<std::string> musicValue(std::string_view data, const Tag& tag);

// True when one line of a notes value is a step row (at least 3 of
// 0 1 2 3 4 F K L M, not all 0), comments and surrounding blanks aside.
bool hasStepRow(std::string_view notes);

// The verdict on a chart; kind is the chart file's extension ("sm", "ssc",
// "dwi").
ChartResult checkChart(std::string_view data, std::string_view kind);

// True when the first bytes of a file are Ogg Vorbis, MP3, WAV or FLAC.
bool musicHeaderOK(std::string_view data);

// Picks the music file: the one the chart names (declared) when it is among
// musicFiles (paths relative to the song folder, in the caller's order),
// otherwise a fallback directly in the song folder.
MusicPick pickMusic(const std::optional<std::string>& declared, const std::vector<std::string>& musicFiles);

// Song reason code -> the lower-case sentence shown for it.
const std::map<std::string, std::string, std::less<>>& reasonText();

}  // namespace SimfileCheck

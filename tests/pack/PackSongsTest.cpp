/*
 * Checks the plan that analyzeEntries builds from a list of archive entries made up in memory. A
 * test lists paths and bytes, has them analyzed, then reads either plan->refusal (a code and an
 * exact message) or the songs, groups, files, skipped paths and documents of an accepted plan. A
 * pack with no playable song is refused, so tests of other rules add a complete song from
 * test::songEntries. The order of entries matters in many expectations, because install lists and
 * folder spellings follow it.
 */
#include <gtest/gtest.h>

#include "pack/PackAnalyzer.h"
#include "support/Packs.h"
#include "support/TestSupport.h"
#include "pack/PackTestHelpers.h"

namespace {

using namespace packtest;
using test::fileEntry;
using test::PackEntries;

// Has notes and a music name but an empty #BPMS value, so a song whose first chart is this one
// fails with chart_no_bpm once music is present.
std::string chartNoBPM() { return "#TITLE:x;\n#MUSIC:song.ogg;\n#BPMS:;\n#NOTES:\n1000\n;\n"; }
// 70,000 bytes is above the 65,536 at which music still counts as too small, so the size test
// passes and the content is what gets refused, as music_invalid.
std::string badMusic() { return std::string(70000, 'x'); }

// The verdict of one song folder G/S, beside a playable song that keeps
// the pack from being refused.
TEST(SongVerdicts, Table) {
    // The optional fields mirror those of SongReport and are compared directly: nullopt means that
    // the report must leave the field unset, not that the test ignores it.
    struct Case {
        const char* name;
        PackEntries files;  // below G/S/
        // nullopt stands for a playable song; the check of song->ok below is derived from this
        // field.
        std::optional<std::string> reason;
        // Can be set for a failed song too: with music_missing, for instance, the report still
        // names a.sm, the chart that passed and then asked for the music.
        std::optional<std::string> chart;
        std::optional<std::string> music;
        // True when the music named by the chart is absent and another music file directly in the
        // song folder takes its place. A file in a subfolder, such as audio/m.ogg, is found by its
        // name but does not serve as a fallback.
        bool fallback;
    };
    using std::nullopt;
    // Charts are tried .ssc first, then by name, whatever the entry order, and the first that
    // passes is final: a.ssc naming bad.ogg fails the song although b.sm has good music. If no
    // chart passes, the first one's problem is reported, so a.sm gives chart_no_bpm before b.sm is
    // considered. The size limit is strict: 65,536 bytes are refused and 65,537 accepted.
    const Case cases[] = {
        {"ssc fails, sm plays", {fileEntry("a.ssc", chartNoBPM()), fileEntry("b.sm", test::chartSM()), fileEntry("song.ogg", test::oggMusic())},
         nullopt, "b.sm", "song.ogg", false},
        {"ssc before sm", {fileEntry("b.sm", test::chartSM()), fileEntry("a.ssc", test::chartSSC("song.ogg")), fileEntry("song.ogg", test::oggMusic())},
         nullopt, "a.ssc", "song.ogg", false},
        {"a.sm before b.sm", {fileEntry("b.sm", test::chartSM()), fileEntry("A.sm", test::chartSM()), fileEntry("song.ogg", test::oggMusic())},
         nullopt, "A.sm", "song.ogg", false},
        {"first problem is the reason", {fileEntry("a.sm", chartNoBPM()), fileEntry("b.sm", "#BPMS:1=2;\n"), fileEntry("song.ogg", test::oggMusic())},
         "chart_no_bpm", nullopt, nullopt, false},
        {"no chart", {fileEntry("song.ogg", test::oggMusic())}, "no_chart", nullopt, nullopt, false},
        {"chart only in a deeper folder of a song with a chart", {fileEntry("x.sm", test::chartSM()), fileEntry("sub/y.sm", test::chartSM()),
                                                                  fileEntry("song.ogg", test::oggMusic())},
         nullopt, "x.sm", "song.ogg", false},
        {"no music before any chart is tried", {fileEntry("a.sm", chartNoBPM())}, "no_music", nullopt, nullopt, false},
        {"named music missing: fallback", {fileEntry("a.sm", test::chartSM("gone.ogg")), fileEntry("other.ogg", test::oggMusic())},
         nullopt, "a.sm", "other.ogg", true},
        {"music in a subfolder by name", {fileEntry("a.sm", test::chartSM("audio/m.ogg")), fileEntry("audio/m.ogg", test::oggMusic())},
         nullopt, "a.sm", "audio/m.ogg", false},
        {"named music missing, only in subfolder", {fileEntry("a.sm", test::chartSM("gone.ogg")), fileEntry("audio/m.ogg", test::oggMusic())},
         "music_missing", "a.sm", nullopt, false},
        {"music outside", {fileEntry("a.sm", test::chartSM("../x.ogg")), fileEntry("song.ogg", test::oggMusic())},
         "music_outside", "a.sm", nullopt, false},
        {"music of 65,536 bytes", {fileEntry("a.sm", test::chartSM()), fileEntry("song.ogg", test::oggMusic(65536))},
         "music_too_small", "a.sm", "song.ogg", false},
        {"music of 65,537 bytes", {fileEntry("a.sm", test::chartSM()), fileEntry("song.ogg", test::oggMusic(65537))},
         nullopt, "a.sm", "song.ogg", false},
        {"first passing chart decides", {fileEntry("a.ssc", test::chartSSC("bad.ogg")), fileEntry("b.sm", test::chartSM("song.ogg")),
                                         fileEntry("bad.ogg", badMusic()), fileEntry("song.ogg", test::oggMusic())},
         "music_invalid", "a.ssc", "bad.ogg", false},
        {"music name in other case", {fileEntry("a.sm", test::chartSM("SONG.OGG")), fileEntry("song.ogg", test::oggMusic())},
         nullopt, "a.sm", "song.ogg", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackEntries entries = test::songEntries("G", "Good");
        // Copies the entry, since the table is const and the path is rewritten below.
        for (auto file : c.files) {
            file.path = "G/S/" + file.path;
            entries.push_back(file);
        }
        const PackPlanRef plan = analyzeEntries(entries);
        // The streamed description is evaluated only when the assertion fails, which is when
        // refusal holds a value; on the passing path the empty refusal is not dereferenced.
        ASSERT_FALSE(plan->refusal) << plan->refusal->description();
        // findSong may come back empty, so the assertion has to precede the field checks. A failed
        // ASSERT leaves the whole test, and the remaining rows are then not run.
        const SongReport* song = findSong(*plan, "G", "S");
        ASSERT_TRUE(song);
        EXPECT_EQ(song->ok, !c.reason.has_value());
        EXPECT_EQ(song->reason, c.reason);
        EXPECT_EQ(song->chart, c.chart);
        EXPECT_EQ(song->music, c.music);
        EXPECT_EQ(song->musicFallback, c.fallback);
        // A playable song installs every one of its files.
        std::size_t installed = 0;
        // target holds path components, and index 1 is the song folder. The files of the helper
        // song have "Good" there and are not counted.
        for (const PlanFile& file : plan->files)
            if (file.target[1] == "S") ++installed;
        // Files in subfolders count as well: the row with sub/y.sm expects three installed files.
        // A failed song must add none, even where its report names a chart and music.
        EXPECT_EQ(installed, song->ok ? c.files.size() : 0u);
    }
}

TEST(PackSongs, Minigame) {
    const PackEntries song = test::songEntries("G", "S");
    // It takes a Lua script and a TMX map together to refuse the pack, even though it also holds a
    // playable song.
    const PackPlanRef game = analyzeEntries(song + PackEntries{fileEntry("G/x.lua", "print()"), fileEntry("G/map.tmx", "<map/>")});
    ASSERT_TRUE(game->refusal);
    EXPECT_EQ(game->refusal->code(), "minigame");
    EXPECT_EQ(game->refusal->message(),
              "This is a scripted minigame (Lua and TMX), not a song pack. It cannot be installed as songs.");
    // Without the map the same script is merely left out: the pack is accepted and the path is
    // listed as skipped.
    const PackPlanRef lua = analyzeEntries(song + PackEntries{fileEntry("G/x.lua", "print()")});
    EXPECT_FALSE(lua->refusal);
    EXPECT_EQ(lua->skipped, (std::vector<std::string>{"G/x.lua"}));
}

// Two kinds of clash share the code path_collision: paths that already conflict inside the pack,
// and paths that conflict only once install targets are worked out. Names are compared without
// regard to case, while messages quote the spelling found in the pack.
TEST(PackSongs, Collisions) {
    const PackEntries song = test::songEntries("G", "S");
    struct Case {
        const char* name;
        PackEntries entries;
        std::string message;
    };
    // Targets explain the less obvious rows. A root readme.txt is copied into the groups, so its
    // copy in G meets G/README.TXT. For a lifted song the innermost folder disappears: "Pack Of
    // Songs/Readme/Inner Folder/x.sm" installs as "Pack Of Songs/Readme/x.sm", whose folder Readme
    // meets the copy of the root file README.
    const Case cases[] = {
        {"file is a folder of another file", song + PackEntries{fileEntry("G/S/a", "x"), fileEntry("G/S/A/b.sm", "y")},
         "A file and a folder in the pack have the same name: G/S/a"},
        {"file is a folder entry", song + PackEntries{fileEntry("G/S/x", "x"), test::folderEntry("g/s/X/")},
         "A file and a folder in the pack have the same name: g/s/X"},
        {"two install targets", test::songEntries("H", "T") + song + PackEntries{fileEntry("readme.txt", "a"), fileEntry("G/README.TXT", "b")},
         "Two files would be installed under the same name: readme.txt and G/README.TXT"},
        {"install target is a folder",
         song + PackEntries{fileEntry("LICENSE", "a"), fileEntry("G/License/x.sm", test::chartSM()), fileEntry("G/License/song.ogg", test::oggMusic())},
         "A file and a folder would get the same name: G/License/x.sm"},
        // Long names are keyed and hashed eight bytes at a time, a folder's
        // hash with its path's: the clash is found whatever the case or the
        // Songs folder in front.
        {"long file is a folder of another file, under Songs",
         test::songEntries("The Long Group", "Song Of The Year") +
             PackEntries{fileEntry("The Long Group/Song Of The Year/Lyrics Folder", "x"),
                         fileEntry("Songs/the long group/SONG OF THE YEAR/lyrics folder/b.lrc", "y")},
         "A file and a folder in the pack have the same name: The Long Group/Song Of The Year/Lyrics Folder"},
        {"long install targets",
         test::songEntries("Another Group", "T") + test::songEntries("The Long Group", "S") +
             PackEntries{fileEntry("Credits For Everyone.txt", "a"), fileEntry("THE LONG GROUP/credits for everyone.TXT", "b")},
         "Two files would be installed under the same name: Credits For Everyone.txt and THE LONG GROUP/credits for everyone.TXT"},
        {"long install target is a folder of a lifted song",
         PackEntries{fileEntry("Pack Of Songs/Readme/Inner Folder/x.sm", test::chartSM()),
                     fileEntry("Pack Of Songs/Readme/Inner Folder/song.ogg", test::oggMusic()), fileEntry("README", "r")},
         "A file and a folder would get the same name: Pack Of Songs/Readme/Inner Folder/x.sm"},
        {"long install targets, one of a lifted song",
         PackEntries{fileEntry("Pack Of Songs/Group Name/Inner Folder/x.sm", test::chartSM()),
                     fileEntry("Pack Of Songs/Group Name/Inner Folder/song.ogg", test::oggMusic()),
                     fileEntry("Pack Of Songs/Group Name/Inner Folder/readme.txt", "a"),
                     fileEntry("Pack Of Songs/Group Name/README.TXT", "b")},
         "Two files would be installed under the same name: Pack Of Songs/Group Name/Inner Folder/readme.txt and "
         "Pack Of Songs/Group Name/README.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PackPlanRef plan = analyzeEntries(c.entries);
        ASSERT_TRUE(plan->refusal);
        EXPECT_EQ(plan->refusal->code(), "path_collision");
        EXPECT_EQ(plan->refusal->message(), c.message);
        // A collision leaves no partial install list behind, not even for the songs that do not
        // clash.
        EXPECT_TRUE(plan->files.empty());
    }
}

// Folders that differ only in case are one folder, and the first spelling met in entry order names
// it: "Group" comes from the banner, "Song" from the chart. Later entries are installed under
// those spellings, with their own file names unchanged.
TEST(PackSongs, FirstFormsOfFolderNames) {
    const PackPlanRef plan = analyzeEntries({fileEntry("Group/banner.png", test::pngImage(10, 10)),
                                             fileEntry("GROUP/Song/a.sm", test::chartSM("a.ogg")),
                                             fileEntry("group/SONG/a.ogg", test::oggMusic()), fileEntry("gRoUp/readme.txt", "x")});
    ASSERT_FALSE(plan->refusal) << plan->refusal->description();
    // The chart lies in GROUP/Song and its music in group/SONG; a single report shows that both
    // were taken as the same song.
    ASSERT_EQ(plan->songs.size(), 1u);
    EXPECT_EQ(plan->songs[0].group, "Group");
    EXPECT_EQ(plan->songs[0].song, "Song");
    ASSERT_EQ(plan->groups.size(), 1u);
    EXPECT_EQ(plan->groups[0].name, "Group");
    EXPECT_EQ(targets(*plan),
              (std::vector<std::string>{"Group/banner.png", "Group/Song/a.sm", "Group/Song/a.ogg", "Group/readme.txt"}));
}

// A song one level too deep is lifted: when everything in Pack/G lies below S, that level is
// dropped, Pack becomes the group and G the song. Subfolders such as bg keep their place below the
// song.
TEST(PackSongs, NestedSongFolders) {
    const PackEntries lifted = {fileEntry("Pack/G/S/x.sm", test::chartSM("x.ogg")), fileEntry("Pack/G/S/x.ogg", test::oggMusic()),
                                fileEntry("Pack/G/S/bg/bg.png", test::pngImage(4, 4)), fileEntry("Pack/G/S/readme.txt", "doc")};
    const PackPlanRef plan = analyzeEntries(lifted);
    ASSERT_FALSE(plan->refusal) << plan->refusal->description();
    ASSERT_EQ(plan->songs.size(), 1u);
    EXPECT_EQ(plan->songs[0].group, "Pack");
    EXPECT_EQ(plan->songs[0].song, "G");
    EXPECT_TRUE(plan->songs[0].ok);
    EXPECT_EQ(targets(*plan), (std::vector<std::string>{"Pack/G/x.sm", "Pack/G/x.ogg", "Pack/G/bg/bg.png", "Pack/G/readme.txt"}));
    // Only the target is shortened. The source keeps the path as it is in the archive.
    EXPECT_EQ(plan->files[0].source, "Pack/G/S/x.sm");

    struct Case {
        PackEntries extra;
        std::string message;
    };
    // Lifting needs a single folder that holds the whole song. A chart in a second folder T, or a
    // picture beside S, makes the choice ambiguous, and the whole pack is refused.
    const Case cases[] = {
        {{fileEntry("Pack/G/T/y.sm", test::chartSM())}, "A song has step charts in several folders: Pack/G"},
        {{fileEntry("Pack/G/cover.png", test::pngImage(4, 4))}, "A song's files are split between folders: Pack/G"},
    };
    for (const Case& c : cases) {
        const PackPlanRef refused = analyzeEntries(lifted + c.extra);
        ASSERT_TRUE(refused->refusal);
        EXPECT_EQ(refused->refusal->code(), "nested_roots");
        EXPECT_EQ(refused->refusal->message(), c.message);
    }
}

TEST(PackSongs, RootDocumentsAndGroupPictures) {
    // "Dead" has music but no chart, so it has no playable song: it receives no copy of the root
    // readme, and its own document and picture are skipped. The picture is listed after the
    // document although it comes earlier in the pack.
    const PackPlanRef plan = analyzeEntries(test::songEntries("G", "S") + test::songEntries("H", "T") +
                                            PackEntries{fileEntry("readme.txt", "hello"), fileEntry("Dead/banner.png", test::pngImage(5, 5)),
                                                        fileEntry("Dead/Song/song.ogg", test::oggMusic()), fileEntry("Dead/notes.txt", "n")});
    ASSERT_FALSE(plan->refusal) << plan->refusal->description();
    // Song files come first in pack order, followed by one copy of the root document for each
    // playable group.
    EXPECT_EQ(targets(*plan), (std::vector<std::string>{"G/S/song.sm", "G/S/song.ogg", "H/T/song.sm", "H/T/song.ogg",
                                                        "G/readme.txt", "H/readme.txt"}));
    // The dead group's picture is listed as skipped; its songs' members are not.
    EXPECT_EQ(plan->skipped, (std::vector<std::string>{"Dead/notes.txt", "Dead/banner.png"}));
    ASSERT_EQ(plan->groups.size(), 3u);
    // The last 5 bytes are the copied "hello": a root document counts towards the size of the
    // group that receives it.
    EXPECT_EQ(plan->groups[0].bytes,
              static_cast<std::int64_t>(test::chartSM().size() + test::oggMusic().size() + 5));
    // A group without a playable song is still reported, with a size of 0, but installableGroups
    // leaves it out.
    EXPECT_EQ(plan->groups[2].name, "Dead");
    EXPECT_EQ(plan->groups[2].bytes, 0);
    EXPECT_EQ(plan->installableGroups().size(), 2u);
}

TEST(PackSongs, InstallListIsBounded) {
    // 21 playable groups of one song (42 song files). Root documents are
    // copied into every group: 21 x 1,903 copies make 40,005 files, more
    // than 40,000; 21 x 1,902 make 39,984, and group documents then count
    // too, whichever kind of file comes last.
    PackEntries songs;
    // Gives 21 x 2 = 42 song files, the fixed part of the totals below.
    for (int g = 0; g < 21; ++g) songs = songs + test::songEntries("G" + std::to_string(g), "S");
    struct Case {
        const char* name;
        int rootDocuments;
        int groupDocuments;  // spread over the 21 groups
        // Zero can stand for a refusal because an accepted plan here has at least the 42 song
        // files.
        std::size_t files;   // 0: refused
    };
    // A group document counts once, a root document 21 times. With 1,902 root documents the total
    // is 42 + 39,942 = 39,984, which leaves room for 16 group documents: 16 reach exactly 40,000
    // and pass, 17 make 40,001 and are refused.
    const Case cases[] = {
        {"root copies past the bound", 1903, 0, 0},
        {"root copies at the bound", 1902, 0, 42u + 21u * 1902u},
        {"group documents after the root copies", 1902, 15000, 0},
        {"group documents up to the bound", 1902, 16, 40000},
        {"group documents one past the bound", 1902, 17, 0},
    };
    for (const Case& c : cases) {
        PackEntries entries = songs;
        for (int d = 0; d < c.rootDocuments; ++d) entries.push_back(fileEntry("readme-" + std::to_string(d) + ".txt", "d"));
        // The running number d keeps the names distinct, so that no name collision can refuse the
        // pack before the bound is tested.
        for (int d = 0; d < c.groupDocuments; ++d)
            entries.push_back(fileEntry("G" + std::to_string(d % 21) + "/credits-" + std::to_string(d) + ".txt", "c"));
        const PackPlanRef plan = analyzeEntries(entries);
        if (c.files == 0) {
            ASSERT_TRUE(plan->refusal) << c.name;
            EXPECT_EQ(plan->refusal->code(), "too_many_entries") << c.name;
            EXPECT_EQ(plan->refusal->message(), "The pack would install more than 40000 files.") << c.name;
            EXPECT_TRUE(plan->files.empty()) << c.name;
        } else {
            ASSERT_FALSE(plan->refusal) << c.name << ": " << plan->refusal->description();
            EXPECT_EQ(plan->files.size(), c.files) << c.name;
        }
    }
}

TEST(PackSongs, NoPlayableSongs) {
    // Neither file lies in a song folder, so there is no song to report on, and the message
    // explains the expected layout instead of blaming the charts.
    const PackPlanRef empty = analyzeEntries({fileEntry("Group/banner.png", test::pngImage(5, 5)), fileEntry("notes.txt", "x")});
    ASSERT_TRUE(empty->refusal);
    EXPECT_EQ(empty->refusal->code(), "no_playable_songs");
    EXPECT_EQ(empty->refusal->message(),
              "No songs found. A song pack holds [Songs/]Group/Song/ folders with a step chart and music.");
    EXPECT_TRUE(empty->songs.empty());

    // A folder with nothing but a picture still counts as a song. Both folders therefore get a
    // report, and the other message applies.
    const PackPlanRef pictures = analyzeEntries({fileEntry("G/A/bg.png", test::pngImage(5, 5)), fileEntry("G/B/bg.png", test::pngImage(5, 5))});
    ASSERT_TRUE(pictures->refusal);
    EXPECT_EQ(pictures->refusal->code(), "no_playable_songs");
    EXPECT_EQ(pictures->refusal->message(), "No playable songs found: every song lacks a valid step chart or music.");
    // The refused plan still shows every group and why every song failed.
    ASSERT_EQ(pictures->songs.size(), 2u);
    // The folder lacks music as well; the missing chart is the reason given.
    EXPECT_EQ(pictures->songs[1].reason, "no_chart");
    ASSERT_EQ(pictures->groups.size(), 1u);
    EXPECT_EQ(pictures->groups[0].songsBad, 2);
    EXPECT_TRUE(pictures->files.empty());
    // A refused plan carries no hash either, besides having no install list.
    EXPECT_TRUE(pictures->sha256.empty());
}

// A group is marked as existing when the Songs folder already holds an entry of the same name,
// compared without regard to case or to composed and decomposed accents. The mark does not refuse
// the pack.
TEST(PackSongs, ExistingGroupsInTheSongsFolder) {
    const PackEntries entries = test::songEntries("Group", "S") + test::songEntries("Other", "S") + test::songEntries("Café", "S") +
                                test::songEntries("Fresh", "S");
    struct Case {
        const char* name;
        std::vector<std::string> folders;
        std::vector<std::string> files;
        // The positions follow the order in which the groups appear in entries, which is also the
        // order of plan->groups.
        std::vector<bool> exists;  // Group, Other, Café, Fresh
    };
    // A plain file takes the name just as a folder does. Names must match in full: "Groups" and
    // "Othe" do not mark Group and Other.
    const Case cases[] = {
        {"a folder in another case", {"group"}, {}, {true, false, false, false}},
        {"a plain file", {}, {"OTHER"}, {false, true, false, false}},
        {"decomposed accents and a hidden name", {"Cafe\u0301", ".hidden"}, {}, {false, false, true, false}},
        {"nothing alike", {"Groups", "Othe"}, {}, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made inside the loop so that a row does not see the folders of the row before it.
        test::TempDir songs;
        for (const auto& folder : c.folders) std::filesystem::create_directory(songs / folder);
        for (const auto& file : c.files) test::writeFile(songs / file, "x");
        const PackPlanRef plan = analyzeEntries(entries, Writer::zip, songs.path());
        ASSERT_FALSE(plan->refusal) << plan->refusal->description();
        ASSERT_EQ(plan->groups.size(), 4u);
        std::size_t installable = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(plan->groups[i].exists, c.exists[i]) << plan->groups[i].name;
            if (!c.exists[i]) ++installable;
        }
        // All four groups have a playable song, so existing ones are the only ones left out here.
        // The install list does not shrink with them: it stays at 4 x 2 = 8 files.
        EXPECT_EQ(plan->installableGroups().size(), installable);
        // The install list covers every playable group; the installer picks.
        EXPECT_EQ(plan->files.size(), 8u);
    }
    // A Songs folder that cannot be listed marks nothing.
    const PackPlanRef missing = analyzeEntries(entries, Writer::zip, std::filesystem::path("/nonexistent/Songs"));
    ASSERT_FALSE(missing->refusal);
    for (const auto& group : missing->groups) EXPECT_FALSE(group.exists);
}

TEST(PackSongs, DocumentEncodings) {
    struct Case {
        const char* name;
        // Rows with zero bytes pass an explicit length, since a string built from a plain literal
        // would end at the first zero. The little-endian row has 12 bytes: the 2-byte mark and
        // five 2-byte units.
        std::string bytes;
        std::optional<std::string> text;
        // Set when the bytes were neither valid UTF-8 nor valid marked UTF-16 and were read as
        // Windows-1252, where the result may be wrong.
        std::optional<std::string> note;
    };
    // Decoding is followed by clean-up: the mark goes, CR LF becomes LF, tabs stay, U+202E is
    // dropped and U+200E kept. In the last row the unit 0xD800 has no partner, so the four bytes
    // are read singly: FF, FE and D8 become letters and the zero byte is dropped.
    const Case cases[] = {
        {"utf-8", "Zażółć\r\ngęślą\tjaźń", "Zażółć\ngęślą\tjaźń", std::nullopt},
        {"utf-8 with mark", "\xEF\xBB\xBFhello", "hello", std::nullopt},
        {"utf-16 little-endian", std::string("\xFF\xFEh\0i\0\r\0\n\0\x7A\x01", 12), "hi\n\u017a", std::nullopt},
        {"utf-16 big-endian", std::string("\xFE\xFF\0h\0i\x01\x7A", 8), "hi\u017a", std::nullopt},
        {"windows-1252", "caf\xE9 \x93quoted\x94\r\n", "caf\u00e9 \u201cquoted\u201d\n", "Text encoding guessed."},
        {"bidirectional overrides dropped", "a\u202Eb\u200Ec", "ab\u200Ec", std::nullopt},
        // Not UTF-16 after all: the whole file, mark included, read as Windows-1252.
        {"utf-16 with a lone surrogate", std::string("\xFF\xFE\x00\xD8", 4), "\u00ff\u00fe\u00d8", "Text encoding guessed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The song makes the pack acceptable; README.txt is the one document, so documents[0] is
        // the text under test.
        const PackPlanRef plan = analyzeEntries(test::songEntries("G", "S") + PackEntries{fileEntry("README.txt", c.bytes)});
        ASSERT_FALSE(plan->refusal);
        ASSERT_EQ(plan->documents.size(), 1u);
        EXPECT_EQ(plan->documents[0].text, c.text);
        EXPECT_EQ(plan->documents[0].note, c.note);
        EXPECT_FALSE(plan->documentsIncomplete);
    }
}

}  // namespace

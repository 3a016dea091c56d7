/*
 * Pins the words, symbols and on/off rules that the views show, by calling plain functions of
 * ViewText and comparing their results with literal values. Most tests walk a table of cases, so a
 * new rule usually means a new row. Four small builders make the reports, packs and games that the
 * functions take, filling in just the fields that the texts depend on. No window, model object or
 * file is needed, and the tests share no state, so they can run in any order. Expected texts are
 * compared character by character, including the ellipsis, curly apostrophe and dashes, so a
 * change of wording has to be made here too.
 */
#include <gtest/gtest.h>

#include <map>

#include "model/ViewText.h"

using namespace ViewText;

namespace {

// The counts are taken as given and need not match the songs of the plan the group is put in; a
// test that depends on both has to keep them in step.
GroupReport group(std::string name, int ok, int bad, std::int64_t bytes, bool exists = false) {
    GroupReport report;
    report.name = std::move(name);
    report.songsOK = ok;
    report.songsBad = bad;
    report.bytes = bytes;
    report.exists = exists;
    return report;
}

// The reason is a short code such as no_music, not a sentence; leftOutLine() turns it into words.
SongReport song(std::string groupName, std::string name, bool ok, std::optional<std::string> reason = {}) {
    SongReport report;
    report.group = std::move(groupName);
    report.song = std::move(name);
    report.ok = ok;
    report.reason = std::move(reason);
    return report;
}

// Every pack gets the same id, so these are fit for texts and sums but not for a lookup by id.
CatalogPack pack(std::string name, std::int64_t songs, std::int64_t bytes, std::string file) {
    CatalogPack p;
    p.id = "p";
    p.name = std::move(name);
    p.songs = songs;
    p.bytes = bytes;
    p.file = std::move(file);
    return p;
}

// Passing no app leaves appURL unset, which is the case of a Songs folder known without its game.
GameInstall game(std::string name, std::string version, std::optional<std::string> app, std::string songs,
                 bool running = false) {
    GameInstall g;
    g.name = std::move(name);
    g.version = std::move(version);
    if (app) g.appURL = *app;
    g.songsDir = songs;
    g.running = running;
    return g;
}

// Exactly one takes the singular, so zero is plural like two. The number is written without
// separators, as 1000000 shows.
TEST(ViewText, Plurals) {
    struct Case {
        std::int64_t count;
        const char* noun;
        const char* text;
    } cases[] = {{0, "song", "0 songs"}, {1, "song", "1 song"}, {2, "group", "2 groups"}, {1000000, "file", "1000000 files"}};
    for (const auto& c : cases) EXPECT_EQ(counted(c.count, c.noun), c.text);

}

// The views look words up by name, so both halves matter here: a renamed key fails this test just
// as a changed text does.
TEST(ViewText, FixedWordsByName) {
    const std::map<std::string, std::string> expected{
        {"addAPack", "Add a Pack\u2026"},
        {"addAnother", "Add Another Pack\u2026"},
        {"addFromMac", "Add a Pack from Your Mac"},
        {"cancel", "Cancel"},
        {"chooseAnother", "Choose Another Pack\u2026"},
        {"choosePack", "Choose Pack\u2026"},
        {"chooseSongsFolder", "Choose Songs Folder\u2026"},
        {"done", "Done"},
        {"download", "Download"},
        {"get", "Get"},
        {"getFreeSongsOnline", "Get free songs online"},
        {"getNewVersion", "Get the New Version"},
        {"getSongsOnline", "Get Songs Online"},
        {"licenceAndSource", "Licence and Source\u2026"},
        {"moveToTrash", "Move to Trash"},
        {"moveToTrashAsk", "Move to Trash\u2026"},
        {"showInFinder", "Show in Finder"},
        {"stop", "Stop"},
        {"tryAgain", "Try Again"},
        {"documentsTitle", "Licence and Readme"},
        {"freeSongPacks", "Free Song Packs"},
        {"helpTitle", "Kelvane Help"},
        {"notInstalled", "Not Installed"},
        {"sidebarSection", "Songs"},
        {"skippedFiles", "Skipped Files"},
        {"songGroups", "Song Groups"},
        {"yourSongs", "Your Songs"},
        {"loadingList", "Loading the song list\u2026"},
        {"noDocuments", "None found."},
        {"refreshingList", "Refreshing the song list\u2026"},
        {"folderTip", "Songs are installed into this folder"},
        {"installedTip", "Installed in your Songs folder"},
        {"licenceTip", "Licence and source"},
        {"revealPackTip", "Show the pack in Finder"},
        {"revealPackName", "Show Pack in Finder"},
        {"licenceName", "Licence and Source"},
        {"tabListName", "Sidebar"},
        {"groupListName", "Song Groups"},
        {"documentListName", "Documents"},
        {"documentTextName", "Document Text"},
        {"disclosureClosed", "\u25B8"},
        {"disclosureOpen", "\u25BE"},
        {"tick", "\u2713"},
    };
    // emplace() reports whether the name was new. Without that check a second entry with the same
    // name would vanish silently in the map, and the comparison below could still pass.
    std::map<std::string, std::string> table;
    for (const auto& word : words())
        EXPECT_TRUE(table.emplace(std::string(word.name), std::string(word.text)).second) << word.name << " twice";
    // Whole tables are compared, so a missing word, an extra word and a changed word each fail.
    // Adding a word means adding it to the expected list as well.
    EXPECT_EQ(table, expected);
}

// The rule is a plain, case-sensitive comparison of the first six characters. That is why https:x
// passes although it has no host, while capitals, a leading space or another scheme fail.
TEST(ViewText, LinksOnlyWhenTextStartsWithHttpsColon) {
    EXPECT_TRUE(opensLink("https://example.org/x"));
    EXPECT_TRUE(opensLink("https:x"));
    EXPECT_FALSE(opensLink("HTTPS://example.org/"));
    EXPECT_FALSE(opensLink("Https://example.org/"));
    EXPECT_FALSE(opensLink("http://example.org/"));
    EXPECT_FALSE(opensLink(" https://example.org/"));
    EXPECT_FALSE(opensLink("file:///etc/passwd"));
    EXPECT_FALSE(opensLink(""));
}

TEST(ViewText, Sidebar) {
    // No groups means no total at all, whereas a group with zero songs gives the text 0. The total
    // adds up the song counts, 3 + 4 = 7, and ignores the sizes that follow them.
    EXPECT_EQ(sidebarSongTotal({}), std::nullopt);
    EXPECT_EQ(sidebarSongTotal({{"A", "/s/A", 0, 10}}), "0");
    EXPECT_EQ(sidebarSongTotal({{"A", "/s/A", 3, 10}, {"B", "/s/B", 4, 1}}), "7");

    // The first flag says that the game is open, the second that a Songs folder is set. With the
    // game closed, a missing folder is the more useful thing to tell, so it replaces Not open.
    EXPECT_EQ(sidebarStatus(true, true), "Open — new songs load at its main menu");
    EXPECT_EQ(sidebarStatus(false, false), "Choose a Songs folder in the toolbar");
    EXPECT_EQ(sidebarStatus(false, true), "Not open");

    // The order matters beyond looks: the arrow keys step through the tabs in this same order.
    EXPECT_EQ(sidebarTabs(), (std::vector<SidebarTab>{{"add", "Add a Pack", "square.and.arrow.down", false},
                                                       {"online", "Get Songs Online", "globe", false},
                                                       {"library", "Your Songs", "music.note.list", true}}));

    EXPECT_EQ(sidebarTooltip(std::nullopt, "/home/ann"), "No Songs folder chosen");
    // The home folder is passed in and not looked up, so the result depends on the arguments
    // alone; a path below it is shortened to ~.
    EXPECT_EQ(sidebarTooltip(std::filesystem::path("/home/ann/SM/Songs"), "/home/ann"), "~/SM/Songs");
}

// A step that would leave the row of tabs gives nothing, with no wrapping and no stopping at the
// end. From add, at place 0, a step of 2 reaches library at place 2, while a step of 3 goes past
// it and is refused. The library selection further down behaves differently and stops at its ends.
TEST(ViewText, ArrowKeysStepTheSidebarTab) {
    using Tab = KelvaneModel::Tab;
    struct Case {
        Tab shown;
        int step;
        std::optional<Tab> next;
    } cases[] = {
        {Tab::add, 1, Tab::online},     {Tab::online, 1, Tab::library}, {Tab::library, 1, std::nullopt},
        {Tab::library, -1, Tab::online}, {Tab::add, -1, std::nullopt},  {Tab::add, 2, Tab::library},
        {Tab::online, 0, Tab::online},  {Tab::add, 3, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(KelvaneModel::rawValue(c.shown)) + " " + std::to_string(c.step));
        EXPECT_EQ(steppedTab(c.shown, c.step), c.next);
    }
}

// Several flags can be true at once, and the order of precedence decides: a result hides
// everything, then a running analysis hides an older plan, then the plan shows. Empty is what is
// left when all three are false.
TEST(ViewText, AddTabStates) {
    struct Case {
        bool result, analyzing, plan;
        AddState state;
    } cases[] = {
        {false, false, false, AddState::empty},  {false, false, true, AddState::plan},
        {false, true, false, AddState::analyzing}, {false, true, true, AddState::analyzing},
        {true, false, false, AddState::result},  {true, true, true, AddState::result},
        {true, false, true, AddState::result},
    };
    for (const auto& c : cases)
        EXPECT_EQ(addState(c.result, c.analyzing, c.plan), c.state) << c.result << c.analyzing << c.plan;
}

// Partial and cancelled have looks of their own, so neither can be mistaken for a full success or
// for a failure.
TEST(ViewText, ResultLooks) {
    EXPECT_EQ(resultLook(AddResult::Kind::success), (Look{"checkmark.circle.fill", "green"}));
    EXPECT_EQ(resultLook(AddResult::Kind::partial), (Look{"exclamationmark.circle.fill", "orange"}));
    EXPECT_EQ(resultLook(AddResult::Kind::failure), (Look{"xmark.octagon.fill", "red"}));
    EXPECT_EQ(resultLook(AddResult::Kind::cancelled), (Look{"stop.circle", "secondary"}));
    EXPECT_EQ(emptyAddMessage.text,
              "Drag a ZIP, SMZIP, RAR or 7z song pack here, or choose one you downloaded. It\u2019s checked first "
              "\u2014 nothing in your game changes until you click Install.");
}

TEST(ViewText, PlanSummary) {
    PackPlan ok("/p/a.zip");
    ok.format = "zip";
    // The plan lists thirteen songs, twelve good and one bad, and the summary must say 12. Sizes
    // use steps of a thousand, so 250'000'000 bytes read as 250 MB.
    ok.groups = {group("A", 12, 0, 250'000'000)};
    for (int i = 0; i < 12; ++i) ok.songs.push_back(song("A", "s" + std::to_string(i), true));
    ok.songs.push_back(song("A", "bad", false));
    EXPECT_EQ(planSummary(ok), "12 songs in 1 group · 250 MB · ZIP");

    PackPlan two("/p/b.7z");
    two.format = "7z";
    // The sizes add up to 1500 + 500 + 1000 = 3000 bytes, shown as 3.0 KB. A group without
    // playable songs and one that already exists still count, both as groups and in the size.
    two.groups = {group("A", 1, 0, 1500), group("B", 0, 2, 500, false), group("C", 0, 0, 1000, true)};
    two.songs = {song("A", "x", true)};
    EXPECT_EQ(planSummary(two), "1 song in 3 groups · 3.0 KB · 7Z");

    // A plan without groups still gets a full line, with 0 bytes written out and the format in
    // capitals.
    PackPlan none("/p/c.rar");
    none.format = "rar5";
    EXPECT_EQ(planSummary(none), "0 songs in 0 groups · 0 bytes · RAR5");

    PackPlan refused("/p/d.zip");
    refused.format = "zip";
    // A refusal replaces the counts by the word Checked, as there is nothing to install. An empty
    // format then reads as unknown format and doesn't leave a gap after the dot.
    refused.refusal = KelvaneError("encrypted", "The pack is locked.");
    EXPECT_EQ(planSummary(refused), "Checked · ZIP");
    refused.format = "";
    EXPECT_EQ(planSummary(refused), "Checked · unknown format");
    // The user sees the error's sentence and the reassurance after a blank line; the code
    // encrypted does not appear. refusalMessage() carries the same text under a title and symbol.
    EXPECT_EQ(refusalText(*refused.refusal), "The pack is locked.\n\nNothing in your game was changed.");
    EXPECT_EQ(refusalMessage(*refused.refusal),
              (Message{"exclamationmark.triangle.fill", "orange", "This Pack Can\u2019t Be Installed",
                       "The pack is locked.\n\nNothing in your game was changed."}));
}

// An existing group is judged first: five playable songs don't help, since the installed one
// stays. Next comes the lack of playable songs. Otherwise the caption gives count and size, and
// the left out part appears when at least one song is bad.
TEST(ViewText, GroupCaptionsAndToggles) {
    struct Case {
        GroupReport group;
        Caption caption;
        bool enabled;
    } cases[] = {
        {group("A", 4, 2, 3'500'000), {"4 songs · 3.5 MB · 2 left out", "secondary"}, true},
        {group("A", 1, 0, 2'000), {"1 song · 2.0 KB", "secondary"}, true},
        {group("A", 0, 3, 10), {"No playable songs", "secondary"}, false},
        {group("A", 5, 0, 10, true), {"Already in your Songs folder — it stays as it is", "orange"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(groupCaption(c.group), c.caption);
        EXPECT_EQ(groupToggleEnabled(c.group, false), c.enabled) << c.caption.text;
        // With the second argument true the toggle is off for each row, also for the groups that
        // could be chosen a line earlier.
        EXPECT_FALSE(groupToggleEnabled(c.group, true)) << c.caption.text;
    }
}

TEST(ViewText, InstallButton) {
    PackPlan plan("/p/a.zip");
    // Group B holds one good and one bad song, so choosing it counts 1, and A with B counts 2 + 1
    // = 3. A chosen name that the plan doesn't have adds nothing.
    plan.songs = {song("A", "1", true), song("A", "2", true), song("B", "3", true), song("B", "4", false)};
    EXPECT_EQ(selectedSongs(plan, {}), 0);
    EXPECT_EQ(selectedSongs(plan, {"B"}), 1);
    EXPECT_EQ(selectedSongs(plan, {"A", "B"}), 3);
    EXPECT_EQ(selectedSongs(plan, {"Z"}), 0);

    // Zero songs drops the number altogether; installEnabled() is what switches the button off in
    // that case.
    EXPECT_EQ(installLabel(0), "Install");
    EXPECT_EQ(installLabel(1), "Install 1 Song");
    EXPECT_EQ(installLabel(24), "Install 24 Songs");

    struct Case {
        std::int64_t songs;
        bool songsDir, busy, enabled;
    } cases[] = {{0, true, false, false}, {1, true, false, true}, {1, false, false, false}, {3, true, true, false}};
    // All three conditions must hold: at least one song, a Songs folder, and no job running.
    for (const auto& c : cases) EXPECT_EQ(installEnabled(c.songs, c.songsDir, c.busy), c.enabled);

    EXPECT_EQ(folderLine(std::nullopt, "/home/ann"), "Choose a Songs folder in the toolbar");
    EXPECT_EQ(folderLine(std::filesystem::path("/home/ann/Songs"), "/home/ann"), "~/Songs");
    // A folder outside the home is shown in full.
    EXPECT_EQ(folderLine(std::filesystem::path("/data/Songs"), "/home/ann"), "/data/Songs");
}

TEST(ViewText, LeftOutSkippedAndDocuments) {
    // A known code gets its sentence. An unknown code is not shown raw; it falls back to the same
    // bare words as a song without a reason.
    EXPECT_EQ(leftOutLine(song("A", "x", false, "no_music")), "Left out: no music file (.ogg, .mp3, .wav or .flac)");
    EXPECT_EQ(leftOutLine(song("A", "x", false, "what_is_this")), "Left out");
    EXPECT_EQ(leftOutLine(song("A", "x", false)), "Left out");

    EXPECT_EQ(skippedLabel(1), "1 file StepMania doesn\u2019t use");
    EXPECT_EQ(skippedLabel(130), "130 files StepMania doesn\u2019t use");
    // Reasons are found by the full path inside the pack, so the key has to be spelled exactly
    // like the skipped entry. A file without a reason is listed by its path alone.
    const std::map<std::string, std::string> reasons{{"A/x.exe", "a program"}};
    EXPECT_EQ(skippedLine("A/x.exe", reasons), "A/x.exe — a program");
    EXPECT_EQ(skippedLine("A/y.txt", reasons), "A/y.txt");
    // The arguments are the lines shown and the total, so 130 - 100 = 30 remain. When all are
    // shown there is no extra line.
    EXPECT_EQ(skippedMore(100, 130), "and 30 more");
    EXPECT_EQ(skippedMore(3, 3), std::nullopt);

    EXPECT_EQ(documentsLabel(1), "1 document");
    EXPECT_EQ(documentsLabel(2), "2 documents");
}

TEST(ViewText, DocumentsSheet) {
    // Only the last part of the path names a document; a name without folders stays as it is.
    EXPECT_EQ(documentName("Pack/Docs/readme.txt"), "readme.txt");
    EXPECT_EQ(documentName("licence.txt"), "licence.txt");
    // The chosen number is forced into the list: with 3 documents, 7 becomes 2 and -1 becomes 0.
    // With none the result is 0 as well, which is no valid place, so callers must check for an
    // empty list before using it.
    EXPECT_EQ(shownDocument(0, 3), 0u);
    EXPECT_EQ(shownDocument(2, 3), 2u);
    EXPECT_EQ(shownDocument(7, 3), 2u);
    EXPECT_EQ(shownDocument(-1, 3), 0u);
    EXPECT_EQ(shownDocument(0, 0), 0u);
    EXPECT_EQ(shownDocument(4, 0), 0u);

    // The text of a document wins over its note, the note stands in when there is no text, and a
    // fixed sentence covers the case of neither. The view therefore has something to show in each
    // case.
    DocumentInfo text{"a", std::string("hello"), std::string("Text encoding guessed.")};
    DocumentInfo note{"a", std::nullopt, std::string("Not shown (too large or too many documents).")};
    DocumentInfo neither{"a", std::nullopt, std::nullopt};
    EXPECT_EQ(documentBody(text), "hello");
    EXPECT_EQ(documentBody(note), "Not shown (too large or too many documents).");
    EXPECT_EQ(documentBody(neither), "Not shown.");

    EXPECT_EQ(documentsCaption(false),
              "Shown as written in the pack. Kelvane doesn\u2019t decide who owns these songs or what the terms allow.");
    // The flag appends a sentence to the usual caption and leaves the first part unchanged.
    EXPECT_EQ(documentsCaption(true),
              "Shown as written in the pack. Kelvane doesn\u2019t decide who owns these songs or what the terms "
              "allow. Some documents aren\u2019t shown (too large or too many).");
}

TEST(ViewText, HelpItemsKeepTheirCharacters) {
    const auto& items = helpItems();
    // This must stop the test on a wrong count: the loop indexes the six symbols by the same
    // number, and items[5] is read directly below.
    ASSERT_EQ(items.size(), 6u);
    const char* symbols[] = {"shippingbox", "globe", "checkmark.shield", "folder", "arrow.clockwise", "trash"};
    for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].symbol, symbols[i]);
    EXPECT_NE(items[0].text.find("File \u25B8 Open Song Pack"), std::string::npos);
    // The hyphen in SHA‑256 is the non-breaking one, so the name is not split at a line end. The
    // next check makes sure that the ordinary hyphen hasn't crept in through an edit.
    EXPECT_NE(items[1].text.find("SHA\u2011256"), std::string::npos);
    EXPECT_EQ(items[1].text.find("SHA-256"), std::string::npos);
    EXPECT_EQ(items[5].text,
              "Your Songs \u25B8 select a group \u25B8 Move to Trash (or press Delete). You can put it back from the Trash.");
}

// Each known code has its own title, and any other code counts as an unreachable list. Codes are
// compared with their case, so CATALOG_EXPIRED lands in that default row together with offline and
// no code at all. The default is also the one where adding a pack from the Mac isn't offered.
TEST(ViewText, OnlineErrorTable) {
    struct Case {
        std::optional<std::string> code;
        const char *symbol, *color, *title;
        bool addFromMac;
    } cases[] = {
        {"catalog_unverified", "exclamationmark.shield", "orange", "The Song List Can\u2019t Be Verified", true},
        {"catalog_rollback", "exclamationmark.shield", "orange", "The Song List Is Older Than Expected", true},
        {"catalog_expired", "calendar", "orange", "The Song List Has Expired", true},
        {"catalog_format", "arrow.down.circle", "accent", "Kelvane Needs an Update", true},
        {"kelvane_outdated", "arrow.down.circle", "accent", "Please Update Kelvane", true},
        {"catalog_invalid", "exclamationmark.triangle", "orange", "The Song List Can\u2019t Be Read", true},
        {"catalog_state", "exclamationmark.shield", "orange", "Kelvane Can\u2019t Check the Song List", true},
        {"offline", "wifi.slash", "secondary", "Can\u2019t Reach the Song List", false},
        {"CATALOG_EXPIRED", "wifi.slash", "secondary", "Can\u2019t Reach the Song List", false},
        {std::nullopt, "wifi.slash", "secondary", "Can\u2019t Reach the Song List", false},
    };
    for (const auto& c : cases) {
        // The sentence is passed through unchanged; the code picks the symbol, colour and title
        // around it.
        const auto message = catalogErrorMessage(c.code, std::string("Sentence."));
        EXPECT_EQ(message, (Message{c.symbol, c.color, c.title, "Sentence."})) << c.code.value_or("none");
        EXPECT_EQ(offersAddFromMac(c.code), c.addFromMac) << c.code.value_or("none");
    }
    // Without a sentence a general hint about the connection fills the text, so the message has a
    // body even then.
    EXPECT_EQ(catalogErrorMessage(std::nullopt, std::nullopt).text, "Check your internet connection and try again.");

    // Both parts are needed: the code that calls for an update and the second flag. A list in an
    // unknown format doesn't offer the page even with the flag set, although its title speaks of
    // an update too.
    EXPECT_TRUE(offersNewVersion(std::string("kelvane_outdated"), true));
    EXPECT_FALSE(offersNewVersion(std::string("kelvane_outdated"), false));
    EXPECT_FALSE(offersNewVersion(std::string("catalog_format"), true));

    // A list that is already there stays on show while a new one is being fetched; waiting and
    // error matter when there is none.
    EXPECT_EQ(onlineState(true, true), OnlineState::catalogue);
    EXPECT_EQ(onlineState(false, true), OnlineState::waiting);
    EXPECT_EQ(onlineState(false, false), OnlineState::error);
}

TEST(ViewText, OnlineBannersAndFooter) {
    Catalog catalog;
    // The date is copied as it stands and not parsed, which the word today further down proves.
    catalog.generated = "2026-11-09";
    catalog.packs = {pack("A", 7, 100, "files/a.zip")};
    EXPECT_EQ(onlineFooter(catalog), "1 pack · 7 songs · list of 2026-11-09");
    // The songs of all packs are added, 7 + 1 = 8, and each noun takes its own plural: one pack
    // beside seven songs, then two packs.
    catalog.packs.push_back(pack("B", 1, 100, "files/b.zip"));
    EXPECT_EQ(onlineFooter(catalog), "2 packs · 8 songs · list of 2026-11-09");
    Catalog empty;
    empty.generated = "today";
    EXPECT_EQ(onlineFooter(empty), "0 packs · 0 songs · list of today");

    // The cached-copy banner needs both a cached list and an error.
    EXPECT_EQ(cachedBanner(catalog, std::string("x"), std::string("offline")), std::nullopt);
    // From here on the list counts as a cached one. The check before had an error but a fresh
    // list, the next has a cached list but no error, and neither shows a banner.
    catalog.fromCache = true;
    EXPECT_EQ(cachedBanner(catalog, std::nullopt, std::nullopt), std::nullopt);
    // The symbol tells the reason apart: an older list on the server gets the shield, a plain loss
    // of connection the wifi sign. The colour is the same for both.
    EXPECT_EQ(cachedBanner(catalog, std::string("x"), std::string("catalog_rollback")),
              (Look{"exclamationmark.shield", "orange"}));
    EXPECT_EQ(cachedBanner(catalog, std::string("x"), std::string("offline")), (Look{"wifi.slash", "orange"}));
    EXPECT_EQ(cachedBannerText(std::string("catalog_rollback")),
              "The server sent an older song list. Showing the newer list verified earlier.");
    EXPECT_EQ(cachedBannerText(std::string("catalog_unverified")),
              "The song list on the server could not be verified. Showing the list verified earlier.");
    EXPECT_EQ(cachedBannerText(std::nullopt), "Offline \u2014 showing the list saved earlier.");

    struct Update {
        std::optional<std::string> latest;
        bool url;
        std::optional<std::string> banner;
    } updates[] = {
        {"0.2", true, "Kelvane 0.2 is available."},
        {"0.1.1", true, "Kelvane 0.1.1 is available."},
        {"0.2", false, std::nullopt},
        {"0.1.0", true, std::nullopt},
        {"0.1.0.0", true, std::nullopt},
        {"0.0.9", true, std::nullopt},
        {"soon", true, std::nullopt},
        {std::nullopt, true, std::nullopt},
    };
    for (const auto& u : updates) {
        Catalog c;
        c.kelvaneLatest = u.latest;
        if (u.url) c.kelvaneURL = URL::parse("https://example.org/new");
        EXPECT_EQ(updateBanner(c), u.banner) << u.latest.value_or("none");
    }
    EXPECT_NE(onlineIntro.find("SHA\u2011256"), std::string_view::npos);
}

TEST(ViewText, PackRowStatusAndControl) {
    const auto p = pack("Pack", 1, 1500, "files/x.smzip");
    // The cases below keep pointers to these two lists, so both must be declared first and outlive
    // the table.
    const std::vector<std::string> none;
    const std::vector<std::string> both{"A", "B"};
    // The pack's own state goes before what is installed: a failed download offers another try
    // even though groups A and B are there. Idle is where the installed list decides, between the
    // pack's facts with a Get button and the names with a check mark. While downloading, the bytes
    // so far come from the state and the total, 1.5 KB, from the pack.
    struct Case {
        PackState state;
        const std::vector<std::string>* installed;
        StatusLine line;
        RowControl control;
    } cases[] = {
        {PackState::idle(), &none, {"1 song · 1.5 KB · SMZIP", "secondary", 1, {}}, RowControl::get},
        {PackState::idle(), &both, {"Installed · A, B", "secondary", 1, {}}, RowControl::check},
        {PackState::downloading(0, 0), &none, {"Downloading… 0 bytes of 1.5 KB", "secondary", 0, {}}, RowControl::ring},
        {PackState::downloading(0.5, 750), &none, {"Downloading… 750 bytes of 1.5 KB", "secondary", 0, {}}, RowControl::ring},
        {PackState::checking(), &none, {"Checking the download…", "secondary", 0, {}}, RowControl::spinner},
        {PackState::installing(0.3), &none, {"Installing…", "secondary", 0, {}}, RowControl::ring},
        {PackState::done("3 songs"), &none, {"Installed · 3 songs", "secondary", 0, {}}, RowControl::check},
        {PackState::failed("Bad."), &both, {"Bad.", "red", 2, "Bad."}, RowControl::tryAgain},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(packStatus(c.state, *c.installed, p), c.line);
        // packControl() is told merely whether something is installed, whereas packStatus() needs
        // the names for its line.
        EXPECT_EQ(packControl(c.state, !c.installed->empty()), c.control) << c.line.text;
    }
    // Only the part after the last dot counts, so a.b.7z is a 7Z; the status line writes it in
    // capitals.
    EXPECT_EQ(packStatus(PackState::idle(), none, pack("P", 2, 10, "files/a.b.7z")).text, "2 songs · 10 bytes · 7Z");
    EXPECT_EQ(packExtension("files/a.zip"), "zip");
    EXPECT_EQ(packExtension("files/noext"), "");
    // The dot belongs to the folder, so the file has no extension. Searching the whole path for
    // the last dot would wrongly give d/noext.
    EXPECT_EQ(packExtension("files.d/noext"), "");

    EXPECT_EQ(getTooltip(p), "Download, check and install Pack");
    EXPECT_EQ(licenceText(p), "The song list has no licence text for this pack.");
    // A copy is changed, because the checks on p that follow still need a pack without licence and
    // source.
    auto licensed = p;
    licensed.license = "CC BY 4.0";
    EXPECT_EQ(licenceText(licensed), "CC BY 4.0");
    EXPECT_EQ(sourceLinkTitle(p), std::nullopt);
    licensed.source = URL::parse("https://songs.example.org/packs/1");
    // The title shows the host alone, which keeps it short and tells the user where the link
    // leads.
    EXPECT_EQ(sourceLinkTitle(licensed), "Original source: songs.example.org");

    // The ring is held between 0.02 and 1.0, so a download that has just begun shows a sliver
    // instead of an empty ring, and a fraction above one can't overrun it. Values in between pass
    // unchanged.
    EXPECT_DOUBLE_EQ(ringFraction(0), 0.02);
    EXPECT_DOUBLE_EQ(ringFraction(-1), 0.02);
    EXPECT_DOUBLE_EQ(ringFraction(0.5), 0.5);
    EXPECT_DOUBLE_EQ(ringFraction(1.7), 1.0);
}

TEST(ViewText, Library) {
    // Once a Songs folder is set, the number of games no longer matters and the groups decide
    // between list and empty. Without a folder it is the other way round: two or more games ask
    // for a choice, one or none reports the folder as missing, and the groups are ignored.
    struct State {
        bool songsDir;
        std::size_t games;
        bool empty;
        LibraryState state;
    } states[] = {
        {false, 2, true, LibraryState::chooser},   {false, 6, false, LibraryState::chooser},
        {false, 1, true, LibraryState::missingFolder}, {false, 0, false, LibraryState::missingFolder},
        {true, 3, false, LibraryState::list},     {true, 0, true, LibraryState::empty},
    };
    for (const auto& s : states) EXPECT_EQ(libraryState(s.songsDir, s.games, s.empty), s.state);
    // The chooser offers at most five games, so six are cut to five and two stay two.
    EXPECT_EQ(chooserCount(6), 5u);
    EXPECT_EQ(chooserCount(2), 2u);

    // The place shown is the folder that holds the app, shortened to ~ below the home, which is
    // what tells two copies of the same version apart.
    EXPECT_EQ(gameChoiceTitle(game("StepMania", "5.1", "/Applications/StepMania.app", "/s"), "/home/ann"),
              "StepMania 5.1 — /Applications");
    EXPECT_EQ(gameChoiceTitle(game("StepMania", "", "/home/ann/Applications/SM.app", "/s"), "/home/ann"),
              "StepMania  — ~/Applications");
    // Without an app there is no place to name, so the title falls back to fixed words and the
    // version is not used either.
    EXPECT_EQ(gameChoiceTitle(game("StepMania", "5.1", std::nullopt, "/s"), "/home/ann"), "Songs folder");

    const LibraryGroup one{"A", "/s/A", 1, 2'500'000};
    EXPECT_EQ(libraryRowDetail(one), "1 song · 2.5 MB");
    EXPECT_EQ(libraryFooter({one}), "1 group, 1 song, 2.5 MB");
    // The footer adds up the rows: 3 + 0 songs, and 1000 + 500 bytes shown as 1.5 KB. A group
    // without songs still counts as a group.
    EXPECT_EQ(libraryFooter({{"A", "/s/A", 3, 1000}, {"B", "/s/B", 0, 500}}), "2 groups, 3 songs, 1.5 KB");
    EXPECT_EQ(libraryHeaderPath(std::filesystem::path("/home/ann/Songs"), "/home/ann"), "Song groups in ~/Songs");
    EXPECT_EQ(libraryHeaderPath(std::nullopt, "/home/ann"), "Song groups in No Songs folder chosen");
    EXPECT_EQ(libraryEmptyTitle(true), "Reading Your Songs\u2026");
    EXPECT_EQ(libraryEmptyTitle(false), "No Songs Yet");
    // While the scan runs an empty list may not be final, so the title says that it is reading.
    // The text below is meant for both cases.
    EXPECT_EQ(emptyLibraryMessage(true),
              (Message{"music.note.list", "secondary", "Reading Your Songs\u2026",
                       "Song packs you add appear here. The songs that come with the game aren\u2019t listed."}));
    EXPECT_EQ(emptyLibraryMessage(false).title, "No Songs Yet");
    EXPECT_EQ(chooserMessage, (Message{"questionmark.folder", "secondary", "Which StepMania?",
                                       "StepMania is on this Mac more than once, with different Songs folders. "
                                       "Choose the one to add songs to."}));
    EXPECT_EQ(missingFolderMessage,
              (Message{"folder.badge.questionmark", "secondary", "No Songs Folder",
                       "Kelvane didn\u2019t find StepMania on this Mac. Choose the game\u2019s Songs folder."}));

    EXPECT_EQ(selectedGroup({one}, std::string("A")), one);
    // A selection is kept by name, so it can outlive its group. A name that is no longer in the
    // list yields nothing and not some other group.
    EXPECT_EQ(selectedGroup({one}, std::string("B")), std::nullopt);
    EXPECT_EQ(selectedGroup({one}, std::nullopt), std::nullopt);
    // The first flag is a selected group, the second a running job; moving to the Trash has to
    // wait until the job is over.
    EXPECT_TRUE(trashEnabled(true, false));
    EXPECT_FALSE(trashEnabled(true, true));
    EXPECT_FALSE(trashEnabled(false, false));
}

TEST(ViewText, AboutBoxVersionLine) { EXPECT_EQ(aboutVersion("0.1.0"), "Version 0.1.0"); }

// Steps stop at the ends: B moved by 5 lands on C, and A moved up stays A. With no selection, or
// one whose group is gone, a step down starts at the first group and a step up at the last.
TEST(ViewText, ArrowKeysStepTheLibrarySelection) {
    const std::vector<LibraryGroup> three{{"A", "/s/A", 1, 1}, {"B", "/s/B", 1, 1}, {"C", "/s/C", 1, 1}};
    struct Case {
        std::optional<std::string> selection;
        int step;
        std::optional<std::string> selected;
    } cases[] = {
        {std::nullopt, 1, "A"},  {std::nullopt, -1, "C"}, {"gone", 1, "A"}, {"gone", -1, "C"},
        {"A", 1, "B"},           {"B", 1, "C"},           {"C", 1, "C"},    {"C", -1, "B"},
        {"A", -1, "A"},          {"B", 5, "C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selection.value_or("none") + " " + std::to_string(c.step));
        EXPECT_EQ(steppedSelection(three, c.selection, c.step), c.selected);
    }
    // An empty list has nothing to select, so even an old name gives nothing in return.
    EXPECT_EQ(steppedSelection({}, std::nullopt, 1), std::nullopt);
    EXPECT_EQ(steppedSelection({}, std::string("A"), -1), std::nullopt);
}

TEST(ViewText, ReturnAndEscapeFollowTheShownView) {
    using Tab = KelvaneModel::Tab;
    using A = KeyAction;
    // The context carries the state of all tabs at once, but only the shown tab may act. The
    // online row with an installable plan checks this: Return must not install a pack that the
    // user can't see. Fields left out of a row keep their defaults.
    struct Case {
        KeyContext shown;
        KeyAction onReturn, onEscape;
    } cases[] = {
        {{Tab::add, AddState::empty}, A::chooseFile, A::none},
        {{Tab::add, AddState::analyzing}, A::none, A::none},
        {{Tab::add, AddState::result}, A::addAnother, A::none},
        {{Tab::add, AddState::plan, false, true}, A::install, A::clearPack},
        {{Tab::add, AddState::plan, false, false}, A::none, A::clearPack},
        {{Tab::add, AddState::plan, true, false}, A::chooseFile, A::none},
        {{Tab::online, AddState::plan, false, true, OnlineState::catalogue}, A::none, A::none},
        {{Tab::online, AddState::empty, false, false, OnlineState::waiting}, A::none, A::none},
        {{Tab::online, AddState::empty, false, false, OnlineState::error, false}, A::reloadCatalog, A::none},
        {{Tab::online, AddState::empty, false, false, OnlineState::error, true}, A::openUpdatePage, A::none},
        {{Tab::library, AddState::empty, false, false, OnlineState::error, false, LibraryState::missingFolder},
         A::chooseSongsFolder, A::none},
        {{Tab::library, AddState::plan, false, true, OnlineState::error, false, LibraryState::empty}, A::chooseFile,
         A::none},
        {{Tab::library, AddState::empty, false, false, OnlineState::error, false, LibraryState::chooser}, A::none,
         A::none},
        {{Tab::library, AddState::empty, false, false, OnlineState::error, false, LibraryState::list}, A::none,
         A::none},
    };
    for (const auto& c : cases) {
        // The row number comes from the distance between addresses, so the loop variable must stay
        // a reference; a copy would not lie inside the array.
        const auto at = static_cast<int>(&c - cases);
        // In the plan state Return installs if the fourth field allows it, and Escape clears the
        // pack either way. With the third field set, the plan answers like the empty tab: Return
        // chooses a file and Escape does nothing.
        EXPECT_EQ(returnAction(c.shown), c.onReturn) << "case " << at;
        EXPECT_EQ(escapeAction(c.shown), c.onEscape) << "case " << at;
    }
}

// Each window passes Return and Escape on with where they landed: the view
// acts only where nothing else holds the keyboard or stands open over it.
TEST(ViewText, ReturnAndEscapeRouteByWhereTheyLand) {
    using P = KeyPlace;
    using R = KeyRoute;
    // Escape closes whatever is open and reaches the view just when nothing is. Return is finer:
    // it chooses in a menu or on a link in a popover, closes a sheet, does nothing elsewhere in a
    // popover, and still reaches the view when the focus is beneath one.
    struct Case {
        KeyPlace place;
        KeyRoute onReturn, onEscape;
    } cases[] = {
        {P::view, R::viewDefault, R::viewCancel},     {P::menu, R::choose, R::dismiss},
        {P::underPopover, R::viewDefault, R::dismiss}, {P::popover, R::none, R::dismiss},
        {P::popoverLink, R::choose, R::dismiss},       {P::sheet, R::dismiss, R::dismiss},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.place));
        EXPECT_EQ(keyRoute(c.place, Key::enter), c.onReturn);
        EXPECT_EQ(keyRoute(c.place, Key::escape), c.onEscape);
    }
}

TEST(ViewText, FolderMenu) {
    using Kind = MenuEntry::Kind;
    const auto noGames = folderMenu({}, -1, std::nullopt, "/home/ann");
    // One disabled line stands in for the missing games, followed by a separator and three
    // commands: 1 + 1 + 3 = 5. The count must be right before the entries are read by place.
    ASSERT_EQ(noGames.size(), 5u);
    EXPECT_EQ(noGames[0].title, "StepMania Not Found");
    EXPECT_FALSE(noGames[0].enabled);
    EXPECT_EQ(noGames[1].kind, Kind::separator);
    EXPECT_EQ(noGames[2].title, "Choose Songs Folder…");
    EXPECT_EQ(noGames[3].title, "Show Songs Folder in Finder");
    EXPECT_EQ(noGames[4].title, "Find StepMania Again");

    const std::vector<GameInstall> games{
        game("StepMania", "5.1", "/Applications/StepMania.app", "/home/ann/SM/Songs", true),
        game("StepMania", "", "/home/ann/Games/SM.app", "/home/ann/Games/Songs"),
        game("StepMania", "5", std::nullopt, "/x/Songs"),
    };
    const auto menu = folderMenu(games, 1, std::nullopt, "/home/ann");
    // Three games, the separator and the three commands make 7. The games come first, so their
    // places in the menu match their places in the list.
    ASSERT_EQ(menu.size(), 7u);
    // A running game is marked at the end of its title, and the tooltip gives the Songs folder in
    // full, without the ~ that titles use.
    EXPECT_EQ(menu[0].title, "StepMania 5.1 — /Applications — Open");
    EXPECT_EQ(menu[1].title, "StepMania  — ~/Games");
    EXPECT_EQ(menu[2].title, "Songs folder");
    EXPECT_EQ(menu[0].tooltip, "/home/ann/SM/Songs");
    // The tag is the game's place in the list passed in, which leads from a chosen entry back to
    // its game.
    EXPECT_EQ(menu[1].tag, 1);
    EXPECT_FALSE(menu[0].checked);
    EXPECT_TRUE(menu[1].checked);

    const auto custom = folderMenu(games, 1, std::filesystem::path("/home/ann/Other/Songs"), "/home/ann");
    // A custom folder adds an entry between the games and the separator, so 7 becomes 8. It also
    // takes the check mark: game 1 is still passed as chosen but is no longer checked.
    ASSERT_EQ(custom.size(), 8u);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(custom[i].checked);
    EXPECT_EQ(custom[3].kind, Kind::custom);
    EXPECT_EQ(custom[3].title, "Custom: ~/Other/Songs");
    EXPECT_TRUE(custom[3].checked);
}

TEST(ViewText, ChromeKeyFollowsEverythingTheMenuShows) {
    auto games = std::vector<GameInstall>{game("StepMania", "5.1", "/Applications/SM.app", "/s/Songs")};
    const auto key = chromeKey("StepMania 5.1", folderMenu(games, 0, std::nullopt, "/h"));
    // The same input must give the same key. If it did not, comparing keys would report a change
    // each time.
    EXPECT_EQ(key, chromeKey("StepMania 5.1", folderMenu(games, 0, std::nullopt, "/h")));

    // A game found again at another place with the same Songs folder.
    auto moved = games;
    // The Songs folder stays the same here, so a key built from folders alone would miss the move;
    // the title and its place are what differ.
    moved[0].appURL = "/opt/SM.app";
    EXPECT_NE(key, chromeKey("StepMania 5.1", folderMenu(moved, 0, std::nullopt, "/h")));
    auto renamed = games;
    renamed[0].version = "5.2";
    EXPECT_NE(key, chromeKey("StepMania 5.1", folderMenu(renamed, 0, std::nullopt, "/h")));
    // Starting the game alters just the mark in its title, and that has to change the key as well.
    auto running = games;
    running[0].running = true;
    EXPECT_NE(key, chromeKey("StepMania 5.1", folderMenu(running, 0, std::nullopt, "/h")));
    // Here the entries read the same and the check mark is the one difference.
    EXPECT_NE(key, chromeKey("StepMania 5.1", folderMenu(games, -1, std::nullopt, "/h")));
    EXPECT_NE(key, chromeKey("Other", folderMenu(games, 0, std::nullopt, "/h")));
}

TEST(ViewText, RefreshRuleAndQuitQuestion) {
    // A running job blocks the refresh everywhere. Otherwise it is allowed on the other tabs, and
    // on the Add tab once there is a pack to check again.
    struct Case {
        bool busy, add, pack, enabled;
    } cases[] = {{false, true, false, false}, {false, true, true, true}, {false, false, false, true},
                 {true, false, false, false}, {true, true, true, false}};
    for (const auto& c : cases) EXPECT_EQ(refreshEnabled(c.busy, c.add, c.pack), c.enabled);
    EXPECT_EQ(quitTitle, "Stop Installing and Quit?");
    EXPECT_EQ(quitText, "A pack is being checked or installed. If you quit now, it stops and nothing more is changed.");
}

TEST(ViewText, ShellRulesFollowTheModel) {
    // Rows are given as whole structs, so each one fixes all six rules together. Showing the Songs
    // folder depends on the folder alone and stays possible during a job, as the fourth row shows.
    // Opening and choosing depend on the job alone, so a first start without a folder can still
    // pick one. Refresh follows the rule tested above.
    struct Case {
        ShellState state;
        ShellRules rules;
    } cases[] = {
        // busy, songs dir, on Add, pack      open, choose, show, refresh, folder menu, tabs
        {{false, false, true, false}, {true, true, false, false, true, true}},
        {{false, true, true, true}, {true, true, true, true, true, true}},
        {{false, true, false, false}, {true, true, true, true, true, true}},
        {{true, true, true, true}, {false, false, true, false, false, false}},
        {{true, false, false, false}, {false, false, false, false, false, false}},
    };
    for (const auto& c : cases) {
        const auto at = static_cast<int>(&c - cases);
        EXPECT_EQ(shellRules(c.state), c.rules) << "case " << at;
    }
}

TEST(ViewText, ShellWords) {
    const auto& w = shellWords();
    // Pointers to members tie each text to its field, so two swapped words fail even if both texts
    // still exist. A new field is checked once it has a row here; unlike the table of words, this
    // list can't notice one by itself.
    const std::pair<std::string_view ShellWords::*, std::string_view> cases[] = {
        {&ShellWords::appMenu, "Kelvane"},
        {&ShellWords::fileMenu, "File"},
        {&ShellWords::editMenu, "Edit"},
        {&ShellWords::viewMenu, "View"},
        {&ShellWords::windowMenu, "Window"},
        {&ShellWords::helpMenu, "Help"},
        {&ShellWords::about, "About Kelvane"},
        {&ShellWords::hide, "Hide Kelvane"},
        {&ShellWords::hideOthers, "Hide Others"},
        {&ShellWords::showAll, "Show All"},
        {&ShellWords::quit, "Quit Kelvane"},
        {&ShellWords::openPack, "Open Song Pack\u2026"},
        {&ShellWords::openRecent, "Open Recent"},
        {&ShellWords::clearRecent, "Clear Menu"},
        {&ShellWords::chooseSongsFolder, "Choose Songs Folder\u2026"},
        {&ShellWords::showSongsFolder, "Show Songs Folder in Finder"},
        {&ShellWords::closeWindow, "Close Window"},
        {&ShellWords::copy, "Copy"},
        {&ShellWords::selectAll, "Select All"},
        {&ShellWords::showAdd, "Add a Pack"},
        {&ShellWords::showOnline, "Get Songs Online"},
        {&ShellWords::showLibrary, "Your Songs"},
        {&ShellWords::refresh, "Refresh"},
        {&ShellWords::showSidebar, "Show Sidebar"},
        {&ShellWords::minimize, "Minimize"},
        {&ShellWords::zoom, "Zoom"},
        {&ShellWords::bringAllToFront, "Bring All to Front"},
        {&ShellWords::help, "Kelvane Help"},
        {&ShellWords::toolbar, "Kelvane"},
        {&ShellWords::toggleSidebar, "Toggle Sidebar"},
        {&ShellWords::songsFolder, "Songs Folder"},
        {&ShellWords::songsFolderTip, "The StepMania Songs folder that songs are installed into"},
        {&ShellWords::refreshItem, "Refresh"},
        {&ShellWords::refreshTip, "Refresh (\u2318R)"},
        {&ShellWords::addPack, "Add Pack"},
        {&ShellWords::addPackTip, "Open a song pack (\u2318O)"},
        {&ShellWords::aboutName, "Kelvane"},
        {&ShellWords::aboutCredits, "Adds StepMania song packs to StepMania 5 Marvow Edition.\nFree packs: Quendal\n"
                                    "Reads archives with the libarchive library built into macOS."},
        {&ShellWords::panelTitle, "Kelvane"},
        {&ShellWords::ok, "OK"},
        {&ShellWords::packFilter, "Song packs"},
    };
    // The two sides are string views and so compared by content, not by address.
    for (const auto& [member, text] : cases) EXPECT_EQ(w.*member, text);
    // The title joins the program's name and the game with a long dash, written as an escape here.
    EXPECT_EQ(windowTitle("StepMania 5.1"), "Kelvane \u2014 StepMania 5.1");
}

}  // namespace

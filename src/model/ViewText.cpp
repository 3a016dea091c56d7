/*
 * Turns plain values from the model, the catalogue, a pack plan and the library into finished
 * strings, symbols and yes/no rules. Small formatters at the top build the counts and sizes that
 * captions, status lines and footers are put together from. addState, onlineState and libraryState
 * each reduce a few flags to one state; a KeyContext carries these states to returnAction and
 * escapeAction, while keyRoute says whether a key reaches the view at all. folderMenu builds the
 * entries that chromeKey condenses into one comparable string. The only data kept between calls
 * are constant tables, so calls need no order.
 */
#include "model/ViewText.h"

#include <algorithm>
#include <numeric>

#include "catalog/CatalogTrust.h"
#include "core/FormatBytes.h"
#include "model/HomePath.h"
#include "pack/SimfileCheck.h"

namespace ViewText {

namespace {

// The one place where counts become digits: no thousands separators and no locale, so 12345 is
// "12345".
std::string decimal(std::int64_t count) { return std::to_string(count); }

// Changes only the ASCII letters a to z, so the bytes of UTF-8 characters pass through unharmed
// and the result doesn't depend on the locale: "smzip" becomes "SMZIP".
std::string upper(std::string text) {
    for (auto& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Text without a slash is returned whole; text that ends in a slash gives an empty string.
// "packs/a.zip" gives "a.zip".
std::string lastComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The type of the start value is the type accumulate sums in. A plain 0 would make it an int and
// cut large totals; that matters even more for the bytes below.
std::int64_t songTotal(const std::vector<LibraryGroup>& library) {
    return std::accumulate(library.begin(), library.end(), std::int64_t{0},
                           [](std::int64_t sum, const LibraryGroup& group) { return sum + group.songs; });
}

std::int64_t byteTotal(const std::vector<LibraryGroup>& library) {
    return std::accumulate(library.begin(), library.end(), std::int64_t{0},
                           [](std::int64_t sum, const LibraryGroup& group) { return sum + group.bytes; });
}

// The folder that holds the game's application bundle, home shortened.
std::string appFolder(const GameInstall& game, const std::string& home) {
    // Reads appURL without a check, so a caller must first make sure that the game has one, as
    // gameChoiceTitle and folderMenu do.
    return shortenHome(game.appURL->parent_path().string(), home);
}

}  // namespace

// ---- shared ----

std::string counted(std::int64_t count, std::string_view noun) {
    // The noun keeps the case the caller gives it: installLabel passes "Song" for a button title,
    // the captions pass "song". Only a plain "s" is added, so a noun with another plural doesn't
    // fit here.
    std::string text = decimal(count) + " ";
    text += noun;
    if (count != 1) text += "s";
    return text;
}

std::string joined(const std::vector<std::string>& names, std::string_view separator) {
    std::string text;
    for (const auto& name : names) {
        // The separator goes in front of a name once there is text before it, so none is left at
        // the end: "A" and "B" give "A, B", a single name stays bare and an empty list gives an
        // empty string.
        if (!text.empty()) text += separator;
        text += name;
    }
    return text;
}

// The views look a word up by its name, so renaming an entry here breaks that lookup without a
// compile error. The text may change freely.
const std::vector<Word>& words() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid; the language makes this first construction safe when several threads call at once.
    // The entries are views of string literals, which live as long.
    static const std::vector<Word> table{
        // buttons and menu items
        {"addAPack", "Add a Pack…"},
        {"addAnother", "Add Another Pack…"},
        {"addFromMac", "Add a Pack from Your Mac"},
        {"cancel", "Cancel"},
        {"chooseAnother", "Choose Another Pack…"},
        {"choosePack", "Choose Pack…"},
        {"chooseSongsFolder", "Choose Songs Folder…"},
        {"done", "Done"},
        {"download", "Download"},
        {"get", "Get"},
        {"getFreeSongsOnline", "Get free songs online"},
        {"getNewVersion", "Get the New Version"},
        {"getSongsOnline", "Get Songs Online"},
        {"licenceAndSource", "Licence and Source…"},
        {"moveToTrash", "Move to Trash"},
        {"moveToTrashAsk", "Move to Trash…"},
        {"showInFinder", "Show in Finder"},
        {"stop", "Stop"},
        {"tryAgain", "Try Again"},
        // titles and section headers
        {"documentsTitle", "Licence and Readme"},
        {"freeSongPacks", "Free Song Packs"},
        {"helpTitle", "Kelvane Help"},
        {"notInstalled", "Not Installed"},
        {"sidebarSection", "Songs"},
        {"skippedFiles", "Skipped Files"},
        {"songGroups", "Song Groups"},
        {"yourSongs", "Your Songs"},
        // waiting lines and notes
        {"loadingList", "Loading the song list…"},
        {"noDocuments", "None found."},
        {"refreshingList", "Refreshing the song list…"},
        // tooltips
        {"folderTip", "Songs are installed into this folder"},
        {"installedTip", "Installed in your Songs folder"},
        {"licenceTip", "Licence and source"},
        {"revealPackTip", "Show the pack in Finder"},
        // what a screen reader calls the controls and lists shown without a title
        {"revealPackName", "Show Pack in Finder"},
        {"licenceName", "Licence and Source"},
        {"tabListName", "Sidebar"},
        {"groupListName", "Song Groups"},
        {"documentListName", "Documents"},
        {"documentTextName", "Document Text"},
        // marks
        {"disclosureClosed", "▸"},
        {"disclosureOpen", "▾"},
        {"tick", "\u2713"},
    };
    return table;
}

// substr shortens itself to the text's length, so a text under six characters compares unequal
// instead of throwing. The comparison is case-sensitive: "HTTPS:" is turned down, and so is
// "http:".
bool opensLink(std::string_view text) { return text.substr(0, 6) == "https:"; }

// ---- sidebar ----

const std::vector<SidebarTab>& sidebarTabs() {
    // The order is the order of the rows, and steppedTab counts its steps in it. Each first string
    // must be a raw value that KelvaneModel::tabFromRaw knows, or steppedTab can't match that row.
    static const std::vector<SidebarTab> tabs{
        {"add", "Add a Pack", "square.and.arrow.down"},
        {"online", "Get Songs Online", "globe"},
        {"library", "Your Songs", "music.note.list", true},
    };
    return tabs;
}

std::optional<KelvaneModel::Tab> steppedTab(KelvaneModel::Tab shown, int step) {
    const auto& tabs = sidebarTabs();
    // The table holds raw strings, so each is converted before it is compared with the shown tab.
    const auto at = std::find_if(tabs.begin(), tabs.end(),
                                 [&](const SidebarTab& tab) { return KelvaneModel::tabFromRaw(tab.tab) == shown; });
    if (at == tabs.end()) return std::nullopt;
    // The index stays signed so that a step up from the first row gives -1, which the range check
    // catches; an unsigned index would wrap to a huge number. From row 2 of three, a step of 1
    // gives 3, which is past the end, so nothing is returned.
    const auto index = (at - tabs.begin()) + step;
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(tabs.size())) return std::nullopt;
    return KelvaneModel::tabFromRaw(tabs[static_cast<std::size_t>(index)].tab);
}

std::optional<std::string> sidebarSongTotal(const std::vector<LibraryGroup>& library) {
    // Nothing and "0" differ here: an empty library has no total, while groups that hold no songs
    // still give "0".
    if (library.empty()) return std::nullopt;
    return decimal(songTotal(library));
}

std::string sidebarStatus(bool gameRunning, bool hasSongsDir) {
    // A running game is reported first, even when no Songs folder is chosen; the hint to choose
    // one appears only while no game runs.
    if (gameRunning) return "Open — new songs load at its main menu";
    if (!hasSongsDir) return "Choose a Songs folder in the toolbar";
    return "Not open";
}

std::string sidebarTooltip(const std::optional<std::filesystem::path>& songsDir, const std::string& home) {
    if (!songsDir) return "No Songs folder chosen";
    return shortenHome(songsDir->string(), home);
}

// ---- Add a Pack ----

AddState addState(bool hasResult, bool analyzing, bool hasPlan) {
    // The order of the tests is the rule: a result hides a running analysis, and an analysis hides
    // a plan that is still held.
    if (hasResult) return AddState::result;
    if (analyzing) return AddState::analyzing;
    return hasPlan ? AddState::plan : AddState::empty;
}

Look resultLook(AddResult::Kind kind) {
    // There is no default case, so a compiler can warn when a new kind is added and not handled.
    // Cancelled leaves the switch and takes the neutral look at the end, which also gives every
    // path a return value.
    switch (kind) {
    case AddResult::Kind::success: return {"checkmark.circle.fill", "green"};
    case AddResult::Kind::partial: return {"exclamationmark.circle.fill", "orange"};
    case AddResult::Kind::failure: return {"xmark.octagon.fill", "red"};
    case AddResult::Kind::cancelled: break;
    }
    return {"stop.circle", "secondary"};
}

// A const at namespace scope is normally private to its file; the extern declaration in the header
// makes this one visible to the views. Its strings are built during static initialisation, so the
// initialisers of globals in other files must not rely on it.
const Message emptyAddMessage{
    "shippingbox", "secondary", "Add a Song Pack",
    "Drag a ZIP, SMZIP, RAR or 7z song pack here, or choose one you downloaded. It’s checked first — nothing in "
    "your game changes until you click Install."};

// ---- plan ----

std::string planSummary(const PackPlan& plan) {
    // A refused pack is summed up by its format alone and never reaches the counts below. An empty
    // format gets words of its own, so that the line doesn't end after the dot.
    if (plan.refusal) return "Checked · " + (plan.format.empty() ? std::string("unknown format") : upper(plan.format));
    // Only playable songs are counted, while the groups and their bytes are counted in full. A
    // plan with 14 songs, 12 of them ok, in 2 groups reads "12 songs in 2 groups", then the size
    // and the format.
    const auto playable = std::count_if(plan.songs.begin(), plan.songs.end(), [](const SongReport& s) { return s.ok; });
    std::int64_t bytes = 0;
    for (const auto& group : plan.groups) bytes += group.bytes;
    return counted(playable, "song") + " in " + counted(static_cast<std::int64_t>(plan.groups.size()), "group") +
           " · " + formatBytes(bytes) + " · " + upper(plan.format);
}

std::string refusalText(const KelvaneError& refusal) {
    return refusal.message() + "\n\nNothing in your game was changed.";
}

Message refusalMessage(const KelvaneError& refusal) {
    return {"exclamationmark.triangle.fill", "orange", "This Pack Can’t Be Installed", refusalText(refusal)};
}

Caption groupCaption(const GroupReport& group) {
    // An existing group is reported before its songs are looked at, because it won't be installed
    // whatever it holds. groupToggleEnabled shuts the same groups out.
    if (group.exists) return {"Already in your Songs folder — it stays as it is", "orange"};
    if (group.songsOK > 0) {
        std::string text = counted(group.songsOK, "song") + " · " + formatBytes(group.bytes);
        // Songs left out are mentioned only beside playable ones: 10 good and 2 bad end in "2 left
        // out", while 0 good and 2 bad fall through to "No playable songs".
        if (group.songsBad > 0) text += " · " + decimal(group.songsBad) + " left out";
        return {text, "secondary"};
    }
    return {"No playable songs", "secondary"};
}

// With an existing group or one without playable songs the toggle is off at all times; busy
// switches off the rest for as long as a job runs.
bool groupToggleEnabled(const GroupReport& group, bool busy) { return group.songsOK >= 1 && !group.exists && !busy; }

std::int64_t selectedSongs(const PackPlan& plan, const std::set<std::string>& selected) {
    // Counts song by song and matches the song's group name against the ticked names. A ticked
    // name that no song carries adds nothing, and a song that isn't ok is left out even when its
    // group is ticked.
    return std::count_if(plan.songs.begin(), plan.songs.end(),
                         [&](const SongReport& s) { return s.ok && selected.count(s.group) > 0; });
}

std::string installLabel(std::int64_t songs) {
    // Without songs the label carries no number, and installEnabled turns the button off for the
    // same count. One song gives "Install 1 Song", three give "Install 3 Songs".
    if (songs == 0) return "Install";
    return "Install " + counted(songs, "Song");
}

bool installEnabled(std::int64_t songs, bool hasSongsDir, bool busy) { return songs != 0 && hasSongsDir && !busy; }

std::string leftOutLine(const SongReport& song) {
    // Falls back twice to the bare words: when the song has no reason, and when the reason has no
    // sentence in the table. find is used because it leaves the shared table unchanged on a miss.
    if (song.reason) {
        const auto& texts = SimfileCheck::reasonText();
        if (auto found = texts.find(*song.reason); found != texts.end()) return "Left out: " + found->second;
    }
    return "Left out";
}

std::string skippedLabel(std::int64_t count) { return counted(count, "file") + " StepMania doesn’t use"; }

std::string skippedLine(const std::string& path, const std::map<std::string, std::string>& reasons) {
    if (auto found = reasons.find(path); found != reasons.end()) return path + " — " + found->second;
    return path;
}

std::optional<std::string> skippedMore(std::size_t listed, std::int64_t count) {
    // Made signed first, so that both numbers are compared and subtracted as the same type. With
    // 20 listed of 25, the line is "and 5 more"; with 25 or more listed there is no line.
    const auto shown = static_cast<std::int64_t>(listed);
    if (shown >= count) return std::nullopt;
    return "and " + decimal(count - shown) + " more";
}

std::string documentsLabel(std::size_t count) { return counted(static_cast<std::int64_t>(count), "document"); }

// A view of a literal needs no construction at run time, so this constant is ready even during
// static initialisation, unlike the Message constants.
const std::string_view documentsFooter =
    "Shown as found in the pack. Licence terms never block an install — check them before you share or perform "
    "these songs.";

std::string folderLine(const std::optional<std::filesystem::path>& songsDir, const std::string& home) {
    if (!songsDir) return "Choose a Songs folder in the toolbar";
    return shortenHome(songsDir->string(), home);
}

// ---- documents and help ----

std::string documentName(const std::string& path) { return lastComponent(path); }

std::size_t shownDocument(std::int64_t index, std::size_t count) {
    // Both tests must come before the line below: a negative index would turn into a huge unsigned
    // one, and count - 1 would wrap for a count of 0. For no documents the result is still 0, so
    // the caller must check for an empty list before using it as an index.
    if (index < 0 || count == 0) return 0;
    // An index left over from a longer list lands on the last document: index 7 of 3 documents
    // gives 2.
    return std::min(static_cast<std::size_t>(index), count - 1);
}

std::string documentBody(const DocumentInfo& document) {
    // A text that is present but empty counts as text and is shown as an empty document; the note
    // is used only when there is no text at all.
    if (document.text) return *document.text;
    if (document.note) return *document.note;
    return "Not shown.";
}

std::string documentsCaption(bool incomplete) {
    std::string text = "Shown as written in the pack. Kelvane doesn’t decide who owns these songs or what the terms allow.";
    if (incomplete) text += " Some documents aren’t shown (too large or too many).";
    return text;
}

const std::vector<HelpItem>& helpItems() {
    static const std::vector<HelpItem> items{
        {"shippingbox", "Add a pack you downloaded",
         "Drag a ZIP, SMZIP, RAR or 7z file onto the window or onto Kelvane in the Dock, or choose File ▸ Open Song "
         "Pack. You see what’s inside before anything is installed."},
        {"globe", "Get free songs online",
         "Packs from Quendal. Each download is checked — exact size and SHA\u2011256 checksum — before it’s "
         "installed."},
        {"checkmark.shield", "Safe by design",
         "Packs with programs, links, passwords or damaged files are refused. Existing song groups are never "
         "overwritten, and only song files are copied."},
        {"folder", "Where songs go",
         "Into the Songs folder of the StepMania shown in the toolbar. Choose another Songs folder from the folder "
         "menu in the toolbar."},
        {"arrow.clockwise", "When songs appear in the game",
         "If StepMania is open, when you return to its main menu. Otherwise the next time you open it."},
        {"trash", "Removing songs",
         "Your Songs ▸ select a group ▸ Move to Trash (or press Delete). You can put it back from the Trash."},
    };
    return items;
}

// ---- online ----

OnlineState onlineState(bool hasCatalog, bool loading) {
    // A list that is already there wins over loading, so a refresh leaves it on screen. Waiting
    // and error appear only while there is no list.
    if (hasCatalog) return OnlineState::catalogue;
    return loading ? OnlineState::waiting : OnlineState::error;
}

const std::string_view onlineIntro =
    "From Quendal. The list is signed and checked on this Mac, and every download must match its size and "
    "SHA\u2011256 checksum before anything is installed.";

std::string cachedBannerText(const std::optional<std::string>& code) {
    // An optional without a value is unequal to every string, so a missing code needs no test of
    // its own and ends in the offline line.
    if (code == "catalog_unverified")
        return "The song list on the server could not be verified. Showing the list verified earlier.";
    if (code == "catalog_rollback") return "The server sent an older song list. Showing the newer list verified earlier.";
    return "Offline — showing the list saved earlier.";
}

std::optional<Look> cachedBanner(const Catalog& catalog, const std::optional<std::string>& error,
                                 const std::optional<std::string>& code) {
    // Both conditions are needed: a cached list without an error gets no banner, and neither does
    // a fresh list with one.
    if (!catalog.fromCache || !error) return std::nullopt;
    // The same two codes have their own sentences in cachedBannerText. A code added to one belongs
    // in the other, or the shield would stand beside the offline text.
    const bool shield = code == "catalog_unverified" || code == "catalog_rollback";
    return Look{shield ? "exclamationmark.shield" : "wifi.slash", "orange"};
}

std::optional<std::string> updateBanner(const Catalog& catalog, std::string_view ownVersion) {
    if (!catalog.kelvaneLatest || !catalog.kelvaneURL) return std::nullopt;
    const auto latest = CatalogTrust::versionParts(*catalog.kelvaneLatest);
    const auto own = CatalogTrust::versionParts(ownVersion);
    // A version that can't be split into parts on either side means no banner, rather than a
    // guess. The result 0 is included, so the user's own version is never offered as an update.
    if (!latest || !own || CatalogTrust::compareVersions(*latest, *own) <= 0) return std::nullopt;
    return "Kelvane " + *catalog.kelvaneLatest + " is available.";
}

Message catalogErrorMessage(const std::optional<std::string>& code, const std::optional<std::string>& error) {
    struct Row {
        std::string_view code, symbol, color, title;
    };
    // Each code stands here once, so at most one row applies and the loop can run on after a
    // match. offersAddFromMac lists the same codes; a new one must be added to both.
    static constexpr Row rows[] = {
        {"catalog_unverified", "exclamationmark.shield", "orange", "The Song List Can’t Be Verified"},
        {"catalog_rollback", "exclamationmark.shield", "orange", "The Song List Is Older Than Expected"},
        {"catalog_expired", "calendar", "orange", "The Song List Has Expired"},
        {"catalog_format", "arrow.down.circle", "accent", "Kelvane Needs an Update"},
        {"kelvane_outdated", "arrow.down.circle", "accent", "Please Update Kelvane"},
        {"catalog_invalid", "exclamationmark.triangle", "orange", "The Song List Can’t Be Read"},
        {"catalog_state", "exclamationmark.shield", "orange", "Kelvane Can’t Check the Song List"},
    };
    // Starts as the network message, which stays for a missing code and for one the table doesn't
    // know. The rows replace only symbol, colour and title; the text remains the given error or,
    // without one, the advice to check the connection.
    Message message{"wifi.slash", "secondary", "Can’t Reach the Song List",
                    error.value_or("Check your internet connection and try again.")};
    if (!code) return message;
    for (const auto& row : rows) {
        if (row.code != *code) continue;
        message.symbol = row.symbol;
        message.color = row.color;
        message.title = row.title;
    }
    return message;
}

bool offersNewVersion(const std::optional<std::string>& code, bool hasUpdateURL) {
    // Without a page to open the button isn't offered, even for an outdated application. The
    // answer also reaches onlineReturn through KeyContext, so Return follows the button.
    return code == "kelvane_outdated" && hasUpdateURL;
}

bool offersAddFromMac(const std::optional<std::string>& code) {
    static constexpr std::string_view codes[] = {"catalog_unverified", "catalog_rollback", "catalog_expired",
                                                 "catalog_format",     "kelvane_outdated", "catalog_invalid",
                                                 "catalog_state"};
    // The code is tested before it is read. An error without a code, or with one not listed, gives
    // false; the list holds only codes that have a title of their own in catalogErrorMessage.
    return code && std::find(std::begin(codes), std::end(codes), *code) != std::end(codes);
}

std::string onlineFooter(const Catalog& catalog) {
    std::int64_t songs = 0;
    for (const auto& pack : catalog.packs) songs += pack.songs;
    return counted(static_cast<std::int64_t>(catalog.packs.size()), "pack") + " · " + decimal(songs) +
           " songs · list of " + catalog.generated;
}

// ---- pack row ----

std::string packExtension(const std::string& file) {
    // The folders are cut off before the dot is looked for, so a dot in a folder's name isn't
    // taken for the extension: "v1.2/pack" gives an empty string and "a/b.tar.gz" gives "gz".
    const auto name = lastComponent(file);
    const auto dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

StatusLine packStatus(const PackState& state, const std::vector<std::string>& installed, const CatalogPack& pack) {
    // What is happening to the pack comes before what is installed: a pack being fetched again
    // shows its progress and not "Installed". Only the idle state goes on to the lines after the
    // switch.
    switch (state.kind) {
    case PackState::Kind::downloading:
        return {"Downloading… " + formatBytes(state.bytes) + " of " + formatBytes(pack.bytes), "secondary", 0, {}};
    case PackState::Kind::checking: return {"Checking the download…", "secondary", 0, {}};
    case PackState::Kind::installing: return {"Installing…", "secondary", 0, {}};
    case PackState::Kind::done: return {"Installed · " + state.text, "secondary", 0, {}};
    // The failure text is limited to two lines, so it is given a second time as the tooltip, where
    // the whole of it can be read. In this state state.text is the full message; in the done state
    // it only follows "Installed".
    case PackState::Kind::failed: return {state.text, "red", 2, state.text};
    case PackState::Kind::idle: break;
    }
    // For an idle pack the names of its installed groups replace the song count and size.
    if (!installed.empty()) return {"Installed · " + joined(installed), "secondary", 1, {}};
    return {counted(pack.songs, "song") + " · " + formatBytes(pack.bytes) + " · " + upper(packExtension(pack.file)),
            "secondary", 1, {}};
}

// Decides in the same order as packStatus, so that the control and the status line agree.
// `installed` is looked at only when the pack is idle; after a failure the user gets the retry
// button even if the pack was installed before.
RowControl packControl(const PackState& state, bool installed) {
    switch (state.kind) {
    case PackState::Kind::downloading:
    case PackState::Kind::installing: return RowControl::ring;
    case PackState::Kind::checking: return RowControl::spinner;
    case PackState::Kind::done: return RowControl::check;
    case PackState::Kind::failed: return RowControl::tryAgain;
    case PackState::Kind::idle: break;
    }
    return installed ? RowControl::check : RowControl::get;
}

std::string getTooltip(const CatalogPack& pack) { return "Download, check and install " + pack.name; }

std::string licenceText(const CatalogPack& pack) {
    return pack.license.empty() ? std::string("The song list has no licence text for this pack.") : pack.license;
}

std::optional<std::string> sourceLinkTitle(const CatalogPack& pack) {
    if (!pack.source) return std::nullopt;
    const auto& source = *pack.source;
    // The host is read only after hasHost has confirmed it. A source without a host shows its
    // whole address instead, so the link always has a title.
    return "Original source: " + (source.hasHost() ? *source.host : source.absoluteString());
}

double ringFraction(double value) { return std::max(std::min(value, 1.0), 0.02); }

// ---- library ----

LibraryState libraryState(bool hasSongsDir, std::size_t games, bool libraryEmpty) {
    // Two games are the least that leave a choice; with one or none the user is asked for the
    // folder itself. Once a folder is set, the number of games no longer matters.
    if (!hasSongsDir) return games >= 2 ? LibraryState::chooser : LibraryState::missingFolder;
    return libraryEmpty ? LibraryState::empty : LibraryState::list;
}

std::string gameChoiceTitle(const GameInstall& game, const std::string& home) {
    // Must come before the line below, because appFolder reads appURL unchecked. folderMenu gives
    // such an entry the same title.
    if (!game.appURL) return "Songs folder";
    return game.name + " " + game.version + " — " + appFolder(game, home);
}

// The type is named because the literal 5 is an int and std::min won't deduce one type from two.
// Seven games give 5, three give 3.
std::size_t chooserCount(std::size_t games) { return std::min<std::size_t>(games, 5); }

std::string libraryRowDetail(const LibraryGroup& group) {
    return counted(group.songs, "song") + " · " + formatBytes(group.bytes);
}

std::string libraryFooter(const std::vector<LibraryGroup>& library) {
    return counted(static_cast<std::int64_t>(library.size()), "group") + ", " + counted(songTotal(library), "song") +
           ", " + formatBytes(byteTotal(library));
}

std::string libraryHeaderPath(const std::optional<std::filesystem::path>& songsDir, const std::string& home) {
    return "Song groups in " + (songsDir ? shortenHome(songsDir->string(), home) : std::string("No Songs folder chosen"));
}

std::string libraryEmptyTitle(bool loading) { return loading ? "Reading Your Songs…" : "No Songs Yet"; }

const Message chooserMessage{
    "questionmark.folder", "secondary", "Which StepMania?",
    "StepMania is on this Mac more than once, with different Songs folders. Choose the one to add songs to."};

const Message missingFolderMessage{"folder.badge.questionmark", "secondary", "No Songs Folder",
                                   "Kelvane didn’t find StepMania on this Mac. Choose the game’s Songs folder."};

Message emptyLibraryMessage(bool loading) {
    return {"music.note.list", "secondary", libraryEmptyTitle(loading),
            "Song packs you add appear here. The songs that come with the game aren’t listed."};
}

bool trashEnabled(bool hasSelectedGroup, bool busy) { return hasSelectedGroup && !busy; }

std::optional<LibraryGroup> selectedGroup(const std::vector<LibraryGroup>& library,
                                          const std::optional<std::string>& selection) {
    // The group is returned as a copy, so the caller can keep it when the library is read again. A
    // selection whose group has gone gives nothing.
    if (!selection) return std::nullopt;
    for (const auto& group : library)
        if (group.name == *selection) return group;
    return std::nullopt;
}

std::optional<std::string> steppedSelection(const std::vector<LibraryGroup>& library,
                                            const std::optional<std::string>& selection, int step) {
    // Needed before front and back below, which must not be called on an empty list.
    if (library.empty()) return std::nullopt;
    // The lambda tests the selection before reading it, so no selection and a selection that is no
    // longer listed both end at library.end() and are treated alike.
    const auto at = std::find_if(library.begin(), library.end(),
                                 [&](const LibraryGroup& group) { return selection && group.name == *selection; });
    if (at == library.end()) return (step < 0 ? library.back() : library.front()).name;
    const auto last = static_cast<std::ptrdiff_t>(library.size()) - 1;
    // Stops at the ends where steppedTab returns nothing: in a list of four, a step of 1 from
    // index 3 gives 4, which is held at 3, so the last group stays selected. The sum is signed, so
    // a step up from the first group gives -1 and is held at 0.
    return library[static_cast<std::size_t>(std::clamp<std::ptrdiff_t>((at - library.begin()) + step, 0, last))].name;
}

// The view is copied into a string first, because a literal and a string_view can't be joined with
// a plus sign.
std::string aboutVersion(std::string_view version) { return "Version " + std::string(version); }

// ---- keyboard ----

namespace {

// Follows the state that addState picked. While a pack is analysed Return does nothing.
KeyAction addReturn(const KeyContext& shown) {
    switch (shown.add) {
    case AddState::result: return KeyAction::addAnother;
    case AddState::empty: return KeyAction::chooseFile;
    case AddState::plan:
        // A refused plan can't be installed, so Return leads to choosing another file. For a plan
        // that could be, Return does nothing until the Install button is enabled; it never falls
        // back to the file dialog.
        if (shown.planRefused) return KeyAction::chooseFile;
        return shown.installEnabled ? KeyAction::install : KeyAction::none;
    case AddState::analyzing: break;
    }
    return KeyAction::none;
}

KeyAction onlineReturn(const KeyContext& shown) {
    // Only the error state has a default button: with a list on screen, or while waiting, Return
    // does nothing.
    if (shown.online != OnlineState::error) return KeyAction::none;
    return shown.offersNewVersion ? KeyAction::openUpdatePage : KeyAction::reloadCatalog;
}

KeyAction libraryReturn(const KeyContext& shown) {
    switch (shown.library) {
    case LibraryState::missingFolder: return KeyAction::chooseSongsFolder;
    case LibraryState::empty: return KeyAction::chooseFile;
    case LibraryState::chooser:
    // Neither the choice among games nor the list gives Return an action here.
    case LibraryState::list: break;
    }
    return KeyAction::none;
}

}  // namespace

// Looks only at the fields of the shown tab; what the context holds for the other tabs has no
// effect.
KeyAction returnAction(const KeyContext& shown) {
    switch (shown.tab) {
    case KelvaneModel::Tab::add: return addReturn(shown);
    case KelvaneModel::Tab::online: return onlineReturn(shown);
    case KelvaneModel::Tab::library: break;
    }
    return libraryReturn(shown);
}

KeyAction escapeAction(const KeyContext& shown) {
    // Escape has an action in one case only: a plan that could be installed is dropped. A refused
    // plan, a result and a running analysis are left as they are.
    const bool cancellablePlan = shown.tab == KelvaneModel::Tab::add && shown.add == AddState::plan && !shown.planRefused;
    return cancellablePlan ? KeyAction::clearPack : KeyAction::none;
}

namespace {

// The rows below fill these members by position, and both routes have the same type, so swapping
// them would compile and exchange the two keys without a warning.
struct KeyRule {
    KeyPlace place;
    KeyRoute enter;
    KeyRoute escape;
};

// Each place once: what Return and Escape do there.
constexpr KeyRule keyRules[] = {
    {KeyPlace::view, KeyRoute::viewDefault, KeyRoute::viewCancel},
    {KeyPlace::menu, KeyRoute::choose, KeyRoute::dismiss},
    {KeyPlace::underPopover, KeyRoute::viewDefault, KeyRoute::dismiss},
    {KeyPlace::popover, KeyRoute::none, KeyRoute::dismiss},
    {KeyPlace::popoverLink, KeyRoute::choose, KeyRoute::dismiss},
    {KeyPlace::sheet, KeyRoute::dismiss, KeyRoute::dismiss},
};

}  // namespace

// Takes the first row for the place; a place without a row gives none, so a new KeyPlace needs a
// row before its keys do anything. With the popover open over the main window the keys part ways:
// Return still goes to the view's default button, while Escape closes the popover.
KeyRoute keyRoute(KeyPlace place, Key key) {
    for (const auto& rule : keyRules)
        if (rule.place == place) return key == Key::enter ? rule.enter : rule.escape;
    return KeyRoute::none;
}

// ---- window chrome ----

std::vector<MenuEntry> folderMenu(const std::vector<GameInstall>& games, std::int64_t gameIndex,
                                  const std::optional<std::filesystem::path>& manualSongs, const std::string& home) {
    using Kind = MenuEntry::Kind;
    std::vector<MenuEntry> menu;
    // The entries are filled by position: kind, title, enabled, checked, checkable, tooltip, tag.
    // This one is the only disabled entry, a line to read rather than to choose.
    if (games.empty()) menu.push_back({Kind::notFound, "StepMania Not Found", false, false, false, {}, -1});
    for (std::size_t i = 0; i < games.size(); ++i) {
        const auto& game = games[i];
        std::string title = game.appURL ? game.name + " " + game.version + " — " + appFolder(game, home)
                                        : std::string("Songs folder");
        if (game.running) title += " — Open";
        // A folder chosen by hand takes the tick away from every game and gives it to the Custom
        // entry below, so at most one entry is ticked. A gameIndex outside the list ticks no game.
        const bool chosen = !manualSongs && gameIndex == static_cast<std::int64_t>(i);
        // The tag is the position in this list of games. It is valid only together with the same
        // list, so a menu must be rebuilt when the games change.
        menu.push_back({Kind::game, title, true, chosen, true, game.songsDir.string(), static_cast<int>(i)});
    }
    // Appears only while such a folder is set, and is then always ticked. It stands after the
    // games and before the fixed commands.
    if (manualSongs)
        menu.push_back({Kind::custom, "Custom: " + shortenHome(manualSongs->string(), home), true, true, true, {}, -1});
    menu.push_back({Kind::separator, {}, true, false, false, {}, -1});
    menu.push_back({Kind::choose, "Choose Songs Folder…", true, false, false, {}, -1});
    menu.push_back({Kind::show, "Show Songs Folder in Finder", true, false, false, {}, -1});
    menu.push_back({Kind::find, "Find StepMania Again", true, false, false, {}, -1});
    return menu;
}

std::string chromeKey(const std::string& gameName, const std::vector<MenuEntry>& menu) {
    std::string key = gameName;
    for (const auto& entry : menu) {
        key += '\n';
        // Each entry is a line of its own: a ticked game gives "1+", its title, a tab and its
        // tooltip, and the separator gives "3-" and a tab. The enabled flag and the tag are not
        // part of the key; in folderMenu they follow from the kind and the order of the entries.
        key += std::to_string(static_cast<int>(entry.kind)) + (entry.checked ? "+" : "-") + entry.title + '\t' +
               entry.tooltip;
    }
    return key;
}

// On the Add tab a refresh needs a pack to work on; on the other tabs it is enough that nothing is
// running.
bool refreshEnabled(bool busy, bool onAddTab, bool hasPack) { return !busy && (!onAddTab || hasPack); }

ShellRules shellRules(const ShellState& state) {
    ShellRules rules;
    rules.openPack = !state.busy;
    rules.chooseSongsFolder = !state.busy;
    // The only rule that ignores busy: showing the folder stays possible while a job runs.
    rules.showSongsFolder = state.hasSongsDir;
    rules.refresh = refreshEnabled(state.busy, state.onAddTab, state.hasPack);
    rules.songsFolderMenu = !state.busy;
    rules.tabs = !state.busy;
    return rules;
}

const ShellWords& shellWords() {
    // Named initialisers must follow the order in which ShellWords declares its members, or the
    // code doesn't compile. A member that is left out does compile and becomes an empty text, so a
    // new word must be added in both places.
    static const ShellWords words{
        .appMenu = "Kelvane",
        .fileMenu = "File",
        .editMenu = "Edit",
        .viewMenu = "View",
        .windowMenu = "Window",
        .helpMenu = "Help",
        .about = "About Kelvane",
        .hide = "Hide Kelvane",
        .hideOthers = "Hide Others",
        .showAll = "Show All",
        .quit = "Quit Kelvane",
        .openPack = "Open Song Pack…",
        .openRecent = "Open Recent",
        .clearRecent = "Clear Menu",
        .chooseSongsFolder = "Choose Songs Folder…",
        .showSongsFolder = "Show Songs Folder in Finder",
        .closeWindow = "Close Window",
        .copy = "Copy",
        .selectAll = "Select All",
        .showAdd = "Add a Pack",
        .showOnline = "Get Songs Online",
        .showLibrary = "Your Songs",
        .refresh = "Refresh",
        .showSidebar = "Show Sidebar",
        .minimize = "Minimize",
        .zoom = "Zoom",
        .bringAllToFront = "Bring All to Front",
        .help = "Kelvane Help",
        .toolbar = "Kelvane",
        .toggleSidebar = "Toggle Sidebar",
        .songsFolder = "Songs Folder",
        .songsFolderTip = "The StepMania Songs folder that songs are installed into",
        .refreshItem = "Refresh",
        .refreshTip = "Refresh (⌘R)",
        .addPack = "Add Pack",
        .addPackTip = "Open a song pack (⌘O)",
        .aboutName = "Kelvane",
        .aboutCredits = "Adds StepMania song packs to StepMania 5 Marvow Edition.\nFree packs: Quendal\n"
                        "Reads archives with the libarchive library built into macOS.",
        .panelTitle = "Kelvane",
        .ok = "OK",
        .packFilter = "Song packs",
    };
    return words;
}

std::string windowTitle(const std::string& gameName) { return "Kelvane — " + gameName; }

const std::string_view quitTitle = "Stop Installing and Quit?";
const std::string_view quitText =
    "A pack is being checked or installed. If you quit now, it stops and nothing more is changed.";
const std::string_view quitStop = "Stop and Quit";
const std::string_view quitCancel = "Cancel";

}  // namespace ViewText

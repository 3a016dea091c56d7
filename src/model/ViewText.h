#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/Catalog.h"
#include "core/BuildSettings.h"
#include "core/KelvaneError.h"
#include "install/GameLocator.h"
#include "install/LibraryGroup.h"
#include "model/KelvaneModel.h"
#include "pack/PackPlan.h"

// What the window shows, decided without Qt: every text, caption, banner,
// status line, footer, plural and enable rule of the views and the window
// chrome. The views reach these through the adapter; the tests call them
// directly. Stateless; every function is pure and may run on any thread.
//
// Colours are names the views map to their palette: "green", "orange",
// "red", "secondary" and "accent". Symbols are the names of the window's
// own SVG pictures.
namespace ViewText {

// ---- shared ----

// "1 song", "2 songs", "0 songs": the count in decimal digits, a blank and
// the noun with an "s" unless the count is 1.
std::string counted(std::int64_t count, std::string_view noun);
// The names one after another, `separator` between each two.
std::string joined(const std::vector<std::string>& names, std::string_view separator = ", ");

// A symbol and its colour.
struct Look {
    std::string symbol;
    std::string color;
    bool operator==(const Look&) const = default;
};

// A full-area message: symbol, colour, title and text.
struct Message {
    std::string symbol;
    std::string color;
    std::string title;
    std::string text;
    bool operator==(const Message&) const = default;
};

// A fixed word of the views (a button's title, a section header, a sheet's
// title, a tooltip) and the name the views use for it.
struct Word {
    std::string_view name;
    std::string_view text;
};
// Every fixed word of the views, each name once.
const std::vector<Word>& words();

// The most of several link texts the window will hand to the browser: only
// a text that starts with exactly "https:".
bool opensLink(std::string_view text);

// ---- sidebar and content area ----

// A tab of the sidebar: its raw value, title and symbol, and whether its
// row shows the library's song total.
struct SidebarTab {
    std::string tab;
    std::string title;
    std::string symbol;
    bool showsSongTotal = false;
    bool operator==(const SidebarTab&) const = default;
};
const std::vector<SidebarTab>& sidebarTabs();
// The tab an arrow key in the sidebar shows: the one `step` rows from the
// shown tab; nothing past either end or for a tab the sidebar lacks.
std::optional<KelvaneModel::Tab> steppedTab(KelvaneModel::Tab shown, int step);

// The total of the library's songs for the "Your Songs" row; nothing for an
// empty library.
std::optional<std::string> sidebarSongTotal(const std::vector<LibraryGroup>& library);
// The footer's status line; `gameRunning` is a current game that runs.
std::string sidebarStatus(bool gameRunning, bool hasSongsDir);
// The footer's tooltip.
std::string sidebarTooltip(const std::optional<std::filesystem::path>& songsDir, const std::string& home);

// ---- Add a Pack ----

// What the tab shows: the last install's outcome before anything else, then
// the running analysis, then the plan; the drop target when there is none.
enum class AddState { empty, analyzing, plan, result };
AddState addState(bool hasResult, bool analyzing, bool hasPlan);
// The symbol and colour of an install's outcome message.
Look resultLook(AddResult::Kind kind);
// The empty drop target.
extern const Message emptyAddMessage;

// ---- plan ----

// The header's second line.
std::string planSummary(const PackPlan& plan);
// The refusal message's text.
std::string refusalText(const KelvaneError& refusal);
// The refusal message: its symbol, colour, title and refusalText.
Message refusalMessage(const KelvaneError& refusal);
// The caption under a group's name, with its colour.
struct Caption {
    std::string text;
    std::string color;
    bool operator==(const Caption&) const = default;
};
Caption groupCaption(const GroupReport& group);
bool groupToggleEnabled(const GroupReport& group, bool busy);
// Playable songs of the ticked groups.
std::int64_t selectedSongs(const PackPlan& plan, const std::set<std::string>& selected);
std::string installLabel(std::int64_t selectedSongs);
bool installEnabled(std::int64_t selectedSongs, bool hasSongsDir, bool busy);
// "Left out: <sentence>" or "Left out".
std::string leftOutLine(const SongReport& song);
// "<n> file(s) StepMania doesn’t use".
std::string skippedLabel(std::int64_t count);
// "<path> — <reason>" or the path alone.
std::string skippedLine(const std::string& path, const std::map<std::string, std::string>& reasons);
// "and <n> more" when fewer paths were listed than skipped.
std::optional<std::string> skippedMore(std::size_t listed, std::int64_t count);
// "<n> document(s)".
std::string documentsLabel(std::size_t count);
extern const std::string_view documentsFooter;
// The bottom bar's folder line.
std::string folderLine(const std::optional<std::filesystem::path>& songsDir, const std::string& home);

// ---- documents and help ----

std::string documentName(const std::string& path);
// The index of the shown document for a stored index; 0 when there is none.
std::size_t shownDocument(std::int64_t index, std::size_t count);
std::string documentBody(const DocumentInfo& document);
std::string documentsCaption(bool incomplete);

struct HelpItem {
    std::string symbol;
    std::string title;
    std::string text;
};
const std::vector<HelpItem>& helpItems();

// ---- online ----

enum class OnlineState { catalogue, waiting, error };
OnlineState onlineState(bool hasCatalog, bool loading);
extern const std::string_view onlineIntro;
// The cached-copy banner, when the shown list is the cached one after a
// failed refresh; nothing otherwise.
std::optional<Look> cachedBanner(const Catalog& catalog, const std::optional<std::string>& error,
                                 const std::optional<std::string>& code);
std::string cachedBannerText(const std::optional<std::string>& code);
// "Kelvane <latest> is available." when the list names a newer version and
// a page for it.
std::optional<std::string> updateBanner(const Catalog& catalog, std::string_view ownVersion = BuildSettings::version);
// The error state's symbol, colour, title and text.
Message catalogErrorMessage(const std::optional<std::string>& code, const std::optional<std::string>& error);
// "Get the New Version" is offered (and is then the default button).
bool offersNewVersion(const std::optional<std::string>& code, bool hasUpdateURL);
// "Add a Pack from Your Mac" is offered.
bool offersAddFromMac(const std::optional<std::string>& code);
std::string onlineFooter(const Catalog& catalog);

// ---- pack row ----

struct StatusLine {
    std::string text;
    std::string color;
    int maxLines = 0;  // 0: as many as it needs
    std::optional<std::string> tooltip;
    bool operator==(const StatusLine&) const = default;
};
// The extension of the pack file's last path component, without the dot.
std::string packExtension(const std::string& file);
StatusLine packStatus(const PackState& state, const std::vector<std::string>& installed, const CatalogPack& pack);
enum class RowControl { ring, spinner, check, tryAgain, get };
RowControl packControl(const PackState& state, bool installed);
std::string getTooltip(const CatalogPack& pack);
std::string licenceText(const CatalogPack& pack);
// The popover's link title; nothing without a source.
std::optional<std::string> sourceLinkTitle(const CatalogPack& pack);
// The progress ring's arc: the value at most 1, then at least 0.02.
double ringFraction(double value);

// ---- library ----

enum class LibraryState { chooser, missingFolder, list, empty };
LibraryState libraryState(bool hasSongsDir, std::size_t games, bool libraryEmpty);
// A game's button in the chooser.
std::string gameChoiceTitle(const GameInstall& game, const std::string& home);
// How many games the chooser offers.
std::size_t chooserCount(std::size_t games);
std::string libraryRowDetail(const LibraryGroup& group);
std::string libraryFooter(const std::vector<LibraryGroup>& library);
std::string libraryHeaderPath(const std::optional<std::filesystem::path>& songsDir, const std::string& home);
std::string libraryEmptyTitle(bool loading);
// The full-area messages of the library: the choice among several games,
// no Songs folder, and the empty library (titled by libraryEmptyTitle).
extern const Message chooserMessage;
extern const Message missingFolderMessage;
Message emptyLibraryMessage(bool loading);
// Move to Trash, in the footer and a row's menu: a selected group, and
// nothing running.
bool trashEnabled(bool hasSelectedGroup, bool busy);
// The group the selection names, if the list holds it.
std::optional<LibraryGroup> selectedGroup(const std::vector<LibraryGroup>& library,
                                          const std::optional<std::string>& selection);
// The group an arrow key selects: the one `step` rows from the selected
// group, kept within the list; with no group of the list selected, the
// first (a step down) or the last (a step up). Nothing for an empty list.
std::optional<std::string> steppedSelection(const std::vector<LibraryGroup>& library,
                                            const std::optional<std::string>& selection, int step);

// The About box's line under the application's name: "Version 0.1.0".
std::string aboutVersion(std::string_view version);

// ---- keyboard ----

// What Return (the shown view's default button) and Escape (its cancel
// button) do in the main window.
enum class KeyAction { none, addAnother, chooseFile, install, clearPack, openUpdatePage, reloadCatalog, chooseSongsFolder };
// The state of the shown tab that decides it.
struct KeyContext {
    KelvaneModel::Tab tab = KelvaneModel::Tab::add;
    AddState add = AddState::empty;
    bool planRefused = false;
    bool installEnabled = false;
    OnlineState online = OnlineState::catalogue;
    bool offersNewVersion = false;
    LibraryState library = LibraryState::list;
};
KeyAction returnAction(const KeyContext& shown);
KeyAction escapeAction(const KeyContext& shown);

// Return (or the keypad's Enter) and Escape, wherever they are pressed:
// every window of the application passes them here, saying where it is.
enum class Key { enter, escape };
// Where the key lands: what holds the keyboard, or stands open over the
// main window while it does.
enum class KeyPlace {
    view,          // the main window, nothing open over its views
    menu,          // a row's context menu, open over the main window
    underPopover,  // the main window, the licence popover open over it
    popover,       // the licence popover, its link without the focus
    popoverLink,   // the licence popover's link, with the focus
    sheet,         // the Help or the documents sheet
};
enum class KeyRoute {
    none,
    viewDefault,  // the shown view's default button (returnAction)
    viewCancel,   // its cancel button (escapeAction)
    choose,       // the menu's highlighted item, the popover's focused link
    dismiss,      // the menu, popover or sheet closes
};
KeyRoute keyRoute(KeyPlace place, Key key);

// ---- window chrome ----

// One item of the Songs Folder menu.
struct MenuEntry {
    enum class Kind { notFound, game, custom, separator, choose, show, find };
    Kind kind = Kind::separator;
    std::string title;
    bool enabled = true;
    bool checked = false;
    bool checkable = false;
    std::string tooltip;
    int tag = -1;  // a game's index
    bool operator==(const MenuEntry&) const = default;
};
std::vector<MenuEntry> folderMenu(const std::vector<GameInstall>& games, std::int64_t gameIndex,
                                  const std::optional<std::filesystem::path>& manualSongs, const std::string& home);
// A summary of everything the chrome shows: the subtitle and every title,
// check mark and tooltip of the folder menu. The menu is rebuilt whenever
// it changes.
std::string chromeKey(const std::string& gameName, const std::vector<MenuEntry>& menu);

// Refresh (menu and toolbar).
bool refreshEnabled(bool busy, bool onAddTab, bool hasPack);

// What the menus and the toolbar allow, from the model's state.
struct ShellState {
    bool busy = false;
    bool hasSongsDir = false;
    bool onAddTab = false;
    bool hasPack = false;
};
struct ShellRules {
    bool openPack = false;           // Open Song Pack…, the toolbar's Add Pack
    bool chooseSongsFolder = false;  // Choose Songs Folder…, a game or Find in the folder menu
    bool showSongsFolder = false;    // Show Songs Folder in Finder, in both menus
    bool refresh = false;            // Refresh, in the menu and the toolbar
    bool songsFolderMenu = false;    // the toolbar's Songs Folder button
    bool tabs = false;               // the View menu's three tabs
    bool operator==(const ShellRules&) const = default;
};
ShellRules shellRules(const ShellState& state);

// The words of the window's menus, toolbar and panels.
struct ShellWords {
    // menu titles
    std::string_view appMenu, fileMenu, editMenu, viewMenu, windowMenu, helpMenu;
    // the application menu
    std::string_view about, hide, hideOthers, showAll, quit;
    // File
    std::string_view openPack, openRecent, clearRecent, chooseSongsFolder, showSongsFolder, closeWindow;
    // Edit
    std::string_view copy, selectAll;
    // View
    std::string_view showAdd, showOnline, showLibrary, refresh, showSidebar;
    // Window
    std::string_view minimize, zoom, bringAllToFront;
    // Help
    std::string_view help;
    // the toolbar: its name, its items, their tooltips
    std::string_view toolbar, toggleSidebar, songsFolder, songsFolderTip, refreshItem, refreshTip, addPack, addPackTip;
    // the About box
    std::string_view aboutName, aboutCredits;
    // the title of the panels and alerts that carry none of their own, and
    // the button of an alert that names none
    std::string_view panelTitle, ok;
    // the open panel's filter of pack files, before its patterns
    std::string_view packFilter;
};
const ShellWords& shellWords();
// The main window's title: the application's name and the game's.
std::string windowTitle(const std::string& gameName);

// The quit question while a job runs.
extern const std::string_view quitTitle;
extern const std::string_view quitText;
extern const std::string_view quitStop;
extern const std::string_view quitCancel;

}  // namespace ViewText

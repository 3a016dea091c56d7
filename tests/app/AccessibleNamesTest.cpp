// What a screen reader hears: in each main state of the real window, every
// control that Tab or a click reaches (buttons, tick boxes, links, lists
// and clickable rows) has a name, read through the accessibility interface
// a screen reader uses; the controls shown without a title are called by
// their words from the view texts.

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QAccessible>
#include <QAccessibleInterface>

#include "CatalogFixture.h"
#include "WindowHarness.h"
#include "catalog/CatalogKeys.h"
#include "catalog/TrustStore.h"
#include "model/ViewText.h"

using namespace windowtest;

namespace {

const bool localeSet = (test::useProgramLocale(), true);

// The text of one of the view words.
std::string word(std::string_view name) {
    for (const auto& entry : ViewText::words())
        if (entry.name == name) return std::string(entry.text);
    ADD_FAILURE() << "no word " << name;
    return {};
}

// What a screen reader reads as the item's name.
std::string accessibleName(QQuickItem* item) {
    auto* face = QAccessible::queryAccessibleInterface(item);
    return face ? face->text(QAccessible::Name).toStdString() : std::string();
}

// An item that the keyboard or the pointer can act on: it takes the focus
// by Tab, is a button, or is covered by a mouse area of its own.
bool isControl(QQuickItem* item) {
    if (item->activeFocusOnTab() || item->inherits("QQuickAbstractButton")) return true;
    for (auto* child : item->childItems())
        if (child->inherits("QQuickMouseArea") && child->isVisible() && child->isEnabled()) return true;
    return false;
}

// The item and its ancestors, for a failure message.
std::string where(QQuickItem* item) {
    std::string path;
    for (auto* at = item; at; at = at->parentItem()) {
        const QString label = at->objectName().isEmpty() ? QString(at->metaObject()->className()) : at->objectName();
        path = label.toStdString() + (path.empty() ? "" : " > " + path);
    }
    return path;
}

// The visible controls under `root`.
void controlsUnder(QQuickItem* root, std::vector<QQuickItem*>& found) {
    if (!root || !root->isVisible()) return;
    if (isControl(root)) found.push_back(root);
    for (auto* child : root->childItems()) controlsUnder(child, found);
}

// A control found by object name and the word it must be called by.
struct Called {
    const char* object;
    const char* word;
};

class WindowAccessibleNames : public WindowTest {
public:
    test::CatalogHost host;
    MemoryTrustStore store;

    // Every visible control of the sidebar, the content area and any open
    // sheet or popover.
    std::vector<QQuickItem*> controls() {
        std::vector<QQuickItem*> found;
        for (auto* view : {window().sidebarView(), window().contentView()}) controlsUnder(view->rootObject(), found);
        for (auto* shown : window().contentView()->rootObject()->findChildren<QQuickWindow*>())
            if (shown->isVisible()) controlsUnder(shown->contentItem(), found);
        return found;
    }

    // A plan with a group, skipped files and documents.
    void plan() {
        songsFolder();
        open();
        model().openPack(writePack("Winter Pack.zip", {"Winter Hits"},
                                   {test::fileEntry("Winter Hits/readme.txt", "Enjoy."),
                                    test::fileEntry("Winter Hits/notes.doc", "notes")}));
        settle();
    }

    // The local catalogue host offers one pack with a source.
    void serve() {
        songsFolder();
        writePack("p.zip", {"Pack A"});
        const std::string bytes = test::readFile(dir / "p.zip");
        nlohmann::json pack = test::packEntry("p-1", bytes, "files/p.zip");
        pack["source"] = "https://example.org/pack";
        const std::string body = test::catalogRoot(7, 30 * 86400, nlohmann::json::array({pack})).dump();
        host.routes({{"/catalog.json", {{"body_b64", CatalogKeys::encodeBase64(body)}}},
                     {"/catalog.json.sig", {{"body_b64", CatalogKeys::encodeBase64(test::sign(body, "primary"))}}},
                     {"/files/p.zip", {{"body_file", host.file("p.zip", bytes).string()}}}});
        catalogSource->loader = [this](CatalogDate now, const CancelToken& stop) {
            return Catalog::load(*URL::parse(host.url("/catalog.json")), {.persist = false, .stop = &stop}, store,
                                 CatalogKeys::builtIn(), now);
        };
    }

    // The online tab, shown once the list was loaded or failed to load.
    void online() {
        open();
        model().showTab(KelvaneModel::Tab::online);
        settle();
    }

    // The online list of the served pack; false when the list did not load.
    bool onlineList() {
        serve();
        online();
        const bool loaded = static_cast<bool>(model().catalog());
        EXPECT_TRUE(loaded) << model().catalogError().value_or("");
        return loaded;
    }

    // A Songs folder with two groups, the first selected.
    void library() {
        const auto songs = songsFolder();
        for (const char* group : {"Winter Hits", "Bonus Tracks"}) {
            std::filesystem::create_directories(songs / group / "Song");
            std::ofstream(songs / group / "Song" / "song.sm") << test::chartSM();
            std::ofstream(songs / group / "Song" / "song.ogg") << test::oggMusic();
        }
        open();
        model().showTab(KelvaneModel::Tab::library);
        settle();
        model().setLibrarySelection("Winter Hits");
        settle();
    }
};

struct State {
    const char* name;
    std::function<void(WindowAccessibleNames&)> show;
    std::vector<Called> called;
};

const std::vector<State> states{
    {"FreshStart", [](WindowAccessibleNames& t) { t.open(); }, {{"tabList", "tabListName"}}},
    {"Plan", [](WindowAccessibleNames& t) { t.plan(); }, {{"revealArchive", "revealPackName"}}},
    {"Installed",
     [](WindowAccessibleNames& t) {
         t.plan();
         t.model().install();
         t.settle();
     },
     {{"addAnother", "addAnother"}}},
    {"Refused",
     [](WindowAccessibleNames& t) {
         t.open();
         std::ofstream(t.dir / "photos.zip") << "not an archive";
         t.model().openPack(t.dir / "photos.zip");
         t.settle();
     },
     {{"chooseAnother", "chooseAnother"}}},
    {"DocumentsSheet",
     [](WindowAccessibleNames& t) {
         t.plan();
         t.model().setShowDocuments(true);
         t.settle();
     },
     {{"documentList", "documentListName"}, {"documentScroll", "documentTextName"}}},
    {"HelpSheet",
     [](WindowAccessibleNames& t) {
         t.open();
         t.model().setShowHelp(true);
         t.settle();
     },
     {{"helpDone", "done"}}},
    {"OnlineList", [](WindowAccessibleNames& t) { t.onlineList(); },
     {{"infoButton", "licenceName"}, {"get", "get"}}},
    {"OnlineDownloading",
     [](WindowAccessibleNames& t) {
         if (!t.onlineList()) return;
         t.model().installOnline(t.model().catalog()->packs[0]);
         t.events();
     },
     {{"ring", "stop"}}},
    {"LicencePopover",
     [](WindowAccessibleNames& t) {
         if (!t.onlineList()) return;
         t.click(t.itemIn(t.item("pack_p-1"), "infoButton"));
         t.events();
         // The link is called by its title.
         auto* link = t.item("sourceLink");
         ASSERT_TRUE(link && link->isVisible());
         EXPECT_EQ(accessibleName(link), ViewText::sourceLinkTitle(t.model().catalog()->packs[0]).value_or(""));
     },
     {}},
    {"Offline",
     [](WindowAccessibleNames& t) {
         t.serve();
         t.host.stop();
         t.online();
     },
     {{"tryAgain", "tryAgain"}}},
    {"Library", [](WindowAccessibleNames& t) { t.library(); },
     {{"libraryList", "groupListName"}, {"footerMoveToTrash", "moveToTrashAsk"}}},
    {"EmptyLibrary",
     [](WindowAccessibleNames& t) {
         t.songsFolder();
         t.open();
         t.model().showTab(KelvaneModel::Tab::library);
         t.settle();
     },
     {{"addPackButton", "addAPack"}}},
};

// The state's name in the test's name and messages.
void PrintTo(const State& state, std::ostream* out) { *out << state.name; }

class AccessibleNames : public WindowAccessibleNames, public ::testing::WithParamInterface<State> {};

}  // namespace

TEST_P(AccessibleNames, EveryControlHasAName) {
    const State& state = GetParam();
    state.show(*this);
    if (HasFatalFailure()) return;
    const auto found = controls();
    ASSERT_FALSE(found.empty());
    for (auto* control : found) EXPECT_NE(accessibleName(control), "") << where(control);
    for (const auto& called : state.called) {
        auto* control = item(called.object);
        ASSERT_TRUE(control) << called.object;
        EXPECT_TRUE(control->isVisible()) << called.object;
        EXPECT_EQ(accessibleName(control), word(called.word)) << called.object;
    }
}

INSTANTIATE_TEST_SUITE_P(Window, AccessibleNames, ::testing::ValuesIn(states),
                         [](const ::testing::TestParamInfo<State>& info) { return std::string(info.param.name); });

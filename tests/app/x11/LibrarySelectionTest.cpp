// The Your Songs list on the display, driven by the pointer and the
// keyboard as a person drives it: the highlighted row is the selected group,
// and Delete, the footer, the arrow keys and the context menu (by a right
// click, the Menu key or Shift+F10) all act on that one group.

#include <fstream>

#include <QToolBar>

#include "WindowHarness.h"
#include "XDisplay.h"

using namespace windowtest;

namespace {

const bool localeSet = (test::useProgramLocale(), true);

const QColor highlight("#d6e6fb");

class LibrarySelection : public WindowTest {
public:
    const std::vector<std::string> names{"Alpha Group", "Beta Group", "Gamma Group"};

    // The library tab on the display over a Songs folder with three groups.
    void openLibrary() {
        const auto songs = songsFolder();
        for (const auto& name : names) {
            std::filesystem::create_directories(songs / name / "Song 1");
            std::ofstream(songs / name / "Song 1" / "song.sm") << test::chartSM();
        }
        open();
        ASSERT_TRUE(xdisplay::exposedAndActive(window().windowHandle()));
        xdisplay::key("ctrl+3");
        settle();
        ASSERT_TRUE(visible("groupList"));
    }

    // The row shown for a group (rows of a list that was read again are
    // gone once the deletions queued by the event loop have run).
    QQuickItem* row(const std::string& name) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return item(QString::fromStdString("group_" + name));
    }
    // A click on a group's row, once the list has laid its rows out for
    // the groups listed now.
    void clickRow(const std::string& name) {
        std::size_t index = 0;
        while (index < model().library().size() && model().library()[index].name != name) ++index;
        ASSERT_TRUE(xdisplay::waitFor([&] {
            auto* shown = row(name);
            return shown && std::abs(shown->y() - static_cast<double>(index) * shown->height()) < 1;
        })) << name << " never moved to row " << index;
        xdisplay::click(xdisplay::centreOf(window().contentView(), row(name)));
        settle();
    }
    void press(const std::string& keys) {
        xdisplay::key(keys);
        settle();
    }

    // The rows drawn highlighted.
    std::vector<std::string> highlighted() {
        std::vector<std::string> shown;
        for (const auto& name : names)
            if (row(name)->property("color").value<QColor>() == highlight) shown.push_back(name);
        return shown;
    }

    // The group the last Move to Trash question named.
    std::string asked() {
        if (dialogs->alerts.empty()) return "";
        return dialogs->alerts.back().alert.messageText;
    }
    static std::string question(const std::string& name) { return "Move \u201c" + name + "\u201d to the Trash?"; }
};

}  // namespace

TEST_F(LibrarySelection, TheArrowKeysMoveTheSelectionThatDeleteAndTheFooterTrash) {
    openLibrary();
    clickRow("Alpha Group");
    EXPECT_EQ(highlighted(), std::vector<std::string>{"Alpha Group"});

    press("Down");
    EXPECT_EQ(model().librarySelection(), "Beta Group");
    EXPECT_EQ(highlighted(), std::vector<std::string>{"Beta Group"});
    press("Delete");
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    EXPECT_EQ(asked(), question("Beta Group"));
    dialogs->answerAlert(1);  // Cancel
    settle();

    clickRow("Gamma Group");
    press("Up");
    EXPECT_EQ(highlighted(), std::vector<std::string>{"Beta Group"});
    xdisplay::click(xdisplay::centreOf(window().contentView(), item("footerMoveToTrash")));
    settle();
    ASSERT_EQ(dialogs->alerts.size(), 2u);
    EXPECT_EQ(asked(), question("Beta Group"));
    dialogs->answerAlert(0);  // Move to Trash
    settle();
    EXPECT_FALSE(std::filesystem::exists(dir / "Songs" / "Beta Group"));
    EXPECT_TRUE(std::filesystem::exists(dir / "Songs" / "Gamma Group"));

    // The arrows stop at either end of the list.
    clickRow("Gamma Group");
    press("Down");
    EXPECT_EQ(model().librarySelection(), "Gamma Group");
    press("Up");
    press("Up");
    EXPECT_EQ(model().librarySelection(), "Alpha Group");
}

TEST_F(LibrarySelection, ByKeyboardAloneTabDownAndDeleteTrashTheHighlightedGroup) {
    openLibrary();
    auto* list = item("libraryList");
    for (int i = 0; i < 20 && !list->hasActiveFocus(); ++i) press("Tab");
    ASSERT_TRUE(list->hasActiveFocus()) << "Tab never reached the list";
    EXPECT_FALSE(enabled("footerMoveToTrash"));

    press("Down");
    EXPECT_EQ(highlighted(), std::vector<std::string>{"Alpha Group"});
    EXPECT_TRUE(enabled("footerShowInFinder"));
    EXPECT_TRUE(enabled("footerMoveToTrash"));
    press("Down");
    press("Delete");
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    EXPECT_EQ(asked(), question("Beta Group"));
    EXPECT_EQ(highlighted(), std::vector<std::string>{"Beta Group"});
}

TEST_F(LibrarySelection, TheContextMenuActsOnTheRowItOpenedOnAndEscapeClosesIt) {
    openLibrary();
    clickRow("Alpha Group");
    auto* menu = row("Gamma Group")->findChild<QObject*>("groupMenu");
    ASSERT_TRUE(menu);
    const QPoint at = xdisplay::centreOf(window().contentView(), row("Gamma Group"));
    xdisplay::rightClick(at);
    ASSERT_TRUE(xdisplay::waitFor([&] { return menu->property("opened").toBool(); }));
    EXPECT_EQ(highlighted(), std::vector<std::string>{"Gamma Group"});

    press("Escape");
    EXPECT_TRUE(xdisplay::waitFor([&] { return !menu->property("visible").toBool(); }))
        << "Escape left the menu open";
    EXPECT_TRUE(dialogs->alerts.empty());
    EXPECT_EQ(model().librarySelection(), "Gamma Group");
}

// A press on the window outside the list's view (the sidebar, the toolbar)
// closes an open row menu and runs nothing of it.
TEST_F(LibrarySelection, TheContextMenuClosesOnAPressElsewhereInTheWindow) {
    openLibrary();
    auto* sidebar = window().sidebarView();
    auto* toolbar = window().findChild<QToolBar*>("KelvaneToolbar");
    ASSERT_TRUE(toolbar);
    const struct {
        const char* place;
        QPoint at;
    } presses[] = {
        {"the sidebar's empty middle", sidebar->mapToGlobal(QPoint(30, sidebar->height() / 2))},
        {"the toolbar's empty middle", toolbar->mapToGlobal(QPoint(toolbar->width() / 2, toolbar->height() / 2))},
    };
    for (const auto& press : presses) {
        SCOPED_TRACE(press.place);
        auto* menu = row("Gamma Group")->findChild<QObject*>("groupMenu");
        ASSERT_TRUE(menu);
        xdisplay::rightClick(xdisplay::centreOf(window().contentView(), row("Gamma Group")));
        ASSERT_TRUE(xdisplay::waitFor([&] { return menu->property("opened").toBool(); }));
        xdisplay::click(press.at);
        EXPECT_TRUE(xdisplay::waitFor([&] { return !menu->property("visible").toBool(); }))
            << "the menu stayed open";
        EXPECT_TRUE(dialogs->alerts.empty());
        EXPECT_EQ(model().tab(), KelvaneModel::Tab::library);
    }
}

TEST_F(LibrarySelection, ReturnInTheContextMenuRunsItsHighlightedItem) {
    openLibrary();
    auto* menu = row("Beta Group")->findChild<QObject*>("groupMenu");
    ASSERT_TRUE(menu);
    // The arrows move the menu's highlight (over the separator); Return runs
    // the highlighted item, and nothing of the view behind the menu.
    const auto openAndHighlight = [&](int index, const char* keys) {
        xdisplay::rightClick(xdisplay::centreOf(window().contentView(), row("Beta Group")));
        ASSERT_TRUE(xdisplay::waitFor([&] { return menu->property("opened").toBool(); }));
        for (int i = 0; i < 4 && menu->property("currentIndex").toInt() != index; ++i) press(keys);
        ASSERT_EQ(menu->property("currentIndex").toInt(), index);
        press("Return");
        EXPECT_TRUE(xdisplay::waitFor([&] { return !menu->property("visible").toBool(); }));
    };
    openAndHighlight(0, "Up");  // Show in Finder
    ASSERT_EQ(reveal->revealed.size(), 1u);
    EXPECT_EQ(reveal->revealed[0], dir / "Songs" / "Beta Group");
    EXPECT_TRUE(dialogs->alerts.empty());

    openAndHighlight(2, "Down");  // Move to Trash
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    EXPECT_EQ(asked(), question("Beta Group"));
    EXPECT_EQ(reveal->revealed.size(), 1u);
}

// The desktop's keys for a context menu open the highlighted row's menu at
// that row; the arrows and Return run its item on that group.
TEST_F(LibrarySelection, TheMenuKeyAndShiftF10OpenTheHighlightedRowsMenu) {
    openLibrary();
    auto* list = item("libraryList");
    for (int i = 0; i < 20 && !list->hasActiveFocus(); ++i) press("Tab");
    ASSERT_TRUE(list->hasActiveFocus()) << "Tab never reached the list";
    press("Menu");  // nothing highlighted: no menu
    for (const auto& name : names) EXPECT_FALSE(row(name)->findChild<QObject*>("groupMenu")->property("visible").toBool());
    press("Down");
    press("Down");
    ASSERT_EQ(highlighted(), std::vector<std::string>{"Beta Group"});
    auto* menu = row("Beta Group")->findChild<QObject*>("groupMenu");
    ASSERT_TRUE(menu);
    for (const char* keys : {"Menu", "shift+F10"}) {
        SCOPED_TRACE(keys);
        press(keys);
        ASSERT_TRUE(xdisplay::waitFor([&] { return menu->property("opened").toBool(); })) << "no menu opened";
        const double x = menu->property("x").toDouble();
        const double y = menu->property("y").toDouble();
        EXPECT_EQ(menu->property("parent").value<QQuickItem*>(), row("Beta Group"));
        EXPECT_TRUE(x >= 0 && x < row("Beta Group")->width() && y >= 0 && y <= row("Beta Group")->height())
            << "the menu opened at " << x << "," << y << " away from the row";
        for (const char* other : {"Alpha Group", "Gamma Group"})
            EXPECT_FALSE(row(other)->findChild<QObject*>("groupMenu")->property("visible").toBool());
        press("Escape");
        EXPECT_TRUE(xdisplay::waitFor([&] { return !menu->property("visible").toBool(); }))
            << "Escape left the menu open";
        EXPECT_TRUE(list->hasActiveFocus()) << "the keyboard did not come back to the list";
    }
    EXPECT_TRUE(dialogs->alerts.empty());

    // Over the separator to Move to Trash; Return asks about Beta.
    press("Menu");
    ASSERT_TRUE(xdisplay::waitFor([&] { return menu->property("opened").toBool(); }));
    for (int i = 0; i < 4 && menu->property("currentIndex").toInt() != 2; ++i) press("Down");
    ASSERT_EQ(menu->property("currentIndex").toInt(), 2);
    press("Return");
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    EXPECT_EQ(asked(), question("Beta Group"));
}

// A pack row's context menu on the display: it opens on a right click, and
// by keyboard with the Menu key or Shift+F10 on the row that has the
// keyboard; Escape closes it, with nothing started.

#include <set>

#include <QQuickWindow>

#include "OnlineFixture.h"

namespace {

const bool localeSet = (test::useProgramLocale(), true);

using OnlineMenu = OnlineOnDisplay;

}  // namespace

TEST_F(OnlineMenu, EscapeClosesTheRowsContextMenu) {
    offer(2);
    openOnline();
    for (int i = 1; i <= 2; ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        auto* menu = row(i)->findChild<QObject*>("packMenu");
        ASSERT_TRUE(menu);
        xdisplay::rightClick(xdisplay::centreOf(window().contentView(), itemIn(row(i), "packName")));
        ASSERT_TRUE(xdisplay::waitFor([&] { return menu->property("opened").toBool(); }));
        xdisplay::key("Escape");
        EXPECT_TRUE(xdisplay::waitFor([&] { return !menu->property("visible").toBool(); }))
            << "Escape left the menu open";
    }
    settle();
    EXPECT_TRUE(model().packStates().empty()) << "a job started";
}

TEST_F(OnlineMenu, ReturnRunsTheHighlightedItemAndTheArrowsReachOnlyWhatIsShown) {
    offer(1);
    openOnline();
    auto* menu = row(1)->findChild<QObject*>("packMenu");
    ASSERT_TRUE(menu);
    // The licence popover is a window made while it is shown.
    auto licence = [&] { return row(1)->findChild<QQuickWindow*>("licencePopover"); };
    xdisplay::rightClick(xdisplay::centreOf(window().contentView(), itemIn(row(1), "packName")));
    ASSERT_TRUE(xdisplay::waitFor([&] { return menu->property("opened").toBool(); }));
    // Not installed: "Get" and "Licence and Source…" take the highlight in
    // turn, and nothing hidden does.
    std::set<int> highlighted;
    for (const char* keys : {"Up", "Up", "Up", "Down", "Down", "Down"}) {
        xdisplay::key(keys);
        highlighted.insert(menu->property("currentIndex").toInt());
    }
    EXPECT_EQ(highlighted, (std::set<int>{0, 1}));
    ASSERT_EQ(menu->property("currentIndex").toInt(), 1);
    xdisplay::key("Return");
    ASSERT_TRUE(xdisplay::waitFor([&] { return licence() && licence()->isVisible(); })) << "no licence shown";
    EXPECT_FALSE(menu->property("visible").toBool());
    xdisplay::key("Escape");
    EXPECT_TRUE(xdisplay::waitFor([&] { return !licence() || !licence()->isVisible(); }));
    settle();
    EXPECT_TRUE(model().packStates().empty()) << "a job started";
}

namespace {

// Tab from the content's top until the keyboard is at `control`.
bool tabTo(OnlineOnDisplay& test, QQuickItem* control) {
    test.window().contentView()->setFocus(Qt::OtherFocusReason);
    auto* scene = test.window().contentView()->quickWindow();
    for (int i = 0; i < 12 && scene->activeFocusItem() != control; ++i) xdisplay::key("Tab");
    return scene->activeFocusItem() == control;
}

// Whether a popup's top left corner lies in its row.
bool placedAt(QObject* menu, QQuickItem* row) {
    const double x = menu->property("x").toDouble();
    const double y = menu->property("y").toDouble();
    return menu->property("parent").value<QQuickItem*>() == row && x >= 0 && x < row->width() && y >= 0 &&
           y <= row->height();
}

// Opens the menu with `keys` from `control`, which Tab reaches, and moves
// its highlight down to item `index`.
::testing::AssertionResult highlightByKeyboard(OnlineOnDisplay& test, QQuickItem* control, const char* keys,
                                               QObject* menu, int index) {
    if (!tabTo(test, control)) return ::testing::AssertionFailure() << "Tab did not reach the control";
    xdisplay::key(keys);
    if (!xdisplay::waitFor([&] { return menu->property("opened").toBool(); }))
        return ::testing::AssertionFailure() << keys << " opened no menu";
    for (int i = 0; i < 3 && menu->property("currentIndex").toInt() != index; ++i) xdisplay::key("Down");
    const int highlighted = menu->property("currentIndex").toInt();
    if (highlighted != index) return ::testing::AssertionFailure() << "item " << highlighted << " is highlighted";
    return ::testing::AssertionSuccess();
}

}  // namespace

// The desktop's keys for a context menu open it on the row whose control
// has the keyboard, at that row; the arrows and Return run its item on that
// row, and Escape closes it.
TEST_F(OnlineMenu, TheMenuKeyAndShiftF10OpenTheMenuOfTheRowWithTheKeyboard) {
    offer(3);
    openOnline();
    ASSERT_TRUE(xdisplay::waitFor([&] { return maybeItem("pack_p-3") != nullptr; }));
    auto* menu = row(2)->findChild<QObject*>("packMenu");
    ASSERT_TRUE(menu);
    for (const char* keys : {"Menu", "shift+F10"}) {
        SCOPED_TRACE(keys);
        ASSERT_TRUE(tabTo(*this, itemIn(row(2), "get")));
        xdisplay::key(keys);
        ASSERT_TRUE(xdisplay::waitFor([&] { return menu->property("opened").toBool(); })) << "no menu opened";
        EXPECT_TRUE(placedAt(menu, row(2)));
        for (int i : {1, 3}) EXPECT_FALSE(row(i)->findChild<QObject*>("packMenu")->property("visible").toBool());
        xdisplay::key("Escape");
        EXPECT_TRUE(xdisplay::waitFor([&] { return !menu->property("visible").toBool(); }))
            << "Escape left the menu open";
        EXPECT_EQ(window().contentView()->quickWindow()->activeFocusItem(), itemIn(row(2), "get"))
            << "the keyboard did not come back to the row";
    }
    settle();
    EXPECT_TRUE(model().packStates().empty()) << "a job started";

    // Down twice to "Licence and Source…"; Return opens that row's licence.
    ASSERT_TRUE(highlightByKeyboard(*this, itemIn(row(2), "infoButton"), "Menu", menu, 1));
    xdisplay::key("Return");
    auto licence = [&] { return row(2)->findChild<QQuickWindow*>("licencePopover"); };
    ASSERT_TRUE(xdisplay::waitFor([&] { return licence() && licence()->isVisible(); })) << "no licence shown";
    EXPECT_FALSE(row(1)->findChild<QQuickWindow*>("licencePopover"));
    xdisplay::key("Escape");
    EXPECT_TRUE(xdisplay::waitFor([&] { return !licence() || !licence()->isVisible(); }));
}

// "Show in Finder" of a pack installed earlier, which only its menu offers,
// by keyboard alone: the licence button is the row's one control.
TEST_F(OnlineMenu, ShowInFinderOfAnInstalledPackByKeyboard) {
    offer(2);
    openOnline();
    model().installOnline(model().catalog()->packs[1]);
    settle();
    ASSERT_EQ(model().installedPacks().count("p-2"), 1u) << model().packState("p-2").text;
    ASSERT_TRUE(xdisplay::waitFor([&] { return maybeItem("pack_p-2") && itemIn(row(2), "check")->isVisible(); }));
    auto* menu = row(2)->findChild<QObject*>("packMenu");
    ASSERT_TRUE(highlightByKeyboard(*this, itemIn(row(2), "infoButton"), "shift+F10", menu, 0));
    xdisplay::key("Return");
    ASSERT_TRUE(xdisplay::waitFor([&] { return reveal->revealed.size() == 1; }));
    EXPECT_EQ(reveal->revealed[0], dir / "Songs" / "Pack Group 2");
    EXPECT_FALSE(menu->property("visible").toBool());
}

// A pack row's context menu on the display: it opens on a right click and
// Escape closes it, with nothing started.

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

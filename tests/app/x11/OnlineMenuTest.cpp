// A pack row's context menu on the display: it opens on a right click and
// Escape closes it, with nothing started.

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

// The licence popover of each online row, on the display: it opens below
// its own button and lies inside the window, and Escape closes it.

#include "OnlineFixture.h"

namespace {

const bool localeSet = (test::useProgramLocale(), true);

using Popover = OnlineOnDisplay;

QRectF sceneRect(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

}  // namespace

TEST_F(Popover, OpensBelowItsButtonInsideTheWindowOnEveryRowAndEscapeClosesIt) {
    offer(4);
    openOnline();
    auto* content = window().contentView();
    const QRectF shown(0, 0, content->width(), content->height());
    for (int i = 1; i <= 4; ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        auto* button = itemIn(row(i), "infoButton");
        auto* popover = qobject_cast<QObject*>(itemIn(row(i), "licencePopover"));
        if (!popover) popover = row(i)->findChild<QObject*>("licencePopover");
        ASSERT_TRUE(button && popover);
        xdisplay::click(xdisplay::centreOf(content, button));
        ASSERT_TRUE(xdisplay::waitFor([&] { return popover->property("opened").toBool(); }));

        auto* box = qvariant_cast<QQuickItem*>(popover->property("contentItem"))->parentItem();
        const QRectF at = sceneRect(box);
        const QRectF below = sceneRect(button);
        EXPECT_TRUE(shown.contains(at)) << "popover at " << at.x() << "," << at.y() << " " << at.width() << "x"
                                        << at.height();
        EXPECT_GE(at.top(), below.bottom());
        EXPECT_LE(at.top(), below.bottom() + 12);
        EXPECT_LE(at.left(), below.center().x());
        EXPECT_GE(at.right(), below.center().x());
        EXPECT_TRUE(shows(("Free to play and to share, as long as the songs are not sold. p-" + std::to_string(i)),
                          box));

        xdisplay::key("Escape");
        EXPECT_TRUE(xdisplay::waitFor([&] { return !popover->property("visible").toBool(); }))
            << "Escape left the popover open";
    }
    EXPECT_TRUE(model().catalog());
}

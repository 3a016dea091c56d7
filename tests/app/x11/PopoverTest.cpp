// The licence popover of each online row, on the display: a popup window of
// its own beside its button, below it where there is room and above it
// where there is not, as tall as its content (past the main window where it
// needs to), scrolling inside where the screen is too small with its link
// in reach by keyboard and by the wheel; Escape, a click elsewhere and
// scrolling the list close it.

#include <QDesktopServices>
#include <QUrl>

#include "OnlineFixture.h"

namespace {

const bool localeSet = (test::useProgramLocale(), true);

// Receives the links the desktop would open.
class LinkRecorder : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> opened;
    LinkRecorder() { QDesktopServices::setUrlHandler("https", this, "open"); }
    ~LinkRecorder() override { QDesktopServices::unsetUrlHandler("https"); }
public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

// A licence of about `length` characters, in sentences.
std::string licenceOf(std::size_t length) {
    const std::string sentence = "You may play, copy and share these songs, but never sell them or their charts. ";
    std::string text;
    while (text.size() + sentence.size() <= length) text += sentence;
    text.resize(length, '.');
    return text;
}

class Popover : public OnlineOnDisplay {
public:
    LinkRecorder links;

    QQuickWindow* popoverOf(int i) { return row(i)->findChild<QQuickWindow*>("licencePopover"); }

    // Clicks the row's licence button and waits until its popover is shown
    // with the keyboard.
    QQuickWindow* openPopover(int i) {
        xdisplay::click(xdisplay::centreOf(window().contentView(), itemIn(row(i), "infoButton")));
        QQuickWindow* shown = nullptr;
        const bool up = xdisplay::waitFor(
            [&] {
                shown = popoverOf(i);
                return shown && shown->isExposed() && shown->isActive();
            },
            std::chrono::seconds(10));
        EXPECT_TRUE(up) << "the popover of row " << i << " did not open";
        return up ? shown : nullptr;
    }

    bool closed(int i) {
        return xdisplay::waitFor([&] {
            auto* shown = popoverOf(i);
            return !shown || !shown->isVisible();
        });
    }

    QRect onScreen(QQuickItem* item) {
        const QRectF at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        auto* view = window().contentView();
        return QRect(view->mapToGlobal(at.topLeft().toPoint()), at.size().toSize());
    }
    // An item of a popover, on the screen.
    QRect onScreen(QQuickWindow* popover, QQuickItem* item) {
        const QRectF at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return QRect(popover->mapToGlobal(at.topLeft().toPoint()), at.size().toSize());
    }
    QRect screenArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // The height the popover's content needs (with its edge), and whether
    // the content scrolls inside it.
    double needed(QQuickWindow* popover) {
        return itemIn(popover->contentItem(), "licenceScroll")->property("contentHeight").toDouble() + 2;
    }
    bool scrolls(QQuickWindow* popover) {
        return itemIn(popover->contentItem(), "licenceScroll")->property("interactive").toBool();
    }
    // Whether the source link lies whole in the part of the content the
    // popover shows, on the screen.
    bool linkInSight(QQuickWindow* popover) {
        auto* link = itemIn(popover->contentItem(), "sourceLink");
        auto* scroll = itemIn(popover->contentItem(), "licenceScroll");
        return link && link->isVisible() && onScreen(popover, scroll).contains(onScreen(popover, link)) &&
               screenArea().contains(onScreen(popover, link));
    }

    // The last row whose licence button the list shows whole.
    int lastVisibleRow(int count) {
        const QRect list = onScreen(item("packList"));
        int last = 0;
        for (int i = 1; i <= count; ++i) {
            auto* at = maybeItem(QString("pack_p-%1").arg(i));
            if (at && at->isVisible() && list.contains(onScreen(itemIn(at, "infoButton")))) last = i;
        }
        return last;
    }
};

}  // namespace

TEST_F(Popover, OpensBelowItsButtonOnEveryRowAndEscapeClosesIt) {
    offer(4);
    openOnline();
    const QRect main = xdisplay::screenRect(window().windowHandle());
    for (int i = 1; i <= 4; ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        auto* shown = openPopover(i);
        ASSERT_TRUE(shown);
        const QRect at = xdisplay::screenRect(shown);
        const QRect button = onScreen(itemIn(row(i), "infoButton"));
        EXPECT_TRUE(main.contains(at)) << "popover at " << at.x() << "," << at.y() << " " << at.width() << "x"
                                       << at.height();
        EXPECT_GT(at.top(), button.bottom());
        EXPECT_LE(at.top(), button.bottom() + 12);
        EXPECT_LE(at.left(), button.center().x());
        EXPECT_GE(at.right(), button.center().x());
        EXPECT_EQ(at.width(), 440);
        EXPECT_NEAR(at.height(), needed(shown), 1) << "the popover is not as tall as its content";
        EXPECT_TRUE(shows(("Free to play and to share, as long as the songs are not sold. p-" + std::to_string(i)),
                          shown->contentItem()));

        xdisplay::key("Escape");
        EXPECT_TRUE(closed(i)) << "Escape left the popover open";
    }
    EXPECT_TRUE(model().catalog());
}

TEST_F(Popover, TheLastVisibleRowOpensAboveItsButtonInsideTheWindow) {
    offer(60);
    openOnline();
    int last = 0;
    ASSERT_TRUE(xdisplay::waitFor([&] { return (last = lastVisibleRow(60)) > 4; })) << "rows shown: " << last;
    ASSERT_LT(last, 60) << "the list shows every row";
    auto* shown = openPopover(last);
    ASSERT_TRUE(shown);
    const QRect at = xdisplay::screenRect(shown);
    const QRect button = onScreen(itemIn(row(last), "infoButton"));
    EXPECT_TRUE(xdisplay::screenRect(window().windowHandle()).contains(at));
    EXPECT_LT(at.bottom(), button.top());
    EXPECT_GE(at.bottom(), button.top() - 12);
    EXPECT_NEAR(at.height(), needed(shown), 1) << "the popover is not as tall as its content";
    xdisplay::key("Escape");
    EXPECT_TRUE(closed(last));
}

TEST_F(Popover, ScrollingTheListOrAClickElsewhereClosesIt) {
    offer(60);
    openOnline();
    auto* list = item("packList");

    // A click on the window beside it.
    ASSERT_TRUE(openPopover(1));
    xdisplay::click(onScreen(item("onlineFooter")).center());
    EXPECT_TRUE(closed(1)) << "a click elsewhere left the popover open";

    // The wheel over the list.
    ASSERT_TRUE(openPopover(2));
    const double top = list->property("contentY").toDouble();
    xdisplay::wheel(onScreen(list).center(), 3);
    EXPECT_TRUE(closed(2)) << "scrolling left the popover open";
    EXPECT_GT(list->property("contentY").toDouble(), top) << "the list did not scroll";
}

TEST_F(Popover, ALongLicenceTakesTheHeightItNeedsPastTheWindow) {
    offer(3, [](int i) { return i == 1 ? licenceOf(2000) : std::string("Free."); });
    openOnline();
    // The window at the top of the screen leaves room below it.
    window().move(screenArea().topLeft());
    QRect last;
    ASSERT_TRUE(xdisplay::waitFor([&] {
        const QRect now = xdisplay::screenRect(window().windowHandle());
        const bool still = now == last && now.top() < 60;
        last = now;
        QTest::qWait(50);
        return still;
    })) << "the window did not come to rest at the top";
    events();
    auto* shown = openPopover(1);
    ASSERT_TRUE(shown);
    const QRect at = xdisplay::screenRect(shown);
    const QRect main = xdisplay::screenRect(window().windowHandle());
    EXPECT_FALSE(scrolls(shown));
    EXPECT_NEAR(at.height(), needed(shown), 1) << "the popover is not as tall as its content";
    EXPECT_GT(at.bottom(), main.bottom()) << "the popover stays inside the window";
    EXPECT_TRUE(screenArea().contains(at));
    EXPECT_TRUE(linkInSight(shown));
}

TEST_F(Popover, WhereTheScreenIsTooSmallItScrollsWithTheLinkInReach) {
    offer(3, [](int i) { return i == 1 ? licenceOf(2964) : std::string("Free."); });
    openOnline();
    const QUrl source("https://songs.example/packs/p-1");

    // By keyboard: Tab reaches the link and brings it into sight; Return
    // opens it.
    auto* shown = openPopover(1);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(scrolls(shown));
    EXPECT_TRUE(screenArea().contains(xdisplay::screenRect(shown)));
    EXPECT_FALSE(linkInSight(shown));
    xdisplay::key("Tab");
    auto* link = itemIn(shown->contentItem(), "sourceLink");
    ASSERT_TRUE(xdisplay::waitFor([&] { return link->hasActiveFocus(); })) << "Tab did not reach the link";
    EXPECT_TRUE(xdisplay::waitFor([&] { return linkInSight(shown); })) << "the focused link is out of sight";
    xdisplay::key("Return");
    ASSERT_TRUE(xdisplay::waitFor([&] { return links.opened.size() == 1; }));
    EXPECT_EQ(links.opened[0], source);
    EXPECT_TRUE(closed(1));

    // By the wheel: scrolled to the end, the link is in sight and a click
    // opens it.
    shown = openPopover(1);
    ASSERT_TRUE(shown);
    EXPECT_FALSE(linkInSight(shown));
    EXPECT_TRUE(xdisplay::waitFor([&] {
        xdisplay::wheel(xdisplay::screenRect(shown).center(), 3);
        return linkInSight(shown);
    })) << "the wheel does not bring the link into sight";
    link = itemIn(shown->contentItem(), "sourceLink");
    xdisplay::click(onScreen(shown, link).center());
    ASSERT_TRUE(xdisplay::waitFor([&] { return links.opened.size() == 2; }));
    EXPECT_EQ(links.opened[1], source);
}

#include "PopoverTest.moc"

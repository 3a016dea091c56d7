// The window by keyboard alone, on the display: Tab reaches every control a
// person can click, in the order the window reads, through the toolbar, the
// sidebar and the content as one chain, and the focus is drawn around each
// one it reaches (the screen's pixels there change); Space and Return press
// the toolbar's buttons and open the Songs Folder menu; the documents
// sheet's list and the sidebar's tabs change with the arrow keys.

#include <QAction>
#include <QMenu>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "OnlineFixture.h"
#include "model/ViewText.h"

using namespace windowtest;

namespace {

const bool localeSet = (test::useProgramLocale(), true);

class Keyboard : public OnlineOnDisplay {
public:
    // The window on the display with the keyboard in its content view.
    void openWindow() {
        open();
        ASSERT_TRUE(xdisplay::exposedAndActive(window().windowHandle()));
        window().contentView()->setFocus(Qt::OtherFocusReason);
        events();
    }

    // Where an item is drawn on the screen, with room for its focus ring:
    // in the content view, or in a window of its own (a sheet).
    QRect ringArea(QQuickItem* item) {
        const QRectF at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).adjusted(-5, -5, 5, 5);
        const QPoint corner = at.topLeft().toPoint();
        for (auto* view : {window().contentView(), window().sidebarView()})
            if (item->window() == view->quickWindow()) return QRect(view->mapToGlobal(corner), at.size().toSize());
        return QRect(item->window()->mapToGlobal(corner), at.size().toSize());
    }

    // Presses Tab once for each expected item, in order, in the window that
    // has the keyboard (`scene`): each press gives the next one the focus,
    // and the pixels around it change, since the ring is drawn.
    void expectTabOrder(QQuickWindow* scene, const std::vector<QQuickItem*>& expected) {
        std::vector<QImage> before;
        for (auto* item : expected) {
            ASSERT_TRUE(item);
            before.push_back(xdisplay::grab(ringArea(item)));
        }
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE("Tab " + std::to_string(i + 1) + " to " + expected[i]->objectName().toStdString());
            xdisplay::key("Tab");
            ASSERT_TRUE(xdisplay::waitFor([&] { return has(scene, expected[i]); }))
                << "the focus went to "
                << (scene->activeFocusItem() ? scene->activeFocusItem()->objectName().toStdString() : "nothing");
            EXPECT_TRUE(xdisplay::waitFor([&] { return xdisplay::grab(ringArea(expected[i])) != before[i]; }))
                << "no focus is drawn";
        }
    }

    QQuickWindow* content() { return window().contentView()->quickWindow(); }

    // The toolbar's button for one of the window's actions.
    QToolButton* button(const char* action) {
        auto* toolbar = window().findChild<QToolBar*>("KelvaneToolbar");
        return qobject_cast<QToolButton*>(toolbar->widgetForAction(window().action(action)));
    }
    static QRect onScreen(QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); }

    // Presses `key` once for each expected toolbar button, in order: each
    // press gives the next one the keyboard, and its focus is drawn.
    void expectButtonOrder(const std::vector<QToolButton*>& expected, const char* key = "Tab") {
        std::vector<QImage> before;
        for (auto* widget : expected) {
            ASSERT_TRUE(widget);
            before.push_back(xdisplay::grab(onScreen(widget)));
        }
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(std::string(key) + " " + std::to_string(i + 1) + " to " + expected[i]->text().toStdString());
            xdisplay::key(key);
            ASSERT_TRUE(xdisplay::waitFor([&] { return QApplication::focusWidget() == expected[i]; }))
                << "the focus went to "
                << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
            EXPECT_TRUE(xdisplay::waitFor([&] { return xdisplay::grab(onScreen(expected[i])) != before[i]; }))
                << "no focus is drawn";
        }
    }
    // Tab until the keyboard is at a toolbar button.
    bool tabTo(QWidget* target) {
        for (int i = 0; i < 12 && QApplication::focusWidget() != target; ++i) xdisplay::key("Tab");
        return QApplication::focusWidget() == target;
    }

    // Presses `key` and runs `steps` while the menu it opens is shown: a
    // menu opened by a key runs its own event loop until it closes, so the
    // steps run in that loop. The menu is closed after them in any case.
    bool whileOpen(QMenu* menu, const char* key, const std::function<void()>& steps) {
        bool done = false;
        auto shown = QObject::connect(menu, &QMenu::aboutToShow, menu, [&] {
            QTimer::singleShot(0, menu, [&] {
                steps();
                if (menu->isVisible()) menu->close();
                done = true;
            });
        });
        xdisplay::key(key);
        const bool ran = xdisplay::waitFor([&] { return done; });
        QObject::disconnect(shown);
        return ran;
    }
    bool sidebarShown() { return window().splitter()->sizes().value(0) > 0; }

    // Whether the keyboard is at the item, or inside it (a list gives it to
    // its current row).
    static bool has(QQuickWindow* scene, QQuickItem* item) {
        auto* focused = scene->activeFocusItem();
        return focused && (focused == item || item->isAncestorOf(focused));
    }
};

}  // namespace

TEST_F(Keyboard, TheAddViewInReadingOrder) {
    openWindow();
    expectTabOrder(content(), {item("choosePack"), item("getOnline")});
}

TEST_F(Keyboard, ThePlanInReadingOrder) {
    openWindow();
    model().openPack(writePack("plan.zip", {"A", "B"},
                               {test::fileEntry("A/readme.txt", "Read me."), test::fileEntry("A/cover.psd", "psd")}));
    settle();
    ASSERT_TRUE(visible("installButton"));
    ASSERT_TRUE(visible("skippedDisclosure"));
    expectTabOrder(content(), {item("revealArchive"), item("group_A"), item("group_B"), item("skippedDisclosure"),
                               item("documentsLink"), item("cancelPlan"), item("installButton")});
    // Space acts on the control the ring is drawn around.
    xdisplay::key("shift+Tab");
    xdisplay::key("shift+Tab");
    xdisplay::key("shift+Tab");
    ASSERT_TRUE(has(content(), item("skippedDisclosure")));
    xdisplay::key("space");
    EXPECT_TRUE(xdisplay::waitFor([&] { return item("skippedDisclosure")->property("checked").toBool(); }));
    xdisplay::key("shift+Tab");
    xdisplay::key("space");
    EXPECT_TRUE(xdisplay::waitFor([&] { return model().selected().count("B") == 0; })) << "Space left B ticked";
}

TEST_F(Keyboard, TheOnlineListInReadingOrder) {
    offer(2);
    openOnline();
    ASSERT_TRUE(xdisplay::waitFor([&] { return maybeItem("pack_p-2") != nullptr; }));
    window().contentView()->setFocus(Qt::OtherFocusReason);
    events();
    std::vector<QQuickItem*> order;
    if (visible("downloadUpdate")) order.push_back(item("downloadUpdate"));  // the header's link first
    for (int i : {1, 2}) {
        order.push_back(itemIn(row(i), "infoButton"));
        order.push_back(itemIn(row(i), "get"));
    }
    expectTabOrder(content(), order);
    // Space on the licence button opens its popover.
    xdisplay::key("shift+Tab");
    xdisplay::key("space");
    EXPECT_TRUE(xdisplay::waitFor([&] {
        auto* popover = row(2)->findChild<QQuickWindow*>("licencePopover");
        return popover && popover->isVisible();
    }));
    xdisplay::key("Escape");
}

TEST_F(Keyboard, TheLibraryInReadingOrder) {
    const auto songs = songsFolder();
    for (const char* group : {"Alpha", "Beta"}) {
        std::filesystem::create_directories(songs / group / "Song 1");
        test::writeFile(songs / group / "Song 1" / "song.sm", "#TITLE:A;\n");
    }
    openWindow();
    xdisplay::key("ctrl+3");
    settle();
    ASSERT_TRUE(visible("libraryList"));
    model().setLibrarySelection("Alpha");
    settle();
    window().contentView()->setFocus(Qt::OtherFocusReason);
    content()->contentItem()->forceActiveFocus();
    events();
    expectTabOrder(content(), {item("headerShowInFinder"), item("libraryList"), item("footerShowInFinder"),
                               item("footerMoveToTrash")});
}

TEST_F(Keyboard, TheSheetsDrawTheirFocusAndTheDocumentListFollowsTheArrows) {
    openWindow();
    model().openPack(writePack("docs.zip", {"A"},
                               {test::fileEntry("A/readme.txt", "Read me."), test::fileEntry("A/licence.txt", "Free.")}));
    settle();

    xdisplay::key("ctrl+question");
    QQuickWindow* help = nullptr;
    ASSERT_TRUE(xdisplay::waitFor([&] { return (help = sheet("helpSheet")) && help->isActive(); }));
    expectTabOrder(help, {itemIn(help->contentItem(), "helpDone")});
    xdisplay::key("space");
    ASSERT_TRUE(xdisplay::waitFor([&] { return !help->isVisible(); })) << "Space did not press Done";

    ASSERT_TRUE(xdisplay::waitFor([&] { return window().windowHandle()->isActive(); }));
    model().setShowDocuments(true);
    QQuickWindow* docs = nullptr;
    ASSERT_TRUE(xdisplay::waitFor([&] { return (docs = sheet("documentsSheet")) && docs->isActive(); }));
    auto* list = itemIn(docs->contentItem(), "documentList");
    auto* path = itemIn(docs->contentItem(), "documentPath");
    auto* text = itemIn(docs->contentItem(), "documentScroll");
    expectTabOrder(docs, {list, text, itemIn(docs->contentItem(), "documentsDone")});
    xdisplay::key("shift+Tab");
    xdisplay::key("shift+Tab");
    ASSERT_TRUE(has(docs, list));
    const auto first = path->property("text").toString();
    xdisplay::key("Down");
    EXPECT_TRUE(xdisplay::waitFor([&] { return path->property("text").toString() != first; }))
        << "Down kept the document";
    const auto second = path->property("text").toString();
    xdisplay::key("Down");  // the last stays
    events();
    EXPECT_EQ(path->property("text").toString(), second);
    xdisplay::key("Up");
    EXPECT_TRUE(xdisplay::waitFor([&] { return path->property("text").toString() == first; }));
}

TEST_F(Keyboard, ADocumentTooLongForTheSheetScrollsByKeyboard) {
    openWindow();
    std::string lines;
    for (int i = 1; i <= 200; ++i) lines += "Line " + std::to_string(i) + " of the readme.\n";
    model().openPack(writePack("long.zip", {"A"}, {test::fileEntry("A/readme.txt", lines)}));
    settle();
    model().setShowDocuments(true);
    QQuickWindow* docs = nullptr;
    ASSERT_TRUE(xdisplay::waitFor([&] { return (docs = sheet("documentsSheet")) && docs->isActive(); }));
    auto* text = itemIn(docs->contentItem(), "documentScroll");
    auto* flick = qvariant_cast<QQuickItem*>(text->property("contentItem"));
    ASSERT_TRUE(flick);
    xdisplay::key("Tab");
    xdisplay::key("Tab");
    ASSERT_TRUE(xdisplay::waitFor([&] { return has(docs, text); }));
    const double top = flick->property("contentY").toDouble();
    xdisplay::key("Next");  // Page Down
    EXPECT_TRUE(xdisplay::waitFor([&] { return flick->property("contentY").toDouble() > top + 100; }))
        << "Page Down did not scroll the text";
    xdisplay::key("Prior");
    EXPECT_TRUE(xdisplay::waitFor([&] { return flick->property("contentY").toDouble() <= top + 0.5; }));
    xdisplay::key("Down");
    EXPECT_TRUE(xdisplay::waitFor([&] { return flick->property("contentY").toDouble() > top; }));
}

// A control that Tab reaches below the fold of a list is scrolled into
// sight: the plan's groups and the online rows.
TEST_F(Keyboard, TheControlTabReachesIsScrolledIntoSight) {
    offer(40);
    std::vector<std::string> groups;
    for (int i = 1; i <= 30; ++i) groups.push_back("Group " + std::to_string(100 + i));
    const auto pack = writePack("many.zip", groups);
    openOnline();
    ASSERT_TRUE(xdisplay::waitFor([&] { return maybeItem("pack_p-2") != nullptr; }));

    auto inSight = [&](QQuickItem* list, QQuickItem* control) {
        const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        return shown.contains(control->mapRectToScene(QRectF(0, 0, control->width(), control->height())));
    };
    window().contentView()->setFocus(Qt::OtherFocusReason);
    events();
    for (int i = 0; i < 40; ++i) {
        xdisplay::key("Tab");
        auto* focused = content()->activeFocusItem();
        ASSERT_TRUE(focused);
        if (!item("packList")->isAncestorOf(focused)) continue;  // the header's link
        EXPECT_TRUE(xdisplay::waitFor([&] { return inSight(item("packList"), focused); }))
            << "Tab " << i + 1 << " reached " << focused->objectName().toStdString() << " out of sight";
    }

    xdisplay::key("ctrl+1");
    model().openPack(pack);
    settle();
    ASSERT_TRUE(visible("installButton"));
    // On from wherever the keyboard is to the Finder button, the plan's
    // first control.
    auto* finder = item("revealArchive");
    for (int i = 0; i < 10 && !has(content(), finder); ++i) xdisplay::key("Tab");
    ASSERT_TRUE(has(content(), finder));
    for (int i = 1; i <= 30; ++i) {
        xdisplay::key("Tab");
        auto* group = item(QString::fromStdString("group_" + groups[i - 1]));
        ASSERT_TRUE(has(content(), group)) << "Tab " << i + 1 << " did not reach " << groups[i - 1];
        EXPECT_TRUE(xdisplay::waitFor([&] { return inSight(item("planList"), group); }))
            << groups[i - 1] << " out of sight";
    }
}

// The toolbar, the sidebar and the content are one chain, in that order and
// round: Tab goes on from the content's last control to the toolbar's
// buttons (a disabled one passed over), from there to the tab list and from
// there to the content's first; the arrow keys in the tab list choose the
// tab.
TEST_F(Keyboard, TheToolbarTheSidebarAndTheContentAreOneChain) {
    offer(1);
    openWindow();
    ASSERT_TRUE(xdisplay::waitFor([&] { return maybeItem("tab_online", window().sidebarView()) != nullptr; }));
    auto* sidebar = window().sidebarView()->quickWindow();
    auto* tabs = item("tabList", window().sidebarView());
    const QImage unfocused = xdisplay::grab(ringArea(item("tab_online", window().sidebarView())));
    expectTabOrder(content(), {item("choosePack"), item("getOnline")});
    // On the Add tab without a pack Refresh is disabled.
    ASSERT_FALSE(button("toolbarRefresh")->isEnabled());
    expectButtonOrder({button("toolbarSidebar"), window().folderButton(), button("toolbarAdd")});

    xdisplay::key("Tab");
    ASSERT_TRUE(xdisplay::waitFor([&] { return window().sidebarView()->hasFocus() && has(sidebar, tabs); }))
        << "Tab did not go on to the sidebar";
    xdisplay::key("Down");
    ASSERT_TRUE(xdisplay::waitFor([&] { return model().tab() == KelvaneModel::Tab::online; })) << "Down kept the tab";
    settle();
    // The ring follows the tab shown.
    EXPECT_TRUE(xdisplay::waitFor([&] {
        return xdisplay::grab(ringArea(item("tab_online", window().sidebarView()))) != unfocused;
    }));

    xdisplay::key("Tab");
    auto* first = visible("downloadUpdate") ? item("downloadUpdate") : itemIn(row(1), "infoButton");
    ASSERT_TRUE(xdisplay::waitFor([&] { return window().contentView()->hasFocus() && has(content(), first); }))
        << "Tab did not come back to the content's first control";
    xdisplay::key("shift+Tab");
    ASSERT_TRUE(xdisplay::waitFor([&] { return window().sidebarView()->hasFocus() && has(sidebar, tabs); }))
        << "Shift+Tab did not go back to the sidebar";
    // Back through the toolbar: on the Online tab Refresh is enabled.
    ASSERT_TRUE(button("toolbarRefresh")->isEnabled());
    expectButtonOrder({button("toolbarAdd"), button("toolbarRefresh"), window().folderButton(),
                       button("toolbarSidebar")},
                      "shift+Tab");
    xdisplay::key("shift+Tab");
    ASSERT_TRUE(xdisplay::waitFor([&] { return has(content(), itemIn(row(1), "get")); }))
        << "Shift+Tab did not go on to the content's last control";
    xdisplay::key("Tab");
    ASSERT_TRUE(xdisplay::waitFor([&] { return QApplication::focusWidget() == button("toolbarSidebar"); }))
        << "Tab did not go round to the toolbar";
    ASSERT_TRUE(tabTo(button("toolbarAdd")));
    xdisplay::key("Tab");
    xdisplay::key("Up");
    EXPECT_TRUE(xdisplay::waitFor([&] { return model().tab() == KelvaneModel::Tab::add; }));
}

// The window starts with the keyboard in the content, where Return is the
// view's default button, not on a toolbar button.
TEST_F(Keyboard, TheWindowStartsWithTheKeyboardInTheContent) {
    open();
    ASSERT_TRUE(xdisplay::exposedAndActive(window().windowHandle()));
    xdisplay::key("ctrl+3");
    settle();
    ASSERT_TRUE(visible("emptyLibrary"));
    EXPECT_EQ(QApplication::focusWidget(), window().contentView());
    xdisplay::key("Return");  // "Add a Pack…"
    EXPECT_TRUE(xdisplay::waitFor([&] { return dialogs->panels.size() == 1; }));
    EXPECT_TRUE(sidebarShown());
}

// Space and Return press the toolbar button that has the keyboard, and
// Return then is the button's, not the view's default action; a sidebar
// hidden from the toolbar is passed over by Tab.
TEST_F(Keyboard, SpaceAndReturnPressTheToolbarButtons) {
    openWindow();
    ASSERT_TRUE(tabTo(button("toolbarSidebar")));
    xdisplay::key("Return");
    ASSERT_TRUE(xdisplay::waitFor([&] { return !sidebarShown(); })) << "Return did not hide the sidebar";
    events();
    EXPECT_TRUE(dialogs->panels.empty()) << "Return went on to the view";
    EXPECT_EQ(QApplication::focusWidget(), button("toolbarSidebar"));

    ASSERT_TRUE(tabTo(button("toolbarAdd")));
    xdisplay::key("Tab");
    EXPECT_TRUE(xdisplay::waitFor([&] { return has(content(), item("choosePack")); }))
        << "Tab went into the hidden sidebar";
    xdisplay::key("shift+Tab");
    ASSERT_EQ(QApplication::focusWidget(), button("toolbarAdd"));
    xdisplay::key("space");
    ASSERT_TRUE(xdisplay::waitFor([&] { return dialogs->panels.size() == 1; })) << "Space did not open the panel";
    dialogs->answerPanel(std::nullopt);
    settle();
    xdisplay::key("Return");
    ASSERT_TRUE(xdisplay::waitFor([&] { return dialogs->panels.size() == 2; })) << "Return did not open the panel";
    dialogs->answerPanel(std::nullopt);
    settle();

    ASSERT_TRUE(tabTo(button("toolbarSidebar")));
    xdisplay::key("space");
    EXPECT_TRUE(xdisplay::waitFor([&] { return sidebarShown(); })) << "Space did not show the sidebar";
}

// The Songs Folder menu by keyboard: Space or Return opens it, the arrows
// highlight its items and Return chooses one; Escape closes it; the
// keyboard comes back to the button either way.
TEST_F(Keyboard, TheSongsFolderMenuByKeyboard) {
    openWindow();
    auto* folder = window().folderButton();
    auto* menu = window().folderMenu();
    ASSERT_TRUE(tabTo(folder));
    const auto isShow = [&](QAction* action) {
        return action && action->property("kind").toInt() == static_cast<int>(ViewText::MenuEntry::Kind::show);
    };
    ASSERT_TRUE(whileOpen(menu, "space", [&] {
        ASSERT_TRUE(xdisplay::waitFor([&] { return menu->isVisible(); }));
        for (int i = 0; i < 8 && !isShow(menu->activeAction()); ++i) xdisplay::key("Down");
        ASSERT_TRUE(isShow(menu->activeAction())) << "the arrows never reached Show Songs Folder in Finder";
        xdisplay::key("Return");
        ASSERT_TRUE(xdisplay::waitFor([&] { return !menu->isVisible(); }));
    }));
    settle();
    ASSERT_EQ(reveal->revealed.size(), 1u) << "Return chose nothing";
    EXPECT_EQ(reveal->revealed[0], dir / "Songs");
    EXPECT_TRUE(xdisplay::waitFor([&] { return QApplication::focusWidget() == folder; }));

    bool opened = false;
    ASSERT_TRUE(whileOpen(menu, "Return", [&] {
        opened = xdisplay::waitFor([&] { return menu->isVisible(); });
        xdisplay::key("Escape");
        ASSERT_TRUE(xdisplay::waitFor([&] { return !menu->isVisible(); })) << "Escape left the menu open";
    }));
    EXPECT_TRUE(opened) << "Return did not open the menu";
    settle();
    EXPECT_EQ(reveal->revealed.size(), 1u);
    EXPECT_TRUE(dialogs->panels.empty());
    EXPECT_TRUE(xdisplay::waitFor([&] { return QApplication::focusWidget() == folder; }));
}

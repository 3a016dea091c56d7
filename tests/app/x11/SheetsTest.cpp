// The help and documents sheets on the X display with a window manager:
// each is transient for the main window and centred on it, blocks the
// window behind it, and shows its whole content in the frame it is given.

#include <QToolBar>
#include <QToolButton>

#include "WindowHarness.h"
#include "XDisplay.h"

using namespace windowtest;

namespace {

const bool localeSet = (test::useProgramLocale(), true);

enum class Sheet { help, documents };

struct SheetCase {
    const char* name;
    Sheet which;
    const char* objectName;
};

void PrintTo(const SheetCase& sheetCase, std::ostream* out) { *out << sheetCase.name; }

const SheetCase sheetCases[] = {
    {"Help", Sheet::help, "helpSheet"},
    {"Documents", Sheet::documents, "documentsSheet"},
};

class Sheets : public WindowTest, public ::testing::WithParamInterface<SheetCase> {
public:
    // The window with a plan of one group and one readme, shown on the
    // display.
    void openWithPlan() {
        songsFolder();
        open();
        ASSERT_TRUE(windowtest::exposedInTime(window().windowHandle()));
        model().openPack(writePack("docs.zip", {"A"}, {test::fileEntry("A/readme.txt", "Read me, please.")}));
        settle();
        ASSERT_TRUE(visible("installButton"));
        ASSERT_TRUE(xdisplay::waitFor([&] { return window().windowHandle()->isActive(); }));
    }

    // Opens the sheet as a user does and waits until it is shown and has
    // the focus.
    QQuickWindow* openSheet(Sheet which, const char* objectName) {
        if (which == Sheet::help)
            xdisplay::key("ctrl+question");
        else
            xdisplay::click(xdisplay::centreOf(window().contentView(), item("documentsLink")));
        QQuickWindow* shown = nullptr;
        const bool up = xdisplay::waitFor([&] {
            shown = sheet(objectName);
            return shown && shown->isExposed() && shown->isActive();
        });
        EXPECT_TRUE(up) << objectName << " did not open";
        return up ? shown : nullptr;
    }

    QWidget* toolbarButton(const char* actionName) {
        auto* toolbar = window().findChild<QToolBar*>("KelvaneToolbar");
        return toolbar->widgetForAction(window().action(actionName));
    }
};

}  // namespace

TEST_P(Sheets, IsTransientForTheMainWindowAndCentredOnIt) {
    openWithPlan();
    auto* shown = openSheet(GetParam().which, GetParam().objectName);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->modality(), Qt::WindowModal);
    EXPECT_EQ(shown->transientParent(), window().windowHandle());
    EXPECT_EQ(xdisplay::transientFor(shown->winId()), window().winId());

    const QRect main = xdisplay::screenRect(window().windowHandle());
    const QRect over = xdisplay::screenRect(shown);
    EXPECT_TRUE(main.contains(over)) << "sheet " << over.x() << "," << over.y() << " " << over.width() << "x"
                                     << over.height() << " outside the window";
    EXPECT_LE(std::abs(over.center().x() - main.center().x()), 2);
    EXPECT_LE(std::abs(over.center().y() - main.center().y()), 2);
}

TEST_P(Sheets, ClicksAndShortcutsBehindItChangeNothing) {
    openWithPlan();
    ASSERT_TRUE(openSheet(GetParam().which, GetParam().objectName));
    const auto panelsBefore = dialogs->panels.size();

    xdisplay::click(xdisplay::centreOf(window().contentView(), item("installButton")));
    xdisplay::click(xdisplay::centreOf(window().contentView(), item("cancelPlan")));
    xdisplay::click(xdisplay::centreOf(toolbarButton("toolbarAdd")));
    xdisplay::key("ctrl+3");
    xdisplay::key("ctrl+o");
    events();

    EXPECT_FALSE(model().installing());
    EXPECT_TRUE(work->empty()) << "a job was started behind the sheet";
    EXPECT_FALSE(model().addResult().has_value());
    EXPECT_TRUE(model().plan()) << "Cancel behind the sheet cleared the plan";
    EXPECT_EQ(model().tab(), KelvaneModel::Tab::add);
    EXPECT_EQ(dialogs->panels.size(), panelsBefore) << "an open panel was shown behind the sheet";
    EXPECT_TRUE(sheet(GetParam().objectName)->isVisible());
}

TEST_P(Sheets, ReturnClosesItAndTheWindowTakesInputAgain) {
    openWithPlan();
    ASSERT_TRUE(openSheet(GetParam().which, GetParam().objectName));
    xdisplay::key("Return");
    ASSERT_TRUE(xdisplay::waitFor([&] {
        auto* shown = sheet(GetParam().objectName);
        return !shown || !shown->isVisible();
    }));
    EXPECT_FALSE(model().showHelp());
    EXPECT_FALSE(model().showDocuments());
    ASSERT_TRUE(xdisplay::waitFor([&] { return window().windowHandle()->isActive(); }));
    xdisplay::key("ctrl+3");
    EXPECT_TRUE(xdisplay::waitFor([&] { return model().tab() == KelvaneModel::Tab::library; }));
}

INSTANTIATE_TEST_SUITE_P(OnDisplay, Sheets, ::testing::ValuesIn(sheetCases),
                         [](const auto& info) { return std::string(info.param.name); });

using SheetFrames = Sheets;

TEST_F(SheetFrames, HelpFollowsItsWholeContent) {
    openWithPlan();
    auto* shown = openSheet(Sheet::help, "helpSheet");
    ASSERT_TRUE(shown);
    auto* content = itemIn(shown->contentItem(), "helpContent");
    ASSERT_TRUE(content);
    EXPECT_EQ(shown->width(), 560);
    EXPECT_EQ(shown->height(), qRound(content->implicitHeight()) + 48);
    // The title at the top and Done at the bottom lie inside the frame the
    // window manager gave the sheet.
    const QRect frame(QPoint(0, 0), shown->size());
    for (const char* name : {"helpTitle", "helpDone"}) {
        auto* part = itemIn(shown->contentItem(), name);
        ASSERT_TRUE(part) << name;
        const QRectF at = part->mapRectToScene(QRectF(0, 0, part->width(), part->height()));
        EXPECT_TRUE(QRectF(frame).contains(at)) << name << " cut off";
    }
    EXPECT_EQ(xdisplay::screenRect(shown).size(), shown->size());
}

TEST_F(SheetFrames, DocumentsIsAFixedFrameWithThePaddingInside) {
    openWithPlan();
    auto* shown = openSheet(Sheet::documents, "documentsSheet");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->size(), QSize(720, 500));
    auto* done = itemIn(shown->contentItem(), "documentsDone");
    ASSERT_TRUE(done);
    const QRectF at = done->mapRectToScene(QRectF(0, 0, done->width(), done->height()));
    EXPECT_NEAR(at.right(), 720 - 20, 1);
    EXPECT_NEAR(at.bottom(), 500 - 20, 1);
}

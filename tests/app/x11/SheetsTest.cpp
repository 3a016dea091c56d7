// The help and documents sheets on the X display with a window manager:
// each is transient for the main window and centred on it, blocks the
// window behind it, and shows its whole content in the frame it is given.

#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QToolBar>
#include <QToolButton>

#include "app/DesktopPorts.h"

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

    // Clicks on the main window `times` times where no sheet or panel
    // covers it (the sidebar's empty middle, at its left). With this window
    // manager, of the clicks on a blocked window every other one took the
    // keyboard from the modal window, so the tests try one click and two.
    void clickBehind(QWindow* over, int times = 1) {
        auto* sidebar = window().sidebarView();
        const QPoint at = sidebar->mapToGlobal(QPoint(30, sidebar->height() / 2));
        // Where the X server has the sheet and its frame, which is where the
        // click goes, whatever Qt believes.
        QRect covered = xdisplay::clientRect(over->winId());
        if (const auto frame = xdisplay::frameExtents(over->winId())) covered = covered.marginsAdded(*frame);
        ASSERT_FALSE(covered.contains(at)) << "the click would land on the sheet";
        for (int i = 0; i < times; ++i) {
            xdisplay::click(at);
            events();
        }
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

// A click on the main window behind the sheet moves the X focus there; the
// keys that follow still reach the sheet, which Return and Escape both
// close.
TEST_P(Sheets, KeepsTheKeyboardAfterAClickBehindIt) {
    openWithPlan();
    for (const int clicks : {1, 2})
        for (const char* key : {"Escape", "Return"}) {
            SCOPED_TRACE(std::string(key) + " after " + std::to_string(clicks) + " click(s)");
            auto* shown = openSheet(GetParam().which, GetParam().objectName);
            ASSERT_TRUE(shown);
            clickBehind(shown, clicks);
            xdisplay::key(key);
            // The documents sheet is destroyed once it is closed: it is
            // looked up again.
            EXPECT_TRUE(xdisplay::waitFor([&] {
                auto* open = sheet(GetParam().objectName);
                return !open || !open->isVisible();
            })) << key << " did not reach the sheet";
            EXPECT_FALSE(model().showHelp());
            EXPECT_FALSE(model().showDocuments());
            ASSERT_TRUE(xdisplay::waitFor([&] { return window().windowHandle()->isActive(); }));
        }
    EXPECT_TRUE(model().plan()) << "a key reached the plan behind the sheet";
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


// The open panel and the alerts, the window-modal Qt dialogs of the window:
// after a click on the window behind them, typing still reaches the panel's
// file name, Return opens the typed file and Escape cancels.
class ModalPanels : public Sheets {
public:
    std::shared_ptr<PortWindow> portWindow = std::make_shared<PortWindow>();
    std::unique_ptr<QtDialogs> real;

    void openReal() {
        openWithPlan();
        portWindow->set(&window());
        real = std::make_unique<QtDialogs>(portWindow);
    }

    // Waits until a dialog of the window is shown and has the keyboard.
    template <typename Dialog>
    Dialog* shownDialog() {
        Dialog* shown = nullptr;
        const bool up = xdisplay::waitFor([&] {
            shown = window().findChild<Dialog*>();
            return shown && shown->isVisible() && shown->windowHandle() && shown->windowHandle()->isActive();
        });
        EXPECT_TRUE(up) << "the dialog did not open";
        return up ? shown : nullptr;
    }
};

TEST_F(ModalPanels, TheOpenPanelKeepsTheKeyboardAfterAClickBehindIt) {
    openReal();
    const auto pack = writePack("typed.zip", {"T"});
    // The panel starts in the home folder: the name alone names the pack.
    std::filesystem::copy_file(pack, home.path() / "typed.zip");
    struct Case {
        const char* name;
        std::string typed;
        const char* key;
        std::optional<std::filesystem::path> answer;
    } cases[] = {
        {"Return opens the typed file", "typed.zip", "Return", home.path() / "typed.zip"},
        {"Escape cancels", "abc", "Escape", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::optional<std::filesystem::path>> chosen;
        ModelPorts::OpenPanel panel;
        panel.allowedFileTypes = {"zip"};
        panel.prompt = "Check Pack";
        real->open(panel, [&](std::optional<std::filesystem::path> file) { chosen = file; });
        auto* dialog = shownDialog<QFileDialog>();
        ASSERT_TRUE(dialog);
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(name);
        const QPointer<QFileDialog> closing(dialog);
        // The completer's list is a popup of its own, which a click outside
        // it only closes.
        name->setCompleter(nullptr);

        // A click behind the panel before any key, half the name, a second
        // click, the rest.
        const auto half = c.typed.size() / 2;
        clickBehind(dialog->windowHandle());
        xdisplay::key("ctrl+a");
        xdisplay::key("BackSpace");
        xdisplay::type(c.typed.substr(0, half));
        clickBehind(dialog->windowHandle());
        xdisplay::type(c.typed.substr(half));
        if (!xdisplay::waitFor([&] { return name->text() == QString::fromStdString(c.typed); })) {
            const auto shown = name->text().toStdString();
            dialog->reject();  // Return would ask, in a loop of its own, about a file that is not there
            FAIL() << "the file name reads \"" << shown << "\"";
        }
        xdisplay::key(c.key);
        ASSERT_TRUE(xdisplay::waitFor([&] { return chosen.has_value(); })) << c.key << " did not reach the panel";
        EXPECT_EQ(*chosen, c.answer);
        EXPECT_TRUE(model().plan()) << "a key reached the plan behind the panel";
        ASSERT_TRUE(xdisplay::waitFor([&] { return closing.isNull(); }));
    }
}

TEST_F(ModalPanels, AnAlertKeepsTheKeyboardAfterAClickBehindIt) {
    openReal();
    for (const int clicks : {1, 2})
        for (const auto& answers : {std::pair{"Return", 0}, std::pair{"Escape", 1}}) {
            const char* key = answers.first;
            const int button = answers.second;
            SCOPED_TRACE(std::string(key) + " after " + std::to_string(clicks) + " click(s)");
            int answer = -1;
            ModelPorts::Alert alert;
            alert.messageText = "Move \u201cA\u201d to the Trash?";
            alert.buttons = {"Move to Trash", "Cancel"};
            real->alert(alert, [&](int clicked) { answer = clicked; });
            auto* box = shownDialog<QMessageBox>();
            ASSERT_TRUE(box);
            const QPointer<QMessageBox> closing(box);
            clickBehind(box->windowHandle(), clicks);
            xdisplay::key(key);
            EXPECT_TRUE(xdisplay::waitFor([&] { return answer == button; })) << key << " did not reach the alert";
            ASSERT_TRUE(xdisplay::waitFor([&] { return closing.isNull(); }));
        }
}

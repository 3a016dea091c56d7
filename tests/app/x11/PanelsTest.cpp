// The window's own open panel and About box on the display, as the desktop
// ports show them (not the tests' recording ones): the open panel opens
// large enough for every column of its file list, and the About box names
// the application's version beside its name.

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QScrollBar>
#include <QTreeView>

#include "WindowHarness.h"
#include "XDisplay.h"
#include "core/BuildSettings.h"

using namespace windowtest;

namespace {

const bool localeSet = (test::useProgramLocale(), true);

class Panels : public WindowTest {
public:
    // The window on the display with the desktop's own dialogs.
    void openWithDesktopDialogs() {
        dialogs.reset();
        open();
        ASSERT_TRUE(xdisplay::exposedAndActive(window().windowHandle()));
    }

    template <typename Dialog>
    Dialog* shown() {
        for (auto* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<Dialog*>(widget); dialog && dialog->isVisible()) return dialog;
        return nullptr;
    }
};

}  // namespace

TEST_F(Panels, OpenPanelShowsEveryColumnOfItsFileListWhole) {
    // Files with long names, large sizes and dates, in the folder it opens.
    for (int i = 0; i < 3; ++i)
        test::writeFile(home.path() / ("A rather long song pack name, volume " + std::to_string(i) + ".zip"), "x");
    openWithDesktopDialogs();
    xdisplay::key("ctrl+o");
    QFileDialog* panel = nullptr;
    ASSERT_TRUE(xdisplay::waitFor([&] { return (panel = shown<QFileDialog>()) && panel->windowHandle()->isExposed(); }));
    auto* files = panel->findChild<QTreeView*>("treeView");
    ASSERT_TRUE(files);
    ASSERT_TRUE(xdisplay::waitFor([&] { return files->isVisible() && files->model()->rowCount(files->rootIndex()) > 0; }));
    events();

    auto* header = files->header();
    EXPECT_GE(header->count(), 4);
    for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column)) continue;
        SCOPED_TRACE("column " + std::to_string(column));
        const int size = header->sectionSize(column);
        EXPECT_GE(size, header->sectionSizeHint(column)) << "the column's title is cut";
        if (column > 0) {
            // As wide as the list itself would make it for its entries.
            files->resizeColumnToContents(column);
            EXPECT_GE(size, header->sectionSize(column)) << "the column's entries are cut";
            header->resizeSection(column, size);
        }
        EXPECT_LE(header->sectionViewportPosition(column) + header->sectionSize(column), files->viewport()->width())
            << "the column lies past the list's edge";
    }
    EXPECT_EQ(files->horizontalScrollBar()->maximum(), 0) << "the list scrolls sideways";
    const QRect screen = panel->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(panel->frameGeometry()));
    panel->reject();
}

// The panel widens once its folder has loaded, in place: where the window
// manager put it (over the window, its title bar on the screen), as the X
// server has it, not only as Qt believes.
TEST_F(Panels, OpenPanelWidensWhereItWasPut) {
    for (int i = 0; i < 3; ++i)
        test::writeFile(home.path() / ("A rather long song pack name, volume " + std::to_string(i) + ".zip"), "x");
    openWithDesktopDialogs();
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        xdisplay::key("ctrl+o");
        QFileDialog* panel = nullptr;
        ASSERT_TRUE(xdisplay::waitFor([&] { return (panel = shown<QFileDialog>()) && panel->windowHandle()->isExposed(); }));
        auto* files = panel->findChild<QTreeView*>("treeView");
        ASSERT_TRUE(files);
        ASSERT_TRUE(xdisplay::waitFor([&] { return files->model()->rowCount(files->rootIndex()) > 0; }));
        // Until the widening has reached the server.
        QRect placed;
        ASSERT_TRUE(xdisplay::waitFor([&] {
            placed = xdisplay::clientRect(panel->winId());
            return placed.size() == panel->size() && files->horizontalScrollBar()->maximum() == 0;
        })) << "the panel did not widen to its columns";
        xdisplay::waitFor([] { return false; }, std::chrono::milliseconds(300));
        placed = xdisplay::clientRect(panel->winId());

        const QRect main = xdisplay::clientRect(window().winId());
        const auto frame = xdisplay::frameExtents(panel->winId());
        ASSERT_TRUE(frame);
        EXPECT_GE(placed.top() - frame->top(), 0) << "the panel's title bar is off the screen";
        EXPECT_TRUE(placed.top() - frame->top() >= main.top() - frame->top() && placed.bottom() <= main.bottom())
            << "the panel stands at " << placed.x() << "," << placed.y() << ", outside the window at " << main.x()
            << "," << main.y() << " " << main.width() << "x" << main.height();
        EXPECT_LT(placed.left(), main.right());
        EXPECT_GT(placed.right(), main.left());
        panel->reject();
        ASSERT_TRUE(xdisplay::waitFor([&] { return !shown<QFileDialog>(); }));
    }
}

TEST_F(Panels, AboutBoxShowsTheVersionUnderTheName) {
    openWithDesktopDialogs();
    window().action("about")->trigger();
    QMessageBox* about = nullptr;
    ASSERT_TRUE(xdisplay::waitFor([&] { return (about = shown<QMessageBox>()) != nullptr; }));
    EXPECT_EQ(about->text().toStdString(), "Kelvane");
    EXPECT_EQ(about->informativeText().toStdString(),
              "Version " + std::string(BuildSettings::version) +
                  "\n\nAdds StepMania song packs to StepMania 5 Marvow Edition.\nFree packs: Quendal\n"
                  "Reads archives with the libarchive library built into macOS.");
    about->accept();
}

// The Add a Pack tab, the plan and the result, in the real window over the
// real analysis and installer.

#include <fstream>

#include <QMimeData>
#include <QToolButton>
#include <QDropEvent>
#include <QUrl>

#include "WindowHarness.h"
#include "app/ModelAdapter.h"
#include "core/FormatBytes.h"

using namespace windowtest;

namespace {

// The comma operator runs useProgramLocale() during static initialisation, so the locale is set
// before any test body starts. The bool exists only to carry the call.
const bool localeSet = (test::useProgramLocale(), true);

class WindowAddPack : public WindowTest {
public:
    // Empty until a test assigns songsFolder(); tests that need no Songs folder leave it so.
    std::filesystem::path songs;

    // Sends a drag over the Add view and drops it.
    bool drop(const QList<QUrl>& urls, bool leaveInstead = false) {
        // The drag events hold only a pointer to this data. A local is enough because sendEvent
        // delivers each event before it returns.
        QMimeData data;
        data.setUrls(urls);
        auto* widget = window().contentView();
        const QPoint at(widget->width() / 2, widget->height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(widget, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(widget, &move);
        events();
        // Read while the drag still hovers, since the highlight is gone once the drop or the leave
        // has been handled. Tests compare this value after drop() has returned.
        highlightWhileDragging = item("dropHighlight")->opacity();
        // A leave ends the drag without a drop event, so false here is the helper's own answer and
        // not a verdict of the view.
        if (leaveInstead) {
            QDragLeaveEvent leave;
            QApplication::sendEvent(widget, &leave);
            events();
            return false;
        }
        QDropEvent dropEvent(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(widget, &dropEvent);
        events();
        return dropEvent.isAccepted();
    }
    // No opacity is negative, so a test that reads this without a drag before it fails instead of
    // matching by chance.
    double highlightWhileDragging = -1;
};

}  // namespace

TEST_F(WindowAddPack, FreshStartShowsTheDropTarget) {
    open();
    EXPECT_TRUE(visible("emptyAdd"));
    EXPECT_TRUE(shows("Add a Song Pack"));
    EXPECT_TRUE(shows("Drag a ZIP, SMZIP, RAR or 7z song pack here, or choose one you downloaded. It\u2019s checked "
                      "first \u2014 nothing in your game changes until you click Install."));
    EXPECT_TRUE(visible("choosePack"));
    EXPECT_EQ(item("dropHighlight")->opacity(), 0.0);

    // Return is the default button: the open panel for a pack.
    key(Qt::Key_Return);
    // ASSERT and not EXPECT, because the next line indexes the first panel.
    ASSERT_EQ(dialogs->panels.size(), 1u);
    EXPECT_EQ(dialogs->panels[0].panel.prompt, "Check Pack");
    // Answers without a file, which is also what a cancelled panel reports.
    dialogs->answerPanel(std::nullopt);

    click("getOnline");
    settle();
    EXPECT_EQ(model().tab(), KelvaneModel::Tab::online);
}

TEST_F(WindowAddPack, DropOfTwoFilesOpensTheFirst) {
    songs = songsFolder();
    open();
    const auto first = writePack("first.zip", {"First Group"});
    const auto second = writePack("second.zip", {"Second Group"});
    // Both files travel in one drag. The drop as a whole is accepted, and the pack URL checked
    // further down shows that the first file was taken.
    EXPECT_TRUE(drop({QUrl::fromLocalFile(QString::fromStdString(first.string())),
                      QUrl::fromLocalFile(QString::fromStdString(second.string()))}));
    EXPECT_EQ(highlightWhileDragging, 1.0);
    EXPECT_EQ(item("dropHighlight")->opacity(), 0.0);
    events();
    // Up to here only events() has run, so the analysis is still waiting and its view can be seen.
    // A settle() before these checks would finish the job and show the plan instead.
    EXPECT_TRUE(model().analyzing());
    EXPECT_TRUE(visible("analyzingView"));
    EXPECT_EQ(text("progressText"), QString("Checking \u201cfirst.zip\u201d\u2026"));
    settle();
    ASSERT_TRUE(model().packURL());
    EXPECT_EQ(*model().packURL(), first);
    EXPECT_EQ(text("planName"), "first.zip");
    // The size comes from the plan itself, so the expected line follows whatever writePack
    // produced and no byte count is fixed here.
    EXPECT_EQ(text("planSummary").toStdString(), "1 song in 1 group \u00b7 " + formatBytes(model().plan()->groups[0].bytes) + " \u00b7 ZIP");
    // The header's icon is asked for by the pack file's extension, and drawn.
    EXPECT_EQ(item("planIcon")->property("source").toUrl(), QUrl("image://packicon/zip"));
    EXPECT_EQ(item("planIcon")->property("status").toInt(), 1);  // Image.Ready
}

TEST_F(WindowAddPack, DropWhileBusyIsRefusedAndLeavingDropsTheHighlight) {
    songs = songsFolder();
    open();
    const auto pack = writePack("a.zip", {"A"});
    model().openPack(pack);  // the analysis waits on the work queue
    events();
    // If nothing were running, the refusals below would prove nothing, so the test stops here.
    ASSERT_TRUE(model().busy());
    const auto other = writePack("b.zip", {"B"});
    EXPECT_FALSE(drop({QUrl::fromLocalFile(QString::fromStdString(other.string()))}));
    // This drag leaves without dropping; what it tests is the opacity on the next line.
    EXPECT_FALSE(drop({QUrl::fromLocalFile(QString::fromStdString(other.string()))}, true));
    EXPECT_EQ(item("dropHighlight")->opacity(), 0.0);
    settle();
    EXPECT_EQ(*model().packURL(), pack);
}

TEST_F(WindowAddPack, DropOfSomethingElseThanALocalFileOpensNothing) {
    open();
    // The view accepts the drop although the URL is not a local file; it is afterwards that
    // nothing opens. Acceptance alone therefore doesn't mean a pack is on its way.
    EXPECT_TRUE(drop({QUrl("https://example.org/pack.zip")}));
    settle();
    EXPECT_FALSE(model().packURL());
    EXPECT_TRUE(visible("emptyAdd"));
}

TEST_F(WindowAddPack, PlanWithAGroupAlreadyPresent) {
    songs = songsFolder();
    // An empty folder is enough: the name alone marks the group as present. It has to exist before
    // openPack(), so that the analysis finds it.
    std::filesystem::create_directories(songs / "Old");
    open();
    model().openPack(writePack("two.zip", {"Old", "New"}));
    settle();
    ASSERT_TRUE(visible("planView"));
    auto* old = item("group_Old");
    auto* fresh = item("group_New");
    ASSERT_TRUE(old && fresh);
    EXPECT_FALSE(old->isEnabled());
    EXPECT_FALSE(old->property("checked").toBool());
    EXPECT_TRUE(shows("Already in your Songs folder \u2014 it stays as it is", old));
    EXPECT_TRUE(fresh->isEnabled());
    EXPECT_TRUE(fresh->property("checked").toBool());
    // The pack holds a song in each of its two groups, but Old can't be ticked, so only the one in
    // New is counted.
    EXPECT_EQ(text("installButton"), "Install 1 Song");
    EXPECT_TRUE(enabled("installButton"));
    EXPECT_EQ(text("folderLine").toStdString(), songs.string());

    // Unticking the only new group leaves "Install", disabled.
    click(fresh);
    settle();
    EXPECT_EQ(model().selected().size(), 0u);
    // The row is looked up again instead of using the earlier pointer, so the check doesn't rely
    // on the item having survived the change.
    EXPECT_FALSE(item("group_New")->property("checked").toBool());
    EXPECT_EQ(text("installButton"), "Install");
    EXPECT_FALSE(enabled("installButton"));
    click(item("group_New"));
    settle();
    EXPECT_EQ(text("installButton"), "Install 1 Song");

    // Escape is Cancel.
    key(Qt::Key_Escape);
    settle();
    EXPECT_FALSE(model().plan());
    EXPECT_TRUE(visible("emptyAdd"));
}

TEST_F(WindowAddPack, InstallShowsProgressThenTheResult) {
    songs = songsFolder();
    open();
    model().openPack(writePack("a.zip", {"Pack A"}));
    settle();
    key(Qt::Key_Return);  // Install
    events();
    // With events() in place of settle() the install has begun but not finished. Every check up to
    // the next settle() depends on this state.
    ASSERT_TRUE(model().installing());
    EXPECT_TRUE(visible("installProgress"));
    EXPECT_TRUE(visible("stopInstall"));
    EXPECT_FALSE(visible("installButton"));
    EXPECT_FALSE(item("group_Pack A")->isEnabled());
    // While busy: the actions that would start a job are disabled.
    for (const char* name : {"openPack", "chooseSongsFolder", "showAdd", "showOnline", "showLibrary", "refresh",
                             "toolbarAdd", "toolbarRefresh"})
        EXPECT_FALSE(window().action(name)->isEnabled()) << name;
    EXPECT_FALSE(window().folderButton()->isEnabled());
    // Opening the Songs folder starts no job, so it stays available during an install.
    EXPECT_TRUE(window().action("openSongsFolder")->isEnabled());
    // Return does nothing while installing.
    key(Qt::Key_Return);

    settle();
    EXPECT_FALSE(model().installing());
    ASSERT_TRUE(visible("resultMessage"));
    EXPECT_TRUE(shows("1 Song Installed"));
    EXPECT_TRUE(shows("Pack A is now in your Songs folder. They appear in StepMania the next time you open it."));
    EXPECT_TRUE(visible("showInFinder"));
    click("showInFinder");
    ASSERT_EQ(reveal->revealed.size(), 1u);
    EXPECT_EQ(reveal->revealed[0], songs / "Pack A");
    EXPECT_TRUE(std::filesystem::exists(songs / "Pack A"));

    // Return: Add Another Pack…, the open panel.
    key(Qt::Key_Return);
    // One panel in the whole test: the count also shows that the Return pressed during the install
    // opened none.
    EXPECT_EQ(dialogs->panels.size(), 1u);
    // The old plan is dropped as soon as the panel is asked for, before the panel has been
    // answered.
    EXPECT_FALSE(model().plan());
}

TEST_F(WindowAddPack, RefusedPackShowsWhyAndReturnChoosesAnother) {
    songs = songsFolder();
    open();
    const auto notAPack = dir / "notes.txt";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // openPack() reads the file.
    std::ofstream(notAPack) << "hello";
    model().openPack(notAPack);
    settle();
    ASSERT_TRUE(model().plan() && model().plan()->refusal);
    EXPECT_TRUE(visible("refusalMessage"));
    EXPECT_FALSE(visible("bottomBar"));
    EXPECT_FALSE(visible("planList"));
    EXPECT_TRUE(shows("This Pack Can\u2019t Be Installed"));
    // The reason is taken from the plan's refusal, so the test checks that it is shown together
    // with the reassurance, whatever its wording.
    EXPECT_TRUE(shows(model().plan()->refusal->message() + "\n\nNothing in your game was changed."));
    EXPECT_TRUE(text("planSummary").startsWith("Checked \u00b7 "));
    key(Qt::Key_Return);
    EXPECT_EQ(dialogs->panels.size(), 1u);
    EXPECT_TRUE(model().plan());  // stays until another file is opened
    key(Qt::Key_Escape);          // no Cancel here
    EXPECT_TRUE(model().plan());
}

TEST_F(WindowAddPack, GroupNamesShowAsWritten) {
    songs = songsFolder();
    open();
    // Text that guesses its format would take this name for markup and show a bold x without the
    // tag.
    model().openPack(writePack("tags.zip", {"<b>x"}));
    settle();
    auto* row = item("group_<b>x");
    ASSERT_TRUE(row);
    bool found = false;
    // A std::function, because the lambda has to call itself by name to descend through the child
    // items.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
        if (at->property("text").toString() == "<b>x") {
            found = true;
            EXPECT_EQ(at->property("textFormat").toInt(), 0) << "not plain text";  // Text.PlainText
        }
        for (auto* child : at->childItems()) walk(child);
    };
    walk(row);
    // Without this the test would pass even if no item carried the name and the format was never
    // looked at.
    EXPECT_TRUE(found);
}

TEST_F(WindowAddPack, DocumentsSheetOpensAndClosing) {
    songs = songsFolder();
    open();
    model().openPack(writePack("docs.zip", {"A"}, {test::fileEntry("A/readme.txt", "Read me, please.")}));
    settle();
    ASSERT_TRUE(visible("documentsLink"));
    EXPECT_EQ(text("documentsLink"), "1 document");
    click("documentsLink");
    settle();
    EXPECT_TRUE(model().showDocuments());
    auto* documents = sheet("documentsSheet");
    ASSERT_TRUE(documents);
    EXPECT_TRUE(documents->isVisible());
    EXPECT_EQ(documents->modality(), Qt::WindowModal);
    EXPECT_GT(documents->width(), window().contentView()->minimumWidth());
    // The sheet is a window with an item tree of its own, hence itemIn() on its content item
    // rather than item().
    EXPECT_EQ(itemIn(documents->contentItem(), "documentText")->property("text").toString(), "Read me, please.");
    EXPECT_EQ(itemIn(documents->contentItem(), "documentPath")->property("text").toString(), "A/readme.txt");
    click(itemIn(documents->contentItem(), "documentsDone"));
    settle();
    EXPECT_FALSE(model().showDocuments());
    // Done removes the sheet altogether: the lookup finds nothing, not merely a hidden window.
    EXPECT_FALSE(sheet("documentsSheet"));
}

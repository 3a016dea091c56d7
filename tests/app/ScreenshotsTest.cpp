// Renders each main state of the real window to a PNG file, so a person can
// look at them: scripts/screenshots.sh names the folder (through
// KELVANE_SCREENSHOTS); without it the pictures go to a scratch folder and
// the test only checks that each one was drawn.

#include <cstdlib>
#include <fstream>

#include <QImage>
#include <QPainter>
#include <QTest>
#include <QPixmap>

#include "CatalogFixture.h"
#include "ListRows.h"
#include "WindowHarness.h"
#include "catalog/CatalogKeys.h"
#include "catalog/TrustStore.h"

using namespace windowtest;

namespace {

const bool localeSet = (test::useProgramLocale(), true);

class WindowScreenshots : public WindowTest {
public:
    test::TempDir scratch;
    std::filesystem::path folder;
    std::vector<std::filesystem::path> written;

    WindowScreenshots() {
        const char* named = std::getenv("KELVANE_SCREENSHOTS");
        folder = named && *named ? std::filesystem::path(named) : scratch.path();
        std::filesystem::create_directories(folder);
    }

    // The window, with any open sheet drawn over it where the desktop puts
    // it (centred under the toolbar).
    void shoot(const std::string& name) {
        events();
        // Renders the current scenes now, not at the next frame.
        QImage image = window().grab().toImage();
        {
            QPainter painter(&image);
            for (auto* view : {window().sidebarView(), window().contentView()})
                painter.drawImage(view->mapTo(&window(), QPoint(0, 0)), view->grabFramebuffer());
        }
        for (auto* sheetWindow : window().contentView()->rootObject()->findChildren<QQuickWindow*>()) {
            if (!sheetWindow->isVisible()) continue;
            const QImage sheetImage = sheetWindow->grabWindow();
            QPainter painter(&image);
            const int x = (image.width() - sheetImage.width()) / 2;
            painter.fillRect(QRect(x - 1, 59, sheetImage.width() + 2, sheetImage.height() + 2), QColor(0, 0, 0, 60));
            painter.drawImage(x, 60, sheetImage);
        }
        const auto file = folder / (name + ".png");
        ASSERT_TRUE(image.save(QString::fromStdString(file.string()))) << file;
        written.push_back(file);
    }
};

}  // namespace

TEST_F(WindowScreenshots, MainStates) {
    // 1. A fresh start: no StepMania, no Songs folder.
    open();
    window().resize(1000, 660);
    shoot("01-fresh-start");
    parts.reset();

    // 2. A plan whose first group is already in the Songs folder.
    const auto songs = songsFolder();
    std::filesystem::create_directories(songs / "Classics");
    open();
    window().resize(1000, 660);
    model().openPack(writePack("Winter Pack.zip", {"Classics", "Winter Hits", "Bonus Tracks"},
                               {test::fileEntry("Winter Hits/readme.txt", "Enjoy."),
                                test::fileEntry("Winter Hits/notes.doc", "notes")}));
    settle();
    shoot("02-plan-with-existing-group");

    // 3. Installing (the install waits on the work queue).
    model().install();
    events();
    shoot("03-installing");

    // 4. The success message.
    settle();
    shoot("04-success");

    // 5. A refused pack.
    model().clearPack();
    const auto notAPack = dir / "holiday photos.zip";
    std::ofstream(notAPack) << "not an archive at all";
    model().openPack(notAPack);
    settle();
    shoot("05-refusal");
    model().clearPack();
    settle();

    // 6. The online list with a row downloading.
    test::CatalogHost host;
    MemoryTrustStore store;
    nlohmann::json packs = nlohmann::json::array();
    const std::string fileBytes(2'400'000, 'x');
    for (const char* id : {"spring-mix", "retro-beats", "night-drive"})
        packs.push_back(test::packEntry(id, fileBytes, std::string("files/") + id + ".zip"));
    packs[1]["name"] = "Retro Beats Collection";
    packs[1]["songs"] = 12;
    const std::string body = test::catalogRoot(3, 30 * 86400, packs).dump();
    host.routes({{"/catalog.json", {{"body_b64", CatalogKeys::encodeBase64(body)}}},
                 {"/catalog.json.sig", {{"body_b64", CatalogKeys::encodeBase64(test::sign(body, "primary"))}}}});
    catalogSource->loader = [&](CatalogDate now, const CancelToken& stop) {
        return Catalog::load(*URL::parse(host.url("/catalog.json")), {.persist = false, .stop = &stop}, store,
                             CatalogKeys::builtIn(), now);
    };
    model().showTab(KelvaneModel::Tab::online);
    settle();
    ASSERT_TRUE(model().catalog()) << model().catalogError().value_or("");
    // The list makes its rows when it is next laid out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return maybeItem("pack_retro-beats") != nullptr; }));
    model().installOnline(model().catalog()->packs[1]);
    events();
    EXPECT_EQ(model().packState("retro-beats").kind, PackState::Kind::downloading) << model().packState("retro-beats").text;
    EXPECT_EQ(rowValue(*parts->adapter().packs(), 1, "control").toInt(), ModelAdapter::RingControl);
    QQuickItem* ring = itemIn(item("pack_retro-beats"), "ring");
    ASSERT_TRUE(ring);
    EXPECT_TRUE(ring->isVisible());
    shoot("06-online-downloading");
    model().cancel()->cancel();
    settle();

    // 7. The offline error.
    host.stop();
    model().loadCatalog(true);
    settle();
    model().setCatalog(std::nullopt);
    events();
    shoot("07-offline");

    // 8. The library with groups.
    for (const char* group : {"Winter Hits", "Bonus Tracks"}) {
        for (int song = 1; song <= 3; ++song) {
            const auto folderPath = songs / group / ("Song " + std::to_string(song));
            std::filesystem::create_directories(folderPath);
            std::ofstream(folderPath / "song.sm") << test::chartSM();
            std::ofstream(folderPath / "song.ogg") << test::oggMusic();
        }
    }
    model().showTab(KelvaneModel::Tab::library);
    settle();
    model().setLibrarySelection("Bonus Tracks");
    settle();
    shoot("08-library");

    // 9. The help sheet.
    model().setShowHelp(true);
    settle();
    shoot("09-help");
    model().setShowHelp(false);
    settle();

    for (const auto& file : written) {
        const QImage image(QString::fromStdString(file.string()));
        ASSERT_FALSE(image.isNull()) << file;
        EXPECT_GE(image.width(), 800) << file;
        EXPECT_GE(image.height(), 540) << file;
    }
    EXPECT_EQ(written.size(), 9u);
}

// The two small spinners on the display: the refresh banner's and a row's
// while its download is checked. Each draws in its area, and what it draws
// moves.

#include "OnlineFixture.h"

namespace {

const bool localeSet = (test::useProgramLocale(), true);

using Spinners = OnlineOnDisplay;

// The spinner's area on the screen.
QRect screenArea(QQuickWidget* view, QQuickItem* item) {
    const QRectF at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return QRect(view->mapToGlobal(at.topLeft().toPoint()), at.size().toSize());
}

int pixelsUnlike(const QImage& image, QRgb background) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background) ++count;
    return count;
}

// Waits until the spinner's area shows a picture unlike the one it showed
// before at the same place. The area is read anew each time: the window
// manager or the layout may still move the window or the banner. The
// spinner steps eight times a second; the deadline leaves room for a machine
// under load.
bool changes(QQuickWidget* view, QQuickItem* spinner) {
    QRect lastArea;
    QImage lastPicture;
    return xdisplay::waitFor(
        [&] {
            const QRect area = screenArea(view, spinner);
            const QImage picture = xdisplay::grab(area);
            const bool moved = area == lastArea && picture != lastPicture;
            lastArea = area;
            lastPicture = picture;
            return moved;
        },
        std::chrono::seconds(10));
}

void expectSpinning(QQuickWidget* view, QQuickItem* spinner, QSize size) {
    ASSERT_TRUE(spinner);
    ASSERT_TRUE(spinner->isVisible());
    EXPECT_EQ(QSizeF(spinner->width(), spinner->height()), QSizeF(size));
    // Drawn in the whole area, not a few pixels in its middle.
    const int enough = size.width() * size.height() / 8;
    EXPECT_TRUE(xdisplay::waitFor([&] {
        return pixelsUnlike(xdisplay::grab(screenArea(view, spinner)), qRgb(255, 255, 255)) >= enough;
    })) << "too little drawn in the spinner's area";
    EXPECT_TRUE(changes(view, spinner)) << "the spinner does not move";
}

}  // namespace

TEST_F(Spinners, TheRefreshBannerSpinsWhileTheListIsLoadedAgain) {
    holdMainQueue = true;
    offer(2);
    openOnline();
    xdisplay::key("ctrl+r");  // the load waits: the test runs the network queue
    events();
    ASSERT_TRUE(visible("refreshBanner"));
    expectSpinning(window().contentView(), item("refreshSpinner"), QSize(16, 16));
    settle();
    EXPECT_FALSE(visible("refreshBanner"));
}

TEST_F(Spinners, ARowSpinsWhileItsDownloadIsChecked) {
    holdMainQueue = true;
    offer(2);
    openOnline();
    click(itemIn(row(1), "get"));
    // The whole job runs; its reports wait on the main queue, which the
    // test runs up to the check.
    work->drain();
    while (model().packState("p-1").kind != PackState::Kind::checking && main->runNext()) {
    }
    ASSERT_EQ(model().packState("p-1").kind, PackState::Kind::checking);
    events();
    ASSERT_TRUE(xdisplay::waitFor([&] { return itemIn(row(1), "spinner")->isVisible(); }));
    expectSpinning(window().contentView(), itemIn(row(1), "spinner"), QSize(20, 20));
    settle();
    EXPECT_FALSE(itemIn(row(1), "spinner")->isVisible());
}

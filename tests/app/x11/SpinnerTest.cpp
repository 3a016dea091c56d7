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

// Waits for a picture of the area unlike `first`. The spinner steps ten
// times a second; the deadline leaves room for a machine under load.
bool changes(const QRect& area, const QImage& first) {
    return xdisplay::waitFor([&] { return xdisplay::grab(area) != first; }, std::chrono::seconds(10));
}

void expectSpinning(QQuickWidget* view, QQuickItem* spinner, QSize size) {
    ASSERT_TRUE(spinner);
    ASSERT_TRUE(spinner->isVisible());
    EXPECT_EQ(QSizeF(spinner->width(), spinner->height()), QSizeF(size));
    // The banner moves the list down when it appears: the area is read
    // again until the layout holds it still and something is drawn there.
    QRect area;
    ASSERT_TRUE(xdisplay::waitFor([&] {
        const QRect now = screenArea(view, spinner);
        const bool still = now == area;
        area = now;
        return still && pixelsUnlike(xdisplay::grab(area), qRgb(255, 255, 255)) > 0;
    })) << "nothing drawn in the spinner's area";
    // Drawn in the whole area, not a few pixels in its middle.
    EXPECT_GE(pixelsUnlike(xdisplay::grab(area), qRgb(255, 255, 255)), size.width() * size.height() / 8);
    EXPECT_TRUE(changes(area, xdisplay::grab(area))) << "the spinner does not move";
}

}  // namespace

TEST_F(Spinners, TheRefreshBannerSpinsWhileTheListIsLoadedAgain) {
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

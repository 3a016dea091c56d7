// The plan on the display: a group whose name is longer than the row wraps
// it onto as many lines as it needs, and the row grows to show all of it.

#include "WindowHarness.h"
#include "XDisplay.h"

using namespace windowtest;

namespace {

const bool localeSet = (test::useProgramLocale(), true);

QRectF sceneRect(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

QRect screenArea(QQuickWidget* view, const QRectF& scene) {
    return QRect(view->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
}

// Pixels of an image that are darker than the white behind the text.
int inked(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 200) ++count;
    return count;
}

struct NameCase {
    const char* name;
    std::string group;
};

void PrintTo(const NameCase& nameCase, std::ostream* out) { *out << nameCase.name; }

std::string words(std::size_t length) {
    std::string text;
    while (text.size() < length) text += "Long Group Name ";
    text.resize(length);
    while (text.back() == ' ') text.back() = 'x';
    return text;
}

const NameCase nameCases[] = {
    {"WordsOf120Characters", words(120)},
    {"OneWordOf120Characters", std::string(120, 'W')},
};

class PlanGroupName : public WindowTest, public ::testing::WithParamInterface<NameCase> {};

}  // namespace

TEST_P(PlanGroupName, WrapsAndIsPaintedWhole) {
    const auto& group = GetParam().group;
    songsFolder();
    open();
    ASSERT_TRUE(windowtest::exposedInTime(window().windowHandle()));
    model().openPack(writePack("long.zip", {group, "Short"}));
    settle();
    auto* row = item(QString::fromStdString("group_" + group));
    ASSERT_TRUE(row);
    auto* name = itemIn(row, "groupName");
    auto* caption = itemIn(row, "caption");
    auto* next = item("group_Short");
    ASSERT_TRUE(name && caption && next);
    events();

    const auto lineHeight = itemIn(next, "groupName")->height();
    // The layout follows the wrapped name once the window manager's
    // configure of the window has come in.
    EXPECT_TRUE(xdisplay::waitFor([&] { return name->height() >= name->property("contentHeight").toReal(); }));
    events();
    EXPECT_GT(name->property("lineCount").toInt(), 1);
    EXPECT_GE(name->height(), 2 * lineHeight - 1) << "the name is one line high";
    EXPECT_FALSE(name->property("truncated").toBool());
    EXPECT_GE(name->height(), name->property("contentHeight").toReal()) << "the name is cut";

    // The row holds the whole name, the caption stands below it and the
    // next row below the caption.
    const QRectF at = sceneRect(name);
    EXPECT_TRUE(sceneRect(row).contains(at));
    EXPECT_GE(sceneRect(caption).top(), at.bottom() - 0.5);
    EXPECT_GE(sceneRect(next).top(), sceneRect(row).bottom() - 0.5);

    // Every line is drawn: the last line's band holds ink as the first's.
    auto* view = window().contentView();
    const QRectF first(at.left(), at.top(), at.width(), lineHeight);
    const QRectF last(at.left(), at.bottom() - lineHeight, at.width(), lineHeight);
    EXPECT_TRUE(xdisplay::waitFor([&] {
        return inked(xdisplay::grab(screenArea(view, first))) > 20 && inked(xdisplay::grab(screenArea(view, last))) > 20;
    })) << "a line of the name is not painted";
}

INSTANTIATE_TEST_SUITE_P(OnDisplay, PlanGroupName, ::testing::ValuesIn(nameCases),
                         [](const auto& info) { return std::string(info.param.name); });

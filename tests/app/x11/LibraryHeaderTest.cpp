// The Your Songs header, "Song groups in " and the Songs folder, on the
// display: whole while it fits, shortened in the middle only when the
// window is too narrow for it.

#include "WindowHarness.h"
#include "XDisplay.h"

using namespace windowtest;

namespace {

const bool localeSet = (test::useProgramLocale(), true);

class LibraryHeader : public WindowTest {
public:
    // The library tab over a Songs folder at `name` with one group.
    void openLibrary(const std::string& name) {
        const auto songs = songsFolder(name);
        std::filesystem::create_directories(songs / "Group A" / "Song 1");
        test::writeFile(songs / "Group A" / "Song 1" / "song.sm", "#TITLE:A;\n");
        open();
        ASSERT_TRUE(xdisplay::exposedAndActive(window().windowHandle()));
        xdisplay::key("ctrl+3");
        settle();
        ASSERT_TRUE(visible("libraryHeader"));
    }
    QQuickItem* header() { return item("libraryHeader"); }
};

struct HeaderCase {
    const char* name;
    std::string folder;
    int windowWidth;
    bool whole;
};

void PrintTo(const HeaderCase& headerCase, std::ostream* out) { *out << headerCase.name; }

const HeaderCase headerCases[] = {
    {"ShortPathInAWideWindow", "Game/Songs", 1000, true},
    {"ShortPathInTheNarrowestWindow", "Game/Songs", 800, true},
    {"LongerPathThatStillFits", std::string(25, 'g') + "/Songs", 1000, true},
    {"PathTooLongForTheWindow", std::string(150, 'g') + "/Songs", 800, false},
};

class LibraryHeaderWidths : public LibraryHeader, public ::testing::WithParamInterface<HeaderCase> {};

}  // namespace

TEST_P(LibraryHeaderWidths, IsWholeWhileItFits) {
    const auto& param = GetParam();
    openLibrary(param.folder);
    window().resize(param.windowWidth, window().height());
    ASSERT_TRUE(xdisplay::waitFor([&] { return window().width() == param.windowWidth; }));
    events();
    const bool fits = header()->property("truncated").toBool() == false;
    EXPECT_EQ(fits, param.whole) << "header " << header()->width() << " wide, needs " << header()->implicitWidth();
    if (param.whole) {
        EXPECT_GE(header()->width(), header()->implicitWidth());
    } else {
        // Shortened in the middle: both ends stay.
        EXPECT_LT(header()->width(), header()->implicitWidth());
        EXPECT_GT(header()->width(), 200);
    }
}

INSTANTIATE_TEST_SUITE_P(OnDisplay, LibraryHeaderWidths, ::testing::ValuesIn(headerCases),
                         [](const auto& info) { return std::string(info.param.name); });

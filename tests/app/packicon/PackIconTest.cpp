// The icon of a pack file: the desktop's icon for the type an installed
// application declares for ".smzip", else the window's ZIP archive icon.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <QGuiApplication>
#include <QIcon>
#include <QImage>

#include <gtest/gtest.h>

#include "app/PackIconProvider.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Both the glob's type in the MIME package and the icon's name below hang on this string; the two
// must change together.
const char* const typeName = "application/x-kelvane-smzip";
// The icon name is the type name with its slash turned into a dash, the freedesktop rule for MIME
// type icons, so the theme's file name has to match it exactly.
const char* const iconName = "application-x-kelvane-smzip";

// The two conditions vary independently: a themed icon is expected only when both hold.
struct Desktop {
    bool declaresType = false;  // a MIME package declares a type for "*.smzip"
    bool themeHasIcon = false;  // the icon theme draws that type's icon
};

// The data folder of a desktop: a MIME package compiled with
// update-mime-database, and the hicolor icon theme with a red icon.
void writeDataFolder(const fs::path& share, const Desktop& desktop) {
    fs::create_directories(share / "mime/packages");
    // Without the package the database is still compiled below, just without a type for the pack's
    // extension.
    if (desktop.declaresType)
        test::writeFile(share / "mime/packages/kelvane-test.xml",
                        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                    "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                                    "  <mime-type type=\"") +
                            typeName +
                            "\">\n"
                            "    <comment>StepMania song pack</comment>\n"
                            "    <sub-class-of type=\"application/zip\"/>\n"
                            "    <glob pattern=\"*.smzip\"/>\n"
                            "  </mime-type>\n"
                            "</mime-info>\n");
    const auto compiled = test::run({"/usr/bin/update-mime-database", (share / "mime").string()});
    // A fatal assertion can only stand in a function returning void, so this helper gives its
    // caller no result.
    ASSERT_EQ(compiled.exitCode, 0) << compiled.err;

    const fs::path theme = share / "icons/hicolor";
    fs::create_directories(theme / "scalable/mimetypes");
    // The 40 pixels the tests ask for lie between MinSize 8 and MaxSize 512, so this one scalable
    // folder serves them.
    test::writeFile(theme / "index.theme",
                    "[Icon Theme]\nName=Hicolor\nDirectories=scalable/mimetypes\n\n"
                    "[scalable/mimetypes]\nSize=64\nMinSize=8\nMaxSize=512\nType=Scalable\nContext=MimeTypes\n");
    if (desktop.themeHasIcon)
        test::writeFile(theme / "scalable/mimetypes" / (std::string(iconName) + ".svg"),
                        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16 16\" width=\"16\" height=\"16\">"
                        "<rect width=\"16\" height=\"16\" fill=\"#ff0000\"/></svg>");
}

// Runs `check` in a child process that sees only `share` as the desktop's
// data (MIME database and icons) and has a GUI application object; the
// child's answer: empty when the check held, else what went wrong.
std::string inChild(const fs::path& root, const std::function<std::string()>& check) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "no pipe";
    // Each check gets a fresh process because the environment has to be in place before Qt starts,
    // and so that nothing Qt has loaded for one desktop carries over to the next.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::setenv("XDG_DATA_DIRS", (root / "share").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "home-share").c_str(), 1);
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        fs::create_directories(root / "runtime");
        // Qt expects the runtime folder to be open to its owner alone and warns about other
        // permissions.
        fs::permissions(root / "runtime", fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
        // QGuiApplication keeps a reference to argc and uses argv for its whole life, so both are
        // declared outside its scope.
        int argc = 1;
        char name[] = "test_app_packicon";
        char* argv[] = {name, nullptr};
        std::string answer;
        {
            // The inner scope destroys the application before the answer is sent; _exit then ends
            // the child without running the test program's own exit handlers.
            QGuiApplication application(argc, argv);
            answer = check();
        }
        (void)!::write(pipeFds[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string answer;
    char buffer[4096];
    // The loop ends at end of file, which comes only because the parent has closed its own write
    // end. Reading before waiting also keeps a long answer from filling the pipe and blocking the
    // child.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    // A child that crashed before answering leaves an empty string, which would otherwise read as
    // success.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child did not finish: " + answer;
    return answer;
}

QString iconFor(const char* extension) { return PackIconProvider::themedIconName(QString::fromUtf8(extension)); }

QImage drawn(const char* extension) {
    PackIconProvider provider;
    QSize size;
    return provider.requestImage(QString::fromUtf8(extension), &size, QSize(40, 40));
}

// What every extension but "smzip" gets, whatever the desktop declares.
std::string othersGetTheZipIcon(const QImage& zip) {
    // "smzip.zip" and "SMZIPX" contain the pack's extension without being it, so a prefix or
    // substring match would fail here.
    for (const char* other : {"zip", "rar", "7z", "", "smzip.zip", "SMZIPX"}) {
        if (!iconFor(other).isEmpty()) return std::string("a themed icon for \"") + other + "\"";
        if (drawn(other) != zip) return std::string("not the ZIP icon for \"") + other + "\"";
    }
    return {};
}

TEST(PackIcon, ADeclaredSmzipTypeGivesItsThemedIconInAnyCase) {
    test::TempDir root;
    writeDataFolder(root / "share", {true, true});
    // Failures travel back as text, since an expectation failing inside the child would not be
    // recorded in the parent.
    EXPECT_EQ(inChild(root.path(), [] {
                  for (const char* smzip : {"smzip", "SMZIP", "SmZip"})
                      if (iconFor(smzip) != iconName)
                          return std::string("no themed icon for ") + smzip + ": " + iconFor(smzip).toStdString();
                  const QImage icon = drawn("SMZIP");
                  if (icon.size() != QSize(40, 40)) return std::string("not drawn at the requested size");
                  // The red rectangle fills the whole drawing, so the centre of the 40 by 40 image
                  // must be pure red.
                  if (icon.pixelColor(20, 20) != QColor("#ff0000")) return std::string("not the theme's icon");
                  return othersGetTheZipIcon(drawn("zip"));
              }),
              "");
}

TEST(PackIcon, WithoutADeclaredTypeOrItsIconEveryPackGetsTheZipIcon) {
    const struct {
        const char* name;
        Desktop desktop;
    } cases[] = {
        {"no package declares the type", {false, true}},
        {"the theme has no icon for the type", {true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps the icon written for the first out of the second.
        test::TempDir root;
        writeDataFolder(root / "share", c.desktop);
        EXPECT_EQ(inChild(root.path(), [] {
                      if (!iconFor("smzip").isEmpty()) return "a themed icon: " + iconFor("smzip").toStdString();
                      const QImage zip = drawn("zip");
                      // Checked before comparing, because two empty images would also be equal.
                      if (zip.size() != QSize(40, 40) || zip.pixelColor(20, 20).alpha() == 0)
                          return std::string("the ZIP icon is not drawn");
                      if (drawn("smzip") != zip) return std::string("not the ZIP icon for smzip");
                      return othersGetTheZipIcon(zip);
                  }),
                  "");
    }
}

}  // namespace

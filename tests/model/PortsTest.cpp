// The model's ports that need no window, on the real system: the settings
// domain, recent documents, the freedesktop Trash and the game list.

#include <sys/stat.h>

#include "ModelHarness.h"
#include "core/ProgramSettings.h"
#include "model/ModelPorts.h"
#include "platform/Plist.h"
#include "platform/Settings.h"
#include "platform/Trash.h"

using namespace modeltest;

// The ScopedHome has to come before system(), because the environment is expected to report that
// temporary folder as the home. Declared the other way round, the test could read and write the
// settings of the account that runs it.
TEST(SystemPortsTest, SettingsKeepTextsInTheProgramsDomain) {
    test::ScopedHome home;
    auto env = ModelEnvironment::system();
    // The five window ports come back empty from system(), so code that gets this environment has
    // to fill or check them before a call.
    EXPECT_FALSE(env.beep);
    EXPECT_FALSE(env.dialogs);
    EXPECT_FALSE(env.tile);
    EXPECT_FALSE(env.reveal);
    EXPECT_FALSE(env.links);
    EXPECT_EQ(env.home->folder(), home.path().string());
    // A key that was not written reads as nothing, which is distinct from an empty text.
    EXPECT_FALSE(env.settings->text("tab"));
    env.settings->setText("tab", "library");
    EXPECT_EQ(env.settings->text("tab"), "library");
    // Another type under the key is no text.
    programSettingsDomain().save({{"songsDir", PlistValue(std::int64_t{3})}});
    // The stored integer 3 is not turned into the text 3; a caller sees the same result as for a
    // missing key.
    EXPECT_FALSE(env.settings->text("songsDir"));
    // The save above named songsDir alone, yet tab is still there: save() merges its entries into
    // the domain and leaves other keys as they were.
    EXPECT_EQ(programSettingsDomain().load().values.at("tab"), PlistValue("library"));
}

namespace {

// Other tests may run copies of a game at the same time: only the bundles
// below the folder count.
std::vector<ModelPorts::RunningApplication> ours(const std::vector<ModelPorts::RunningApplication>& running,
                                                 const std::filesystem::path& folder) {
    std::vector<ModelPorts::RunningApplication> kept;
    // The added slash keeps a neighbour out: with the folder /tmp/a, the bundle /tmp/a/X.app
    // counts and /tmp/ab/X.app does not. An application without a bundle path is dropped, as its
    // place can't be told.
    for (const auto& app : running)
        if (app.bundleURL && app.bundleURL->string().rfind(folder.string() + "/", 0) == 0) kept.push_back(app);
    return kept;
}

}  // namespace

// Twelve notes leave 11 down to 2, newest first. Noting 5 again moves it to the front instead of
// adding an eleventh entry, so 2 keeps the last place; a plain insert would have pushed 2 out and
// listed 5 twice.
TEST(SystemPortsTest, RecentDocumentsKeepTheTenNewest) {
    test::ScopedHome home;
    auto env = ModelEnvironment::system();
    for (int i = 0; i < 12; ++i) env.recent->note("/p/" + std::to_string(i) + ".zip");
    env.recent->note("/p/5.zip");
    const auto values = programSettingsDomain().load().values;
    // The stored value is read next to the port, so the test pins the format in the domain as well
    // as what list() gives. A value of another type yields a null pointer, which must stop the
    // test before the loop below follows it.
    const auto* list = values.at("recentDocuments").get<PlistValue::Array>();
    ASSERT_TRUE(list);
    std::vector<std::string> paths;
    for (const auto& entry : *list) paths.push_back(*entry.get<std::string>());
    EXPECT_EQ(paths, (std::vector<std::string>{"/p/5.zip", "/p/11.zip", "/p/10.zip", "/p/9.zip", "/p/8.zip",
                                               "/p/7.zip", "/p/6.zip", "/p/4.zip", "/p/3.zip", "/p/2.zip"}));
    std::vector<std::string> listed;
    for (const auto& path : env.recent->list()) listed.push_back(path.string());
    EXPECT_EQ(listed, paths);

    env.recent->clear();
    EXPECT_TRUE(env.recent->list().empty());
    // Clearing removes the key itself and does not leave an empty array behind.
    EXPECT_FALSE(programSettingsDomain().load().values.count("recentDocuments"));
}

// The integer between the two paths is skipped and does not spoil the list; the texts around it
// keep their order.
TEST(SystemPortsTest, RecentDocumentsListOnlyTexts) {
    test::ScopedHome home;
    programSettingsDomain().save(
        {{"recentDocuments", PlistValue(PlistValue::Array{PlistValue("/p/a.zip"), PlistValue(std::int64_t{7}),
                                                          PlistValue("/p/b.zip")})}});
    EXPECT_EQ(ModelEnvironment::system().recent->list(),
              (std::vector<std::filesystem::path>{"/p/a.zip", "/p/b.zip"}));
}

TEST(SystemPortsTest, RunningApplicationsByBundleIdentifier) {
    test::ScopedHome home;
    test::TempDir dir;
    const auto app = dir / "StepMania.app";
    const auto other = dir / "Other.app";
    // Each copy with a data folder of its own: the game locator's tests,
    // running beside this one, would take a copy with the default one for
    // their own game.
    for (const auto& [bundle, id] : {std::pair{app, "com.marvow.stepmania5"}, std::pair{other, "com.example.other"}})
        test::writeFile(bundle / "Contents" / "Info.plist",
                        Plist::toXML(PlistValue(PlistValue::Dictionary{
                            {"CFBundleIdentifier", PlistValue(id)},
                            {"MarvowUserDataFolder", PlistValue("Running " + dir.path().filename().string())}})));
    auto env = ModelEnvironment::system();
    // The baseline before the start: the bundle lies on disk with its identifier, but a bundle
    // that isn't running must not be found.
    EXPECT_TRUE(ours(env.applications->running("com.marvow.stepmania5"), dir.path()).empty());

    // Both copies are named variables, so they last to the end of the test and are both up during
    // each query below.
    const test::RunningCopy running(app);
    const test::RunningCopy runningOther(other);
    const auto found = ours(env.applications->running("com.marvow.stepmania5"), dir.path());
    ASSERT_EQ(found.size(), 1u);
    // The port reports the bundle folder itself, not the program inside it.
    EXPECT_EQ(found[0].bundleURL, std::optional<std::filesystem::path>(app));
    EXPECT_EQ(ours(env.applications->running("com.example.other"), dir.path()).size(), 1u);
}

TEST(TrashTest, MovesIntoTheHomeTrashWithItsInfo) {
    test::ScopedHome home;
    // The space in the name shows the two spellings: the Trash entry and its info file keep it as
    // it is, while the Path line inside the info writes it as %20 and leaves the slashes alone.
    const auto group = home.path() / "Songs/My Group";
    std::filesystem::create_directories(group / "Song");
    test::writeFile(group / "Song/a.sm", "x");
    ASSERT_EQ(Trash::moveToTrash(group), std::nullopt);
    const auto trash = home.path() / ".local/share/Trash";
    EXPECT_FALSE(std::filesystem::exists(group));
    EXPECT_TRUE(std::filesystem::exists(trash / "files/My Group/Song/a.sm"));
    const std::string info = test::readFile(trash / "info/My Group.trashinfo");
    // Only the beginning is compared, because the deletion date that follows changes with every
    // run.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + (home.path() / "Songs/My%20Group").string() + "\nDeletionDate=", 0), 0u)
        << info;
    struct stat status {};
    ASSERT_EQ(::stat((trash / "files").c_str(), &status), 0);
    // The mask strips the file type bits from the mode. What is left must be 0700: the owner has
    // full access, group and others have none.
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // A second group of the same name never replaces the first.
    std::filesystem::create_directories(group);
    // The item and its info file get the same suffix, .2, so the pair still belongs together. This
    // second group is empty, so the song file checked next can only be the one from the first
    // move.
    ASSERT_EQ(Trash::moveToTrash(group), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(trash / "files/My Group/Song/a.sm"));
    EXPECT_TRUE(std::filesystem::is_directory(trash / "files/My Group.2"));
    EXPECT_TRUE(std::filesystem::exists(trash / "info/My Group.2.trashinfo"));
}

TEST(TrashTest, AMissingItemFails) {
    test::ScopedHome home;
    const auto failure = Trash::moveToTrash(home.path() / "Songs/None");
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("“None” couldn’t be moved to the Trash"), std::string::npos);
    // A failed move leaves nothing behind, not even the Trash folders it would have needed.
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

TEST(TrashTest, ALinkIsMovedItself) {
    test::ScopedHome home;
    std::filesystem::create_directories(home.path() / "target");
    std::filesystem::create_directory_symlink(home.path() / "target", home.path() / "link");
    ASSERT_EQ(Trash::moveToTrash(home.path() / "link"), std::nullopt);
    // The link has to be moved without being followed; otherwise the target folder would land in
    // the Trash and the link would be left dangling.
    EXPECT_TRUE(std::filesystem::is_symlink(home.path() / ".local/share/Trash/files/link"));
    EXPECT_TRUE(std::filesystem::is_directory(home.path() / "target"));
}

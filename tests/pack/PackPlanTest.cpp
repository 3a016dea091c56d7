/*
 * Fills PackPlan objects with made-up values and checks what they derive from them: the verdict,
 * the installable groups and the JSON form. These are worked out at each call from the public
 * fields, so a test can change a field and ask again. The last test checks the equality of
 * FileIdentity field by field.
 */
#include <gtest/gtest.h>

#include "pack/PackPlan.h"

namespace {

TEST(PackPlan, NewPlanIsEmptyAndOk) {
    PackPlan plan("/tmp/pack.zip");
    EXPECT_EQ(plan.verdict(), "ok");
    const nlohmann::json json = plan.json();
    EXPECT_EQ(json["archive"], "/tmp/pack.zip");
    EXPECT_EQ(json["format"], "");
    EXPECT_EQ(json["verdict"], "ok");
    EXPECT_EQ(json["sha256"], "");
    EXPECT_EQ(json["entries"], 0);
    EXPECT_EQ(json["total_bytes"], 0);
    EXPECT_EQ(json["skipped_count"], 0);
    for (const char* key : {"groups", "songs", "skipped", "documents", "files"}) {
        ASSERT_TRUE(json[key].is_array()) << key;
        EXPECT_TRUE(json[key].empty()) << key;
    }
    EXPECT_TRUE(json["skipped_reasons"].is_object());
    EXPECT_FALSE(json.contains("code"));
    EXPECT_FALSE(json.contains("error"));
    // Seven single values, five arrays and skipped_reasons. The count makes an added key fail
    // here.
    EXPECT_EQ(json.size(), 13u);
}

TEST(PackPlan, VerdictsAndInstallableGroups) {
    PackPlan plan("/p.zip");
    // Each group reads name, playable songs, failed songs, bytes, exists. Just New meets both
    // conditions for installing: a playable song and no existing group of that name.
    plan.groups = {{"New", 2, 0, 10, false}, {"Old", 1, 0, 5, true}, {"Broken", 0, 3, 0, false}};
    plan.songs = {{"New", "A", true, std::nullopt, "a.sm", "a.ogg", false},
                  {"New", "B", true, std::nullopt, "b.sm", "b.ogg", true},
                  {"Broken", "C", false, "no_music", std::nullopt, std::nullopt, false}};
    plan.files = {{3, "New/A/a.sm", {"New", "A", "a.sm"}, 10}};
    EXPECT_EQ(plan.verdict(), "partial");
    const auto installable = plan.installableGroups();
    ASSERT_EQ(installable.size(), 1u);
    EXPECT_EQ(installable[0].name, "New");

    const nlohmann::json json = plan.json();
    EXPECT_EQ(json["groups"][0]["installable"], true);
    EXPECT_EQ(json["groups"][1]["installable"], false);  // exists
    EXPECT_EQ(json["groups"][1]["exists"], true);
    EXPECT_EQ(json["groups"][2]["installable"], false);  // nothing playable
    EXPECT_EQ(json["groups"][0]["songs_ok"], 2);
    EXPECT_EQ(json["groups"][2]["songs_bad"], 3);
    EXPECT_EQ(json["files"], nlohmann::json::array({"New/A/a.sm"}));

    const auto& a = json["songs"][0];
    // Absent keys are tested with contains() because operator[] on a const json object is
    // undefined for a missing key.
    EXPECT_FALSE(a.contains("music_fallback"));
    EXPECT_FALSE(a.contains("reason"));
    EXPECT_EQ(a["chart"], "a.sm");
    EXPECT_EQ(json["songs"][1]["music_fallback"], true);
    const auto& c = json["songs"][2];
    EXPECT_EQ(c["reason"], "no_music");
    EXPECT_FALSE(c.contains("chart"));
    EXPECT_FALSE(c.contains("music"));

    // Dropping the failed song C turns partial into ok although the Broken group still counts
    // three failures, so the verdict follows songs and not the group totals. A refusal then
    // outranks it.
    plan.songs.pop_back();
    EXPECT_EQ(plan.verdict(), "ok");
    plan.refusal = KelvaneError("no_playable_songs", "No playable songs found.");
    EXPECT_EQ(plan.verdict(), "refused");
    const nlohmann::json refused = plan.json();
    EXPECT_EQ(refused["code"], "no_playable_songs");
    EXPECT_EQ(refused["error"], "No playable songs found.");
}

TEST(PackPlan, DocumentsAndSkippedFiles) {
    PackPlan plan("/p.zip");
    plan.documents = {{"README.txt", "hello", std::nullopt}, {"big/readme.txt", std::nullopt, "Not shown."}};
    plan.skipped = {"G/S/bad.png"};
    plan.skippedReasons = {{"G/S/bad.png", "not a readable PNG image"}};
    // The count is a field of its own: 7 is reported though one path is listed.
    plan.skippedCount = 7;
    const nlohmann::json json = plan.json();
    // Exact equality shows that the text itself stays out of the JSON; readable tells whether
    // there is one.
    EXPECT_EQ(json["documents"][0], (nlohmann::json{{"path", "README.txt"}, {"readable", true}}));
    EXPECT_EQ(json["documents"][1]["readable"], false);
    EXPECT_EQ(json["skipped_reasons"]["G/S/bad.png"], "not a readable PNG image");
    EXPECT_EQ(json["skipped_count"], 7);
}

TEST(PackPlan, ArchivePathThatIsNotUTF8StaysValidJSON) {
    // E9 followed by a space is not UTF-8, and dump() throws on such bytes by default. So json()
    // has to put U+FFFD, the bytes EF BF BD, in its place first.
    PackPlan plan(std::string("/tmp/caf\xE9 pack.zip"));
    const std::string text = plan.json().dump();
    EXPECT_NE(text.find("/tmp/caf\xEF\xBF\xBD pack.zip"), std::string::npos) << text;
    EXPECT_TRUE(nlohmann::json::accept(text));
}

TEST(FileIdentity, EqualOnlyWhenAllFieldsAre) {
    const FileIdentity base{1, 2, 3, 4, 5};
    EXPECT_EQ(base, (FileIdentity{1, 2, 3, 4, 5}));
    EXPECT_NE(base, (FileIdentity{1, 2, 3, 4, 6}));
    EXPECT_NE(base, (FileIdentity{1, 2, 3, 5, 5}));
    EXPECT_NE(base, (FileIdentity{1, 2, 4, 4, 5}));
    EXPECT_NE(base, (FileIdentity{1, 3, 3, 4, 5}));
    EXPECT_NE(base, (FileIdentity{2, 2, 3, 4, 5}));
}

}  // namespace

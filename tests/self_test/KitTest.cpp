// The runner's own rules and the helpers the cases are written with.

#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/Plist.h"
#include "self_test/Kit.h"
#include "self_test/MachineCases.h"
#include "support/TestSupport.h"

using namespace SelfTestKit;

namespace {

// A check that throws must count as a failure and must not end the run. The three failures are the
// two throwing checks and the last one, which returns false; the skipped entry is recorded with
// pass true and adds nothing to the count.
TEST(Recorder, AThrowingCheckFailsAndTheRunGoesOn) {
    Recorder recorder;
    recorder.record("first", [] { return true; });
    recorder.record("throws", []() -> bool { throw std::runtime_error("boom"); });
    // The number is not a std::exception, so a handler for that type alone would let it escape and
    // end the run.
    recorder.record("throws a number", []() -> bool { throw 7; });
    recorder.skipped("skipped", "why");
    recorder.record("last", [] { return false; });
    const auto outcome = recorder.take();
    // ASSERT rather than EXPECT, because the lines below index the results and must not run on a
    // shorter array.
    ASSERT_EQ(outcome.results.size(), 5u);
    EXPECT_EQ(outcome.results[1], (nlohmann::json{{"pass", false}, {"test", "throws"}}));
    EXPECT_EQ(outcome.results[2]["pass"], false);
    EXPECT_EQ(outcome.results[3], (nlohmann::json{{"pass", true}, {"skipped", "why"}, {"test", "skipped"}}));
    EXPECT_EQ(outcome.results[4], (nlohmann::json{{"pass", false}, {"test", "last"}}));
    EXPECT_EQ(outcome.failures, 3);
}

// The cases are listed as 66, 65, 1, 70 and must come back as 1, 65, 66, 70. Case 65 returns
// whether the keys exist and is expected to fail, while case 66 finds them and the signed lists
// ready. Case 70 would fail if its body counted, but its skip reason wins, so the two failures are
// cases 1 and 65.
TEST(Runner, RunsInNumberOrderAndMakesTheKeysAfterCase65) {
    std::vector<Case> cases = {
        {66, "keys there", [](Suite& s) { return !s.signedLists().sig01.empty() && s.signingKeys().primary.sign("x").size() == 64; }},
        {65, "no keys yet", [](Suite& s) { return s.keys.has_value(); }},
        {1, "throws", [](Suite&) -> bool { throw std::runtime_error("x"); }},
        {70, "skipped", [](Suite&) { return false; }, [] { return std::optional<std::string>("not here"); }},
    };
    const auto outcome = runCases(cases);
    ASSERT_EQ(outcome.results.size(), 4u);
    EXPECT_EQ(outcome.results[0]["test"], "throws");
    EXPECT_EQ(outcome.results[0]["pass"], false);
    EXPECT_EQ(outcome.results[1]["test"], "no keys yet");
    EXPECT_EQ(outcome.results[1]["pass"], false);
    EXPECT_EQ(outcome.results[2]["test"], "keys there");
    EXPECT_EQ(outcome.results[2]["pass"], true);
    EXPECT_EQ(outcome.results[3]["skipped"], "not here");
    EXPECT_EQ(outcome.failures, 2);
}

// The doubled slash is refused only if the empty part between the slashes survives the split. A
// refusal under another code, or no refusal, makes refuses() false.
TEST(PathHelpers, SplitKeepsEmptyPartsAndCodesMustMatch) {
    EXPECT_TRUE(refuses("Group//x.sm", "unsafe_path"));
    EXPECT_FALSE(refuses("Group//x.sm", "bad_name"));
    EXPECT_FALSE(refuses("Group/Song/x.sm", "unsafe_path"));
    EXPECT_TRUE(accepts("Group/Song/x.sm"));
    EXPECT_FALSE(accepts("/Group/x.sm"));
    EXPECT_FALSE(accepts("Group/x.sm/"));
}

// The expected texts are compared whole, so a space or a changed member order fails here. raw()
// takes the opening members as given, without format or expires.
TEST(Bodies, AreWrittenWithoutSpacesInTheFixedOrder) {
    EXPECT_EQ(body("5"),
              R"({"format":1,"serial":5,"expires":"2027-11-09T12:00:00Z","kelvane":{"min":"0.1.0","latest":"0.1.0",)"
              R"("url":"https://songs.marvow.com/kelvane/update"},"generated":"2026-11-09","packs":[)" +
                  std::string(samplePack) + "]}");
    EXPECT_EQ(raw(R"("serial":5,)"),
              R"({"serial":5,"kelvane":{"min":"0.1.0","latest":"0.1.0",)"
              R"("url":"https://songs.marvow.com/kelvane/update"},"generated":"2026-11-09","packs":[)" +
                  std::string(samplePack) + "]}");
    // The extra text has to land between generated and packs; find() gives npos when it does not.
    EXPECT_NE(body("5", {.extra = R"(,"note":"x")"}).find(R"("generated":"2026-11-09","note":"x","packs")"),
              std::string::npos);
}

// A store whose reading fails with an error that is not the program's.
class BrokenStore final : public CatalogTrustStore {
public:
    std::optional<TrustValues> load() override { throw std::runtime_error("broken"); }
    bool save(const TrustValues&) override { return false; }
};

// The refused signature is tried while the store is still empty, so zero saves and no values show
// that a refusal writes nothing. The accepted list then makes exactly one save.
TEST(Verifier, CodesAndCommits) {
    const Keys keys = Keys::generate();
    const Lists lists = Lists::make(keys);
    const Verifier v(keys);
    EXPECT_EQ(v.code(lists.list01, lists.sig01), "ok");
    BrokenStore broken;
    EXPECT_EQ(v.code(lists.list01, lists.sig01, broken), "?");
    EXPECT_FALSE(v.accept(lists.list01, lists.sig01, broken));

    MemoryTrustStore store;
    EXPECT_FALSE(v.accept(lists.list01, keys.stray.sign(lists.list01), store));
    EXPECT_EQ(store.saves, 0);
    EXPECT_TRUE(store.values.empty());
    EXPECT_TRUE(v.accept(lists.list01, lists.sig01, store));
    EXPECT_EQ(store.saves, 1);
    // The record kept for the signer pairs the serial of the list with the hash of its exact
    // bytes.
    EXPECT_EQ(recordOf(store, VerifiedCatalog::Signer::production(0)),
              (TrustRecord{2026110901, CatalogTrust::sha256Hex(lists.list01)}));
}

// Each refused call breaks one condition: an array, plain text, a failing exit status and a
// program that cannot be started.
TEST(ExportedDomain, OnlyADictionaryFromAToolThatSucceeds) {
    test::TempDir dir;
    const auto write = [&](const std::string& name, const std::string& bytes) {
        test::writeFile(dir / name, bytes);
        return (dir / name).string();
    };
    const std::string dictionary = write("d.plist", Plist::toXML(PlistValue(PlistValue::Dictionary{
                                                         {"catalogKeyFloor", PlistValue(1)}})));
    const std::string array = write("a.plist", Plist::toXML(PlistValue(PlistValue::Array{PlistValue(1)})));
    const std::string text = write("t.txt", "not a property list");

    const auto read = exportedBy({"/bin/cat", dictionary});
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, (PlistValue::Dictionary{{"catalogKeyFloor", PlistValue(1)}}));
    EXPECT_FALSE(exportedBy({"/bin/cat", array}));
    EXPECT_FALSE(exportedBy({"/bin/cat", text}));
    // After -c, sh takes the next argument as $0, so the path needs no quoting in the script. The
    // output is the same valid dictionary as above, which leaves the exit status as the one reason
    // to refuse it.
    EXPECT_FALSE(exportedBy({"/bin/sh", "-c", "cat \"$0\"; exit 1", dictionary}));
    EXPECT_FALSE(exportedBy({"/nonexistent/reader"}));
}

}  // namespace

// The self-test catches what it names: kelvane-faults breaks one rule at a
// time, and exactly the cases that check that rule fail.

#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/TestSupport.h"

namespace {

// The name goes to the program in KELVANE_FAULT, while the rule only labels a failure's trace. The
// failing set is compared for equality, so a listed case that passes fails the test just as an
// unlisted case that fails does.
struct Fault {
    const char* name;
    const char* rule;
    std::set<int> failing;  // case numbers
};

const Fault faults[] = {
    {"component-limit", "a path component of 256 bytes passes", {8}},
    {"music-zero-padding", "leading zero bytes of music are not skipped", {40}},
    {"music-size", "music of exactly 65,536 bytes is taken as a song", {44}},
    {"parse-before-signature", "the body is parsed before the signature is checked", {67, 72}},
    {"expiry-grace", "12 hours of clock grace instead of 24", {79}},
    {"floor-ignored", "the key floor is ignored when finding the signer", {74, 96, 106}},
    {"commit-no-max", "a commit overwrites a higher stored serial", {98}},
    {"cache-trusted", "the cached copy is used without verifying it again", {89, 90, 94, 106}},
    {"trust-reads-arguments", "the trust store reads launch arguments", {103}},
    {"get-while-refreshing", "Get is not refused while the song list is refreshing", {105}},
    {"filter-swallows", "a -NS word swallows a following option", {109}},
    {"signature-query", "the query stays in the signature address", {114}},
};

nlohmann::json runWith(const std::string& fault, test::ProcessResult& process) {
    test::TempDir home;
    process = test::run({KELVANE_FAULTS_BINARY, "--self-test"},
                        {.environment = {{"HOME", home.path().string()}, {"KELVANE_FAULT", fault}}});
    // The false turns parse exceptions off: output that is not JSON becomes a discarded value, and
    // the callers' is_object check then fails and prints that output.
    return nlohmann::json::parse(process.out, nullptr, false);
}

std::set<int> failingCases(const nlohmann::json& object) {
    std::set<int> failing;
    // Cases are known by position: results[7] is case 8. An entry with no "pass" counts as
    // failing.
    for (std::size_t i = 0; i < object["results"].size(); ++i)
        if (!object["results"][i].value("pass", false)) failing.insert(static_cast<int>(i) + 1);
    return failing;
}

// The control for the table test: the same binary with an empty fault name has to pass everything,
// or the failures there would prove nothing about the faults.
TEST(FaultTable, WithoutAFaultEveryCasePasses) {
    test::ProcessResult process;
    const auto object = runWith("", process);
    ASSERT_TRUE(object.is_object()) << process.out;
    EXPECT_EQ(object["failures"], 0);
    EXPECT_EQ(failingCases(object), std::set<int>{});
    EXPECT_EQ(process.exitCode, 0);
}

TEST(FaultTable, EachFaultFailsExactlyItsCases) {
    for (const Fault& fault : faults) {
        SCOPED_TRACE(std::string(fault.name) + ": " + fault.rule);
        test::ProcessResult process;
        const auto object = runWith(fault.name, process);
        ASSERT_TRUE(object.is_object()) << process.out;
        // Needed beside the set comparison: failingCases sees only the entries that are present,
        // so a short list could otherwise match.
        EXPECT_EQ(object["results"].size(), 114u);
        EXPECT_EQ(failingCases(object), fault.failing);
        EXPECT_EQ(object["failures"], fault.failing.size());
        EXPECT_EQ(process.exitCode, 1);
        EXPECT_EQ(process.err, "");
    }
}

}  // namespace

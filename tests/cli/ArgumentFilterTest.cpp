/*
 * Checks how CLI::commandLine filters a raw argument list before the choice between command mode
 * and window mode. Each row pairs an input with the words expected to remain, in their original
 * order. When nothing remains, the expected result is an empty optional, not an empty list, and
 * that result stands for window mode.
 */
#include <optional>

#include <gtest/gtest.h>

#include "cli/Cli.h"

namespace {

using Args = CLI::Arguments;

struct Row {
    const char* name;
    Args input;
    std::optional<Args> kept;  // nothing: window mode
};

TEST(ArgumentFilter, Rows) {
    // A -NS or -Apple word takes the next word with it unless that one starts with a dash:
    // {"-AppleLanguages", "(en)", "--version"} leaves only "--version".
    const Row rows[] = {
        {"no arguments", {}, std::nullopt},
        {"only a process serial number", {"-psn_0_12345"}, std::nullopt},
        {"-NS option with its value", {"-NSDocumentRevisionsDebugMode", "YES"}, std::nullopt},
        {"-Apple option with value, then a command", {"-AppleLanguages", "(en)", "--version"}, Args{"--version"}},
        {"-NS option followed by a dash word", {"-NSQuitAlwaysKeepsWindows", "--version"}, Args{"--version"}},
        {"-NS option as the last argument", {"--version", "-NSFoo"}, Args{"--version"}},
        {"-NS option alone", {"-NSFoo"}, std::nullopt},
        {"--help", {"--help"}, Args{"--help"}},
        {"other single-dash word", {"-x"}, Args{"-x"}},
        {"empty argument", {""}, Args{""}},
        {"double dash NS", {"--NSFoo"}, Args{"--NSFoo"}},
        {"double dash Apple with value", {"--AppleX", "value"}, Args{"--AppleX", "value"}},
        {"-psn_ takes no value", {"-psn_0_1", "word"}, Args{"word"}},
        {"prefix tests are case-sensitive", {"-nsfoo", "-apple"}, Args{"-nsfoo", "-apple"}},
        {"value may be empty text", {"-NSFoo", "", "--locate"}, Args{"--locate"}},
        {"order is kept", {"--songs-dir", "/x", "-AppleY", "v", "--locate"}, Args{"--songs-dir", "/x", "--locate"}},
        {"two system options in a row", {"-NSA", "-AppleB", "v"}, std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(CLI::commandLine(row.input), row.kept) << row.name;
}

}  // namespace

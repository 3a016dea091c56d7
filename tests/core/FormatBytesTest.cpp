/*
 * Checks formatBytes() against one table of byte counts and texts, once in the plain process and
 * once under a German locale whose decimal separator is a comma. Both tests call expectTable(), so
 * the same texts must come out either way. The second builds its locale in a temporary folder,
 * points LOCPATH there and puts the process state back at its end.
 */
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/FormatBytes.h"
#include "support/TestSupport.h"

namespace {

struct Row {
    std::int64_t count;
    const char* text;
};

// The unit is chosen before rounding: 999'500 is below 1'000'000, so it stays in KB and reads 1000
// KB. The decimal goes the same way: 99'950 is under 100 KB and gives 100.0 KB, while 100'000
// gives 100 KB.
constexpr Row rows[] = {
    {-5000, "-5000 bytes"},
    {0, "0 bytes"},
    {1, "1 bytes"},
    {999, "999 bytes"},
    {1000, "1.0 KB"},
    {1500, "1.5 KB"},
    {99'949, "99.9 KB"},
    {99'950, "100.0 KB"},
    {100'000, "100 KB"},
    {999'499, "999 KB"},
    {999'500, "1000 KB"},
    {999'999, "1000 KB"},
    {1'000'000, "1.0 MB"},
    {11'200'000, "11.2 MB"},
    {310'000'000, "310 MB"},
    {1'000'000'000'000, "1.0 TB"},
    {1'000'000'000'000'000, "1000 TB"},
    {9'223'372'036'854'775'807, "9223372 TB"},
};

void expectTable() {
    for (const Row& row : rows) EXPECT_EQ(formatBytes(row.count), row.text) << row.count;
}

TEST(FormatBytes, Table) { expectTable(); }

// The same table under a locale whose decimal separator is a comma.
TEST(FormatBytes, IgnoresCommaDecimalLocale) {
    test::TempDir locales;
    // The small Latin-1 character map builds several times faster than UTF-8;
    // the decimal separator is the same.
    const auto target = locales.path() / "de_DE.ISO-8859-1";
    auto made = test::run({"/usr/bin/localedef", "-i", "de_DE", "-f", "ISO-8859-1", target.string()});
    if (!std::filesystem::exists(target)) GTEST_SKIP() << "localedef could not make de_DE: " << made.err;

    const char* oldPath = std::getenv("LOCPATH");
    // Copied because setenv may invalidate the text getenv returned; afterwards oldPath is just
    // tested for null.
    const std::string saved = oldPath ? oldPath : "";
    ::setenv("LOCPATH", locales.path().c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.ISO-8859-1"), nullptr);
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");

    expectTable();

    std::setlocale(LC_ALL, "C");
    if (oldPath)
        ::setenv("LOCPATH", saved.c_str(), 1);
    else
        ::unsetenv("LOCPATH");
}

}  // namespace

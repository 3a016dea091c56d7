#include <string>

#include <gtest/gtest.h>

#include "core/AsciiCase.h"

namespace {

TEST(AsciiCase, LowersOnlyTheAsciiLetters) {
    struct Row {
        std::string text;
        std::string lowered;
    };
    // Long enough rows run through the eight-byte steps and the tail.
    const Row rows[] = {
        {"", ""},
        {"A", "a"},
        {"@AZ[`az{", "@az[`az{"},
        {"SONGS/Group One/Song.SM", "songs/group one/song.sm"},
        // Bytes from 0x80 on stay whatever their low seven bits: 0xC1 and
        // 0xDA would be 'A' and 'Z' with the top bit cleared.
        {"\xC1\xDA\xC3\x89TOKY\xC3\x94!", "\xC1\xDA\xC3\x89toky\xC3\x94!"},
        {std::string("AB\0CD\x7F\x80\xFF" "EFGHIJKLMNOPQRSTUVWXYZ", 30), std::string("ab\0cd\x7F\x80\xFF" "efghijklmnopqrstuvwxyz", 30)},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(lowerASCII(row.text), row.lowered);
        std::string appended = "Kept:";
        appendLowerASCII(appended, row.text);
        EXPECT_EQ(appended, "Kept:" + row.lowered);
    }
}

}  // namespace

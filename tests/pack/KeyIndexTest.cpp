#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/KeyIndex.h"
#include "pack/Rules.h"

namespace {

// The index keeps no keys: it finds an item by the key computed again
// from the item, so names that differ in case or accent composition find
// one another, and two names never count as one unless their keys are
// equal, whatever their hashes.
TEST(KeyIndex, FindsByTheKeyComputedAgain) {
    const std::vector<std::string> names = {"Group/Song", "Zażółć/A", "other"};
    KeyIndex index([&](std::size_t i) { return nameKey(names[i]); });
    for (std::size_t i = 0; i < names.size(); ++i) index.add(nameKey(names[i]), i);

    EXPECT_EQ(index.find(nameKey("GROUP/song")), 0u);
    EXPECT_EQ(index.find(nameKey("zaz\u0307o\u0301\u0142c\u0301/a")), 1u);
    EXPECT_EQ(index.find(nameKey("other")), 2u);
    EXPECT_FALSE(index.find(nameKey("Group")));
    EXPECT_FALSE(index.find(nameKey("Group/Song/x")));
}

// An item whose key, computed again, is not the key looked for is not
// found, even where both hashes match (here: the item was added under a
// key that is no longer its own); one the caller sees written alike is
// found without computing its key.
TEST(KeyIndex, HashesAloneNeverMatch) {
    std::vector<std::string> names = {"a"};
    int computed = 0;
    KeyIndex index([&](std::size_t i) {
        computed += 1;
        return nameKey(names[i]);
    });
    index.add(nameKey("a"), 0);
    names[0] = "b";
    EXPECT_FALSE(index.find(nameKey("a")));
    EXPECT_EQ(computed, 1);
    EXPECT_EQ(index.find(nameKey("a"), [](std::size_t) { return true; }), 0u);
    EXPECT_EQ(computed, 1);
    EXPECT_FALSE(index.find(nameKey("b")));
}

}  // namespace

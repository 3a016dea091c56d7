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

// A folder is found by the hash of its key made in the pass over the whole
// path: that hash must be the one its own key gives, whatever the lengths
// (words of eight bytes, and the bytes after them).
TEST(KeyIndex, PrefixHashesAreTheHashesOfThePrefixes) {
    const std::string key = "group name/song of the year/x/lyrics-01.lrc";
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= key.size(); ++n) lengths.push_back(n);
    std::vector<KeyIndex::Hash> hashes = {KeyIndex::hash("left over")};
    KeyIndex::prefixHashes(key, lengths, hashes);
    ASSERT_EQ(hashes.size(), lengths.size());
    for (std::size_t n = 0; n <= key.size(); ++n) EXPECT_EQ(hashes[n], KeyIndex::hash(key.substr(0, n))) << n;
    // Any few lengths, in one pass.
    const std::vector<std::size_t> folders = {5, 10, 27, 29};
    KeyIndex::prefixHashes(key, folders, hashes);
    ASSERT_EQ(hashes.size(), folders.size());
    for (std::size_t i = 0; i < folders.size(); ++i) EXPECT_EQ(hashes[i], KeyIndex::hash(key.substr(0, folders[i])));
    // Keys that differ in one byte, or only in length, hash apart.
    EXPECT_FALSE(KeyIndex::hash("abcdefgh") == KeyIndex::hash("abcdefgi"));
    EXPECT_FALSE(KeyIndex::hash("abc") == KeyIndex::hash(std::string("abc\0", 4)));
}

// Every item stays findable as the table grows, by its key or by its hash
// with the caller's own test of the key.
TEST(KeyIndex, FindsEveryItemAsItGrows) {
    std::vector<std::string> keys;
    for (int i = 0; i < 5000; ++i) keys.push_back("g/" + std::to_string(i * 7919 % 5003) + "/song.sm");
    KeyIndex index([&](std::size_t i) { return keys[i]; });
    for (std::size_t i = 0; i < keys.size(); ++i) index.add(keys[i], i);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        ASSERT_EQ(index.find(keys[i]), i) << keys[i];
        EXPECT_EQ(index.findHashed(KeyIndex::hash(keys[i]), [&](std::size_t item) { return keys[item] == keys[i]; }), i);
    }
    EXPECT_FALSE(index.find("g/5003/song.sm"));
    EXPECT_FALSE(index.findHashed(KeyIndex::hash(keys[0]), [](std::size_t) { return false; }));
}

}  // namespace

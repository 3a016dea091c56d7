#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

// Finds items by their name key (nameKey, Rules.h) without keeping the keys,
// which are as long as the paths they come from: it holds two independent
// hashes of each key beside the item's number, and where both match it
// computes the item's key again to compare the two, unless the caller sees
// at once that the item has the same name, written alike.
class KeyIndex final {
public:
    // The key of an item, computed again.
    using KeyOf = std::function<std::string(std::size_t item)>;
    // Whether an item is the name looked for, written alike.
    using WrittenAlike = std::function<bool(std::size_t item)>;

    explicit KeyIndex(KeyOf keyOf);

    // The item whose key is key, if one was added.
    std::optional<std::size_t> find(const std::string& key, const WrittenAlike& writtenAlike = {}) const;
    void add(const std::string& key, std::size_t item);

private:
    struct Entry {
        std::size_t second;
        std::size_t item;
    };
    KeyOf keyOf_;
    std::unordered_multimap<std::size_t, Entry> items_;
};

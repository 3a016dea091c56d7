#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Finds items by their name key (nameKey, Rules.h) without keeping the keys,
// which are as long as the paths they come from: it holds a 128-bit hash of
// each key beside the item's number, and where the hashes match it computes
// the item's key again to compare the two, unless the caller sees at once
// that the item has the same name, written alike. So a hash decides only how
// fast an item is found, never whether it is.
class KeyIndex final {
public:
    // The hash of one key, in two independent halves.
    struct Hash {
        std::uint64_t first = 0;
        std::uint64_t second = 0;
        bool operator==(const Hash&) const = default;
    };
    // The key of an item, computed again.
    using KeyOf = std::function<std::string(std::size_t item)>;
    // Whether an item is the name looked for, written alike.
    using WrittenAlike = std::function<bool(std::size_t item)>;
    // Whether an item's key is the key looked for.
    using SameKey = std::function<bool(std::size_t item)>;

    explicit KeyIndex(KeyOf keyOf);

    static Hash hash(std::string_view key);
    // The hashes of the key's prefixes of the given lengths (ascending, none
    // past the key's end) in one pass over the key: hashes[i] is
    // hash(key.substr(0, lengths[i])). Replaces what hashes held.
    static void prefixHashes(std::string_view key, std::span<const std::size_t> lengths, std::vector<Hash>& hashes);

    // The item whose key is key, if one was added; hash, when given, is
    // hash(key).
    std::optional<std::size_t> find(std::string_view key, const WrittenAlike& writtenAlike = {}) const {
        return find(key, hash(key), writtenAlike);
    }
    std::optional<std::size_t> find(std::string_view key, Hash hash, const WrittenAlike& writtenAlike = {}) const;
    // The same for a caller that has the key's hash but makes the key only
    // where the hashes match: sameKey decides (and keyOf is not called).
    std::optional<std::size_t> findHashed(Hash hash, const SameKey& sameKey) const;
    void add(std::string_view key, std::size_t item) { add(hash(key), item); }
    void add(Hash hash, std::size_t item);

private:
    static constexpr std::size_t empty = static_cast<std::size_t>(-1);
    struct Slot {
        Hash hash;
        std::size_t item = empty;
    };
    void grow();

    KeyOf keyOf_;
    // Open addressing with linear probing; a power-of-two size, at most half
    // full.
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

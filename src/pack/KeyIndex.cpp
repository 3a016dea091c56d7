/*
 * Hashes name keys and keeps a growing table from those hashes to item numbers. Whole keys and
 * prefixes go through the same lanes, so the hash of a folder prefix finds an item added under
 * that whole key. Adding and finding both start at the slot given by the low bits of the hash's
 * first half and step forward, wrapping round, until a free slot. Items are not removed, so a free
 * slot ends a search.
 */
#include "pack/KeyIndex.h"

#include <cstring>
#include <utility>

namespace {

constexpr std::uint64_t k1 = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t k2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t k3 = 0x165667B19E3779F9ull;

// r must lie between 1 and 63: at 0 the right shift would be by 64, which is undefined.
constexpr std::uint64_t rotl(std::uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }

// The final avalanche of MurmurHash3's 64-bit form.
constexpr std::uint64_t mix(std::uint64_t v) {
    v ^= v >> 33;
    v *= 0xFF51AFD7ED558CCDull;
    v ^= v >> 33;
    v *= 0xC4CEB9FE1A85EC53ull;
    v ^= v >> 33;
    return v;
}

// Two lanes over the key's 8-byte words, each word taken by both; a prefix's
// hash is the state after its whole words, finished with its last bytes and
// its length, so every prefix of a key is hashed in the one pass.
struct Lanes {
    std::uint64_t a = k3;
    std::uint64_t b = k1 ^ k2;

    void take(std::uint64_t w) {
        a = rotl((a ^ w) * k1, 31);
        b = rotl((b + w) * k2, 27) + k3;
    }

    KeyIndex::Hash finish(const char* tail, std::size_t tailBytes, std::size_t length) const {
        std::uint64_t w = 0;
        // Unused bytes of w stay zero, so a tail of zero bytes gives the same word as no tail; the
        // length mixed in below separates them.
        if (tailBytes > 0) std::memcpy(&w, tail, tailBytes);
        Lanes last = *this;
        last.take(w);
        return {mix(last.a ^ length), mix(last.b + length * k3)};
    }
};

std::uint64_t word(const char* at) {
    std::uint64_t w = 0;
    std::memcpy(&w, at, sizeof w);
    return w;
}

}  // namespace

KeyIndex::KeyIndex(KeyOf keyOf) : keyOf_(std::move(keyOf)) {}

KeyIndex::Hash KeyIndex::hash(std::string_view key) {
    Lanes lanes;
    const std::size_t whole = key.size() / 8 * 8;
    for (std::size_t at = 0; at < whole; at += 8) lanes.take(word(key.data() + at));
    return lanes.finish(key.data() + whole, key.size() - whole, key.size());
}

void KeyIndex::prefixHashes(std::string_view key, std::span<const std::size_t> lengths, std::vector<Hash>& hashes) {
    hashes.clear();
    Lanes lanes;
    std::size_t at = 0;
    for (std::size_t length : lengths) {
        const std::size_t whole = length / 8 * 8;
        // For lengths 3, 10 and 20 this takes 0, 1 and 1 more words. A descending length would be
        // finished with words beyond its end.
        for (; at < whole; at += 8) lanes.take(word(key.data() + at));
        hashes.push_back(lanes.finish(key.data() + whole, length - whole, length));
    }
}

std::optional<std::size_t> KeyIndex::find(std::string_view key, Hash hash, const WrittenAlike& writtenAlike) const {
    return findHashed(hash, [&](std::size_t item) {
        return (writtenAlike && writtenAlike(item)) || keyOf_(item) == key;
    });
}

std::optional<std::size_t> KeyIndex::findHashed(Hash hash, const SameKey& sameKey) const {
    if (slots_.empty()) return std::nullopt;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash.first & mask; slots_[at].item != empty; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.hash == hash && sameKey(slot.item)) return slot.item;
    }
    return std::nullopt;
}

void KeyIndex::add(Hash hash, std::size_t item) {
    // With 16 slots the eighth item still fits (8 * 2 = 16) and the ninth doubles the table. The
    // free half ends the probe loops.
    if ((count_ + 1) * 2 > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash.first & mask;
    while (slots_[at].item != empty) at = (at + 1) & mask;
    slots_[at] = {hash, item};
    count_ += 1;
}

void KeyIndex::grow() {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots_.empty() ? 16 : slots_.size() * 2));
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.item == empty) continue;
        // The wider mask can move an item, so its place is worked out again from the stored hash,
        // without calling keyOf_.
        std::size_t at = slot.hash.first & mask;
        while (slots_[at].item != empty) at = (at + 1) & mask;
        slots_[at] = slot;
    }
}

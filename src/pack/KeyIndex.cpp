#include "pack/KeyIndex.h"

#include <cstdint>
#include <string_view>
#include <utility>

namespace {

std::size_t fnv1a(std::string_view text) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    return static_cast<std::size_t>(h);
}

std::size_t firstHash(const std::string& key) { return std::hash<std::string>{}(key); }

}  // namespace

KeyIndex::KeyIndex(KeyOf keyOf) : keyOf_(std::move(keyOf)) {}

std::optional<std::size_t> KeyIndex::find(const std::string& key, const WrittenAlike& writtenAlike) const {
    const std::size_t second = fnv1a(key);
    const auto [first, last] = items_.equal_range(firstHash(key));
    for (auto it = first; it != last; ++it) {
        if (it->second.second != second) continue;
        if ((writtenAlike && writtenAlike(it->second.item)) || keyOf_(it->second.item) == key) return it->second.item;
    }
    return std::nullopt;
}

void KeyIndex::add(const std::string& key, std::size_t item) { items_.emplace(firstHash(key), Entry{fnv1a(key), item}); }

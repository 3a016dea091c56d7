/*
 * Builds property lists in memory whose nesting or sharing is far cheaper to write than to expand.
 * The XML form is plain text, while both binary builders write a header, then the objects, then a
 * table of object offsets and a 32-byte trailer. Each object's offset is noted just before its
 * bytes are added, so the order of writing is the object numbering that the references rely on.
 * Nothing is kept between calls.
 */
#include "support/NestedPlists.h"

#include <cstdint>
#include <vector>

namespace test {

std::string repeated(const std::string& part, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += part;
    return out;
}

std::string nestedXML(std::size_t levels, const std::string& leaf) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    for (std::size_t i = 0; i < levels; ++i) text += "<array>";
    text += leaf;
    for (std::size_t i = 0; i < levels; ++i) text += "</array>";
    return text + "</plist>\n";
}

namespace {

// Writes the low `size` bytes of v, highest first: 0x0102 in two bytes is 01 02. Bits above that
// width are dropped.
void bigEndian(std::string& out, std::uint64_t v, std::size_t size) {
    for (std::size_t i = size; i > 0; --i) out += static_cast<char>((v >> (8 * (i - 1))) & 0xFF);
}

// An object's marker with its count, the count in an integer object after
// it when it does not fit in four bits.
void marker(std::string& out, unsigned kind, std::uint64_t count) {
    // The low four bits hold counts up to 14, as 15 there announces a separate count. Three array
    // references give A3; twenty give AF, then 13 for an eight-byte integer, then the count.
    if (count < 15) {
        out += static_cast<char>(kind << 4 | count);
        return;
    }
    out += static_cast<char>(kind << 4 | 0x0F);
    out += static_cast<char>(0x13);
    bigEndian(out, count, 8);
}

}  // namespace

std::string sharedBinary(const std::string& contents, const std::vector<std::size_t>& widths, unsigned kind,
                         const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    // With entries: the dictionary, then its keys and values, then the
    // arrays.
    const std::size_t first = entries.empty() ? 0 : 2 + 2 * entries.size();
    if (!entries.empty()) {
        offsets.push_back(out.size());
        marker(out, 0xD, entries.size() + 1);
        // One more key than there are entries, for "shared", which comes last. Its value is the
        // reference to `first`, written after the other value references.
        for (std::size_t i = 0; i <= entries.size(); ++i) bigEndian(out, 1 + i, 2);  // keys
        for (std::size_t i = 0; i < entries.size(); ++i) bigEndian(out, 2 + entries.size() + i, 2);
        bigEndian(out, first, 2);
        for (const auto& [key, value] : entries) {
            (void)value;
            offsets.push_back(out.size());
            marker(out, 0x5, key.size());
            out += key;
        }
        offsets.push_back(out.size());
        marker(out, 0x5, 6);
        out += "shared";
        for (const auto& [key, value] : entries) {
            (void)key;
            offsets.push_back(out.size());
            marker(out, 0x5, value.size());
            out += value;
        }
    }
    for (std::size_t i = 0; i < widths.size(); ++i) {
        offsets.push_back(out.size());
        marker(out, 0xA, widths[i]);
        // The last array's references reach the leaf, which is written right after the arrays.
        // With no widths, `first` is the leaf itself.
        for (std::size_t k = 0; k < widths[i]; ++k) bigEndian(out, first + i + 1, 2);
    }
    offsets.push_back(out.size());
    // UTF-16 text is counted in two-byte units, not in bytes.
    marker(out, kind, kind == 0x6 ? contents.size() / 2 : contents.size());
    out += contents;
    const std::uint64_t table = out.size();
    for (const std::uint64_t offset : offsets) bigEndian(out, offset, 8);
    out += std::string(6, '\0');
    out += static_cast<char>(8);  // offset size
    out += static_cast<char>(2);  // reference size
    bigEndian(out, offsets.size(), 8);
    bigEndian(out, 0, 8);  // the root
    bigEndian(out, table, 8);
    return out;
}

std::string nestedBinary(std::size_t levels, std::size_t width, bool cycle) {
    const std::size_t refSize = levels < 256 ? 1 : levels < 65536 ? 2 : 4;
    auto bigEndian = [](std::string& out, std::uint64_t v, std::size_t size) {
        for (std::size_t i = size; i > 0; --i) out += static_cast<char>((v >> (8 * (i - 1))) & 0xFF);
    };
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (std::size_t i = 0; i < levels; ++i) {
        offsets.push_back(out.size());
        const bool last = i + 1 == levels;
        const std::size_t count = last && !cycle ? 0 : width;
        // The count goes straight into the marker, so width must stay below 15. Three levels of
        // width 2 give A2 01 01, A2 02 02 and A0.
        out += static_cast<char>(0xA0 | count);
        for (std::size_t k = 0; k < count; ++k) bigEndian(out, last ? 0 : i + 1, refSize);
    }
    const std::uint64_t table = out.size();
    for (const std::uint64_t offset : offsets) bigEndian(out, offset, 4);
    out += std::string(6, '\0');
    out += static_cast<char>(4);  // offset size
    out += static_cast<char>(refSize);
    bigEndian(out, levels, 8);
    bigEndian(out, 0, 8);  // the root
    bigEndian(out, table, 8);
    return out;
}

}  // namespace test

/*
 * Builds property lists of any depth by appending text or bytes, with no plist library, so that
 * depth, shared references and cycles can be chosen freely.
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

std::string nestedBinary(std::size_t levels, std::size_t width, bool cycle) {
    // Bytes per object number: 300 levels need 2.
    const std::size_t refSize = levels < 256 ? 1 : levels < 65536 ? 2 : 4;
    auto bigEndian = [](std::string& out, std::uint64_t v, std::size_t size) {
        for (std::size_t i = size; i > 0; --i) out += static_cast<char>((v >> (8 * (i - 1))) & 0xFF);
    };
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (std::size_t i = 0; i < levels; ++i) {
        offsets.push_back(out.size());
        const bool last = i + 1 == levels;
        // The count sits in the low four bits of the marker, where 15 means that a longer count
        // follows, so width may be at most 14.
        const std::size_t count = last && !cycle ? 0 : width;
        out += static_cast<char>(0xA0 | count);
        for (std::size_t k = 0; k < count; ++k) bigEndian(out, last ? 0 : i + 1, refSize);
    }
    const std::uint64_t table = out.size();
    for (const std::uint64_t offset : offsets) bigEndian(out, offset, 4);
    // These six bytes, the two sizes and three 8-byte numbers make the 32-byte trailer that
    // readers look for at the end.
    out += std::string(6, '\0');
    out += static_cast<char>(4);  // offset size
    out += static_cast<char>(refSize);
    bigEndian(out, levels, 8);
    bigEndian(out, 0, 8);  // the root
    bigEndian(out, table, 8);
    return out;
}

}  // namespace test

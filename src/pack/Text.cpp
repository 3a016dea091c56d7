/*
 * Checks and repairs UTF-8 through one shared walk, whose callback decides after each sequence
 * whether to go on, and joins path parts with slashes.
 */
#include "pack/Text.h"

#include <cstdint>

#include <unicode/utf8.h>

namespace PackText {
namespace {

// Calls f(begin, end, ok) for each scalar or ill-formed sequence in order.
template <class F>
void forEachSequence(std::string_view text, F&& f) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto n = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < n) {
        const std::int32_t begin = i;
        UChar32 c = 0;
        // U8_NEXT moves i past at least one byte, so the loop ends, and sets c negative for an
        // ill-formed sequence.
        U8_NEXT(s, i, n, c);
        if (!f(static_cast<std::size_t>(begin), static_cast<std::size_t>(i), c >= 0)) return;
    }
}

}  // namespace

bool isUTF8(std::string_view bytes) {
    bool ok = true;
    // The assignment's value is also the answer to the walk, so the first bad sequence stops it;
    // empty input stays true.
    forEachSequence(bytes, [&](std::size_t, std::size_t, bool good) { return ok = good; });
    return ok;
}

std::string replacingInvalidUTF8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    forEachSequence(bytes, [&](std::size_t begin, std::size_t end, bool good) {
        if (good)
            text.append(bytes.substr(begin, end - begin));
        else
            text += "\xEF\xBF\xBD";
        return true;
    });
    return text;
}

std::string joined(std::span<const std::string> parts) {
    // Counts one slash per part, one more than needed: "a" and "bc" reserve 5 bytes for the 4 of
    // "a/bc".
    std::size_t bytes = parts.size();
    for (const std::string& part : parts) bytes += part.size();
    std::string text;
    text.reserve(bytes);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) text += '/';
        text += parts[i];
    }
    return text;
}

}  // namespace PackText

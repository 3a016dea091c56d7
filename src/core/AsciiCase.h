#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Appends text to out with its ASCII letters in lower case; every other
// byte, UTF-8 sequences included, stays as it is. Eight bytes at a time:
// the pack rules run it over every path of an analysis.
inline void appendLowerASCII(std::string& out, std::string_view text) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t high = ones * 0x80;
    const std::size_t at = out.size();
    out.resize(at + text.size());
    char* to = out.data() + at;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w = 0;
        std::memcpy(&w, text.data() + i, sizeof w);
        // With each byte's top bit cleared no sum carries into the next byte:
        // a sum's top bit is set in atLeastA from 'A' on and in pastZ past 'Z'.
        // Bytes from 0x80 on (~w) are never letters.
        const std::uint64_t low = w & ~high;
        const std::uint64_t atLeastA = low + ones * (0x80 - 'A');
        const std::uint64_t pastZ = low + ones * (0x80 - 'Z' - 1);
        const std::uint64_t upper = atLeastA & ~pastZ & ~w & high;
        const std::uint64_t lowered = w | (upper >> 2);
        std::memcpy(to + i, &lowered, sizeof lowered);
    }
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        to[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
}

// The text with its ASCII letters in lower case, as appendLowerASCII.
inline std::string lowerASCII(std::string_view text) {
    std::string out;
    appendLowerASCII(out, text);
    return out;
}

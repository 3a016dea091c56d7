#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// The byte forms that the archive guards read in every format they walk:
// fixed-size numbers and the signatures at the start of a file.
namespace ArchiveBytes {

// The unsigned number in the `size` bytes (at most 8) at p, least
// significant byte first, as ZIP and 7z store their fields.
inline std::uint64_t littleEndian(const unsigned char* p, std::size_t size) {
    std::uint64_t v = 0;
    for (std::size_t i = size; i > 0; --i) v = v << 8 | p[i - 1];
    return v;
}

// Whether the `length` bytes at p begin with `bytes`.
inline bool startsWith(const unsigned char* p, std::size_t length, std::string_view bytes) {
    return length >= bytes.size() && std::memcmp(p, bytes.data(), bytes.size()) == 0;
}

// Whether a file whose first `length` bytes are head begins as a program
// ("MZ" or an ELF header), as a self-extracting archive does.
inline bool isProgram(const unsigned char* head, std::size_t length) {
    return startsWith(head, length, "MZ") || startsWith(head, length, "\x7F" "ELF");
}

}  // namespace ArchiveBytes

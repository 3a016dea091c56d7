#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The header of a 7z, walked before libarchive reads it, the way libarchive
// reads it. libarchive trusts the counts inside a 7z header (up to 100
// million folders or streams) and fills a record for each, so a header of a
// few kilobytes, packed, makes it take gigabytes before any entry is read.
//
// The walk takes the same bytes in the same order as libarchive's reader:
// the start header where libarchive finds it (at the start of the file, or
// behind a self-extractor's program), the header stored or packed, numbers,
// coder ids (read as numbers: 00 21 is LZMA2) and coder flags as libarchive
// reads them, any number of pack streams, and the checksums libarchive
// checks. A header that declares more pack streams, folders, unpacked
// streams or files than a pack of the entry limit can hold is refused with
// the entry limit's error ("too_many_entries"). A header the walk cannot
// follow is refused, never handed on: "encrypted" when it is encrypted,
// "damaged" otherwise, among them a start header whose checksum is wrong
// and a header packed otherwise than with LZMA, LZMA2 or not at all (the
// only ways 7-Zip, p7zip and libarchive's own writer pack a header).
//
// Memory: the header is read and unpacked through buffers of 64 KiB and
// walked as it comes; no copy of it is kept. The LZMA decoder of a packed
// header may take at most decoderMemoryLimit; a header whose dictionary
// needs more is refused before the decoder is made.
namespace SevenZipHeader {

// The 7z signature that opens every start header.
inline constexpr std::string_view signature{"7z\xBC\xAF\x27\x1C", 6};

// The most memory the decoder of a packed header may take. libarchive's
// writer packs headers with an 8 MiB dictionary, 7-Zip with at most 1 MiB.
constexpr std::uint64_t decoderMemoryLimit = 24ull << 20;

// Where the start header of the 7z on fd lies, as libarchive finds it: at
// offset 0 when the file begins with the signature; in a file that begins
// as a program ("MZ" or an ELF header), at the first signature between
// 0x27000 and 0x60000 whose start-header checksum holds. Nothing when the
// file is no 7z to libarchive. head holds the file's first length bytes.
std::optional<std::int64_t> findStart(int fd, const unsigned char* head, std::size_t length, std::int64_t fileSize);

// Walks the header of the 7z whose start header lies at start in fd (a file
// of fileSize bytes). Returns when libarchive can read the header within
// the entry limit's needs; throws KelvaneError otherwise: "too_many_entries",
// "encrypted", "damaged" (also "Split (multi-part) archives are not
// supported." when the header lies beyond the end of the file).
void walk(int fd, std::int64_t fileSize, std::int64_t start);

}  // namespace SevenZipHeader

#pragma once

#include <cstdint>

// The counts a 7z header declares, checked before libarchive reads it.
// libarchive trusts the counts inside a 7z header (up to 100 million
// folders or streams) and fills a record for each, so a header of a few
// kilobytes, compressed, makes it take gigabytes before any entry is read.
// This walks the header (decoding it first when it is stored compressed
// with LZMA, LZMA2 or not at all) and refuses one that declares more pack
// streams, folders, unpacked streams or files than a pack of the entry limit
// can hold, with the entry limit's own error. A header it cannot walk
// (damaged, of another form, or compressed or encrypted otherwise) is left
// to libarchive, which reports it as it does today.
namespace SevenZipHeader {

// fd holds a 7z of fileSize bytes whose start header names a header of
// headerSize bytes at headerOffset after the 32-byte start header.
void refuseOverfull(int fd, std::int64_t fileSize, std::uint64_t headerOffset, std::uint64_t headerSize);

}  // namespace SevenZipHeader

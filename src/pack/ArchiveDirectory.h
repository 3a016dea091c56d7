#pragma once

#include <cstddef>
#include <cstdint>

#include "core/KelvaneError.h"

// The directory an archive keeps of its members, checked before libarchive
// opens the archive. libarchive reads a ZIP's whole central directory and a
// 7z's whole header when it opens them, keeping a record in memory for each
// member listed, however many there are and whatever the end record claims;
// the entry limit of the analysis only acts later, on the entries that
// libarchive then hands out (a directory that lists the same member a
// million times hands it out once). So a directory that lists more members
// than the limit allows, or that is larger than that many members can need,
// is refused here with the entry limit's own error.
namespace ArchiveDirectory {

// The most entries, folders included, that a pack may have.
constexpr std::int64_t maxEntries = 20000;

// The largest a ZIP central-directory record can be: 46 fixed bytes and a
// name, an extra field and a comment of at most 65,535 bytes each.
constexpr std::int64_t maxZipRecordBytes = 46 + 3 * 65535;

// The most header bytes a 7z of maxEntries entries can need: per entry a
// name of at most 1,024 UTF-16 units and its terminator (2,050 bytes), three
// times of 8 bytes, attributes, a checksum and sizes, and a folder of its
// own when the archive is not solid, well within 4,096 bytes.
constexpr std::int64_t max7zHeaderBytes = maxEntries * 4096;

// The entry limit's error: "too_many_entries".
KelvaneError tooManyEntries();

// Throws KelvaneError("too_many_entries") when the archive on fd (of
// fileSize bytes, whose first bytes are head) is a ZIP whose central
// directory lists, or declares, more than maxEntries records, or declares a
// size beyond maxEntries records of the largest kind; or a 7z whose header
// is larger than max7zHeaderBytes or declares more records than maxEntries
// entries can need (see SevenZipHeader.h). Anything else, damaged or not, is left to
// libarchive.
void refuseOversized(int fd, const unsigned char* head, std::size_t length, std::int64_t fileSize);

}  // namespace ArchiveDirectory

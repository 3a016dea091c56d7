#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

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

// The error of a pack that is one part of a split (multi-part) archive:
// "damaged", "Split (multi-part) archives are not supported.".
KelvaneError splitArchive();

// The error of a pack whose entries or header are encrypted: "encrypted",
// "Encrypted (password-protected) packs are not supported.".
KelvaneError encryptedPack();

// The one format a pack is read in. libarchive, offered several readers,
// lets each bid on the file and reads it with the highest bidder; a guard
// that walked the file in one format is then bypassed by a file that
// another reader bids more for. So the reader offers libarchive only the
// format identified here, the one the guard walks.
enum class Format { zip, sevenZip, rar, rar5 };

struct Identified {
    Format format = Format::zip;
    // Where a 7z's start header lies (behind a self-extractor's program, or 0).
    std::int64_t start = 0;
    // The entries are decoded as one stream, so that passing over one means
    // decoding it: a RAR 4 whose main header (the block after the signature)
    // has the solid flag 0x0008, a RAR 5 whose main header (the header after
    // the signature) has the archive flag 0x0004, and every 7z, whose folders
    // are solid by default (the flag is not looked for inside). A RAR whose
    // first block is not a main header is not solid here.
    bool solid = false;
};

// The format of the file on fd (of fileSize bytes, whose first length
// bytes are head), as libarchive's readers would take it, in their order
// of precedence: a 7z (at the start, or behind a self-extractor's
// program where libarchive finds one); a RAR or (when withRar5) RAR 5
// archive at the start; a ZIP (beginning with a record's signature, or with
// an end record within the last 64 KiB); a RAR behind a self-extractor's
// program. Nothing for anything else.
std::optional<Identified> identify(int fd, const unsigned char* head, std::size_t length, std::int64_t fileSize,
                                   bool withRar5);

// "zip", "7z", "rar" or "rar5".
std::string formatName(Format format);

// The pack on fd is of fileSize bytes, whose first length bytes are head.
// Throws splitArchive() first when the pack is a ZIP that is one part of a
// split (spanned) archive: it begins with the spanning signature 50 4B 07
// 08, or its end record (the one libarchive takes, the same whose directory
// is walked below) names a disk other than the first, for itself or for the
// start of the central directory; such parts get various "damaged" answers
// from libarchive. Throws KelvaneError("too_many_entries") when the pack is
// a ZIP whose central directory lists, or declares, more than maxEntries
// records, or declares a size beyond maxEntries records of the largest
// kind; or a 7z whose header is larger than max7zHeaderBytes or declares
// more records than maxEntries entries can need. A 7z header that cannot be walked is
// refused as well (see SevenZipHeader.h). A ZIP directory that cannot be
// read is left to libarchive, which then reads no more of it than this did.
void refuseOversized(int fd, const Identified& pack, const unsigned char* head, std::size_t length,
                     std::int64_t fileSize);

}  // namespace ArchiveDirectory

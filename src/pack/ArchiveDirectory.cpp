#include "pack/ArchiveDirectory.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/KelvaneError.h"
#include "pack/ArchiveBytes.h"
#include "pack/SevenZipHeader.h"
#include "platform/FileOps.h"

namespace ArchiveDirectory {

KelvaneError tooManyEntries() {
    return KelvaneError("too_many_entries",
                        "The pack has more than " + std::to_string(maxEntries) + " files and folders.");
}

KelvaneError splitArchive() { return KelvaneError("damaged", "Split (multi-part) archives are not supported."); }

KelvaneError encryptedPack() {
    return KelvaneError("encrypted", "Encrypted (password-protected) packs are not supported.");
}

namespace {

using ArchiveBytes::isProgram;
using ArchiveBytes::littleEndian;
using ArchiveBytes::startsWith;

constexpr std::string_view rarSignature("Rar!\x1A\x07\x00", 7);
constexpr std::string_view rar5Signature("Rar!\x1A\x07\x01\x00", 8);
// The signature that opens every part of a split (spanned) ZIP.
constexpr std::string_view zipSpanningSignature("PK\x07\x08", 4);

bool isSignature(const unsigned char* p, unsigned char third, unsigned char fourth) {
    return p[0] == 'P' && p[1] == 'K' && p[2] == third && p[3] == fourth;
}

// Reads a file at given offsets through one window of 131,072 bytes (room
// for an end record behind the longest comment), so that a walk over many
// small records costs one read per window, not one per record.
class Window {
public:
    Window(int fd, std::int64_t fileSize) : fd_(fd), fileSize_(fileSize), bytes_(windowBytes) {}

    // The n bytes (n at most the window's size) at offset, or nullptr when they do not
    // lie wholly in the file or cannot be read.
    const unsigned char* at(std::int64_t offset, std::size_t n) {
        if (offset < 0 || n > windowBytes || offset > fileSize_ - static_cast<std::int64_t>(n)) return nullptr;
        if (offset < start_ || offset + static_cast<std::int64_t>(n) > start_ + static_cast<std::int64_t>(held_))
            if (!fill(offset, n)) return nullptr;
        return bytes_.data() + (offset - start_);
    }

    // The offset of the first "PK\1\2", "PK\5\6" or "PK\6\6" at or after
    // offset, as libarchive looks for the central directory's start.
    std::optional<std::int64_t> findRecordOrEnd(std::int64_t offset) {
        for (std::int64_t at = offset; at <= fileSize_ - 4;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(windowBytes, fileSize_ - at));
            const unsigned char* p = this->at(at, n);
            if (!p) return std::nullopt;
            for (std::size_t i = 0; i + 4 <= n; ++i)
                if (isSignature(p + i, 1, 2) || isSignature(p + i, 5, 6) || isSignature(p + i, 6, 6))
                    return at + static_cast<std::int64_t>(i);
            at += static_cast<std::int64_t>(n) - 3;
            if (n < 4) break;
        }
        return std::nullopt;
    }

private:
    static constexpr std::size_t windowBytes = 131072;

    bool fill(std::int64_t offset, std::size_t n) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(windowBytes, fileSize_ - offset));
        start_ = offset;
        held_ = FileOps::readAt(fd_, bytes_.data(), want, offset).value_or(0);
        return held_ >= n;
    }

    int fd_;
    std::int64_t fileSize_;
    std::vector<unsigned char> bytes_;
    std::int64_t start_ = 0;
    std::size_t held_ = 0;
};

// What a ZIP's end record, and its ZIP64 end record when it has one,
// declare about the central directory.
struct ZipEnd {
    // Where the end record (or the ZIP64 end record) lies.
    std::int64_t at = 0;
    std::uint64_t entries = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    // The disk the end record is on and the disk where the central
    // directory starts: 0 unless the archive spans several files (the
    // ZIP64 end record's are not read).
    std::uint64_t disk = 0;
    std::uint64_t directoryDisk = 0;
};

// The end record libarchive takes: the last "PK\5\6" that leaves room for
// the record's 22 bytes after it, whatever the comment length it states.
// libarchive looks in the last 16 KiB; this looks in the last 22 + 65,535
// bytes (a record behind the longest comment), which hold those, so the
// record found is the one libarchive takes whenever it finds one.
std::optional<ZipEnd> zipEndRecord(Window& file, std::int64_t fileSize) {
    constexpr std::int64_t record = 22;
    if (fileSize < record) return std::nullopt;
    const std::int64_t first = std::max<std::int64_t>(0, fileSize - record - 65535);
    const unsigned char* tail = file.at(first, static_cast<std::size_t>(fileSize - first));
    if (!tail) return std::nullopt;
    for (std::int64_t at = fileSize - record; at >= first; --at) {
        const unsigned char* p = tail + (at - first);
        if (isSignature(p, 5, 6))
            return ZipEnd{.at = at,
                          .entries = littleEndian(p + 10, 2),
                          .size = littleEndian(p + 12, 4),
                          .offset = littleEndian(p + 16, 4),
                          .disk = littleEndian(p + 4, 2),
                          .directoryDisk = littleEndian(p + 6, 2)};
    }
    return std::nullopt;
}

// The ZIP64 end record that the locator just before the end record points
// to. libarchive follows the locator without looking for the record's
// signature, so neither does this.
std::optional<ZipEnd> zip64EndRecord(Window& file, const ZipEnd& end) {
    const unsigned char* locator = file.at(end.at - 20, 20);
    if (!locator || !isSignature(locator, 6, 7)) return std::nullopt;
    const auto at = static_cast<std::int64_t>(std::min<std::uint64_t>(littleEndian(locator + 8, 8), INT64_MAX));
    const unsigned char* p = file.at(at, 56);
    if (!p) return std::nullopt;
    return ZipEnd{at, littleEndian(p + 32, 8), littleEndian(p + 40, 8), littleEndian(p + 48, 8)};
}

// The number of central-directory records libarchive reads from start:
// from the first record or end signature at or after start, one record
// after the other until an end record, anything that is not a record, or
// the end of the file. Counts no further than limit + 1.
std::int64_t zipRecordsFrom(Window& file, std::int64_t start, std::int64_t limit) {
    const std::optional<std::int64_t> first = file.findRecordOrEnd(start);
    if (!first) return 0;
    std::int64_t records = 0;
    for (std::int64_t at = *first; records <= limit;) {
        const unsigned char* p = file.at(at, 46);
        if (!p || !isSignature(p, 1, 2)) break;
        records += 1;
        at += 46 + static_cast<std::int64_t>(littleEndian(p + 28, 2) + littleEndian(p + 30, 2) + littleEndian(p + 32, 2));
    }
    return records;
}

// Where libarchive may begin to read the central directory: at the offset
// the end record gives, or (in later versions, for packs with bytes put in
// front) as far before the end record as the directory's stated size.
std::vector<std::int64_t> zipDirectoryStarts(const ZipEnd& end) {
    std::vector<std::int64_t> starts;
    auto add = [&](std::uint64_t start) {
        if (start > static_cast<std::uint64_t>(end.at)) return;
        const auto offset = static_cast<std::int64_t>(start);
        if (std::find(starts.begin(), starts.end(), offset) == starts.end()) starts.push_back(offset);
    };
    add(end.offset);
    if (end.size <= static_cast<std::uint64_t>(end.at)) add(static_cast<std::uint64_t>(end.at) - end.size);
    return starts;
}

// The 16-bit and 32-bit fields of the end record read all ones when the
// ZIP64 end record holds the value.
ZipEnd declaredDirectory(const ZipEnd& end, const std::optional<ZipEnd>& end64) {
    if (!end64) return end;
    ZipEnd declared = end;
    if (end.entries == 0xFFFF) declared.entries = end64->entries;
    if (end.size == 0xFFFFFFFF) declared.size = end64->size;
    if (end.offset == 0xFFFFFFFF) declared.offset = end64->offset;
    return declared;
}

void refuseOversizedZip(int fd, const unsigned char* head, std::size_t length, std::int64_t fileSize) {
    if (startsWith(head, length, zipSpanningSignature)) throw splitArchive();
    Window file(fd, fileSize);
    const std::optional<ZipEnd> end = zipEndRecord(file, fileSize);
    if (!end) return;
    if (end->disk != 0 || end->directoryDisk != 0) throw splitArchive();
    const std::optional<ZipEnd> end64 = zip64EndRecord(file, *end);
    const ZipEnd declared = declaredDirectory(*end, end64);
    if (declared.entries > static_cast<std::uint64_t>(maxEntries)) throw tooManyEntries();
    if (declared.size > static_cast<std::uint64_t>(maxEntries * maxZipRecordBytes)) throw tooManyEntries();

    std::vector<std::int64_t> starts = zipDirectoryStarts(*end);
    if (end64)
        for (std::int64_t start : zipDirectoryStarts(*end64))
            if (std::find(starts.begin(), starts.end(), start) == starts.end()) starts.push_back(start);
    for (std::int64_t start : starts)
        if (zipRecordsFrom(file, start, maxEntries) > maxEntries) throw tooManyEntries();
}

// A ZIP to libarchive's readers: one that begins with a record's signature
// (read as a stream), or one with an end record (read from its directory).
bool isZip(int fd, const unsigned char* head, std::size_t length, std::int64_t fileSize) {
    static constexpr std::string_view streamStarts[] = {"PK\1\2", "PK\3\4", "PK\5\6", "PK\6\6", zipSpanningSignature, "PK00"};
    for (std::string_view start : streamStarts)
        if (startsWith(head, length, start)) return true;
    Window file(fd, fileSize);
    return zipEndRecord(file, fileSize).has_value();
}

// The RAR 4 main header's solid flag, from the `length` bytes at p that
// begin with the signature: the block after it is the main header (type
// 0x73) with the flag 0x0008 among its flags. Its crc (2 bytes) comes first,
// then the type and the 16-bit flags.
bool rar4Solid(const unsigned char* p, std::size_t length) {
    const std::size_t block = rarSignature.size();
    if (length < block + 5 || p[block + 2] != 0x73) return false;
    return (littleEndian(p + block + 3, 2) & 0x0008) != 0;
}

// A RAR 5 variable-length number at p[at], 7 bits a byte, low bits first,
// each byte but the last with its top bit set; nothing when it runs past
// `length` or beyond 64 bits.
std::optional<std::uint64_t> rar5Number(const unsigned char* p, std::size_t length, std::size_t& at) {
    std::uint64_t value = 0;
    for (unsigned shift = 0; shift < 64 && at < length; shift += 7) {
        const unsigned char byte = p[at++];
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) return value;
    }
    return std::nullopt;
}

// The RAR 5 main header's solid flag, from the `length` bytes at p that
// begin with the signature: after it a crc (4 bytes), the header's size,
// its type (1, the main header), its header flags, the extra area's size
// (header flag 0x0001) and the data area's size (0x0002) when present, and
// then the archive flags, of which 0x0004 is the solid flag.
bool rar5Solid(const unsigned char* p, std::size_t length) {
    std::size_t at = rar5Signature.size() + 4;
    if (!rar5Number(p, length, at)) return false;
    const auto type = rar5Number(p, length, at);
    if (type != 1u) return false;
    const auto headerFlags = rar5Number(p, length, at);
    if (!headerFlags) return false;
    if ((*headerFlags & 0x0001) && !rar5Number(p, length, at)) return false;
    if ((*headerFlags & 0x0002) && !rar5Number(p, length, at)) return false;
    const auto archiveFlags = rar5Number(p, length, at);
    return archiveFlags && (*archiveFlags & 0x0004) != 0;
}

// A RAR behind a self-extractor's program, as libarchive looks for it: its
// signature at a multiple of 16 bytes from 64 KiB up to 128 KiB. Solid as
// its main header says, read through the same window.
std::optional<Identified> rarAfterProgram(int fd, std::int64_t fileSize) {
    constexpr std::int64_t first = 0x10000, last = 0x20000;
    if (fileSize <= first) return std::nullopt;
    Window file(fd, fileSize);
    const std::size_t n = static_cast<std::size_t>(std::min(last, fileSize) - first);
    const unsigned char* p = file.at(first, n);
    if (!p) return std::nullopt;
    for (std::size_t at = 0; at + 7 < n; at += 16) {
        if (!startsWith(p + at, n - at, rarSignature)) continue;
        // The signature, then the main header's crc, type and flags.
        constexpr std::size_t mainHeaderEnd = 12;
        const unsigned char* found = file.at(first + static_cast<std::int64_t>(at), mainHeaderEnd);
        return Identified{Format::rar, 0, found && rar4Solid(found, mainHeaderEnd)};
    }
    return std::nullopt;
}

}  // namespace

std::optional<Identified> identify(int fd, const unsigned char* head, std::size_t length, std::int64_t fileSize,
                                   bool withRar5) {
    if (auto start = SevenZipHeader::findStart(fd, head, length, fileSize))
        return Identified{Format::sevenZip, *start, true};
    if (startsWith(head, length, rarSignature)) return Identified{Format::rar, 0, rar4Solid(head, length)};
    if (startsWith(head, length, rar5Signature))
        return withRar5 ? std::optional<Identified>(Identified{Format::rar5, 0, rar5Solid(head, length)}) : std::nullopt;
    if (isZip(fd, head, length, fileSize)) return Identified{Format::zip};
    if (isProgram(head, length)) return rarAfterProgram(fd, fileSize);
    return std::nullopt;
}

std::string formatName(Format format) {
    switch (format) {
        case Format::zip: return "zip";
        case Format::sevenZip: return "7z";
        case Format::rar: return "rar";
        case Format::rar5: return "rar5";
    }
    return "unknown";
}

void refuseOversized(int fd, const Identified& pack, const unsigned char* head, std::size_t length,
                     std::int64_t fileSize) {
    if (pack.format == Format::zip) refuseOversizedZip(fd, head, length, fileSize);
    if (pack.format == Format::sevenZip) SevenZipHeader::walk(fd, fileSize, pack.start);
}

}  // namespace ArchiveDirectory

/*
 * Writes song packs in several archive formats from one list of entries, and makes the charts,
 * music and images to put in them. ZIP and both RAR forms are assembled byte by byte, which lets a
 * header claim a size its data does not have; 7z goes through libarchive or the 7zz tool. In the
 * hand-made formats each header is built in a string and handed to an Output, whose running offset
 * the ZIP directory needs. Compressed runs of zeros are the one thing kept between calls, behind a
 * lock.
 */
#include "Packs.h"

#include "TestSupport.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <zlib.h>

#include <clocale>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace test {
namespace {

// ---------------------------------------------------------------- bytes

void le16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void le32(std::string& out, std::uint32_t v) {
    le16(out, v & 0xFFFF);
    le16(out, v >> 16);
}
void be32(std::string& out, std::uint32_t v) {
    out += static_cast<char>((v >> 24) & 0xFF);
    out += static_cast<char>((v >> 16) & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
    out += static_cast<char>(v & 0xFF);
}
// Seven bits a byte, lowest group first, with the high bit set while more follow: 300 becomes AC
// 02. The loop tests at its end so that zero still writes one byte.
void vint(std::string& out, std::uint64_t v) {
    do {
        unsigned char byte = v & 0x7F;
        v >>= 7;
        if (v) byte |= 0x80;
        out += static_cast<char>(byte);
    } while (v);
}

std::uint32_t crc(const std::string& bytes, std::uint32_t start = 0) {
    return static_cast<std::uint32_t>(
        crc32(start, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Owns the file and counts the bytes written to it. The destructor closes the file when an
// exception leaves a writer early. Pass it by reference: a copy would hold the same FILE.
class Output {
public:
    explicit Output(const std::filesystem::path& file) : f_(std::fopen(file.c_str(), "wb")) {
        if (!f_) throw std::runtime_error("cannot create " + file.string());
    }
    ~Output() {
        if (f_) std::fclose(f_);
    }
    void write(const std::string& bytes) {
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f_) != bytes.size())
            throw std::runtime_error("write failed");
        // Advanced only after a full write, so offset() is the position where the next block
        // starts.
        offset_ += bytes.size();
    }
    std::uint64_t offset() const { return offset_; }
    void close() {
        if (std::fclose(f_) != 0) throw std::runtime_error("close failed");
        f_ = nullptr;
    }

private:
    std::FILE* f_;
    std::uint64_t offset_ = 0;
};

// Type and permission bits as Unix keeps them, shared by all the writers here. A hard link falls
// to the default and is described as a regular file.
std::uint32_t modeOf(const PackEntry& entry) {
    switch (entry.kind) {
        case PackEntry::Kind::Directory: return S_IFDIR | 0755;
        case PackEntry::Kind::Symlink: return S_IFLNK | 0777;
        case PackEntry::Kind::CharDevice: return S_IFCHR | 0644;
        case PackEntry::Kind::Fifo: return S_IFIFO | 0644;
        default: return S_IFREG | 0644;
    }
}

// The bytes an entry stores (a link stores its target).
std::string payload(const PackEntry& entry) {
    if (entry.kind == PackEntry::Kind::Symlink) return entry.linkTarget;
    // Folders, devices, pipes and hard links carry no bytes of their own, whatever their data
    // field holds.
    if (entry.kind != PackEntry::Kind::File) return {};
    return entry.data;
}

// ---------------------------------------------------------------- ZIP

bool isUTF8(const std::string& text);

// A file's data ready for a ZIP: crc and size describe the bytes before compression, as the ZIP
// headers want them.
struct Member {
    std::string compressed;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
};

Member deflateBytes(const std::string& data) {
    Member member;
    member.size = data.size();
    member.crc = crc(data);
    z_stream z{};
    // Negative window bits give raw deflate without the zlib header and checksum, the form a ZIP
    // member holds.
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The buffer is at least deflateBound() long, so a single Z_FINISH call can take all the
    // input; total_out then gives the length to keep.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    member.compressed = std::move(out);
    return member;
}

// Raw deflate of `data`, ended with a full flush (the next bytes may start
// anew) or with the final block.
std::string deflateRaw(const std::string& data, bool final) {
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // A full flush ends on a byte boundary and forgets earlier data, so such pieces can be joined
    // by plain appending. Z_FINISH writes the block that ends the stream.
    deflate(&z, final ? Z_FINISH : Z_FULL_FLUSH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Deflated zero bytes, made once per size and shared (zip bombs repeat
// them). A fully flushed block of 1 MiB of zeros refers to nothing before
// it, so the stream is that block repeated, then the rest and the end.
const Member& deflateZeros(std::uint64_t count) {
    static std::mutex lock;
    // References to map elements stay valid as others are added, and nothing is erased, so the
    // returned reference may be used after the lock is released.
    static std::map<std::uint64_t, Member> made;
    std::lock_guard guard(lock);
    auto it = made.find(count);
    if (it != made.end()) return it->second;
    constexpr std::size_t mib = 1 << 20;
    static const std::string chunk(mib, '\0');
    static const std::string block = deflateRaw(chunk, false);
    const std::uint32_t chunkCRC = crc(chunk);
    Member member;
    member.size = count;
    // For 2.5 MiB this gives two whole blocks and a rest of 524288 zeros.
    const std::uint64_t whole = count / mib;
    const std::string rest(static_cast<std::size_t>(count % mib), '\0');
    member.compressed.reserve(static_cast<std::size_t>(whole) * block.size() + 1024);
    uLong sum = 0;
    for (std::uint64_t i = 0; i < whole; ++i) {
        member.compressed += block;
        // Works out the checksum of the joined data from the two checksums and the second length,
        // so the zeros need not be read again for every block.
        sum = crc32_combine(sum, chunkCRC, static_cast<z_off_t>(mib));
    }
    // Needed even when the rest is empty, since the repeated blocks never end the stream.
    member.compressed += deflateRaw(rest, true);
    sum = crc32_combine(sum, crc(rest), static_cast<z_off_t>(rest.size()));
    member.crc = static_cast<std::uint32_t>(sum);
    return made.emplace(count, std::move(member)).first->second;
}

}  // namespace

PackEntries operator+(PackEntries a, const PackEntries& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

PackEntry fileEntry(std::string path, std::string data) {
    PackEntry entry;
    entry.path = std::move(path);
    entry.data = std::move(data);
    return entry;
}

PackEntry folderEntry(std::string path) {
    PackEntry entry;
    entry.path = std::move(path);
    entry.kind = PackEntry::Kind::Directory;
    return entry;
}

PackEntry symlinkEntry(std::string path, std::string target) {
    PackEntry entry;
    entry.path = std::move(path);
    entry.kind = PackEntry::Kind::Symlink;
    entry.linkTarget = std::move(target);
    return entry;
}

// Writes a local header and the data for each entry, while the matching directory records gather
// in `central` to follow the last one. No ZIP64 records are made, so sizes and offsets must fit in
// 32 bits and the number of entries in 16.
void writeZip(const std::filesystem::path& file, const PackEntries& entries, ZipOptions options) {
    Output out(file);
    std::string central;
    // A DOS date holds the years since 1980, the month and the day: 40, 1, 1 is 1 January 2020. A
    // fixed date keeps the clock out of the archive.
    const std::uint32_t dosTime = 0, dosDate = (40u << 9) | (1u << 5) | 1u;
    for (const PackEntry& entry : entries) {
        Member stored;
        // Points at either the local member or the cached zeros, so that a large cached one is not
        // copied.
        const Member* member = &stored;
        bool deflated = false;
        if (entry.kind == PackEntry::Kind::File && entry.zeroBytes > 0) {
            member = &deflateZeros(entry.zeroBytes);
            deflated = true;
        } else {
            const std::string data = payload(entry);
            // An empty file is stored, because even an empty deflate stream takes up bytes.
            if (options.deflate && entry.kind == PackEntry::Kind::File && !data.empty()) {
                stored = deflateBytes(data);
                deflated = true;
            } else {
                stored.compressed = data;
                stored.crc = crc(data);
                stored.size = data.size();
            }
        }
        // Replaces only the size the headers state. The data, its checksum and the compressed size
        // stay real, so the two can disagree on purpose.
        const std::uint64_t size = entry.declaredSize.value_or(member->size);
        // 0x0800 marks the name as UTF-8, which plain ASCII also satisfies; a name that is not
        // valid UTF-8 goes out unmarked. 0x0008 says that checksum and sizes follow the data.
        const std::uint32_t flags = (isUTF8(entry.path) ? 0x0800u : 0u) | (options.streamOnly ? 0x0008u : 0u);
        const std::uint32_t method = deflated ? 8 : 0;
        // Taken before the local header is written, because the directory record must point at the
        // start of that header.
        const std::uint64_t offset = out.offset();

        std::string local;
        le32(local, 0x04034b50);
        le16(local, 20);
        le16(local, flags);
        le16(local, method);
        le16(local, dosTime);
        le16(local, dosDate);
        le32(local, options.streamOnly ? 0 : member->crc);
        le32(local, options.streamOnly ? 0 : static_cast<std::uint32_t>(member->compressed.size()));
        le32(local, options.streamOnly ? 0 : static_cast<std::uint32_t>(size));
        le16(local, static_cast<std::uint32_t>(entry.path.size()));
        le16(local, 0);
        local += entry.path;
        out.write(local);
        out.write(member->compressed);
        // Carries the values left as zero in the local header. A reader that goes front to back
        // learns them only here, after the data.
        if (options.streamOnly) {
            std::string descriptor;
            le32(descriptor, 0x08074b50);
            le32(descriptor, member->crc);
            le32(descriptor, static_cast<std::uint32_t>(member->compressed.size()));
            le32(descriptor, static_cast<std::uint32_t>(size));
            out.write(descriptor);
        }

        le32(central, 0x02014b50);
        // The 3 in the high byte names Unix as the host, which tells readers to look for a Unix
        // mode in the upper half of the external attributes written below.
        le16(central, (3u << 8) | 20u);
        le16(central, 20);
        le16(central, flags);
        le16(central, method);
        le16(central, dosTime);
        le16(central, dosDate);
        le32(central, member->crc);
        le32(central, static_cast<std::uint32_t>(member->compressed.size()));
        le32(central, static_cast<std::uint32_t>(size));
        le16(central, static_cast<std::uint32_t>(entry.path.size()));
        le16(central, 0);
        le16(central, 0);
        le16(central, 0);
        le16(central, 0);
        le32(central, modeOf(entry) << 16);
        le32(central, static_cast<std::uint32_t>(offset));
        central += entry.path;
    }
    // A streamed ZIP keeps its central directory (where a streaming reader
    // stops) but has no end record, so no reader can find the directory.
    const std::uint64_t centralOffset = out.offset();
    out.write(central);
    if (!options.streamOnly) {
        std::string end;
        le32(end, 0x06054b50);
        le16(end, 0);
        le16(end, 0);
        le16(end, static_cast<std::uint32_t>(entries.size()));
        le16(end, static_cast<std::uint32_t>(entries.size()));
        le32(end, static_cast<std::uint32_t>(central.size()));
        le32(end, static_cast<std::uint32_t>(centralOffset));
        le16(end, 0);
        out.write(end);
    }
    out.close();
}

// ---------------------------------------------------------------- 7z

void write7z(const std::filesystem::path& file, const PackEntries& entries) {
    struct archive* a = archive_write_new();
    archive_write_set_format_7zip(a);
    if (archive_write_open_filename(a, file.c_str()) != ARCHIVE_OK)
        throw std::runtime_error(std::string("7z: ") + archive_error_string(a));
    for (const PackEntry& entry : entries) {
        struct archive_entry* e = archive_entry_new();
        archive_entry_update_pathname_utf8(e, entry.path.c_str());
        const std::uint32_t mode = modeOf(entry);
        archive_entry_set_mode(e, mode);
        // A constant time, so the archive does not depend on when the test ran.
        archive_entry_set_mtime(e, 1600000000, 0);
        std::string data;
        if (entry.kind == PackEntry::Kind::Symlink) {
            archive_entry_update_symlink_utf8(e, entry.linkTarget.c_str());
        } else if (entry.kind == PackEntry::Kind::Hardlink) {
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_update_hardlink_utf8(e, entry.linkTarget.c_str());
        } else if (entry.kind == PackEntry::Kind::File) {
            data = entry.zeroBytes ? std::string(entry.zeroBytes, '\0') : entry.data;
            archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
        }
        // Results below ARCHIVE_WARN are real failures; a header taken with a mere warning goes
        // on.
        if (archive_write_header(a, e) < ARCHIVE_WARN)
            throw std::runtime_error(std::string("7z header: ") + archive_error_string(a));
        if (!data.empty() && archive_write_data(a, data.data(), data.size()) < 0)
            throw std::runtime_error(std::string("7z data: ") + archive_error_string(a));
        archive_entry_free(e);
    }
    // The 7z format puts its file table at the end, so errors in writing it come up only on
    // closing.
    if (archive_write_close(a) != ARCHIVE_OK) throw std::runtime_error(std::string("7z close: ") + archive_error_string(a));
    archive_write_free(a);
}

// ---------------------------------------------------------------- RAR 4

namespace {

bool isASCII(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// Checks the shape of the sequences: a lead byte and the right number of continuation bytes.
// Overlong forms such as C0 80 pass, and so does the empty string. writeZip and writeRar4 use it
// to choose how a name is marked.
bool isUTF8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (!length || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// Expects text that isUTF8() has accepted, as it reads continuation bytes without checking the
// length. F0 9F 98 80 is U+1F600; less 0x10000 that is 0xF600, which splits into D83D and DE00.
std::u16string utf16(const std::string& text) {
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::uint32_t scalar;
        std::size_t length;
        if (c < 0x80) scalar = c, length = 1;
        else if ((c & 0xE0) == 0xC0) scalar = c & 0x1F, length = 2;
        else if ((c & 0xF0) == 0xE0) scalar = c & 0x0F, length = 3;
        else scalar = c & 0x07, length = 4;
        for (std::size_t k = 1; k < length; ++k) scalar = (scalar << 6) | (text[i + k] & 0x3F);
        i += length;
        if (scalar >= 0x10000) {
            scalar -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (scalar >> 10));
            out += static_cast<char16_t>(0xDC00 + (scalar & 0x3FF));
        } else {
            out += static_cast<char16_t>(scalar);
        }
    }
    return out;
}

// RAR 4 Unicode name field: a plain-ASCII stand-in, a zero byte, then the
// UTF-16 name with every character written whole (flag 2: low, high byte).
std::string rar4UnicodeName(const std::string& name) {
    std::string field;
    // Replaces byte by byte, so one accented letter of two bytes becomes two underscores.
    for (unsigned char c : name) field += c < 0x80 ? static_cast<char>(c) : '_';
    field += '\0';
    field += '\0';  // high byte for flag 1 (unused)
    const std::u16string units = utf16(name);
    for (std::size_t i = 0; i < units.size(); i += 4) {
        const std::size_t group = std::min<std::size_t>(4, units.size() - i);
        unsigned char flags = 0;
        // One flag byte serves four characters, two bits each, the first in the highest bits. Five
        // characters give AA with eight bytes, then 80 with two; places without a character stay
        // 0.
        for (std::size_t k = 0; k < 4; ++k) flags = static_cast<unsigned char>(flags << 2 | (k < group ? 2 : 0));
        field += static_cast<char>(flags);
        for (std::size_t k = 0; k < group; ++k) {
            field += static_cast<char>(units[i + k] & 0xFF);
            field += static_cast<char>(units[i + k] >> 8);
        }
    }
    return field;
}

// Fills in the size and puts the checksum in front. The size counts the two checksum bytes too,
// and must be set first because the checksum covers it. The body needs at least its first five
// bytes.
void rar4Block(Output& out, std::string body /* from HEAD_TYPE on, HEAD_SIZE at [3..4] */) {
    const std::uint16_t size = static_cast<std::uint16_t>(body.size() + 2);
    body[3] = static_cast<char>(size & 0xFF);
    body[4] = static_cast<char>(size >> 8);
    std::string block;
    le16(block, crc(body) & 0xFFFF);
    block += body;
    out.write(block);
}

}  // namespace

// Writes the signature, a main header, then a header and the raw data for each entry, and an end
// block. Everything is stored uncompressed, even with `solid`, which only sets the flag in the
// main header.
void writeRar4(const std::filesystem::path& file, const PackEntries& entries, RarOptions options) {
    Output out(file);
    // The length is given because the signature holds a zero byte, at which a plain C string would
    // stop.
    out.write(std::string("Rar!\x1A\x07\x00", 7));
    {
        std::string main;
        main += '\x73';
        le16(main, options.solid ? 0x0008 : 0);
        le16(main, 0);  // size, filled in
        le16(main, 0);
        le32(main, 0);
        rar4Block(out, main);
    }
    for (const PackEntry& entry : entries) {
        if (entry.kind == PackEntry::Kind::Hardlink) throw std::runtime_error("RAR 4 has no hard links");
        const std::string data = entry.zeroBytes ? std::string(entry.zeroBytes, '\0') : payload(entry);
        // This bit says that data follows the header, with its length in the next size field, so a
        // reader can step over it.
        std::uint32_t flags = 0x8000;
        std::string name = entry.path;
        // ASCII names go out as they are, and so do names that are not valid UTF-8, which utf16()
        // could not take.
        if (!isASCII(name) && isUTF8(name)) {
            flags |= 0x0200;
            name = rar4UnicodeName(name);
        }
        // With all three of these bits set, the field that otherwise gives the dictionary size
        // marks a folder.
        if (entry.kind == PackEntry::Kind::Directory) flags |= 0x00E0;
        std::string head;
        head += '\x74';
        le16(head, flags);
        le16(head, 0);
        le32(head, static_cast<std::uint32_t>(data.size()));
        // Only the unpacked size can be overstated; the packed size above stays true, so the next
        // header is still found.
        le32(head, static_cast<std::uint32_t>(entry.declaredSize.value_or(data.size())));
        head += '\x03';  // Unix
        le32(head, crc(data));
        le32(head, ((40u << 9) | (1u << 5) | 1u) << 16);
        head += '\x14';  // version 2.0
        head += '\x30';  // stored
        le16(head, static_cast<std::uint32_t>(name.size()));
        le32(head, modeOf(entry));
        head += name;
        rar4Block(out, head);
        out.write(data);
    }
    out.write(std::string("\xC4\x3D\x7B\x00\x40\x07\x00", 7));
    out.close();
}

// ---------------------------------------------------------------- RAR 5

namespace {

// The stated size counts the header alone, while the checksum covers the size field as well. File
// data is written after the block and is not part of either.
void rar5Block(Output& out, const std::string& header /* from the type on */) {
    std::string sized;
    vint(sized, header.size());
    sized += header;
    std::string block;
    le32(block, crc(sized));
    block += sized;
    out.write(block);
}

}  // namespace

void writeRar5(const std::filesystem::path& file, const PackEntries& entries, RarOptions options) {
    Output out(file);
    out.write(std::string("Rar!\x1A\x07\x01\x00", 8));
    {
        std::string main;
        vint(main, 1);  // main archive header
        vint(main, 0);  // header flags
        vint(main, options.solid ? 0x0004 : 0);  // archive flags
        rar5Block(out, main);
    }
    for (const PackEntry& entry : entries) {
        const std::string data = entry.zeroBytes ? std::string(entry.zeroBytes, '\0') : entry.data;
        const bool isFile = entry.kind == PackEntry::Kind::File;
        std::string extra;
        if (entry.kind == PackEntry::Kind::Symlink || entry.kind == PackEntry::Kind::Hardlink) {
            std::string record;
            vint(record, 5);                                                     // redirection
            vint(record, entry.kind == PackEntry::Kind::Symlink ? 1 : 4);        // Unix symlink, hard link
            vint(record, 0);
            vint(record, entry.linkTarget.size());
            record += entry.linkTarget;
            // The record's length stands before it and does not count itself. A symlink to a.sm
            // makes a record of eight bytes and an extra area of nine.
            vint(extra, record.size());
            extra += record;
        }
        std::string header;
        vint(header, 2);  // file header
        // The bits announce a data area and an extra area. The data bit is set for every entry, so
        // a data size always follows, zero for anything but a file; the extra size is written only
        // with its bit.
        vint(header, 0x0002u | (extra.empty() ? 0u : 0x0001u));
        if (!extra.empty()) vint(header, extra.size());
        vint(header, isFile ? data.size() : 0);
        // Folders are marked as such and carry no checksum; every other kind promises one, which
        // is written after the mode.
        const std::uint32_t fileFlags = entry.kind == PackEntry::Kind::Directory ? 0x0001 : 0x0004;
        vint(header, fileFlags);
        vint(header, isFile ? entry.declaredSize.value_or(data.size()) : 0);
        std::uint32_t mode = modeOf(entry);
        if (entry.kind == PackEntry::Kind::Hardlink) mode = S_IFREG | 0644;
        vint(header, mode);
        if (fileFlags & 0x0004) le32(header, crc(isFile ? data : std::string()));
        vint(header, 0);  // stored, version 0
        vint(header, 1);  // Unix
        vint(header, entry.path.size());
        header += entry.path;
        // The extra area has to close the header, since readers locate it by its size from the
        // end.
        header += extra;
        rar5Block(out, header);
        if (isFile) out.write(data);
    }
    {
        std::string end;
        vint(end, 5);
        vint(end, 0);
        vint(end, 0);
        rar5Block(out, end);
    }
    out.close();
}

// The extension is compared exactly, so .RAR in capitals makes a ZIP, as does any other ending.
// The ZIP and RAR writers run with their default options here.
void writePack(const std::filesystem::path& file, const PackEntries& entries, bool rar5) {
    const std::string ext = file.extension().string();
    if (ext == ".7z") return write7z(file, entries);
    if (ext == ".rar") return rar5 ? writeRar5(file, entries) : writeRar4(file, entries);
    writeZip(file, entries);
}

// ---------------------------------------------------------------- contents

std::string chartSM(const std::string& music) {
    return "#TITLE:Test Song;\n#ARTIST:Tester;\n#MUSIC:" + music +
           ";\n#OFFSET:0.000;\n#BPMS:0.000=120.000;\n#NOTES:\n     dance-single:\n     :\n     Beginner:\n"
           "     1:\n     0,0,0,0,0:\n1000\n0100\n0010\n0001\n;\n";
}

std::string chartSSC(const std::string& music) {
    return "#VERSION:0.83;\n#TITLE:Test Song;\n#MUSIC:" + music +
           ";\n#BPMS:0.000=120.000;\n#NOTEDATA:;\n#STEPSTYPE:dance-single;\n#DIFFICULTY:Beginner;\n"
           "#METER:1;\n#NOTES:\n1000\n0100\n0010\n0001\n;\n";
}

std::string chartDWI(const std::string&) { return "#TITLE:Test Song;\n#BPM:140;\n#SINGLE:BASIC:3:0802080208;\n"; }

std::string oggMusic(std::size_t size) {
    // These 35 bytes look like an Ogg page header with the Vorbis mark at byte 28, where the first
    // packet starts. The filler after them is letters, so the file passes for music by its opening
    // but cannot be played.
    std::string data = std::string("OggS\x00\x02", 6) + std::string(22, '\x01') + std::string("\x01vorbis", 7);
    while (data.size() < size) data += static_cast<char>('a' + data.size() % 26);
    // Cuts the opening short when fewer than 35 bytes are asked for.
    data.resize(size);
    return data;
}

// Holds a header chunk with the right checksum and then zeros instead of pixels: enough to read
// the dimensions, not to decode an image.
std::string pngImage(std::uint32_t width, std::uint32_t height) {
    std::string data("\x89PNG\r\n\x1A\n", 8);
    be32(data, 13);
    std::string chunk = "IHDR";
    be32(chunk, width);
    be32(chunk, height);
    chunk += std::string("\x08\x02\x00\x00\x00", 5);
    data += chunk;
    // Covers the chunk's type and its 13 bytes, but not the length in front of them.
    be32(data, crc(chunk));
    data += std::string(16, '\0');
    return data;
}

// The prefix is joined as it stands, so it must bring its own slash. The folders get no entries
// and exist only through the file paths.
PackEntries songEntries(const std::string& group, const std::string& song, const std::string& prefix) {
    const std::string folder = prefix + group + "/" + song + "/";
    return {fileEntry(folder + "song.sm", chartSM("song.ogg")), fileEntry(folder + "song.ogg", oggMusic())};
}

// Lays the entries out as real files beside the archive and has the tool pack them. Its `a`
// command adds to an archive that is already there, so the target should not exist unless that is
// wanted.
void write7zz(const std::filesystem::path& file, const PackEntries& entries, const std::vector<std::string>& switches) {
    const std::filesystem::path tree = file.parent_path() / (file.filename().string() + ".tree");
    // Files left by an interrupted run would otherwise be packed too.
    std::filesystem::remove_all(tree);
    for (const PackEntry& entry : entries) {
        const std::filesystem::path at = tree / entry.path;
        if (entry.kind == PackEntry::Kind::Directory) {
            std::filesystem::create_directories(at);
            continue;
        }
        if (entry.kind != PackEntry::Kind::File) throw std::runtime_error("7zz: files and folders only");
        // An entry list may name a file without listing its folder first.
        std::filesystem::create_directories(at.parent_path());
        writeFile(at, entry.zeroBytes ? std::string(entry.zeroBytes, '\0') : entry.data);
    }
    std::vector<std::string> argv{"/usr/bin/7zz", "a", "-bd", "-y"};
    argv.insert(argv.end(), switches.begin(), switches.end());
    // The tool runs inside the tree, where a relative path would put the archive among the files
    // being packed.
    argv.push_back(std::filesystem::absolute(file).string());
    // Only the top names are passed, as the tool descends into folders itself. Directory order is
    // unspecified, so the archive need not follow the order of the entries.
    for (const auto& top : std::filesystem::directory_iterator(tree)) argv.push_back(top.path().filename().string());
    ProcessOptions options;
    options.workingDirectory = tree;
    options.timeoutSeconds = 300;
    const ProcessResult made = run(argv, options);
    // Done before the exit code is examined, so a failed run leaves no tree either.
    std::filesystem::remove_all(tree);
    if (made.exitCode != 0) throw std::runtime_error("7zz: " + made.err + made.out);
}

// Bytes that hardly compress, the same for the same seed. They come from shifts and exclusive-ors
// of one 64-bit state, of which the top byte is used.
std::string noise(std::size_t bytes, std::uint64_t seed) {
    std::string data(bytes, '\0');
    // A zero state would stay zero for ever; the product of two odd numbers cannot be zero.
    // Setting the low bit means that seeds 2 and 3 give the same bytes.
    std::uint64_t state = 0x9E3779B97F4A7C15u * (seed | 1);
    for (char& c : data) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = static_cast<char>(state >> 56);
    }
    return data;
}

// Changes character handling alone and leaves number formats as they were. The setting belongs to
// the whole process, so make it before starting threads that depend on it.
void useProgramLocale() { std::setlocale(LC_CTYPE, "C.UTF-8"); }

}  // namespace test

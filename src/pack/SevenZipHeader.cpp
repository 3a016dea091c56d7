#include "pack/SevenZipHeader.h"

#include <lzma.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "pack/ArchiveDirectory.h"

namespace SevenZipHeader {
namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::uint64_t entryLimit = ArchiveDirectory::maxEntries;
// A folder of BCJ2 has four packed streams.
constexpr std::uint64_t packStreamLimit = 4 * entryLimit;
// Coders of one folder, and streams of one coder (libarchive takes at most
// four coders).
constexpr std::uint64_t coderLimit = 64;
constexpr std::uint64_t headerLimit = static_cast<std::uint64_t>(ArchiveDirectory::max7zHeaderBytes);

enum Property : unsigned char {
    kEnd = 0x00,
    kHeader = 0x01,
    kArchiveProperties = 0x02,
    kAdditionalStreamsInfo = 0x03,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnpackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCRC = 0x0A,
    kFolder = 0x0B,
    kCodersUnpackSize = 0x0C,
    kNumUnpackStream = 0x0D,
    kEncodedHeader = 0x17,
};

// A header this walk cannot follow: libarchive gets it as it is.
struct Unreadable {};

[[noreturn]] void unreadable() { throw Unreadable{}; }

// Reads the header's bytes in order; running past the end is unreadable.
class Cursor {
public:
    explicit Cursor(const Bytes& bytes) : at_(bytes.data()), end_(bytes.data() + bytes.size()) {}

    unsigned char byte() {
        if (at_ == end_) unreadable();
        return *at_++;
    }

    const unsigned char* take(std::uint64_t n) {
        if (n > static_cast<std::uint64_t>(end_ - at_)) unreadable();
        const unsigned char* taken = at_;
        at_ += n;
        return taken;
    }

    // A number: the first byte's leading one bits count the bytes that
    // follow (least significant first), its other bits are the top.
    std::uint64_t number() {
        const unsigned char first = byte();
        unsigned char mask = 0x80;
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            if ((first & mask) == 0) return value | (static_cast<std::uint64_t>(first & (mask - 1u)) << (8 * i));
            value |= static_cast<std::uint64_t>(byte()) << (8 * i);
            mask = static_cast<unsigned char>(mask >> 1);
        }
        return value;
    }

    // A count of records libarchive keeps one each of.
    std::uint64_t count(std::uint64_t limit) {
        const std::uint64_t n = number();
        if (n > limit) throw ArchiveDirectory::tooManyEntries();
        return n;
    }

    // n flags, most significant bit first.
    std::vector<bool> bits(std::uint64_t n) {
        std::vector<bool> flags;
        flags.reserve(n);
        unsigned char current = 0;
        for (std::uint64_t i = 0; i < n; ++i) {
            if (i % 8 == 0) current = byte();
            flags.push_back((current & (0x80 >> (i % 8))) != 0);
        }
        return flags;
    }

    // Checksums of n items: which are defined, then four bytes for each.
    std::vector<bool> digests(std::uint64_t n) {
        const std::vector<bool> defined = byte() != 0 ? std::vector<bool>(n, true) : bits(n);
        take(4 * static_cast<std::uint64_t>(std::count(defined.begin(), defined.end(), true)));
        return defined;
    }

private:
    const unsigned char* at_;
    const unsigned char* end_;
};

struct Coder {
    Bytes id;
    Bytes properties;
    std::uint64_t inStreams = 1;
    std::uint64_t outStreams = 1;
};

struct Folder {
    std::vector<Coder> coders;
    std::uint64_t outStreams = 0;
    std::vector<std::uint64_t> unpackSizes;
    bool crcDefined = false;
};

struct Streams {
    std::uint64_t packPosition = 0;
    std::vector<std::uint64_t> packSizes;
    std::vector<Folder> folders;
};

void packInfo(Cursor& c, Streams& s) {
    s.packPosition = c.number();
    const std::uint64_t n = c.count(packStreamLimit);
    for (unsigned char id = c.byte(); id != kEnd; id = c.byte()) {
        if (id == kSize)
            for (std::uint64_t i = 0; i < n; ++i) s.packSizes.push_back(c.number());
        else if (id == kCRC)
            c.digests(n);
        else
            unreadable();
    }
}

Coder coder(Cursor& c) {
    const unsigned char flags = c.byte();
    if (flags & 0xC0) unreadable();
    Coder made;
    const std::uint64_t idSize = flags & 0x0Fu;
    const unsigned char* id = c.take(idSize);
    made.id.assign(id, id + idSize);
    if (flags & 0x10) {
        made.inStreams = c.number();
        made.outStreams = c.number();
        if (made.inStreams > coderLimit || made.outStreams > coderLimit) unreadable();
    }
    if (flags & 0x20) {
        const std::uint64_t size = c.number();
        const unsigned char* properties = c.take(size);
        made.properties.assign(properties, properties + size);
    }
    return made;
}

Folder folder(Cursor& c) {
    Folder made;
    const std::uint64_t coders = c.number();
    if (coders == 0 || coders > coderLimit) unreadable();
    std::uint64_t inStreams = 0;
    for (std::uint64_t i = 0; i < coders; ++i) {
        made.coders.push_back(coder(c));
        inStreams += made.coders.back().inStreams;
        made.outStreams += made.coders.back().outStreams;
    }
    const std::uint64_t bindPairs = made.outStreams - 1;
    if (made.outStreams == 0 || inStreams < bindPairs) unreadable();
    for (std::uint64_t i = 0; i < 2 * bindPairs; ++i) c.number();
    const std::uint64_t packed = inStreams - bindPairs;
    if (packed > 1)
        for (std::uint64_t i = 0; i < packed; ++i) c.number();
    return made;
}

void unpackInfo(Cursor& c, Streams& s) {
    if (c.byte() != kFolder) unreadable();
    const std::uint64_t n = c.count(entryLimit);
    if (c.byte() != 0) unreadable();  // folders kept elsewhere
    for (std::uint64_t i = 0; i < n; ++i) s.folders.push_back(folder(c));
    if (c.byte() != kCodersUnpackSize) unreadable();
    for (Folder& f : s.folders)
        for (std::uint64_t i = 0; i < f.outStreams; ++i) f.unpackSizes.push_back(c.number());
    for (unsigned char id = c.byte(); id != kEnd; id = c.byte()) {
        if (id != kCRC) unreadable();
        const std::vector<bool> defined = c.digests(n);
        for (std::uint64_t i = 0; i < n; ++i) s.folders[i].crcDefined = defined[i];
    }
}

void subStreamsInfo(Cursor& c, const Streams& s) {
    std::vector<std::uint64_t> streams(s.folders.size(), 1);
    unsigned char id = c.byte();
    if (id == kNumUnpackStream) {
        std::uint64_t total = 0;
        for (std::uint64_t& n : streams) {
            n = c.count(entryLimit);
            total += n;
            if (total > entryLimit) throw ArchiveDirectory::tooManyEntries();
        }
        id = c.byte();
    }
    if (id == kSize) {
        for (std::uint64_t n : streams)
            for (std::uint64_t i = 1; i < n; ++i) c.number();
        id = c.byte();
    }
    std::uint64_t unknownChecksums = 0;
    for (std::size_t i = 0; i < streams.size(); ++i)
        if (streams[i] != 1 || !s.folders[i].crcDefined) unknownChecksums += streams[i];
    for (; id != kEnd; id = c.byte()) {
        if (id != kCRC) unreadable();
        c.digests(unknownChecksums);
    }
}

Streams streamsInfo(Cursor& c) {
    Streams s;
    unsigned char id = c.byte();
    if (id == kPackInfo) {
        packInfo(c, s);
        id = c.byte();
    }
    if (id == kUnpackInfo) {
        unpackInfo(c, s);
        id = c.byte();
    }
    if (id == kSubStreamsInfo) {
        subStreamsInfo(c, s);
        id = c.byte();
    }
    if (id != kEnd) unreadable();
    return s;
}

// The header proper, after its kHeader byte: the counts of its streams and
// then of its files; what follows the file count is sized by the files
// and the header's own length.
void walkHeader(Cursor& c) {
    unsigned char id = c.byte();
    if (id == kArchiveProperties) {
        for (unsigned char type = c.byte(); type != kEnd; type = c.byte()) c.take(c.number());
        id = c.byte();
    }
    if (id == kAdditionalStreamsInfo) {
        streamsInfo(c);
        id = c.byte();
    }
    if (id == kMainStreamsInfo) {
        streamsInfo(c);
        id = c.byte();
    }
    if (id == kFilesInfo) c.count(entryLimit);
}

Bytes readAt(int fd, std::uint64_t offset, std::uint64_t size) {
    Bytes bytes(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) unreadable();
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

class LzmaStream {
public:
    LzmaStream() = default;
    ~LzmaStream() { lzma_end(&stream); }
    LzmaStream(const LzmaStream&) = delete;
    LzmaStream& operator=(const LzmaStream&) = delete;
    lzma_stream stream = LZMA_STREAM_INIT;
};

// The packed bytes decoded by LZMA or LZMA2 into exactly size bytes.
Bytes lzmaDecoded(lzma_vli filter, const Bytes& properties, const Bytes& packed, std::uint64_t size) {
    lzma_filter filters[2] = {{filter, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, properties.data(), properties.size()) != LZMA_OK) unreadable();
    std::unique_ptr<void, decltype(&std::free)> options(filters[0].options, &std::free);
    // The output is known to be small: a dictionary larger than it changes
    // nothing but the memory the decoder takes.
    auto* lzma = static_cast<lzma_options_lzma*>(filters[0].options);
    lzma->dict_size = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(lzma->dict_size, std::max<std::uint64_t>(size, LZMA_DICT_SIZE_MIN)));
    LzmaStream decoder;
    if (lzma_raw_decoder(&decoder.stream, filters) != LZMA_OK) unreadable();
    Bytes out(size);
    decoder.stream.next_in = packed.data();
    decoder.stream.avail_in = packed.size();
    decoder.stream.next_out = out.data();
    decoder.stream.avail_out = out.size();
    while (decoder.stream.avail_out > 0) {
        const lzma_ret result = lzma_code(&decoder.stream, LZMA_FINISH);
        if (result == LZMA_STREAM_END) break;
        if (result != LZMA_OK || decoder.stream.avail_in == 0) unreadable();
    }
    if (decoder.stream.avail_out != 0) unreadable();
    return out;
}

// An encoded header (after its kEncodedHeader byte) names one folder of one
// coder that unpacks to the header proper.
Bytes decodedHeader(int fd, std::uint64_t fileSize, Cursor& c) {
    const Streams s = streamsInfo(c);
    if (s.folders.size() != 1 || s.packSizes.size() != 1) unreadable();
    const Folder& f = s.folders.front();
    if (f.coders.size() != 1 || f.unpackSizes.size() != 1) unreadable();
    const std::uint64_t size = f.unpackSizes.front();
    if (size > headerLimit) throw ArchiveDirectory::tooManyEntries();
    const std::uint64_t packedSize = s.packSizes.front();
    if (packedSize > headerLimit || packedSize > fileSize - 32 || s.packPosition > fileSize - 32 - packedSize)
        unreadable();
    const Bytes packed = readAt(fd, 32 + s.packPosition, packedSize);
    const Coder& coder = f.coders.front();
    if (coder.id == Bytes{0x00}) {
        if (packedSize != size) unreadable();
        return packed;
    }
    if (coder.id == Bytes{0x03, 0x01, 0x01}) return lzmaDecoded(LZMA_FILTER_LZMA1, coder.properties, packed, size);
    if (coder.id == Bytes{0x21}) return lzmaDecoded(LZMA_FILTER_LZMA2, coder.properties, packed, size);
    unreadable();  // another method, or encrypted
}

}  // namespace

void refuseOverfull(int fd, std::int64_t fileSize, std::uint64_t headerOffset, std::uint64_t headerSize) {
    if (fileSize < 32) return;
    const std::uint64_t size = static_cast<std::uint64_t>(fileSize);
    if (headerSize == 0 || headerSize > headerLimit || headerSize > size - 32 || headerOffset > size - 32 - headerSize)
        return;
    try {
        Bytes bytes = readAt(fd, 32 + headerOffset, headerSize);
        Cursor c(bytes);
        unsigned char id = c.byte();
        if (id == kEncodedHeader) {
            Bytes decoded = decodedHeader(fd, size, c);
            Cursor plain(decoded);
            if (plain.byte() == kHeader) walkHeader(plain);
        } else if (id == kHeader) {
            walkHeader(c);
        }
    } catch (const Unreadable&) {
        // libarchive reports what it finds.
    }
}

}  // namespace SevenZipHeader

#include "pack/SevenZipHeader.h"

#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/KelvaneError.h"
#include "pack/ArchiveBytes.h"
#include "pack/ArchiveDirectory.h"
#include "platform/FileOps.h"

namespace SevenZipHeader {
namespace {

using ArchiveBytes::littleEndian;

constexpr std::uint64_t entryLimit = ArchiveDirectory::maxEntries;
// A folder of BCJ2 has four packed streams.
constexpr std::uint64_t packStreamLimit = 4 * entryLimit;
// Streams of one coder: BCJ2 has four, nothing more than a few.
constexpr std::uint64_t coderStreamLimit = 64;
// libarchive takes at most four coders in a folder.
constexpr std::uint64_t coderLimit = 4;
// What libarchive takes as a count at most.
constexpr std::uint64_t libarchiveCountLimit = 100000000;
constexpr std::uint64_t headerLimit = static_cast<std::uint64_t>(ArchiveDirectory::max7zHeaderBytes);
constexpr std::size_t chunk = 65536;

// Where libarchive looks for the 7z behind a self-extractor's program.
constexpr std::int64_t sfxFirst = 0x27000;
constexpr std::int64_t sfxLast = 0x60000;

constexpr std::uint64_t copyMethod = 0x00;
constexpr std::uint64_t lzmaMethod = 0x030101;
constexpr std::uint64_t lzma2Method = 0x21;
constexpr std::uint64_t cryptoMethods[] = {0x06F10101, 0x06F10303, 0x06F10701};

enum Property : unsigned char {
    kEnd = 0x00,
    kHeader = 0x01,
    kArchiveProperties = 0x02,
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
    kEmptyStream = 0x0E,
    kEmptyFile = 0x0F,
    kAnti = 0x10,
    kName = 0x11,
    kCTime = 0x12,
    kATime = 0x13,
    kMTime = 0x14,
    kAttributes = 0x15,
    kEncodedHeader = 0x17,
    kDummy = 0x19,
};

KelvaneError damaged(const std::string& why) {
    return KelvaneError("damaged", "The pack is damaged or cannot be read (" + why + ").");
}

[[noreturn]] void unreadable() { throw damaged("its 7z header cannot be read"); }

std::uint32_t crc32(const unsigned char* p, std::size_t n, std::uint32_t crc = 0) {
    return lzma_crc32(p, n, crc);
}

// Reads up to n bytes at offset; fewer only at the end of the file.
std::size_t readAt(int fd, unsigned char* into, std::size_t n, std::int64_t offset) {
    const std::optional<std::size_t> got = FileOps::readAt(fd, into, n, offset);
    if (!got) unreadable();
    return *got;
}

// Fills a buffer with the next bytes of a header; 0 when there are no more.
using Fill = std::function<std::size_t(unsigned char*, std::size_t)>;

// The header's bytes in order, as libarchive takes them: never more than
// the header's stated size (the rest of what a read needs is missing), with
// a running CRC-32 of the bytes taken.
class Cursor {
public:
    Cursor(std::uint64_t size, Fill fill) : remaining_(size), fill_(std::move(fill)), buffer_(chunk) {}

    std::uint64_t remaining() const { return remaining_; }

    std::uint32_t crc() {
        settleCrc();
        return crc_;
    }

    unsigned char byte() {
        need(1);
        if (at_ == held_) refill();
        remaining_ -= 1;
        return buffer_[at_++];
    }

    void skip(std::uint64_t n) {
        each(n, [](const unsigned char*, std::size_t) {});
    }

    // Takes n bytes, handing them to look at piece by piece.
    void each(std::uint64_t n, const std::function<void(const unsigned char*, std::size_t)>& look) {
        need(n);
        while (n > 0) {
            if (at_ == held_) refill();
            const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(n, held_ - at_));
            look(buffer_.data() + at_, step);
            at_ += step;
            remaining_ -= step;
            n -= step;
        }
    }

    // A number: the first byte's leading one bits count the bytes that
    // follow (least significant first), its other bits are the top.
    std::uint64_t number() {
        const unsigned char first = byte();
        unsigned char mask = 0x80;
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            if ((first & mask) == 0) return value + (static_cast<std::uint64_t>(first & (mask - 1u)) << (8 * i));
            value |= static_cast<std::uint64_t>(byte()) << (8 * i);
            mask = static_cast<unsigned char>(mask >> 1);
        }
        return value;
    }

    // A count of records libarchive keeps one each of: above limit the pack
    // is refused with the entry limit's error.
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
    // libarchive takes no list of none.
    std::vector<bool> digests(std::uint64_t n, std::vector<std::uint32_t>* values = nullptr) {
        if (n == 0) unreadable();
        const std::vector<bool> defined = byte() != 0 ? std::vector<bool>(n, true) : bits(n);
        if (values) values->assign(n, 0);
        for (std::uint64_t i = 0; i < n; ++i) {
            if (!defined[i]) continue;
            unsigned char value[4];
            for (unsigned char& b : value) b = byte();
            if (values) (*values)[i] = static_cast<std::uint32_t>(littleEndian(value, 4));
        }
        return defined;
    }

private:
    void need(std::uint64_t n) const {
        if (n > remaining_) unreadable();
    }

    void refill() {
        settleCrc();
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, remaining_));
        held_ = fill_(buffer_.data(), want);
        at_ = 0;
        crcFrom_ = 0;
        if (held_ == 0) unreadable();
    }

    void settleCrc() {
        crc_ = crc32(buffer_.data() + crcFrom_, at_ - crcFrom_, crc_);
        crcFrom_ = at_;
    }

    std::uint64_t remaining_;
    Fill fill_;
    std::vector<unsigned char> buffer_;
    std::size_t at_ = 0;
    std::size_t held_ = 0;
    std::size_t crcFrom_ = 0;
    std::uint32_t crc_ = 0;
};

// The bytes of the file from offset on, at most limit of them.
Fill fileBytes(int fd, std::int64_t offset, std::uint64_t limit) {
    return [fd, offset, limit, done = std::uint64_t{0}](unsigned char* into, std::size_t n) mutable {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(n, limit - done));
        const std::size_t got = readAt(fd, into, want, offset + static_cast<std::int64_t>(done));
        done += got;
        return got;
    };
}

struct Coder {
    std::uint64_t method = 0;
    std::uint64_t inStreams = 1;
    std::uint64_t outStreams = 1;
    // The properties when they are few (an LZMA coder's are five bytes).
    std::vector<unsigned char> properties;
    std::uint64_t propertiesSize = 0;
};

struct Folder {
    std::vector<Coder> coders;
    std::uint64_t inStreams = 0;
    std::uint64_t outStreams = 0;
    std::uint64_t packedStreams = 0;
    std::vector<std::uint64_t> boundOutputs;
    std::vector<std::uint64_t> unpackSizes;
    bool digestDefined = false;
    std::uint32_t digest = 0;
    // Streams unpacked from the folder: none until the sub-streams say.
    std::uint64_t unpackStreams = 0;

    // The size of the folder's one unbound output, the last one.
    std::uint64_t unpackedSize() const {
        for (std::uint64_t n = outStreams; n-- > 0;)
            if (std::find(boundOutputs.begin(), boundOutputs.end(), n) == boundOutputs.end()) return unpackSizes[n];
        return 0;
    }
};

struct Streams {
    std::uint64_t packPosition = 0;
    std::vector<std::uint64_t> packSizes;
    std::vector<Folder> folders;
    std::uint64_t unpackStreams = 0;
};

void packInfo(Cursor& c, Streams& s) {
    s.packPosition = c.number();
    const std::uint64_t n = c.count(packStreamLimit);
    if (n == 0) unreadable();
    if (c.byte() != kSize) unreadable();  // sizes left out: libarchive gives up
    for (std::uint64_t i = 0; i < n; ++i) s.packSizes.push_back(c.number());
    // No writer lists checksums of packed streams, and libarchive reads them
    // under an id of its own.
    if (c.byte() != kEnd) unreadable();
}

Coder coder(Cursor& c) {
    const unsigned char flags = c.byte();
    if (flags & 0x80) unreadable();
    Coder made;
    const unsigned idSize = flags & 0x0Fu;
    for (unsigned i = 0; i < idSize; ++i) made.method = made.method << 8 | c.byte();
    if (flags & 0x10) {
        made.inStreams = c.number();
        made.outStreams = c.number();
        if (made.inStreams > coderStreamLimit || made.outStreams > coderStreamLimit) unreadable();
    }
    if (flags & 0x20) {
        made.propertiesSize = c.number();
        if (made.propertiesSize <= 16)
            for (std::uint64_t i = 0; i < made.propertiesSize; ++i) made.properties.push_back(c.byte());
        else
            c.skip(made.propertiesSize);
    }
    return made;
}

Folder folder(Cursor& c) {
    Folder made;
    const std::uint64_t coders = c.number();
    if (coders > coderLimit) unreadable();
    for (std::uint64_t i = 0; i < coders; ++i) {
        made.coders.push_back(coder(c));
        made.inStreams += made.coders.back().inStreams;
        made.outStreams += made.coders.back().outStreams;
    }
    if (made.outStreams == 0 || made.inStreams < made.outStreams - 1) unreadable();
    const std::uint64_t bindPairs = made.outStreams - 1;
    if (c.remaining() < bindPairs) unreadable();
    std::vector<std::uint64_t> boundInputs;
    for (std::uint64_t i = 0; i < bindPairs; ++i) {
        boundInputs.push_back(c.number());
        made.boundOutputs.push_back(c.number());
        if (boundInputs.back() > libarchiveCountLimit || made.boundOutputs.back() > libarchiveCountLimit)
            unreadable();
    }
    made.packedStreams = made.inStreams - bindPairs;
    if (made.packedStreams == 1) {
        bool unbound = false;
        for (std::uint64_t i = 0; i < made.inStreams && !unbound; ++i)
            unbound = std::find(boundInputs.begin(), boundInputs.end(), i) == boundInputs.end();
        if (!unbound) unreadable();
    } else {
        for (std::uint64_t i = 0; i < made.packedStreams; ++i)
            if (c.number() > libarchiveCountLimit) unreadable();
    }
    return made;
}

void unpackInfo(Cursor& c, Streams& s) {
    if (c.byte() != kFolder) unreadable();
    const std::uint64_t n = c.count(entryLimit);
    if (c.byte() != 0) unreadable();  // folders kept elsewhere: no writer does so
    for (std::uint64_t i = 0; i < n; ++i) s.folders.push_back(folder(c));
    if (c.byte() != kCodersUnpackSize) unreadable();
    for (Folder& f : s.folders)
        for (std::uint64_t i = 0; i < f.outStreams; ++i) f.unpackSizes.push_back(c.number());
    const unsigned char id = c.byte();
    if (id == kEnd) return;
    if (id != kCRC) unreadable();
    std::vector<std::uint32_t> values;
    const std::vector<bool> defined = c.digests(n, &values);
    for (std::uint64_t i = 0; i < n; ++i) {
        s.folders[i].digestDefined = defined[i];
        s.folders[i].digest = values[i];
    }
    if (c.byte() != kEnd) unreadable();
}

void subStreamsInfo(Cursor& c, Streams& s) {
    for (Folder& f : s.folders) f.unpackStreams = 1;
    s.unpackStreams = s.folders.size();
    unsigned char id = c.byte();
    if (id == kNumUnpackStream) {
        s.unpackStreams = 0;
        for (Folder& f : s.folders) {
            f.unpackStreams = c.count(entryLimit);
            s.unpackStreams += f.unpackStreams;
            if (s.unpackStreams > entryLimit) throw ArchiveDirectory::tooManyEntries();
        }
        id = c.byte();
    }
    for (const Folder& f : s.folders)
        if (f.unpackStreams != 0 && id == kSize)
            for (std::uint64_t i = 1; i < f.unpackStreams; ++i) c.number();
    if (id == kSize) id = c.byte();
    std::uint64_t unknownChecksums = 0;
    for (const Folder& f : s.folders)
        if (f.unpackStreams != 1 || !f.digestDefined) unknownChecksums += f.unpackStreams;
    if (id == kCRC) {
        c.digests(unknownChecksums);
        id = c.byte();
    }
    if (id != kEnd) unreadable();
}

// The streams of a header (after its kEncodedHeader or kMainStreamsInfo
// byte). headerOffset is where the header lies after the start header: no
// packed stream may reach beyond it.
Streams streamsInfo(Cursor& c, std::uint64_t headerOffset) {
    Streams s;
    unsigned char id = c.byte();
    if (id == kPackInfo) {
        packInfo(c, s);
        std::uint64_t end = s.packPosition;
        for (std::uint64_t size : s.packSizes) {
            end += size;
            if (end > headerOffset) unreadable();
        }
        id = c.byte();
    }
    if (id == kUnpackInfo) {
        unpackInfo(c, s);
        std::uint64_t packIndex = 0;
        for (const Folder& f : s.folders) {
            packIndex += f.packedStreams;
            if (packIndex > s.packSizes.size()) unreadable();
        }
        id = c.byte();
    }
    if (id == kSubStreamsInfo) {
        subStreamsInfo(c, s);
        id = c.byte();
    }
    if (id != kEnd) unreadable();
    return s;
}

// Times of the files: which are defined, then eight bytes for each.
void times(Cursor& c, std::uint64_t files) {
    const bool all = c.byte() != 0;
    const std::vector<bool> defined = all ? std::vector<bool>(files, true) : c.bits(files);
    if (c.byte() != 0) unreadable();  // times kept elsewhere: no writer does so
    c.skip(8 * static_cast<std::uint64_t>(std::count(defined.begin(), defined.end(), true)));
}

// The names of the files: after one byte, UTF-16 names each ended by a
// zero unit, at least four bytes for each file.
void names(Cursor& c, std::uint64_t size, std::uint64_t files) {
    if (size == 0) unreadable();
    c.byte();
    const std::uint64_t length = size - 1;
    if (length % 2 != 0 || length < 4 * files) unreadable();
    std::uint64_t ended = 0;
    std::uint64_t at = 0;
    bool lowZero = false;
    c.each(length, [&](const unsigned char* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i, ++at) {
            if (at % 2 == 0)
                lowZero = p[i] == 0;
            else if (lowZero && p[i] == 0)
                ended += 1;
        }
    });
    if (ended < files) unreadable();
}

// Where the files' data lie: every file with data takes one unpacked stream,
// in folder order, as libarchive assigns them.
void assignStreams(const Streams& s, std::uint64_t files, const std::vector<bool>& emptyStream) {
    std::uint64_t stream = 0;
    std::size_t folderIndex = 0;
    std::uint64_t indexInFolder = 0;
    for (std::uint64_t i = 0; i < files; ++i) {
        const bool hasStream = emptyStream.empty() || !emptyStream[i];
        if (hasStream) {
            if (stream >= s.unpackStreams) unreadable();
            stream += 1;
        }
        if (!hasStream && indexInFolder == 0) continue;
        if (indexInFolder == 0) {
            for (;; ++folderIndex) {
                if (folderIndex >= s.folders.size()) unreadable();
                if (s.folders[folderIndex].unpackStreams != 0) break;
            }
        }
        if (!hasStream) continue;
        indexInFolder += 1;
        if (indexInFolder >= s.folders[folderIndex].unpackStreams) {
            folderIndex += 1;
            indexInFolder = 0;
        }
    }
}

void filesInfo(Cursor& c, const Streams& s) {
    const std::uint64_t files = c.count(entryLimit);
    std::vector<bool> emptyStream;
    std::uint64_t emptyStreams = 0;
    bool emptyFileSeen = false, antiSeen = false, namesSeen = false, attributesSeen = false;
    for (unsigned char type = c.byte(); type != kEnd; type = c.byte()) {
        const std::uint64_t size = c.number();
        if (c.remaining() < size) unreadable();
        switch (type) {
            case kEmptyStream:
                if (!emptyStream.empty() || files == 0) unreadable();
                emptyStream = c.bits(files);
                emptyStreams = static_cast<std::uint64_t>(std::count(emptyStream.begin(), emptyStream.end(), true));
                break;
            case kEmptyFile:
            case kAnti: {
                if (emptyStreams == 0) {
                    c.skip(size);
                    break;
                }
                bool& seen = type == kEmptyFile ? emptyFileSeen : antiSeen;
                if (seen) unreadable();
                seen = true;
                c.bits(emptyStreams);
                break;
            }
            case kCTime:
            case kATime:
            case kMTime:
                times(c, files);
                break;
            case kName:
                if (namesSeen) unreadable();
                namesSeen = true;
                names(c, size, files);
                break;
            case kAttributes: {
                // libarchive takes the flag and the byte after it together.
                const bool all = c.byte() != 0;
                c.byte();
                if (attributesSeen) unreadable();
                attributesSeen = true;
                const std::vector<bool> defined = all ? std::vector<bool>(files, true) : c.bits(files);
                c.skip(4 * static_cast<std::uint64_t>(std::count(defined.begin(), defined.end(), true)));
                break;
            }
            case kDummy:
            default:
                c.skip(size);
                break;
        }
    }
    assignStreams(s, files, emptyStream);
}

// The header proper, after its kHeader byte, up to its closing kEnd.
void header(Cursor& c, std::uint64_t headerOffset) {
    unsigned char id = c.byte();
    if (id == kArchiveProperties) {
        // No writer stores archive properties; readers differ on their form.
        if (c.byte() != kEnd) unreadable();
        id = c.byte();
    }
    Streams s;
    if (id == kMainStreamsInfo) {
        s = streamsInfo(c, headerOffset);
        id = c.byte();
    }
    if (id != kEnd) {
        if (id != kFilesInfo) unreadable();
        filesInfo(c, s);
    }
    if (c.byte() != kEnd) unreadable();
}

bool isCrypto(std::uint64_t method) {
    return std::find(std::begin(cryptoMethods), std::end(cryptoMethods), method) != std::end(cryptoMethods);
}

class LzmaDecoder {
public:
    LzmaDecoder() = default;
    ~LzmaDecoder() { lzma_end(&stream); }
    LzmaDecoder(const LzmaDecoder&) = delete;
    LzmaDecoder& operator=(const LzmaDecoder&) = delete;
    lzma_stream stream = LZMA_STREAM_INIT;
};

// The bytes that an LZMA or LZMA2 coder with the given properties unpacks
// from the packed stream at offset (of packedSize bytes), as libarchive
// decodes them: whether the stream ends with an end marker or not, the
// bytes come as long as the packed stream yields them.
Fill lzmaBytes(int fd, lzma_vli filter, const Coder& coder, std::int64_t offset, std::uint64_t packedSize) {
    lzma_filter filters[2] = {{filter, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (coder.propertiesSize != coder.properties.size() ||
        lzma_properties_decode(&filters[0], nullptr, coder.properties.data(), coder.properties.size()) != LZMA_OK)
        unreadable();
    std::unique_ptr<void, decltype(&std::free)> options(filters[0].options, &std::free);
    if (lzma_raw_decoder_memusage(filters) > decoderMemoryLimit)
        throw damaged("its 7z header is packed with a larger dictionary than a header needs");
    auto decoder = std::make_shared<LzmaDecoder>();
    if (lzma_raw_decoder(&decoder->stream, filters) != LZMA_OK) unreadable();
    auto input = std::make_shared<std::vector<unsigned char>>(chunk);
    Fill packed = fileBytes(fd, offset, packedSize);
    return [decoder, input, packed](unsigned char* into, std::size_t n) mutable {
        lzma_stream& s = decoder->stream;
        s.next_out = into;
        s.avail_out = n;
        while (s.avail_out > 0) {
            if (s.avail_in == 0) {
                s.next_in = input->data();
                s.avail_in = packed(input->data(), input->size());
            }
            const std::size_t inBefore = s.avail_in, outBefore = s.avail_out;
            const lzma_ret result = lzma_code(&s, LZMA_RUN);
            if (result == LZMA_STREAM_END) break;
            if (result != LZMA_OK && result != LZMA_BUF_ERROR) unreadable();
            if (s.avail_in == inBefore && s.avail_out == outBefore) break;
        }
        return n - s.avail_out;
    };
}

// The bytes of a packed header's one folder, unpacked.
Fill folderBytes(int fd, const Streams& s, std::int64_t base) {
    const Folder& f = s.folders.front();
    for (const Coder& c : f.coders)
        if (isCrypto(c.method)) throw ArchiveDirectory::encryptedPack();
    if (f.coders.size() != 1 || f.inStreams != 1 || f.outStreams != 1)
        throw damaged("its 7z header is packed in a way no writer packs one");
    const Coder& coder = f.coders.front();
    const auto offset = base + static_cast<std::int64_t>(s.packPosition);
    const std::uint64_t packedSize = s.packSizes.front();
    if (coder.method == copyMethod) return fileBytes(fd, offset, packedSize);
    if (coder.method == lzmaMethod) return lzmaBytes(fd, LZMA_FILTER_LZMA1, coder, offset, packedSize);
    if (coder.method == lzma2Method) return lzmaBytes(fd, LZMA_FILTER_LZMA2, coder, offset, packedSize);
    throw damaged("its 7z header is packed in a way no writer packs one");
}

// A header packed into a folder: after its kEncodedHeader byte, the streams
// of that folder; the header proper is the first folder's unpacked bytes.
void encodedHeader(int fd, Cursor& c, std::int64_t base, std::uint64_t headerOffset, std::uint32_t headerCrc) {
    const Streams s = streamsInfo(c, headerOffset);
    if (s.packSizes.empty() || s.folders.empty()) unreadable();
    const std::uint64_t end = s.packPosition + s.packSizes.front();
    if (headerOffset < end || static_cast<std::int64_t>(end) < 0 || s.packSizes.front() == 0 ||
        static_cast<std::int64_t>(s.packPosition) < 0)
        unreadable();
    if (c.crc() != headerCrc) unreadable();
    const Folder& f = s.folders.front();
    const std::uint64_t size = f.unpackedSize();
    if (size > headerLimit) throw ArchiveDirectory::tooManyEntries();
    Cursor plain(size, folderBytes(fd, s, base));
    if (plain.byte() != kHeader) unreadable();
    header(plain, headerOffset);
    if (f.digestDefined && plain.crc() != f.digest) unreadable();
}

bool startHeaderHolds(const unsigned char* p) { return crc32(p + 12, 20) == littleEndian(p + 8, 4); }

// The first signature from sfxFirst on whose start header's checksum holds
// and whose start header lies wholly in the file, as libarchive finds it.
// libarchive's look-ahead reaches past sfxLast by what it happens to hold,
// so the search goes on for one more buffer: a 7z found there that
// libarchive misses leaves libarchive nothing to read.
std::optional<std::int64_t> findAfterProgram(int fd, std::int64_t fileSize) {
    std::vector<unsigned char> bytes(chunk + 32);
    for (std::int64_t from = sfxFirst; from + 32 < std::min<std::int64_t>(fileSize, sfxLast + chunk);) {
        const std::size_t got = readAt(fd, bytes.data(), bytes.size(), from);
        if (got <= 32) break;
        std::size_t at = 0;
        for (; at + 32 < got; ++at)
            if (ArchiveBytes::startsWith(bytes.data() + at, got - at, signature) && startHeaderHolds(bytes.data() + at))
                return from + static_cast<std::int64_t>(at);
        from += static_cast<std::int64_t>(at);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> findStart(int fd, const unsigned char* head, std::size_t length, std::int64_t fileSize) {
    if (ArchiveBytes::startsWith(head, length, signature)) return 0;
    if (!ArchiveBytes::isProgram(head, length)) return std::nullopt;
    return findAfterProgram(fd, fileSize);
}

void walk(int fd, std::int64_t fileSize, std::int64_t start) {
    unsigned char startHeader[32];
    if (fileSize - start < 32 || readAt(fd, startHeader, 32, start) != 32) unreadable();
    if (!startHeaderHolds(startHeader)) throw damaged("its 7z start header's checksum is wrong");
    const std::uint64_t offset = littleEndian(startHeader + 12, 8);
    const std::uint64_t size = littleEndian(startHeader + 20, 8);
    const auto headerCrc = static_cast<std::uint32_t>(littleEndian(startHeader + 28, 4));
    if (size == 0) return;  // an archive without entries
    // The first volume of a split 7z (a ".7z.001" file) holds the start of
    // the data only, so its header lies beyond its end.
    const auto available = static_cast<std::uint64_t>(fileSize - start - 32);
    if (offset > available || size > available - offset) throw ArchiveDirectory::splitArchive();
    if (size > headerLimit) throw ArchiveDirectory::tooManyEntries();

    const std::int64_t base = start + 32;
    Cursor c(size, fileBytes(fd, base + static_cast<std::int64_t>(offset), size));
    const unsigned char id = c.byte();
    if (id == kEncodedHeader) {
        encodedHeader(fd, c, base, offset, headerCrc);
    } else if (id == kHeader) {
        header(c, offset);
        if (c.crc() != headerCrc) unreadable();
    } else {
        unreadable();
    }
}

}  // namespace SevenZipHeader

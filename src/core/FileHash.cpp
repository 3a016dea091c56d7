#include "core/FileHash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include <openssl/evp.h>

#include "core/CancelToken.h"
#include "core/KelvaneError.h"
#include "core/ProducerThread.h"
#include "platform/FileOps.h"
#include "platform/Handle.h"

namespace PackDownloader {
namespace {

constexpr std::size_t chunkSize = 1048576;
// The descriptor is read a few chunks ahead of the hash on a thread of its
// own, so that copying out of the page cache and hashing run side by side
// (on one thread the copy costs about a fifth of the hash's time).
constexpr std::size_t chunksAhead = 4;

KelvaneError readFailed() { return KelvaneError("read_failed", "The downloaded file cannot be read."); }

// Reads a descriptor from offset 0 to its end with pread, a few chunks
// ahead of one consumer. The reader stops at the end, at a read error, or
// when the read-ahead is destroyed.
class ReadAhead {
public:
    explicit ReadAhead(int fd)
        : fd_(fd), buffers_(chunkSize), chunks_([this] { return readChunk(); }, pace) {}

    // The next chunk of the file, valid until the next call; empty at the
    // end. Throws "read_failed" when the read of this chunk failed.
    std::span<const unsigned char> next() {
        if (!current_.bytes.empty()) buffers_.giveBack(std::move(current_.bytes));
        std::optional<Chunk> chunk = chunks_.take();
        if (!chunk) return {};
        current_ = std::move(*chunk);
        return {current_.bytes.data(), current_.size};
    }

private:
    struct Chunk {
        std::vector<unsigned char> bytes;
        std::size_t size = 0;
    };

    // The consumer holds one chunk while the others wait, so that four
    // chunks are read at most.
    static constexpr ProducerThread<Chunk>::Pace pace{chunksAhead - 1, 1, chunksAhead - 2};

    // The chunk at the offset where the last one ended; nothing at the end.
    std::optional<Chunk> readChunk() {
        Chunk chunk{buffers_.get(), 0};
        const std::optional<std::size_t> got = FileOps::readAt(fd_, chunk.bytes.data(), chunkSize, offset_);
        if (!got) throw readFailed();
        if (*got == 0) return std::nullopt;
        chunk.size = *got;
        offset_ += static_cast<off_t>(*got);
        return chunk;
    }

    const int fd_;
    off_t offset_ = 0;  // where the next read starts; the reading thread's alone
    SpareBuffers<unsigned char> buffers_;
    Chunk current_;  // the chunk handed out last
    ProducerThread<Chunk> chunks_;  // last: its thread reads everything above
};

std::string hashDescriptor(int fd, const CancelToken* cancel, const CancelToken* stop) {
    const Handle<EVP_MD_CTX, EVP_MD_CTX_free> digest(EVP_MD_CTX_new());
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) throw readFailed();
    const auto checkTokens = [&] {
        checkCancel(cancel);
        checkCancel(stop);
    };
    checkTokens();  // a hash stopped before it starts reads nothing
    ReadAhead reader(fd);
    for (;;) {
        const std::span<const unsigned char> chunk = reader.next();
        if (chunk.empty()) break;
        if (EVP_DigestUpdate(digest.get(), chunk.data(), chunk.size()) != 1) throw readFailed();
        checkTokens();
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(digest.get(), out, &length) != 1) throw readFailed();
    std::string text;
    for (const std::string& pair : hexBytes(std::span<const unsigned char>(out, length))) text += pair;
    return text;
}

}  // namespace

std::string sha256(int fd, const CancelToken* cancel, const CancelToken* stop) {
    return hashDescriptor(fd, cancel, stop);
}

std::string sha256(const std::filesystem::path& of, const CancelToken* cancel) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; anything but a
    // regular file is refused before the first read.
    const UniqueFd fd(::open(of.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat status {};
    if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) throw readFailed();
    return hashDescriptor(fd.get(), cancel, nullptr);
}

std::vector<std::string> hexBytes(std::span<const unsigned char> digest) {
    std::vector<std::string> texts;
    texts.reserve(digest.size());
    static const char digits[] = "0123456789abcdef";
    for (unsigned char byte : digest) texts.push_back(std::string{digits[byte >> 4], digits[byte & 15]});
    return texts;
}

}  // namespace PackDownloader

#include "core/FileHash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include <openssl/evp.h>

#include "core/CancelToken.h"
#include "core/KelvaneError.h"
#include "platform/FileOps.h"
#include "platform/Handle.h"

namespace PackDownloader {
namespace {

constexpr std::size_t chunkSize = 1048576;
// Each chunk is read and hashed in pieces small enough to stay in the
// core's cache between the copy and the hash (a whole chunk at once is
// about a tenth slower on this kind of machine).
constexpr std::size_t pieceSize = 65536;

KelvaneError readFailed() { return KelvaneError("read_failed", "The downloaded file cannot be read."); }

// Hashes up to chunkSize bytes from offset, piece by piece, and returns
// how many there were: fewer than chunkSize only at the end of the file (a
// short read ends the chunk, as a single read of the whole chunk would).
std::size_t hashChunk(int fd, EVP_MD_CTX* ctx, std::vector<unsigned char>& buffer, off_t offset) {
    std::size_t done = 0;
    while (done < chunkSize) {
        const std::size_t want = std::min(buffer.size(), chunkSize - done);
        ssize_t n;
        do {
            n = ::pread(fd, buffer.data(), want, offset + static_cast<off_t>(done));
        } while (n < 0 && errno == EINTR);
        if (n < 0) throw readFailed();
        if (n == 0) break;
        if (EVP_DigestUpdate(ctx, buffer.data(), static_cast<std::size_t>(n)) != 1) throw readFailed();
        done += static_cast<std::size_t>(n);
        if (static_cast<std::size_t>(n) < want) break;
    }
    return done;
}

std::string hashDescriptor(int fd, const CancelToken* cancel, const CancelToken* stop) {
    const Handle<EVP_MD_CTX, EVP_MD_CTX_free> digest(EVP_MD_CTX_new());
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) throw readFailed();
    std::vector<unsigned char> buffer(pieceSize);
    off_t offset = 0;
    for (;;) {
        checkCancel(cancel);
        checkCancel(stop);
        const std::size_t chunk = hashChunk(fd, digest.get(), buffer, offset);
        if (chunk == 0) break;
        offset += static_cast<off_t>(chunk);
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

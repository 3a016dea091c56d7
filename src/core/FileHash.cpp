#include "core/FileHash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include <openssl/evp.h>

#include "core/CancelToken.h"
#include "core/KelvaneError.h"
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

// Reads a descriptor from offset 0 to its end with pread into a ring of
// chunks, ahead of one consumer. The reader stops at the end, at a read
// error, or when the ring is destroyed; the destructor joins it. When no
// thread can be started (the address space or the process count is at its
// limit), each chunk is read on the consumer's thread as it is asked for.
class ReadAhead {
public:
    explicit ReadAhead(int fd) : fd_(fd) {
        try {
            thread_ = std::thread([this] { readAll(); });
        } catch (const std::system_error&) {
            // Read on the calling thread instead.
        }
    }

    ~ReadAhead() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> hold(lock_);
            stopped_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next chunk of the file, valid until the next call; empty at the
    // end. Throws "read_failed" when the read of this chunk failed.
    std::span<const unsigned char> next() {
        if (!thread_.joinable()) return readHere();
        std::unique_lock<std::mutex> hold(lock_);
        if (taken_ > 0) {
            --filled_;  // the chunk handed out last time is free again
            changed_.notify_all();
        }
        changed_.wait(hold, [this] { return filled_ > 0 || ended_; });
        if (filled_ == 0) {
            if (failed_) throw readFailed();
            return {};
        }
        Chunk& chunk = chunks_[taken_++ % chunksAhead];
        return {chunk.bytes.data(), chunk.size};
    }

private:
    struct Chunk {
        std::vector<unsigned char> bytes = std::vector<unsigned char>(chunkSize);
        std::size_t size = 0;
    };

    // The next chunk into `chunk`, at the offset where the last one ended:
    // the byte count, 0 at the end, negative on a read error.
    ssize_t readChunk(Chunk& chunk) {
        const std::optional<std::size_t> got = FileOps::readAt(fd_, chunk.bytes.data(), chunkSize, offset_);
        const ssize_t n = got ? static_cast<ssize_t>(*got) : -1;
        if (n > 0) {
            chunk.size = static_cast<std::size_t>(n);
            offset_ += n;
        }
        return n;
    }

    // Without a reader thread: one chunk, read now into the first slot.
    std::span<const unsigned char> readHere() {
        Chunk& chunk = chunks_[0];
        const ssize_t n = readChunk(chunk);
        if (n < 0) throw readFailed();
        if (n == 0) return {};
        return {chunk.bytes.data(), chunk.size};
    }

    void readAll() {
        for (std::size_t index = 0;; ++index) {
            {
                std::unique_lock<std::mutex> hold(lock_);
                changed_.wait(hold, [this] { return filled_ < chunksAhead || stopped_; });
                if (stopped_) return;
            }
            // The slot is free: the consumer holds at most the one before it.
            Chunk& chunk = chunks_[index % chunksAhead];
            const ssize_t n = readChunk(chunk);
            std::lock_guard<std::mutex> hold(lock_);
            if (n <= 0) {
                failed_ = n < 0;
                ended_ = true;
                changed_.notify_all();
                return;
            }
            ++filled_;
            changed_.notify_all();
        }
    }

    const int fd_;
    off_t offset_ = 0;  // where the next read starts; the reading thread's alone
    std::array<Chunk, chunksAhead> chunks_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::size_t filled_ = 0;  // chunks read and not yet given back, the one handed out included
    std::size_t taken_ = 0;   // chunks handed out so far
    bool ended_ = false;
    bool failed_ = false;
    bool stopped_ = false;
    std::thread thread_;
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

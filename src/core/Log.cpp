#include "core/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "core/Timestamp.h"
#include "core/WorkerQueue.h"
#include "platform/FileOps.h"
#include "platform/Paths.h"

namespace Log {
namespace {

constexpr off_t rotationThreshold = 1'000'000;

// Made once and never destroyed, so that lines written while the process
// exits (from static destructors or atexit handlers) still have a queue.
// Lines are written in the order they came, every one of them.
WorkerQueue& queue() {
    static WorkerQueue* instance = new WorkerQueue("kelvane.log", {.stop = WorkerQueue::StopRule::drain});
    return *instance;
}

void append(const std::string& record) {
    const std::filesystem::path path = filePath();
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);

    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && info.st_size > rotationThreshold) {
        const std::string older = path.string() + ".1";
        ::unlink(older.c_str());
        ::rename(path.c_str(), older.c_str());
    }

    // O_APPEND: a line written by another process at the same time is never
    // overwritten, and one write() per record keeps lines whole.
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (fd) FileOps::writeAll(fd.get(), record);
}

std::string& currentMarker() {
    thread_local std::string marker;
    return marker;
}

}  // namespace

std::string filePath() {
    return (std::filesystem::path(Paths::homeFolder()) / "Library/Logs/Kelvane/kelvane.log").string();
}

void write(std::string text) {
    std::string record = utcTimestampNow();
    record += ' ';
    record += currentMarker();
    record += text;
    record += '\n';
    queue().async([record = std::move(record)] { append(record); });
}

void flush() {
    queue().sync([] {});
}

std::string outside(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string clean;
    clean.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '\\') {
            if (c == '\\') {
                clean += "\\\\";
            } else {
                clean += "\\x";
                clean += hex[byte >> 4];
                clean += hex[byte & 0xf];
            }
        } else {
            clean += c;
        }
    }
    return clean;
}

Marker::Marker(std::string text) : previous_(std::move(currentMarker())) { currentMarker() = std::move(text); }

Marker::~Marker() { currentMarker() = std::move(previous_); }

}  // namespace Log

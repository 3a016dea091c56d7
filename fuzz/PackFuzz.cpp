// libFuzzer target: one input is one pack file, opened with the archive
// reader (its guards walk a ZIP's central directory and a 7z's header
// before libarchive sees the file) and read entry by entry as the analysis
// reads it: a little of each entry's data, then the rest counted. Every
// refusal is an answer; what the sanitizers or libFuzzer catch (a bad
// access, undefined behaviour, a leak, a hang, memory past its limit) is a
// fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/KelvaneError.h"
#include "pack/ArchiveDirectory.h"
#include "pack/ArchiveReader.h"
#include "platform/FileOps.h"

namespace {

constexpr std::int64_t headBytes = 65536;
constexpr std::int64_t maxEntryBytes = 536870912;

void walk(int fd) {
    ArchiveReader reader(fd);
    for (std::int64_t n = 0; n <= ArchiveDirectory::maxEntries; ++n) {
        const auto entry = reader.next();
        if (!entry) return;
        if (!entry->isRegular) continue;
        reader.read(headBytes);
        reader.measure(maxEntryBytes, "file_too_large", "too large");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FileOps::MemoryFile file(std::string_view(reinterpret_cast<const char*>(data), size));
    if (file.fd() < 0) return 0;
    try {
        walk(file.fd());
    } catch (const KelvaneError&) {
        // A refusal: the answer for a file that is not a readable pack.
    }
    return 0;
}

#include "catalog/PackDownloader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "catalog/Catalog.h"
#include "catalog/CatalogCache.h"
#include "catalog/HTTPS.h"
#include "core/CancelToken.h"
#include "core/FormatBytes.h"
#include "core/KelvaneError.h"
#include "core/Log.h"
#include "platform/FileOps.h"

namespace PackDownloader {

namespace {

std::string extensionOf(const std::string& file) {
    const auto slash = file.rfind('/');
    const std::string last = slash == std::string::npos ? file : file.substr(slash + 1);
    const auto dot = last.rfind('.');
    return dot == std::string::npos ? std::string() : last.substr(dot + 1);
}

void removeQuietly(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

// Reserves a file name of this download's own beside the cache name:
// "<id>-<sha12>-XXXXXX.<ext>", created empty and exclusively. Two downloads
// of the same pack, in one process or two, never write the same file.
std::filesystem::path reserveJobFile(const std::filesystem::path& folder, const CatalogPack& pack) {
    const std::string extension = "." + extensionOf(pack.file);
    std::string pattern =
        (folder / (pack.id + "-" + pack.sha256.substr(0, 12) + "-XXXXXX" + extension)).string();
    const int fd = ::mkostemps(pattern.data(), static_cast<int>(extension.size()), O_CLOEXEC);
    if (fd < 0) throw HTTPS::writeFailed(FileOps::errorText(errno));
    ::close(fd);
    return pattern;
}

}  // namespace

std::filesystem::path downloadsFolder() { return CatalogCache::folder() / "downloads"; }

std::string cacheName(const CatalogPack& pack) {
    return pack.id + "-" + pack.sha256.substr(0, 12) + "." + extensionOf(pack.file);
}

std::filesystem::path fetch(const CatalogPack& pack, const CancelToken* cancel, const Progress& progress) {
    const std::filesystem::path folder = downloadsFolder();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);

    if (const auto available = FileOps::freeBytes(folder.string());
        available && *available < pack.bytes + downloadReserveBytes)
        throw KelvaneError("no_space", "Not enough free disk space to download " + formatBytes(pack.bytes) + ".");

    const std::filesystem::path job = reserveJobFile(folder, pack);
    if (auto error = HTTPS::download(pack.url.absoluteString(), job, pack.bytes, cancel, progress)) {
        removeQuietly(job);
        throw *error;
    }

    std::error_code sizeError;
    const auto size = std::filesystem::file_size(job, sizeError);
    if (sizeError || static_cast<std::int64_t>(size) != pack.bytes) {
        removeQuietly(job);
        throw KelvaneError("size_mismatch",
                           "The download has a different size than the catalogue says. Nothing was installed.");
    }

    std::string hash;
    try {
        hash = sha256(job, cancel);
    } catch (...) {
        removeQuietly(job);
        throw;
    }
    if (hash != pack.sha256) {
        removeQuietly(job);
        Log::write("download " + pack.id + ": checksum mismatch " + hash);
        throw KelvaneError("checksum_mismatch",
                           "The download is damaged (its SHA-256 checksum does not match the catalogue). Nothing "
                           "was installed.");
    }

    // Proven: give it the pack's cache name, unless another download holds
    // that name, whose file is never replaced; this one then keeps its own.
    std::filesystem::path proven = job;
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        if (FileOps::renameExclusive(dir, job.filename().string(), dir, cacheName(pack)) == 0)
            proven = folder / cacheName(pack);
        ::close(dir);
    }
    Log::write("download " + pack.id + ": " + std::to_string(pack.bytes) + " bytes, sha256 ok");
    return proven;
}

}  // namespace PackDownloader

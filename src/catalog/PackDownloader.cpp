#include "catalog/PackDownloader.h"

#include <cerrno>
#include <utility>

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

// Removes every entry of the downloads folder that no live run holds: a run
// folder whose lock can be taken belongs to a run that ended (a killed one
// never removed it), and nothing else in the folder belongs to a run at all.
// The lock is held while a folder is removed, so a run that is just making
// that folder sees it gone and makes another.
void removeLeftovers(const UniqueFd& downloads) {
    if (!downloads) return;
    const auto names = FileOps::listAt(downloads.get());
    if (!names) return;
    for (const std::string& name : *names) {
        const UniqueFd entry = FileOps::openFolderAt(downloads.get(), name);
        if (entry && FileOps::tryLock(entry.get()) != 0) continue;  // a live run's
        FileOps::removeTreeAt(downloads.get(), name);
    }
}

void checkFreeSpace(const std::filesystem::path& folder, const CatalogPack& pack) {
    if (const auto available = FileOps::freeBytes(folder.string());
        available && *available < pack.bytes + downloadReserveBytes)
        throw KelvaneError("no_space", "Not enough free disk space to download " + formatBytes(pack.bytes) + ".");
}

// Proves the downloaded file's size and checksum against the catalogue.
void prove(const std::filesystem::path& file, const CatalogPack& pack, const CancelToken* cancel) {
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(file, sizeError);
    if (sizeError || static_cast<std::int64_t>(size) != pack.bytes)
        throw KelvaneError("size_mismatch",
                           "The download has a different size than the catalogue says. Nothing was installed.");
    const std::string hash = sha256(file, cancel);
    if (hash != pack.sha256) {
        Log::write("download " + pack.id + ": checksum mismatch " + hash);
        throw KelvaneError("checksum_mismatch",
                           "The download is damaged (its SHA-256 checksum does not match the catalogue). Nothing "
                           "was installed.");
    }
}

}  // namespace

Download::Download(UniqueFd downloads, UniqueFd run, std::string runName, std::filesystem::path file)
    : downloads_(std::move(downloads)), run_(std::move(run)), runName_(std::move(runName)), file_(std::move(file)) {}

Download& Download::operator=(Download&& other) noexcept {
    if (this != &other) {
        remove();
        downloads_ = std::move(other.downloads_);
        run_ = std::move(other.run_);
        runName_ = std::move(other.runName_);
        file_ = std::move(other.file_);
    }
    return *this;
}

Download::~Download() { remove(); }

void Download::remove() {
    if (run_ && downloads_ && FileOps::isFolderAt(run_.get(), downloads_.get(), runName_)) FileOps::removeTreeAt(downloads_.get(), runName_);
    run_.reset();
    downloads_.reset();
}

Download Download::start(UniqueFd downloads, const std::filesystem::path& downloadsPath,
                         const std::string& fileName) {
    int failure = EAGAIN;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const auto name = FileOps::makeUniqueFolderAt(downloads.get(), "run-");
        if (!name) {
            failure = errno;
            break;
        }
        // Another run's clean-up may take the new folder before this run
        // holds it; then it is gone (or not this one), and another is made.
        UniqueFd run = FileOps::openFolderAt(downloads.get(), *name);
        if (!run || FileOps::tryLock(run.get()) != 0 || !FileOps::isFolderAt(run.get(), downloads.get(), *name)) {
            failure = EAGAIN;
            continue;
        }
        return Download(std::move(downloads), std::move(run), *name, downloadsPath / *name / fileName);
    }
    throw HTTPS::writeFailed(FileOps::errorText(failure));
}

std::filesystem::path downloadsFolder() { return CatalogCache::folder() / "downloads"; }

std::string cacheName(const CatalogPack& pack) {
    return pack.id + "-" + pack.sha256.substr(0, 12) + "." + extensionOf(pack.file);
}

Download fetch(const CatalogPack& pack, const CancelToken* cancel, const Progress& progress) {
    const std::filesystem::path folder = downloadsFolder();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    UniqueFd downloads = FileOps::openFolder(folder.string());
    const int openError = downloads ? 0 : errno;
    removeLeftovers(downloads);
    checkFreeSpace(folder, pack);
    if (!downloads) throw HTTPS::writeFailed(FileOps::errorText(openError));

    Download run = Download::start(std::move(downloads), folder, cacheName(pack));
    if (auto error = HTTPS::download(pack.url.absoluteString(), run.file(), pack.bytes, cancel, progress))
        throw *error;
    prove(run.file(), pack, cancel);
    Log::write("download " + pack.id + ": " + std::to_string(pack.bytes) + " bytes, sha256 ok");
    return run;
}

}  // namespace PackDownloader

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/FileHash.h"

#include "platform/FileOps.h"

class CancelToken;
struct CatalogPack;

// Pack files: downloading from the catalogue host (the file hash, in the
// same namespace, is core/FileHash.h).
namespace PackDownloader {

// Bytes received and the pack's size, reported on the downloading thread.
using Progress = std::function<void(std::int64_t received, std::int64_t total)>;

// One download's own place in the downloads folder, held while the object
// lives: a folder "run-XXXXXX" under an exclusive lock, holding the pack's
// file under its cache name (and the network client's part file while the
// file arrives). The lock goes with the process however it ends, so a killed
// run's folder is free for the clean-up at the next download start, which
// removes everything in the downloads folder that no live run holds. The
// destructor removes the folder with everything in it, then drops the lock.
class Download {
public:
    Download(Download&& other) noexcept = default;
    Download& operator=(Download&& other) noexcept;
    Download(const Download&) = delete;
    Download& operator=(const Download&) = delete;
    ~Download();

    // Makes and locks a new run folder in the open downloads folder at
    // `downloadsPath`; `fileName` names the file in it. Throws KelvaneError
    // "write_failed" when no folder can be made.
    static Download start(UniqueFd downloads, const std::filesystem::path& downloadsPath,
                          const std::string& fileName);

    // <downloads folder>/<run folder>/<file name>.
    const std::filesystem::path& file() const { return file_; }

    // Removes the run folder now (failures are ignored); the object then
    // holds nothing.
    void remove();

private:
    Download(UniqueFd downloads, UniqueFd run, std::string runName, std::filesystem::path file);

    UniqueFd downloads_;
    UniqueFd run_;  // holds the lock
    std::string runName_;
    std::filesystem::path file_;
};

// Downloads one catalogue pack into a run folder of its own in
// ~/Library/Caches/Kelvane/downloads and proves its exact size and SHA-256
// against the catalogue. First removes what other runs left there (before
// the free-space check, which then counts that space). Returns the proven
// file in its run folder; the caller keeps the object while it uses the
// file, and dropping it removes the file. Throws KelvaneError: "no_space"
// before any request, "write_failed", the network client's errors,
// "size_mismatch", "checksum_mismatch", "read_failed", "cancelled". On
// failure no file of this download is left.
Download fetch(const CatalogPack& pack, const CancelToken* cancel = nullptr, const Progress& progress = {});

// Space kept free beyond the pack's size (the install stages a copy).
inline constexpr std::int64_t downloadReserveBytes = 524'288'000;

// The downloads folder in the cache folder.
std::filesystem::path downloadsFolder();

// The cache name of a pack's file: id, "-", the first 12 digits of its
// SHA-256, ".", the extension of its file ("p-1-abcdef012345.smzip").
std::string cacheName(const CatalogPack& pack);

}  // namespace PackDownloader

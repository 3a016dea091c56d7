#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/FileHash.h"

class CancelToken;
struct CatalogPack;

// Pack files: downloading from the catalogue host (the file hash, in the
// same namespace, is core/FileHash.h).
namespace PackDownloader {

// Bytes received and the pack's size, reported on the downloading thread.
using Progress = std::function<void(std::int64_t received, std::int64_t total)>;

// Downloads one catalogue pack into ~/Library/Caches/Kelvane/downloads and
// proves its exact size and SHA-256 against the catalogue. Returns the
// proven file, which the caller owns and deletes when done with it. Throws
// KelvaneError: "no_space" before any request, the network client's errors,
// "size_mismatch", "checksum_mismatch", "read_failed", "cancelled". On
// failure no file of this download is left.
std::filesystem::path fetch(const CatalogPack& pack, const CancelToken* cancel = nullptr,
                            const Progress& progress = {});

// Space kept free beyond the pack's size (the install stages a copy).
inline constexpr std::int64_t downloadReserveBytes = 524'288'000;

// The downloads folder in the cache folder.
std::filesystem::path downloadsFolder();

// The cache name of a pack's file: id, "-", the first 12 digits of its
// SHA-256, ".", the extension of its file ("p-1-abcdef012345.smzip").
std::string cacheName(const CatalogPack& pack);

}  // namespace PackDownloader

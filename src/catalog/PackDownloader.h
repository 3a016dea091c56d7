#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

class CancelToken;
struct CatalogPack;

// Pack files: hashing, and downloading from the catalogue host.
namespace PackDownloader {

// SHA-256 of the file as 64 lower-case hex digits, read in 1 MiB chunks with
// the token tested before each read. Throws KelvaneError "read_failed"
// ("The downloaded file cannot be read.") or "cancelled". Anything but a
// regular file is "read_failed" and is never read.
std::string sha256(const std::filesystem::path& of, const CancelToken* cancel = nullptr);

// The same over an open descriptor, read from offset 0 to its end with
// pread (the descriptor's own offset is left alone), so that a checksum
// describes exactly the file a caller opened and identified.
std::string sha256(int fd, const CancelToken* cancel = nullptr);

// Each digest byte as a two-digit lower-case hex text, in order.
std::vector<std::string> hexBytes(std::span<const unsigned char> digest);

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

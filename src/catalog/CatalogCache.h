#pragma once

#include <array>
#include <filesystem>
#include <string_view>

#include "platform/Paths.h"

// The catalogue cache: "catalog.signed" (the 64-byte signature, then the
// exact body) in ~/Library/Caches/Kelvane, written after every successful
// network load and read back when a later load fails.
namespace CatalogCache {

// ~/Library/Caches/Kelvane for the current home folder.
inline std::filesystem::path folder() { return Paths::cacheFolder(); }

// The signed copy's file and the old unsigned copy that is deleted.
inline constexpr std::string_view signedFileName = "catalog.signed";
inline constexpr std::string_view oldFileName = "catalog.json";

// Size limits: the body, its signature on the server, and the cache file.
inline constexpr std::int64_t maxBody = 1'048'576;
inline constexpr std::int64_t maxSignature = 4096;
inline constexpr std::int64_t maxFile = 64 + maxBody;

}  // namespace CatalogCache

// The error codes after which the signed cached catalogue may not answer:
// the publisher's own data condemns the list, or the trust state is damaged.
inline constexpr std::array<std::string_view, 5> cacheBlockingCodes = {
    "catalog_expired", "catalog_format", "kelvane_outdated", "catalog_invalid", "catalog_state"};

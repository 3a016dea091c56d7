#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog/CatalogKeys.h"
#include "catalog/CatalogTypes.h"
#include "catalog/TrustStore.h"
#include "catalog/URL.h"
#include "core/CancelToken.h"
#include "core/KelvaneError.h"

struct VerifiedCatalog;

// One downloadable pack of the catalogue.
struct CatalogPack {
    std::string id;        // [a-z0-9][a-z0-9-]{0,63}, unique in its catalogue
    std::string name;      // one line, at most 200 characters
    std::string license;   // at most 4000 characters, may be empty
    std::optional<URL> source;  // an https page about the pack
    std::int64_t songs = 0;     // 0 to 100,000
    std::string file;      // "files/<name>.<zip|smzip|rar|7z>" as written
    std::int64_t bytes = 0;     // exact size, 1 to 4 GiB
    std::string sha256;    // lower-case hex
    URL url;               // absolute https URL on the catalogue's host

    // The object the command line prints: "id", "name", "license", "source"
    // (text or null), "songs", "file", "bytes", "sha256", "url".
    nlohmann::json json() const;

    bool operator==(const CatalogPack&) const = default;
};

// The verified catalogue as the program uses it.
struct Catalog {
    std::string generated;               // cleaned display text, at most 40 characters
    std::vector<CatalogPack> packs;      // valid entries in array order
    std::vector<std::string> dropped;    // one reason per left-out entry
    bool fromCache = false;
    std::int64_t serial = 0;
    std::optional<CatalogDate> expires;
    std::string signedBy;                // VerifiedCatalog::Signer::name()
    std::string kelvaneMin;
    std::optional<std::string> kelvaneLatest;
    std::optional<URL> kelvaneURL;

    // Sets serial, expires, signedBy, kelvaneMin, kelvaneLatest and
    // kelvaneURL from the verified catalogue.
    void complete(const VerifiedCatalog& verified);

    // ---- pack list ----

    // Judges every "packs" entry of a verified root object; pack files are
    // resolved against `base`'s folder and must stay on its host over https.
    // Throws "catalog_invalid" only when "packs" is missing or not an array.
    static Catalog packList(const nlohmann::json& root, const URL& base, bool fromCache);

    // The same rules on a raw body without any signature, format, serial or
    // date check. Throws "catalog_invalid" for a body over 1 MiB, one that is
    // not JSON or whose top level is not an object.
    static Catalog packListForTests(std::string_view body, const URL& base);

    // The entry patterns, matched over the whole text.
    static const TextPattern& idRegex();    // [a-z0-9][a-z0-9-]{0,63}
    static const TextPattern& fileRegex();  // files/[A-Za-z0-9._-]+\.(zip|smzip|rar|7z)
    static const TextPattern& shaRegex();   // [0-9a-f]{64}

    // ---- files and addresses ----

    // The built-in catalogue address (a build setting).
    static const URL& defaultURL();

    // A regular file's bytes, or nothing when it is not a regular file, is
    // larger than `max` bytes or cannot be read. Never blocks on a FIFO or a
    // device and never reads more than max + 1 bytes.
    static std::optional<std::string> readCapped(const std::filesystem::path& file, std::int64_t max);

    // ---- loading ----

    struct LoadResult;
    struct SignedPair {
        std::string body;
        std::string signature;
    };

    // How a load goes about it.
    struct LoadOptions {
        // Read this catalogue file (and its signature beside it, with
        // ".sig" added) instead of the network.
        std::optional<std::filesystem::path> file;
        // A network load writes the cache, and falls back on it when it
        // fails.
        bool useCache = true;
        // The verified catalogue's trust record is committed to the store.
        bool persist = true;
        // Ends a network load early, with "cancelled"; null never does.
        const CancelToken* stop = nullptr;
    };

    // The catalogue at `from` (or in the options' file), verified with the
    // keyring against the store's trust state at `now`.
    static LoadResult load(const URL& from, const LoadOptions& options, CatalogTrustStore& store,
                           const CatalogKeyring& keyring, CatalogDate now);
    static std::variant<SignedPair, KelvaneError> fetchPair(const URL& url, const CancelToken* stop = nullptr);
    static std::optional<URL> signatureURL(const URL& url);
    static std::optional<Catalog> fromCacheBlob(std::string_view bytes, const URL& base, CatalogTrustStore& store,
                                                const CatalogKeyring& keyring, CatalogDate now);

    // For tests only: while more than zero, the pause before the one retry
    // of every load that reaches it afterwards, in place of the build
    // setting's; zero goes back to that.
    static void setRetryPauseForTesting(std::chrono::milliseconds pause);
};

// The outcome of a load: a catalogue, an error, or a cached catalogue
// together with the error of the failed network load.
struct Catalog::LoadResult {
    std::optional<Catalog> catalog;
    std::optional<KelvaneError> error;
};

/*
 * Loads a signed catalogue from a local file or the network, and falls back to the signed cache
 * when a network load fails. All three ways go through verifiedCatalog, which verifies the
 * signature pair before the pack list is read. Trust state is committed and the cache rewritten
 * after the whole catalogue has been accepted, so a refused download does not replace the cached
 * copy. Errors reach the caller of load inside LoadResult, where a cached catalogue travels
 * together with the network error that made it necessary.
 */
#include "catalog/CatalogLoad.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "catalog/Catalog.h"
#include "catalog/CatalogTrust.h"
#include "catalog/HTTPS.h"
#include "core/BuildSettings.h"
#include "core/Log.h"
#include "platform/Paths.h"

namespace CatalogCache {

std::filesystem::path folder() { return Paths::cacheFolder(); }

}  // namespace CatalogCache

namespace {

// Writes the bytes to a new file beside `target` and renames it over the
// target, so a reader sees the old file or the complete new one. Failures
// are ignored: without a cache only the fallback is lost.
void replaceAtomically(const std::filesystem::path& target, std::string_view bytes) {
    // The temporary file sits in the target's own folder because rename is atomic only within one
    // file system. mkostemp overwrites the X characters in place, so afterwards the pattern holds
    // the real name that rename and unlink need.
    std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".new-XXXXXX")).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return;
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write may take fewer bytes than asked, so the loop goes on from the count done. Zero
        // counts as failure, which keeps the loop from spinning.
        if (n <= 0) ok = false;
        else done += static_cast<std::size_t>(n);
    }
    // mkostemp creates the file with mode 0600, so it is widened here. The sync comes before the
    // rename so that a crash does not leave the target's name on unwritten data.
    ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    // close stands on the left so that it runs even after an earlier failure; otherwise the
    // descriptor would leak.
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(pattern.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(pattern.c_str());
}

// The verification and the pack list of one signed pair; throws what they
// throw.
Catalog verifiedCatalog(std::string_view body, std::string_view signature, const URL& base, bool fromCache,
                        CatalogTrustStore& store, const CatalogKeyring& keyring, CatalogDate now,
                        std::optional<VerifiedCatalog>* verifiedOut = nullptr) {
    // The order matters: packList reads the root that verify returned, and complete fills the
    // fields packList leaves at their defaults. The verified object is handed out last, once
    // complete has read it, so a caller gets it only if every step succeeded.
    VerifiedCatalog verified = CatalogTrust::verify(body, signature, keyring, store, now, BuildSettings::version);
    Catalog catalog = Catalog::packList(verified.root, base, fromCache);
    catalog.complete(verified);
    if (verifiedOut) *verifiedOut = std::move(verified);
    return catalog;
}

bool blocksCache(const std::string& code) {
    return std::find(cacheBlockingCodes.begin(), cacheBlockingCodes.end(), code) != cacheBlockingCodes.end();
}

}  // namespace

std::optional<std::pair<std::string, std::string>> CatalogTrust::splitCache(std::string_view bytes) {
    // 65 is the 64-byte signature plus at least one body byte. The file holds the signature first,
    // but the returned pair holds the body first.
    if (bytes.size() < 65 || bytes.size() > static_cast<std::size_t>(CatalogCache::maxFile)) return std::nullopt;
    return std::pair<std::string, std::string>{std::string(bytes.substr(64)), std::string(bytes.substr(0, 64))};
}

std::optional<URL> Catalog::signatureURL(const URL& url) { return url.withPathSuffixNoQuery(".sig");
}

// Body and signature come from two separate requests, so a catalogue replaced on the server in
// between gives a pair that does not match. load retries once for that case.
std::variant<Catalog::SignedPair, KelvaneError> Catalog::fetchPair(const URL& url) {
    const auto signatureAddress = signatureURL(url);
    if (!signatureAddress) return CatalogTrust::unverified("no signature address");

    auto body = HTTPS::fetch(url.absoluteString(), CatalogCache::maxBody);
    if (auto* error = std::get_if<KelvaneError>(&body)) return *error;

    std::string signature;
    // The status is needed here to tell a missing signature (404 or 410) from other server
    // failures, which are reported as HTTP errors.
    auto answer = HTTPS::fetchWithStatus(signatureAddress->absoluteString(), CatalogCache::maxSignature);
    if (auto* error = std::get_if<KelvaneError>(&answer)) {
        // An oversized signature is no signature: the verification refuses
        // its length (0 bytes).
        if (error->code() != "too_large") return *error;
    } else {
        const auto& response = std::get<HTTPS::Response>(answer);
        if (response.status == 404 || response.status == 410)
            return CatalogTrust::unverified("the server has no signature for it");
        if (response.status != 200) return HTTPS::httpStatus(response.status);
        signature = response.data;
    }
    return SignedPair{std::move(std::get<std::string>(body)), std::move(signature)};
}

// The cached bytes go through the same verification as a download, with the keyring, store and
// date of this call. Any failure becomes an empty result, and the caller reports the earlier
// network error instead.
std::optional<Catalog> Catalog::fromCacheBlob(std::string_view bytes, const URL& base, CatalogTrustStore& store,
                                              const CatalogKeyring& keyring, CatalogDate now) {
    const auto pair = CatalogTrust::splitCache(bytes);
    if (!pair) return std::nullopt;
    try {
        return verifiedCatalog(pair->first, pair->second, base, true, store, keyring, now);
    } catch (...) {
        return std::nullopt;
    }
}

Catalog::LoadResult Catalog::load(const URL& from, const std::optional<std::filesystem::path>& file, bool useCache,
                                  CatalogTrustStore& store, bool persist, const CatalogKeyring& keyring,
                                  CatalogDate now) {
    // With a file given, neither the network nor the cache is touched; `from` then serves only as
    // the base for the pack addresses.
    if (file) {
        const auto body = readCapped(*file, CatalogCache::maxBody);
        if (!body)
            return {std::nullopt,
                    KelvaneError("catalog_invalid", "The catalogue file cannot be read or is larger than 1 MiB.")};
        std::filesystem::path signatureFile = *file;
        // Appends to the whole name and does not replace the extension: "catalog.json" gives
        // "catalog.json.sig".
        signatureFile += ".sig";
        const auto signature = readCapped(signatureFile, CatalogCache::maxSignature);
        if (!signature)
            return {std::nullopt, CatalogTrust::unverified(file->filename().string() + ".sig is missing")};
        try {
            std::optional<VerifiedCatalog> verified;
            Catalog catalog = verifiedCatalog(*body, *signature, from, false, store, keyring, now, &verified);
            // Committing inside the try block turns an exception from it into an error result.
            if (persist) CatalogTrust::commit(*verified, store);
            return {std::move(catalog), std::nullopt};
        } catch (const KelvaneError& error) {
            return {std::nullopt, error};
        } catch (...) {
            return {std::nullopt, KelvaneError("catalog_invalid", "The catalogue file cannot be read.")};
        }
    }

    std::optional<KelvaneError> failure;
    std::optional<Catalog> loaded;
    std::optional<VerifiedCatalog> verified;
    SignedPair pair;
    // The loop ends with exactly one of `loaded` and `failure` set: the only path that sets
    // neither is the retry, which is limited to attempt 0. The code below relies on this when it
    // dereferences `failure`.
    for (int attempt = 0; attempt < 2 && !loaded && !failure; ++attempt) {
        auto fetched = fetchPair(from);
        if (auto* error = std::get_if<KelvaneError>(&fetched)) {
            failure = *error;
            // An error from fetchPair, including a missing signature, ends the load without a
            // retry.
            break;
        }
        pair = std::move(std::get<SignedPair>(fetched));
        try {
            loaded = verifiedCatalog(pair.body, pair.signature, from, false, store, keyring, now, &verified);
        } catch (const KelvaneError& error) {
            if (error.code() == "catalog_unverified" && attempt == 0) {
                Log::write("catalogue: signature mismatch, retrying once");
                std::this_thread::sleep_for(std::chrono::seconds(2));
                continue;
            }
            failure = error;
        } catch (...) {
            failure = KelvaneError("catalog_invalid", "The song catalogue could not be read.");
        }
    }

    if (loaded) {
        if (persist) CatalogTrust::commit(*verified, store);
        if (useCache) {
            const auto folder = CatalogCache::folder();
            std::error_code ignored;
            std::filesystem::create_directories(folder, ignored);
            // Signature first, then the exact body bytes: splitCache cuts at byte 64, and a
            // re-serialised body would no longer match its signature.
            replaceAtomically(folder / CatalogCache::signedFileName, pair.signature + pair.body);
            std::filesystem::remove(folder / CatalogCache::oldFileName, ignored);
        }
        Log::write("catalogue: serial " + std::to_string(loaded->serial) + ", signed by " + loaded->signedBy + ", " +
                   std::to_string(loaded->packs.size()) + " packs");
        return {std::move(loaded), std::nullopt};
    }

    Log::write("catalogue: " + failure->code());
    if (!useCache || blocksCache(failure->code())) return {std::nullopt, failure};
    const auto cached = readCapped(CatalogCache::folder() / CatalogCache::signedFileName, CatalogCache::maxFile);
    if (!cached) return {std::nullopt, failure};
    auto catalog = fromCacheBlob(*cached, from, store, keyring, now);
    // The network error is returned even when the cache answers, so the caller can tell this from
    // a fresh load. The catalogue is empty if the cached copy did not pass.
    return {std::move(catalog), failure};
}

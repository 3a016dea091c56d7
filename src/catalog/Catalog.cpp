/*
 * Turns a signed catalogue into a list of checked packs, from a file, the network or the cache.
 * Catalog::load obtains the body and its signature, has CatalogTrust verify the pair, builds the
 * list from the verified root and then adds the signed facts such as serial and signer. A success
 * can be committed to the trust store and written to the cache, and a failed download can fall
 * back to that cache. Entries are judged one by one: a bad one is dropped with a reason and the
 * others stay.
 */
#include "catalog/Catalog.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <memory>
#include <set>
#include <thread>

#include "catalog/CatalogCache.h"
#include "catalog/CatalogTrust.h"
#include "catalog/HTTPS.h"
#include "core/AsciiCase.h"
#include "core/BoundedJson.h"
#include "core/BuildSettings.h"
#include "core/Fault.h"
#include "core/Log.h"
#include "pack/Rules.h"
#include "platform/FileOps.h"
#include "platform/Process.h"

// ---- pack list ----

namespace {

// Caps only the body given to packListForTests; the loads use the limits of CatalogCache.
constexpr std::size_t maximumBody = 1'048'576;
constexpr std::int64_t maximumPackBytes = 4'294'967'296;
constexpr std::int64_t maximumSongs = 100'000;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLowerAlnum(char c) { return isDigit(c) || (c >= 'a' && c <= 'z'); }

// One to 64 characters, the first a lowercase letter or digit, the rest also hyphens: "a-1"
// matches, "-a" and "A1" do not.
bool matchesId(std::string_view text) {
    if (text.empty() || text.size() > 64 || !isLowerAlnum(text[0])) return false;
    return std::all_of(text.begin() + 1, text.end(), [](char c) { return isLowerAlnum(c) || c == '-'; });
}

// After the prefix no slash or percent sign can occur, so a match names one file directly in
// "files/", without escapes: "files/a.zip" matches, "files/a/b.zip" does not.
bool matchesFile(std::string_view text) {
    constexpr std::string_view prefix = "files/";
    if (text.substr(0, prefix.size()) != prefix) return false;
    const std::string_view name = text.substr(prefix.size());
    const auto isNameChar = [](char c) {
        return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_' || c == '-';
    };
    if (!std::all_of(name.begin(), name.end(), isNameChar)) return false;
    // One or more name characters, then "." and an extension; the name part
    // may itself hold dots ("a.b.zip").
    for (const std::string_view extension : {".zip", ".smzip", ".rar", ".7z"}) {
        // Strictly longer, so that something stands before the extension: "files/.zip" leaves a
        // name of 4 characters against an extension of 4 and fails. The comparison is
        // case-sensitive.
        if (name.size() > extension.size() && name.substr(name.size() - extension.size()) == extension) return true;
    }
    return false;
}

// The first `limit` user-perceived characters (extended grapheme clusters).
std::string firstCharacters(const std::string& text, int32_t limit) {
    if (text.size() <= static_cast<std::size_t>(limit)) return text;  // never more clusters than bytes
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // When ICU gives no iterator the text comes back uncut, so the limit is not guaranteed in that
    // case.
    if (U_FAILURE(status) || !breaks) return text;
    breaks->setText(unicode);
    int32_t end = breaks->first();
    // Each step moves `end` to the next character boundary, counted in UTF-16 units. With limit 2,
    // "abc" gives the boundaries 1 and 2; the step after the loop finds 3, so there is more text
    // and the result is "ab".
    for (int32_t count = 0; count < limit; ++count) {
        const int32_t next = breaks->next();
        if (next == icu::BreakIterator::DONE) return text;
        end = next;
    }
    // The text has exactly `limit` characters, so nothing needs cutting.
    if (breaks->next() == icu::BreakIterator::DONE) return text;
    std::string cut;
    unicode.tempSubString(0, end).toUTF8String(cut);
    return cut;
}

// Null when the key is missing. The pointer leads into the given object and is valid only while
// that lives unchanged.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A value of another type counts as missing, so callers handle both with one default.
std::optional<std::string> text(const nlohmann::json& object, const char* key) {
    const auto* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// "songs": any number, a fraction cut towards zero, held to 0...100,000.
std::int64_t songCount(const nlohmann::json* value) {
    if (!value || !value->is_number()) return 0;
    // Tested before the integer case, because is_number_integer is also true for unsigned values,
    // and one above the signed range would not survive the conversion to int64.
    if (value->is_number_unsigned()) return std::min<std::uint64_t>(value->get<std::uint64_t>(), maximumSongs);
    if (value->is_number_integer()) return std::clamp<std::int64_t>(value->get<std::int64_t>(), 0, maximumSongs);
    const double number = std::trunc(value->get<double>());
    // Written as a negation so that NaN also gives 0. The upper limit is tested before the cast,
    // which is undefined for a double outside the integer's range.
    if (!(number > 0)) return 0;
    if (number >= static_cast<double>(maximumSongs)) return maximumSongs;
    return static_cast<std::int64_t>(number);
}

}  // namespace

const TextPattern& Catalog::idRegex() {
    static const TextPattern pattern{matchesId};
    return pattern;
}

const TextPattern& Catalog::fileRegex() {
    static const TextPattern pattern{matchesFile};
    return pattern;
}

// The same pattern as that of the stored trust records.
const TextPattern& Catalog::shaRegex() { return CatalogTrust::shaRegex(); }

// Every key is written each time; a pack without a source gets null instead of losing the key.
nlohmann::json CatalogPack::json() const {
    return {
        {"id", id},
        {"name", name},
        {"license", license},
        {"source", source ? nlohmann::json(source->absoluteString()) : nlohmann::json(nullptr)},
        {"songs", songs},
        {"file", file},
        {"bytes", bytes},
        {"sha256", sha256},
        {"url", url.absoluteString()},
    };
}

// Copies the facts that come from the verification; packList does not set them, so a list built
// without this call lacks them.
void Catalog::complete(const VerifiedCatalog& verified) {
    serial = verified.serial;
    expires = verified.expires;
    signedBy = verified.signer.name();
    kelvaneMin = verified.kelvaneMin;
    kelvaneLatest = verified.kelvaneLatest;
    kelvaneURL = verified.kelvaneURL;
}

// Without a "packs" array the whole list fails with an exception. A bad entry only adds a line to
// `dropped`. `base` supplies both the folder for the file references and the host they must stay
// on.
Catalog Catalog::packList(const nlohmann::json& root, const URL& base, bool fromCache) {
    const nlohmann::json* entries = root.is_object() ? member(root, "packs") : nullptr;
    if (!entries || !entries->is_array()) throw KelvaneError("catalog_invalid", "The song catalogue could not be read.");

    // The catalogue's folder: the base without its last path component
    // ("/a/catalog.json" and "/a/b/" both give "/a/").
    URL folder = base;
    while (folder.path.size() > 1 && folder.path.back() == '/') folder.path.pop_back();
    if (const auto slash = folder.path.rfind('/'); slash != std::string::npos)
        folder.path.erase(slash + 1);
    else
        folder.path.clear();
    folder.query.reset();
    folder.fragment.reset();

    Catalog catalog;
    catalog.fromCache = fromCache;
    std::set<std::string> seen;
    std::size_t position = 0;
    for (const nlohmann::json& entry : *entries) {
        // Counts dropped entries too, so "#2" is the third element of the array.
        const std::string index = "#" + std::to_string(position++);
        if (!entry.is_object()) {
            catalog.dropped.push_back(index + ": not an object");
            continue;
        }
        const std::string id = text(entry, "id").value_or("");
        const std::string label = id.empty() ? index : id;
        // An id enters `seen` only when its pack is accepted. Of two good entries with one id the
        // first wins, but an entry dropped for another reason does not block a later one with the
        // same id.
        if (!idRegex().matches(id) || seen.count(id)) {
            catalog.dropped.push_back(label + ": bad or repeated id");
            continue;
        }
        const auto* hosted = member(entry, "hosted");
        // Only the boolean true passes; 1 or "true" is treated as not hosted.
        if (!hosted || !hosted->is_boolean() || !hosted->get<bool>()) {
            catalog.dropped.push_back(label + ": not hosted");
            continue;
        }
        const auto file = text(entry, "file");
        std::optional<URL> url;
        if (file && fileRegex().matches(*file)) {
            if (const auto reference = URL::parse(*file)) url = reference->resolved(folder);
        }
        // A missing file, a name outside the pattern and a reference that does not parse all leave
        // `url` empty and end here. Past this point `file` holds a value, which the dereference
        // below relies on.
        if (!url || url->scheme != "https" || url->host != base.host) {
            catalog.dropped.push_back(label + ": bad file");
            continue;
        }
        const auto bytes = CatalogTrust::jsonInteger(member(entry, "bytes"));
        // Both ends are allowed: 1 byte up to and including 4,294,967,296.
        if (!bytes || *bytes < 1 || *bytes > maximumPackBytes) {
            catalog.dropped.push_back(label + ": bad size");
            continue;
        }
        const auto sha = text(entry, "sha256");
        // Lowered before the match, so the stored checksum has one spelling whatever case the list
        // uses.
        const std::string sha256 = sha ? lowerASCII(*sha) : std::string();
        if (!sha || !shaRegex().matches(sha256)) {
            catalog.dropped.push_back(label + ": bad checksum");
            continue;
        }

        CatalogPack pack;
        pack.id = id;
        // A missing name falls back to the id. Line breaks become spaces to keep the name on one
        // line, while the licence text keeps its own. Both are cut after the cleaning, so the
        // limits count the cleaned characters.
        std::string name = PackRules::plainText(text(entry, "name").value_or(id));
        std::replace(name.begin(), name.end(), '\n', ' ');
        pack.name = firstCharacters(name, 200);
        pack.license = firstCharacters(PackRules::plainText(text(entry, "license").value_or("")), 4000);
        // The source is optional: one that is not https is left out and the pack stays.
        if (const auto source = text(entry, "source")) {
            auto parsed = URL::parse(*source);
            if (parsed && parsed->scheme == "https") pack.source = std::move(parsed);
        }
        pack.songs = songCount(member(entry, "songs"));
        pack.file = *file;
        pack.bytes = *bytes;
        pack.sha256 = sha256;
        pack.url = *url;
        seen.insert(id);
        catalog.packs.push_back(std::move(pack));
    }
    catalog.generated = firstCharacters(PackRules::plainText(text(root, "generated").value_or("")), 40);
    return catalog;
}

// Parses and lists a body without any signature, so the fields filled by complete() stay as they
// were constructed.
Catalog Catalog::packListForTests(std::string_view body, const URL& base) {
    const KelvaneError unreadable("catalog_invalid", "The song catalogue could not be read.");
    if (body.size() > maximumBody) throw unreadable;
    const nlohmann::json root = BoundedJson::parse(body);
    if (root.is_discarded() || !root.is_object()) throw unreadable;
    return packList(root, base, false);
}

// ---- files and addresses ----

namespace {

// The build setting, or in kelvane-test the address its variable gives.
std::string builtInAddress() {
    if (!BuildSettings::catalogURLVariable.empty())
        if (auto given = Process::environmentValue(std::string(BuildSettings::catalogURLVariable))) return *given;
    return std::string(BuildSettings::catalogURL);
}

}  // namespace

const URL& Catalog::defaultURL() {
    // A build setting that does not parse leaves an address without scheme,
    // which every request refuses as not https.
    static const URL url = URL::parse(builtInAddress()).value_or(URL{});
    // Worked out once, at the first call; a later change of the environment has no effect.
    return url;
}

std::optional<std::string> Catalog::readCapped(const std::filesystem::path& file, std::int64_t max) {
    // A negative limit would turn into a huge size_t in the cast below and lift the cap.
    if (max < 0) return std::nullopt;
    return FileOps::readRegularFile(file.string(), static_cast<std::size_t>(max));
}

// ---- loading ----

namespace {

// Replaces the cached file, so a reader sees the old file or the complete
// new one. Failures are ignored: without a cache only the fallback is lost.
void replaceAtomically(const std::filesystem::path& target, std::string_view bytes) {
    FileOps::replaceFile(target.string(), bytes, 0644);
}

// The verification and the pack list of one signed pair; throws what they
// throw.
Catalog verifiedCatalog(std::string_view body, std::string_view signature, const URL& base, bool fromCache,
                        CatalogTrustStore& store, const CatalogKeyring& keyring, CatalogDate now,
                        std::optional<VerifiedCatalog>* verifiedOut = nullptr) {
    // Verification comes first and throws on failure, so the pack list is built only from a root
    // that passed.
    VerifiedCatalog verified = CatalogTrust::verify(body, signature, keyring, store, now, BuildSettings::version);
    Catalog catalog = Catalog::packList(verified.root, base, fromCache);
    catalog.complete(verified);
    // Handed out last, after packList and complete have read it. The caller therefore gets a value
    // only when the list could be built as well.
    if (verifiedOut) *verifiedOut = std::move(verified);
    return catalog;
}

// The tests' pause before the retry in milliseconds; 0 for the build's.
std::atomic<std::int64_t> retryPauseForTesting{0};

// The pause before the one retry; true when the stop came meanwhile.
bool pauseBeforeRetry(const CancelToken* stop) {
    // Zero or a negative test value selects the build's pause.
    const std::int64_t testPause = retryPauseForTesting.load();
    const auto pause = testPause > 0 ? std::chrono::milliseconds(testPause) : BuildSettings::catalogRetryPause;
    if (stop) return stop->waitFor(pause);
    std::this_thread::sleep_for(pause);
    return false;
}

// True for failures after which load must not offer the cached catalogue in place of the download.
bool blocksCache(const std::string& code) {
    return std::find(cacheBlockingCodes.begin(), cacheBlockingCodes.end(), code) != cacheBlockingCodes.end();
}

}  // namespace

void Catalog::setRetryPauseForTesting(std::chrono::milliseconds pause) { retryPauseForTesting = pause.count(); }

std::optional<URL> Catalog::signatureURL(const URL& url) { return url.withPathSuffixNoQuery(".sig");
}

// Errors come back as values. The two requests are separate, so a catalogue replaced between them
// gives a body and signature that do not match; load fetches both again once for that case.
std::variant<Catalog::SignedPair, KelvaneError> Catalog::fetchPair(const URL& url, const CancelToken* stop) {
    const auto signatureAddress = signatureURL(url);
    if (!signatureAddress) return CatalogTrust::unverified("no signature address");

    auto body = HTTPS::fetch(url.absoluteString(), CatalogCache::maxBody, stop);
    if (auto* error = std::get_if<KelvaneError>(&body)) return *error;

    std::string signature;
    auto answer = HTTPS::fetchWithStatus(signatureAddress->absoluteString(), CatalogCache::maxSignature, stop);
    if (auto* error = std::get_if<KelvaneError>(&answer)) {
        // An oversized signature is no signature: the verification refuses
        // its length (0 bytes).
        if (error->code() != "too_large") return *error;
    } else {
        const auto& response = std::get<HTTPS::Response>(answer);
        // A missing signature is reported as unverified, whereas another unexpected status stays
        // an HTTP error. Either way load gets an error instead of a pair and does not retry.
        if (response.status == 404 || response.status == 410)
            return CatalogTrust::unverified("the server has no signature for it");
        if (response.status != 200) return HTTPS::httpStatus(response.status);
        signature = response.data;
    }
    return SignedPair{std::move(std::get<std::string>(body)), std::move(signature)};
}

std::optional<Catalog> Catalog::fromCacheBlob(std::string_view bytes, const URL& base, CatalogTrustStore& store,
                                              const CatalogKeyring& keyring, CatalogDate now) {
    const auto pair = CatalogTrust::splitCache(bytes);
    // An unusable cache, here or in the catch below, counts as no cache; load then still has the
    // download's own failure to report.
    if (!pair) return std::nullopt;
    try {
        if (KELVANE_FAULT("cache-trusted")) {
            const auto root = nlohmann::json::parse(pair->first, nullptr, false);
            if (root.is_discarded()) return std::nullopt;
            return packList(root, base, true);
        }
        // The cached pair is checked against the present keyring, store and date, so a copy that
        // passed when it was written can be refused now.
        return verifiedCatalog(pair->first, pair->second, base, true, store, keyring, now);
    } catch (...) {
        return std::nullopt;
    }
}

Catalog::LoadResult Catalog::load(const URL& from, const LoadOptions& options, CatalogTrustStore& store,
                                  const CatalogKeyring& keyring, CatalogDate now) {
    // With a file given, neither the network nor the cache is used and nothing is retried. `from`
    // still serves as the base for the packs' addresses.
    if (options.file) {
        const auto body = readCapped(*options.file, CatalogCache::maxBody);
        if (!body)
            return {std::nullopt,
                    KelvaneError("catalog_invalid", "The catalogue file cannot be read or is larger than 1 MiB.")};
        std::filesystem::path signatureFile = *options.file;
        // Appends to the file name itself, "list.json" to "list.json.sig"; the /= operator would
        // make a path below it.
        signatureFile += ".sig";
        const auto signature = readCapped(signatureFile, CatalogCache::maxSignature);
        if (!signature)
            return {std::nullopt, CatalogTrust::unverified(options.file->filename().string() + ".sig is missing")};
        try {
            std::optional<VerifiedCatalog> verified;
            Catalog catalog = verifiedCatalog(*body, *signature, from, false, store, keyring, now, &verified);
            // Reached only after the pack list was built, so a signed file with an unreadable list
            // leaves no trust record here.
            if (options.persist) CatalogTrust::commit(*verified, store);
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
    // Leaves the loop with exactly one of `loaded` and `failure` set, which the code below relies
    // on. A mismatch at attempt 0 sets neither and goes round again; at attempt 1 the same error
    // becomes the failure.
    for (int attempt = 0; attempt < 2 && !loaded && !failure; ++attempt) {
        auto fetched = fetchPair(from, options.stop);
        if (auto* error = std::get_if<KelvaneError>(&fetched)) {
            failure = *error;
            break;
        }
        pair = std::move(std::get<SignedPair>(fetched));
        try {
            loaded = verifiedCatalog(pair.body, pair.signature, from, false, store, keyring, now, &verified);
        } catch (const KelvaneError& error) {
            // Only a failed verification is worth a second fetch, as the pair may have been caught
            // halfway through an update; other errors end the loop at once.
            if (error.code() == "catalog_unverified" && attempt == 0) {
                Log::write("catalogue: signature mismatch, retrying once");
                // A stop during the pause is reported as a cancellation, not as the mismatch.
                if (pauseBeforeRetry(options.stop)) {
                    failure = HTTPS::cancelled();
                    break;
                }
                continue;
            }
            failure = error;
        } catch (...) {
            failure = KelvaneError("catalog_invalid", "The song catalogue could not be read.");
        }
    }

    if (loaded) {
        // `verified` is set whenever `loaded` is, since verifiedCatalog fills it before returning.
        if (options.persist) CatalogTrust::commit(*verified, store);
        if (options.useCache) {
            const auto folder = CatalogCache::folder();
            std::error_code ignored;
            std::filesystem::create_directories(folder, ignored);
            // Signature and body share one file, so one replacement swaps both and a reader cannot
            // meet a new signature beside an old body.
            replaceAtomically(folder / CatalogCache::signedFileName, pair.signature + pair.body);
            std::filesystem::remove(folder / CatalogCache::oldFileName, ignored);
        }
        Log::write("catalogue: serial " + std::to_string(loaded->serial) + ", signed by " + loaded->signedBy + ", " +
                   std::to_string(loaded->packs.size()) + " packs");
        return {std::move(loaded), std::nullopt};
    }

    Log::write("catalogue: " + failure->code());
    // Some failures must reach the user without a list, even when a usable cached one exists.
    if (!options.useCache || blocksCache(failure->code())) return {std::nullopt, failure};
    const auto cached = readCapped(CatalogCache::folder() / CatalogCache::signedFileName, CatalogCache::maxFile);
    if (!cached) return {std::nullopt, failure};
    auto catalog = fromCacheBlob(*cached, from, store, keyring, now);
    // Both parts can be set: the cached catalogue, and the failure that explains why it is not a
    // fresh one. When the cache is refused, only the failure remains.
    return {std::move(catalog), failure};
}

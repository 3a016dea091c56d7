/*
 * Turns the JSON of a catalogue into a list of packs, judging each entry on its own. packList
 * works out the catalogue's folder, then takes every entry through the id, hosting, file, size and
 * checksum tests in that order; the first failure adds one reason to `dropped` and moves on.
 * Faults in descriptive fields such as the name, source or song count do not cost an entry its
 * place, as those fall back to a default or are trimmed. The signature is not checked here: load
 * verifies the root beforehand, and complete adds the signed details afterwards.
 */
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include "catalog/Catalog.h"
#include "catalog/CatalogTrust.h"
#include "pack/Rules.h"

namespace {

constexpr std::size_t maximumBody = 1'048'576;
// 4 GiB, or 2 to the power 32, is one more than an unsigned 32-bit number can hold, so sizes stay
// in 64 bits.
constexpr std::int64_t maximumPackBytes = 4'294'967'296;
constexpr std::int64_t maximumSongs = 100'000;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLowerAlnum(char c) { return isDigit(c) || (c >= 'a' && c <= 'z'); }
bool isLowerHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); }

bool matchesId(std::string_view text) {
    // The empty test must precede the look at the first character, which may not be a hyphen:
    // "a-1" matches, "-a1" does not.
    if (text.empty() || text.size() > 64 || !isLowerAlnum(text[0])) return false;
    return std::all_of(text.begin() + 1, text.end(), [](char c) { return isLowerAlnum(c) || c == '-'; });
}

bool matchesFile(std::string_view text) {
    constexpr std::string_view prefix = "files/";
    // substr shortens the result for a text under six characters, so such a text fails the
    // comparison here and the next substr starts within range.
    if (text.substr(0, prefix.size()) != prefix) return false;
    const std::string_view name = text.substr(prefix.size());
    const auto isNameChar = [](char c) {
        return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_' || c == '-';
    };
    // A slash is not a name character, so "files/../a.zip" fails and the file stays directly under
    // "files/".
    if (!std::all_of(name.begin(), name.end(), isNameChar)) return false;
    // One or more name characters, then "." and an extension; the name part
    // may itself hold dots ("a.b.zip").
    for (const std::string_view extension : {".zip", ".smzip", ".rar", ".7z"}) {
        // The strict size comparison demands a character before the extension: "files/a.zip"
        // matches, "files/.zip" does not. Case counts, so "files/a.ZIP" fails as well.
        if (name.size() > extension.size() && name.substr(name.size() - extension.size()) == extension) return true;
    }
    return false;
}

bool matchesSha(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), isLowerHex);
}

std::string lowerASCII(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The first `limit` user-perceived characters (extended grapheme clusters).
std::string firstCharacters(const std::string& text, int32_t limit) {
    if (text.size() <= static_cast<std::size_t>(limit)) return text;  // never more clusters than bytes
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) return text;
    breaks->setText(unicode);
    int32_t end = breaks->first();
    // Each step moves `end` to the next cluster boundary, counted in UTF-16 units. With limit 2
    // and "abc" the boundaries are 1 and 2, and the check after the loop finds 3, so the text is
    // cut to "ab".
    for (int32_t count = 0; count < limit; ++count) {
        const int32_t next = breaks->next();
        if (next == icu::BreakIterator::DONE) return text;
        end = next;
    }
    // No further boundary means the text has exactly `limit` clusters, and it is returned
    // unchanged.
    if (breaks->next() == icu::BreakIterator::DONE) return text;
    std::string cut;
    unicode.tempSubString(0, end).toUTF8String(cut);
    return cut;
}

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A value of the wrong type is treated like a missing one, where a direct get would throw.
std::optional<std::string> text(const nlohmann::json& object, const char* key) {
    const auto* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// "songs": any number, a fraction cut towards zero, held to 0...100,000.
std::int64_t songCount(const nlohmann::json* value) {
    if (!value || !value->is_number()) return 0;
    // Unsigned values must be tested first because is_number_integer is true for them too. Read as
    // signed, a number above the int64 range could turn negative and be clamped to 0 instead of
    // 100,000.
    if (value->is_number_unsigned()) return std::min<std::uint64_t>(value->get<std::uint64_t>(), maximumSongs);
    if (value->is_number_integer()) return std::clamp<std::int64_t>(value->get<std::int64_t>(), 0, maximumSongs);
    const double number = std::trunc(value->get<double>());
    // Written as a negation so that NaN also gives 0. The upper limit is tested before the cast
    // because converting a double outside the int64 range is undefined. For example, 2.9 gives 2
    // and -5.5 gives 0.
    if (!(number > 0)) return 0;
    if (number >= static_cast<double>(maximumSongs)) return maximumSongs;
    return static_cast<std::int64_t>(number);
}

}  // namespace

// Built on the first call and kept for the life of the program, so the reference stays valid; C++
// makes this initialisation thread-safe. The other two patterns work the same way.
const TextPattern& Catalog::idRegex() {
    static const TextPattern pattern{matchesId};
    return pattern;
}

const TextPattern& Catalog::fileRegex() {
    static const TextPattern pattern{matchesFile};
    return pattern;
}

const TextPattern& Catalog::shaRegex() {
    static const TextPattern pattern{matchesSha};
    return pattern;
}

// A pack without a source still gets the "source" key, with null as its value. nlohmann::json
// sorts its keys, so the printed order is alphabetical and not the order written here.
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

// Leaves the packs, the dropped reasons, `generated` and `fromCache` as packList set them.
void Catalog::complete(const VerifiedCatalog& verified) {
    serial = verified.serial;
    expires = verified.expires;
    signedBy = verified.signer.name();
    kelvaneMin = verified.kelvaneMin;
    kelvaneLatest = verified.kelvaneLatest;
    kelvaneURL = verified.kelvaneURL;
}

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
    // Holds the ids of accepted packs only, so an entry dropped for another reason does not block
    // a later one with the same id.
    std::set<std::string> seen;
    std::size_t position = 0;
    for (const nlohmann::json& entry : *entries) {
        // Counts from zero over all entries, dropped ones included, so "#2" is the third element
        // of the array. It labels entries that have no usable id text.
        const std::string index = "#" + std::to_string(position++);
        if (!entry.is_object()) {
            catalog.dropped.push_back(index + ": not an object");
            continue;
        }
        const std::string id = text(entry, "id").value_or("");
        const std::string label = id.empty() ? index : id;
        if (!idRegex().matches(id) || seen.count(id)) {
            catalog.dropped.push_back(label + ": bad or repeated id");
            continue;
        }
        const auto* hosted = member(entry, "hosted");
        // Only the boolean true passes; a missing value, the number 1 or the text "true" all drop
        // the entry.
        if (!hosted || !hosted->is_boolean() || !hosted->get<bool>()) {
            catalog.dropped.push_back(label + ": not hosted");
            continue;
        }
        const auto file = text(entry, "file");
        std::optional<URL> url;
        if (file && fileRegex().matches(*file)) {
            if (const auto reference = URL::parse(*file)) url = reference->resolved(folder);
        }
        if (!url || url->scheme != "https" || url->host != base.host) {
            catalog.dropped.push_back(label + ": bad file");
            continue;
        }
        const auto bytes = CatalogTrust::jsonInteger(member(entry, "bytes"));
        if (!bytes || *bytes < 1 || *bytes > maximumPackBytes) {
            catalog.dropped.push_back(label + ": bad size");
            continue;
        }
        const auto sha = text(entry, "sha256");
        // Lowering the case before the match accepts an upper-case checksum and stores it in the
        // one form the pattern allows.
        const std::string sha256 = sha ? lowerASCII(*sha) : std::string();
        if (!sha || !shaRegex().matches(sha256)) {
            catalog.dropped.push_back(label + ": bad checksum");
            continue;
        }

        CatalogPack pack;
        pack.id = id;
        // The id stands in when the name is missing or not a string. Line breaks become spaces in
        // the name, whereas the licence keeps those plainText returns.
        std::string name = PackRules::plainText(text(entry, "name").value_or(id));
        std::replace(name.begin(), name.end(), '\n', ' ');
        pack.name = firstCharacters(name, 200);
        pack.license = firstCharacters(PackRules::plainText(text(entry, "license").value_or("")), 4000);
        if (const auto source = text(entry, "source")) {
            auto parsed = URL::parse(*source);
            // An unreadable or non-https source is left out, but the pack stays.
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

Catalog Catalog::packListForTests(std::string_view body, const URL& base) {
    const KelvaneError unreadable("catalog_invalid", "The song catalogue could not be read.");
    if (body.size() > maximumBody) throw unreadable;
    // With exceptions switched off, the parser returns a discarded value for bad JSON, so the
    // caller gets the same KelvaneError as for an oversized body.
    const nlohmann::json root = nlohmann::json::parse(body, nullptr, false);
    if (root.is_discarded() || !root.is_object()) throw unreadable;
    return packList(root, base, false);
}

/*
 * Decides whether a signed song list may be used and remembers what was accepted, so that an older
 * list or a retired key is refused later. verify() takes one snapshot of the store, picks the
 * signing key with signer(), then parses the body and checks format, serial, replay, dates and
 * version, throwing at the first failure. It writes nothing: a caller passes its result to
 * commit(), which reads the state afresh inside the store's update and records the serial, digest
 * and key floor. Both sides read the state through storedFloor() and storedRecord(), which treat a
 * malformed entry as damage and not as absent.
 */
#include "catalog/CatalogTrust.h"
#include "core/Fault.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <limits>

#include "catalog/CatalogCache.h"
#include "core/BoundedJson.h"
#include "core/Log.h"

namespace CatalogTrust {
namespace {

constexpr std::size_t signatureLength = 64;
// In bytes, body only. verify() compares it before the signature check and the digest, so neither
// runs over a larger body.
constexpr std::size_t maximumBody = 1'048'576;
// Upper bound for a serial both in a received list and in a stored record. Lowering it would make
// records already stored with a higher serial count as damaged.
constexpr std::int64_t maximumSerial = 9'999'123'199;
constexpr std::int64_t maximumFloor = 1000;
// Subtracted from the current time in the expiry check: a list that expired 23 hours ago still
// passes, one that expired 25 hours ago does not.
constexpr auto expiryGrace = std::chrono::seconds(86'400);
constexpr auto longestValidity = std::chrono::seconds(34'646'400);  // 400 days and 24 hours

// Read by storedFloor() and written by commit(). Under a changed name an existing floor would no
// longer be found and would count as 0.
const char* const floorKey = "catalogKeyFloor";

// Compares plain character ranges, so the locale has no influence and non-ASCII digits are
// refused.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLowerHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); }

// Each round reads one run of digits and then needs either the end of the text or a dot. "1.20.3"
// passes with three parts. "1..2" and "1." fail because the run after the dot is empty, and an
// empty text fails the same way.
bool matchesVersion(std::string_view text) {
    std::size_t parts = 0;
    std::size_t i = 0;
    for (;;) {
        std::size_t digits = 0;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
            ++digits;
        }
        if (digits < 1 || digits > 6) return false;
        ++parts;
        // Counted after the digits are read, so a fifth number is refused even when it is well
        // formed: "1.2.3.4.5" fails here.
        if (parts > 4) return false;
        if (i == text.size()) return true;
        if (text[i] != '.') return false;
        ++i;
    }
}

// Upper-case digits are refused because verify() compares the stored text with the lower-case
// output of sha256Hex() character by character.
bool matchesStoredSha(std::string_view text) {
    if (text.size() != 64) return false;
    for (const char c : text)
        if (!isLowerHex(c)) return false;
    return true;
}

KelvaneError formatError(std::string message) { return KelvaneError("catalog_format", std::move(message)); }

// A fixed number of decimal digits at `at`, advancing it.
std::optional<int> digits(std::string_view text, std::size_t& at, std::size_t count) {
    // On failure `at` keeps its old value; it moves only after all the digits were read. The
    // callers ask for at most four digits, so the int cannot overflow.
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (!isDigit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    at += count;
    return value;
}

// Steps over one fixed character. A mismatch or the end of the text returns false and leaves `at`
// where it was.
bool expect(std::string_view text, std::size_t& at, char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
}

// date-time = full-date "T" full-time (RFC 3339, section 5.6).
std::optional<CatalogDate> parseInternetDate(std::string_view text, bool allowFraction) {
    using namespace std::chrono;
    // One cursor runs through the whole text, each step continuing where the last one stopped. The
    // field widths are fixed, so "2027-1-5T00:00:00Z" fails at the month.
    std::size_t at = 0;
    const auto year = digits(text, at, 4);
    if (!year || !expect(text, at, '-')) return std::nullopt;
    const auto month = digits(text, at, 2);
    if (!month || !expect(text, at, '-')) return std::nullopt;
    const auto dayOfMonth = digits(text, at, 2);
    if (!dayOfMonth) return std::nullopt;
    if (at >= text.size() || (text[at] != 'T' && text[at] != 't')) return std::nullopt;
    ++at;
    const auto hour = digits(text, at, 2);
    if (!hour || !expect(text, at, ':')) return std::nullopt;
    const auto minute = digits(text, at, 2);
    if (!minute || !expect(text, at, ':')) return std::nullopt;
    const auto second = digits(text, at, 2);
    if (!second) return std::nullopt;

    microseconds fraction{0};
    if (at < text.size() && text[at] == '.') {
        if (!allowFraction) return std::nullopt;
        ++at;
        std::size_t count = 0;
        std::int64_t value = 0;
        while (at < text.size() && isDigit(text[at])) {
            // Digits after the sixth are still counted and skipped but not added. This cuts the
            // fraction to microseconds without rounding and keeps the value from overflowing
            // however long the fraction is.
            if (count < 6) value = value * 10 + (text[at] - '0');
            ++count;
            ++at;
        }
        // A dot must be followed by at least one digit.
        if (count == 0) return std::nullopt;
        // Pads a short fraction to microseconds: ".25" gives 25 with count 2, and four
        // multiplications make it 250000.
        for (std::size_t i = count; i < 6; ++i) value *= 10;
        fraction = microseconds(value);
    }

    int offsetMinutes = 0;
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        // The sign is applied to hours and minutes together: "-05:30" becomes -(5 * 60 + 30) =
        // -330 minutes.
        const int sign = text[at] == '-' ? -1 : 1;
        ++at;
        const auto offsetHour = digits(text, at, 2);
        if (!offsetHour || !expect(text, at, ':')) return std::nullopt;
        const auto offsetMinute = digits(text, at, 2);
        if (!offsetMinute || *offsetHour > 23 || *offsetMinute > 59) return std::nullopt;
        offsetMinutes = sign * (*offsetHour * 60 + *offsetMinute);
    } else {
        // A time without a zone is refused, since it would not name one moment.
        return std::nullopt;
    }
    // Nothing may follow the zone, not even a space.
    if (at != text.size()) return std::nullopt;

    // digits() already rules out negative values, so the upper bounds suffice. A leap second
    // written as 60 is refused.
    if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    const year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                              std::chrono::day(static_cast<unsigned>(*dayOfMonth))};
    // Must come before the conversion to sys_days, which would carry a day such as February 30
    // over into March instead of failing.
    if (!date.ok()) return std::nullopt;
    const CatalogDate local = sys_days(date) + hours(*hour) + minutes(*minute) + seconds(*second) + fraction;
    // The text gives local time, so the offset is taken away to reach UTC: 00:30 on January 1 at
    // +02:00 becomes 22:30 on December 31.
    return local - minutes(offsetMinutes);
}

// Returns null both for a missing key and for a value that is not an object, so callers need one
// test. The pointer refers into `object` and must not be used after that object is changed or
// gone.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

// ---- signature ----

std::optional<VerifiedCatalog::Signer> signer(std::string_view body, std::string_view signature,
                                              const CatalogKeyring& keyring, std::int64_t floor) {
    if (signature.size() != signatureLength) return std::nullopt;
    // The lower bound of 0 keeps the index valid for the unsigned cast in the loop even if a
    // caller passes a negative floor.
    const std::int64_t start = KELVANE_FAULT("floor-ignored") ? 0 : std::max<std::int64_t>(floor, 0);
    // A floor at or above this count skips the loop entirely, which leaves only the test key to
    // try.
    const auto count = static_cast<std::int64_t>(keyring.production.size());
    for (std::int64_t index = start; index < count; ++index) {
        const auto& key = keyring.production[static_cast<std::size_t>(index)];
        // A production slot may be empty. It is passed over without renumbering the others,
        // because the index is the key number that records and the floor refer to.
        if (key && key->verify(body, signature)) return VerifiedCatalog::Signer::production(index);
    }
    // The floor does not apply to the test key; it is tried whenever the keyring holds one and no
    // production key matched.
    if (keyring.test && keyring.test->verify(body, signature)) return VerifiedCatalog::Signer::test();
    return std::nullopt;
}

// ---- verification ----

KelvaneError unverified(std::string_view reason) {
    return KelvaneError("catalog_unverified", "The song list could not be verified (" + std::string(reason) +
                                                  "), so nothing is offered for download. Songs you already have "
                                                  "and packs you add from your Mac are not affected.");
}

// The order of the steps matters: the replay check needs the signer, whose record it compares
// with, and the digest of the exact bytes received. The dates and version come after it, so an
// older list is reported as a rollback even if it has also expired.
VerifiedCatalog verify(std::string_view body, std::string_view signature, const CatalogKeyring& keyring,
                       CatalogTrustStore& store, CatalogDate now, std::string_view ownVersion) {
    // 1. Signature length.
    if (signature.size() != signatureLength)
        throw unverified("the signature has " + std::to_string(signature.size()) + " bytes instead of " +
                         std::to_string(signatureLength));
    // 2. Body size.
    if (body.size() > maximumBody) throw KelvaneError("catalog_invalid", "The song catalogue is larger than 1 MiB.");
    // 3, 4. Trust state and key floor.
    const TrustValues values = storedValues(store);
    // Taken from the same snapshot as the record used in step 10, so both belong to one state of
    // the store. The value is also returned in the result.
    const std::int64_t floor = storedFloor(values);
    if (KELVANE_FAULT("parse-before-signature") && nlohmann::json::parse(body, nullptr, false).is_discarded())
        throw formatError("The song list is not in a form this Kelvane can read. Please update Kelvane.");
    // 5. Signature, before anything of the body is parsed.
    const auto who = signer(body, signature, keyring, floor);
    // Later steps dereference `who`, so nothing may use it before this test.
    if (!who) throw unverified("the signature does not match");
    // 6. JSON.
    nlohmann::json root = BoundedJson::parse(body);
    if (root.is_discarded() || !root.is_object())
        throw formatError("The song list is not in a form this Kelvane can read. Please update Kelvane.");
    // 7. Format.
    const auto format = jsonInteger(member(root, "format"));
    const auto* packs = member(root, "packs");
    // Tested before the other fields, so a list in another format leads to the advice to update
    // and not to a complaint about its serial or dates.
    if (!format || *format != 1 || !packs || !packs->is_array())
        throw formatError("The song list uses a newer format than this Kelvane knows. Please update Kelvane.");
    // 8. Serial.
    const auto serial = jsonInteger(member(root, "serial"));
    if (!serial || *serial < 1 || *serial > maximumSerial)
        throw formatError("The song list has no valid serial number.");
    // 9. Digest.
    const std::string digest = sha256Hex(body);
    // 10. Replay, against the signer's own record only.
    if (const auto record = storedRecord(values, *who)) {
        // With a stored serial of 7, a list numbered 6 is refused here, 8 passes, and 7 passes
        // only if its digest is the stored one. Fetching the same list again is therefore
        // accepted.
        if (*serial < record->serial)
            throw KelvaneError("catalog_rollback", "The server sent an older song list (number " +
                                                       std::to_string(*serial) +
                                                       ") than this Mac has already used (number " +
                                                       std::to_string(record->serial) + "), so it was not used.");
        if (*serial == record->serial && digest != record->sha256)
            throw KelvaneError("catalog_rollback",
                               "The server sent a different song list under a number this Mac has already used (" +
                                   std::to_string(*serial) + "), so it was not used.");
    }
    // 11. Expiry date.
    const auto* expiresValue = member(root, "expires");
    std::optional<CatalogDate> expires;
    // A value of another JSON type leaves `expires` empty and so ends in the same error as a text
    // that is no date.
    if (expiresValue && expiresValue->is_string()) expires = parseDate(expiresValue->get_ref<const std::string&>());
    if (!expires) throw formatError("The song list has no valid expiry date.");
    // 12. Expired, with 24 hours allowed for a wrong clock.
    if (*expires < now - (KELVANE_FAULT("expiry-grace") ? expiryGrace / 2 : expiryGrace))
        throw KelvaneError("catalog_expired", "The song list expired on " + day(*expires) +
                                                  ". Downloads are off until Quendal publishes a new list. Songs you "
                                                  "already have and packs you add from your Mac are not affected.");
    // 13. Too far ahead.
    if (*expires > now + longestValidity)
        throw formatError("The song list is marked valid until " + day(*expires) +
                          ", more than 400 days from today, which Kelvane does not accept. If the date on this Mac "
                          "is wrong, correct it and try again.");
    // 14. Version information.
    const nlohmann::json* kelvane = member(root, "kelvane");
    // Built once and thrown by each of the checks below, so that they all give the same message.
    const KelvaneError badVersionInfo = formatError("The song list has no valid Kelvane version information.");
    if (!kelvane || !kelvane->is_object()) throw badVersionInfo;
    const auto* minValue = member(*kelvane, "min");
    if (!minValue || !minValue->is_string()) throw badVersionInfo;
    const std::string minimum = minValue->get<std::string>();
    const auto minimumParts = versionParts(minimum);
    if (!minimumParts) throw badVersionInfo;
    const auto* urlValue = member(*kelvane, "url");
    if (!urlValue || !urlValue->is_string()) throw badVersionInfo;
    const auto updateURL = URL::parse(urlValue->get_ref<const std::string&>());
    // This address goes into the update message and into the error's extra argument, so it must be
    // https with a host before either can use it.
    if (!updateURL || updateURL->scheme != "https" || !updateURL->hasHost()) throw badVersionInfo;
    std::optional<std::string> latest;
    // The newest version may be left out, but if it is present it must be a valid version text; a
    // bad one rejects the whole list.
    if (const auto* latestValue = member(*kelvane, "latest")) {
        if (!latestValue->is_string() || !versionParts(latestValue->get_ref<const std::string&>()))
            throw badVersionInfo;
        latest = latestValue->get<std::string>();
    }
    // 15. Minimum version.
    const auto own = versionParts(ownVersion).value_or(std::vector<std::int64_t>{0});
    // An own version that cannot be parsed counts as 0, so a minimum above zero refuses it. With a
    // minimum of "2.1", version "2.0.9" is refused because 1 exceeds 0 in the second part.
    if (compareVersions(*minimumParts, own) > 0)
        throw KelvaneError("kelvane_outdated",
                           "Please update Kelvane. The song list needs version " + minimum +
                               " or newer; this is version " + std::string(ownVersion) +
                               ". Get the new version at " + updateURL->absoluteString(),
                           updateURL->absoluteString());
    // 16. Accepted.
    VerifiedCatalog verified;
    // The parameter is only a view, so the result takes its own copy of the bytes and can outlive
    // the caller's buffer.
    verified.body = std::string(body);
    // The pointers obtained from member() refer into `root` and are not used from here on; what is
    // still needed was copied out before.
    verified.root = std::move(root);
    verified.signer = *who;
    verified.serial = *serial;
    verified.expires = *expires;
    verified.kelvaneMin = minimum;
    verified.kelvaneLatest = latest;
    verified.kelvaneURL = *updateURL;
    verified.sha256 = digest;
    verified.floor = floor;
    return verified;
}

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // EVP_Digest returns 1 on success and sets `length` to the bytes written. A failure throws, so
    // an unfilled buffer never becomes a digest text.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw KelvaneError("catalog_invalid", "The song catalogue could not be read.");
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High half of the byte first, with leading zeros kept: 0x0a is written "0a". Two
        // characters per byte give the 64 that shaRegex() expects.
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xf];
    }
    return text;
}

std::optional<CatalogDate> parseDate(std::string_view text) {
    // Tries whole seconds first. A text with a fraction fails this pass at the dot and is read by
    // the second one.
    if (auto date = parseInternetDate(text, false)) return date;
    return parseInternetDate(text, true);
}

std::string day(CatalogDate date) {
    static constexpr const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
    // Floor rounds toward the past, so a moment before 1970 also falls on its own day; a plain
    // cast would round it toward 1970.
    const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(date)};
    // The year with at least four digits ("yyyy": 999 is written 0999).
    char year[16];
    std::snprintf(year, sizeof year, "%04d", static_cast<int>(ymd.year()));
    return std::string(months[static_cast<unsigned>(ymd.month()) - 1]) + " " +
           std::to_string(static_cast<unsigned>(ymd.day())) + ", " + year;
}

std::string internetDate(CatalogDate date) {
    using namespace std::chrono;
    // Drops the fraction downwards: 23:59:59.9 is written as 23:59:59 and does not move to the
    // next day.
    const auto whole = floor<seconds>(date);
    const auto dayStart = floor<days>(whole);
    const year_month_day ymd{dayStart};
    // Splits the time since midnight, which is at least zero and less than one day because
    // `dayStart` is the floor of `whole`.
    const hh_mm_ss time{whole - dayStart};
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

const TextPattern& versionRegex() {
    // Built on the first call and shared afterwards; C++ makes this initialisation happen once
    // even when threads race for it.
    static const TextPattern pattern{matchesVersion};
    return pattern;
}

std::optional<std::vector<std::int64_t>> versionParts(std::string_view text) {
    // The pattern check carries the loop below: it leaves only digits and single dots, and at most
    // six digits per part, so the largest value is 999999 and the arithmetic cannot overflow.
    if (!versionRegex().matches(text)) return std::nullopt;
    std::vector<std::int64_t> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto dot = text.find('.', start);
        // Without a further dot the piece runs to the end of the text. "1.20.3" yields the pieces
        // "1", "20" and "3", and so the list {1, 20, 3}.
        const std::string_view piece = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
        if (!piece.empty()) {
            std::int64_t value = 0;
            for (const char c : piece) value = value * 10 + (c - '0');
            parts.push_back(value);
        }
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

int compareVersions(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b) {
    const std::size_t length = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < length; ++i) {
        // Padding with 0 makes 1.2 equal to 1.2.0 and lower than 1.2.1. Parts compare as numbers,
        // so 1.10 is higher than 1.9.
        const std::int64_t left = i < a.size() ? a[i] : 0;
        const std::int64_t right = i < b.size() ? b[i] : 0;
        if (left != right) return left < right ? -1 : 1;
    }
    return 0;
}

// ---- trust state ----

KelvaneError damaged(std::string_view reason) {
    return KelvaneError("catalog_state",
                        "Kelvane\u2019s record of the song lists it has already accepted is damaged (" +
                            std::string(reason) +
                            "), so it cannot tell an old list from a new one and nothing is offered for download. "
                            "Songs you already have and packs you add from your Mac are not affected.");
}

TrustValues storedValues(CatalogTrustStore& store) {
    auto values = store.load();
    // An unreadable store must not pass for an empty one: an empty state means floor 0 and no
    // earlier serial, which would switch off the replay check.
    if (!values) throw damaged("the settings of this app cannot be read");
    return std::move(*values);
}

std::optional<std::int64_t> jsonInteger(const nlohmann::json* value) {
    if (!value) return std::nullopt;
    // In nlohmann's library is_number_integer() is also true for unsigned numbers, so these are
    // excluded here and handled with a range check below.
    if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        // Without this test a value above the signed 64-bit maximum would turn negative in the
        // cast.
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

std::optional<std::int64_t> jsonInteger(const PlistValue* value) {
    if (!value) return std::nullopt;
    if (const auto* number = value->get<std::int64_t>()) return *number;
    return std::nullopt;
}

std::int64_t storedFloor(const TrustValues& values) {
    const auto it = values.find(floorKey);
    // No entry means that no key has been retired yet, so signer() may start at key 0.
    if (it == values.end()) return 0;
    const auto floor = jsonInteger(&it->second);
    // A malformed floor throws and does not fall back to 0, since that would let retired keys sign
    // again.
    if (!floor || *floor < 0 || *floor > maximumFloor) throw damaged("catalogKeyFloor is not a whole number");
    return *floor;
}

// Each signer has an entry of its own, so a high serial under one key does not block lower serials
// under another. The texts are names in the stored state; changing them would make existing
// records look absent.
std::string recordKey(const VerifiedCatalog::Signer& signer) {
    if (signer.kind == VerifiedCatalog::Signer::Kind::test) return "catalogTestAccepted";
    return "catalogAcceptedKey" + std::to_string(signer.keyNumber);
}

std::optional<TrustRecord> storedRecord(const TrustValues& values, const VerifiedCatalog::Signer& signer) {
    const std::string key = recordKey(signer);
    const auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    const auto* dictionary = it->second.get<PlistValue::Dictionary>();
    if (dictionary) {
        const auto serialIt = dictionary->find("serial");
        const auto shaIt = dictionary->find("sha256");
        // A missing or non-integer serial becomes 0, which the range test below refuses.
        const std::int64_t serial =
            serialIt == dictionary->end() ? 0 : jsonInteger(&serialIt->second).value_or(0);
        const auto* sha = shaIt == dictionary->end() ? nullptr : shaIt->second.get<std::string>();
        if (serial >= 1 && serial <= maximumSerial && sha && shaRegex().matches(*sha))
            return TrustRecord{serial, *sha};
    }
    // Reached for each kind of bad entry: not a dictionary, serial out of range, or checksum
    // missing or malformed. Returning nothing here would look like a first use and accept an older
    // list.
    throw damaged(key + " is not a serial number with its SHA-256");
}

PlistValue recordValue(const TrustRecord& record) {
    // The two names must stay the ones storedRecord() looks up, otherwise records written from
    // then on would be reported as damaged.
    return PlistValue(PlistValue::Dictionary{{"serial", PlistValue(record.serial)}, {"sha256", PlistValue(record.sha256)}});
}

const TextPattern& shaRegex() {
    static const TextPattern pattern{matchesStoredSha};
    return pattern;
}

// Works from the state found inside the update, not from the floor or record that verify() saw,
// because either may have changed since. The callback hands its decision out through the captured
// variables, and the switch afterwards turns it into a log line and the return value.
bool commit(const VerifiedCatalog& verified, CatalogTrustStore& store) {
    enum class Outcome { damaged, revoked, unchanged, changed };
    // Starts as damaged, so an update that ends without running the callback is reported as a
    // failure.
    Outcome outcome = Outcome::damaged;
    std::int64_t floorSeen = 0;
    bool raisesFloor = false;
    const bool isProduction = verified.signer.kind == VerifiedCatalog::Signer::Kind::production;
    const std::int64_t keyNumber = verified.signer.keyNumber;

    // Read, decide and write in one step under the store's lock: another
    // process committing at the same time can neither lower the stored
    // serial nor bring back a revoked key.
    const bool written = store.update([&](const std::optional<TrustValues>& current) -> std::optional<TrustValues> {
        // Set again at each run, so the result describes the latest one even if the callback is
        // called more than once.
        outcome = Outcome::damaged;
        raisesFloor = false;
        if (!current) return std::nullopt;
        try {
            const std::int64_t floor = storedFloor(*current);
            floorSeen = floor;
            // With a stored floor of 2, a list signed by key 1 ends here. The test key has no
            // place in the numbering and skips this check.
            if (isProduction && keyNumber < floor) {
                outcome = Outcome::revoked;
                return std::nullopt;
            }
            const auto record = storedRecord(*current, verified.signer);
            TrustValues changes;
            // A stored serial that is equal or higher stays as it is, so a process that finishes
            // late with an older list cannot lower it.
            if (!record || record->serial < verified.serial || KELVANE_FAULT("commit-no-max"))
                changes.emplace(recordKey(verified.signer), recordValue(TrustRecord{verified.serial, verified.sha256}));
            // The floor only moves up. With floor 0 and a list signed by key 1 it becomes 1, and
            // signer() no longer tries key 0 from then on.
            if (isProduction && floor < keyNumber) {
                changes.emplace(floorKey, PlistValue(keyNumber));
                raisesFloor = true;
            }
            // `changes` holds only the entries that differ from the state just read, so an empty
            // map means it is already up to date.
            outcome = changes.empty() ? Outcome::unchanged : Outcome::changed;
            return changes;
        } catch (const KelvaneError&) {
            // storedFloor() and storedRecord() throw on malformed entries. Catching this here
            // turns it into an outcome, and returning nothing leaves the damaged state untouched.
            outcome = Outcome::damaged;
            return std::nullopt;
        }
    });

    switch (outcome) {
        case Outcome::damaged:
            Log::write("catalogue: trust state damaged, not updated");
            return false;
        case Outcome::revoked:
            Log::write("catalogue: key " + std::to_string(keyNumber) + " was revoked meanwhile (keyFloor " +
                       std::to_string(floorSeen) + "), trust state not updated");
            // Counts as success although nothing was recorded: the state is intact and already
            // stricter than this list's key.
            return true;
        case Outcome::unchanged:
            return true;
        case Outcome::changed:
            // The result of the update matters only in this case; the other outcomes had nothing
            // to save.
            if (!written) {
                Log::write("catalogue: trust state could not be saved, not updated");
                return false;
            }
            if (raisesFloor)
                Log::write("catalogue: signed with key " + std::to_string(keyNumber) + "; keys below " +
                           std::to_string(keyNumber) + " are no longer trusted on this Mac");
            return true;
    }
    return false;
}

// Reports problems as text and does not throw for them. Floor and records are read separately, so
// one damaged entry does not hide the others.
nlohmann::json describe(CatalogTrustStore& store) {
    const auto values = store.load();
    if (!values)
        return {{"key_floor", "unreadable"},
                {"stored_serial_primary", "unreadable"},
                {"stored_serial_backup", "unreadable"},
                {"stored_test_serial", "unreadable"}};
    nlohmann::json object = nlohmann::json::object();
    try {
        object["key_floor"] = storedFloor(*values);
    } catch (const KelvaneError&) {
        object["key_floor"] = "damaged";
    }
    const auto serialOf = [&](const VerifiedCatalog::Signer& signer) -> nlohmann::json {
        try {
            const auto record = storedRecord(*values, signer);
            // 0 stands for no record yet. It cannot be confused with a stored serial, since a
            // valid one is at least 1.
            return record ? record->serial : 0;
        } catch (const KelvaneError&) {
            return "damaged";
        }
    };
    object["stored_serial_primary"] = serialOf(VerifiedCatalog::Signer::production(0));
    object["stored_serial_backup"] = serialOf(VerifiedCatalog::Signer::production(1));
    object["stored_test_serial"] = serialOf(VerifiedCatalog::Signer::test());
    return object;
}

}  // namespace CatalogTrust

std::optional<std::pair<std::string, std::string>> CatalogTrust::splitCache(std::string_view bytes) {
    // The lower bound of 65 is the 64 signature bytes plus at least one byte of body.
    if (bytes.size() < 65 || bytes.size() > static_cast<std::size_t>(CatalogCache::maxFile)) return std::nullopt;
    // The file holds the signature first, but the pair has the body first. A file of 100 bytes
    // gives a body of 36 and a signature of 64. Both are copies, so they outlive `bytes`. Nothing
    // is verified here.
    return std::pair<std::string, std::string>{std::string(bytes.substr(64)), std::string(bytes.substr(0, 64))};
}

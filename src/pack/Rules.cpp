#include "pack/Rules.h"
#include "core/Fault.h"

#include "core/AsciiCase.h"
#include "core/KelvaneError.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t maxComponents = 16;
constexpr std::size_t maxComponentBytes = 255;
constexpr std::size_t maxPathBytes = 1024;

// Names and paths are taken eight bytes at a time: these two run over every
// byte of every path several times in an analysis.
constexpr std::uint64_t everyByte(unsigned char b) { return 0x0101010101010101ull * b; }

std::uint64_t load8(const char* at) {
    std::uint64_t w = 0;
    std::memcpy(&w, at, sizeof w);
    return w;
}

bool isASCII(std::string_view text) {
    std::uint64_t any = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) any |= load8(text.data() + i);
    for (; i < text.size(); ++i) any |= static_cast<unsigned char>(text[i]);
    return (any & everyByte(0x80)) == 0;
}

// Walks text as UTF-8: calls f(scalar, begin, end) for every well-formed
// scalar and f(-1, begin, end) for every ill-formed sequence (the maximal
// subpart that ICU reports, at least one byte).
template <class F>
void forEachScalar(std::string_view text, F&& f) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const std::size_t begin = i;
        if (s[i] < 0x80) {
            ++i;
            f(static_cast<UChar32>(s[begin]), begin, i);
            continue;
        }
        // U8_NEXT works on int32 offsets; a scalar is at most 4 bytes, so a
        // window from here is enough.
        const std::int32_t window = static_cast<std::int32_t>(std::min<std::size_t>(n - i, 4));
        std::int32_t j = 0;
        UChar32 c = 0;
        U8_NEXT(s + i, j, window, c);
        i += static_cast<std::size_t>(j);
        f(c < 0 ? UChar32(-1) : c, begin, i);
    }
}

void appendUTF8(std::string& out, UChar32 c) {
    std::array<std::uint8_t, 4> buf{};
    std::int32_t len = 0;
    UBool error = false;
    U8_APPEND(buf.data(), len, 4, c, error);
    if (error) return;
    out.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(len));
}

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD; used
// wherever a name from outside is quoted in a message.
std::string shown(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    forEachScalar(text, [&](UChar32 c, std::size_t b, std::size_t e) {
        if (c < 0)
            appendUTF8(out, 0xFFFD);
        else
            out.append(text.substr(b, e - b));
    });
    return out;
}

std::string toUTF8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

// NFD then locale-free case folding of one well-formed UTF-8 run.
std::string foldRun(std::string_view run) {
    if (isASCII(run)) return lowerASCII(run);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || nfd == nullptr) std::abort();  // ICU data missing: cannot run at all
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(run.data(), static_cast<std::int32_t>(run.size())));
    icu::UnicodeString decomposed = nfd->normalize(u, status);
    if (U_FAILURE(status)) std::abort();
    decomposed.foldCase(U_FOLD_CASE_DEFAULT);
    return toUTF8(decomposed);
}

// Applies `map` to every run of well-formed UTF-8 in the text; ill-formed
// bytes between the runs are copied as they are.
template <typename F>
std::string mapWellFormedRuns(std::string_view text, F&& map) {
    std::string out;
    out.reserve(text.size());
    std::size_t runStart = 0;
    bool inRun = false;
    auto flush = [&](std::size_t end) {
        if (inRun) out += map(text.substr(runStart, end - runStart));
        inRun = false;
    };
    forEachScalar(text, [&](UChar32 c, std::size_t b, std::size_t e) {
        if (c < 0) {
            flush(b);
            out.append(text.substr(b, e - b));
        } else if (!inRun) {
            inRun = true;
            runStart = b;
        }
    });
    flush(text.size());
    return out;
}

// Whether lower(text) can be as short as name: lower case maps every scalar
// (of at most 4 bytes) or ill-formed byte to one or more scalars, so a text
// longer than 4 bytes for each byte of name never lowers to it.
bool lowerMayBe(std::string_view text, std::string_view name) { return text.size() <= 4 * name.size(); }

// The scalars that a file name may not hold.
bool refusedInName(UChar32 c) {
    return c < 0 || c <= 0x1F || c == ':' || c == 0x7F || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Whether an 8-byte word of ASCII holds a control character or ":": a byte
// is zero (in v) or below 0x20 (in w) exactly where its top bit comes out
// set, as no byte of an ASCII word borrows from the next.
bool refusedInWord(std::uint64_t w) {
    auto zeroByte = [](std::uint64_t v) { return (v - everyByte(1)) & ~v & everyByte(0x80); };
    const std::uint64_t control = (w - everyByte(0x20)) & ~w & everyByte(0x80);
    return (control | zeroByte(w ^ everyByte(':')) | zeroByte(w ^ everyByte(0x7F))) != 0;
}

bool refusedInComponent(std::string_view name) {
    if (isASCII(name)) {
        std::size_t i = 0;
        for (; i + 8 <= name.size(); i += 8)
            if (refusedInWord(load8(name.data() + i))) return true;
        for (; i < name.size(); ++i) {
            const auto c = static_cast<unsigned char>(name[i]);
            if (c <= 0x1F || c == ':' || c == 0x7F) return true;
        }
        return false;
    }
    bool bad = false;
    forEachScalar(name, [&](UChar32 ch, std::size_t, std::size_t) { bad = bad || refusedInName(ch); });
    return bad;
}

bool isBidiControl(UChar32 c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

// The Mac folder-icon file "Icon\r" and the "._Icon\r" that Finder stores
// beside it in a ZIP's __MACOSX folder (any case). Both are junk, and are
// exempt from the character rule so that they are skipped as junk instead
// of refusing the pack.
bool isFolderIconName(std::string_view name) {
    if (name.size() >= 2 && name.substr(0, 2) == "._") name.remove_prefix(2);
    return name.size() == 5 && PackRules::lower(name.substr(0, 4)) == "icon" && name[4] == '\r';
}

void refuse(const char* code, std::string message) { throw KelvaneError(code, std::move(message)); }

// Readme and licence names: one of the stems below, optionally followed by a
// separator ("-", "_", " " or ".") and at least one of a-z 0-9 _ . space -,
// compared without case over the whole name.
constexpr std::array<std::string_view, 14> documentStems{
    "upstream-readme", "readmecf", "license", "licence", "licenses", "licences", "copying",
    "copyright", "readme", "credits", "permissions", "terms", "legal", "notice"};

bool matchesDocumentPattern(std::string_view name) {
    // Fold every scalar by simple case folding (so K, the Kelvin sign and
    // the long s match as letters do without case); a scalar that does not
    // fold to ASCII can match nothing in the pattern.
    std::string folded;
    folded.reserve(name.size());
    bool ascii = true;
    forEachScalar(name, [&](UChar32 c, std::size_t, std::size_t) {
        if (!ascii) return;
        if (c < 0) {
            ascii = false;
            return;
        }
        const UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
        if (f >= 0x80) {
            ascii = false;
            return;
        }
        folded.push_back(static_cast<char>(f));
    });
    if (!ascii) return false;
    auto inTail = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == ' ' || c == '-';
    };
    for (std::string_view stem : documentStems) {
        if (!std::string_view(folded).starts_with(stem)) continue;
        std::string_view rest = std::string_view(folded).substr(stem.size());
        if (rest.empty()) return true;
        if (rest.size() < 2) continue;
        const char sep = rest[0];
        if (sep != '-' && sep != '_' && sep != ' ' && sep != '.') continue;
        bool all = true;
        for (char c : rest.substr(1))
            if (!inTail(c)) {
                all = false;
                break;
            }
        if (all) return true;
    }
    return false;
}

}  // namespace

namespace PackRules {

const NameSet& packExtensions() {
    static const NameSet set{"zip", "smzip", "rar", "7z"};
    return set;
}

const NameSet& chartExtensions() {
    static const NameSet set{"sm", "ssc", "dwi"};
    return set;
}

const NameSet& musicExtensions() {
    static const NameSet set{"ogg", "mp3", "wav", "flac"};
    return set;
}

const NameSet& imageExtensions() {
    static const NameSet set{"png", "jpg", "jpeg", "bmp", "gif"};
    return set;
}

const NameSet& allowedMedia() {
    static const NameSet set = [] {
        NameSet s;
        s.insert(chartExtensions().begin(), chartExtensions().end());
        s.insert(musicExtensions().begin(), musicExtensions().end());
        s.insert(imageExtensions().begin(), imageExtensions().end());
        for (const char* e : {"avi", "mpg", "mpeg", "mp4", "txt", "lrc"}) s.insert(e);
        return s;
    }();
    return set;
}

const NameSet& blockedExtensions() {
    static const NameSet set{"exe",     "dll",     "bat",     "cmd",    "ps1",    "vbs",      "js",     "scr",
                             "msi",     "com",     "lnk",     "url",    "hta",    "cpl",      "pif",    "reg",
                             "app",     "command", "tool",    "terminal", "pkg",  "mpkg",     "dmg",    "jar",
                             "webloc",  "inetloc", "fileloc", "dylib",  "so",     "mobileconfig"};
    return set;
}

const NameSet& bundleExtensions() {
    static const NameSet set{"app",        "bundle",     "framework",       "plugin",      "kext",    "prefpane",
                             "saver",      "appex",      "xpc",             "workflow",    "scptd",   "systemextension",
                             "qlgenerator", "mdimporter", "osax",           "action",      "pkg",     "mpkg",
                             "terminal",   "service",    "colorpicker",     "mailbundle",  "caction"};
    return set;
}

const NameSet& junkNames() {
    static const NameSet set{".ds_store", "thumbs.db", "desktop.ini", "icon\r"};
    return set;
}

std::string lower(std::string_view text) {
    if (isASCII(text)) return lowerASCII(text);
    // Full Unicode lower case without a locale; ill-formed bytes stay as
    // they are.
    return mapWellFormedRuns(text, [](std::string_view run) {
        icu::UnicodeString u =
            icu::UnicodeString::fromUTF8(icu::StringPiece(run.data(), static_cast<std::int32_t>(run.size())));
        u.toLower(icu::Locale::getRoot());
        return toUTF8(u);
    });
}

std::string extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return lower(name.substr(dot + 1));
}

std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) {
            parts.emplace_back(path.substr(start));
            return parts;
        }
        parts.emplace_back(path.substr(start, slash - start));
        start = slash + 1;
    }
}

bool lowerIs(std::string_view text, std::string_view name) { return lowerMayBe(text, name) && lower(text) == name; }

bool isJunk(const std::vector<std::string>& comps) {
    if (comps.empty()) return false;
    for (const std::string& c : comps)
        if (lowerIs(c, "__macosx")) return true;
    const std::string& last = comps.back();
    if (last.starts_with("._")) return true;
    return lowerMayBe(last, "desktop.ini") && junkNames().contains(lower(last));
}

bool isBlocked(const std::vector<std::string>& comps) {
    if (comps.empty()) return false;
    if (blockedExtensions().contains(extension(comps.back()))) return true;
    for (std::size_t i = 0; i + 1 < comps.size(); ++i)
        if (bundleExtensions().contains(extension(comps[i]))) return true;
    return false;
}

bool isDocument(std::string_view name) {
    const std::string ext = extension(name);
    if (!ext.empty() && ext != "txt" && ext != "md") return false;
    return matchesDocumentPattern(name);
}

void checkComponents(const std::vector<std::string>& comps, std::string_view display) {
    if (comps.empty()) refuse("unsafe_path", "Unsafe path in the archive: " + shown(display));
    if (comps.size() > maxComponents)
        refuse("too_deep", "Folders are nested too deeply (more than " + std::to_string(maxComponents) +
                               " levels): " + shown(display));
    std::size_t joined = 0;
    for (std::size_t i = 0; i < comps.size(); ++i) {
        const std::string& c = comps[i];
        if (c.empty() || c == "." || c == "..") refuse("unsafe_path", "Unsafe path in the archive: " + shown(display));
        if (c.size() > maxComponentBytes + (KELVANE_FAULT("component-limit") ? 1 : 0))
            refuse("bad_name", "A file name in the archive is too long: " + shown(display));
        const bool exempt = i + 1 == comps.size() && isFolderIconName(c);
        if (!exempt && refusedInComponent(c))
            refuse("bad_name", "Unsupported character in a file name: " + plainText(display));
        joined += c.size() + (i ? 1 : 0);
    }
    if (joined > maxPathBytes) refuse("bad_name", "A path in the archive is too long: " + shown(display));
}

std::string plainText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    forEachScalar(text, [&](UChar32 c, std::size_t b, std::size_t e) {
        if (c < 0) {
            appendUTF8(out, 0xFFFD);
            return;
        }
        if (c == 0x09 || c == 0x0A || (c >= 0x20 && c != 0x7F && !isBidiControl(c))) out.append(text.substr(b, e - b));
    });
    return out;
}

}  // namespace PackRules

void appendNameKey(std::string& out, std::string_view text) {
    if (isASCII(text))
        appendLowerASCII(out, text);
    else
        out += mapWellFormedRuns(text, foldRun);
}

std::string nameKey(std::string_view text) {
    std::string out;
    appendNameKey(out, text);
    return out;
}

std::string nameKey(std::span<const std::string> comps) {
    std::size_t bytes = comps.size();
    for (const std::string& c : comps) bytes += c.size();
    std::string out;
    out.reserve(bytes);
    for (std::size_t i = 0; i < comps.size(); ++i) {
        if (i) out += '/';
        appendNameKey(out, comps[i]);
    }
    return out;
}

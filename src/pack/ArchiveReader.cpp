#include "pack/ArchiveReader.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include "core/AsciiCase.h"
#include "core/CancelToken.h"
#include "pack/ArchiveDirectory.h"
#include "pack/Text.h"
#include "platform/FileOps.h"
#include "platform/Process.h"

namespace {

constexpr std::size_t blockSize = 65536;
// The token is polled before every 16th data read of one call.
constexpr std::int64_t pollEvery = 16;

KelvaneError cannotRead() { return KelvaneError("damaged", "The pack cannot be read."); }

struct ForeignFormat {
    std::size_t offset;
    std::string_view magic;
    const char* phrase;
};

// Archive and container formats recognised before libarchive sees the file.
const std::array<ForeignFormat, 10>& foreignFormats() {
    using namespace std::string_view_literals;
    static const std::array<ForeignFormat, 10> formats = {{
        {0, "\x1F\x8B"sv, "a gzip file"},
        {0, "BZh"sv, "a bzip2 file"},
        {0, "\xFD\x37\x7A\x58\x5A\x00"sv, "an xz file"},
        {0, "\x28\xB5\x2F\xFD"sv, "a zstd file"},
        {257, "ustar"sv, "a tar archive"},
        {0, "070707"sv, "a cpio archive"},
        {0, "070701"sv, "a cpio archive"},
        {0, "MSCF"sv, "a cabinet file"},
        {0, "xar!"sv, "a xar package"},
        {0, "koly"sv, "a disk image"},
    }};
    return formats;
}

std::string errorText(struct archive* a) {
    const char* text = a ? archive_error_string(a) : nullptr;
    return text ? std::string(text) : std::string();
}

// Whether the entry names a symbolic-link or hard-link target. A target that
// cannot be converted to the locale's form is still a target, so every form
// libarchive keeps is asked.
bool hasLinkTarget(struct archive_entry* entry) {
    return archive_entry_symlink(entry) || archive_entry_symlink_utf8(entry) || archive_entry_symlink_w(entry) ||
           archive_entry_hardlink(entry) || archive_entry_hardlink_utf8(entry) || archive_entry_hardlink_w(entry);
}

// The one format libarchive may read the pack in: identified, and walked
// where libarchive would otherwise read a directory whole. A part of a
// split ZIP is named as such (a 7z whose header lies beyond its end is
// found by its walk).
ArchiveDirectory::Identified guard(int fd, const unsigned char* head, std::size_t length) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw cannotRead();
    const auto pack = ArchiveDirectory::identify(fd, head, length, info.st_size, ArchiveReader::rar5Support() != nullptr);
    if (!pack) throw ArchiveReader::mapError("Unrecognized archive format");
    try {
        ArchiveDirectory::refuseOversized(fd, *pack, head, length, info.st_size);
    } catch (const KelvaneError& error) {
        if (error.code() != "too_many_entries") throw;
        throw ArchiveOverfull(error, ArchiveDirectory::formatName(pack->format));
    }
    return *pack;
}

void enableFormat(struct archive* a, ArchiveDirectory::Format format) {
    switch (format) {
        case ArchiveDirectory::Format::zip: archive_read_support_format_zip(a); break;
        case ArchiveDirectory::Format::sevenZip: archive_read_support_format_7zip(a); break;
        case ArchiveDirectory::Format::rar: archive_read_support_format_rar(a); break;
        case ArchiveDirectory::Format::rar5: ArchiveReader::rar5Support()(a); break;
    }
}

void pollCancel(const CancelToken* cancel, std::int64_t readNumber) {
    if (cancel && readNumber % pollEvery == 0) cancel->check();
}

}  // namespace

ArchiveReader::ArchiveReader(int fd) : buffer_(blockSize) {
    if (::lseek(fd, 0, SEEK_SET) != 0) throw cannotRead();

    std::array<unsigned char, 512> head{};
    const std::size_t length = FileOps::readAt(fd, head.data(), head.size(), 0).value_or(0);
    for (const ForeignFormat& format : foreignFormats()) {
        if (format.offset + format.magic.size() > length) continue;
        if (std::memcmp(head.data() + format.offset, format.magic.data(), format.magic.size()) != 0) continue;
        throw KelvaneError("unsupported_format",
                           std::string("This file is ") + format.phrase + ", not a ZIP, SMZIP, RAR or 7z song pack.");
    }
    const ArchiveDirectory::Identified pack = guard(fd, head.data(), length);
    solid = pack.solid;
    format_ = pack.format;

    if (::lseek(fd, 0, SEEK_SET) != 0) throw cannotRead();
    a.reset(archive_read_new());
    if (!a) throw cannotRead();
    enableFormat(a.get(), pack.format);

    if (archive_read_open_fd(a.get(), fd, blockSize) != ARCHIVE_OK) {
        const std::string text = errorText(a.get());
        a.reset();
        throw mapError(text);
    }
}

ArchiveReader::~ArchiveReader() = default;

std::optional<ArchiveEntry> ArchiveReader::next() {
    if (!a || finished_) return std::nullopt;
    struct archive_entry* entry = nullptr;
    const int result = archive_read_next_header(a.get(), &entry);
    if (result == ARCHIVE_EOF) {
        finished_ = true;
        return std::nullopt;
    }
    if (result < ARCHIVE_WARN || !entry) throw failure();

    index += 1;

    std::optional<std::string> name;
    if (const char* utf8 = archive_entry_pathname_utf8(entry); utf8 && PackText::isUTF8(utf8)) {
        name = utf8;
    } else if (const char* raw = archive_entry_pathname(entry)) {
        name = decodeRawName(raw);
    }
    if (!name || name->empty()) throw KelvaneError("bad_name", "A file name in the pack cannot be read.");

    ArchiveEntry item;
    item.index = index;
    std::string path = std::move(*name);
    for (char& c : path)
        if (c == '\\') c = '/';

    const auto type = static_cast<unsigned>(archive_entry_filetype(entry)) & 0xF000u;
    const bool sizeSet = archive_entry_size_is_set(entry) != 0;
    const std::int64_t size = archive_entry_size(entry);
    item.isDirectory = type == AE_IFDIR;
    if (path.back() == '/') {
        if (type == AE_IFDIR)
            item.isDirectory = true;
        else if (type == AE_IFREG)
            item.isDirectory = !sizeSet || size == 0;
        else
            item.isDirectory = false;
        while (path.size() > 1 && path.back() == '/') path.pop_back();
    }
    item.path = std::move(path);
    item.isRegular = type == AE_IFREG && !item.isDirectory;
    const bool plainType = type == AE_IFREG || type == AE_IFDIR;
    item.isSpecial = !(plainType && !hasLinkTarget(entry));
    item.encrypted = archive_entry_is_encrypted(entry) != 0 || archive_read_has_encrypted_entries(a.get()) >= 1;
    if (sizeSet) item.declaredSize = size;
    declared_ = item.declaredSize;
    return item;
}

std::string ArchiveReader::read(std::int64_t limit) {
    std::string data;
    if (!a || limit <= 0) return data;
    if (declared_ && *declared_ > 0) data.reserve(static_cast<std::size_t>(std::min(limit, *declared_)));
    std::vector<char>& buffer = buffer_;
    std::int64_t reads = 0;
    while (static_cast<std::int64_t>(data.size()) < limit) {
        pollCancel(cancel, ++reads);
        const std::int64_t wanted =
            std::min<std::int64_t>(static_cast<std::int64_t>(blockSize), limit - static_cast<std::int64_t>(data.size()));
        const la_ssize_t n = archive_read_data(a.get(), buffer.data(), static_cast<std::size_t>(wanted));
        if (n < 0) throw failure();
        if (n == 0) break;
        data.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return data;
}

std::int64_t ArchiveReader::measure(std::int64_t max, const std::string& code, const std::string& message) {
    if (!a) return 0;
    std::vector<char>& buffer = buffer_;
    std::int64_t reads = 0;
    std::int64_t total = 0;
    for (;;) {
        pollCancel(cancel, ++reads);
        const la_ssize_t n = archive_read_data(a.get(), buffer.data(), buffer.size());
        if (n < 0) throw failure();
        if (n == 0) break;
        total += n;
        if (total > max) throw KelvaneError(code, message);
    }
    return total;
}

std::string ArchiveReader::formatName() const {
    return index < 0 ? "unknown" : ArchiveDirectory::formatName(format_);
}

KelvaneError ArchiveReader::failure() const { return mapError(errorText(a.get())); }

KelvaneError ArchiveReader::mapError(const std::string& given) {
    // Some of libarchive's messages end with a line feed, which must not show
    // inside the sentence.
    std::string text = given;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    const std::string lower = lowerASCII(text);
    auto has = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
    if (has("ncrypt") || has("passphrase") || has("password"))
        return ArchiveDirectory::encryptedPack();
    if (has("unrecognized archive format"))
        return KelvaneError("damaged", "The file is damaged or is not a ZIP, SMZIP, RAR or 7z song pack.");
    if (has("multivolume") || has("multi-volume") || has("split"))
        return ArchiveDirectory::splitArchive();
    std::string message = "The pack is damaged or cannot be read";
    if (!text.empty()) message += " (" + text + ")";
    message += ".";
    return KelvaneError("damaged", message);
}

ArchiveReader::Rar5Support ArchiveReader::rar5Support() {
    static const Rar5Support entry =
        reinterpret_cast<Rar5Support>(Process::loadedSymbol("archive_read_support_format_rar5"));
    return entry;
}

std::string ArchiveReader::decodeCp437(const std::string& bytes) {
    std::string text;
    icu::UnicodeString(bytes.data(), static_cast<int32_t>(bytes.size()), "ibm-437").toUTF8String(text);
    return text;
}

namespace {

// One character of a name read as code page 932: its bytes and, after
// conversion, its code point.
struct Cp932Unit {
    std::size_t at = 0;
    bool pair = false;
    UChar32 c = 0;
};

bool isLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool isTrailByte(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// Kana (with the prolonged sound and iteration marks), ideographs and the
// ideographic iteration and closing marks.
bool isJapanese(UChar32 c) {
    return (c >= 0x3041 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3005 && c <= 0x3007);
}

// The name's characters when it is well-formed code page 932 throughout
// (every lead byte followed by a trail byte, every character assigned);
// nothing otherwise.
std::optional<std::vector<Cp932Unit>> cp932Units(const std::string& bytes, icu::UnicodeString& text) {
    std::vector<Cp932Unit> units;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == 0x80 || b == 0xA0 || b >= 0xFD) return std::nullopt;
        if (isLeadByte(b)) {
            if (i + 1 >= bytes.size() || !isTrailByte(static_cast<unsigned char>(bytes[i + 1]))) return std::nullopt;
            units.push_back({i, true, 0});
            i += 2;
        } else {
            units.push_back({i, false, 0});
            i += 1;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open("windows-932", &status), ucnv_close);
    if (U_FAILURE(status)) return std::nullopt;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    text = icu::UnicodeString(bytes.data(), static_cast<int32_t>(bytes.size()), converter.get(), status);
    // Every character of code page 932 is one UTF-16 unit, so the units
    // line up with the bytes scanned above.
    if (U_FAILURE(status) || text.length() != static_cast<int32_t>(units.size())) return std::nullopt;
    for (std::size_t k = 0; k < units.size(); ++k) units[k].c = text.charAt(static_cast<int32_t>(k));
    return units;
}

// Whether the double-byte characters of the name show Japanese writing. A
// western name read as code page 932 can make a Japanese character too:
// an accented letter followed by an ASCII letter ("â" + "t" in "château"
// is a katakana), but only one at a time, with an ASCII second byte, and
// never with a backslash as its second byte. So a Japanese character
// counts when its second byte is not ASCII, when that byte is 0x5C, or
// when it stands next to another one.
bool looksJapanese(const std::string& bytes, const std::vector<Cp932Unit>& units) {
    bool previousJapanese = false;
    for (const Cp932Unit& unit : units) {
        const bool japanese = unit.pair && isJapanese(unit.c);
        if (japanese) {
            const auto second = static_cast<unsigned char>(bytes[unit.at + 1]);
            if (second >= 0x80 || second == 0x5C || previousJapanese) return true;
        }
        previousJapanese = japanese;
    }
    return false;
}

}  // namespace

std::optional<std::string> ArchiveReader::decodeCp932(const std::string& bytes) {
    icu::UnicodeString text;
    const auto units = cp932Units(bytes, text);
    if (!units || !looksJapanese(bytes, *units)) return std::nullopt;
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string ArchiveReader::decodeRawName(const std::string& bytes) {
    if (PackText::isUTF8(bytes)) return bytes;
    if (auto japanese = decodeCp932(bytes)) return *japanese;
    return decodeCp437(bytes);
}

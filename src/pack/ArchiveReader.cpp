#include "pack/ArchiveReader.h"

#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include <unicode/unistr.h>

#include "core/CancelToken.h"
#include "pack/Text.h"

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

std::string lowerASCII(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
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

void pollCancel(const CancelToken* cancel, std::int64_t readNumber) {
    if (cancel && readNumber % pollEvery == 0) cancel->check();
}

}  // namespace

ArchiveReader::ArchiveReader(int fd) : buffer_(blockSize) {
    if (::lseek(fd, 0, SEEK_SET) != 0) throw cannotRead();

    std::array<unsigned char, 512> head{};
    ssize_t got;
    do {
        got = ::pread(fd, head.data(), head.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
        const auto length = static_cast<std::size_t>(got);
        for (const ForeignFormat& format : foreignFormats()) {
            if (format.offset + format.magic.size() > length) continue;
            if (std::memcmp(head.data() + format.offset, format.magic.data(), format.magic.size()) != 0) continue;
            throw KelvaneError("unsupported_format", std::string("This file is ") + format.phrase +
                                                         ", not a ZIP, SMZIP, RAR or 7z song pack.");
        }
    }

    if (::lseek(fd, 0, SEEK_SET) != 0) throw cannotRead();
    a = archive_read_new();
    if (!a) throw cannotRead();
    archive_read_support_format_zip(a);
    archive_read_support_format_7zip(a);
    archive_read_support_format_rar(a);
    if (Rar5Support rar5 = rar5Support()) rar5(a);

    if (archive_read_open_fd(a, fd, blockSize) != ARCHIVE_OK) {
        const std::string text = errorText(a);
        archive_read_free(a);
        a = nullptr;
        throw mapError(text);
    }
}

ArchiveReader::~ArchiveReader() {
    if (a) archive_read_free(a);
}

std::optional<ArchiveEntry> ArchiveReader::next() {
    if (!a || finished_) return std::nullopt;
    struct archive_entry* entry = nullptr;
    const int result = archive_read_next_header(a, &entry);
    if (result == ARCHIVE_EOF) {
        finished_ = true;
        return std::nullopt;
    }
    if (result < ARCHIVE_WARN || !entry) throw mapError(errorText(a));

    formatCode = archive_format(a);
    index += 1;

    std::optional<std::string> name;
    if (const char* utf8 = archive_entry_pathname_utf8(entry); utf8 && PackText::isUTF8(utf8)) {
        name = utf8;
    } else if (const char* raw = archive_entry_pathname(entry)) {
        name = PackText::isUTF8(raw) ? std::string(raw) : decodeCp437(raw);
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
    item.encrypted = archive_entry_is_encrypted(entry) != 0 || archive_read_has_encrypted_entries(a) >= 1;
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
        const la_ssize_t n = archive_read_data(a, buffer.data(), static_cast<std::size_t>(wanted));
        if (n < 0) throw mapError(errorText(a));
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
        const la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
        if (n < 0) throw mapError(errorText(a));
        if (n == 0) break;
        total += n;
        if (total > max) throw KelvaneError(code, message);
    }
    return total;
}

std::string ArchiveReader::formatName() const {
    switch ((static_cast<unsigned>(formatCode) >> 16) & 0xFFu) {
        case 5: return "zip";
        case 13: return "rar";
        case 14: return "7z";
        case 16: return "rar5";
        default: return "unknown";
    }
}

KelvaneError ArchiveReader::mapError(const std::string& text) {
    const std::string lower = lowerASCII(text);
    auto has = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
    if (has("ncrypt") || has("passphrase") || has("password"))
        return KelvaneError("encrypted", "Encrypted (password-protected) packs are not supported.");
    if (has("unrecognized archive format"))
        return KelvaneError("damaged", "The file is damaged or is not a ZIP, SMZIP, RAR or 7z song pack.");
    if (has("multivolume") || has("multi-volume") || has("split"))
        return KelvaneError("damaged", "Split (multi-part) archives are not supported.");
    std::string message = "The pack is damaged or cannot be read";
    if (!text.empty()) message += " (" + text + ")";
    message += ".";
    return KelvaneError("damaged", message);
}

ArchiveReader::Rar5Support ArchiveReader::rar5Support() {
    static const Rar5Support entry =
        reinterpret_cast<Rar5Support>(::dlsym(RTLD_DEFAULT, "archive_read_support_format_rar5"));
    return entry;
}

std::string ArchiveReader::decodeCp437(const std::string& bytes) {
    std::string text;
    icu::UnicodeString(bytes.data(), static_cast<int32_t>(bytes.size()), "ibm-437").toUTF8String(text);
    return text;
}

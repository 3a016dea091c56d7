#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <archive.h>

#include "core/KelvaneError.h"
#include "pack/ArchiveDirectory.h"
#include "platform/Handle.h"

class CancelToken;

// One member of an archive, as the reader describes it.
struct ArchiveEntry {
    // 0-based position of the entry in the archive.
    std::int64_t index = 0;
    // The entry's name with every "\" turned into "/" and trailing "/"
    // removed (a lone "/" stays).
    std::string path;
    bool isDirectory = false;
    // A plain file: regular type and not a folder.
    bool isRegular = false;
    // A link, a device, a pipe, a socket or any other type.
    bool isSpecial = false;
    // The entry, or the archive, is encrypted.
    bool encrypted = false;
    // The size stated in the header, when the header states one.
    std::optional<std::int64_t> declaredSize;

    bool operator==(const ArchiveEntry&) const = default;
};

// The entry limit's error ("too_many_entries") for a pack whose own
// directory lists more entries than a pack may have, refused before any
// entry is read, with the format ("zip", "7z") the directory was read in:
// the caller can answer as if the limit had acted on the entry past it.
class ArchiveOverfull : public KelvaneError {
public:
    ArchiveOverfull(const KelvaneError& error, std::string format) : KelvaneError(error), format(std::move(format)) {}
    std::string format;
};

// Reads one song pack (ZIP, SMZIP, RAR, RAR5 or 7z) through libarchive, one
// entry after the other, from a descriptor its caller opened and keeps
// owning. One object per pass over an archive; not copyable.
class ArchiveReader final {
public:
    // libarchive's optional RAR5 reader, enabled on a handle.
    using Rar5Support = int (*)(struct archive*);

    // Recognises foreign formats from the first 512 bytes, identifies the
    // pack's format and walks its directory (ArchiveDirectory.h), then opens
    // the descriptor with libarchive offering it that one format only.
    // Throws KelvaneError ("damaged", "unsupported_format", "encrypted"),
    // ArchiveOverfull ("too_many_entries").
    explicit ArchiveReader(int fd);
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // The next entry, or nothing at the end. Throws KelvaneError.
    std::optional<ArchiveEntry> next();

    // The current entry's data from its current position, at most `limit`
    // bytes. Throws KelvaneError (libarchive failures, "cancelled").
    std::string read(std::int64_t limit);

    // Counts the current entry's remaining bytes; throws KelvaneError(code,
    // message) once the count exceeds `max`.
    std::int64_t measure(std::int64_t max, const std::string& code, const std::string& message);

    // "zip", "rar", "7z" or "rar5": the one format libarchive reads the pack
    // in; "unknown" before the first entry.
    std::string formatName() const;

    // A libarchive error text turned into the user's error.
    static KelvaneError mapError(const std::string& text);

    // The handle's last libarchive failure turned into the user's error.
    KelvaneError failure() const;

    // The RAR5 reader's entry point when the installed libarchive has one,
    // else nullptr. Looked up once per process.
    static Rar5Support rar5Support();

    // Decodes bytes as code page 437 (every byte maps to a character).
    static std::string decodeCp437(const std::string& bytes);

    // Bytes as Japanese Windows (code page 932) writes them, decoded, when
    // they are read so: well-formed code page 932 throughout (every lead
    // byte followed by a second byte, every character assigned), holding a
    // Japanese character (kana or ideograph) that a western name cannot
    // make: one whose second byte is not ASCII, one whose second byte is
    // 0x5C, or one next to another. Nothing otherwise: western names such as
    // "Müller", "Äpfel" or "château" are also well-formed code page 932 but
    // make at most lone Japanese characters with an ASCII second byte. A 0x5C
    // that is the second byte of a character is part of it, never a "\".
    static std::optional<std::string> decodeCp932(const std::string& bytes);

    // An entry's raw name (stored without the UTF-8 flag): UTF-8 when it is
    // valid UTF-8, else code page 932 when decodeCp932 reads it, else code
    // page 437.
    static std::string decodeRawName(const std::string& bytes);

    // The open libarchive handle; empty when opening failed. Callers that
    // read entry data themselves use it with archive_read_data and turn a
    // failure into an error with failure().
    Handle<struct archive, archive_read_free> a;
    // Index of the current entry; -1 before the first.
    std::int64_t index = -1;
    // The pack's entries are decoded as one stream (a RAR 4 or RAR 5 whose
    // main header says solid, and every 7z): libarchive passes over an entry
    // whose data is not read only by decoding it, in one call that nothing
    // interrupts. Read from the pack's start when the reader is made.
    bool solid = false;
    // The job's token, polled once per 16 data reads; set after creation.
    const CancelToken* cancel = nullptr;

private:
    // The end was reached; later calls of next() answer nothing again.
    bool finished_ = false;
    ArchiveDirectory::Format format_ = ArchiveDirectory::Format::zip;
    // The current entry's stated size, which sizes read()'s buffer at once.
    std::optional<std::int64_t> declared_;
    // The one 65,536-byte buffer that read() and measure() pass to libarchive.
    std::vector<char> buffer_;
};

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// File-system work relative to open directory descriptors, never following a
// symbolic link, plus the few calls whose form differs between systems.
namespace FileOps {

// The system's text for an error number, independent of the locale.
std::string errorText(int error);

// Renames fromDir/from to toDir/to, failing (never replacing) when the
// target exists. Returns 0 or the error number; a file system without an
// exclusive rename fails with its own error, and nothing falls back to a
// plain rename.
int renameExclusive(int fromDir, const std::string& from, int toDir, const std::string& to);

// Copies the whole data of `from` (read from offset 0) to the end of `to`;
// contents only, no metadata. Returns 0 or the error number.
int copyData(int from, int to);

// Bytes available to unprivileged users on the volume holding the path.
std::optional<std::int64_t> freeBytes(const std::string& path);

// Whether the volume holding the path ignores file ownership (never on Linux).
bool ignoresOwnership(const std::string& path);

// The names in an open directory (without "." and ".."), in listing order.
// Nothing when it cannot be listed, with errno telling why. The descriptor
// stays open and unmoved.
std::optional<std::vector<std::string>> listAt(int dirFd);

// Opens a folder below dirFd by one name: read-only, as a directory, not
// following a link, close-on-exec. -1 with errno set on failure.
int openFolderAt(int dirFd, const std::string& name);

// Makes a new, empty folder dirFd/<prefix><six letters and digits> with mode
// 0700 whatever the umask; the name is one that no entry had. Returns the
// name, or nothing with errno set.
std::optional<std::string> makeUniqueFolderAt(int dirFd, const std::string& prefix);

// Removes dirFd/name with everything below it; a link is removed itself and
// never followed. Errors are ignored.
void removeTreeAt(int dirFd, const std::string& name);

}  // namespace FileOps

#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

class CancelToken;

// The file hash of packs: the analysis records it, the installer re-checks
// it, the downloader proves a download with it. Its name everywhere is
// PackDownloader::sha256, so it lives in that namespace.
namespace PackDownloader {

// SHA-256 of the file as 64 lower-case hex digits, read in 1 MiB chunks (a
// few ahead of the hash, on a thread of its own; on the calling thread when
// no thread can be started) with the token tested before each chunk is
// hashed. Throws KelvaneError "read_failed"
// ("The downloaded file cannot be read.") or "cancelled". Anything but a
// regular file is "read_failed" and is never read.
std::string sha256(const std::filesystem::path& of, const CancelToken* cancel = nullptr);

// The same over an open descriptor, read from offset 0 to its end with
// pread (the descriptor's own offset is left alone), so that a checksum
// describes exactly the file a caller opened and identified. Safe to run on
// a thread of its own while another reads the same descriptor. `stop`, a
// second token owned by the caller, is tested with `cancel` before each read
// and ends the hash with "cancelled" in the same way.
std::string sha256(int fd, const CancelToken* cancel = nullptr, const CancelToken* stop = nullptr);

// Each digest byte as a two-digit lower-case hex text, in order.
std::vector<std::string> hexBytes(std::span<const unsigned char> digest);

}  // namespace PackDownloader

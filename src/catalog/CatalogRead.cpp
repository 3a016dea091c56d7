#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "catalog/Catalog.h"
#include "core/BuildSettings.h"

const URL& Catalog::defaultURL() {
    // A build setting that does not parse leaves an address without scheme,
    // which every request refuses as not https.
    static const URL url = URL::parse(BuildSettings::catalogURL).value_or(URL{});
    return url;
}

std::optional<std::string> Catalog::readCapped(const std::filesystem::path& file, std::int64_t max) {
    if (max < 0) return std::nullopt;
    // O_NONBLOCK: opening a FIFO must not wait for a writer. Only a regular
    // file is read, so /dev/zero or a FIFO ends here at once.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > max) {
        ::close(fd);
        return std::nullopt;
    }
    // Read at most max + 1 bytes: a file that grew since fstat is caught
    // without reading all of it.
    const auto limit = static_cast<std::size_t>(max) + 1;
    std::string bytes;
    bytes.resize(std::min<std::size_t>(limit, static_cast<std::size_t>(info.st_size) + 1));
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (bytes.size() >= limit) break;
            bytes.resize(std::min<std::size_t>(limit, bytes.size() * 2 + 4096));
        }
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (done > static_cast<std::size_t>(max)) return std::nullopt;
    bytes.resize(done);
    return bytes;
}

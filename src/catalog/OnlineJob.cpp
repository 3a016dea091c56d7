#include "catalog/OnlineJob.h"

#include <chrono>
#include <system_error>

#include "catalog/Catalog.h"
#include "pack/PackAnalyzer.h"

namespace OnlineJob {

namespace {

// Removes the downloaded file when the job ends, however it ends.
class DownloadedFile {
public:
    explicit DownloadedFile(std::filesystem::path path) : path_(std::move(path)) {}
    DownloadedFile(const DownloadedFile&) = delete;
    DownloadedFile& operator=(const DownloadedFile&) = delete;
    ~DownloadedFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

Outcome run(const CatalogPack& pack, const std::filesystem::path& songsDir, const CancelToken* cancel,
            const Reports& reports) {
    const auto start = std::chrono::steady_clock::now();
    const DownloadedFile file(PackDownloader::fetch(pack, cancel, reports.downloaded));
    Outcome outcome;
    outcome.downloadSeconds = secondsSince(start);

    if (reports.checking) reports.checking();
    outcome.plan = PackAnalyzer::analyze(file.path(), songsDir, cancel, {});

    if (reports.installing) reports.installing(*outcome.plan);
    const nlohmann::json source = {{"pack", pack.id}, {"sha256", pack.sha256}};
    outcome.install = Installer::install(*outcome.plan, std::nullopt, songsDir, source, cancel, reports.installed);
    return outcome;
}

}  // namespace OnlineJob

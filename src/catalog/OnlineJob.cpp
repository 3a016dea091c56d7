/*
 * Takes one catalogue pack through download, analysis and install on the calling thread, with a
 * report before each of the last two steps. The plan from the analysis is handed to the installer
 * and kept in the outcome.
 */
#include "catalog/OnlineJob.h"

#include <chrono>

#include "catalog/Catalog.h"
#include "pack/PackAnalyzer.h"

namespace OnlineJob {

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

Outcome run(const CatalogPack& pack, const std::filesystem::path& songsDir, const CancelToken* cancel,
            const Reports& reports) {
    const auto start = std::chrono::steady_clock::now();
    // Held until the job ends, however it ends; then the file is removed.
    const PackDownloader::Download download = PackDownloader::fetch(pack, cancel, reports.downloaded);
    Outcome outcome;
    // Taken after fetch has returned, so it includes the size and checksum test.
    outcome.downloadSeconds = secondsSince(start);

    if (reports.checking) reports.checking();
    outcome.plan = PackAnalyzer::analyze(download.file(), songsDir, cancel, {});

    // If this report throws, the install is skipped and unwinding destroys the download.
    if (reports.installing) reports.installing(*outcome.plan);
    const nlohmann::json source = {{"pack", pack.id}, {"sha256", pack.sha256}};
    outcome.install = Installer::install(*outcome.plan, std::nullopt, songsDir, source, cancel, reports.installed);
    return outcome;
}

}  // namespace OnlineJob

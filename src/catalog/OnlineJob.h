#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "catalog/PackDownloader.h"
#include "install/Installer.h"
#include "pack/PackPlan.h"

class CancelToken;
struct CatalogPack;

// The whole job of getting one catalogue pack: download it into the cache,
// prove it, analyse it against the Songs folder and install it. The command
// line's "--download" and the window's online job both run it.
namespace OnlineJob {

// Reports, each on the job's thread, in this order.
struct Reports {
    // Bytes received and bytes expected, while downloading.
    PackDownloader::Progress downloaded;
    // The file is proven; the analysis starts.
    std::function<void()> checking;
    // The plan is there and the install is about to start (the installer
    // itself answers a refused plan with its refusal). May throw to stop the
    // job before anything is installed: the window stops at a refused plan
    // and at one with nothing new to install this way.
    std::function<void(const PackPlan& plan)> installing;
    // Bytes done and bytes in all, while installing.
    Installer::Progress installed;
};

struct Outcome {
    // Seconds from the start of the job until the file was proven.
    double downloadSeconds = 0;
    // The analysis of the downloaded file.
    PackPlanRef plan;
    // The install's result.
    InstallResult install;
};

// Runs the job on the calling thread. Throws what PackDownloader::fetch
// throws (download failures, "cancelled") and what `reports.installing`
// throws; everything after the download is in the outcome. The downloaded
// file is removed in every case before this returns or throws.
Outcome run(const CatalogPack& pack, const std::filesystem::path& songsDir, const CancelToken* cancel = nullptr,
            const Reports& reports = {});

}  // namespace OnlineJob

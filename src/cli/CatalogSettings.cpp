/*
 * Turns a parsed command line into the inputs of the catalogue commands and builds the JSON that
 * describes a catalogue. The address, the optional local file and the trust store are settled
 * together, so the choice between real and fresh trust state is made once. The header is computed
 * from the catalogue, the time passed in and the program's own version.
 */
#include "cli/CatalogSettings.h"

#include "catalog/CatalogTrust.h"
#include "core/BuildSettings.h"

CatalogSettings CatalogSettings::from(const Invocation& invocation) {
    CatalogSettings settings;
    settings.catalogURL = Catalog::defaultURL();
    if (const auto text = invocation.option("--catalog-url")) {
        if (auto url = URL::parse(*text)) settings.catalogURL = std::move(*url);
    }
    if (const auto file = invocation.option("--catalog-file")) {
        std::error_code error;
        auto absolute = std::filesystem::absolute(*file, error);
        // The error_code overload keeps a failed lookup of the current folder from throwing here;
        // the path then stays as typed.
        settings.catalogFile = error ? std::filesystem::path(*file) : absolute;
    }
    settings.freshState = invocation.has("--fresh-state");
    if (settings.freshState)
        settings.trustStore = std::make_shared<MemoryTrustStore>(TrustValues{}, true, 0);
    else
        settings.trustStore = std::make_shared<DefaultsTrustStore>();
    settings.fromNetwork = !settings.catalogFile.has_value();
    return settings;
}

nlohmann::json catalogHeader(const Catalog& catalog, CatalogDate now) {
    bool updateAvailable = false;
    if (catalog.kelvaneLatest) {
        const auto latest = CatalogTrust::versionParts(*catalog.kelvaneLatest);
        const auto own = CatalogTrust::versionParts(BuildSettings::version);
        // Both versions must parse before they are compared; an unreadable one on either side
        // reports no update.
        updateAvailable = latest && own && CatalogTrust::compareVersions(*latest, *own) > 0;
    }
    nlohmann::json header = {
        {"format", 1},
        {"serial", catalog.serial},
        {"signed_by", catalog.signedBy},
        {"kelvane_min", catalog.kelvaneMin},
        {"kelvane_latest", catalog.kelvaneLatest ? nlohmann::json(*catalog.kelvaneLatest) : nlohmann::json(nullptr)},
        {"kelvane_url", catalog.kelvaneURL ? nlohmann::json(catalog.kelvaneURL->absoluteString()) : nlohmann::json(nullptr)},
        {"update_available", updateAvailable},
    };
    if (catalog.expires) {
        header["expires"] = CatalogTrust::internetDate(*catalog.expires);
        // The floor of the days left, negative once the date has passed.
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(*catalog.expires - now).count();
        constexpr std::int64_t day = 86'400'000'000;
        std::int64_t days = left / day;
        // Integer division rounds toward zero, so 36 hours past the date gives -1 and is lowered
        // to -2; exactly 24 hours past stays -1.
        if (left % day != 0 && left < 0) days -= 1;
        header["expires_in_days"] = days;
    }
    return header;
}

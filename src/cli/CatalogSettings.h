#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "catalog/Catalog.h"
#include "catalog/TrustStore.h"
#include "catalog/URL.h"
#include "cli/Invocation.h"

// What the catalogue commands take from the command line.
struct CatalogSettings {
    // "--catalog-url" when it parses as a URL, else the built-in address.
    URL catalogURL;
    // "--catalog-file", made absolute against the current folder.
    std::optional<std::filesystem::path> catalogFile;
    // The user-settings trust store, or with "--fresh-state" an empty one in
    // memory (readable, no saves).
    std::shared_ptr<CatalogTrustStore> trustStore;
    bool freshState = false;
    // True without "--catalog-file": the cache is used and the trust state
    // is updated.
    bool fromNetwork = true;

    static CatalogSettings from(const Invocation& invocation);
};

// The object that describes a catalogue in every catalogue command's
// output: "format", "serial", "signed_by", "kelvane_min", "kelvane_latest",
// "kelvane_url", "update_available", and "expires" with "expires_in_days"
// when the catalogue has an expiry date.
nlohmann::json catalogHeader(const Catalog& catalog, CatalogDate now);

#include "catalog/Catalog.h"
#include "catalog/CatalogKeys.h"
#include "catalog/CatalogTrust.h"
#include "cli/CatalogSettings.h"
#include "cli/Cli.h"
#include "cli/Commands.h"
#include "core/BuildSettings.h"

namespace Commands {

int catalog(const Invocation& invocation) { return notBuilt(invocation); }
int download(const Invocation& invocation) { return notBuilt(invocation); }

// Checks a catalogue file and its signature offline against the built-in
// keys and the trust state; changes nothing anywhere.
int verifyCatalog(const Invocation& invocation) {
    const CatalogSettings settings = CatalogSettings::from(invocation);
    const std::filesystem::path catalogFile = invocation.option("--verify-catalog").value_or("");
    const std::filesystem::path signatureFile = invocation.option("--verify-sig").value_or("");

    const auto body = Catalog::readCapped(catalogFile, 1'048'576);
    if (!body) {
        CLI::emit({{"ok", false},
                   {"code", "read_failed"},
                   {"error", "The catalogue file cannot be read or is larger than 1 MiB."}});
        return 4;
    }
    const auto signature = Catalog::readCapped(signatureFile, 4096);
    if (!signature) {
        const KelvaneError error = CatalogTrust::unverified("the signature file cannot be read");
        CLI::emit({{"ok", false}, {"code", error.code()}, {"error", error.message()}});
        return 1;
    }

    nlohmann::json object = {
        {"catalog_sha256", CatalogTrust::sha256Hex(*body)},
        {"signature_bytes", signature->size()},
        {"trust_state", settings.freshState ? "fresh" : "stored"},
    };
    CLI::merge(object, CatalogTrust::describe(*settings.trustStore));

    const CatalogDate now = std::chrono::system_clock::now();
    try {
        const VerifiedCatalog verified = CatalogTrust::verify(*body, *signature, CatalogKeys::builtIn(),
                                                              *settings.trustStore, now, BuildSettings::version);
        Catalog catalog = Catalog::packList(verified.root, settings.catalogURL, false);
        catalog.complete(verified);
        CLI::merge(object, catalogHeader(catalog, now));
        object["ok"] = true;
        object["packs"] = catalog.packs.size();
        object["dropped"] = catalog.dropped;
        CLI::emit(object);
        return 0;
    } catch (const KelvaneError& error) {
        object["ok"] = false;
        object["code"] = error.code();
        object["error"] = error.message();
        if (error.url) object["update_url"] = *error.url;
        CLI::emit(object);
        return CLI::exitCode(error);
    } catch (const std::exception& error) {
        CLI::emit({{"ok", false}, {"code", "catalog_invalid"}, {"error", error.what()}});
        return 1;
    }
}

}  // namespace Commands

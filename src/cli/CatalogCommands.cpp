#include "cli/CatalogCommands.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "catalog/Catalog.h"
#include "catalog/CatalogKeys.h"
#include "catalog/CatalogTrust.h"
#include "catalog/OnlineJob.h"
#include "cli/CatalogSettings.h"
#include "cli/Cli.h"
#include "cli/InstallCommands.h"
#include "core/BuildSettings.h"
#include "platform/Process.h"

namespace Commands {

namespace {

// The catalogue as "--catalog" and "--download" load it: from the network
// with cache and trust commit, or from "--catalog-file" with neither.
Catalog::LoadResult loadCatalog(const CatalogSettings& settings, CatalogDate now) {
    const Catalog::LoadOptions options{
        .file = settings.catalogFile, .useCache = settings.fromNetwork, .persist = settings.fromNetwork};
    return Catalog::load(settings.catalogURL, options, *settings.trustStore, CatalogKeys::builtIn(), now);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The steps at which a test build's "--download" stops itself when its job
// stop variable names them: "checking" once the file is proven, before the
// analysis; "installing" at the install's first progress report, while the
// Songs folder is locked and staging is under way. The tests kill or
// continue the stopped process. Without the variable (always in kelvane) the
// job gets no reports.
OnlineJob::Reports testStops() {
    if (BuildSettings::jobStopVariable.empty()) return {};
    const std::optional<std::string> step = Process::environmentValue(std::string(BuildSettings::jobStopVariable));
    OnlineJob::Reports reports;
    if (step == "checking") reports.checking = [] { Process::stopSelf(); };
    if (step == "installing") {
        reports.installed = [stopped = false](std::int64_t, std::int64_t) mutable {
            if (!std::exchange(stopped, true)) Process::stopSelf();
        };
    }
    return reports;
}

}  // namespace

// Loads, verifies and lists the signed catalogue.
int catalog(const Invocation& invocation) {
    const CatalogSettings settings = CatalogSettings::from(invocation);
    const CatalogDate now = catalogNow();
    const Catalog::LoadResult result = loadCatalog(settings, now);

    nlohmann::json object = nlohmann::json::object();
    if (result.catalog) {
        const Catalog& catalog = *result.catalog;
        nlohmann::json packs = nlohmann::json::array();
        for (const CatalogPack& pack : catalog.packs) packs.push_back(pack.json());
        object["generated"] = catalog.generated;
        object["packs"] = packs;
        object["dropped"] = catalog.dropped;
        object["from_cache"] = catalog.fromCache;
        CLI::merge(object, catalogHeader(catalog, now));
    }
    if (result.error) {
        object["code"] = result.error->code();
        object["error"] = result.error->message();
        if (result.error->url) object["update_url"] = *result.error->url;
    }
    CLI::emit(object);
    // A cached list printed because the network load failed ends with that
    // failure's code.
    return CLI::exitCode(result.error);
}

// Loads the catalogue, downloads one of its packs, checks it and installs
// it into the Songs folder.
int download(const Invocation& invocation) {
    if (!invocation.songsDir) return CLI::usage();
    const std::string id = invocation.option("--download").value_or("");
    const CatalogSettings settings = CatalogSettings::from(invocation);
    const CatalogDate now = catalogNow();
    const Catalog::LoadResult result = loadCatalog(settings, now);

    const CatalogPack* pack = nullptr;
    if (result.catalog) {
        for (const CatalogPack& candidate : result.catalog->packs) {
            if (candidate.id == id) {
                pack = &candidate;
                break;
            }
        }
    }
    if (!pack) {
        const KelvaneError error = result.error.value_or(
            KelvaneError("unknown_pack", "No hosted pack with id " + id + " in the catalogue."));
        CLI::emit({{"code", error.code()}, {"error", error.message()}});
        return CLI::exitCode(error);
    }

    const auto start = std::chrono::steady_clock::now();
    nlohmann::json object = {{"pack", pack->json()}, {"catalog", catalogHeader(*result.catalog, now)}};
    if (result.error) object["catalog_warning"] = result.error->code();

    OnlineJob::Outcome outcome;
    try {
        outcome = OnlineJob::run(*pack, *invocation.songsDir, nullptr, testStops());
    } catch (const KelvaneError& error) {
        object["code"] = error.code();
        object["error"] = error.message();
        CLI::emit(object);
        return CLI::exitCode(error);
    } catch (const std::exception& error) {
        CLI::emit({{"code", "network"}, {"error", error.what()}});
        return 3;
    }
    object["download"] = {{"bytes", pack->bytes}, {"sha256_ok", true}, {"seconds", outcome.downloadSeconds}};
    object["analyze"] = outcome.plan->json();
    object["install"] = outcome.install.json();
    object["seconds"] = secondsSince(start);
    CLI::emit(object);
    return outcome.plan->refusal ? CLI::exitCode(outcome.plan->refusal) : installExitCode(outcome.install);
}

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

    const CatalogDate now = catalogNow();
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

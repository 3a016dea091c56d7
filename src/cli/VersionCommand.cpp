/*
 * Prints the versions, RAR5 support and catalogue key details as one JSON object and returns 0.
 */
#include "cli/VersionCommand.h"

#include <archive.h>

#include "cli/Cli.h"
#include "catalog/CatalogKeys.h"
#include "core/BuildSettings.h"
#include "pack/ArchiveReader.h"

namespace Commands {

int version(const Invocation&) {
    // The libarchive version is asked of the library at run time, and "rar5" is true when
    // rar5Support() returns a non-null pointer.
    nlohmann::json object = {
        {"version", std::string(BuildSettings::version)},
        {"libarchive", std::string(archive_version_string())},
        {"rar5", ArchiveReader::rar5Support() != nullptr},
        {"catalog_keys", CatalogKeys::productionReady() ? "production" : "placeholder"},
        {"catalog_public_keys", CatalogKeys::publicKeysBase64()},
        {"catalog_test_key", false},
    };
    CLI::emit(object);
    return 0;
}

}  // namespace Commands

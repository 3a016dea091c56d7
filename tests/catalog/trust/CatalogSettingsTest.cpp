/*
 * Checks how command-line options become catalogue settings, and how a catalogue becomes its JSON
 * header. The settings test hands ready-made option maps to CatalogSettings::from and looks at the
 * URL, the file, the network flag and the kind of trust store that come out. The header tests give
 * catalogHeader a fixed time, so the days left are exact numbers. One of them goes the whole way
 * from signed bytes through verification, the other fills in bare Catalog objects.
 */
#include <gtest/gtest.h>

#include "catalog/CatalogTrust.h"
#include "catalog/trust/Signing.h"
#include "cli/CatalogSettings.h"

namespace {

using namespace std::chrono;

// Fills the options map directly, so no argument parsing takes part and a case can hold a value
// just as written.
Invocation invocationWith(std::map<std::string, std::string> options) {
    Invocation invocation;
    invocation.command = "--verify-catalog";
    invocation.options = std::move(options);
    return invocation;
}

TEST(CatalogSettings, FromTheCommandLine) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> options;
        std::string url;
    };
    // Asked from Catalog instead of spelled out, so the fallback cases hold whatever the default
    // address is.
    const std::string builtIn = Catalog::defaultURL().absoluteString();
    const Case cases[] = {
        {"absent", {}, builtIn},
        {"a URL", {{"--catalog-url", "https://mirror.example/x/catalog.json?k=1"}},
         "https://mirror.example/x/catalog.json?k=1"},
        {"not a URL", {{"--catalog-url", "https://bad host/catalog.json"}}, builtIn},
        {"empty", {{"--catalog-url", "%"}}, builtIn},
        // Parsed as written; the requests refuse what is not https.
        {"http", {{"--catalog-url", "http://mirror.example/catalog.json"}}, "http://mirror.example/catalog.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A value that does not parse as a URL is no error: the settings fall back to the built-in
        // address and still use the network.
        const CatalogSettings settings = CatalogSettings::from(invocationWith(c.options));
        EXPECT_EQ(settings.catalogURL.absoluteString(), c.url);
        EXPECT_TRUE(settings.fromNetwork);
        EXPECT_FALSE(settings.catalogFile);
        EXPECT_FALSE(settings.freshState);
        EXPECT_NE(dynamic_cast<DefaultsTrustStore*>(settings.trustStore.get()), nullptr);
    }

    // A relative path comes out joined to the working directory, and naming a file turns the
    // network off.
    const CatalogSettings local = CatalogSettings::from(invocationWith({{"--catalog-file", "lists/c.json"}}));
    ASSERT_TRUE(local.catalogFile);
    EXPECT_EQ(*local.catalogFile, std::filesystem::current_path() / "lists/c.json");
    EXPECT_FALSE(local.fromNetwork);

    const CatalogSettings fresh = CatalogSettings::from(invocationWith({{"--fresh-state", ""}}));
    EXPECT_TRUE(fresh.freshState);
    // A fresh state uses a store in memory instead of the persistent one. It starts empty but
    // readable, and zero saves show that building the settings writes nothing.
    const auto* memory = dynamic_cast<MemoryTrustStore*>(fresh.trustStore.get());
    ASSERT_NE(memory, nullptr);
    EXPECT_TRUE(memory->values.empty());
    EXPECT_TRUE(memory->readable);
    EXPECT_EQ(memory->saves, 0);
}

TEST(CatalogHeader, FromAVerifiedCatalogue) {
    const test::Keys keys;
    MemoryTrustStore store;
    nlohmann::json root = test::goodRoot(77);
    // The fraction must not reach the header: 12:00:00.75 is printed as 12:00:00.
    root["expires"] = "2027-01-03T12:00:00.75Z";
    const std::string body = test::bodyOf(root);
    const VerifiedCatalog verified =
        CatalogTrust::verify(body, keys.backup.sign(body), keys.keyring(), store, test::testNow(), "0.1.0");
    Catalog catalog = Catalog::packList(verified.root, Catalog::defaultURL(), false);
    catalog.complete(verified);
    EXPECT_EQ(catalogHeader(catalog, test::testNow()),
              (nlohmann::json{{"format", 1},
                              {"serial", 77},
                              {"signed_by", "backup"},
                              {"kelvane_min", "0.1"},
                              {"kelvane_latest", "0.2.0"},
                              {"kelvane_url", "https://kelvane.example/update"},
                              {"update_available", true},
                              {"expires", "2027-01-03T12:00:00Z"},
                              {"expires_in_days", 2}}));
}

TEST(CatalogHeader, UpdateFlagAndDaysLeft) {
    Catalog plain;
    // A catalogue without these values gives null for the version and the URL, but leaves the two
    // expiry keys out altogether.
    const nlohmann::json empty = catalogHeader(plain, test::testNow());
    EXPECT_TRUE(empty["kelvane_latest"].is_null());
    EXPECT_TRUE(empty["kelvane_url"].is_null());
    EXPECT_EQ(empty["update_available"], false);
    EXPECT_FALSE(empty.contains("expires"));
    EXPECT_FALSE(empty.contains("expires_in_days"));

    struct Latest {
        std::optional<std::string> latest;
        bool update;
    };
    for (const auto& c : {Latest{"0.2.0", true}, Latest{"0.1", false}, Latest{"0.1.0.1", true},
                          Latest{"0.0.9", false}, Latest{"x", false}, Latest{std::nullopt, false}}) {
        Catalog catalog;
        catalog.kelvaneLatest = c.latest;
        EXPECT_EQ(catalogHeader(catalog, test::testNow())["update_available"], c.update) << c.latest.value_or("-");
    }

    struct Days {
        CatalogDate::duration left;
        std::int64_t days;
    };
    // Days are rounded down, not towards zero: 47 h 59 min gives 1, and one second past expiry
    // gives -1. Truncating would give 0 there, the same as for a list that still has hours left.
    const Days cases[] = {
        {hours(36), 1},         {hours(48), 2},      {hours(47) + minutes(59), 1}, {seconds(0), 0},
        {seconds(-1), -1},      {hours(-12), -1},    {hours(-24), -1},              {hours(-25), -2},
        {microseconds(1), 0},   {days(400), 400},
    };
    for (const auto& c : cases) {
        Catalog catalog;
        catalog.expires = test::testNow() + c.left;
        EXPECT_EQ(catalogHeader(catalog, test::testNow())["expires_in_days"], c.days)
            << duration_cast<seconds>(c.left).count();
    }
}

}  // namespace

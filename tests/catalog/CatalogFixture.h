#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "CatalogHost.h"
#include "catalog/CatalogKeys.h"
#include "support/TestSupport.h"

namespace test {

// A catalogue root object: format 1, the serial, an expiry `expiresIn`
// seconds from now, the version object and the packs.
inline nlohmann::json catalogRoot(std::int64_t serial, std::int64_t expiresIn = 30 * 86400,
                                  nlohmann::json packs = nlohmann::json::array(), const std::string& min = "0.1") {
    return {{"format", 1},
            {"serial", serial},
            {"expires", dateFromNow(expiresIn)},
            {"generated", "test list " + std::to_string(serial)},
            {"kelvane", {{"min", min}, {"url", "https://kelvane.example/update"}, {"latest", "0.2"}}},
            {"packs", packs}};
}

inline nlohmann::json packEntry(const std::string& id, const std::string& bytes, const std::string& file) {
    return {{"id", id},     {"hosted", true},        {"file", file},
            {"name", "Pack " + id}, {"bytes", bytes.size()}, {"sha256", sha256Hex(bytes)},
            {"songs", 1}};
}

// One host with a HOME of its own, serving /catalog.json and its signature.
class CatalogTest : public ::testing::Test {
public:
    CatalogHost host;
    // The current HOME; newHome() starts another one.
    std::filesystem::path home;
    nlohmann::json routes = nlohmann::json::object();

    CatalogTest() { newHome(); }
    void newHome() {
        homes_.push_back(std::make_unique<TempDir>());
        home = homes_.back()->path();
    }

    std::string catalogURL() const { return host.url("/catalog.json"); }

    // Serves body and signature (both as given).
    void serve(const std::string& body, const std::string& signature) {
        routes["/catalog.json"] = {{"body_b64", CatalogKeys::encodeBase64(body)}};
        routes["/catalog.json.sig"] = {{"body_b64", CatalogKeys::encodeBase64(signature)}};
        host.routes(routes);
    }
    // Serves the root signed with a test key; returns the body.
    std::string publish(const nlohmann::json& root, const std::string& key = "primary") {
        const std::string body = root.dump();
        serve(body, sign(body, key));
        return body;
    }
    void answer(const std::string& path, const nlohmann::json& answers) {
        routes[path] = answers;
        host.routes(routes);
    }

    ProcessResult run(std::vector<std::string> arguments) {
        arguments.push_back("--catalog-url");
        arguments.push_back(catalogURL());
        return kelvaneTest(arguments, home);
    }
    // "--catalog" and its JSON output.
    nlohmann::json catalog(int expectedExit) {
        auto result = run({"--catalog"});
        EXPECT_EQ(result.exitCode, expectedExit) << result.out << result.err;
        return nlohmann::json::parse(result.out);
    }

    std::filesystem::path cacheFile() const { return home / "Library/Caches/Kelvane/catalog.signed"; }
    std::string log() const { return readFile(home / "Library/Logs/Kelvane/kelvane.log"); }

private:
    std::vector<std::unique_ptr<TempDir>> homes_;
};

}  // namespace test

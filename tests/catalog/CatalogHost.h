#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/TestSupport.h"

namespace test {

// The test catalogue host (catalog_host.py) on a free port of 127.0.0.1,
// with the kelvane-test server certificate. Started by the constructor,
// stopped by the destructor; its answers are set with routes().
class CatalogHost {
public:
    CatalogHost();
    ~CatalogHost();
    CatalogHost(const CatalogHost&) = delete;
    CatalogHost& operator=(const CatalogHost&) = delete;

    int port() const { return port_; }
    // "https://127.0.0.1:<port>" followed by the path.
    std::string url(const std::string& path) const;
    // Replaces every answer (see catalog_host.py for the form).
    void routes(const nlohmann::json& routes);
    // The requests seen so far: {"path", "headers"} each.
    std::vector<nlohmann::json> requests() const;
    // The requests for one path (with its query).
    std::vector<nlohmann::json> requests(const std::string& path) const;
    // A file in the host's own folder (for body_file answers).
    std::filesystem::path file(const std::string& name, const std::string& bytes) const;
    // Stops the host at once (the server is gone).
    void stop();

private:
    TempDir dir_;
    pid_t pid_ = -1;
    int stdinFd_ = -1;
    int port_ = 0;
};

// The kelvane-test build folder's keys and certificates.
std::filesystem::path testBuildFile(const std::string& name);

// The Ed25519 signature (64 bytes) of the bytes with a key of the
// kelvane-test build: "primary", "backup" or "stranger".
std::string sign(const std::string& bytes, const std::string& key);

// An RFC 3339 UTC date `seconds` from now.
std::string dateFromNow(std::int64_t seconds);

// The SHA-256 of bytes, 64 lower-case hex digits.
std::string sha256Hex(const std::string& bytes);

// Runs kelvane-test with the arguments (HOME and the proxy variables set for
// a test against the host).
ProcessResult kelvaneTest(const std::vector<std::string>& arguments, const std::filesystem::path& home);
// The same with the production executable kelvane.
ProcessResult kelvaneProduction(const std::vector<std::string>& arguments, const std::filesystem::path& home,
                                std::map<std::string, std::optional<std::string>> environment = {});

// kelvane-test running in the background with the environment of
// kelvaneTest plus `environment`; its standard output and error go to files.
// The destructor kills it when it still runs.
class RunningKelvane {
public:
    RunningKelvane(const std::vector<std::string>& arguments, const std::filesystem::path& home,
                   const std::map<std::string, std::string>& environment = {});
    ~RunningKelvane();
    RunningKelvane(const RunningKelvane&) = delete;
    RunningKelvane& operator=(const RunningKelvane&) = delete;

    pid_t pid() const { return pid_; }
    // Whether it still runs (it may be stopped).
    bool running();
    // Waits until the process has stopped itself; false when it ended
    // instead (or after a minute, a watchdog against a hanging test).
    bool waitUntilStopped();
    // Continues a stopped process.
    void resume();
    // SIGKILL, and waits until it is gone.
    void kill();
    // Waits for the end: the exit code (or signal) and the output.
    ProcessResult wait();

private:
    TempDir dir_;
    pid_t pid_ = -1;
    int status_ = 0;
};

}  // namespace test

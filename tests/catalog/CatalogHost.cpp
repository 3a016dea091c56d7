/*
 * Runs the scripted HTTPS host as a child process and starts Kelvane against it. The constructor
 * writes an empty route table, launches the script and reads the port from its output, so url()
 * works as soon as the object exists. Tests steer the host through routes.json and read its
 * requests back from log.jsonl, both in the object's own directory. Free functions make
 * signatures, dates and hashes for test lists. Kelvane either runs to its end or, as
 * RunningKelvane, stays under the test's control; both classes set pid_ to -1 once the child has
 * been collected.
 */
#include "CatalogHost.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace test {

namespace {

// A proxy set on the developer's machine could otherwise take the requests meant for 127.0.0.1. An
// empty optional stands for a variable to remove, as RunningKelvane does below.
std::vector<std::pair<std::string, std::optional<std::string>>> proxyVariables() {
    return {{"http_proxy", std::nullopt}, {"https_proxy", std::nullopt}, {"HTTPS_PROXY", std::nullopt},
            {"all_proxy", std::nullopt},  {"ALL_PROXY", std::nullopt},   {"no_proxy", "127.0.0.1"},
            {"NO_PROXY", "127.0.0.1"}};
}

}  // namespace

CatalogHost::CatalogHost() {
    // The script is given the path of this file, so it has to exist before the process starts.
    routes(nlohmann::json::object());
    int out[2], in[2];
    // Close-on-exec keeps these ends out of other programs the tests start. One that inherited the
    // write end of the host's input would keep it open, and the host would not see its input end.
    // The dup2 copies in the child do not carry the flag.
    if (::pipe2(out, O_CLOEXEC) || ::pipe2(in, O_CLOEXEC)) throw std::runtime_error("pipe failed");
    const std::string cert = testBuildFile("server.crt").string();
    const std::string key = testBuildFile("server.key").string();
    const std::string routesFile = (dir_.path() / "routes.json").string();
    const std::string logFile = (dir_.path() / "log.jsonl").string();
    std::vector<std::string> args = {"/usr/bin/python3", KELVANE_CATALOG_HOST_SCRIPT, "--cert", cert, "--key", key,
                                     "--routes", routesFile, "--log", logFile, "--max-seconds", "280"};
    // Holds pointers into `args`, which must not change from here on. It is built before the fork
    // so that the child has only to redirect and exec.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // Held open for as long as the host should run; closing it is the signal to stop.
    stdinFd_ = in[1];
    // The script prints its port as the first line. If it dies before that, the read sees the end
    // of the pipe, because the parent has closed its own write end; the line stays empty and the
    // port becomes 0.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) {
        // A constructor that throws does not get its destructor run, so the child has to be
        // collected here.
        stop();
        throw std::runtime_error("the test host did not start");
    }
}

CatalogHost::~CatalogHost() { stop(); }

// Can be called again, as when a test stops the host and the destructor follows: both members are
// reset to -1 and the second call does nothing.
void CatalogHost::stop() {
    if (stdinFd_ >= 0) {
        ::close(stdinFd_);
        stdinFd_ = -1;
    }
    if (pid_ > 0) {
        int status = 0;
        // The host stops at the end of its input; give it 5 s.
        for (int i = 0; i < 1000; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            ::usleep(5000);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

std::string CatalogHost::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void CatalogHost::routes(const nlohmann::json& routes) {
    // Written beside the real file and renamed over it, so the running host reads either the old
    // table or the new one, not half of one.
    const auto temporary = dir_.path() / "routes.json.new";
    writeFile(temporary, routes.dump());
    std::filesystem::rename(temporary, dir_.path() / "routes.json");
}

std::vector<nlohmann::json> CatalogHost::requests() const {
    std::vector<nlohmann::json> seen;
    std::istringstream lines(readFile(dir_.path() / "log.jsonl"));
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty()) seen.push_back(nlohmann::json::parse(line));
    return seen;
}

// The path must match in full, query included: "/catalog.json?x=1" is not counted under
// "/catalog.json".
std::vector<nlohmann::json> CatalogHost::requests(const std::string& path) const {
    std::vector<nlohmann::json> seen;
    for (auto& request : requests())
        if (request["path"] == path) seen.push_back(request);
    return seen;
}

std::filesystem::path CatalogHost::file(const std::string& name, const std::string& bytes) const {
    const auto path = dir_.path() / "files" / name;
    writeFile(path, bytes);
    return path;
}

std::filesystem::path testBuildFile(const std::string& name) {
    return std::filesystem::path(KELVANE_TEST_BUILD_DIR) / name;
}

std::string sign(const std::string& bytes, const std::string& key) {
    FILE* file = std::fopen(testBuildFile(key + ".key").c_str(), "r");
    if (!file) throw std::runtime_error("no test key " + key);
    EVP_PKEY* pkey = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (!pkey) throw std::runtime_error("bad test key " + key);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::string signature(64, '\0');
    // Goes in as the room in the buffer and comes back as the size written; the check below
    // insists on exactly 64.
    std::size_t length = signature.size();
    // No digest is named and the whole message goes in with one call, as OpenSSL requires for key
    // types such as Ed25519.
    const bool ok = EVP_DigestSignInit(context, nullptr, nullptr, nullptr, pkey) == 1 &&
                    EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                                   reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(pkey);
    // Checked only after context and key have been freed, so a failure does not leak them.
    if (!ok || length != 64) throw std::runtime_error("signing failed");
    return signature;
}

// A negative number gives a date in the past: -25 * 3600 is 25 hours ago. The time is taken in UTC
// because the text ends in "Z".
std::string dateFromNow(std::int64_t seconds) {
    const std::time_t when = std::time(nullptr) + seconds;
    std::tm parts{};
    ::gmtime_r(&when, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string text;
    // Two hex digits and the terminating zero; 32 digest bytes become 64 characters.
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        text += pair;
    }
    return text;
}

ProcessResult kelvaneTest(const std::vector<std::string>& arguments, const std::filesystem::path& home) {
    ProcessOptions options;
    options.environment["HOME"] = home.string();
    for (auto& [name, value] : proxyVariables()) options.environment[name] = value;
    std::vector<std::string> argv = {KELVANE_TEST_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run(argv, options);
}

ProcessResult kelvaneProduction(const std::vector<std::string>& arguments, const std::filesystem::path& home,
                                std::map<std::string, std::optional<std::string>> environment) {
    ProcessOptions options;
    options.environment = std::move(environment);
    // HOME and the proxy settings are applied after the caller's variables and win over them.
    // RunningKelvane does it the other way round.
    options.environment["HOME"] = home.string();
    for (auto& [name, value] : proxyVariables()) options.environment[name] = value;
    return kelvane(arguments, options);
}

RunningKelvane::RunningKelvane(const std::vector<std::string>& arguments, const std::filesystem::path& home,
                               const std::map<std::string, std::string>& environment) {
    // execve replaces the whole environment, so it is put together here: the test's own variables,
    // then the proxy settings, then HOME, and last the caller's, which override the rest.
    std::map<std::string, std::string> variables;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // Splits at the first "=", so a value may contain more of them: "A=b=c" gives the name A
        // and the value "b=c".
        const auto eq = entry.find('=');
        if (eq != std::string::npos) variables[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (auto& [name, value] : proxyVariables()) {
        if (value)
            variables[name] = *value;
        else
            variables.erase(name);
    }
    variables["HOME"] = home.string();
    for (auto& [name, value] : environment) variables[name] = value;
    std::vector<std::string> envStrings;
    for (auto& [name, value] : variables) envStrings.push_back(name + "=" + value);
    // Points into `envStrings`, which must stay alive and unchanged until the fork.
    std::vector<char*> envp;
    for (auto& entry : envStrings) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {KELVANE_TEST_BINARY};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Output goes to files instead of pipes, so the child cannot block on a full pipe while the
    // test is busy elsewhere.
    const std::string out = (dir_.path() / "out").string();
    const std::string err = (dir_.path() / "err").string();

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || outFd < 0 || errFd < 0) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
}

RunningKelvane::~RunningKelvane() {
    if (pid_ > 0) kill();
}

bool RunningKelvane::running() {
    if (pid_ <= 0) return false;
    // Returns 0 while the child lives, and a stopped child counts as living. Once it has ended,
    // the status is kept for a later wait().
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

bool RunningKelvane::waitUntilStopped() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // WUNTRACED also reports a child that is merely stopped. In that case pid_ stays set, so
        // resume(), kill() and wait() still work on it.
        const pid_t seen = ::waitpid(pid_, &status, WUNTRACED | WNOHANG);
        if (seen == pid_ && WIFSTOPPED(status)) return true;
        if (seen == pid_) {
            status_ = status;
            pid_ = -1;
            return false;
        }
        ::usleep(2000);
    }
    // A minute has passed and the child neither stopped nor ended. It is still there, unlike after
    // the other false above, which has collected it.
    return false;
}

void RunningKelvane::resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}

void RunningKelvane::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    // A signal arriving in the test process can interrupt the call, so it is repeated until the
    // child has been collected.
    while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

ProcessResult RunningKelvane::wait() {
    // Skipped if running(), waitUntilStopped() or kill() has already collected the child; status_
    // then holds what they saw. Otherwise this blocks without a time limit, so a stopped child
    // needs resume() first.
    if (pid_ > 0) {
        while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    ProcessResult result;
    if (WIFEXITED(status_)) result.exitCode = WEXITSTATUS(status_);
    if (WIFSIGNALED(status_)) result.signal = WTERMSIG(status_);
    result.out = readFile(dir_.path() / "out");
    result.err = readFile(dir_.path() / "err");
    return result;
}

}  // namespace test

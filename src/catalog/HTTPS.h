#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/CancelToken.h"
#include "core/KelvaneError.h"

// The program's only network client, on libcurl: a capped GET of a small
// resource into memory (the catalogue and its signature) and the download of
// one pack file of known size to disk. Only https; redirects are followed by
// this code, only to https on the same host; size limits stop a transfer as
// soon as they are passed; every transport failure becomes one of a few
// error codes with a sentence for the user. Addresses, redirect targets
// included, are read by URL::parse: a text it refuses is "not_https" (or
// "bad_redirect" as a Location), and "the same host" is its host, as text.
//
// One object per request, one easy handle per request (and per redirect
// hop). The calling thread blocks while the transfer runs; the callbacks of
// the transfer run on that thread too, inside the transfer loop, which wakes
// at least every 0.25 s to poll the request's cancellation token.
class HTTPS final {
public:
    using Progress = std::function<void(std::int64_t received, std::int64_t total)>;
    using Header = std::pair<std::string, std::string>;

    // What every request of a session gets.
    struct Configuration {
        double requestTimeout = 60;   // seconds without any byte arriving
        double resourceTimeout = 60;  // seconds for the whole request
        bool waitsForConnectivity = false;
        bool urlCache = false;
        bool reloadIgnoringCache = true;
        std::vector<Header> headers;  // added to every request
    };

    // One GET request.
    struct Request {
        std::string url;
        double timeout = 60;
        bool reloadIgnoringCache = true;
        std::vector<Header> headers;
    };

    struct Response {
        int status = 0;
        std::string data;
    };

    // The session settings: request time-out min(resourceTimeout, 60 s),
    // the given resource time-out, no waiting for connectivity, no cache, and
    // the header "User-Agent: Kelvane/0.1 (macOS)".
    static Configuration configuration(double resourceTimeout);

    // A catalogue or signature request: time-out 60 s and the header fields
    // "Cache-Control" and "Pragma", both "no-cache".
    static Request catalogRequest(const std::string& url);

    // GET into memory, at most maxBytes. A status other than 200 is a
    // success with that status and no body. A cancelled token (none is
    // never cancelled) ends the transfer with "cancelled".
    static std::variant<Response, KelvaneError> fetchWithStatus(const std::string& url, std::int64_t maxBytes,
                                                                const CancelToken* cancel = nullptr);

    // GET into memory; a status other than 200 is "http_status".
    static std::variant<std::string, KelvaneError> fetch(const std::string& url, std::int64_t maxBytes,
                                                         const CancelToken* cancel = nullptr);

    // Downloads exactly `expected` bytes to the file `to`; nothing on
    // success. The file exists afterwards only on success.
    static std::optional<KelvaneError> download(const std::string& url, const std::filesystem::path& to,
                                                std::int64_t expected, const CancelToken* cancel,
                                                const Progress& progress);

    // For tests only: while more than zero, the limit in seconds on the time
    // without a byte for every request started afterwards, in place of the
    // request time-out of its configuration (60 s); zero goes back to that.
    static void setIdleLimitForTesting(double seconds);

    // Redirect hops followed at most before a request fails.
    static constexpr int maxRedirects = 16;
    // Bytes between two progress reports (plus one at the exact end).
    static constexpr std::int64_t progressStep = 262144;

    // The error values of this client.
    static KelvaneError notHTTPS();
    static KelvaneError httpStatus(int status);
    static KelvaneError tooLarge();
    static KelvaneError badRedirect();
    static KelvaneError sizeMismatch();
    static KelvaneError writeFailed(const std::string& description);
    static KelvaneError offline();
    static KelvaneError cancelled();
    static KelvaneError tlsFailed();
    static KelvaneError network(const std::string& description);
    static KelvaneError incomplete();


    HTTPS(const HTTPS&) = delete;
    HTTPS& operator=(const HTTPS&) = delete;

private:
    HTTPS(std::optional<std::string> host, std::int64_t maxBytes);

    struct Transfer;
    void run(const Request& request, const Configuration& configuration);
    bool perform(Transfer& transfer, const Configuration& configuration);

    // What the transfer callbacks record.
    std::optional<std::string> host;
    std::int64_t maxBytes;
    std::string data;
    std::optional<KelvaneError> error;
    std::optional<std::filesystem::path> fileOut;
    std::optional<std::filesystem::path> moved;
    int status = 0;
    Progress progress;
    const CancelToken* cancel = nullptr;
    std::int64_t lastTick = 0;
    bool stoppedAfterStatus = false;
};

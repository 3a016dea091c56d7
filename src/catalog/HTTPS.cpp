/*
 * Runs GET requests over libcurl, either into memory or into a file. Each static entry point
 * checks the address, builds one HTTPS object as the shared record of the request and calls run,
 * which makes a fresh Transfer for each redirect hop and hands it to perform. While perform drives
 * the loop, libcurl calls back into the Transfer, which judges the head first and then takes the
 * body, writing status, data and error into the HTTPS object. A callback stops a transfer by
 * returning a short count, so perform must tell a deliberate stop from a real failure. The entry
 * points read the record only after run returns.
 */
#include "catalog/HTTPS.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

#include "catalog/URL.h"
#include "core/AsciiCase.h"
#include "core/BuildSettings.h"
#include "platform/FileOps.h"
#include "platform/Handle.h"

namespace {

using Clock = std::chrono::steady_clock;

// Atomic because a test may set it on one thread while a request reads it on another. Zero means
// that no test limit is in force.
std::atomic<double> idleLimitForTesting{0};

void globalInit() {
    // Requests may start on several threads at once; call_once makes the others wait until the
    // first has finished the set-up.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Returns a view into the caller's text, so that text must outlive the result. Line breaks are cut
// at the end only, which turns the bare "\r\n" that closes a response head into an empty view;
// headerCallback relies on this.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// The URL of a request: text that parses and has the scheme exactly "https"
// (letter case counts: "HTTPS://…" is refused).
std::optional<URL> httpsURL(const std::string& text) {
    auto url = URL::parse(text);
    if (!url || url->scheme != "https") return std::nullopt;
    return url;
}

// Where a redirect leads when it may be followed: the Location resolved
// against the URL that answered, with the scheme exactly "https" and the
// host of the first request as text (both read by URL::parse, the one
// parser of the program, so the check and the request see the same host).
std::optional<std::string> redirectTarget(const std::string& from, const std::string& location,
                                          const std::optional<std::string>& host) {
    const auto base = URL::parse(from);
    const auto reference = URL::parse(location);
    if (!base || !reference) return std::nullopt;
    const auto target = reference->resolved(*base);
    // Both sides are optional strings compared as they are, with no folding of letter case here.
    if (!target || target->scheme != "https" || target->host != host) return std::nullopt;
    return target->absoluteString();
}

// Appends a line to a header list; a line that cannot be added is left out
// and the list is kept.
void append(Handle<curl_slist, curl_slist_free_all>& list, const std::string& line) {
    // curl_slist_append returns null on failure and leaves the old list intact. On success it
    // returns the head, which for a list that already has lines is the same pointer as before, so
    // the handle must release it first: a plain reset would free the list just extended.
    if (curl_slist* longer = curl_slist_append(list.get(), line.c_str())) {
        list.release();
        list.reset(longer);
    }
}

// Other 3xx codes, such as 300 and 304, are not followed and end as an ordinary status other than
// 200.
bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The transport failures, sorted into the client's categories.
KelvaneError mapFailure(CURLcode code, const char* detail) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_PARTIAL_FILE:  // the connection was lost before the body ended
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return HTTPS::offline();
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
        return HTTPS::tlsFailed();
    case CURLE_ABORTED_BY_CALLBACK:
        return HTTPS::cancelled();
    // Prefers the detailed text from the transfer's error buffer and falls back to libcurl's
    // general sentence for the code. A stop made by a callback arrives here too, as a write error,
    // but perform then keeps the error the callback recorded.
    default: {
        std::string description = detail && *detail ? std::string(trim(detail)) : curl_easy_strerror(code);
        return HTTPS::network(description);
    }
    }
}

}  // namespace

// The state of one easy handle: one request or one redirect hop.
struct HTTPS::Transfer {
    // Not owned. The Transfer is a local of run, so the HTTPS object it points to lives longer.
    HTTPS* owner = nullptr;
    // The header list outlives the easy handle that points to it.
    Handle<curl_slist, curl_slist_free_all> headerList;
    // Members are destroyed in reverse order of declaration, so this handle must stay declared
    // below the header list.
    Handle<CURL, curl_easy_cleanup> easy;
    bool isDownload = false;
    // The address of this hop, against which a relative Location is resolved.
    std::string url;

    // The Location of the head being read; a later one in the same head replaces it.
    std::optional<std::string> location;
    // Set only when the redirect was accepted. perform returns true on the strength of it, and run
    // then reads it without a further check.
    std::optional<std::string> redirectTo;
    // Guards the body: writeCallback refuses bytes until a final head has been judged.
    bool sawFinalHead = false;

    FileOps::TemporaryFile part;
    std::int64_t written = 0;

    // Renewed by both callbacks and compared with the idle limit in perform.
    Clock::time_point lastActivity = Clock::now();
    // libcurl writes into this buffer while the easy handle uses it, so it lives in the same
    // object. It starts empty, which mapFailure reads as "no detail".
    char errorBuffer[CURL_ERROR_SIZE] = {};

    Transfer() = default;
    // libcurl holds the address of this object and of its error buffer, so it must not be copied
    // or moved.
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // The head of the final response is complete. False stops the transfer.
    bool onResponse(long code) {
        HTTPS& self = *owner;
        self.status = static_cast<int>(code);
        sawFinalHead = true;
        // A redirect code without a Location falls through to the test for 200 below, so a bare
        // 302 is reported as HTTP 302 and not as a bad redirect.
        if (isRedirect(code) && location) {
            redirectTo = redirectTarget(url, *location, self.host);
            if (!redirectTo) self.error = HTTPS::badRedirect();
            // Stops in both cases: the body of a redirect is not wanted, and the next hop needs a
            // new handle.
            return false;
        }
        // -1 stands for an unknown length, which passes the checks below; onData then enforces the
        // limit by counting.
        curl_off_t length = -1;
        if (curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) length = -1;
        if (code != 200) {
            // Returning false makes libcurl report a write error. This flag tells perform that the
            // stop was intended, so the caller gets the status and no transport error.
            self.stoppedAfterStatus = true;
            return false;
        }
        if (!isDownload) {
            // With a limit of 1000, an announced 1000 passes and 1001 is refused before any body
            // is read.
            if (length > self.maxBytes) {
                self.error = HTTPS::tooLarge();
                return false;
            }
            return true;
        }
        // A download announcing another size than the expected one.
        if (length > 0 && length != self.maxBytes) {
            self.error = HTTPS::sizeMismatch();
            return false;
        }
        return openPart();
    }

    // The body goes to a file of its own beside the target and is moved
    // into place only once it is complete.
    bool openPart() {
        HTTPS& self = *owner;
        part = FileOps::TemporaryFile::beside(self.fileOut->string(), "part", 0644);
        if (!part) {
            self.error = HTTPS::writeFailed(FileOps::errorText(errno));
            return false;
        }
        return true;
    }

    bool onData(const char* bytes, std::size_t count) {
        HTTPS& self = *owner;
        if (!isDownload) {
            // Appends before it checks, so the text can pass the limit by one piece at most; the
            // error then keeps it from reaching the caller.
            self.data.append(bytes, count);
            if (static_cast<std::int64_t>(self.data.size()) > self.maxBytes) {
                self.error = HTTPS::tooLarge();
                return false;
            }
            return true;
        }
        if (!part) return false;
        // Checked before writing, so the part file never grows past the expected size. With 100000
        // expected and 90000 written, a piece of 16384 would make 106384: the transfer stops and
        // the file stays at 90000.
        if (written + static_cast<std::int64_t>(count) > self.maxBytes) {
            self.error = HTTPS::sizeMismatch();
            return false;
        }
        if (const int failure = FileOps::writeAll(part.fd(), std::string_view(bytes, count))) {
            self.error = HTTPS::writeFailed(FileOps::errorText(failure));
            return false;
        }
        written += static_cast<std::int64_t>(count);
        // The step must be exceeded, not just reached. With pieces of 16384 bytes, 16 of them make
        // exactly 262144 and report nothing; the 17th brings 278528 and reports. The first
        // condition adds the report at the exact end.
        if (written == self.maxBytes || written - self.lastTick > HTTPS::progressStep) {
            self.lastTick = written;
            if (self.progress) {
                // A failing report must not end the download. Without this inner catch the
                // exception would reach writeCallback, which would stop the transfer as "out of
                // memory".
                try {
                    self.progress(written, self.maxBytes);
                } catch (...) {
                }
            }
        }
        return true;
    }

    // The complete body is in the part file: move it to the target.
    void finishDownload() {
        HTTPS& self = *owner;
        if (!part || self.status != 200) return;
        if (const int failure = part.putInPlace()) {
            self.error = HTTPS::writeFailed(FileOps::errorText(failure));
            return;
        }
        // The proof of completion that download asks for: a status of 200 without it becomes
        // incomplete().
        self.moved = self.fileOut;
    }

    // libcurl calls this once for each header line, and any return value other than the full count
    // aborts the transfer. Exceptions are caught here because they must not travel through
    // libcurl's C code.
    static std::size_t headerCallback(char* buffer, std::size_t size, std::size_t count, void* user) {
        auto& transfer = *static_cast<Transfer*>(user);
        const std::size_t total = size * count;
        transfer.lastActivity = Clock::now();
        try {
            const std::string_view line(buffer, total);
            // A status line opens a new head, so a Location from an interim answer is not carried
            // into the final one.
            if (line.substr(0, 5) == "HTTP/") {
                transfer.location.reset();
                return total;
            }
            // The blank line ends a head; only now are the status and all its header fields known.
            if (trim(line).empty()) {
                long code = 0;
                curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &code);
                if (code < 200) return total;  // an interim answer
                return transfer.onResponse(code) ? total : 0;
            }
            // Splits at the first colon only, since a Location value usually holds colons of its
            // own. Header names are compared in lower case because HTTP ignores their letter case.
            const auto colon = line.find(':');
            if (colon != std::string_view::npos && lowerASCII(trim(line.substr(0, colon))) == "location")
                transfer.location = std::string(trim(line.substr(colon + 1)));
            return total;
        } catch (...) {
            // Keeps an error recorded earlier, as that is the first cause.
            if (!transfer.owner->error) transfer.owner->error = HTTPS::network("out of memory");
            return 0;
        }
    }

    static std::size_t writeCallback(char* buffer, std::size_t size, std::size_t count, void* user) {
        auto& transfer = *static_cast<Transfer*>(user);
        const std::size_t total = size * count;
        transfer.lastActivity = Clock::now();
        try {
            if (!transfer.sawFinalHead) return 0;
            return transfer.onData(buffer, total) ? total : 0;
        } catch (...) {
            if (!transfer.owner->error) transfer.owner->error = HTTPS::network("out of memory");
            return 0;
        }
    }
};

// The limit has two meanings: the most bytes a fetch may hold in memory, and the exact size a
// download must have.
HTTPS::HTTPS(std::optional<std::string> host, std::int64_t maxBytes) : host(std::move(host)), maxBytes(maxBytes) {}

void HTTPS::setIdleLimitForTesting(double seconds) { idleLimitForTesting = seconds; }

HTTPS::Configuration HTTPS::configuration(double resourceTimeout) {
    Configuration configuration;
    // For example, 14400 gives an idle limit of 60 seconds, while 10 gives 10.
    configuration.requestTimeout = std::min(resourceTimeout, 60.0);
    configuration.resourceTimeout = resourceTimeout;
    configuration.waitsForConnectivity = false;
    configuration.urlCache = false;
    configuration.reloadIgnoringCache = true;
    configuration.headers = {{"User-Agent", "Kelvane/0.1 (macOS)"}};
    return configuration;
}

HTTPS::Request HTTPS::catalogRequest(const std::string& url) {
    Request request;
    request.url = url;
    request.timeout = 60;
    request.reloadIgnoringCache = true;
    request.headers = {{"Cache-Control", "no-cache"}, {"Pragma", "no-cache"}};
    return request;
}

KelvaneError HTTPS::notHTTPS() { return {"not_https", "Only https:// addresses are allowed."}; }
KelvaneError HTTPS::httpStatus(int status) {
    return {"http_status", "The server answered HTTP " + std::to_string(status) + "."};
}
KelvaneError HTTPS::tooLarge() { return {"too_large", "The server's answer is too large."}; }
KelvaneError HTTPS::badRedirect() {
    return {"bad_redirect", "The server redirected to another address; the download was stopped."};
}
KelvaneError HTTPS::sizeMismatch() { return {"size_mismatch", "The download has a different size than the catalogue says."}; }
KelvaneError HTTPS::writeFailed(const std::string& description) {
    return {"write_failed", "The download could not be saved: " + description};
}
// Also the answer when a time limit runs out, be it the idle limit or the deadline of the whole
// request.
KelvaneError HTTPS::offline() {
    return {"offline", "No connection to the song catalogue. Check the internet connection and try again."};
}
KelvaneError HTTPS::cancelled() { return {"cancelled", "Cancelled. Nothing was installed."}; }
KelvaneError HTTPS::tlsFailed() { return {"tls_failed", "The secure connection to the song catalogue could not be verified."}; }
KelvaneError HTTPS::network(const std::string& description) { return {"network", "Download failed: " + description}; }
KelvaneError HTTPS::incomplete() { return {"network", "The download did not complete."}; }

// Runs one easy handle to its end; true when it stopped for a redirect that
// is to be followed.
bool HTTPS::perform(Transfer& transfer, const Configuration& configuration) {
    const Handle<CURLM, curl_multi_cleanup> owner(curl_multi_init());
    CURLM* multi = owner.get();
    if (!multi || curl_multi_add_handle(multi, transfer.easy.get()) != CURLM_OK) {
        if (!error) error = network("the transfer could not be started");
        return false;
    }
    const auto idleLimit = std::chrono::duration<double>(configuration.requestTimeout);
    // Starts the idle clock here, so that time spent setting up the handle does not count.
    transfer.lastActivity = Clock::now();
    CURLcode result = CURLE_OK;
    bool userCancelled = false;
    bool idleTimeout = false;
    for (;;) {
        int running = 0;
        // Does not block; the header and write callbacks run inside this call.
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        bool finished = false;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                finished = true;
            }
        }
        // Tested before cancellation and idle time, so a transfer that has just finished keeps its
        // result even if the token was cancelled meanwhile.
        if (finished || running == 0) break;
        if (cancel && cancel->isCancelled()) {
            userCancelled = true;
            break;
        }
        if (Clock::now() - transfer.lastActivity > idleLimit) {
            idleTimeout = true;
            break;
        }
        // Returns early when a socket has something to do. The 250 ms cap bounds how late a
        // cancellation or an idle limit is noticed.
        curl_multi_poll(multi, nullptr, 0, 250, nullptr);
    }
    // The easy handle must leave the multi handle before either is cleaned up; the multi handle
    // goes at the end of this method, the easy one later with its Transfer.
    curl_multi_remove_handle(multi, transfer.easy.get());

    // Fills in the status when the transfer ended before onResponse could record one; it stays 0
    // if no response came.
    if (status == 0) {
        long code = 0;
        if (curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &code) == CURLE_OK) status = static_cast<int>(code);
    }
    // Must come before the sorting of failures: the callback stopped this hop on purpose, and its
    // write error would otherwise end the request.
    if (transfer.redirectTo && !error) return true;

    std::optional<KelvaneError> failure;
    if (userCancelled)
        failure = cancelled();
    else if (idleTimeout)
        failure = offline();
    else if (result != CURLE_OK)
        failure = mapFailure(result, transfer.errorBuffer);
    // The first cause wins: an error set by a callback says more than the write error that follows
    // from it.
    if (failure && !error && !stoppedAfterStatus) error = failure;
    // Reached with no failure only when libcurl reported a complete transfer, so a broken or
    // cancelled one never replaces the target.
    if (!failure && transfer.isDownload) transfer.finishDownload();
    return false;
}

void HTTPS::run(const Request& request, const Configuration& configuration) {
    globalInit();
    std::string url = request.url;
    // The resource time-out covers the whole request, redirects included.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(configuration.resourceTimeout));
    for (int hop = 0;; ++hop) {
        // What remains for this hop. If the first hop of a 14400 s request took 5 s, the second
        // gets 14395000 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            error = offline();
            return;
        }
        // New for each hop, so header state, byte count and error text start afresh, while the
        // HTTPS object carries on.
        Transfer transfer;
        transfer.owner = this;
        transfer.url = url;
        transfer.isDownload = fileOut.has_value();
        transfer.easy.reset(curl_easy_init());
        if (!transfer.easy) {
            error = network("the transfer could not be started");
            return;
        }
        CURL* easy = transfer.easy.get();
        for (const auto& [name, value] : configuration.headers) append(transfer.headerList, name + ": " + value);
        for (const auto& [name, value] : request.headers) append(transfer.headerList, name + ": " + value);
        const double testLimit = idleLimitForTesting.load();
        // A positive test limit replaces both time-outs; otherwise the shorter of the two counts.
        const double idle = testLimit > 0 ? testLimit : std::min(request.timeout, configuration.requestTimeout);
        // libcurl copies string options such as this one, but not the header list, which therefore
        // has to stay alive in the Transfer.
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        // Left to libcurl, a redirect would be followed without the host check in redirectTarget.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        // Keeps libcurl from using signals for time-outs, which would be unsuitable in a program
        // with several threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // A transfer given up while the host's name is still being looked up
        // (cancelled, or out of time) leaves the resolver's thread to finish
        // alone instead of waiting for it: quit and Stop never wait for a name
        // server that does not answer.
        curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
        // Login data in the user's .netrc file is not picked up for these requests.
        curl_easy_setopt(easy, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
        // Without this, a proxy's answer to CONNECT would reach headerCallback, which could take
        // the end of that head for the server's own.
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headerList.get());
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        // 2 demands that the certificate names the host; the option above checks the chain of
        // trust.
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!BuildSettings::catalogCAFile.empty()) {
            const std::string caFile(BuildSettings::catalogCAFile);
            curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
            // Clears the certificate folder as well, so that the configured file is not
            // supplemented by a default folder.
            curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        }
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(idle * 1000));
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorBuffer);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::headerCallback);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::writeCallback);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);

        // perform reads its idle limit from the configuration, so it gets a copy holding the limit
        // chosen above.
        Configuration hopConfiguration = configuration;
        hopConfiguration.requestTimeout = idle;
        if (!perform(transfer, hopConfiguration)) return;
        // hop starts at 0, so 16 redirects are followed and the 17th request may still answer; a
        // redirect from it ends in this error.
        if (hop >= maxRedirects) {
            error = network("too many redirects");
            return;
        }
        url = *transfer.redirectTo;
        // Clears the redirect's status; otherwise a next hop that got no response would still show
        // the old code.
        status = 0;
        stoppedAfterStatus = false;
    }
}

std::variant<HTTPS::Response, KelvaneError> HTTPS::fetchWithStatus(const std::string& url, std::int64_t maxBytes,
                                                                   const CancelToken* cancel) {
    const auto parsed = httpsURL(url);
    if (!parsed) return notHTTPS();
    HTTPS delegate(parsed->host, maxBytes);
    delegate.cancel = cancel;
    delegate.run(catalogRequest(url), configuration(60));
    if (delegate.error) return *delegate.error;
    Response response;
    response.status = delegate.status;
    // For other codes the body stays empty, as onResponse stopped the transfer at the head.
    if (delegate.status == 200) response.data = std::move(delegate.data);
    return response;
}

std::variant<std::string, KelvaneError> HTTPS::fetch(const std::string& url, std::int64_t maxBytes,
                                                     const CancelToken* cancel) {
    auto result = fetchWithStatus(url, maxBytes, cancel);
    if (auto* failure = std::get_if<KelvaneError>(&result)) return *failure;
    auto& response = std::get<Response>(result);
    if (response.status != 200) return httpStatus(response.status);
    // The response is a reference into the variant, so without the move the whole body would be
    // copied.
    return std::move(response.data);
}

std::optional<KelvaneError> HTTPS::download(const std::string& url, const std::filesystem::path& to,
                                            std::int64_t expected, const CancelToken* cancel,
                                            const Progress& progress) {
    const auto parsed = httpsURL(url);
    if (!parsed) return notHTTPS();
    HTTPS delegate(parsed->host, expected);
    // Setting the target is what turns the transfer into a download; run derives isDownload from
    // it.
    delegate.fileOut = to;
    delegate.progress = progress;
    delegate.cancel = cancel;
    Request request;
    request.url = url;
    request.timeout = 60;
    // Four hours for the whole download, with the idle limit still at 60 seconds.
    delegate.run(request, configuration(14400));
    // The target exists afterwards only on success: a file left there by
    // an earlier attempt goes too.
    std::error_code ignored;
    if (delegate.error) {
        // A failed removal is ignored, so the caller still gets the error that ended the download.
        std::filesystem::remove(to, ignored);
        return delegate.error;
    }
    if (delegate.status == 200) {
        if (!delegate.moved) return incomplete();
        return std::nullopt;
    }
    // A status other than 200 leaves the error unset, so it has to be turned into one here.
    std::filesystem::remove(to, ignored);
    return httpStatus(delegate.status);
}

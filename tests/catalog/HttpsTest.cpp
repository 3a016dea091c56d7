/*
 * Runs the HTTPS client against a local CatalogHost that answers by path from a scripted route
 * table, then checks the result, the error code, the files in a temporary folder and the requests
 * the host recorded. Routes are set before the request that needs them. The success and failure
 * tables compare codes through errorCode, and folderSize shows whether a download left something
 * behind. IdleLimit changes a setting shared by the whole process, so its object has to live
 * around the request it is meant for. The last test uses no CatalogHost: it starts its own binary
 * again as a child whose name lookups go to a SilentNameServer.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "CatalogHost.h"
#include "catalog/HTTPS.h"
#include "core/CancelToken.h"

using nlohmann::json;

namespace {

// A response gives an empty code, so one comparison covers both outcomes of a table row. Callers
// use ASSERT_EQ on it before std::get, which would throw on the wrong alternative of the variant.
std::string errorCode(const std::variant<HTTPS::Response, KelvaneError>& result) {
    if (auto* error = std::get_if<KelvaneError>(&result)) return error->code();
    return "";
}

// Counts direct entries only, so a subfolder counts as one. Names starting with a dot are counted
// too, which lets a hidden part file show up. A folder that doesn't exist makes the iterator
// throw.
std::size_t folderSize(const std::filesystem::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

// The limit on the time without a byte for every request in its scope.
class IdleLimit {
public:
    explicit IdleLimit(double seconds) { HTTPS::setIdleLimitForTesting(seconds); }
    // Goes back to 0, the shipped limit, and not to the value before. An IdleLimit nested in
    // another would therefore end the outer one's limit early.
    ~IdleLimit() { HTTPS::setIdleLimitForTesting(0); }
    // A copy's destructor would reset the shared limit while the first object is still in scope.
    IdleLimit(const IdleLimit&) = delete;
    IdleLimit& operator=(const IdleLimit&) = delete;
};

}  // namespace

TEST(HTTPS, RefusesEveryAddressThatIsNotHttpsWithoutSendingAnything) {
    test::CatalogHost host;
    const std::string hostPort = "127.0.0.1:" + std::to_string(host.port());
    // The elements must have one type for the loop to deduce its list, hence the std::string
    // around the bare literals. The two capitalised addresses show that the scheme is compared by
    // exact case. The last address has a valid scheme and is refused for the backslash before its
    // "@".
    for (const std::string& url : {"http://" + hostPort + "/a", "HTTPS://" + hostPort + "/a", "Https://" + hostPort + "/a",
                                  "ftp://" + hostPort + "/a", std::string("//") + hostPort + "/a", std::string(""),
                                  " https://" + hostPort + "/a", "https://h\\@" + hostPort + "/a"}) {
        SCOPED_TRACE(url);
        auto result = HTTPS::fetchWithStatus(url, 100);
        ASSERT_EQ(errorCode(result), "not_https");
        EXPECT_EQ(std::get<KelvaneError>(result).message(), "Only https:// addresses are allowed.");
        test::TempDir dir;
        auto failure = HTTPS::download(url, dir / "f.zip", 5, nullptr, nullptr);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code(), "not_https");
    }
    // Checked once after the loop, without a path filter, so it covers both the fetch and the
    // download of the eight addresses.
    EXPECT_TRUE(host.requests().empty());
}

TEST(HTTPS, GetAnswersBodyStatusAndSendsTheCatalogueHeaders) {
    test::CatalogHost host;
    host.routes({{"/ok", {{"body", "hello"}}},
                 {"/missing", {{"status", 404}, {"body", "nothing here"}}},
                 {"/gone", {{"status", 410}}}});
    auto ok = HTTPS::fetchWithStatus(host.url("/ok"), 100);
    ASSERT_EQ(errorCode(ok), "");
    EXPECT_EQ(std::get<HTTPS::Response>(ok).status, 200);
    EXPECT_EQ(std::get<HTTPS::Response>(ok).data, "hello");

    // fetchWithStatus hands a 404 back as a response, not an error, but drops the body: the host
    // sends "nothing here" and the data is empty.
    auto missing = HTTPS::fetchWithStatus(host.url("/missing"), 100);
    ASSERT_EQ(errorCode(missing), "");
    EXPECT_EQ(std::get<HTTPS::Response>(missing).status, 404);
    EXPECT_EQ(std::get<HTTPS::Response>(missing).data, "");

    // fetch has no status to return, so it turns the same kind of answer into an "http_status"
    // error with the number in its message.
    auto gone = HTTPS::fetch(host.url("/gone"), 100);
    ASSERT_TRUE(std::holds_alternative<KelvaneError>(gone));
    EXPECT_EQ(std::get<KelvaneError>(gone).code(), "http_status");
    EXPECT_EQ(std::get<KelvaneError>(gone).message(), "The server answered HTTP 410.");

    auto requests = host.requests("/ok");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["headers"]["User-Agent"], "Kelvane/0.1 (macOS)");
    EXPECT_EQ(requests[0]["headers"]["Cache-Control"], "no-cache");
    EXPECT_EQ(requests[0]["headers"]["Pragma"], "no-cache");
}

TEST(HTTPS, CatalogueRequestAndConfiguration) {
    auto request = HTTPS::catalogRequest("https://example.org/catalog.json");
    EXPECT_EQ(request.timeout, 60);
    EXPECT_TRUE(request.reloadIgnoringCache);
    // The vectors compare in order, so swapping the two headers fails here. The User-Agent belongs
    // to the configuration below, not to the request.
    EXPECT_EQ(request.headers, (std::vector<HTTPS::Header>{{"Cache-Control", "no-cache"}, {"Pragma", "no-cache"}}));
    auto download = HTTPS::configuration(14400);
    EXPECT_EQ(download.requestTimeout, 60);
    EXPECT_EQ(download.resourceTimeout, 14400);
    EXPECT_FALSE(download.waitsForConnectivity);
    EXPECT_FALSE(download.urlCache);
    EXPECT_EQ(download.headers, (std::vector<HTTPS::Header>{{"User-Agent", "Kelvane/0.1 (macOS)"}}));
    // A total time under 60 s brings the request time-out down with it: 14400 gives 60, 10 gives
    // 10.
    EXPECT_EQ(HTTPS::configuration(10).requestTimeout, 10);
}

// The size cap holds whatever the server declares: a declared length above
// it stops before the body, and a body that grows past it (chunked, or
// without a length) stops once it does.
TEST(HTTPS, SizeCapOnDeclaredAndReceivedBytes) {
    // The byte count is compared only in rows that expect success; in the others it is a
    // placeholder.
    struct Case {
        const char* name;
        json answer;
        const char* code;  // "" for success
        std::size_t bytes;
    };
    // The cap is 4096 and is itself allowed: 4096 bytes pass, 4097 do not. The row that declares
    // 5000 and sends nothing must give "too_large" and not "offline", which shows that the head
    // alone decides. A declared length also bounds what is read: with 3000 bytes sent under a
    // length of 10, the result is 10 bytes. With 100 sent under a length of 1000, the early close
    // is a lost connection.
    const Case cases[] = {
        {"exactly the cap", {{"body_size", 4096}}, "", 4096},
        {"declared one over", {{"body_size", 4097}}, "too_large", 0},
        {"declared over, nothing sent", {{"body_size", 0}, {"length", 5000}}, "too_large", 0},
        {"chunked over", {{"body_size", 300000}, {"length", "chunked"}, {"chunk", 1000}}, "too_large", 0},
        {"chunked at the cap", {{"body_size", 4096}, {"length", "chunked"}, {"chunk", 1000}}, "", 4096},
        {"no length, over", {{"body_size", 300000}, {"length", "none"}}, "too_large", 0},
        {"lying length, smaller", {{"body_size", 3000}, {"length", 10}}, "", 10},
        {"lying length, larger, closed early", {{"body_size", 100}, {"length", 1000}}, "offline", 0},
    };
    test::CatalogHost host;
    json routes;
    // Paths come from the index, /c0 to /c7, so the names can hold spaces and commas. The loop
    // below must build them the same way.
    for (std::size_t i = 0; i < std::size(cases); ++i) routes["/c" + std::to_string(i)] = cases[i].answer;
    host.routes(routes);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto result = HTTPS::fetchWithStatus(host.url("/c" + std::to_string(i)), 4096);
        ASSERT_EQ(errorCode(result), cases[i].code);
        // Tests the first character of the expected code: an empty string means that a response is
        // expected.
        if (!*cases[i].code) {
            EXPECT_EQ(std::get<HTTPS::Response>(result).data.size(), cases[i].bytes);
        }
        if (std::string(cases[i].code) == "too_large") {
            EXPECT_EQ(std::get<KelvaneError>(result).message(), "The server's answer is too large.");
        }
    }
}

TEST(HTTPS, RedirectsOnlyToHttpsOnTheSameHost) {
    test::CatalogHost host;
    const std::string port = std::to_string(host.port());
    // The accepted rows cover the five redirect statuses and the forms of Location. "target"
    // without a slash resolves against the folder of /temporary and so also gives /target. The
    // refused rows keep the host's port and path and change only the scheme, its case or the way
    // the host is written.
    json routes = {
        {"/target", {{"body", "arrived"}}},
        {"/relative", {{"status", 302}, {"headers", {{"Location", "/target"}}}}},
        {"/absolute", {{"status", 301}, {"headers", {{"Location", host.url("/target")}}}}},
        {"/temporary", {{"status", 307}, {"headers", {{"Location", "target"}}}}},
        {"/see-other", {{"status", 303}, {"headers", {{"Location", "/target"}}}}},
        {"/permanent", {{"status", 308}, {"headers", {{"Location", host.url("/target")}}}}},
        {"/to-http", {{"status", 302}, {"headers", {{"Location", "http://127.0.0.1:" + port + "/target"}}}}},
        {"/to-capital", {{"status", 302}, {"headers", {{"Location", "HTTPS://127.0.0.1:" + port + "/target"}}}}},
        {"/to-other-host", {{"status", 302}, {"headers", {{"Location", "https://localhost:" + port + "/target"}}}}},
        // The same address to a parser that decodes the host or reads "\\"
        // as "/": another host, or no URL, to the one the client uses.
        {"/to-encoded-host", {{"status", 302}, {"headers", {{"Location", "https://%31%32%37.0.0.1:" + port + "/target"}}}}},
        {"/to-backslash-user", {{"status", 302}, {"headers", {{"Location", "https://h\\@127.0.0.1:" + port + "/target"}}}}},
        {"/no-location", {{"status", 302}}},
    };
    // A chain of 16 hops is followed; one of 17 is not.
    for (int i = 0; i < 17; ++i)
        routes["/hop" + std::to_string(i)] = {{"status", 302}, {"headers", {{"Location", "/hop" + std::to_string(i + 1)}}}};
    // Starting at /hop1, the redirects are /hop1 to /hop16, which makes 16, and the body arrives.
    // Starting at /hop0 makes 17, which fails as "network" and not as "bad_redirect", since the
    // addresses themselves are allowed.
    routes["/hop17"] = {{"body", "end of the chain"}};
    host.routes(routes);

    struct Case {
        const char* path;
        const char* code;
        const char* body;
    };
    const Case cases[] = {
        {"/relative", "", "arrived"},
        {"/absolute", "", "arrived"},
        {"/temporary", "", "arrived"},
        {"/see-other", "", "arrived"},
        {"/permanent", "", "arrived"},
        {"/to-http", "bad_redirect", ""},
        {"/to-capital", "bad_redirect", ""},
        {"/to-other-host", "bad_redirect", ""},
        {"/to-encoded-host", "bad_redirect", ""},
        {"/to-backslash-user", "bad_redirect", ""},
        {"/hop1", "", "end of the chain"},
        {"/hop0", "network", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto result = HTTPS::fetchWithStatus(host.url(c.path), 1000);
        ASSERT_EQ(errorCode(result), c.code);
        if (!*c.code) {
            EXPECT_EQ(std::get<HTTPS::Response>(result).data, c.body);
        }
    }
    auto bad = HTTPS::fetchWithStatus(host.url("/to-http"), 1000);
    EXPECT_EQ(std::get<KelvaneError>(bad).message(),
              "The server redirected to another address; the download was stopped.");
    // Neither refused target was asked for, and the redirect headers stay.
    EXPECT_EQ(host.requests("/target").size(), 5u);
    for (auto& request : host.requests("/target")) {
        EXPECT_EQ(request["headers"]["User-Agent"], "Kelvane/0.1 (macOS)");
        EXPECT_EQ(request["headers"]["Pragma"], "no-cache");
    }
    // Without a Location there is nothing to follow, so the 302 comes back as an ordinary
    // response.
    auto plain = HTTPS::fetchWithStatus(host.url("/no-location"), 1000);
    ASSERT_EQ(errorCode(plain), "");
    EXPECT_EQ(std::get<HTTPS::Response>(plain).status, 302);
    // A download is held to the same rule.
    test::TempDir dir;
    // The expected size of 7 is the length of "arrived". If the redirect were followed to that
    // body, the size check would have no objection, so a failure here comes from the redirect
    // rule.
    auto failure = HTTPS::download(host.url("/to-other-host"), dir / "p.zip", 7, nullptr, nullptr);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), "bad_redirect");
    EXPECT_EQ(folderSize(dir.path()), 0u);
}

// Pauses longer than the transfer loop's 0.25 s wake-up, before the head and
// inside the body, are no failure.
TEST(HTTPS, SlowServerStillAnswers) {
    test::CatalogHost host;
    // The head comes after 0.5 s and the 800 bytes in two pieces of 400 with pauses of 0.3 s. The
    // pauses outlast a wake-up of the loop but stay far below the 60 s allowed without a byte.
    host.routes({{"/slow", {{"body_size", 800}, {"chunk", 400}, {"delay", 0.3}, {"delay_head", 0.5}}}});
    auto result = HTTPS::fetchWithStatus(host.url("/slow"), 4096);
    ASSERT_EQ(errorCode(result), "");
    EXPECT_EQ(std::get<HTTPS::Response>(result).data.size(), 800u);
}

TEST(HTTPS, ServerGoneIsOffline) {
    test::CatalogHost host;
    // The address is taken while the host still runs; after stop() it names a port where the host
    // no longer answers.
    const std::string url = host.url("/catalog.json");
    host.stop();
    auto result = HTTPS::fetchWithStatus(url, 4096);
    ASSERT_EQ(errorCode(result), "offline");
    EXPECT_EQ(std::get<KelvaneError>(result).message(),
              "No connection to the song catalogue. Check the internet connection and try again.");
    test::TempDir dir;
    auto failure = HTTPS::download(url, dir / "p.zip", 10, nullptr, nullptr);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), "offline");
}

// A server that sends the head and part of the body and then nothing: the
// request time-out (time without a byte; 60 s as shipped, 1 s here) ends it
// as "offline".
TEST(HTTPS, StalledServerTimesOut) {
    // Must be in place before the request starts; with the shipped limit this test would take a
    // minute.
    IdleLimit limit(1);
    test::CatalogHost host;
    host.routes({{"/stall", {{"body_size", 1000}, {"stall_after", 100}}}});
    auto result = HTTPS::fetchWithStatus(host.url("/stall"), 4096);
    // The 100 bytes that did arrive are not handed out as a short response. The 1000 declared
    // bytes are under the cap of 4096, so the size can't be what ended the request.
    ASSERT_EQ(errorCode(result), "offline");
}

TEST(HTTPS, DownloadWritesTheFileAndReportsProgress) {
    test::CatalogHost host;
    host.routes({{"/files/p.zip", {{"body_size", 1000000}, {"chunk", 50000}}}});
    test::TempDir dir;
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    auto failure = HTTPS::download(host.url("/files/p.zip"), dir / "p.zip", 1000000, nullptr,
                                   [&](std::int64_t received, std::int64_t total) { reports.emplace_back(received, total); });
    ASSERT_FALSE(failure) << failure->description();
    EXPECT_EQ(std::filesystem::file_size(dir / "p.zip"), 1000000u);
    EXPECT_EQ(folderSize(dir.path()), 1u);  // no part file left
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), (std::pair<std::int64_t, std::int64_t>{1000000, 1000000}));
    // Starting at 0 holds the first report to the same distance rule as the later ones.
    std::int64_t last = 0;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].second, 1000000);
        // The last report is exempt from the minimum distance: it marks the end at 1000000,
        // however few bytes have come since the one before.
        if (i + 1 < reports.size()) {
            EXPECT_GT(reports[i].first - last, HTTPS::progressStep);
        }
        // A report comes with the first piece that passes the step.
        EXPECT_LE(reports[i].first - last, HTTPS::progressStep + 65536);
        last = reports[i].first;
    }
    auto requests = host.requests("/files/p.zip");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["headers"]["User-Agent"], "Kelvane/0.1 (macOS)");
    // The no-cache headers belong to catalogue requests; a pack download sends only the User-Agent
    // of the configuration.
    EXPECT_FALSE(requests[0]["headers"].contains("Pragma"));
    EXPECT_FALSE(requests[0]["headers"].contains("Cache-Control"));
}

TEST(HTTPS, DownloadFailuresLeaveNoFile) {
    struct Case {
        const char* name;
        json answer;
        const char* code;
        // A null message means that only the code is checked for that row.
        const char* message;
    };
    // The download below expects 1000 bytes. A declared 1001 or 999 contradicts that at once,
    // while the rows without a length fail once more than 1000 bytes have come. The row declaring
    // 1000 and sending 500 agrees with the expected size, so it fails as "offline" when the
    // connection closes early.
    const Case cases[] = {
        {"announces one byte more", {{"body_size", 1001}}, "size_mismatch",
         "The download has a different size than the catalogue says."},
        {"announces one byte less", {{"body_size", 999}, {"length", 999}}, "size_mismatch", nullptr},
        {"sends more without a length", {{"body_size", 5000}, {"length", "none"}}, "size_mismatch", nullptr},
        {"sends more, chunked", {{"body_size", 5000}, {"length", "chunked"}}, "size_mismatch", nullptr},
        {"lying length, closed early", {{"body_size", 500}, {"length", 1000}}, "offline", nullptr},
        {"not found", {{"status", 404}, {"body", "no"}}, "http_status", "The server answered HTTP 404."},
        {"server error", {{"status", 500}}, "http_status", "The server answered HTTP 500."},
    };
    test::CatalogHost host;
    json routes;
    for (std::size_t i = 0; i < std::size(cases); ++i) routes["/files/c" + std::to_string(i) + ".zip"] = cases[i].answer;
    host.routes(routes);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        // A new folder per row, so that a file left by one case can't be counted in the next.
        test::TempDir dir;
        // A file left at the target by an earlier attempt is gone afterwards.
        test::writeFile(dir / "p.zip", "stale");
        auto failure = HTTPS::download(host.url("/files/c" + std::to_string(i) + ".zip"), dir / "p.zip", 1000, nullptr,
                                       nullptr);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code(), cases[i].code);
        if (cases[i].message) {
            EXPECT_EQ(failure->message(), cases[i].message);
        }
        // Zero entries proves two things: the stale target is gone and no part file stayed beside
        // it.
        EXPECT_EQ(folderSize(dir.path()), 0u);
    }
}

// Trailer fields after a chunked body are not a second response head.
TEST(HTTPS, ChunkedAnswerWithTrailerFields) {
    test::CatalogHost host;
    // The pack comes in chunks of 300, 300, 300 and 100 bytes, followed by the trailer. The second
    // route takes the same kind of answer through fetch, which keeps the body in memory instead of
    // writing a file.
    host.routes({{"/files/p.zip", {{"body_size", 1000}, {"length", "chunked"}, {"chunk", 300}, {"trailer", "X-Check: 1"}}},
                 {"/catalog.json", {{"body", "{}"}, {"length", "chunked"}, {"trailer", "X-Check: 1"}}}});
    test::TempDir dir;
    auto failure = HTTPS::download(host.url("/files/p.zip"), dir / "p.zip", 1000, nullptr, nullptr);
    ASSERT_FALSE(failure) << failure->code();
    EXPECT_EQ(std::filesystem::file_size(dir / "p.zip"), 1000u);
    EXPECT_EQ(folderSize(dir.path()), 1u);
    auto answer = HTTPS::fetch(host.url("/catalog.json"), 100);
    ASSERT_TRUE(std::holds_alternative<std::string>(answer));
    EXPECT_EQ(std::get<std::string>(answer), "{}");
}

// Without a declared length the closing of the connection is the end of the body, so 600 of 1000
// expected bytes count as a finished download. Success from download therefore does not prove the
// size; a caller has to compare it. Only too many bytes are refused during the transfer.
TEST(HTTPS, ShortDownloadWithoutLengthIsLeftToTheSizeCheck) {
    test::CatalogHost host;
    host.routes({{"/files/p.zip", {{"body_size", 600}, {"length", "none"}}}});
    test::TempDir dir;
    auto failure = HTTPS::download(host.url("/files/p.zip"), dir / "p.zip", 1000, nullptr, nullptr);
    ASSERT_FALSE(failure);
    EXPECT_EQ(std::filesystem::file_size(dir / "p.zip"), 600u);
}

TEST(HTTPS, DownloadIntoAMissingFolderFailsToWrite) {
    test::CatalogHost host;
    host.routes({{"/files/p.zip", {{"body_size", 10}}}});
    test::TempDir dir;
    // download does not create the parent folder of its target; it reports that as a failure to
    // write.
    auto failure = HTTPS::download(host.url("/files/p.zip"), dir / "missing" / "p.zip", 10, nullptr, nullptr);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), "write_failed");
    // rfind with position 0 tests for a prefix. The rest of the message is left open.
    EXPECT_EQ(failure->message().rfind("The download could not be saved: ", 0), 0u);
}

// The token is set from the progress report, while the server has stopped
// sending: the transfer loop notices it and ends with "cancelled".
TEST(HTTPS, CancellingDuringADownload) {
    test::CatalogHost host;
    // The token is set only by a progress report, so at least one has to come within the first
    // 400000 bytes. The 600000 that never arrive keep the download from finishing before the
    // cancellation is seen.
    host.routes({{"/files/p.zip", {{"body_size", 1000000}, {"stall_after", 400000}}}});
    test::TempDir dir;
    CancelToken token;
    auto failure = HTTPS::download(host.url("/files/p.zip"), dir / "p.zip", 1000000, &token,
                                   [&](std::int64_t, std::int64_t) { token.cancel(); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), "cancelled");
    EXPECT_EQ(failure->message(), "Cancelled. Nothing was installed.");
    EXPECT_EQ(folderSize(dir.path()), 0u);
}

TEST(HTTPS, CancellingFromAnotherThread) {
    test::CatalogHost host;
    host.routes({{"/files/p.zip", {{"body_size", 1000}, {"stall_after", 10}}}});
    test::TempDir dir;
    CancelToken token;
    // Waits until the host has recorded the request, so the token is set with the transfer under
    // way and not before it starts. The host then stalls after 10 of 1000 bytes, which keeps the
    // download open until the cancellation.
    std::thread stopper([&] {
        while (host.requests("/files/p.zip").empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        token.cancel();
    });
    auto failure = HTTPS::download(host.url("/files/p.zip"), dir / "p.zip", 1000, &token, nullptr);
    // Joined before the first ASSERT: a failed one returns from the test, and destroying a thread
    // that is still joinable ends the whole program. The thread also uses the host and the token
    // by reference.
    stopper.join();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), "cancelled");
    EXPECT_EQ(folderSize(dir.path()), 0u);
}

namespace {

// A name server that takes questions and never answers, at an address of
// the loopback network chosen for the test (port 53: the tests run as root).
class SilentNameServer {
public:
    // Non-blocking, so that asked() returns at once when nothing has come. Close-on-exec keeps the
    // child process from inheriting the socket.
    SilentNameServer() : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        // A nameserver line in resolv.conf has no place for a port, so the server has to sit on
        // the standard one.
        at.sin_port = htons(53);
        // 127.53.x.y, apart from any other test's.
        const auto pid = static_cast<unsigned>(::getpid());
        // Both parts stay within 1 to 250. For process 12345, 12345 >> 8 is 48 and gives 49, and
        // 12345 % 250 is 95 and gives 96: the address is 127.53.49.96.
        address_ = "127.53." + std::to_string((pid >> 8) % 250 + 1) + "." + std::to_string(pid % 250 + 1);
        ::inet_pton(AF_INET, address_.c_str(), &at.sin_addr);
        // False when either the socket or the bind failed; the test then skips itself.
        bound_ = socket_ >= 0 && ::bind(socket_, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
    }
    ~SilentNameServer() {
        if (socket_ >= 0) ::close(socket_);
    }
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;

    bool bound() const { return bound_; }
    const std::string& address() const { return address_; }
    // Whether a question has come in.
    bool asked() const {
        // Takes one waiting question out of the socket's queue, so a second call can answer false.
        // Questions queue up from the moment of binding, which is why it is enough to ask after
        // the child has ended.
        char question[512];
        return ::recv(socket_, question, sizeof question, 0) > 0;
    }

private:
    int socket_;
    bool bound_ = false;
    std::string address_;
};

// Only its presence counts, not its value: it tells a run of the test that it is the child.
constexpr const char* silentResolverVariable = "KELVANE_TEST_SILENT_RESOLVER";

}  // namespace

// While the system's resolver still waits for an answer about the host's
// name (30 s here), a request that is cancelled, or passes its time without
// a byte, ends at once: the program's quit and Stop never wait for the
// resolver. The lookups run in a child of this test that sees an
// /etc/resolv.conf of its own (a mount namespace) naming the silent server.
TEST(HTTPS, EndsAtOnceWhileTheHostNameIsStillLookedUp) {
    using namespace std::chrono_literals;
    // The same test plays two parts. With the variable set it makes the lookups and returns;
    // without it, it prepares the name server and starts the child. The return at the end of this
    // block keeps the child from starting a child of its own.
    if (std::getenv(silentResolverVariable)) {
        // The .invalid domain is reserved and has no real hosts, so the result does not depend on
        // a name that somebody could register.
        const std::string url = "https://catalog.kelvane-test.invalid/catalog.json";
        struct Case {
            const char* name;
            double idleLimit;  // seconds, 0: as shipped
            bool cancel;
            const char* code;
        } cases[] = {
            {"cancelled", 0, true, "cancelled"},
            {"time without a byte passed", 1, false, "offline"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            IdleLimit limit(c.idleLimit);
            CancelToken token;
            // Sleeps 300 ms in both cases and sets the token only in the first. The second case
            // has to end through its limit of 1 s.
            std::thread stopper([&] {
                std::this_thread::sleep_for(300ms);
                if (c.cancel) token.cancel();
            });
            const auto start = std::chrono::steady_clock::now();
            const auto result = HTTPS::fetchWithStatus(url, 4096, &token);
            // Taken before the join, so the helper thread's sleep is not counted as time of the
            // request.
            const auto took = std::chrono::steady_clock::now() - start;
            stopper.join();
            EXPECT_EQ(errorCode(result), c.code);
            // The requests should end after about 0.3 s and 1 s, the resolver gives up after 30 s.
            // The bound of 5 s leaves room for a slow machine and still tells the two apart.
            EXPECT_LT(took, 5s) << "the request waited for the resolver";
        }
        return;
    }

    SilentNameServer server;
    if (!server.bound()) GTEST_SKIP() << "port 53 on " << server.address() << " cannot be bound (not root?)";
    test::TempDir dir;
    // One attempt of 30 s: the server's silence keeps a lookup waiting far longer than the 5 s the
    // child allows.
    test::writeFile(dir / "resolv.conf", "nameserver " + server.address() + "\noptions timeout:30 attempts:1\n");
    // Resolved here and not in the command, where /proc/self/exe would name the program running at
    // that point.
    const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
    test::ProcessOptions options;
    options.environment[silentResolverVariable] = "1";
    // The bind mount exists only in the namespace that unshare creates, so the system's own
    // resolv.conf is untouched. The two paths are passed as $0 and $1 and need no quoting inside
    // the script. "&&" keeps the test from running with the system's resolver when the mount
    // fails, and exec makes the exit code that of the test program.
    const auto child = test::run({"/usr/bin/unshare", "--mount", "/bin/sh", "-c",
                                  "mount --bind \"$0\" /etc/resolv.conf && exec \"$1\" "
                                  "--gtest_filter=HTTPS.EndsAtOnceWhileTheHostNameIsStillLookedUp",
                                  (dir / "resolv.conf").string(), self},
                                 options);
    EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
    // A filter that matches no test also exits with 0, so the count in the output is checked too.
    // Renaming this test means changing the filter above.
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
    // Without a question at the server, the short times would say nothing about a resolver that is
    // still waiting.
    EXPECT_TRUE(server.asked()) << "the child never asked the name server";
}

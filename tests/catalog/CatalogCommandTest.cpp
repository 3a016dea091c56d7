// "--catalog" of kelvane-test against the test host: loading, verification,
// trust state, the signed cache and its fallback.

#include "CatalogFixture.h"
#include "support/NestedPlists.h"
#include "support/PlistReaders.h"

using nlohmann::json;
using test::CatalogTest;

namespace {

// Starts with the bracket that closes the reason, so it only makes sense behind the text that
// unverified() puts before it.
const std::string unverifiedTail =
    "), so nothing is offered for download. Songs you already have and packs you add from your Mac are not affected.";

// The tests compare the result with the program's error in full, so a changed character in either
// half fails them.
std::string unverified(const std::string& reason) { return "The song list could not be verified (" + reason + unverifiedTail; }

}  // namespace

// Follows one accepted list through the JSON output, the cache file, the log and the requests,
// then loads again to see that its serial was recorded.
TEST_F(CatalogTest, GoodListIsListedCachedAndCommitted) {
    const json packs = json::array({test::packEntry("p-1", "pack bytes", "files/p.zip")});
    const std::string body = publish(test::catalogRoot(5, 30 * 86400, packs));
    // Plants an unsigned cache file before the load, so that its absence afterwards shows that the
    // load removed it.
    test::writeFile(home / "Library/Caches/Kelvane/catalog.json", "{}");

    json out = catalog(0);
    EXPECT_EQ(out["from_cache"], false);
    EXPECT_EQ(out["serial"], 5);
    EXPECT_EQ(out["signed_by"], "primary");
    EXPECT_EQ(out["format"], 1);
    EXPECT_EQ(out["generated"], "test list 5");
    // The root names 0.2 as the latest version while the program is 0.1.0; its minimum of 0.1 is
    // met, so the list is still usable.
    EXPECT_EQ(out["update_available"], true);
    // The list expires 30 * 86400 seconds after it was made. A moment has passed when the program
    // looks, so only 29 whole days are left.
    EXPECT_EQ(out["expires_in_days"], 29);
    ASSERT_EQ(out["packs"].size(), 1u);
    // The entry holds the relative name "files/p.zip"; the output has it resolved against the
    // catalogue's address.
    EXPECT_EQ(out["packs"][0]["url"], host.url("/files/p.zip"));
    EXPECT_FALSE(out.contains("code"));

    // The cache holds signature and body; the old unsigned copy is gone.
    EXPECT_EQ(test::readFile(cacheFile()), test::sign(body, "primary") + body);
    EXPECT_FALSE(std::filesystem::exists(home / "Library/Caches/Kelvane/catalog.json"));
    EXPECT_NE(log().find("catalogue: serial 5, signed by primary, 1 packs"), std::string::npos);

    // Every request carried the client's headers.
    for (const std::string path : {"/catalog.json", "/catalog.json.sig"}) {
        auto seen = host.requests(path);
        // The host keeps its requests over several runs, so this count of one holds only before
        // the next catalog() call.
        ASSERT_EQ(seen.size(), 1u) << path;
        EXPECT_EQ(seen[0]["headers"]["User-Agent"], "Kelvane/0.1 (macOS)");
        EXPECT_EQ(seen[0]["headers"]["Cache-Control"], "no-cache");
        EXPECT_EQ(seen[0]["headers"]["Pragma"], "no-cache");
    }

    // Committed: the same list again is fine, an older one is a replay.
    catalog(0);
    // Correctly signed and not expired, so its number, 4 after 5, is the only thing against it.
    publish(test::catalogRoot(4));
    out = catalog(1);
    EXPECT_EQ(out["code"], "catalog_rollback");
    EXPECT_EQ(out["error"],
              "The server sent an older song list (number 4) than this Mac has already used (number 5), so it was not "
              "used.");
    EXPECT_EQ(out["from_cache"], true);  // the cached list (5) answers beside the error
    EXPECT_EQ(out["serial"], 5);
}

// After a good load of serial 5, the network answers something else. Either
// the cached list answers beside the error, or the error condemns the list
// and nothing is shown.
TEST_F(CatalogTest, FailedLoadsAndTheCache) {
    // The port is free to differ on each run, so the redirect cases that need a full address build
    // it from this.
    const std::string port = std::to_string(host.port());
    // One way for the load after serial 5 to go. setUp changes the host's answers or the files in
    // HOME. Exit status 1 goes with a list or record that is refused, 3 with a failed transfer. A
    // null message leaves the wording unchecked, and cacheAnswers is not looked at when the load
    // succeeds.
    struct Case {
        const char* name;
        std::function<void(CatalogTest&)> setUp;
        const char* code;  // "" for success
        int exit;
        bool cacheAnswers;
        const char* message;
    };
    const char* const unreadableSettings =
        "Kelvane\u2019s record of the song lists it has already accepted is damaged (the settings of this app cannot be "
        "read), so it cannot tell an old list from a new one and nothing is offered for download. Songs you already "
        "have and packs you add from your Mac are not affected.";
    // The dates sit on both sides of their limits: 23 hours past the expiry is still accepted, 25
    // hours is not, and 400 days and 25 hours ahead is too far. The size does too: 1 MiB is
    // 1048576 bytes, and the first oversized body has one more.
    const Case cases[] = {
        {"same serial, other bytes",
         [](CatalogTest& t) {
             // The serial stays 5 and publish() signs the changed bytes properly, so only the
             // record of the accepted list can tell the two apart.
             auto root = test::catalogRoot(5);
             root["generated"] = "other bytes";
             t.publish(root);
         },
         "catalog_rollback", 1, true,
         "The server sent a different song list under a number this Mac has already used (5), so it was not used."},
        {"expired 25 hours ago", [](CatalogTest& t) { t.publish(test::catalogRoot(6, -25 * 3600)); }, "catalog_expired", 1,
         false, nullptr},
        {"expired 23 hours ago", [](CatalogTest& t) { t.publish(test::catalogRoot(6, -23 * 3600)); }, "", 0, false, nullptr},
        {"too far ahead",
         [](CatalogTest& t) { t.publish(test::catalogRoot(6, 400 * 86400 + 25 * 3600)); }, "catalog_format", 1, false,
         nullptr},
        {"needs a newer Kelvane",
         [](CatalogTest& t) { t.publish(test::catalogRoot(6, 86400, json::array(), "0.2")); }, "kelvane_outdated", 1,
         false,
         "Please update Kelvane. The song list needs version 0.2 or newer; this is version 0.1.0. Get the new version "
         "at https://kelvane.example/update"},
        {"signature 404",
         [](CatalogTest& t) {
             t.publish(test::catalogRoot(6));
             // Has to follow publish(), which sets the routes of both the list and the signature
             // and would overwrite this answer.
             t.answer("/catalog.json.sig", {{"status", 404}});
         },
         "catalog_unverified", 1, true, nullptr},
        {"signature 410",
         [](CatalogTest& t) {
             t.publish(test::catalogRoot(6));
             t.answer("/catalog.json.sig", {{"status", 410}});
         },
         "catalog_unverified", 1, true, nullptr},
        {"signature 500",
         [](CatalogTest& t) {
             t.publish(test::catalogRoot(6));
             // Unlike 404 and 410, which mean that there is no signature, a 500 is reported as a
             // failure of the server, with exit status 3.
             t.answer("/catalog.json.sig", {{"status", 500}});
         },
         "http_status", 3, true, "The server answered HTTP 500."},
        {"catalogue 404", [](CatalogTest& t) { t.answer("/catalog.json", {{"status", 404}}); }, "http_status", 3, true,
         "The server answered HTTP 404."},
        {"body over 1 MiB", [](CatalogTest& t) { t.answer("/catalog.json", {{"body_size", 1048577}}); }, "too_large", 3,
         true, nullptr},
        {"body over 1 MiB, chunked",
         [](CatalogTest& t) { t.answer("/catalog.json", {{"body_size", 1100000}, {"length", "chunked"}}); }, "too_large",
         3, true, nullptr},
        {"lying Content-Length",
         [](CatalogTest& t) {
             t.publish(test::catalogRoot(6));
             // Announces 5000 bytes but has only 1000, so the transfer ends early and is reported
             // as a lost connection instead of a bad list.
             t.answer("/catalog.json", {{"body_size", 1000}, {"length", 5000}});
         },
         "offline", 3, true, nullptr},
        {"redirect to the same host",
         [port](CatalogTest& t) {
             t.publish(test::catalogRoot(6));
             // Copies the good answer to its new place before the next call replaces it with the
             // redirect. The signature stays at /catalog.json.sig.
             t.answer("/moved.json", t.routes["/catalog.json"]);
             t.answer("/catalog.json", {{"status", 302}, {"headers", {{"Location", "/moved.json"}}}});
         },
         "", 0, false, nullptr},
        {"redirect to http",
         [port](CatalogTest& t) {
             t.publish(test::catalogRoot(6));
             // The target differs from the catalogue's address only in its scheme, so it is the
             // step from https to http that is refused.
             t.answer("/catalog.json",
                      {{"status", 301}, {"headers", {{"Location", "http://127.0.0.1:" + port + "/catalog.json"}}}});
         },
         "bad_redirect", 3, true, nullptr},
        {"redirect to another host",
         [port](CatalogTest& t) {
             t.publish(test::catalogRoot(6));
             t.answer("/catalog.json",
                      {{"status", 302}, {"headers", {{"Location", "https://localhost:" + port + "/catalog.json"}}}});
         },
         "bad_redirect", 3, true, nullptr},
        {"slow server",
         [](CatalogTest& t) {
             t.publish(test::catalogRoot(6));
             json slow = t.routes["/catalog.json"];
             // The body and its signature stay valid, so a slow but complete transfer has to
             // succeed.
             slow["chunk"] = 50;
             slow["delay"] = 0.05;
             t.answer("/catalog.json", slow);
         },
         "", 0, false, nullptr},
        {"damaged trust state",
         [](CatalogTest& t) {
             t.publish(test::catalogRoot(6));
             // Replaces the settings copied from the first load with a well-formed plist whose key
             // floor is text, so the error can name the key.
             test::writeFile(t.home / "Library/Preferences/com.marvow.Kelvane.plist",
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                             "<key>catalogKeyFloor</key><string>one</string></dict></plist>\n");
         },
         "catalog_state", 1, false,
         "Kelvane\u2019s record of the song lists it has already accepted is damaged (catalogKeyFloor is not a whole "
         "number), so it cannot tell an old list from a new one and nothing is offered for download. Songs you already "
         "have and packs you add from your Mac are not affected."},
        // Trust values holding NUL are damaged: a digest stored as ASCII,
        // which cut short at the NUL would be a sound one, and a floor
        // stored as UTF-16.
        {"a record holding NUL",
         [](CatalogTest& t) {
             t.publish(test::catalogRoot(6));
             // The doubled backslash leaves the escape to Python. A real NUL in the C++ literal
             // would end it there when it is appended, and the "x" behind it would be lost.
             test::writeFile(t.home / "Library/Preferences/com.marvow.Kelvane.plist",
                             test::pythonPlist("{'catalogAcceptedKey0': {'serial': 5, 'sha256': '" + std::string(64, 'a') +
                                                   "\\x00x'}}",
                                               true));
         },
         "catalog_state", 1, false,
         "Kelvane\u2019s record of the song lists it has already accepted is damaged (catalogAcceptedKey0 is not a serial "
         "number with its SHA-256), so it cannot tell an old list from a new one and nothing is offered for download. "
         "Songs you already have and packs you add from your Mac are not affected."},
        {"a key floor holding NUL",
         [](CatalogTest& t) {
             t.publish(test::catalogRoot(6));
             // The é cannot be stored as ASCII, which is what makes the binary plist hold this
             // text as UTF-16.
             test::writeFile(t.home / "Library/Preferences/com.marvow.Kelvane.plist",
                             test::pythonPlist("{'catalogKeyFloor': '\\u00e9\\x00'}", true));
         },
         "catalog_state", 1, false, nullptr},
        // Settings that cannot be read: one whose tags' attributes hold
        // "/>" nests 200,000 deep, one whose shared text unfolds to 800 MB.
        {"settings nested in tags whose attributes hold \"/>\"",
         [](CatalogTest& t) {
             t.publish(test::catalogRoot(6));
             // The tags are opened and not closed. A reader that took the "/>" inside the
             // attribute for the end of an empty element would count no depth at all.
             test::writeFile(t.home / "Library/Preferences/com.marvow.Kelvane.plist",
                             "<?xml version=\"1.0\"?><plist version=\"1.0\">" + test::repeated("<array a=\"/>\">", 200'000));
         },
         "catalog_state", 1, false, unreadableSettings},
        {"settings whose shared text unfolds too far",
         [](CatalogTest& t) {
             t.publish(test::catalogRoot(6));
             // Three levels of 16 references each to one text of 200,000 bytes: 16 * 16 * 16 =
             // 4096 copies, or 819,200,000 bytes once unfolded, from a small file.
             test::writeFile(t.home / "Library/Preferences/com.marvow.Kelvane.plist",
                             test::sharedBinary(std::string(200'000, 'x'), {16, 16, 16}));
         },
         "catalog_state", 1, false, unreadableSettings},
        {"server gone", [](CatalogTest& t) { t.host.stop(); }, "offline", 3, true,
         "No connection to the song catalogue. Check the internet connection and try again."},
    };
    // Serial 5 loaded and cached once; each case starts from a copy of that
    // HOME (trust state, cache and log).
    publish(test::catalogRoot(5));
    catalog(0);
    // newHome() changes home, so the path is kept here. The folder itself lives on, because the
    // fixture holds its earlier homes until it is destroyed.
    const std::filesystem::path loaded = home;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        newHome();
        std::filesystem::copy(loaded, home, std::filesystem::copy_options::recursive);
        // Drops what the case before left, such as /moved.json. Serial 5 is then served again as
        // the base for cases that change only one route.
        routes = json::object();
        publish(test::catalogRoot(5));
        // Comes after the copy and after publish(), since a case may overwrite the settings from
        // the one or the answers from the other.
        c.setUp(*this);
        const std::filesystem::path settings = home / "Library/Preferences/com.marvow.Kelvane.plist";
        // Read after setUp, so that for the damaged settings the damaged file is what must stay
        // unchanged: it is neither repaired nor reset.
        const std::string settingsBefore = test::readFile(settings);
        json out = catalog(c.exit);
        if (*c.code) {
            EXPECT_EQ(out["code"], c.code);
            if (c.message) {
                EXPECT_EQ(out["error"], c.message);
            }
            // Packs in the output mean that some list answered. With an error that can only be the
            // cached one, which the next checks confirm by its serial.
            EXPECT_EQ(out.contains("packs"), c.cacheAnswers);
            EXPECT_EQ(out.contains("update_url"), std::string(c.code) == "kelvane_outdated");
            if (out.contains("update_url")) {
                EXPECT_EQ(out["update_url"], "https://kelvane.example/update");
            }
            if (c.cacheAnswers) {
                EXPECT_EQ(out["from_cache"], true);
                EXPECT_EQ(out["serial"], 5);
            }
            EXPECT_NE(log().find(std::string("catalogue: ") + c.code), std::string::npos);
            // Compared as a plain truth value, so a failure does not print the files: the nested
            // settings alone are about 2.8 MB (200,000 tags of 14 bytes).
            EXPECT_TRUE(test::readFile(settings) == settingsBefore);  // a failed load commits nothing
        } else {
            EXPECT_FALSE(out.contains("code"));
            EXPECT_EQ(out["from_cache"], false);
            // Serial 6 shows that the new list answered, since the cache copied into this HOME
            // holds 5.
            EXPECT_EQ(out["serial"], 6);
        }
        // stop() ends the one host that the cases share, so a case placed after this one would
        // find no server.
        if (std::string(c.name) == "server gone") break;  // the host is gone: the last case
    }
}

// Each case starts in an empty HOME without a cached list, so a refused signature leaves no packs
// to show.
TEST_F(CatalogTest, SignatureProblemsAndTheSingleRetry) {
    struct Case {
        const char* name;
        std::function<void(CatalogTest&, const std::string& body)> setUp;
        const char* code;
        std::string message;
        // Both are checked because they show different things: how often the host was asked for
        // the signature, and whether the log speaks of a retry.
        std::size_t signatureRequests;
        bool retried;
    };
    const Case cases[] = {
        {"wrong signature twice",
         [](CatalogTest& t, const std::string& body) { t.serve(body, test::sign(body, "stranger")); },
         "catalog_unverified", unverified("the signature does not match"), 2, true},
        {"wrong, then right",
         [](CatalogTest& t, const std::string& body) {
             t.serve(body, test::sign(body, "primary"));
             // An array is answered item by item: the first request gets the stranger's signature,
             // the retry gets the right one, and the load succeeds.
             t.answer("/catalog.json.sig",
                      json::array({{{"body_b64", CatalogKeys::encodeBase64(test::sign(body, "stranger"))}},
                                   {{"body_b64", CatalogKeys::encodeBase64(test::sign(body, "primary"))}}}));
         },
         "", "", 2, true},
        {"missing (404)",
         [](CatalogTest& t, const std::string& body) {
             t.serve(body, "");
             // A missing signature is a definite answer and not a mismatch, so it is asked for
             // once only.
             t.answer("/catalog.json.sig", {{"status", 404}});
         },
         "catalog_unverified", unverified("the server has no signature for it"), 1, false},
        {"signature over 4096 bytes",
         [](CatalogTest& t, const std::string& body) {
             t.serve(body, "");
             // One byte over the limit of 4096. The oversized answer is not kept, so the message
             // speaks of 0 bytes, while the 63-byte signature below is reported with its real
             // length.
             t.answer("/catalog.json.sig", {{"body_size", 4097}});
         },
         "catalog_unverified", unverified("the signature has 0 bytes instead of 64"), 2, true},
        {"signature of 63 bytes",
         [](CatalogTest& t, const std::string& body) { t.serve(body, test::sign(body, "primary").substr(1)); },
         "catalog_unverified", unverified("the signature has 63 bytes instead of 64"), 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        newHome();
        routes = json::object();
        // Serialised once and handed to setUp, because the signature must cover exactly the bytes
        // served; a second root could carry a later expiry date.
        const std::string body = test::catalogRoot(3).dump();
        // The host's list of requests grows from case to case, so each case counts only what came
        // after this point.
        const std::size_t before = host.requests("/catalog.json.sig").size();
        c.setUp(*this, body);
        json out = catalog(*c.code ? 1 : 0);
        if (*c.code) {
            EXPECT_EQ(out["code"], c.code);
            EXPECT_EQ(out["error"], c.message);
            EXPECT_FALSE(out.contains("packs"));
        } else {
            EXPECT_EQ(out["serial"], 3);
        }
        EXPECT_EQ(host.requests("/catalog.json.sig").size() - before, c.signatureRequests);
        EXPECT_EQ(log().find("catalogue: signature mismatch, retrying once") != std::string::npos, c.retried);
    }
}

TEST_F(CatalogTest, SignatureAddressDropsTheQuery) {
    publish(test::catalogRoot(3));
    // Calls the program directly, as run() would add the plain catalogue address.
    auto result = test::kelvaneTest({"--catalog", "--catalog-url", host.url("/catalog.json?x=1#top")}, home);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    // The fragment "#top" is not sent to a server, while the query is kept for the list itself.
    EXPECT_EQ(host.requests("/catalog.json?x=1").size(), 1u);
    // ".sig" goes behind the path once the query is gone. Added to the whole address it would ask
    // for "/catalog.json?x=1.sig".
    EXPECT_EQ(host.requests("/catalog.json.sig").size(), 1u);
}

// A list signed with the backup key retires the primary key on this
// machine: later primary-signed lists, fresh or cached, are refused.
TEST_F(CatalogTest, KeyRetiredByBackupSignedList) {
    // The body is kept to build a cache file signed with the primary key further down.
    const std::string primaryBody = publish(test::catalogRoot(5));
    EXPECT_EQ(catalog(0)["signed_by"], "primary");
    publish(test::catalogRoot(6), "backup");
    EXPECT_EQ(catalog(0)["signed_by"], "backup");
    // The keys are numbered, with the backup key as 1. Accepting its list raises the floor to 1,
    // which shuts out the primary key below it.
    EXPECT_NE(log().find("catalogue: signed with key 1; keys below 1 are no longer trusted on this Mac"), std::string::npos);

    // Serial 7 is higher than the accepted 6, so the list is refused for its key and not as a
    // replay.
    publish(test::catalogRoot(7), "primary");
    json out = catalog(1);
    EXPECT_EQ(out["code"], "catalog_unverified");
    EXPECT_EQ(out["error"], unverified("the signature does not match"));
    // The cached list is number 6, signed with the backup key, so it still passes the raised
    // floor.
    EXPECT_EQ(out["from_cache"], true);
    EXPECT_EQ(out["signed_by"], "backup");

    // A cached copy made by the retired key does not answer either.
    test::writeFile(cacheFile(), test::sign(primaryBody, "primary") + primaryBody);
    // With the host gone the cache is the only possible source, so the absence of packs shows that
    // the file was refused.
    host.stop();
    out = catalog(3);
    EXPECT_EQ(out["code"], "offline");
    EXPECT_FALSE(out.contains("packs"));
}

TEST_F(CatalogTest, DamagedOrOddCacheFilesDoNotAnswer) {
    const std::string body = publish(test::catalogRoot(5));
    catalog(0);
    const std::string good = test::readFile(cacheFile());
    // The file is the 64 signature bytes followed by the body; the offsets used below depend on
    // this layout.
    ASSERT_EQ(good.size(), 64 + body.size());
    std::string flipped = good;
    // Changes one bit in the middle of the body. The length and the signature stay as they were,
    // but they no longer belong together.
    flipped[64 + body.size() / 2] ^= 0x01;
    // A changed body, a signature with no body, and a good copy padded with spaces to 1048641
    // bytes, which is one more than the signature and 1 MiB (64 + 1048576).
    const std::string cases[] = {flipped, good.substr(0, 64), good + std::string(1048641 - good.size(), ' ')};
    host.stop();
    for (const auto& cache : cases) {
        SCOPED_TRACE(cache.size());
        test::writeFile(cacheFile(), cache);
        json out = catalog(3);
        EXPECT_EQ(out["code"], "offline");
        EXPECT_FALSE(out.contains("packs"));
    }
    // The good copy still answers.
    test::writeFile(cacheFile(), good);
    // Shows that the damage made the other files fail, not the trust state or the missing host, as
    // both are the same here.
    EXPECT_EQ(catalog(3)["from_cache"], true);
    EXPECT_NE(log().find("catalogue: offline"), std::string::npos);
}

// Loads from a file in a HOME that has seen no other load, so the mere existence of a cache or
// settings folder would show that something was written.
TEST_F(CatalogTest, LocalFileLeavesCacheAndTrustStateAlone) {
    test::TempDir files;
    const std::string body = test::catalogRoot(9).dump();
    test::writeFile(files / "catalog.json", body);
    test::writeFile(files / "catalog.json.sig", test::sign(body, "primary"));
    auto result = test::kelvaneTest({"--catalog", "--catalog-file", (files / "catalog.json").string()}, home);
    ASSERT_EQ(result.exitCode, 0) << result.out;
    json out = json::parse(result.out);
    EXPECT_EQ(out["from_cache"], false);
    EXPECT_EQ(out["serial"], 9);
    EXPECT_FALSE(std::filesystem::exists(cacheFile()));
    EXPECT_FALSE(std::filesystem::exists(home / "Library/Preferences"));
    // Not committed: an older list from the network is still accepted.
    publish(test::catalogRoot(5));
    // Had serial 9 been recorded above, this list would be refused as a rollback.
    EXPECT_EQ(catalog(0)["serial"], 5);

    // The same sound list under a name with no signature beside it. The signature's name follows
    // from the list's, hence "other.json.sig" in the message.
    test::writeFile(files / "other.json", body);
    result = test::kelvaneTest({"--catalog", "--catalog-file", (files / "other.json").string()}, home);
    EXPECT_EQ(result.exitCode, 1);
    out = json::parse(result.out);
    EXPECT_EQ(out["code"], "catalog_unverified");
    EXPECT_EQ(out["error"], unverified("other.json.sig is missing"));
}

// kelvane trusts only the system's certificate store: the test authority
// cannot be added from outside, not even through OpenSSL's or curl's
// environment variables.
TEST_F(CatalogTest, ProductionBuildDoesNotTrustTheTestAuthority) {
    publish(test::catalogRoot(5));
    const std::string ca = test::testBuildFile("ca.crt").string();
    // The first run has no additions to its environment; the second points three variables at the
    // authority that the host's certificate relies on. Both must fail alike.
    const std::map<std::string, std::optional<std::string>> environments[] = {
        {},
        {{"SSL_CERT_FILE", ca}, {"SSL_CERT_DIR", test::testBuildFile("").string()}, {"CURL_CA_BUNDLE", ca}},
    };
    for (const auto& environment : environments) {
        // The host and the list are the ones that kelvane-test accepts in the other tests, so only
        // the certificate check makes the difference.
        auto result = test::kelvaneProduction({"--catalog", "--catalog-url", catalogURL()}, home, environment);
        EXPECT_EQ(result.exitCode, 3) << result.out;
        json out = json::parse(result.out);
        // The connection is refused before a list is read, so this is a failed transfer with exit
        // status 3 and not an unverified list.
        EXPECT_EQ(out["code"], "tls_failed");
        EXPECT_EQ(out["error"], "The secure connection to the song catalogue could not be verified.");
    }
}

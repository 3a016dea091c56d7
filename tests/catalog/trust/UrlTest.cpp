/*
 * Pins down how URL text is split, checked, resolved and extended. The parsing tests show that
 * components keep their exact spelling and that malformed text gives no value. The resolving and
 * suffix tests build on parse and compare the absoluteString of the derived URL. Those two
 * operations also return an optional, so a request that cannot be met shows up as no value instead
 * of a wrong address.
 */
#include <gtest/gtest.h>

#include "catalog/URL.h"

namespace {

// Nothing is normalised, so the upper-case scheme, the mixed-case host and %2F survive and
// absoluteString can give the input back unchanged. The first ? starts the query and the first #
// ends it; after that, / and ? are ordinary characters, which is why /x? stays in the query.
TEST(URLParse, ComponentsAsWritten) {
    const auto url = URL::parse("HTTPS://user:pw@Host.Example:8443/a/b%2F?q=1&r=/x?#frag/?");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "HTTPS");
    EXPECT_EQ(url->user, "user:pw");
    EXPECT_EQ(url->host, "Host.Example");
    EXPECT_EQ(url->port, 8443);
    EXPECT_EQ(url->path, "/a/b%2F");
    EXPECT_EQ(url->query, "q=1&r=/x?");
    EXPECT_EQ(url->fragment, "frag/?");
    EXPECT_EQ(url->absoluteString(), "HTTPS://user:pw@Host.Example:8443/a/b%2F?q=1&r=/x?#frag/?");

    // An absent query or port tests false, while an absent path is an empty string.
    const auto bare = URL::parse("https://h");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->path, "");
    EXPECT_FALSE(bare->query);
    EXPECT_FALSE(bare->port);
    EXPECT_TRUE(bare->hasHost());

    // Two slashes with nothing before the path give a host that is present but empty, so code that
    // needs a real server must ask hasHost() and not just test host.
    const auto empty = URL::parse("https:///x");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->host);
    EXPECT_FALSE(empty->hasHost());

    // The brackets belong to the host; they keep the colons of the address apart from the one
    // before the port.
    const auto v6 = URL::parse("https://[::1]:443/");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->host, "[::1]");
    EXPECT_EQ(v6->port, 443);

    // A percent escape in the host stays as written.
    const auto escaped = URL::parse("https://%68ost/x");
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->host, "%68ost");

    const auto relative = URL::parse("files/p.zip");
    ASSERT_TRUE(relative);
    EXPECT_FALSE(relative->scheme);
    EXPECT_FALSE(relative->host);
    EXPECT_EQ(relative->path, "files/p.zip");
}

TEST(URLParse, StrictSyntax) {
    const char* valid[] = {"https://h.example/catalog.json", "mailto:someone@example.org", "urn:isbn:0451450523",
                           "", "?q", "#f", "//h/p", "a/b;c=d", "https://h/%41%7e", "https://h:65535/",
                           "https://[v1.x]/", "file:///tmp/a", "https://h/a:b@c"};
    for (const char* text : valid) EXPECT_TRUE(URL::parse(text)) << text;
    // A port must be a number up to 65535, a percent sign needs two hex digits, and spaces,
    // control characters and bytes beyond ASCII may not appear raw.
    const char* invalid[] = {
        "https://h/a b",        "https://h/\xc3\xa9",  "https://h/%4",     "https://h/%zz",  "https://h:65536/",
        "https://h:/",          "https://h:80x/",      "https://h:-1/",    "https://[::1/",  "https://[zz]/",
        "https://h/a\\b",       "https://h/a\"b",      "https://h/<x>",    "1http://h/",     "://h",
        "a:b:c/../x:y^",        "https://h/\n",        "https://h/#a#b",   "https://h^/",    "https://h/{x}",
        "https://h/x|y",        "ht tp://h/",          "https://h/\x7f",  "https://h\\@evil/x",
    };
    for (const char* text : invalid) EXPECT_FALSE(URL::parse(text)) << text;
}

// The examples of RFC 3986, section 5.4.
TEST(URLResolve, ReferenceResolutionExamples) {
    // A relative path replaces the last segment, d;p, so g gives /b/c/g. Dot segments are then
    // removed, and surplus ones stop at the root: ../../../g gives /g.
    const URL base = *URL::parse("http://a/b/c/d;p?q");
    struct Case {
        const char* reference;
        const char* target;
    };
    // Dots in a query or fragment are left alone. A reference with its own scheme ignores the
    // base, even for http:g.
    const Case cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        const auto reference = URL::parse(c.reference);
        ASSERT_TRUE(reference);
        const auto target = reference->resolved(base);
        ASSERT_TRUE(target);
        EXPECT_EQ(target->absoluteString(), c.target);
    }
    // A base without a scheme cannot resolve anything.
    EXPECT_FALSE(URL::parse("g")->resolved(*URL::parse("/a/b")));
    // A base with an authority and an empty path.
    EXPECT_EQ(URL::parse("g")->resolved(*URL::parse("https://h"))->absoluteString(), "https://h/g");
}

TEST(URLSuffix, SignatureAddressForm) {
    struct Case {
        const char* url;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"https://h/catalog.json?x=1#f", "https://h/catalog.json.sig"},
        {"https://h:8443/a/catalog.json", "https://h:8443/a/catalog.json.sig"},
        {"https://h/", "https://h/.sig"},
        {"https://h", std::nullopt},  // "https://h.sig" would name another host
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto url = URL::parse(c.url)->withPathSuffixNoQuery(".sig");
        // Presence is compared first, so the expected text is read only when there is one.
        ASSERT_EQ(url.has_value(), c.expected.has_value());
        if (url) {
            EXPECT_EQ(url->absoluteString(), *c.expected);
        }
    }
    // The suffix must keep the result a valid URL; a raw space does not.
    EXPECT_FALSE(URL::parse("https://h/a")->withPathSuffixNoQuery(" x"));
}

}  // namespace

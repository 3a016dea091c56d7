/*
 * Feeds hand-made catalogue JSON to Catalog::packList and compares the packs it keeps, the texts
 * it records for dropped entries and the errors it throws. Tests start from entry(), which passes
 * every check, change one thing and pass the result through listOf(). The tests separate three
 * outcomes: a bad required field drops that entry alone, a bad optional field falls back to a
 * default, and a list that cannot be read as a whole throws. Signatures play no part here.
 */
#include <gtest/gtest.h>

#include "catalog/Catalog.h"

namespace {

// 64 lower-case hex digits, the shortest and longest checksum that passes. It is not the hash of
// anything, since no file is fetched here.
const std::string sha(64, 'a');
const URL base = *URL::parse("https://songs.example/kelvane/catalog.json");

// The smallest entry that is kept: it has the five required fields and none of the optional ones.
// The id also names the file, so entries with different ids get different addresses.
nlohmann::json entry(const std::string& id) {
    return {{"id", id}, {"hosted", true}, {"file", "files/" + id + ".zip"}, {"bytes", 1000}, {"sha256", sha}};
}

// Wraps the entries in a root object that holds nothing but "packs". The last argument is what
// ends up in Catalog::fromCache.
Catalog listOf(const nlohmann::json& packs, const URL& at = base) {
    return Catalog::packList({{"packs", packs}}, at, false);
}

TEST(PackList, EntryRulesAndDropTexts) {
    struct Case {
        const char* what;
        nlohmann::json entry;
        // The text has the form "who: reason". Who is the entry's id if that is a text, even an
        // invalid one, and otherwise "#" with the position in the list.
        std::optional<std::string> dropped;  // nothing: kept
    };
    // Changes one field of a good entry, so a drop can only come from that field. It also adds the
    // key if the entry does not have it.
    const auto with = [](const char* key, nlohmann::json value) {
        nlohmann::json e = entry("p");
        e[key] = value;
        return e;
    };
    const auto without = [](const char* key) {
        nlohmann::json e = entry("p");
        e.erase(key);
        return e;
    };
    // The limits are tested on both sides. An id has at most 64 characters, and a size is an
    // integer from 1 to 4294967296, which is 2 to the power of 32. The size 10.0 is refused
    // because JSON holds it as a floating-point number, and the largest unsigned 64-bit value is
    // there because it would turn into -1 if it were forced into a signed one. A checksum may be
    // written in upper case, but a file extension may not.
    const Case cases[] = {
        {"good", entry("p"), std::nullopt},
        {"a number", 7, "#0: not an object"},
        {"a text", "p", "#0: not an object"},
        {"an array", nlohmann::json::array(), "#0: not an object"},
        {"no id", without("id"), "#0: bad or repeated id"},
        {"id a number", with("id", 5), "#0: bad or repeated id"},
        {"id with upper case", with("id", "Pack"), "Pack: bad or repeated id"},
        {"id starting with a hyphen", with("id", "-p"), "-p: bad or repeated id"},
        {"id of 65 characters", with("id", std::string(65, 'a')), std::string(65, 'a') + ": bad or repeated id"},
        {"id of 64 characters", with("id", std::string(64, 'a')), std::nullopt},
        {"id with a line break", with("id", "p\n"), "p\n: bad or repeated id"},
        {"id with an underscore", with("id", "p_1"), "p_1: bad or repeated id"},
        {"id with a control character is quoted uncleaned", with("id", "p\x1b"), "p\x1b: bad or repeated id"},
        {"hosted missing", without("hosted"), "p: not hosted"},
        {"hosted false", with("hosted", false), "p: not hosted"},
        {"hosted a text", with("hosted", "true"), "p: not hosted"},
        {"hosted 1", with("hosted", 1), "p: not hosted"},
        {"file missing", without("file"), "p: bad file"},
        {"file with ..", with("file", "files/../p.zip"), "p: bad file"},
        {"file on another host", with("file", "https://evil.example/files/p.zip"), "p: bad file"},
        {"file outside files/", with("file", "p.zip"), "p: bad file"},
        {"file of another type", with("file", "files/p.exe"), "p: bad file"},
        {"file in upper-case extension", with("file", "files/p.ZIP"), "p: bad file"},
        {"file with only an extension", with("file", "files/.zip"), "p: bad file"},
        {"file with a space", with("file", "files/p q.zip"), "p: bad file"},
        {"file with a percent escape", with("file", "files/p%41.zip"), "p: bad file"},
        {"file with a query", with("file", "files/p.zip?x"), "p: bad file"},
        {"file with a line break", with("file", "files/p.zip\n"), "p: bad file"},
        {"file smzip", with("file", "files/p.smzip"), std::nullopt},
        {"file rar", with("file", "files/P_1.x-y.rar"), std::nullopt},
        {"file 7z", with("file", "files/p.7z"), std::nullopt},
        {"file dotted name", with("file", "files/..zip"), std::nullopt},
        {"bytes 10.5", with("bytes", 10.5), "p: bad size"},
        {"bytes 10.0", with("bytes", 10.0), "p: bad size"},
        {"bytes 0", with("bytes", 0), "p: bad size"},
        {"bytes -1", with("bytes", -1), "p: bad size"},
        {"bytes 4294967297", with("bytes", 4'294'967'297LL), "p: bad size"},
        {"bytes a text", with("bytes", "10"), "p: bad size"},
        {"bytes true", with("bytes", true), "p: bad size"},
        {"bytes huge", with("bytes", 18'446'744'073'709'551'615ULL), "p: bad size"},
        {"bytes 4294967296", with("bytes", 4'294'967'296LL), std::nullopt},
        {"bytes 1", with("bytes", 1), std::nullopt},
        {"sha256 missing", without("sha256"), "p: bad checksum"},
        {"sha256 of 63 digits", with("sha256", std::string(63, 'a')), "p: bad checksum"},
        {"sha256 with a non-hex letter", with("sha256", std::string(63, 'a') + "g"), "p: bad checksum"},
        {"sha256 a number", with("sha256", 5), "p: bad checksum"},
        {"sha256 in upper case", with("sha256", std::string(64, 'A')), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each entry gets a list of its own, so the position in a drop text is #0 and no id can
        // count as repeated.
        const Catalog catalog = listOf(nlohmann::json::array({c.entry}));
        if (c.dropped) {
            EXPECT_TRUE(catalog.packs.empty());
            EXPECT_EQ(catalog.dropped, std::vector<std::string>{*c.dropped});
        } else {
            EXPECT_EQ(catalog.packs.size(), 1u);
            // gtest evaluates the streamed text only when the check fails. By then the list is
            // known to have an element, so index 0 exists.
            EXPECT_TRUE(catalog.dropped.empty()) << catalog.dropped[0];
        }
    }
}

TEST(PackList, ChecksRunInOrder) {
    // Every field wrong: only the first failing check is reported.
    const nlohmann::json bad = {{"id", "P"}, {"hosted", false}, {"file", "x"}, {"bytes", 0}, {"sha256", "x"}};
    EXPECT_EQ(listOf(nlohmann::json::array({bad})).dropped, std::vector<std::string>{"P: bad or repeated id"});
    // Repairs one field at a time in the order id, hosted, file, bytes, sha256. Each repair must
    // uncover the next reason, which pins both the order of the checks and the rule that an entry
    // is reported once.
    nlohmann::json e = bad;
    e["id"] = "p";
    EXPECT_EQ(listOf(nlohmann::json::array({e})).dropped, std::vector<std::string>{"p: not hosted"});
    e["hosted"] = true;
    EXPECT_EQ(listOf(nlohmann::json::array({e})).dropped, std::vector<std::string>{"p: bad file"});
    e["file"] = "files/p.zip";
    EXPECT_EQ(listOf(nlohmann::json::array({e})).dropped, std::vector<std::string>{"p: bad size"});
    e["bytes"] = 5;
    EXPECT_EQ(listOf(nlohmann::json::array({e})).dropped, std::vector<std::string>{"p: bad checksum"});
}

TEST(PackList, PositionsRepeatsAndOrder) {
    // Positions count all entries, kept or not: the number 2 is #1, the text "x" is #3 and the
    // empty object is #4. The second "a" stands at position 2 but is reported by its id, because
    // it has one.
    const Catalog catalog = listOf(nlohmann::json::array({entry("a"), 2, entry("a"), "x", nlohmann::json::object(), entry("b")}));
    ASSERT_EQ(catalog.packs.size(), 2u);
    EXPECT_EQ(catalog.packs[0].id, "a");
    EXPECT_EQ(catalog.packs[1].id, "b");
    EXPECT_EQ(catalog.dropped, (std::vector<std::string>{"#1: not an object", "a: bad or repeated id",
                                                         "#3: not an object", "#4: bad or repeated id"}));

    // Only kept entries take their id: a later entry may reuse a dropped one's.
    nlohmann::json unhosted = entry("c");
    unhosted["hosted"] = false;
    // The first "c" fails the hosted check after its id has passed. The id must not be marked as
    // taken at that point, or the good second entry would be dropped as repeated.
    const Catalog reuse = listOf(nlohmann::json::array({unhosted, entry("c")}));
    ASSERT_EQ(reuse.packs.size(), 1u);
    EXPECT_EQ(reuse.dropped, std::vector<std::string>{"c: not hosted"});
}

TEST(PackList, PackFields) {
    nlohmann::json e = entry("p-1");
    // Mixed case on purpose: the checksum is kept in lower case, so it can later be compared with
    // a computed hash as plain text.
    e["sha256"] = std::string(32, 'A') + std::string(32, 'b');
    // In a name the line break turns into a space, while the direction controls U+202E and U+2066
    // and the control character 7 vanish. What is left is "Line one line two".
    e["name"] = "Line one\nline\u202e two\u2066\x07";
    // A license keeps its line break, since it may run over several lines, but loses the direction
    // controls, which could make the text display in another order than it is stored.
    e["license"] = "CC BY\n\u202dfree\u2069";
    e["source"] = "https://example.org/about?x=1";
    e["songs"] = 12;
    e["bytes"] = 4'294'967'296LL;
    const Catalog catalog = listOf(nlohmann::json::array({e}));
    ASSERT_EQ(catalog.packs.size(), 1u);
    const CatalogPack& pack = catalog.packs[0];
    EXPECT_EQ(pack.id, "p-1");
    EXPECT_EQ(pack.name, "Line one line two");
    EXPECT_EQ(pack.license, "CC BY\nfree");
    ASSERT_TRUE(pack.source);
    EXPECT_EQ(pack.source->absoluteString(), "https://example.org/about?x=1");
    EXPECT_EQ(pack.songs, 12);
    EXPECT_EQ(pack.file, "files/p-1.zip");
    EXPECT_EQ(pack.bytes, 4'294'967'296LL);
    EXPECT_EQ(pack.sha256, std::string(32, 'a') + std::string(32, 'b'));
    EXPECT_EQ(pack.url.absoluteString(), "https://songs.example/kelvane/files/p-1.zip");
    // The JSON form carries the cleaned texts and the resolved address, not the raw input. Both
    // the relative file and the full url are in it.
    EXPECT_EQ(pack.json(), (nlohmann::json{{"id", "p-1"},
                                           {"name", "Line one line two"},
                                           {"license", "CC BY\nfree"},
                                           {"source", "https://example.org/about?x=1"},
                                           {"songs", 12},
                                           {"file", "files/p-1.zip"},
                                           {"bytes", 4'294'967'296LL},
                                           {"sha256", pack.sha256},
                                           {"url", "https://songs.example/kelvane/files/p-1.zip"}}));
}

// A bad optional field must not cost the user the pack: each case expects the entry to be kept and
// the field to fall back. The name falls back to the id, the license to an empty text, the source
// to none and the songs to 0.
TEST(PackList, OptionalFieldDefaults) {
    struct Case {
        const char* what;
        const char* key;
        nlohmann::json value;
        std::function<void(const CatalogPack&)> check;
    };
    const Case cases[] = {
        {"name not a text", "name", 5, [](const CatalogPack& p) { EXPECT_EQ(p.name, "p"); }},
        {"license not a text", "license", true, [](const CatalogPack& p) { EXPECT_EQ(p.license, ""); }},
        {"source http", "source", "http://example.org/", [](const CatalogPack& p) { EXPECT_FALSE(p.source); }},
        {"source HTTPS", "source", "HTTPS://example.org/", [](const CatalogPack& p) { EXPECT_FALSE(p.source); }},
        {"source ftp", "source", "ftp://example.org/", [](const CatalogPack& p) { EXPECT_FALSE(p.source); }},
        {"source without scheme", "source", "//example.org/about", [](const CatalogPack& p) { EXPECT_FALSE(p.source); }},
        {"source relative", "source", "about.html", [](const CatalogPack& p) { EXPECT_FALSE(p.source); }},
        {"source not a URL", "source", "https://exa mple.org/", [](const CatalogPack& p) { EXPECT_FALSE(p.source); }},
        {"source on any host", "source", "https://other.example/x",
         [](const CatalogPack& p) { EXPECT_EQ(p.source->absoluteString(), "https://other.example/x"); }},
        {"songs huge", "songs", 9'223'372'036'854'775'807LL, [](const CatalogPack& p) { EXPECT_EQ(p.songs, 100'000); }},
        {"songs beyond 64 bits", "songs", 18'446'744'073'709'551'615ULL,
         [](const CatalogPack& p) { EXPECT_EQ(p.songs, 100'000); }},
        {"songs -3", "songs", -3, [](const CatalogPack& p) { EXPECT_EQ(p.songs, 0); }},
        {"songs 7.9", "songs", 7.9, [](const CatalogPack& p) { EXPECT_EQ(p.songs, 7); }},
        {"songs -0.5", "songs", -0.5, [](const CatalogPack& p) { EXPECT_EQ(p.songs, 0); }},
        {"songs 1e300", "songs", 1e300, [](const CatalogPack& p) { EXPECT_EQ(p.songs, 100'000); }},
        {"songs a text", "songs", "12", [](const CatalogPack& p) { EXPECT_EQ(p.songs, 0); }},
        {"songs 100000", "songs", 100'000, [](const CatalogPack& p) { EXPECT_EQ(p.songs, 100'000); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        nlohmann::json e = entry("p");
        e[c.key] = c.value;
        const Catalog catalog = listOf(nlohmann::json::array({e}));
        // This has to stop the test when the pack was dropped, because the next line reads the
        // first element.
        ASSERT_EQ(catalog.packs.size(), 1u);
        c.check(catalog.packs[0]);
    }
    const Catalog plain = listOf(nlohmann::json::array({entry("p")}));
    EXPECT_EQ(plain.packs[0].name, "p");
    EXPECT_EQ(plain.packs[0].license, "");
    EXPECT_FALSE(plain.packs[0].source);
    EXPECT_EQ(plain.packs[0].songs, 0);
    EXPECT_TRUE(plain.packs[0].json()["source"].is_null());
}

TEST(PackList, CapsCountUserPerceivedCharacters) {
    // "e" + combining acute: one character of two code points.
    const std::string accented = "e\xcc\x81";
    // A family emoji: one character of seven code points.
    const std::string family = "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7";
    std::string longName;
    // One character over the cap of 200. In bytes it is 201 * 3 = 603, and the cut has to leave
    // 600, so neither bytes nor code points can be what is counted.
    for (int i = 0; i < 201; ++i) longName += accented;
    std::string longLicense;
    // One character over the cap of 4000. Each family takes 18 bytes, three emoji of 4 bytes and
    // two joiners of 3. A cut inside one would leave a different picture or a loose joiner.
    for (int i = 0; i < 4001; ++i) longLicense += family;
    nlohmann::json e = entry("p");
    e["name"] = longName;
    e["license"] = longLicense;
    // The generated text has 1 + 1 + 45 = 47 characters and is cut to 40: "x", the accented letter
    // and 38 times "y". Passing true here is what sets fromCache.
    const Catalog catalog =
        Catalog::packList({{"packs", nlohmann::json::array({e})}, {"generated", "x" + accented + std::string(45, 'y')}}, base, true);
    ASSERT_EQ(catalog.packs.size(), 1u);
    std::string expectedName;
    for (int i = 0; i < 200; ++i) expectedName += accented;
    EXPECT_EQ(catalog.packs[0].name, expectedName);
    std::string expectedLicense;
    for (int i = 0; i < 4000; ++i) expectedLicense += family;
    EXPECT_EQ(catalog.packs[0].license, expectedLicense);
    EXPECT_EQ(catalog.generated, "x" + accented + std::string(38, 'y'));
    EXPECT_TRUE(catalog.fromCache);

    // Exactly at the caps nothing is cut; a generated text that is no text is empty.
    e["name"] = expectedName;
    const Catalog atCap = Catalog::packList({{"packs", nlohmann::json::array({e})}, {"generated", 5}}, base, false);
    EXPECT_EQ(atCap.packs[0].name, expectedName);
    EXPECT_EQ(atCap.generated, "");
    // Like a license, the generated text loses direction controls and keeps its line break.
    EXPECT_EQ(Catalog::packList({{"packs", nlohmann::json::array()}, {"generated", "a\u202eb\nc"}}, base, false).generated, "ab\nc");
}

TEST(PackList, ResolutionAgainstTheCatalogueAddress) {
    struct Case {
        const char* base;
        std::optional<std::string> url;  // nothing: "bad file"
    };
    // The last part of the path is replaced, and the query and fragment of the base are left out.
    // A trailing slash goes together with the part before it, so /a/b/c/ resolves to /a/b/files
    // and not to /a/b/c/files, which is what the usual rules for relative addresses would give.
    // Keep this in mind before swapping in a general URL resolver. A base that does not begin with
    // lower-case https resolves nothing.
    const Case cases[] = {
        {"https://h.example/sub/catalog.json", "https://h.example/sub/files/p.zip"},
        {"https://h.example/catalog.json", "https://h.example/files/p.zip"},
        {"https://h.example", "https://h.example/files/p.zip"},
        {"https://h.example:8443/a/b/catalog.json?x=1#f", "https://h.example:8443/a/b/files/p.zip"},
        {"https://h.example/sub/", "https://h.example/files/p.zip"},
        {"https://h.example/", "https://h.example/files/p.zip"},
        {"https://h.example/a/b/c/", "https://h.example/a/b/files/p.zip"},
        {"http://h.example/catalog.json", std::nullopt},
        {"HTTPS://h.example/catalog.json", std::nullopt},
        {"/catalog.json", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        const Catalog catalog = listOf(nlohmann::json::array({entry("p")}), *URL::parse(c.base));
        if (c.url) {
            ASSERT_EQ(catalog.packs.size(), 1u);
            EXPECT_EQ(catalog.packs[0].url.absoluteString(), *c.url);
        } else {
            // A base that cannot be used does not throw. It shows up as a bad file on the entry,
            // as if the entry itself were at fault.
            EXPECT_EQ(catalog.dropped, std::vector<std::string>{"p: bad file"});
        }
    }
}

TEST(PackList, WholeListFailures) {
    // Runs one call and returns the code of the KelvaneError it throws, or "none". The message is
    // the same for each cause, so callers can tell the user one thing and keep the details out.
    // Another type of exception passes through and fails the test.
    const auto code = [](const std::function<void()>& run) {
        try {
            run();
        } catch (const KelvaneError& error) {
            EXPECT_EQ(error.message(), "The song catalogue could not be read.");
            return error.code();
        }
        return std::string("none");
    };
    EXPECT_EQ(code([] { Catalog::packList(nlohmann::json::object(), base, false); }), "catalog_invalid");
    EXPECT_EQ(code([] { Catalog::packList({{"packs", "x"}}, base, false); }), "catalog_invalid");
    EXPECT_EQ(code([] { Catalog::packListForTests("not json", base); }), "catalog_invalid");
    EXPECT_EQ(code([] { Catalog::packListForTests("[]", base); }), "catalog_invalid");
    // The brackets are balanced, so this is well-formed JSON. It has to be refused for its depth
    // of 100,000, because a parser or destructor that calls itself for each level could run out of
    // stack.
    EXPECT_EQ(code([] {
                  Catalog::packListForTests("{\"packs\": [], \"x\": " + std::string(100'000, '[') + std::string(100'000, ']') + "}",
                                            base);
              }),
              "catalog_invalid");
    // The 13 characters of the list are padded with spaces, which JSON allows at the end. At
    // 1048577 bytes, 1 MiB and one byte, the list is refused; one space less and the same content
    // passes, so the size alone decides.
    std::string big = "{\"packs\": []}";
    big.append(1'048'577 - big.size(), ' ');
    EXPECT_EQ(code([&] { Catalog::packListForTests(big, base); }), "catalog_invalid");
    big.pop_back();
    EXPECT_EQ(code([&] { Catalog::packListForTests(big, base); }), "none");

    // No signature, format, serial or date is looked at.
    const Catalog catalog = Catalog::packListForTests(
        nlohmann::json{{"format", 9}, {"packs", nlohmann::json::array({entry("p")})}}.dump(), base);
    EXPECT_EQ(catalog.packs.size(), 1u);
    EXPECT_FALSE(catalog.fromCache);
    EXPECT_EQ(catalog.serial, 0);
    EXPECT_FALSE(catalog.expires);
    EXPECT_EQ(catalog.signedBy, "");
    EXPECT_FALSE(catalog.kelvaneURL);
    // A list without packs is valid. It must not be confused with a missing "packs", which throws.
    const Catalog empty = Catalog::packListForTests("{\"packs\": []}", base);
    EXPECT_TRUE(empty.packs.empty());
    EXPECT_TRUE(empty.dropped.empty());
}

}  // namespace

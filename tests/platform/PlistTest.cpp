#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <plist/plist.h>

#include "platform/Plist.h"
#include "support/NestedPlists.h"
#include "support/PlistReaders.h"
#include "support/TestSupport.h"

namespace {

using namespace std::string_literals;
using Dictionary = PlistValue::Dictionary;
using Array = PlistValue::Array;

PlistValue nul(std::string text) { return PlistValue(PlistValue::TextWithNul{std::move(text)}); }

const std::string xmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";

// A binary list of one object, written by hand: `object` is its marker and
// contents.
std::string oneObjectList(const std::string& object) {
    std::string out = "bplist00" + object;
    const std::size_t table = out.size();
    out += '\x08';
    out += std::string(6, '\0') + "\x01\x01"s;
    for (std::uint64_t v : {std::uint64_t{1}, std::uint64_t{0}, std::uint64_t{table}})
        for (int i = 7; i >= 0; --i) out += static_cast<char>(v >> (8 * i) & 0xFF);
    return out;
}

// Texts holding NUL come from the binary form (plistlib writes ASCII texts
// as ASCII, others as UTF-16; the library cuts the first short at the NUL
// and stops at the second). They are read whole, as a value of their own
// that is no text; a list whose key holds NUL, or XML holding a NUL, is not
// read at all.
TEST(Plist, TextsHoldingNulAreReadWholeAsAValueOfTheirOwn) {
    const struct {
        const char* name;
        std::string bytes;
        std::optional<PlistValue> expected;  // nothing: not read
    } cases[] = {
        {"ASCII", test::pythonPlist("{'v': 'x\\x00y'}", true), Dictionary{{"v", nul("x\0y"s)}}},
        {"ASCII, NUL alone", test::pythonPlist("{'v': '\\x00'}", true), Dictionary{{"v", nul("\0"s)}}},
        {"ASCII, NUL at the end", test::pythonPlist("{'v': 'abc\\x00'}", true), Dictionary{{"v", nul("abc\0"s)}}},
        {"UTF-16", test::pythonPlist("{'v': '\\u00e9\\x00z\\u4e00'}", true),
         Dictionary{{"v", nul("\xc3\xa9\0z\xe4\xb8\x80"s)}}},
        {"UTF-16 beyond the first plane", test::pythonPlist("{'v': '\\U0001f600\\x00'}", true),
         Dictionary{{"v", nul("\xf0\x9f\x98\x80\0"s)}}},
        {"as the root", test::pythonPlist("'x\\x00y'", true), nul("x\0y"s)},
        {"shared by two keys and an array", test::pythonPlist("{'a': 'x\\x00y', 'b': 'x\\x00y', 'c': ['x\\x00y', 'x']}", true),
         Dictionary{{"a", nul("x\0y"s)}, {"b", nul("x\0y"s)}, {"c", Array{nul("x\0y"s), PlistValue("x")}}}},
        {"among other values, nested",
         test::pythonPlist("{'list': ['a', 'p\\x00q', {'k': 'r\\x00', 'n': 5}, b'\\x00'], 'text': 'plain'}", true),
         Dictionary{{"list", Array{PlistValue("a"), nul("p\0q"s), Dictionary{{"k", nul("r\0"s)}, {"n", PlistValue(5)}},
                                   PlistValue::Data{"\0"s}}},
                    {"text", PlistValue("plain")}}},
        {"other control characters are text", test::pythonPlist("{'v': 'p\\x01q\\r'}", true),
         Dictionary{{"v", PlistValue("p\x01q\r")}}},
        {"ASCII key", test::pythonPlist("{'k\\x00ey': 'v'}", true), std::nullopt},
        {"UTF-16 key", test::pythonPlist("{'\\u00e9\\x00': 'v'}", true), std::nullopt},
        // Units whose high byte (U+00E9) or low byte (U+0100) is zero hold no
        // NUL.
        {"UTF-16 key without NUL", test::pythonPlist("{'\\u00e9\\u0100': 'v'}", true),
         Dictionary{{"\xc3\xa9\xc4\x80", PlistValue("v")}}},
        {"key of an inner dictionary", test::pythonPlist("{'a': [{'k\\x00': 1}]}", true), std::nullopt},
        // Not ASCII although marked so: what it stands for is not known.
        {"ASCII text with a byte above 127", oneObjectList("\x53" "a\0\xe9"s), std::nullopt},
        {"hand-made ASCII text", oneObjectList("\x53" "a\0b"s), nul("a\0b"s)},
        {"XML holding a NUL byte", xmlHead + "<dict><key>v</key><string>x\0y</string></dict></plist>"s, std::nullopt},
        {"XML holding a NUL byte in a key", xmlHead + "<dict><key>k\0</key><string>v</string></dict></plist>"s,
         std::nullopt},
        {"XML holding a NUL reference", xmlHead + "<dict><key>v</key><string>x&#0;y</string></dict></plist>", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Plist::parse(c.bytes), c.expected);
    }
    EXPECT_FALSE(nul("x\0y"s).get<std::string>());
    EXPECT_NE(nul("x\0y"s), nul("x\0z"s));
}

// Integers of the binary form as plistlib writes them: 1, 2 and 4 bytes
// unsigned, 8 bytes signed, and 16 bytes for a value above the signed
// range, which cannot be held and is refused as the XML form refuses it.
TEST(Plist, BinaryIntegersReadAsTheWriterWroteThem) {
    const std::string minusOneIn16 = "\x14"s + std::string(16, '\xff');
    const struct {
        const char* name;
        std::string bytes;
        std::optional<PlistValue> expected;
    } cases[] = {
        {"one byte", test::pythonPlist("255", true), PlistValue(255)},
        {"two bytes", test::pythonPlist("65535", true), PlistValue(65535)},
        {"four bytes", test::pythonPlist("4294967295", true), PlistValue(std::int64_t{4294967295})},
        {"eight bytes", test::pythonPlist("4294967296", true), PlistValue(std::int64_t{4294967296})},
        {"largest", test::pythonPlist("9223372036854775807", true), PlistValue(std::numeric_limits<std::int64_t>::max())},
        {"negative", test::pythonPlist("-1", true), PlistValue(-1)},
        {"smallest", test::pythonPlist("-9223372036854775808", true), PlistValue(std::numeric_limits<std::int64_t>::min())},
        {"above the signed range", test::pythonPlist("9223372036854775808", true), std::nullopt},
        {"largest unsigned", test::pythonPlist("{'v': [1, 18446744073709551615]}", true), std::nullopt},
        {"sixteen bytes within the signed range", oneObjectList(minusOneIn16), PlistValue(-1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Plist::parse(c.bytes), c.expected);
    }
}

PlistValue opaque(plist_t node) { return PlistValue(PlistValue::Opaque{std::shared_ptr<void>(node, plist_free)}); }

std::string inPlist(const std::string& body) { return xmlHead + body + "</plist>\n"; }

// XML is read as XML readers read it: only well-formed XML, no entity but
// the predefined ones and character references, markup in attributes,
// character data sections and processing instructions taken for what it
// is, and each element a value of its kind.
TEST(Plist, ReadsXMLAsAnXMLReaderDoes) {
    const std::string deepInText = "<![CDATA[" + test::repeated("<array>", 200) + "]]>";
    const struct {
        const char* name;
        std::string bytes;
        std::optional<PlistValue> expected;  // nothing: not read
    } cases[] = {
        {"every type", inPlist("<dict><key>i</key><integer>-7</integer><key>r</key><real>1.5</real>"
                               "<key>t</key><true/><key>f</key><false/><key>s</key><string>a &lt;&amp;&gt; &#233;</string>"
                               "<key>d</key><data>AAH/\n\tAA==</data><key>a</key><array/><key>e</key><dict/>"
                               "<key>empty</key><string/></dict>"),
         Dictionary{{"i", PlistValue(-7)}, {"r", PlistValue(1.5)}, {"t", PlistValue(true)}, {"f", PlistValue(false)},
                    {"s", PlistValue("a <&> \xc3\xa9")}, {"d", PlistValue::Data{"\0\x01\xff\0"s}}, {"a", Array{}},
                    {"e", Dictionary{}}, {"empty", PlistValue("")}}},
        {"without <plist>", "<dict><key>k</key><string>v</string></dict>", Dictionary{{"k", PlistValue("v")}}},
        {"comments and processing instructions between values",
         inPlist("<!-- <array> --><?pi <array>?><array><!--x--><true/><?pi?></array>"), Array{PlistValue(true)}},
        {"integers", inPlist("<array><integer> +0x1F </integer><integer>9223372036854775807</integer>"
                             "<integer>-9223372036854775808</integer></array>"),
         Array{PlistValue(31), PlistValue(std::int64_t{9223372036854775807}),
               PlistValue(std::numeric_limits<std::int64_t>::min())}},
        {"an integer beyond 64 bits", inPlist("<integer>9223372036854775808</integer>"), std::nullopt},
        {"an integer with more after it", inPlist("<integer>5abc</integer>"), std::nullopt},
        {"reals", inPlist("<array><real>+1e3</real><real>-infinity</real><real>2</real></array>"),
         Array{PlistValue(1000.0), PlistValue(-std::numeric_limits<double>::infinity()), PlistValue(2.0)}},
        {"a real that is no number", inPlist("<real>one</real>"), std::nullopt},
        {"dates", inPlist("<array><date>2001-01-01T00:00:10Z</date><date> 1970-01-01T00:00:00Z </date></array>"),
         Array{opaque(plist_new_date(10, 0)), opaque(plist_new_date(-978'307'200, 0))}},
        {"a date that is no day", inPlist("<date>2001-02-29T00:00:00Z</date>"), std::nullopt},
        {"data that is not base64", inPlist("<data>AA*=</data>"), std::nullopt},
        {"a text in a character data section", inPlist("<string>" + deepInText + "</string>"),
         PlistValue(test::repeated("<array>", 200))},
        // A processing instruction ends at its first "?>", quotes or not.
        {"a quote in a processing instruction",
         inPlist("<?pi \"?><string><![CDATA[\" ?>" + test::repeated("<array>", 200) + "]]></string>"),
         PlistValue("\" ?>" + test::repeated("<array>", 200))},
        {"an attribute holding \"/>\"", inPlist("<array a=\"/>\"><array b='/>'/></array>"), Array{PlistValue(Array{})}},
        {"the last of two equal keys", inPlist("<dict><key>k</key><true/><key>k</key><false/></dict>"),
         Dictionary{{"k", PlistValue(false)}}},
        {"a key without its value", inPlist("<dict><key>k</key></dict>"), std::nullopt},
        {"a value without its key", inPlist("<dict><true/></dict>"), std::nullopt},
        {"a key in an array", inPlist("<array><key>k</key></array>"), std::nullopt},
        {"an element of no type", inPlist("<array><none/></array>"), std::nullopt},
        {"an element with a prefix", inPlist("<array xmlns:p=\"urn:x\"><p:true/></array>"), std::nullopt},
        {"an element in a text", inPlist("<string>a<b/>c</string>"), std::nullopt},
        {"text between values", inPlist("<array>x<true/></array>"), std::nullopt},
        {"a character data section between values", inPlist("<array><![CDATA[x]]></array>"), std::nullopt},
        {"two values in <plist>", inPlist("<true/><false/>"), std::nullopt},
        {"an empty <plist>", inPlist(""), std::nullopt},
        {"<plist> not closed", xmlHead + "<true/>", std::nullopt},
        {"an element not closed", inPlist("<array><true/>"), std::nullopt},
        {"tags that do not match", inPlist("<array></dict>"), std::nullopt},
        {"an entity of its own", "<!DOCTYPE plist [<!ENTITY e \"x\">]><plist><string>&e;</string></plist>", std::nullopt},
        {"entities that would grow",
         "<!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
         "<plist><string>&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;</string></plist>",
         std::nullopt},
        {"an entity outside", "<!DOCTYPE plist [<!ENTITY e SYSTEM \"/etc/passwd\">]><plist><string>&e;</string></plist>",
         std::nullopt},
        {"an entity never declared", inPlist("<string>&e;</string>"), std::nullopt},
        // XML 1.0 has no U+0001, as a character or as a reference.
        {"U+0001 as a reference", inPlist("<string>x&#1;y</string>"), std::nullopt},
        {"U+0001", inPlist("<string>x\x01y</string>"), std::nullopt},
        {"bytes that are not UTF-8", inPlist("<string>\xff</string>"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Plist::parse(c.bytes), c.expected);
    }
    // A date beyond what 32 bits of seconds hold is kept as well.
    const std::string far = inPlist("<date>4001-01-01T00:00:00Z</date>");
    const auto farDate = Plist::parse(far);
    ASSERT_TRUE(farDate && farDate->get<PlistValue::Opaque>());
    EXPECT_NE(Plist::encode(*farDate).find("<date>4001-01-01T00:00:00Z</date>"), std::string::npos);
}

// What a list unfolds to is bounded in bytes (see Plist::maxUnfoldedBytes),
// a shared object of the binary form counted at every place that refers to
// it: a text of 200,000 bytes reached 41 times is read, 42 times is not; a UTF-16 text,
// which the library turns into up to three bytes of UTF-8 a unit, sooner.
TEST(Plist, WhatAListUnfoldsToIsBoundedInBytes) {
    const std::string text(200'000, 'x');
    const std::string utf16 = test::repeated("\x4e\x00"s, 100'000);  // U+4E00: three bytes of UTF-8
    const auto trues = [](std::size_t count) { return inPlist("<array>" + test::repeated("<true/>", count) + "</array>"); };
    const auto strings = [&](std::size_t count) {
        return inPlist("<array>" + test::repeated("<string>" + text + "</string>", count) + "</array>");
    };
    const struct {
        const char* name;
        std::string bytes;
        std::size_t items;  // of the root array; 0: not read
    } cases[] = {
        {"binary, a text reached 41 times", test::sharedBinary(text, {41}), 41},
        {"binary, a text reached 42 times", test::sharedBinary(text, {42}), 0},
        {"binary, a text reached 4,096 times", test::sharedBinary(text, {16, 16, 16}), 0},
        {"binary, data reached 41 times", test::sharedBinary(text, {41}, 0x4), 41},
        {"binary, data reached 42 times", test::sharedBinary(text, {42}, 0x4), 0},
        {"binary, a UTF-16 text reached 27 times", test::sharedBinary(utf16, {27}, 0x6), 27},
        {"binary, a UTF-16 text reached 28 times", test::sharedBinary(utf16, {28}, 0x6), 0},
        // Values count even when empty: 2^16 - 1 arrays are read, 2^17 - 1 not.
        {"binary, 65,535 arrays", test::nestedBinary(16, 2), 2},
        {"binary, 131,071 arrays", test::nestedBinary(17, 2), 0},
        {"binary, a text as the root", test::sharedBinary(std::string(9 * 1024 * 1024, 'x'), {}), 0},
        {"XML, 41 texts", strings(41), 41},
        {"XML, 42 texts", strings(42), 0},
        {"XML, 65,535 values", trues(65'535), 65'535},
        {"XML, 65,536 values", trues(65'536), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = Plist::parse(c.bytes);
        if (c.items == 0) {
            EXPECT_FALSE(parsed.has_value());
        } else {
            ASSERT_TRUE(parsed && parsed->get<Array>());
            EXPECT_EQ(parsed->get<Array>()->size(), c.items);
        }
    }
}

// A save keeps every value exactly: XML when it reads back as the value,
// else the binary form (keyed-archive identifiers, dates with a fraction of
// a second); reals to the bit either way.
TEST(Plist, EncodeKeepsEveryValueExactly) {
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        PlistValue value;
        bool binary;
    } cases[] = {
        {"a keyed-archive identifier", opaque(plist_new_uid(5)), true},
        {"a date with a fraction of a second", opaque(plist_new_date(123456789, 750000)), true},
        {"a date of whole seconds", opaque(plist_new_date(123456789, 0)), false},
        {"a date before 2001", opaque(plist_new_date(-100, 0)), false},
        {"reals", Array{PlistValue(0.1), PlistValue(1.0 / 3), PlistValue(1e308), PlistValue(5e-324), PlistValue(-2.5),
                        PlistValue(std::numeric_limits<double>::infinity())},
         false},
        {"minus zero", PlistValue(-0.0), true},
        {"not a number", PlistValue(nan), false},
        {"not a number, negative", PlistValue(-nan), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PlistValue root = Dictionary{{"v", c.value}, {"n", PlistValue(1)}};
        const std::string bytes = Plist::encode(root);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes.starts_with("bplist00"), c.binary) << bytes;
        const auto reread = Plist::parse(bytes);
        ASSERT_TRUE(reread);
        // Compared as the bytes of the binary form, which hold each value to
        // the bit (NaN is not equal to itself).
        EXPECT_EQ(Plist::encode(*reread), Plist::encode(root));
        if (const auto* real = c.value.get<double>()) {
            const auto* back = reread->get<Dictionary>()->at("v").get<double>();
            ASSERT_TRUE(back);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(*back), std::bit_cast<std::uint64_t>(*real));
        } else if (!c.value.get<Array>()) {
            EXPECT_EQ(reread->get<Dictionary>()->at("v"), c.value);
        } else {
            EXPECT_EQ(*reread, root);
        }
    }
}

class Encode : public ::testing::Test {
protected:
    test::TempDir dir;

    // Encodes {"v": value} and checks that this program and plistlib read
    // it back as `literal`, and that XML is well-formed for xmllint.
    void expectFaithful(const PlistValue& value, const std::string& literal, bool binary) {
        const PlistValue root = Dictionary{{"v", value}};
        const std::string bytes = Plist::encode(root);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes.starts_with("bplist00"), binary);
        EXPECT_EQ(Plist::parse(bytes), root);
        const auto file = dir / "list.plist";
        test::writeFile(file, bytes);
        EXPECT_EQ(test::pythonReads(file), test::pythonCanonical("{'v': " + literal + "}"));
        if (!binary) {
            EXPECT_TRUE(test::xmllintAccepts(file)) << bytes;
        }
    }
};

// XML is kept for every list it can carry; a text or key with a character
// that XML cannot carry as written makes the list binary, which other
// readers read back as it was.
TEST_F(Encode, EveryReaderReadsTheValueBack) {
    const struct {
        const char* name;
        PlistValue value;
        std::string literal;  // as Python writes it
        bool binary;
    } cases[] = {
        {"plain text", PlistValue("online"), "'online'", false},
        {"tab, line feed and markup", PlistValue("a\tb\nc<&>\"'"), "'a\\tb\\nc<&>\"\\''", false},
        {"text beyond ASCII", PlistValue("\xc3\xa9\xf0\x9f\x98\x80"), "'\\u00e9\\U0001f600'", false},
        {"types", PlistValue(Array{PlistValue(1), PlistValue(1.5), PlistValue(true), PlistValue::Data{"\0\x01"s}}),
         "[1, 1.5, True, b'\\x00\\x01']", false},
        {"U+0001", PlistValue("p\x01q"), "'p\\x01q'", true},
        {"escape", PlistValue("\x1b[0m"), "'\\x1b[0m'", true},
        {"carriage return", PlistValue("a\r\nb"), "'a\\r\\nb'", true},
        {"U+FFFE", PlistValue("a\xef\xbf\xbe"), "'a\\ufffe'", true},
        {"U+FFFF", PlistValue("a\xef\xbf\xbf"), "'a\\uffff'", true},
        {"a text holding NUL", nul("x\0y"s), "'x\\x00y'", true},
        {"a text holding NUL beyond ASCII", nul("\xc3\xa9\0"s), "'\\u00e9\\x00'", true},
        {"inside an array", PlistValue(Array{PlistValue("a"), nul("\0"s)}), "['a', '\\x00']", true},
        {"a key", PlistValue(Dictionary{{"k\x02", PlistValue(1)}}), "{'k\\x02': 1}", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectFaithful(c.value, c.literal, c.binary);
    }
}

// Values with no form that every reader reads back are not encoded.
TEST(Plist, ValuesWithoutAFaithfulFormAreNotEncoded) {
    const struct {
        const char* name;
        PlistValue value;
    } cases[] = {
        {"a key holding NUL", Dictionary{{"k\0"s, PlistValue(1)}}},
        {"NUL beside a text that is not UTF-8", Dictionary{{"a", nul("\0"s)}, {"b", PlistValue("\xff")}}},
        {"NUL in a text that is not UTF-8", Dictionary{{"a", nul("\0\xff"s)}}},
        // XML readers refuse it, and the binary form's texts are Unicode.
        {"a text that is not UTF-8", Dictionary{{"a", PlistValue("\xff\x01")}}},
        {"a key that is not UTF-8", Dictionary{{"\xc3", PlistValue(1)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Plist::encode(c.value), "");
    }
}

// The library's binary writer stores one object for two texts that are
// equal up to a NUL when their hashes fall together ("x" and "x\0211é" do
// in libplist 2.2), so the second would read back as the first. Such a form
// is never handed out.
TEST(Plist, ABinaryFormThatDoesNotReadBackIsNotHandedOut) {
    const PlistValue root = Dictionary{{"a", PlistValue("x")}, {"b", nul("x\0" "211\xc3\xa9"s)}};
    // The library's own binary writer, given the pair as it reads them.
    const std::string pair = test::pythonPlist("{'a': 'x', 'b': 'x\\x00211\\u00e9'}", true);
    plist_t parsed = nullptr;
    plist_from_bin(pair.data(), static_cast<uint32_t>(pair.size()), &parsed);
    ASSERT_TRUE(parsed);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(parsed, &bytes, &length);
    const std::string written(bytes, length);
    plist_to_bin_free(bytes);
    plist_free(parsed);
    const bool merged = Plist::parse(written) != root;

    const std::string encoded = Plist::encode(root);
    if (merged)
        EXPECT_EQ(encoded, "");
    else
        EXPECT_EQ(Plist::parse(encoded), root);
}

}  // namespace

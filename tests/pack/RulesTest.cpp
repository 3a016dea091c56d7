#include "core/KelvaneError.h"
#include "pack/Rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Components = std::vector<std::string>;

struct Refusal {
    std::string code;
    std::string message;
};

std::optional<Refusal> refusalOf(const Components& comps, const std::string& display) {
    try {
        PackRules::checkComponents(comps, display);
    } catch (const KelvaneError& e) {
        return Refusal{e.code(), e.message()};
    }
    return std::nullopt;
}

std::optional<Refusal> refusalOf(const std::string& path) { return refusalOf(PackRules::components(path), path); }

std::string repeat(const std::string& part, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += part;
    return out;
}

// n components "a" joined with "/".
std::string deepPath(std::size_t n) {
    std::string out = "a";
    for (std::size_t i = 1; i < n; ++i) out += "/a";
    return out;
}

// Components of letters a whose joined length is exactly `bytes`: full
// 255-byte components and one shorter last component.
std::string pathOfLength(std::size_t bytes) {
    std::string out;
    while (true) {
        std::size_t n = std::min<std::size_t>(bytes, 255);
        if (bytes - n == 1) --n;  // leave room for "/" and one more letter
        out += std::string(n, 'a');
        bytes -= n;
        if (bytes == 0) return out;
        out += "/";
        --bytes;
    }
}

TEST(PackRulesExtension, LastDotRule) {
    const struct {
        const char* name;
        const char* ext;
    } cases[] = {
        {".ogg", ""},        {"song.", ""},        {"a.b.OGG", "ogg"},  {"README", ""},
        {"x.tar.gz", "gz"},  {".hidden.TXT", "txt"}, {"Song.Sm", "sm"}, {"..", ""},
        {"a..", ""},         {"", ""},             {"x.\xE2\x84\xAA" "ext", "kext"},  // Kelvin sign lower-cases to k
    };
    for (const auto& c : cases) EXPECT_EQ(PackRules::extension(c.name), c.ext) << c.name;
}

TEST(PackRulesSets, MembersAsListed) {
    EXPECT_EQ(PackRules::packExtensions(), (PackRules::NameSet{"zip", "smzip", "rar", "7z"}));
    EXPECT_EQ(PackRules::chartExtensions(), (PackRules::NameSet{"sm", "ssc", "dwi"}));
    EXPECT_EQ(PackRules::musicExtensions(), (PackRules::NameSet{"ogg", "mp3", "wav", "flac"}));
    EXPECT_EQ(PackRules::imageExtensions(), (PackRules::NameSet{"png", "jpg", "jpeg", "bmp", "gif"}));
    EXPECT_EQ(PackRules::allowedMedia(),
              (PackRules::NameSet{"sm", "ssc", "dwi", "ogg", "mp3", "wav", "flac", "png", "jpg", "jpeg", "bmp", "gif",
                                  "avi", "mpg", "mpeg", "mp4", "txt", "lrc"}));
    EXPECT_EQ(PackRules::blockedExtensions().size(), 30u);
    EXPECT_EQ(PackRules::bundleExtensions().size(), 23u);
    EXPECT_EQ(PackRules::junkNames(), (PackRules::NameSet{".ds_store", "thumbs.db", "desktop.ini", "icon\r"}));
    for (const char* e : {"exe", "command", "js", "so", "mobileconfig", "webloc", "dmg"})
        EXPECT_TRUE(PackRules::blockedExtensions().contains(e)) << e;
    for (const char* e : {"app", "kext", "caction", "systemextension", "pkg"})
        EXPECT_TRUE(PackRules::bundleExtensions().contains(e)) << e;
    EXPECT_FALSE(PackRules::allowedMedia().contains("sh"));
    EXPECT_FALSE(PackRules::blockedExtensions().contains("sh"));
}

TEST(PackRulesComponents, SplitKeepsEmptyParts) {
    EXPECT_EQ(PackRules::components("G/S/x.sm"), (Components{"G", "S", "x.sm"}));
    EXPECT_EQ(PackRules::components("G//x"), (Components{"G", "", "x"}));
    EXPECT_EQ(PackRules::components("/x/"), (Components{"", "x", ""}));
    EXPECT_EQ(PackRules::components(""), (Components{""}));
}

TEST(PackRulesJunk, Table) {
    const struct {
        Components comps;
        bool junk;
    } cases[] = {
        {{"__MACOSX", "G", "x"}, true},
        {{"G", "__macosx", "S", "x.sm"}, true},
        {{"G", "._x.sm"}, true},
        {{"G", ".DS_Store"}, true},
        {{"G", "S", "Thumbs.db"}, true},
        {{"desktop.INI"}, true},
        {{"G", "Icon\r"}, true},
        {{"G", "ICON\r"}, true},
        {{}, false},
        {{"G", "S", "song.ogg"}, false},
        {{"G", "._"}, true},
        {{"._G", "x.sm"}, false},  // "._" counts only in the last component
        {{"G", "Icon"}, false},
        {{"G", "Icon\r\r"}, false},
        {{"G", "x.DS_Store"}, false},
        {{"__MACOSX", "G", "._Icon\r"}, true},
        {{"G", "._icon\r"}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(PackRules::isJunk(c.comps), c.junk) << ::testing::PrintToString(c.comps);
}

TEST(PackRulesBlocked, Table) {
    const struct {
        Components comps;
        bool blocked;
    } cases[] = {
        {{"G", "S", "setup.EXE"}, true},
        {{"G", "Tool.app", "Contents", "MacOS", "tool"}, true},
        {{"G", "run.command"}, true},
        {{"Cute Pack.pkg", "Song", "chart.sm"}, true},
        {{"G", "Doc.PKG", "readme.txt"}, true},
        {{"G", "S", "lib.dylib"}, true},
        {{"G", "S", "Tool.app"}, true},      // last component: "app" is a blocked extension too
        {{"G", "S", "x.bundle"}, false},     // a bundle extension counts only on a folder
        {{"G", "S", "song.ogg"}, false},
        {{"p", "push.sh"}, false},
        {{"sockmania", "push.sh"}, false},
        {{}, false},
        {{"G", ".app", "x"}, false},         // a name whose only dot is first has no extension
        {{"G", "app", "x"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PackRules::isBlocked(c.comps), c.blocked) << ::testing::PrintToString(c.comps);
}

TEST(PackRulesDocument, Table) {
    const struct {
        const char* name;
        bool doc;
    } cases[] = {
        {"README.txt", true},      {"License", true},          {"readme-en.md", true},    {"COPYING", true},
        {"Credits.txt", true},     {"upstream-readme", true},  {"LICENCES", true},        {"readmecf.txt", true},
        {"licenses_v2.TXT", true}, {"Read Me", false},         {"readme 1.txt", true},    {"NOTICE.md", true},
        {"readme.pdf", false},     {"song.txt", false},        {"myreadme.txt", false},   {"readme-.txt", true},
        {"readme-", false},        {"readme-é.txt", false},    {"readme.txt.bak", false}, {"readmes.txt", false},
        {"terms-of-use", true},    {"legal!.txt", false},      {".readme", false},        {"", false},
        {"readme\xFF", false},
    };
    for (const auto& c : cases) EXPECT_EQ(PackRules::isDocument(c.name), c.doc) << c.name;
}

// Every rule of checkComponents with its code and exact message.
TEST(PackRulesCheck, PathTable) {
    const std::string rlo = "\xE2\x80\xAE";  // U+202E
    const struct {
        std::string path;
        const char* code;  // nullptr: accepted
        std::string message;
    } cases[] = {
        {"Group/Song/song.sm", nullptr, ""},
        {"Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87/G\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84/utw\xC3\xB3r.ogg", nullptr, ""},
        {"Group/../x.sm", "unsafe_path", "Unsafe path in the archive: Group/../x.sm"},
        {"Group/./x.sm", "unsafe_path", "Unsafe path in the archive: Group/./x.sm"},
        {"Group//x.sm", "unsafe_path", "Unsafe path in the archive: Group//x.sm"},
        {"Group/x.sm/", "unsafe_path", "Unsafe path in the archive: Group/x.sm/"},
        {"", "unsafe_path", "Unsafe path in the archive: "},
        {"Group/a:b/x.sm", "bad_name", "Unsupported character in a file name: Group/a:b/x.sm"},
        {"G/a\x01" "b.sm", "bad_name", "Unsupported character in a file name: G/ab.sm"},
        {"G/a\x7F" "b.sm", "bad_name", "Unsupported character in a file name: G/ab.sm"},
        {"G/a" + rlo + "gnp.sm", "bad_name", "Unsupported character in a file name: G/agnp.sm"},
        {"G/a\xE2\x81\xA6" "x", "bad_name", "Unsupported character in a file name: G/ax"},        // U+2066
        {"G/a\xE2\x80\x8E" "x", "bad_name", "Unsupported character in a file name: G/a\xE2\x80\x8Ex"},  // U+200E kept in the text
        {"G/a\xD8\x9C" "x", "bad_name", "Unsupported character in a file name: G/a\xD8\x9Cx"},  // U+061C
        {"G/tab\there", "bad_name", "Unsupported character in a file name: G/tab\there"},
        // Long ASCII names are read eight bytes at a time: a refused byte
        // anywhere in a word, and its neighbours that are allowed.
        {"G/" + std::string(13, 'a') + ":" + std::string(20, 'b'), "bad_name",
         "Unsupported character in a file name: G/" + std::string(13, 'a') + ":" + std::string(20, 'b')},
        {"G/" + std::string(8, 'a') + "\x1F" + std::string(7, 'b'), "bad_name",
         "Unsupported character in a file name: G/" + std::string(8, 'a') + std::string(7, 'b')},
        {"G/" + std::string(15, 'a') + "\x7F" + std::string(8, 'b'), "bad_name",
         "Unsupported character in a file name: G/" + std::string(15, 'a') + std::string(8, 'b')},
        {"G/\x01" + std::string(30, 'a'), "bad_name", "Unsupported character in a file name: G/" + std::string(30, 'a')},
        {"G/" + repeat(" 9;~@[`{", 4) + ".sm", nullptr, ""},
        {"G/a\xE2\x80\xAF" "x", nullptr, ""},  // U+202F is an ordinary space
        {"G/\xEF\xBC\x9A" "x", nullptr, ""},   // fullwidth colon is allowed
        {"G/" + std::string(255, 'a'), nullptr, ""},
        {"G/" + std::string(256, 'a'), "bad_name", "A file name in the archive is too long: G/" + std::string(256, 'a')},
        {"G/" + repeat("\xC3\xA9", 127) + "a", nullptr, ""},   // 255 bytes
        {"G/" + repeat("\xC3\xA9", 128), "bad_name", "A file name in the archive is too long: G/" + repeat("\xC3\xA9", 128)},
        {deepPath(16), nullptr, ""},
        {deepPath(17), "too_deep", "Folders are nested too deeply (more than 16 levels): " + deepPath(17)},
        {pathOfLength(1024), nullptr, ""},
        {pathOfLength(1025), "bad_name", "A path in the archive is too long: " + pathOfLength(1025)},
    };
    for (const auto& c : cases) {
        const auto r = refusalOf(c.path);
        if (!c.code) {
            EXPECT_FALSE(r) << c.path << " refused: " << (r ? r->message : "");
            continue;
        }
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->code, c.code) << c.path;
        EXPECT_EQ(r->message, c.message) << c.path;
    }
}

TEST(PackRulesCheck, LimitHelpersMeasureWhatTheySay) {
    EXPECT_EQ(pathOfLength(1024).size(), 1024u);
    EXPECT_EQ(pathOfLength(1025).size(), 1025u);
    EXPECT_LE(PackRules::components(pathOfLength(1025)).size(), 16u);
    EXPECT_EQ(PackRules::components(deepPath(17)).size(), 17u);
}

// The first failing test decides: list, depth, then each component wholly
// (dots, length, characters) before the next, and the joined length last.
TEST(PackRulesCheck, Order) {
    const std::string long256(256, 'b');
    const struct {
        Components comps;
        const char* code;
        const char* messageStart;
    } cases[] = {
        {{}, "unsafe_path", "Unsafe path in the archive: "},
        // depth before any component
        {Components(17, ".."), "too_deep", "Folders are nested too deeply"},
        {Components(17, "a:b"), "too_deep", "Folders are nested too deeply"},
        // the first component decides between a bad component and a bad character
        {{"a:b", ".."}, "bad_name", "Unsupported character"},
        {{"..", "a:b"}, "unsafe_path", "Unsafe path"},
        {{long256, "a:b"}, "bad_name", "A file name in the archive is too long"},
        {{"a:b", long256}, "bad_name", "Unsupported character"},
        // within one component: dots, then length, then characters
        {{"G", long256 + ":"}, "bad_name", "A file name in the archive is too long"},
        // joined length only after every component passed
        {{std::string(255, 'a'), std::string(255, 'a'), std::string(255, 'a'), std::string(255, 'a'), "x:y"},
         "bad_name", "Unsupported character"},
        {{std::string(255, 'a'), std::string(255, 'a'), std::string(255, 'a'), std::string(255, 'a'), ""},
         "unsafe_path", "Unsafe path"},
    };
    for (const auto& c : cases) {
        const auto r = refusalOf(c.comps, "display");
        ASSERT_TRUE(r) << ::testing::PrintToString(c.comps);
        EXPECT_EQ(r->code, c.code) << ::testing::PrintToString(c.comps);
        EXPECT_TRUE(r->message.starts_with(c.messageStart)) << r->message;
    }
}

// The folder-icon file "Icon\r", and the "._Icon\r" Finder stores beside it,
// are exempt from the character rule (only as the last component) so that
// the analysis can skip them as junk.
TEST(PackRulesCheck, FolderIconFileReachesTheJunkTest) {
    const struct {
        std::string path;
        bool accepted;
    } cases[] = {
        {"G/Icon\r", true},      {"G/S/ICON\r", true},     {"Icon\r", true},       {"G/iCoN\r", true},
        {"G/Icon\r/x.sm", false}, {"G/Icon\r\r", false},   {"G/Icon\n", false},    {"G/xIcon\r", false},
        {"G/\rIcon", false},     {"G/Icon\r.png", false},
        // Finder's resource-fork file for it, beside it in __MACOSX.
        {"__MACOSX/G/._Icon\r", true}, {"__MACOSX/G/._ICON\r", true}, {"G/._iCoN\r", true},
        {"__MACOSX/G/._Icon\r/x", false}, {"__MACOSX/G/._Icon\r\r", false}, {"__MACOSX/G/.Icon\r", false},
        {"__MACOSX/G/._xIcon\r", false}, {"__MACOSX/G/._._Icon\r", false}, {"__MACOSX/G/_.Icon\r", false},
    };
    for (const auto& c : cases) {
        const auto r = refusalOf(c.path);
        EXPECT_EQ(!r, c.accepted) << ::testing::PrintToString(c.path);
        if (r) {
            EXPECT_EQ(r->code, "bad_name");
        }
        if (c.accepted) {
            EXPECT_TRUE(PackRules::isJunk(PackRules::components(c.path)));
        }
    }
    // Every other check keeps its place: the depth and the joined length still
    // apply to such a path.
    Components deep(16, "a");
    deep.push_back("Icon\r");
    EXPECT_EQ(refusalOf(deep, "d")->code, "too_deep");
    Components longPath(4, std::string(255, 'a'));
    longPath.push_back("Icon\r");
    EXPECT_EQ(refusalOf(longPath, "d")->message, "A path in the archive is too long: d");
}

// Names that are not valid UTF-8 (raw Linux file names) are refused as
// unsupported characters and quoted with the bad bytes replaced.
TEST(PackRulesCheck, InvalidUTF8IsRefusedAndShownReplaced) {
    const std::string fffd = "\xEF\xBF\xBD";
    auto r = refusalOf("G/caf\xE9.sm");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, "bad_name");
    EXPECT_EQ(r->message, "Unsupported character in a file name: G/caf" + fffd + ".sm");

    r = refusalOf(PackRules::components("../x"), "../\xFFx");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->message, "Unsafe path in the archive: ../" + fffd + "x");

    r = refusalOf("G/\xC3");  // truncated sequence
    ASSERT_TRUE(r);
    EXPECT_EQ(r->message, "Unsupported character in a file name: G/" + fffd);

    r = refusalOf("G/\xED\xA0\x80");  // an encoded surrogate is not a scalar
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, "bad_name");
}

TEST(PackRulesPlainText, Table) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"line\r\nnext", "line\nnext"},
        {"a\tb", "a\tb"},
        {"a\xE2\x80\x8E" "b", "a\xE2\x80\x8E" "b"},   // U+200E kept
        {"a\xE2\x80\x8F\xD8\x9C" "b", "a\xE2\x80\x8F\xD8\x9C" "b"},  // U+200F, U+061C kept
        {"a\xE2\x80\xAE" "b", "ab"},                  // U+202E dropped
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD x", " x"},
        {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9y", "y"},
        {std::string("a\0b", 3), "ab"},
        {"\x1B[31mred\x7F", "[31mred"},
        {"\xC2\x85" "c1", "\xC2\x85" "c1"},           // C1 controls are at least U+0020
        {"Zaż\xC3\xB3\xC5\x82\xC4\x87", "Zaż\xC3\xB3\xC5\x82\xC4\x87"},
        {"bad\xFF" "byte", "bad\xEF\xBF\xBD" "byte"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(PackRules::plainText(c.in), c.out) << ::testing::PrintToString(c.in);
}

TEST(PackRulesNameKey, SameNameTable) {
    const struct {
        std::string a;
        std::string b;
        bool same;
    } cases[] = {
        // case and composed versus decomposed forms
        {"Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87/A", "zaz\xCC\x87o\xCC\x81\xC5\x82" "c\xCC\x81/a", true},
        {"Song", "SONG", true},
        {"Caf\xC3\xA9", "CAFE\xCC\x81", true},
        {"\xC3\x85ngstr\xC3\xB6m", "A\xCC\x8Angstro\xCC\x88m", true},
        {"\xE2\x84\xAB", "\xC3\xA5", true},  // Angstrom sign and a with ring
        {"\xCE\xB1\xCF\x82", "\xCE\xB1\xCF\x83", true},  // final sigma and sigma
        {"\xCE\xA3", "\xCF\x82", true},                  // capital sigma and final sigma
        {"\xE2\x84\xAA", "k", true},                     // Kelvin sign
        {"G/S/x.sm", "g/s/X.SM", true},
        {"The Long Group Name/Song Of The Year.SM", "the long group name/song of the year.sm", true},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz", true},
        // different names stay different
        {"song", "song ", false},
        {"a/b", "a_b", false},
        {"e", "\xC3\xA9", false},
        {"caf\xE9", "caf\xC9", false},  // raw bytes are kept, not folded together
        {"caf\xE9", "cafe", false},
        {"\xFF", "\xEF\xBF\xBD", false},
        // the neighbours of A and Z are not letters
        {"group name@x", "group name`x", false},
        {"group name[x", "group name{x", false},
        {"Long Group Name/" + std::string(20, 'S') + "\xC3\x89", "long group name/" + std::string(20, 's') + "\xC3\xA9", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nameKey(c.a) == nameKey(c.b), c.same) << ::testing::PrintToString(c.a) << " vs "
                                                        << ::testing::PrintToString(c.b);
}

TEST(PackRulesNameKey, KeysOfComponentsJoinWithSlash) {
    const Components comps{"Gro\xC3\x9F", "SONG", "Caf\xC3\xA9.SM"};
    EXPECT_EQ(nameKey(std::span<const std::string>(comps)), nameKey("Gro\xC3\x9F/SONG/Caf\xC3\xA9.SM"));
    EXPECT_EQ(nameKey(std::span<const std::string>(comps).first(2)), nameKey("gro\xC3\x9F/song"));
    EXPECT_EQ(nameKey(std::span<const std::string>()), "");
    EXPECT_EQ(nameKey("ASCII/Path"), "ascii/path");
    // A key is decomposed: the same bytes whichever form went in.
    EXPECT_EQ(nameKey("\xC3\xA9"), "e\xCC\x81");
    EXPECT_EQ(nameKey("raw\xFFX"), "raw\xFFx");
}

}  // namespace

/*
 * Checks how catalogue keys are read from text and how a signature is matched to a key. Base64
 * decoding comes first because public keys arrive as Base64 text, and a key must then decode to
 * exactly 32 bytes. The signer tests sign a body with fresh key pairs and ask CatalogTrust::signer
 * which entry of a keyring accepts it. The answer is a position in the production list or the test
 * key, so the order of that list and the floor decide the result.
 */
#include <gtest/gtest.h>

#include "catalog/CatalogKeys.h"
#include "catalog/CatalogTrust.h"
#include "catalog/trust/Signing.h"

namespace {

// A byte string has one accepted spelling: whatever decodes must encode back to the same text. In
// TR== the R is 17, 010001 in bits, and only its first two bits belong to the byte; the other four
// must be zero, as in TQ== where Q is 16.
TEST(Base64, StrictDecoding) {
    struct Case {
        const char* text;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"", std::string()},
        {"TQ==", std::string("M")},
        {"TWE=", std::string("Ma")},
        {"TWFu", std::string("Man")},
        {"+/+/", std::string("\xfb\xff\xbf")},
        {"TWF", std::nullopt},        // no padding
        {"TQ", std::nullopt},         // padding left out
        {"TQ=", std::nullopt},        // short padding
        {"T===", std::nullopt},       // three padding characters
        {"TQ==TWFu", std::nullopt},   // padding in the middle
        {"=TWF", std::nullopt},
        {"TW-u", std::nullopt},       // URL-safe alphabet is not standard
        {"TW_u", std::nullopt},
        {"TWFu\n", std::nullopt},     // no white space
        {"TW Fu", std::nullopt},
        {"TR==", std::nullopt},       // unused bits set
        {"TWH=", std::nullopt},       // unused bits set
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CatalogKeys::decodeBase64(c.text), c.bytes);
        if (c.bytes) {
            EXPECT_EQ(CatalogKeys::encodeBase64(*c.bytes), c.text);
        }
    }
}

TEST(Base64, RoundTripOfEveryLength) {
    std::string bytes;
    // Lengths 0 to 69 cover all three remainders of division by 3, and so texts with no, one and
    // two padding characters.
    for (int n = 0; n < 70; ++n) {
        const std::string text = CatalogKeys::encodeBase64(bytes);
        EXPECT_EQ(text.size() % 4, 0u);
        EXPECT_EQ(CatalogKeys::decodeBase64(text), bytes);
        // The byte is added after the checks, so round n tests n bytes. n = 4 gives 159, above the
        // ASCII range, and n = 7 gives 270, which is stored as 14.
        bytes.push_back(static_cast<char>(n * 37 + 11));
    }
}

TEST(CatalogKeys, PublicKeyOnlyFromExactly32Bytes) {
    const test::SigningKey key;
    const std::string raw = key.rawPublic();
    const std::string text = CatalogKeys::encodeBase64(raw);
    // 32 bytes are ten groups of three and two bytes left over, which makes eleven groups of four
    // characters.
    ASSERT_EQ(text.size(), 44u);
    const auto decoded = CatalogKeys::publicKey(text);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->raw(), raw);

    // 31 and 33 bytes also encode to 44 characters, so the length of the text cannot tell them
    // from a key; the decoded length has to be checked.
    EXPECT_FALSE(CatalogKeys::publicKey(CatalogKeys::encodeBase64(raw.substr(0, 31))));
    EXPECT_FALSE(CatalogKeys::publicKey(CatalogKeys::encodeBase64(raw + "x")));
    EXPECT_FALSE(CatalogKeys::publicKey(""));
    std::string outside = text;
    outside[5] = '*';
    EXPECT_FALSE(CatalogKeys::publicKey(outside));
    EXPECT_FALSE(CatalogKeys::publicKey(text.substr(0, 43)));
}

TEST(CatalogKeys, BuiltInKeyringOfAKeylessBuild) {
    const CatalogKeyring keyring = CatalogKeys::builtIn();
    ASSERT_EQ(keyring.production.size(), 2u);
    EXPECT_FALSE(keyring.test);
    // This build carries no keys (the CMake cache variables are empty).
    EXPECT_FALSE(keyring.production[0]);
    EXPECT_FALSE(keyring.production[1]);
    EXPECT_FALSE(CatalogKeys::productionReady());
    EXPECT_EQ(CatalogKeys::publicKeysBase64(), (std::vector<std::string>{"", ""}));
}

TEST(CatalogKeys, PublicKeysBase64ListsAbsentEntriesAsEmpty) {
    const test::SigningKey key;
    CatalogKeyring keyring;
    keyring.production = {key.publicKey(), std::nullopt};
    // The test key is in the keyring but not in the result, which lists production entries only.
    keyring.test = test::SigningKey().publicKey();
    const auto texts = CatalogKeys::publicKeysBase64(keyring);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], CatalogKeys::encodeBase64(key.rawPublic()));
    EXPECT_EQ(texts[1], "");
}

TEST(Signer, Names) {
    using Signer = VerifiedCatalog::Signer;
    EXPECT_EQ(Signer::production(0).name(), "primary");
    EXPECT_EQ(Signer::production(1).name(), "backup");
    EXPECT_EQ(Signer::production(2).name(), "key2");
    EXPECT_EQ(Signer::production(17).name(), "key17");
    EXPECT_EQ(Signer::test().name(), "test");
    EXPECT_EQ(Signer::production(1), Signer::production(1));
    EXPECT_NE(Signer::production(1), Signer::production(2));
    EXPECT_NE(Signer::production(0), Signer::test());
}

// The floor bars production keys at lower positions and leaves the test key alone, even at 1000. A
// signature that is not 64 bytes long matches nothing.
TEST(Signer, SearchFromTheFloorUp) {
    using Signer = VerifiedCatalog::Signer;
    const test::Keys keys;
    const std::string body = "{\"any\": \"bytes\"}";
    CatalogKeyring three = keys.keyring();
    three.production.push_back(keys.third.publicKey());
    CatalogKeyring withTest = keys.keyring(true);
    // An absent entry still takes up its position, so the backup key stays number 1 and is
    // reported as such.
    CatalogKeyring withHole;
    withHole.production = {std::nullopt, keys.backup.publicKey()};

    struct Case {
        const char* what;
        std::string signature;
        const CatalogKeyring* keyring;
        std::int64_t floor;
        std::optional<Signer> expected;
    };
    const std::string byPrimary = keys.primary.sign(body);
    const std::string byBackup = keys.backup.sign(body);
    const CatalogKeyring two = keys.keyring();
    const Case cases[] = {
        {"primary, floor 0", byPrimary, &two, 0, Signer::production(0)},
        {"backup, floor 0: key 0 refuses, key 1 accepts", byBackup, &two, 0, Signer::production(1)},
        {"primary under floor 1", byPrimary, &two, 1, std::nullopt},
        {"backup under floor 1", byBackup, &two, 1, Signer::production(1)},
        {"negative floor counts as 0", byPrimary, &two, -5, Signer::production(0)},
        {"floor beyond the keys", byBackup, &two, 2, std::nullopt},
        {"third key", keys.third.sign(body), &three, 0, Signer::production(2)},
        {"test key with a test keyring", keys.testKey.sign(body), &withTest, 0, Signer::test()},
        {"test key after every production key is revoked", keys.testKey.sign(body), &withTest, 1000, Signer::test()},
        {"test key without one in the keyring", keys.testKey.sign(body), &two, 0, std::nullopt},
        {"absent entry is skipped", byBackup, &withHole, 0, Signer::production(1)},
        {"63 bytes", byPrimary.substr(0, 63), &two, 0, std::nullopt},
        {"65 bytes", byPrimary + "x", &two, 0, std::nullopt},
        {"empty", "", &two, 0, std::nullopt},
        {"another body's signature", keys.primary.sign(body + " "), &two, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CatalogTrust::signer(body, c.signature, *c.keyring, c.floor), c.expected);
    }
    EXPECT_FALSE(CatalogTrust::signer(body, keys.testKey.sign(body), CatalogKeys::builtIn(), 0));
}

TEST(Signer, OneFlippedBitIsRefused) {
    const test::Keys keys;
    std::string body = "catalogue bytes";
    const std::string signature = keys.primary.sign(body);
    // The letter a, 0x61, becomes 0x60; the length stays the same, so only the content can cause
    // the refusal.
    body[3] ^= 0x01;
    EXPECT_FALSE(CatalogTrust::signer(body, signature, keys.keyring(), 0));
}

}  // namespace

/*
 * Turns base64 key texts into Ed25519 public keys, checks signatures with them through OpenSSL,
 * and writes keys back as base64. A key text passes through decodeBase64 and publicKey to
 * Ed25519PublicKey::fromRaw; a text that fails on the way gives an empty optional, not an
 * exception. builtIn gathers the results in a keyring whose positions are the key numbers that
 * Signer::name turns into words.
 */
#include "catalog/CatalogKeys.h"

#include <openssl/evp.h>

#include <array>

#include "catalog/CatalogTrust.h"
#include "core/BuildSettings.h"
#include "platform/Handle.h"

Ed25519PublicKey::Ed25519PublicKey(std::shared_ptr<EVP_PKEY> key, std::string raw)
    : key_(std::move(key)), raw_(std::move(raw)) {}

std::optional<Ed25519PublicKey> Ed25519PublicKey::fromRaw(std::string_view raw) {
    if (raw.size() != 32) return std::nullopt;
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
    if (!key) return std::nullopt;
    // The shared pointer frees the OpenSSL key with its last owner, so copies of this object share
    // one key. The raw bytes are kept beside it for comparing and printing keys.
    return Ed25519PublicKey(std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free), std::string(raw));
}

bool Ed25519PublicKey::verify(std::string_view message, std::string_view signature) const {
    if (signature.size() != 64 || !key_) return false;
    const Handle<EVP_MD_CTX, EVP_MD_CTX_free> context(EVP_MD_CTX_new());
    if (!context) return false;
    // Ed25519 hashes inside the signature scheme, so OpenSSL wants a null digest and the one-shot
    // verify call. Both calls can return 0 or a negative number on failure, hence the comparison
    // with 1 and not a plain truth test.
    return EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key_.get()) == 1 &&
           EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::string VerifiedCatalog::Signer::name() const {
    if (kind == Kind::test) return "test";
    if (keyNumber == 0) return "primary";
    if (keyNumber == 1) return "backup";
    return "key" + std::to_string(keyNumber);
}

namespace CatalogKeys {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

// Example: "TWE=" has three data characters (19, 22, 4), which is 18 bits: the bytes "Ma" and two
// zero bits left over. "TWF=" leaves the bits 01 and is refused. An empty text gives an empty
// string, not a failure.
std::optional<std::string> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    const std::size_t dataLength = text.size() - padding;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < dataLength; ++i) {
        const int value = sextet(text[i]);
        if (value < 0) return std::nullopt;  // also "=" anywhere but at the end
        // Old bits may fall off the top of the buffer, as at most 12 are still pending after this
        // step.
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>((buffer >> bits) & 0xff));
        }
    }
    // The leftover bits of the last group must be zero (one canonical text
    // per byte string).
    if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
    return bytes;
}

std::string encodeBase64(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts to unsigned bytes stop a char of 0x80 or more from being sign-extended over
        // its neighbours in the group.
        const std::uint32_t group = (static_cast<std::uint8_t>(bytes[i]) << 16) |
                                    (static_cast<std::uint8_t>(bytes[i + 1]) << 8) |
                                    static_cast<std::uint8_t>(bytes[i + 2]);
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += alphabet[(group >> 6) & 63];
        text += alphabet[group & 63];
    }
    const std::size_t left = bytes.size() - i;
    if (left == 1) {
        const std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += "==";
    } else if (left == 2) {
        const std::uint32_t group =
            (static_cast<std::uint8_t>(bytes[i]) << 16) | (static_cast<std::uint8_t>(bytes[i + 1]) << 8);
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += alphabet[(group >> 6) & 63];
        text += '=';
    }
    return text;
}

std::optional<Ed25519PublicKey> publicKey(std::string_view base64) {
    const auto raw = decodeBase64(base64);
    if (!raw || raw->size() != 32) return std::nullopt;
    return Ed25519PublicKey::fromRaw(*raw);
}

CatalogKeyring builtIn() {
    CatalogKeyring keyring;
    // An undecodable text is stored as an empty entry and not skipped, because the backup key must
    // stay at index 1.
    keyring.production.push_back(publicKey(BuildSettings::catalogKeyPrimary));
    keyring.production.push_back(publicKey(BuildSettings::catalogKeyBackup));
    return keyring;
}

bool productionReady() {
    const CatalogKeyring keyring = builtIn();
    // The size and presence tests must come first, since the comparison dereferences both entries.
    return keyring.production.size() == 2 && keyring.production[0] && keyring.production[1] &&
           keyring.production[0]->raw() != keyring.production[1]->raw();
}

std::vector<std::string> publicKeysBase64(const CatalogKeyring& keyring) {
    std::vector<std::string> texts;
    for (const auto& key : keyring.production) texts.push_back(key ? encodeBase64(key->raw()) : std::string());
    return texts;
}

std::vector<std::string> publicKeysBase64() { return publicKeysBase64(builtIn()); }

}  // namespace CatalogKeys

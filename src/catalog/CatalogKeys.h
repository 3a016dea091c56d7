#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;

// An Ed25519 public key made from its 32-byte raw form. Immutable value,
// cheap to copy; safe to use from any thread.
class Ed25519PublicKey {
public:
    // Nothing unless `raw` is exactly 32 bytes that the cryptography library
    // takes as a raw Ed25519 public key.
    static std::optional<Ed25519PublicKey> fromRaw(std::string_view raw);

    // The 32 raw bytes.
    const std::string& raw() const { return raw_; }

    // Standard Ed25519 verification of `signature` over the exact message
    // bytes (no pre-hashing, no context).
    bool verify(std::string_view message, std::string_view signature) const;

private:
    Ed25519PublicKey(std::shared_ptr<EVP_PKEY> key, std::string raw);
    std::shared_ptr<EVP_PKEY> key_;
    std::string raw_;
};

// The catalogue-signing keys: production keys by key number (0 "primary",
// 1 "backup"; an absent entry is a key text that did not decode and is never
// tried) and an optional test key, which the built-in keyring never has.
struct CatalogKeyring {
    std::vector<std::optional<Ed25519PublicKey>> production;
    std::optional<Ed25519PublicKey> test;
};

namespace CatalogKeys {

// The built-in keyring: the two production keys of the build settings
// (absent where a text does not decode) and no test key. Made on each call.
CatalogKeyring builtIn();

// The key written as standard base64 (padding required, nothing outside the
// alphabet); only a text that decodes to exactly 32 bytes gives a key.
std::optional<Ed25519PublicKey> publicKey(std::string_view base64);

// True when the built-in keyring has two present production keys that
// differ.
bool productionReady();

// One text per production entry, in order: the base64 text of the key's raw
// bytes, or "" for an absent entry. The test key is not listed.
std::vector<std::string> publicKeysBase64(const CatalogKeyring& keyring);
std::vector<std::string> publicKeysBase64();

// Strict standard base64 with padding: the length must be a multiple of 4,
// "=" may only end the text (at most two), the unused bits of the last
// character must be zero and nothing else (no white space) is allowed.
std::optional<std::string> decodeBase64(std::string_view text);
std::string encodeBase64(std::string_view bytes);

}  // namespace CatalogKeys

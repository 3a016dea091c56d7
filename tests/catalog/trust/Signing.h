/*
 * Lets a test act as the publisher of a catalogue: it makes key pairs that sign, keyrings with
 * their public halves, and a body that fits a fixed date. A test builds the body with goodRoot and
 * bodyOf, signs that text, and hands both to the code under test along with a keyring.
 */
#pragma once

// Ed25519 key pairs made at run time, for signing test catalogues. Nothing
// here is ever part of the program.

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "catalog/CatalogKeys.h"
#include "catalog/CatalogTypes.h"

namespace test {

// Copies share one key through the shared_ptr, so they produce signatures for the same public key.
class SigningKey {
public:
    SigningKey() {
        EVP_PKEY* key = nullptr;
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        if (!context || EVP_PKEY_keygen_init(context) != 1 || EVP_PKEY_keygen(context, &key) != 1)
            throw std::runtime_error("Ed25519 key generation failed");
        EVP_PKEY_CTX_free(context);
        // OpenSSL keys must be released with EVP_PKEY_free, so it is passed as the deleter.
        key_.reset(key, EVP_PKEY_free);
    }

    std::string sign(const std::string& message) const {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        unsigned char signature[64];
        std::size_t length = sizeof signature;
        // Ed25519 takes no separate digest, hence the null digest and the one-shot EVP_DigestSign
        // in place of update and final calls.
        const bool ok = EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_.get()) == 1 &&
                        EVP_DigestSign(context, signature, &length,
                                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
        // Freed before the check, so that a failed signing does not leak the context.
        EVP_MD_CTX_free(context);
        if (!ok || length != 64) throw std::runtime_error("Ed25519 signing failed");
        return std::string(reinterpret_cast<const char*>(signature), length);
    }

    std::string rawPublic() const {
        unsigned char raw[32];
        std::size_t length = sizeof raw;
        if (EVP_PKEY_get_raw_public_key(key_.get(), raw, &length) != 1 || length != 32)
            throw std::runtime_error("no raw public key");
        return std::string(reinterpret_cast<const char*>(raw), length);
    }

    Ed25519PublicKey publicKey() const { return *Ed25519PublicKey::fromRaw(rawPublic()); }

private:
    std::shared_ptr<EVP_PKEY> key_;
};

// Three production keys and a test key; keyrings made from them.
struct Keys {
    // A new Keys object generates four new pairs, so signatures and keyring must come from the
    // same object to match.
    SigningKey primary, backup, third, testKey;

    CatalogKeyring keyring(bool withTest = false) const {
        CatalogKeyring ring;
        // The position is the number of the key: primary 0, backup 1. The third key is left out; a
        // test that needs it appends it as 2.
        ring.production = {primary.publicKey(), backup.publicKey()};
        if (withTest) ring.test = testKey.publicKey();
        return ring;
    }
};

// A fixed "now" for every verification: 2027-01-01T00:00:00Z.
inline CatalogDate testNow() {
    using namespace std::chrono;
    return sys_days(year(2027) / January / 1);
}

// A catalogue body that passes every check at testNow().
inline nlohmann::json goodRoot(std::int64_t serial = 5) {
    // The expiry date lies 31 days after testNow().
    return {
        {"format", 1},
        {"serial", serial},
        {"expires", "2027-02-01T00:00:00Z"},
        {"generated", "2026-12-31"},
        {"kelvane", {{"min", "0.1"}, {"url", "https://kelvane.example/update"}, {"latest", "0.2.0"}}},
        {"packs", nlohmann::json::array()},
    };
}

inline std::string bodyOf(const nlohmann::json& root) { return root.dump(); }

}  // namespace test

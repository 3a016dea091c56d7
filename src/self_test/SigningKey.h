#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "catalog/CatalogKeys.h"

typedef struct evp_pkey_st EVP_PKEY;

// A new Ed25519 private key, made in memory and never stored. The self-test
// signs its catalogue bodies with such keys; nothing else in the program
// holds a private key. Value type (copies share the one key).
class SigningKey {
public:
    // A fresh key from the system's random source. Throws std::runtime_error
    // when the cryptography library cannot make one.
    static SigningKey generate();

    // The 64-byte Ed25519 signature of the exact bytes; empty when signing
    // fails.
    std::string sign(std::string_view message) const;

    // The matching public key (its 32 raw bytes, as the program reads keys).
    const Ed25519PublicKey& publicKey() const { return public_; }

private:
    SigningKey(std::shared_ptr<EVP_PKEY> key, Ed25519PublicKey publicKey);
    std::shared_ptr<EVP_PKEY> key_;
    Ed25519PublicKey public_;
};

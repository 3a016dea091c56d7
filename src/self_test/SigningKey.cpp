/*
 * Makes an Ed25519 key pair with OpenSSL and signs bytes with it. generate() creates the private
 * key, reads the public half back out of it and only then builds the object, so a half-made key is
 * never returned. sign() uses the shared private key with a new context for each call.
 */
#include "self_test/SigningKey.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "platform/Handle.h"

SigningKey::SigningKey(std::shared_ptr<EVP_PKEY> key, Ed25519PublicKey publicKey)
    : key_(std::move(key)), public_(std::move(publicKey)) {}

SigningKey SigningKey::generate() {
    const Handle<EVP_PKEY_CTX, EVP_PKEY_CTX_free> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY* made = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &made) != 1)
        throw std::runtime_error("Ed25519 key generation failed");
    // Takes ownership at once, so the key is freed when one of the later steps throws.
    std::shared_ptr<EVP_PKEY> key(made, EVP_PKEY_free);

    unsigned char raw[32];
    std::size_t length = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key.get(), raw, &length) != 1 || length != sizeof raw)
        throw std::runtime_error("Ed25519 public key unavailable");
    auto publicKey = Ed25519PublicKey::fromRaw(std::string_view(reinterpret_cast<const char*>(raw), length));
    if (!publicKey) throw std::runtime_error("Ed25519 public key unreadable");
    return SigningKey(std::move(key), std::move(*publicKey));
}

std::string SigningKey::sign(std::string_view message) const {
    const Handle<EVP_MD_CTX, EVP_MD_CTX_free> context(EVP_MD_CTX_new());
    unsigned char signature[64];
    std::size_t length = sizeof signature;
    // The digest argument is null because Ed25519 does its own hashing and signs the whole message
    // in one call.
    const bool ok =
        context && EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) == 1 &&
        EVP_DigestSign(context.get(), signature, &length, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) == 1 &&
        length == sizeof signature;
    if (!ok) return {};
    return std::string(reinterpret_cast<const char*>(signature), length);
}

/* Makes the interoperability fixture of the self-test with libgcrypt, an
 * Ed25519 implementation independent of the one Kelvane verifies with: a
 * new key pair, the signature of the body given as the first argument, and
 * the body's SHA-256. Prints the public key and the signature in standard
 * base64 and the digest in lower-case hex, one per line. The private key
 * lives in this process only. */
#include <gcrypt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void fail(const char *what) {
    fprintf(stderr, "make-fixture: %s\n", what);
    exit(1);
}

static void base64(const unsigned char *bytes, size_t n) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < n; i += 3) {
        unsigned v = (unsigned)bytes[i] << 16;
        if (i + 1 < n) v |= (unsigned)bytes[i + 1] << 8;
        if (i + 2 < n) v |= bytes[i + 2];
        putchar(alphabet[(v >> 18) & 63]);
        putchar(alphabet[(v >> 12) & 63]);
        putchar(i + 1 < n ? alphabet[(v >> 6) & 63] : '=');
        putchar(i + 2 < n ? alphabet[v & 63] : '=');
    }
    putchar('\n');
}

/* The bytes of one named element of an S-expression, exactly `want` long. */
static void element(gcry_sexp_t from, const char *name, unsigned char *out, size_t want) {
    gcry_sexp_t item = gcry_sexp_find_token(from, name, 0);
    if (!item) fail(name);
    size_t n = 0;
    void *bytes = gcry_sexp_nth_buffer(item, 1, &n);
    if (!bytes) fail(name);
    if (n > want) fail("element too long");
    memset(out, 0, want);
    memcpy(out + (want - n), bytes, n); /* never shorter in practice */
    if (n != want) fail("element shorter than expected");
    gcry_free(bytes);
    gcry_sexp_release(item);
}

int main(int argc, char **argv) {
    if (argc != 2) fail("usage: make-fixture <body>");
    const char *body = argv[1];
    if (!gcry_check_version("1.8.0")) fail("libgcrypt too old");
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);

    gcry_sexp_t parameters, pair, data, signature;
    if (gcry_sexp_build(&parameters, NULL, "(genkey (ecc (curve Ed25519) (flags eddsa)))")) fail("parameters");
    if (gcry_pk_genkey(&pair, parameters)) fail("key generation");
    gcry_sexp_t secret = gcry_sexp_find_token(pair, "private-key", 0);
    gcry_sexp_t public = gcry_sexp_find_token(pair, "public-key", 0);
    if (!secret || !public) fail("key pair");

    if (gcry_sexp_build(&data, NULL, "(data (flags eddsa) (hash-algo sha512) (value %b))", (int)strlen(body), body))
        fail("data");
    if (gcry_pk_sign(&signature, data, secret)) fail("signing");
    if (gcry_pk_verify(signature, data, public)) fail("own verification");

    unsigned char q[32], r[32], s[32], sig[64], digest[32];
    element(public, "q", q, 32);
    element(signature, "r", r, 32);
    element(signature, "s", s, 32);
    memcpy(sig, r, 32);
    memcpy(sig + 32, s, 32);
    gcry_md_hash_buffer(GCRY_MD_SHA256, digest, body, strlen(body));

    base64(q, 32);
    base64(sig, 64);
    for (int i = 0; i < 32; ++i) printf("%02x", digest[i]);
    putchar('\n');
    return 0;
}

// The build's one set of test keys (made by tests/support at build time and
// handed to each test binary that asks for it), by file name: "rsa1024",
// "rsa2048", "ec" (P-256), "p384" ..., and the one reader of a PEM key file
// into the TLS library's key.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <string>

inline std::string test_key(const std::string &name)
{
    return std::string(NEXAL_TEST_KEY_DIR) + "/" + name + ".pem";
}

struct PkeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// The private key of a PEM file (a test key or a file a test wrote); null
// when the file cannot be read or holds no key.
inline PkeyPtr read_key(const std::string &path)
{
    BIO *bio = BIO_new_file(path.c_str(), "r");
    EVP_PKEY *key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    return PkeyPtr(key);
}

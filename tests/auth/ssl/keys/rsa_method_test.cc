// The RSA key whose private operations run through a key object: what it
// signs and decrypts, the reference it holds, and a handshake signed
// through it.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "auth/ssl/keys/hvxssl_rsa_method.h"

#include <gtest/gtest.h>

#include <openssl/rsa.h>

#include <vector>

#include "auth/ssl/ctx/hvxssl.h"
#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssl/keys/ssl_keys_test_support.h"
#include "auth/ssl/ssl_test_support.h"

namespace {

using Buf = std::vector<unsigned char>;

// A software RSA key that records when it is destroyed.
class WatchedKey : public hvSRSA_imp {
public:
    WatchedKey(EVP_PKEY *key, bool *gone) : hvSRSA_imp(key), gone_(gone) {}
    ~WatchedKey() override { *gone_ = true; }

private:
    bool *gone_;
};

PkeyPtr adapter_of(fwPubKey *key)
{
    return PkeyPtr(fw_newPkRSA(key));
}

// A signature of the SHA-256 digest of the text with PKCS#1 v1.5 padding.
Buf sign(EVP_PKEY *pkey, const std::string &text)
{
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    size_t len = 0;
    Buf sig;
    if (EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, pkey) == 1 &&
        EVP_DigestSign(md, nullptr, &len, reinterpret_cast<const unsigned char *>(text.data()),
                       text.size()) == 1) {
        sig.resize(len);
        if (EVP_DigestSign(md, sig.data(), &len, reinterpret_cast<const unsigned char *>(text.data()),
                           text.size()) == 1)
            sig.resize(len);
        else
            sig.clear();
    }
    EVP_MD_CTX_free(md);
    return sig;
}

bool verifies(EVP_PKEY *pkey, const std::string &text, const Buf &sig)
{
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    bool ok = EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, pkey) == 1 &&
              EVP_DigestVerify(md, sig.data(), sig.size(),
                               reinterpret_cast<const unsigned char *>(text.data()), text.size()) == 1;
    EVP_MD_CTX_free(md);
    return ok;
}

TEST(RsaMethod, SignsThroughTheKeyWithTheModulusLength)
{
    for (const char *name : {"rsa1024", "rsa2048"}) {
        SCOPED_TRACE(name);
        PkiPtr<fwPubKey> key = rsa_key(name);
        PkeyPtr adapter = adapter_of(key.get());
        ASSERT_TRUE(adapter);
        EXPECT_STREQ(RSA_meth_get0_name(RSA_get_method(EVP_PKEY_get0_RSA(adapter.get()))),
                     "PKCS#1 RSA fwPubKey");
        Buf sig = sign(adapter.get(), "signed through the key object");
        EXPECT_EQ(static_cast<int>(sig.size()), key->GetLen(FW_PK_LEN_MODULUS));
        PkeyPtr plain = read_key(test_key(name));
        EXPECT_TRUE(verifies(plain.get(), "signed through the key object", sig));

        // The raw operations, as the TLS library calls them.
        RSA *rsa = const_cast<RSA *>(EVP_PKEY_get0_RSA(adapter.get()));
        int n = RSA_size(rsa);
        const Buf secret = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        Buf block(static_cast<size_t>(n)), back(static_cast<size_t>(n));
        ASSERT_EQ(RSA_public_encrypt(10, secret.data(), block.data(), rsa, RSA_PKCS1_PADDING), n);
        ASSERT_EQ(RSA_private_decrypt(n, block.data(), back.data(), rsa, RSA_PKCS1_PADDING), 10);
        EXPECT_EQ(Buf(back.begin(), back.begin() + 10), secret);
        ASSERT_EQ(RSA_private_encrypt(10, secret.data(), block.data(), rsa, RSA_PKCS1_PADDING), n);
        ASSERT_EQ(RSA_public_decrypt(n, block.data(), back.data(), rsa, RSA_PKCS1_PADDING), 10);
        EXPECT_EQ(Buf(back.begin(), back.begin() + 10), secret);
    }
}

// The key objects pad PKCS#1 v1.5 themselves: any other padding would give
// a wrong block, so it is refused.
TEST(RsaMethod, RefusesOtherPaddings)
{
    PkiPtr<fwPubKey> key = rsa_key("rsa1024");
    PkeyPtr adapter = adapter_of(key.get());
    RSA *rsa = const_cast<RSA *>(EVP_PKEY_get0_RSA(adapter.get()));
    Buf in(128, 0x01), out(128);
    for (int padding : {RSA_NO_PADDING, RSA_PKCS1_OAEP_PADDING}) {
        SCOPED_TRACE(padding);
        EXPECT_EQ(RSA_private_encrypt(128, in.data(), out.data(), rsa, padding), -1);
        EXPECT_EQ(RSA_private_decrypt(128, in.data(), out.data(), rsa, padding), -1);
        EXPECT_EQ(RSA_public_encrypt(20, in.data(), out.data(), rsa, padding), -1);
    }
}

TEST(RsaMethod, KeysWithoutAnRsaKeyGiveNone)
{
    EXPECT_EQ(fw_newPkRSA(nullptr), nullptr);
    PkiPtr<fwPubKey> public_only(new hvSRSA(FW_PK_FORMAT_PUBLIC_DER, nullptr, 0));
    EXPECT_EQ(fw_newPkRSA(public_only.get()), nullptr);
}

// Freeing the TLS library's key drops exactly the reference it took: the
// key object lives on for its holder and goes with the holder's release.
TEST(RsaMethod, FreeingDropsOneReference)
{
    bool gone = false;
    fwPKobjPtr<fwPubKey> key(new fwPubKey(new WatchedKey(read_key(test_key("rsa1024")).release(), &gone)));
    PkeyPtr adapter = adapter_of(key.get());
    ASSERT_TRUE(adapter);
    PkeyPtr second = adapter_of(key.get());
    adapter.reset();
    second.reset();
    EXPECT_FALSE(gone);
    unsigned char digest[20] = {7}, sig[128];
    EXPECT_EQ(key->Sign(FW_PKOP_RAW, FW_MD_SHA1, digest, sizeof digest, sig, sizeof sig), 128);
    key.reset();
    EXPECT_TRUE(gone);
}

// A server whose key signs through the key object completes handshakes
// that sign with PKCS#1 v1.5: the ephemeral-key suites with RSA and SHA
// signatures, and TLS 1.0's MD5 and SHA-1 pair.
TEST(RsaMethod, ServerSignsHandshakes)
{
    struct Case {
        int version;
        const char *suite, *sigalgs;
    } cases[] = {
        {TLS1_2_VERSION, "ECDHE-RSA-AES128-GCM-SHA256", "RSA+SHA256"},
        {TLS1_2_VERSION, "ECDHE-RSA-AES256-SHA384", "RSA+SHA384:RSA+SHA1"},
        {TLS1_VERSION, "ECDHE-RSA-AES128-SHA", nullptr},
    };
    PkiPtr<fwPubKey> key = rsa_key("rsa1024");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.suite);
        ParamsPtr client(hvxSSLparams_New(0x10)), server(hvxSSLparams_New(0x10));
        ASSERT_TRUE(client && server);
        X509 *cert = self_signed("rsa1024", "/CN=method.example.test");
        PkeyPtr adapter = adapter_of(key.get());
        ASSERT_EQ(SSL_CTX_use_certificate(server->ctx.get(), cert), 1);
        ASSERT_EQ(SSL_CTX_use_PrivateKey(server->ctx.get(), adapter.get()), 1);
        X509_free(cert);
        for (SSL_CTX *ctx : {client->ctx.get(), server->ctx.get()}) {
            ASSERT_EQ(SSL_CTX_set_cipher_list(ctx, c.suite), 1);
            SSL_CTX_set_min_proto_version(ctx, c.version);
            SSL_CTX_set_max_proto_version(ctx, c.version);
            SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
        }
        if (c.sigalgs) {
            ASSERT_EQ(SSL_CTX_set1_sigalgs_list(server->ctx.get(), c.sigalgs), 1);
        }
        SslPair pair(client->ctx.get(), server->ctx.get());
        ASSERT_TRUE(pair.handshake());
        EXPECT_STREQ(SSL_get_cipher_name(pair.client.get()), c.suite);
    }
}

} // namespace

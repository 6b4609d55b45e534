// Two TLS ends in one process over a buffer pair, a certificate for the
// server made by the openssl tool from the build's test keys, and owners
// that free what the TLS library hands out.
#pragma once

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <memory>
#include <string>

#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssl/dh/internal/hvxssl_dh_provider.h"
#include "auth/ssl/session/hvxssl_session.h"
#include "cert/tool_certs.h"
#include "support/test_keys.h"

struct ParamsFree {
    void operator()(_hvxSSLparams *p) const { hvxSSLparams_Free(p); }
};
using ParamsPtr = std::unique_ptr<_hvxSSLparams, ParamsFree>;

struct SslFree {
    void operator()(SSL *s) const { SSL_free(s); }
};
using SslPtr = std::unique_ptr<SSL, SslFree>;

struct SessionFree {
    void operator()(SSL_SESSION *s) const { SSL_SESSION_free(s); }
};
using SessionPtr = std::unique_ptr<SSL_SESSION, SessionFree>;

struct RecordFree {
    void operator()(hvxSSLsession *r) const { hvxSSLsession_Free(r); }
};
using RecordPtr = std::unique_ptr<hvxSSLsession, RecordFree>;

struct BnFree {
    void operator()(BIGNUM *bn) const { BN_free(bn); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;

// The key's number of the given parameter name (its prime, public or
// private value ...); null when the key is null or has no such number.
inline BnPtr key_number(const EVP_PKEY *key, const char *name)
{
    BIGNUM *bn = nullptr;
    if (!key || EVP_PKEY_get_bn_param(key, name, &bn) != 1)
        return nullptr;
    return BnPtr(bn);
}

// A self-signed certificate of a test key (by file name), for the caller
// to free; null when the tool could not make it.
inline X509 *self_signed(const std::string &key, const std::string &subject)
{
    ToolCerts tool;
    return x509_of(tool.self_signed(test_key(key), subject)).release();
}

// Gives the server context a certificate and its key.
inline void use_certificate(SSL_CTX *ctx, const std::string &key, const std::string &subject)
{
    X509 *cert = self_signed(key, subject);
    PkeyPtr pkey = read_key(test_key(key));
    ASSERT_TRUE(cert && pkey);
    ASSERT_EQ(SSL_CTX_use_certificate(ctx, cert), 1);
    ASSERT_EQ(SSL_CTX_use_PrivateKey(ctx, pkey.get()), 1);
    X509_free(cert);
}

// A client and a server end joined by a buffer pair.
struct SslPair {
    SslPtr client, server;

    SslPair(SSL_CTX *client_ctx, SSL_CTX *server_ctx)
        : client(SSL_new(client_ctx)), server(SSL_new(server_ctx))
    {
        BIO *a = nullptr, *b = nullptr;
        BIO_new_bio_pair(&a, 0, &b, 0);
        SSL_set_bio(client.get(), a, a);
        SSL_set_bio(server.get(), b, b);
        SSL_set_connect_state(client.get());
        SSL_set_accept_state(server.get());
    }

    // Runs both ends until both finished the handshake; false when either
    // fails or they stop moving.
    bool handshake()
    {
        for (int round = 0; round < 50; ++round) {
            int c = SSL_do_handshake(client.get());
            int s = SSL_do_handshake(server.get());
            if (c == 1 && s == 1)
                return true;
            if ((c != 1 && SSL_get_error(client.get(), c) != SSL_ERROR_WANT_READ) ||
                (s != 1 && SSL_get_error(server.get(), s) != SSL_ERROR_WANT_READ))
                return false;
        }
        return false;
    }
};

// While it lives, the layer acts as when its long-term DH provider could
// not be loaded.
struct WithoutDhProvider {
    WithoutDhProvider() { hvxssl__dh_provider_hide(true); }
    ~WithoutDhProvider() { hvxssl__dh_provider_hide(false); }
    WithoutDhProvider(const WithoutDhProvider &) = delete;
    WithoutDhProvider &operator=(const WithoutDhProvider &) = delete;
};

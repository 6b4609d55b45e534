// The peer DH value kept in the TLS session after a DHE key exchange, and
// the DH helpers.
#include "auth/ssl/dh/hvxssl_peer_dh.h"

#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <vector>

#include "auth/ssl/ctx/hvxssl.h"
#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssl/ctx/internal/hvxssl_internal.h"
#include "auth/ssl/session/hvxssl_session.h"
#include "auth/ssl/ssl_test_support.h"

namespace {

// The handshake messages one end sent and received, by type.
struct Messages {
    // Each array is indexed by the handshake type byte, so 256 slots cover every type. A slot
    // holds the last message of its type, including its 4-byte header.
    std::vector<unsigned char> sent[256], received[256];
};

// Records each handshake message, then lets the layer's callback see it.
void record_message(int write_p, int version, int content_type, const void *buf, size_t len, SSL *ssl,
                    void *arg)
{
    const auto *msg = static_cast<const unsigned char *>(buf);
    // The 4 bytes are the type byte plus the 3-byte length. Shorter records and non-handshake
    // records are not recorded.
    if (content_type == SSL3_RT_HANDSHAKE && len >= 4) {
        auto *seen = static_cast<Messages *>(arg);
        (write_p ? seen->sent : seen->received)[msg[0]].assign(msg, msg + len);
    }
    // The layer's callback is called for every record, recorded or not. Without this call the
    // layer would keep no peer value at all.
    hvxssl__peer_dh_msg_cb(write_p, version, content_type, buf, len, ssl, arg);
}

// The n-th 2-byte-length-prefixed number of a handshake message body.
BnPtr nth_number(const std::vector<unsigned char> &msg, int n)
{
    // Parsing starts after the 4-byte handshake header. Each number is a 2-byte big-endian length
    // followed by that many bytes. For example, 0x01 0x00 at offset 4 gives 256 bytes, and the
    // next number starts at 4+2+256=262.
    size_t at = 4;
    for (int i = 0;; ++i) {
        if (at + 2 > msg.size())
            return nullptr;
        size_t len = size_t{msg[at]} << 8 | msg[at + 1];
        // Null is returned as soon as a length runs past the message end. A short or truncated
        // message therefore yields no number, never a partial one.
        if (at + 2 + len > msg.size())
            return nullptr;
        if (i == n)
            return BnPtr(BN_bin2bn(&msg[at + 2], static_cast<int>(len), nullptr));
        at += 2 + len;
    }
}

BnPtr peer_public(const SSL *ssl)
{
    // The first call, with a null buffer, returns only the size. Here 0 means nothing is kept, and
    // a negative value is an error code such as HVXSSL_NO_SSL.
    int len = hvxssl__peer_dh_public(ssl, nullptr);
    if (len <= 0)
        return nullptr;
    std::vector<unsigned char> out(static_cast<size_t>(len));
    EXPECT_EQ(hvxssl__peer_dh_public(ssl, out.data()), len);
    return BnPtr(BN_bin2bn(out.data(), len, nullptr));
}

// Both ends get prefs 0 and the same cipher row and flags. Automatic DH lets the server pick the
// group itself. A certificate is added only for rows whose suites need one.
struct Ends {
    ParamsPtr client{hvxSSLparams_New(0)}, server{hvxSSLparams_New(0)};

    Ends(const char *row, int flags, const char *cert_key = nullptr)
    {
        if (cert_key)
            use_certificate(server->ctx.get(), cert_key, "/CN=dh.example.test");
        SSL_CTX_set_dh_auto(server->ctx.get(), 1);
        EXPECT_EQ(hvxSSLparams_SetCipherSuite(client.get(), row, row, flags), 0);
        EXPECT_EQ(hvxSSLparams_SetCipherSuite(server.get(), row, row, flags), 0);
    }
};

TEST(SslPeerDh, EachSideKeepsTheOthersPublicValue)
{
    Ends ends("strong", HVXSSL_CIPHERS_ADH);
    SslPair pair(ends.client->ctx.get(), ends.server->ctx.get());
    Messages client_seen, server_seen;
    SSL_set_msg_callback(pair.client.get(), record_message);
    SSL_set_msg_callback_arg(pair.client.get(), &client_seen);
    SSL_set_msg_callback(pair.server.get(), record_message);
    SSL_set_msg_callback_arg(pair.server.get(), &server_seen);
    ASSERT_TRUE(pair.handshake());
    // This check ensures the recorded messages really carry DH numbers before nth_number parses
    // them.
    ASSERT_EQ(SSL_CIPHER_get_kx_nid(SSL_get_current_cipher(pair.client.get())), NID_kx_dhe);

    // ServerKeyExchange: prime, generator, server value; ClientKeyExchange:
    // the client value, padded to the prime's length.
    const auto &ske = client_seen.received[SSL3_MT_SERVER_KEY_EXCHANGE];
    BnPtr prime = nth_number(ske, 0), server_value = nth_number(ske, 2);
    BnPtr client_value = nth_number(client_seen.sent[SSL3_MT_CLIENT_KEY_EXCHANGE], 0);
    ASSERT_TRUE(prime && server_value && client_value);

    BnPtr client_kept = peer_public(pair.client.get()), server_kept = peer_public(pair.server.get());
    ASSERT_TRUE(client_kept && server_kept);
    EXPECT_EQ(BN_cmp(client_kept.get(), server_value.get()), 0);
    EXPECT_EQ(BN_cmp(server_kept.get(), client_value.get()), 0);
    // The kept value is at most the prime's byte length, because it is stored without the padding
    // the wire form may carry.
    EXPECT_LE(hvxssl__peer_dh_public(pair.client.get(), nullptr), BN_num_bytes(prime.get()));
    EVP_PKEY *client_dh = SSL_get_peer_dh(pair.client.get()), *server_dh = SSL_get_peer_dh(pair.server.get());
    // Both ends keep peer keys on the same group, which is the one the ServerKeyExchange named.
    EXPECT_EQ(DH_eq_param(client_dh, server_dh), 1);
    EXPECT_EQ(BN_cmp(key_number(server_dh, OSSL_PKEY_PARAM_FFC_P).get(), prime.get()), 0);
    EXPECT_FALSE(key_number(client_dh, OSSL_PKEY_PARAM_PRIV_KEY)) << "no own private value is kept";
    EXPECT_FALSE(key_number(server_dh, OSSL_PKEY_PARAM_PRIV_KEY));

    // A session resumed from memory is the same object and still holds it;
    // a copy of a session shares it; a session read back from bytes has none.
    SessionPtr session(SSL_get1_session(pair.client.get()));
    // Giving the client the stored session makes the second handshake a resumption. The server
    // must find the session in its own cache for the reuse check to pass.
    SslPair resumed(ends.client->ctx.get(), ends.server->ctx.get());
    SSL_set_session(resumed.client.get(), session.get());
    ASSERT_TRUE(resumed.handshake());
    EXPECT_EQ(SSL_session_reused(resumed.client.get()), 1);
    EXPECT_EQ(BN_cmp(peer_public(resumed.client.get()).get(), server_value.get()), 0);
    EXPECT_EQ(BN_cmp(peer_public(resumed.server.get()).get(), client_value.get()), 0);

    SessionPtr copy(SSL_SESSION_dup(session.get()));
    // The ex-data slot of the copy holds the very same pointer, not a new key.
    EXPECT_EQ(SSL_SESSION_get_ex_data(copy.get(), hvxssl__peer_dh_index()), client_dh);

    // The record is saved once, verified against the live session, and sized with a null buffer
    // before being written. FromBuf then rebuilds a session from those bytes alone.
    hvxSSLsession *record = hvxSSLsession_Save(hvxSSLsession_New());
    ASSERT_EQ(hvxSSLsession_Verify(record, session.get()), 0);
    std::vector<unsigned char> buf(static_cast<size_t>(hvxSSLsession_ToBuf(record, nullptr)));
    ASSERT_EQ(hvxSSLsession_ToBuf(record, buf.data()), static_cast<int>(buf.size()));
    hvxSSLsession *back = hvxSSLsession_FromBuf(buf.data(), static_cast<int>(buf.size()), nullptr);
    ASSERT_TRUE(back);
    EXPECT_EQ(SSL_SESSION_get_ex_data(back->ssl_session.get(), hvxssl__peer_dh_index()), nullptr);
    hvxSSLsession_Free(back);
    hvxSSLsession_Free(record);
}

TEST(SslPeerDh, OtherKeyExchangesKeepNothing)
{
    // The RSA certificate lets a static-RSA suite and an ECDHE suite run. Neither is DHE, so the
    // message callback finds nothing to keep.
    Ends ends("strong", HVXSSL_CIPHERS_CERT, "rsa1024");
    for (const char *suite : {"AES128-SHA", "ECDHE-RSA-AES128-SHA"}) {
        // Only the client's list is narrowed, and that is enough to force the suite the server
        // agrees to.
        SSL_CTX_set_cipher_list(ends.client->ctx.get(), suite);
        SslPair pair(ends.client->ctx.get(), ends.server->ctx.get());
        ASSERT_TRUE(pair.handshake()) << suite;
        EXPECT_STREQ(SSL_get_cipher_name(pair.client.get()), suite);
        EXPECT_EQ(hvxssl__peer_dh_public(pair.client.get(), nullptr), 0) << suite;
        EXPECT_EQ(hvxssl__peer_dh_public(pair.server.get(), nullptr), 0) << suite;
    }
    // A null connection gives the HVXSSL_NO_SSL code rather than 0.
    EXPECT_EQ(hvxssl__peer_dh_public(nullptr, nullptr), HVXSSL_NO_SSL);
    EXPECT_EQ(SSL_get_peer_dh(nullptr), nullptr);
}

PkeyPtr dh_key(const char *group)
{
    // The pair is generated on a named group through the provider API. Any failed step leaves the
    // key null. The context is freed on every path.
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr);
    EVP_PKEY *key = nullptr;
    if (ctx && EVP_PKEY_keygen_init(ctx) == 1) {
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char *>(group), 0),
            OSSL_PARAM_construct_end()};
        if (EVP_PKEY_CTX_set_params(ctx, params) == 1)
            EVP_PKEY_keygen(ctx, &key);
    }
    EVP_PKEY_CTX_free(ctx);
    return PkeyPtr(key);
}

TEST(SslPeerDh, Helpers)
{
    PkeyPtr a = dh_key("ffdhe2048"), b = dh_key("ffdhe2048"), other = dh_key("ffdhe3072");
    PkeyPtr ec = read_key(test_key("ec"));
    ASSERT_TRUE(a && b && other && ec);

    // DH_dup copies the private value as well as the public one. A null key or a non-DH key gives
    // null.
    PkeyPtr copy(DH_dup(a.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(EVP_PKEY_eq(copy.get(), a.get()), 1);
    EXPECT_EQ(BN_cmp(key_number(copy.get(), OSSL_PKEY_PARAM_PRIV_KEY).get(),
                     key_number(a.get(), OSSL_PKEY_PARAM_PRIV_KEY).get()),
              0);
    EXPECT_EQ(DH_dup(nullptr), nullptr);
    EXPECT_EQ(DH_dup(ec.get()), nullptr);

    BnPtr pub = key_number(b.get(), OSSL_PKEY_PARAM_PUB_KEY);
    // This joins a's group with b's public value into a key that has no private value. It fails on
    // a null or non-DH group key and on a null value.
    PkeyPtr joined(DH_from_parm_pub(a.get(), pub.get()));
    ASSERT_TRUE(joined);
    EXPECT_EQ(BN_cmp(key_number(joined.get(), OSSL_PKEY_PARAM_PUB_KEY).get(), pub.get()), 0);
    EXPECT_FALSE(key_number(joined.get(), OSSL_PKEY_PARAM_PRIV_KEY));
    EXPECT_EQ(DH_from_parm_pub(a.get(), nullptr), nullptr);
    EXPECT_EQ(DH_from_parm_pub(nullptr, pub.get()), nullptr);
    EXPECT_EQ(DH_from_parm_pub(ec.get(), pub.get()), nullptr);

    // Two keys compare equal only when both are DH keys on the same group. For example, a and b
    // match, but an EC key with itself gives 0, and so does null.
    struct Case {
        const EVP_PKEY *x, *y;
        int eq;
    } cases[] = {
        {a.get(), b.get(), 1},  {a.get(), joined.get(), 1}, {a.get(), other.get(), 0},
        {a.get(), ec.get(), 0}, {ec.get(), ec.get(), 0},    {a.get(), nullptr, 0},
        {nullptr, nullptr, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DH_eq_param(c.x, c.y), c.eq);
}

} // namespace

// The peer DH value of a TLS session and its three helpers. The TLS library
// does not keep the peer's DH value in the session, so every context of
// the layer carries a message callback that keeps it when the key exchange
// message goes by: the client, when it sends its ClientKeyExchange, has the
// server's value as received; the server, when it receives it, takes the
// client's value from the message and the group from its own temporary key,
// which the TLS library drops once the message is processed.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/ssl.h>

#include "auth/ssl/ctx/hvxssl.h"
#include "auth/ssl/ctx/hvxssl_tls_version.h"
#include "auth/ssl/ctx/internal/hvxssl_internal.h"
#include "auth/ssl/dh/hvxssl_peer_dh.h"
#include "base/util/byte_reader.h"

namespace {

bool is_dh(const EVP_PKEY *key)
{
    return key && (EVP_PKEY_is_a(key, "DH") || EVP_PKEY_is_a(key, "DHX"));
}

void keep_server_value(SSL *ssl)
{
    EVP_PKEY *received = nullptr;
    if (SSL_get_peer_tmp_key(ssl, &received) != 1)
        return;
    OsslPtr<EVP_PKEY> peer(received);
    if (is_dh(peer.get()))
        hvxssl__session_set_peer_dh(SSL_get_session(ssl), DH_dup(peer.get()));
}

void keep_client_value(SSL *ssl, const unsigned char *msg, size_t len)
{
    OsslPtr<BIGNUM> pub(hvxssl__dhe_client_value(msg, len));
    EVP_PKEY *own_key = nullptr;
    bool have_own = pub && SSL_get_tmp_key(ssl, &own_key) == 1;
    OsslPtr<EVP_PKEY> own(own_key);
    if (have_own && is_dh(own.get()))
        hvxssl__session_set_peer_dh(SSL_get_session(ssl), DH_from_parm_pub(own.get(), pub.get()));
    else
        SSL_DEBUG("hvxssl__peer_dh_msg_cb: no DH value kept from the client key exchange");
}

} // namespace

OsslPtr<BIGNUM> hvxssl__key_number(const EVP_PKEY *key, const char *name)
{
    BIGNUM *bn = nullptr;
    if (!key || EVP_PKEY_get_bn_param(key, name, &bn) != 1)
        return nullptr;
    return OsslPtr<BIGNUM>(bn);
}

BIGNUM *hvxssl__dhe_client_value(const unsigned char *msg, size_t len)
{
    // The message type, the body with its 3-byte length, and in the body the
    // value with its 2-byte length: each length covers exactly the rest.
    hvByteReader r = hvreader_over(msg, len);
    uint8_t type;
    const unsigned char *body, *value;
    size_t body_len, value_len;
    if (hvreader_take_u8(&r, &type) < 0 ||
        hvreader_take_field_be(&r, HVXSSL_PEER_DH_BODY_LEN_BYTES, &body, &body_len) < 0 || !hvreader_done(&r))
        return nullptr;
    hvByteReader in_body = hvreader_over(body, body_len);
    if (hvreader_take_field_be(&in_body, HVXSSL_PEER_DH_VALUE_LEN_BYTES, &value, &value_len) < 0 ||
        !hvreader_done(&in_body) || value_len == 0)
        return nullptr;
    return BN_bin2bn(value, static_cast<int>(value_len), nullptr);
}

EVP_PKEY *DH_dup(const EVP_PKEY *dh)
{
    if (!is_dh(dh))
        return nullptr;
    return EVP_PKEY_dup(const_cast<EVP_PKEY *>(dh));
}

EVP_PKEY *DH_from_parm_pub(const EVP_PKEY *dh, const BIGNUM *pub)
{
    if (!is_dh(dh) || !pub)
        return nullptr;
    OsslPtr<BIGNUM> p = hvxssl__key_number(dh, OSSL_PKEY_PARAM_FFC_P);
    OsslPtr<BIGNUM> g = hvxssl__key_number(dh, OSSL_PKEY_PARAM_FFC_G);
    return p && g ? hvxssl__dh_key(p.get(), g.get(), pub, nullptr) : nullptr;
}

EVP_PKEY *hvxssl__dh_key(const BIGNUM *p, const BIGNUM *g, const BIGNUM *pub, const BIGNUM *priv)
{
    int selection = pub ? (priv ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY) : EVP_PKEY_KEY_PARAMETERS;
    OsslPtr<OSSL_PARAM_BLD> bld(OSSL_PARAM_BLD_new());
    if (!bld || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_FFC_P, p) != 1 ||
        OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_FFC_G, g) != 1 ||
        (pub && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, pub) != 1) ||
        (priv && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv) != 1))
        return nullptr;
    OsslPtr<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(bld.get()));
    if (!params)
        return nullptr;
    OsslPtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(hvxssl__libctx(), "DH", hvxssl__propq()));
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1)
        return nullptr;
    EVP_PKEY *out = nullptr;
    EVP_PKEY_fromdata(ctx.get(), &out, selection, params.get());
    return out;
}

int DH_eq_param(const EVP_PKEY *a, const EVP_PKEY *b)
{
    OsslPtr<BIGNUM> pa = hvxssl__key_number(a, OSSL_PKEY_PARAM_FFC_P);
    OsslPtr<BIGNUM> ga = hvxssl__key_number(a, OSSL_PKEY_PARAM_FFC_G);
    OsslPtr<BIGNUM> pb = hvxssl__key_number(b, OSSL_PKEY_PARAM_FFC_P);
    OsslPtr<BIGNUM> gb = hvxssl__key_number(b, OSSL_PKEY_PARAM_FFC_G);
    return pa && ga && pb && gb && BN_cmp(pa.get(), pb.get()) == 0 && BN_cmp(ga.get(), gb.get()) == 0;
}

EVP_PKEY *SSL_get_peer_dh(const SSL *ssl)
{
    int index = hvxssl__peer_dh_index();
    SSL_SESSION *session = ssl ? SSL_get_session(ssl) : nullptr;
    if (!session || index < 0)
        return nullptr;
    return static_cast<EVP_PKEY *>(SSL_SESSION_get_ex_data(session, index));
}

int hvxssl__session_set_peer_dh(SSL_SESSION *session, EVP_PKEY *dh)
{
    OsslPtr<EVP_PKEY> value(dh);
    int index = hvxssl__peer_dh_index();
    if (!session || !value || index < 0)
        return -1;
    auto *old = static_cast<EVP_PKEY *>(SSL_SESSION_get_ex_data(session, index));
    if (SSL_SESSION_set_ex_data(session, index, value.get()) != 1)
        return -1;
    // The session's slot owns the value now; the one it held before goes,
    // unless it is the same.
    value.release();
    OsslPtr<EVP_PKEY> replaced(old != dh ? old : nullptr);
    return 0;
}

void hvxssl__peer_dh_msg_cb(int write_p, int, int content_type, const void *buf, size_t len, SSL *ssl, void *)
{
    const auto *msg = static_cast<const unsigned char *>(buf);
    hvByteReader header = hvreader_over(msg, len);
    uint8_t type;
    if (content_type != HVXSSL_PEER_DH_RECORD || len < HVXSSL_PEER_DH_HEADER_LEN ||
        hvreader_take_u8(&header, &type) < 0 || type != HVXSSL_PEER_DH_MESSAGE)
        return;
    const SSL_CIPHER *cipher = SSL_get_pending_cipher(ssl);
    if (!cipher || SSL_CIPHER_get_kx_nid(cipher) != HVXSSL_PEER_DH_KX)
        return;
    bool server = SSL_is_server(ssl) == 1;
    if (server && !write_p)
        keep_client_value(ssl, msg, len);
    else if (!server && write_p)
        keep_server_value(ssl);
}

int hvxssl__peer_dh_public(const SSL *ssl, unsigned char *out)
{
    if (!ssl)
        return HVXSSL_NO_SSL;
    OsslPtr<BIGNUM> pub = hvxssl__key_number(SSL_get_peer_dh(ssl), OSSL_PKEY_PARAM_PUB_KEY);
    int len = pub ? BN_num_bytes(pub.get()) : 0;
    if (out && len > 0)
        BN_bn2bin(pub.get(), out);
    return len;
}

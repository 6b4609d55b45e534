// TLS contexts with the layer's one explicit policy: made on the layer's
// library context preferring the long-term DH provider (params without a
// static DH pair still get fresh keys), security level 0 (the
// anonymous-DH and NULL suites of the tables need it), at most TLS 1.2, no
// session tickets (they would bypass the server-side cache), no
// compression, a peer's missing close_notify read as the end, no
// read-ahead (bytes past the handshake stay in the socket for whoever
// reads next).
#include <openssl/ssl.h>

#include <cstdint>

#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/ctx/hvxssl.h"
#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssl/ctx/hvxssl_tls_version.h"
#include "auth/ssl/ctx/internal/hvxssl_internal.h"
#include "auth/ssl/ctx/internal/ssl_owner.h"
#include "auth/ssl/dh/internal/hvxssl_dh_provider.h"
#include "auth/ssl/keys/hvxssl_certs.h"
#include "auth/ssl/keys/hvxssl_conn_keys.h"
#include "crypto/util/hvcrypto_mt.h"

// The TLS library's option bit 15: the pre-standard DTLS version number.
// It changes nothing for TLS, but the contexts have always carried it.
static constexpr uint64_t kPreStandardDtlsOption = 0x8000;

static SSL_CTX *new_ctx(_hvxSSLparams *params, int prefs, int min_version)
{
    SSL_DEBUG("%s: prefs = %x", "hvxSSLctx_New", prefs);
    if (hvxSSL_init() < 0)
        return nullptr;
    HVCRYPTO_LOCK(HVCRYPTO_INIT_FUNCS);
    OsslPtr<SSL_CTX> owned(SSL_CTX_new_ex(hvxssl__libctx(), hvxssl__dh_provider_propq(), TLS_method()));
    SSL_CTX *ctx = owned.get();
    bool ok = ctx != nullptr;
    if (ok) {
        SSL_CTX_set_security_level(ctx, 0);
        ok = SSL_CTX_set_min_proto_version(ctx, min_version) == 1 &&
             SSL_CTX_set_max_proto_version(ctx, HVXSSL_MAX_VERSION) == 1 &&
             SSL_CTX_set_ex_data(ctx, 0, params) == 1 &&
             SSL_CTX_set_session_id_context(ctx, reinterpret_cast<const unsigned char *>("0"), 1) == 1;
    }
    if (ok) {
        SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET | SSL_OP_NO_COMPRESSION | SSL_OP_IGNORE_UNEXPECTED_EOF |
                                     kPreStandardDtlsOption);
        SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        SSL_CTX_set_read_ahead(ctx, 0);
        SSL_CTX_set_timeout(ctx, 1200);
        SSL_CTX_set_session_cache_mode(ctx, (prefs & HVXSSL_PREF_NO_CACHE) ? SSL_SESS_CACHE_OFF
                                                                           : SSL_SESS_CACHE_SERVER);
        SSL_CTX_set_msg_callback(ctx, hvxssl__peer_dh_msg_cb);
        hvxssl__install_tmp_dh(ctx);
        SSL_CTX_set_cert_verify_callback(ctx, hvxSSL_VerifyCertCallback, nullptr);
        SSL_CTX_set_client_cert_cb(ctx, hvxSSL_client_cert_cb);
        SSL_CTX_sess_set_get_cb(ctx, hvxSSL_get_session_cb);
    } else {
        SSL_DEBUG("hvxSSLctx_New: cannot make the TLS context");
        owned.reset();
    }
    HVCRYPTO_UNLOCK(HVCRYPTO_INIT_FUNCS);
    return owned.release();
}

// SSL 3.0 is not built in at all, so prefs 0x08 has nothing to keep.
SSL_CTX *hvxSSLctx_New(_hvxSSLparams *params, int prefs)
{
    return new_ctx(params, prefs, (prefs & HVXSSL_PREF_TLS1) ? HVXSSL_MIN_VERSION_TLS1 : HVXSSL_MIN_VERSION);
}

SSL_CTX *hvxSSLctx_New_no_sslv3(_hvxSSLparams *params, int prefs)
{
    return new_ctx(params, prefs, HVXSSL_MIN_VERSION_TLS1);
}

SSL_CTX *hvxSSLctx_Save(SSL_CTX *ctx)
{
    if (ctx)
        SSL_CTX_up_ref(ctx);
    return ctx;
}

// Drops the reference a caller holds, through the one release of the type.
void hvxSSLctx_Free(SSL_CTX *ctx)
{
    OsslFree<SSL_CTX>{}(ctx);
}

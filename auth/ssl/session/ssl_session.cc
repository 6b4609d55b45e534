// The session record: references, fields, comparisons, and taking the TLS
// session of a completed handshake.
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstring>
#include <new>

#include "auth/ssl/ctx/hvxssl.h"
#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssl/ctx/hvxssl_tls_version.h"
#include "auth/ssl/ctx/internal/hvxssl_internal.h"
#include "auth/ssl/session/hvxssl_session.h"
#include "base/util/secret_bytes.h"
#include "cert/x509/fwCerts.h"
#include "trust/holder/fwRootCA.h"

hvxSSLsession *hvxSSLsession_New()
{
    // Allocation failure gives null (logged) rather than throwing; a record starts with no
    // reference, so a caller pairs it with hvxSSLsession_Save, as reading a session buffer does.
    auto *record = new (std::nothrow) hvxSSLsession;
    if (!record)
        SSL_DEBUG("hvxSSLsession_New: out of memory");
    return record;
}

hvxSSLsession *hvxSSLsession_Save(hvxSSLsession *record)
{
    if (record)
        ++record->references;
    return record;
}

void hvxSSLsession_Free(hvxSSLsession *record)
{
    if (!record)
        return;
    // Post-decrement: was is the count before this call. With references 2, was is 2 and the
    // record stays at 1; with 1, was is 1 and the record is freed; with 0, the count drops to -1
    // and the record is kept.
    int was = record->references--;
    if (was <= 0) {
        SSL_DEBUG("hvxSSLsession_Free references = %d", record->references);
        return;
    }
    if (was > 1)
        return;
    // The opaque value is handed to its free function only when both were set.
    if (record->opaque && record->opaque_free)
        record->opaque_free(record->opaque);
    // The own-certificate digest is wiped before the memory is returned.
    OPENSSL_cleanse(record->md, sizeof record->md);
    delete record;
}

SSL_SESSION *hvxSSLsession_GetSSLSession(const hvxSSLsession *record)
{
    return record ? record->ssl_session.get() : nullptr;
}

fwRootCA *hvxSSLsession_GetRootCA(const hvxSSLsession *record)
{
    return record ? record->root_ca.get() : nullptr;
}

fwCerts *hvxSSL_GetPeerCertChain(const hvxSSLsession *record)
{
    return record ? record->peer_chain.get() : nullptr;
}

void hvxSSLsession_SetOpaque(hvxSSLsession *record, void *value, hvxSSLsession_opaque_free free_fn)
{
    if (!record)
        return;
    // Setting the value already held does not free it; a different old value is freed with the old
    // function before the new value and function replace them.
    if (record->opaque && record->opaque_free && record->opaque != value)
        record->opaque_free(record->opaque);
    record->opaque = value;
    record->opaque_free = free_fn;
}

void *hvxSSLsession_GetOpaque(const hvxSSLsession *record)
{
    return record ? record->opaque : nullptr;
}

int hvxSSLsession_GetId(const hvxSSLsession *record, unsigned char *out, int size)
{
    // The size must hold the longest session id (32 bytes), as the whole field is zeroed before
    // the id is copied in.
    if (!record || !out || !record->ssl_session || size < SSL_MAX_SSL_SESSION_ID_LENGTH)
        return -1;
    unsigned int len = 0;
    const unsigned char *id = SSL_SESSION_get_id(record->ssl_session.get(), &len);
    // A peer may give an id shorter than the field: the bytes after it are
    // zero, so that a stored or compared field holds the id and nothing of
    // what the buffer held before.
    memset(out, 0, static_cast<size_t>(size));
    memcpy(out, id, len);
    return 0;
}

int hvxSSLsession_GetEncStreangth(const hvxSSLsession *record)
{
    // A cipher id of 0 marks a record that took no cipher, such as a new one or a session without
    // a cipher.
    if (!record || record->cipher_id == 0)
        return -1;
    return SSLcipher_2hvxSSL_crypt_type(record->cipher_id);
}

int hvxSSL_comp_session(const hvxSSLsession *a, const hvxSSLsession *b)
{
    if (!a || !b || !a->ssl_session || !b->ssl_session)
        return -1;
    hvSecret ka(HVXSSL_MASTER_SECRET_MAX), kb(HVXSSL_MASTER_SECRET_MAX);
    size_t la = SSL_SESSION_get_master_key(a->ssl_session.get(), ka.data(), ka.size());
    size_t lb = SSL_SESSION_get_master_key(b->ssl_session.get(), kb.data(), kb.size());
    // Lengths are compared first so the constant-time compare reads only la bytes of each. Two
    // empty secrets (0 and 0) count as equal and give 1.
    return la == lb && CRYPTO_memcmp(ka.data(), kb.data(), la) == 0;
}

int hvxSSL_loadsession(_hvxSSLparams *params, const hvxSSLsession *record)
{
    if (!params || !params->ctx || !record)
        return -1;
    if (!record->ssl_session)
        return 0;
    // The context's cache takes its own reference; the record keeps its. The TLS library gives 0
    // when the cache already holds this session.
    return SSL_CTX_add_session(params->ctx.get(), record->ssl_session.get());
}

int hvxSSL_eq_session(const hvxSSLsession *record, const SSL_SESSION *session)
{
    if (!record || !session)
        return 0;
    X509 *peer = SSL_SESSION_get0_peer(const_cast<SSL_SESSION *>(session));
    fwCert *first = record->peer_chain ? record->peer_chain->Get(0) : nullptr;
    // With either side missing, the result is 1 only when both are: a session without a peer
    // certificate matches a record without a chain.
    if (!peer || !first)
        return !peer && !first;
    unsigned char *encoded = nullptr;
    int len = i2d_X509(peer, &encoded);
    OsslBytes<unsigned char> der(encoded);
    // Lengths are checked before memcmp, so it never reads past the end of the chain certificate's
    // buffer.
    return len > 0 && static_cast<unsigned>(len) == first->BufLen() &&
           memcmp(der.get(), first->GetBuf(), static_cast<size_t>(len)) == 0;
}

static void take_session(hvxSSLsession *record, SSL_SESSION *session)
{
    // The record takes its own reference, so the connection keeps its own; resetting releases
    // whatever session the record held before.
    SSL_SESSION_up_ref(session);
    record->ssl_session.reset(session);
}

int hvxSSLsession_Verify(hvxSSLsession *record, SSL_SESSION *session)
{
    if (!record || !session) {
        SSL_DEBUG("hvxSSLsession_Verify: no record or session");
        return -1;
    }
    // A new record takes any session without a peer check; every later call must show the same
    // peer certificate.
    if (record->is_new) {
        take_session(record, session);
        const SSL_CIPHER *cipher = SSL_SESSION_get0_cipher(session);
        record->cipher_id = cipher ? SSL_CIPHER_get_id(cipher) : 0;
        record->is_new = 0;
        return 0;
    }
    if (!hvxSSL_eq_session(record, session)) {
        SSL_DEBUG("hvxSSLsession_Verify: the session shows another peer");
        return -1;
    }
    // A session the record already holds is not taken again.
    if (record->ssl_session.get() != session)
        take_session(record, session);
    return 0;
}

hvxSSLsession *hvxSSLsession_NewB(int, const unsigned char *, int, const unsigned char *)
{
    SSL_DEBUG("hvxSSLsession_NewB: the TLS library has no DES-CBC3-SHA suite to make the session for");
    return nullptr;
}

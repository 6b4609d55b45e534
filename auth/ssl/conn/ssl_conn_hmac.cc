// Keyed hashes over the master secret and the peer certificate's
// fingerprint. A missing argument or value is a failure (-1): the callers
// compare the hash they get with the peer's, and a 0 with nothing computed
// would let them compare whatever out held.
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <cstring>
#include <vector>

#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/conn/hvxssl_conn_hmac.h"
#include "auth/ssl/ctx/hvxssl.h"
#include "auth/ssl/ctx/hvxssl_tls_version.h"
#include "auth/ssl/ctx/internal/hvxssl_internal.h"
#include "auth/ssl/session/hvxssl_session.h"
#include "base/util/secret_bytes.h"
#include "cert/x509/fwCert.h"
#include "cert/x509/fwCerts.h"
#include "crypto/md/hv_md.h"

namespace {

// The label bytes of each side: the word and its NUL.
const unsigned char kServerLabel[] = "server";
const unsigned char kClientLabel[] = "client";

// Writes the bytes to the debug log as lowercase hex after title. The buffer holds two digits per
// byte plus the final NUL, so 3 bytes take 7 chars, and the next pair overwrites each snprintf's
// NUL.
void log_hex(const char *title, const unsigned char *bytes, int length)
{
    std::vector<char> hex(static_cast<size_t>(length) * 2 + 1, '\0');
    for (int i = 0; i < length; ++i)
        snprintf(&hex[static_cast<size_t>(i) * 2], 3, "%02x", bytes[i]);
    SSL_DEBUG("%s%s", title, hex.data());
}

} // namespace

// Computes an HMAC with the NUL-terminated key over the session's master secret followed by bytes,
// and copies HVXSSL_HMAC_LEN bytes to out. Returns 0 on success; on any failure it returns -1 and
// leaves out as it was.
int hvxssl_computehmac(const char *key, const _hvxSSL *conn, const unsigned char *bytes, int length,
                       unsigned char *out, int out_size)
{
    if (!key || !conn || !conn->ssl || !bytes || length <= 0 || !out || out_size < HVXSSL_HMAC_LEN)
        return -1;
    // Without a session, or with an empty secret, master_len is 0 and the call fails before
    // anything is hashed.
    SSL_SESSION *session = SSL_get_session(conn->ssl.get());
    hvSecret master(HVXSSL_MASTER_SECRET_MAX);
    size_t master_len = session ? SSL_SESSION_get_master_key(session, master.data(), master.size()) : 0;
    if (master_len == 0)
        return -1;
    // The hashed message is the secret followed by the bytes: a 48-byte secret and the 7-byte
    // server label make 55 bytes.
    hvSecret data(master_len + static_cast<size_t>(length));
    memcpy(data.data(), master.data(), master_len);
    memcpy(data.data() + master_len, bytes, static_cast<size_t>(length));
    // The separate copy of the secret is wiped once it is no longer needed. data, which also holds
    // the secret, is wiped right after hashing, whatever the outcome.
    master.clear();
    // Only the bytes after the secret are shown.
    log_hex("pubkey:", bytes, length);
    unsigned char mac[HVXSSL_HMAC_LEN];
    int rc = hv_md_hmac(data.data(), static_cast<unsigned>(data.size()), key,
                        static_cast<unsigned>(strlen(key)), mac, sizeof mac, HVXSSL_HMAC_MD);
    data.clear();
    // Only a return of exactly HVXSSL_HMAC_LEN counts as success.
    if (rc != HVXSSL_HMAC_LEN) {
        SSL_DEBUG("hvxssl_computehmac: error computing HMAC rc=%d", rc);
        return -1;
    }
    log_hex("HMAC len=20 ;HMAC bytes:", mac, HVXSSL_HMAC_LEN);
    memcpy(out, mac, HVXSSL_HMAC_LEN);
    return 0;
}

int hvxssl_compute_server_hmac(const char *key, const _hvxSSL *conn, unsigned char *out, int out_size)
{
    // sizeof counts the NUL, so the label adds 7 bytes after the secret.
    return hvxssl_computehmac(key, conn, kServerLabel, sizeof kServerLabel, out, out_size);
}

int hvxssl_compute_client_hmac(const char *key, const _hvxSSL *conn, unsigned char *out, int out_size)
{
    return hvxssl_computehmac(key, conn, kClientLabel, sizeof kClientLabel, out, out_size);
}

// Keys the HMAC over the peer's DH value. The first hvxSSL_GetPeerDH call, with no buffer, gives
// the length, and the second fills the buffer; a different length from the second call is a
// failure.
int hvxssl_testpeerhmac(const char *key, const _hvxSSL *conn, unsigned char *out, int out_size)
{
    int len = hvxSSL_GetPeerDH(conn, nullptr);
    if (len <= 0)
        return -1;
    std::vector<unsigned char> value(static_cast<size_t>(len));
    if (hvxSSL_GetPeerDH(conn, value.data()) != len)
        return -1;
    return hvxssl_computehmac(key, conn, value.data(), len, out, out_size);
}

// Writes the SHA-1 of the first certificate in the peer's chain to out, which must hold
// HVXSSL_PEERCERT_HASH_LEN bytes. The result is what hv_md_hashbuf returns.
int hvxSSL_peercert_hash(const _hvxSSL *conn, unsigned char *out)
{
    if (!conn || !out) {
        SSL_DEBUG("hvxSSL_peercert_hash: no ssl or hash");
        return -1;
    }
    fwCerts *chain = hvxSSL_GetPeerCertChain(conn->session.get());
    if (!chain) {
        SSL_DEBUG("hvxSSL_peercert_hash: failed to find peer cert chain");
        return -1;
    }
    fwCert *cert = chain->Get(0);
    if (!cert || !cert->GetBuf()) {
        SSL_DEBUG("hvxSSL_peercert_hash: failed to find peer cert");
        return -1;
    }
    return hv_md_hashbuf(cert->GetBuf(), cert->BufLen(), out, HVXSSL_PEERCERT_HASH_LEN, FW_MD_SHA1);
}

int hvxSSL_fwasync_peercert_hash(FwConn *conn, unsigned char *out)
{
    if (!conn || !out) {
        SSL_DEBUG("hvxSSL_fwasync_peercert_hash: no conn or hash");
        return -1;
    }
    _hvxSSL *tls = hvxSSL_fwasyncGetSSL(conn);
    if (!tls) {
        SSL_DEBUG("hvxSSL_fwasync_peercert_hash: conn without ssl");
        return -1;
    }
    return hvxSSL_peercert_hash(tls, out);
}

int hvxSSL_peercert_hash_len()
{
    return HVXSSL_PEERCERT_HASH_LEN;
}

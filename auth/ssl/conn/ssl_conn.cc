// The connection object: creation, preparation of its channel, destruction
// and the accessors.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/conn/hvxssl_oops.h"
#include "auth/ssl/conn/internal/ssl_conn_internal.h"
#include "auth/ssl/conn/internal/ssl_conn_states.h"
#include "auth/ssl/ctx/hvxssl.h"
#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssl/ctx/hvxssl_tls_version.h"
#include "auth/ssl/ctx/internal/hvxssl_internal.h"
#include "auth/ssl/keys/hvxssl_conn_keys.h"
#include "auth/ssl/session/hvxssl_session.h"
#include "runtime/net/sockets.h"

// Both directions of a buffered connection hold up to this many bytes.
static constexpr size_t kBufferedPairSize = 65536;

static int dont_wait_for_peer;

// What each state takes: the negotiating states a handshake step (their
// step is the TLS library's call), the connected state the end of TLS, and
// every state but the first and the last a shutdown; a connection that
// never negotiated or that stopped TLS is destroyed at once instead.
static const hvxssl__StateRow tls_states[] = {
    {hvxSSL_St_Created, "created", 0, 0, nullptr, {hvxssl__Io::tls, hvxssl__Close::start}},
    {hvxSSL_St_ClientNegotiating,
     "client negotiating",
     HVXSSL_CALL_NEGOTIATE | HVXSSL_CALL_SHUTDOWN,
     0,
     SSL_connect,
     {hvxssl__Io::tls, hvxssl__Close::start}},
    {hvxSSL_St_ServerNegotiating,
     "server negotiating",
     HVXSSL_CALL_NEGOTIATE | HVXSSL_CALL_SHUTDOWN,
     0,
     SSL_accept,
     {hvxssl__Io::tls, hvxssl__Close::start}},
    {hvxSSL_St_Connected,
     "connected",
     HVXSSL_CALL_STOP | HVXSSL_CALL_SHUTDOWN,
     0,
     nullptr,
     {hvxssl__Io::tls, hvxssl__Close::start}},
    {hvxSSL_St_Closing,
     "closing",
     HVXSSL_CALL_SHUTDOWN,
     0,
     nullptr,
     {hvxssl__Io::tls, hvxssl__Close::already}},
    {hvxSSL_St_PeerClosed,
     "peer closed",
     HVXSSL_CALL_SHUTDOWN,
     0,
     nullptr,
     {hvxssl__Io::tls, hvxssl__Close::peer_closed}},
    {hvxSSL_St_WaitForStop,
     "waiting for the peer's stop",
     HVXSSL_CALL_SHUTDOWN,
     0,
     nullptr,
     {hvxssl__Io::wait_for_stop, hvxssl__Close::start}},
    {hvxSSL_St_Stopped, "stopped", 0, 0, nullptr, {hvxssl__Io::socket, hvxssl__Close::start}},
};

std::span<const hvxssl__StateRow> hvxssl__states()
{
    return tls_states;
}

const char *hvxssl__state_name(int state)
{
    return hvstate_name(hvxssl__states(), state);
}

hvxssl__Io hvxssl__state_io(const _hvxSSL *conn)
{
    const hvxssl__StateRow *row = hvstate_find(hvxssl__states(), conn->state);
    return row ? row->extra.io : hvxssl__Io::tls;
}

void hvxssl__set_state(_hvxSSL *conn, hvxSSL_state state)
{
    if (conn->state == state)
        return;
    SSL_DEBUG("hvxssl__set_state: fd=%d %s -> %s", conn->fd, hvxssl__state_name(conn->state),
              hvxssl__state_name(state));
    conn->state = state;
}

// The server's own key: with a key holder, the given certified key or the
// params' server certificate (else the holder's default key), and then
// the client CAs it accepts; without one, the key set on the context.
static int server_key(_hvxSSL *conn, fwCertifiedKey *cert_key)
{
    if (conn->params->key_holder) {
        int rc = hvxSSLserver_SetKey(conn, cert_key ? cert_key : conn->params->server_cert.get());
        return rc == HVXSSL_OK ? hvxSSLserver_SetClientCAList(conn) : rc;
    }
    if (cert_key) {
        SSL_DEBUG("hvxSSL_Create: a certified key needs the params' key holder");
        return HVXSSL_NO_KEYHOLDER;
    }
    if (!SSL_get_certificate(conn->ssl.get()) || !SSL_get_privatekey(conn->ssl.get())) {
        SSL_DEBUG("hvxSSL_Create: the context holds no server key");
        return HVXSSL_NO_CERT_KEY;
    }
    return HVXSSL_OK;
}

// Checks the params' cipher list, sets their verify mode, the server's key,
// and the session a client offers for resumption.
static int set_params(_hvxSSL *conn, fwCertifiedKey *cert_key)
{
    _hvxSSLparams *params = conn->params.get();
    // The connection offers its context's ciphers, and the params set their
    // list on their context whenever they keep one: setting it again here
    // would only build the same list anew. Params that keep none offer
    // nothing.
    if (!hvxSSLparams_GetCipherSuite(params)) {
        SSL_DEBUG("hvxSSL_SetParams: failed to set cipher list");
        hvxSSLherror_func(conn);
        return HVXSSL_CIPHER_FAILED;
    }
    // The peer's chain is checked by the context's verification callback.
    SSL_set_verify(conn->ssl.get(), hvxSSLparams_GetSSLAuthMode(params), nullptr);
    if (!conn->client && (params->cipher_flags & HVXSSL_CIPHERS_CERT)) {
        int rc = server_key(conn, cert_key);
        if (rc != HVXSSL_OK) {
            // Without its key the server can still offer the anonymous
            // suites when the params allow them.
            params->cipher_flags &= ~HVXSSL_CIPHERS_CERT;
            if (params->cipher_flags == 0)
                return rc;
        }
    }
    SSL_SESSION *offered = hvxSSLsession_GetSSLSession(conn->session.get());
    if (conn->client && offered && SSL_set_session(conn->ssl.get(), offered) != 1) {
        SSL_DEBUG("hvxSSL_Create: the session cannot be offered");
        hvxSSLherror_func(conn);
    }
    return HVXSSL_OK;
}

int hvxSSL_Create(_hvxSSLparams *params, hvxSSLsession *session, fwd_env *env, int fd, int async, int client,
                  hvxSSL_conn_cb callback, void *opaque, _hvxSSL **out, fwCertifiedKey *cert_key)
{
    if (!out)
        return HVXSSL_NO_INPUT;
    *out = nullptr;
    if (!params)
        return HVXSSL_NO_PARAMS;
    if (!params->ctx)
        return HVXSSL_NO_CTX;
    auto *conn = new (std::nothrow) _hvxSSL;
    if (!conn) {
        SSL_DEBUG("hvxSSL_Create: Failed to allocate memory");
        return HVXSSL_NO_SSL;
    }
    conn->ssl.reset(SSL_new(params->ctx.get()));
    if (!conn->ssl) {
        SSL_DEBUG("hvxSSL_Create: Error during SSL_new");
        hvxSSLherror_func(conn);
        delete conn;
        return HVXSSL_NO_SSL;
    }
    conn->session.reset(hvxSSLsession_Save(session ? session : hvxSSLsession_New()));
    if (!conn->session) {
        delete conn;
        return HVXSSL_NO_SESSION;
    }
    conn->fd = fd;
    conn->callback = callback;
    conn->opaque = opaque;
    conn->client = client;
    conn->async = async;
    conn->env = env;
    SSL_set_ex_data(conn->ssl.get(), 0, conn);
    conn->params.reset(hvxSSLparams_Save(params));
    int rc = set_params(conn, cert_key);
    if (rc != HVXSSL_OK) {
        hvxSSL_Destroy(conn);
        return rc;
    }
    *out = conn;
    return HVXSSL_OK;
}

static int prepare_buffered(_hvxSSL *conn, const char *who)
{
    BIO *tls_end = nullptr, *net_end = nullptr;
    if (BIO_new_bio_pair(&tls_end, kBufferedPairSize, &net_end, kBufferedPairSize) != 1) {
        SSL_DEBUG("%s: failed to create bio in pair", who);
        return HVXSSL_SSL_LIB;
    }
    OsslPtr<BIO> tls_in(tls_end);
    conn->net_in.reset(net_end);
    if (BIO_new_bio_pair(&tls_end, kBufferedPairSize, &net_end, kBufferedPairSize) != 1) {
        SSL_DEBUG("%s: failed to create bio out pair", who);
        return HVXSSL_SSL_LIB;
    }
    OsslPtr<BIO> tls_out(tls_end);
    conn->net_out.reset(net_end);
    // The TLS object takes its two ends.
    SSL_set_bio(conn->ssl.get(), tls_in.release(), tls_out.release());
    return HVXSSL_OK;
}

// The socket channel, behind the replay filter when bytes were read ahead.
static int prepare_socket(_hvxSSL *conn, const void *pre_read, int pre_read_len, const char *who)
{
    OsslPtr<BIO> sock(hvxssl__socket_bio(conn->fd));
    if (!sock) {
        SSL_DEBUG("%s: Failed to build new BIO for socket", who);
        return HVXSSL_SSL_LIB;
    }
    if (!pre_read || pre_read_len <= 0) {
        // The TLS object takes the one reference for both directions.
        BIO *channel = sock.release();
        SSL_set_bio(conn->ssl.get(), channel, channel);
        return HVXSSL_OK;
    }
    OsslPtr<BIO> oops(BIO_new(BIO_f_oops()));
    if (!oops) {
        SSL_DEBUG("%s: failed to create an OOPS BIO", who);
        return HVXSSL_SSL_LIB;
    }
    // The copy is the connection's and the filter only borrows it: the
    // connection frees its TLS object, and with it the filter, before the
    // copy goes.
    BIO_set_close(oops.get(), BIO_NOCLOSE);
    const auto *bytes = static_cast<const unsigned char *>(pre_read);
    try {
        conn->pre_read.assign(bytes, bytes + pre_read_len);
    } catch (const std::bad_alloc &) {
        SSL_DEBUG("%s: failed to copy supplied buffer", who);
        return HVXSSL_SSL_LIB;
    }
    if (BIO_ctrl(oops.get(), HVXSSL_OOPS_CTRL_PUSH, pre_read_len, conn->pre_read.data()) != 0) {
        SSL_DEBUG("%s: failed to put read bytes on OOPS BIO", who);
        return HVXSSL_SSL_LIB;
    }
    // The filter takes the socket channel below it, and the TLS object the
    // chain's one reference for both directions.
    BIO *chain = BIO_push(oops.release(), sock.release());
    SSL_set_bio(conn->ssl.get(), chain, chain);
    return HVXSSL_OK;
}

int hvxSSL_PrepareConnection_e(_hvxSSL *conn, const void *pre_read, int pre_read_len)
{
    const char *who = "hvxSSL_PrepareConnection_e";
    if (!conn || !conn->ssl)
        return HVXSSL_NO_SSL;
    int rc = conn->fd == HVXSSL_BUFFERED_FD ? prepare_buffered(conn, who)
                                            : prepare_socket(conn, pre_read, pre_read_len, who);
    if (rc != HVXSSL_OK) {
        hvxSSLherror_func(conn);
        return rc;
    }
    SSL_DEBUG("hvxSSL_PrepareConnection: verify mode: %d", SSL_get_verify_mode(conn->ssl.get()));
    SSL_DEBUG("My SSL Ciphers:%s", hvxSSLparams_GetCipherSuite(conn->params.get()));
    if (conn->client) {
        SSL_set_connect_state(conn->ssl.get());
        hvxssl__set_state(conn, hvxSSL_St_ClientNegotiating);
    } else {
        SSL_set_accept_state(conn->ssl.get());
        hvxssl__set_state(conn, hvxSSL_St_ServerNegotiating);
    }
    return HVXSSL_OK;
}

int hvxSSL_PrepareConnection(_hvxSSL *conn)
{
    return hvxSSL_PrepareConnection_e(conn, nullptr, 0);
}

void hvxSSL_Destroy(_hvxSSL *conn)
{
    if (!conn)
        return;
    hvxssl__stop_negotiation_events(conn, false);
    hvxssl__drop_pending_revocation(conn);
    // The TLS object goes first, while the params whose context it was
    // made from are still held.
    conn->ssl.reset();
    conn->session.reset();
    conn->params.reset();
    if ((conn->flags & HVXSSL_FLAG_OWN_SOCKET) && conn->fd >= 0) {
        if (SkClose(conn->fd) < 0)
            SSL_DEBUG("hvxSSL_Destroy: failed to close socket: %s", strerror(errno));
        else
            SSL_DEBUG("hvxSSL_Destroy: closed fd %d", conn->fd);
    }
    // The buffered mode's network ends go with the object.
    delete conn;
}

void hvxSSLherror_func(_hvxSSL *conn)
{
    unsigned long first = 0;
    const char *file = nullptr, *data = nullptr;
    int line = 0, flags = 0;
    bool logged = false;
    for (unsigned long e; (e = ERR_get_error_all(&file, &line, nullptr, &data, &flags)) != 0;) {
        if (!first)
            first = e;
        if (!logged) {
            SSL_DEBUG("SSL e stack");
            logged = true;
        }
        char text[256];
        ERR_error_string_n(e, text, sizeof text);
        SSL_DEBUG("%lu:%s:%s:%d", static_cast<unsigned long>(pthread_self()), text, file ? file : "", line);
    }
    if (conn)
        conn->ssl_err = first;
}

const char *hvxSSL_GetErrorString(const _hvxSSL *conn, int code)
{
    return hvxssl__error_string(code, conn ? conn->ssl_err : 0);
}

int hvxSSL_GetPeerDH(const _hvxSSL *conn, unsigned char *out)
{
    if (!conn)
        return HVXSSL_NO_SSL;
    return hvxssl__peer_dh_public(conn->ssl.get(), out);
}

int hvxSSL_IsADH(const _hvxSSL *conn)
{
    const SSL_CIPHER *cipher = conn && conn->ssl ? SSL_get_current_cipher(conn->ssl.get()) : nullptr;
    return cipher && SSL_CIPHER_get_kx_nid(cipher) == NID_kx_dhe &&
                   SSL_CIPHER_get_auth_nid(cipher) == NID_auth_null
               ? 1
               : 0;
}

int hvxSSL_GetCryptType(const _hvxSSL *conn)
{
    const SSL_CIPHER *cipher = conn && conn->ssl ? SSL_get_current_cipher(conn->ssl.get()) : nullptr;
    return cipher ? SSLcipher_2hvxSSL_crypt_type(SSL_CIPHER_get_id(cipher)) : -1;
}

_hvxSSLparams *hvxSSL_GetParams(const _hvxSSL *conn)
{
    return conn ? conn->params.get() : nullptr;
}

hvxSSLsession *hvxSSL_GetSession(const _hvxSSL *conn)
{
    return conn ? conn->session.get() : nullptr;
}

int hvxSSL_OK(const _hvxSSL *conn)
{
    return conn && conn->ssl ? 1 : 0;
}

int hvxSSL_GetStat(const _hvxSSL *conn)
{
    return conn ? conn->state : -1;
}

int hvxSSL_GetSockid(const _hvxSSL *conn, int *out)
{
    if (!conn || !out)
        return HVXSSL_NO_INPUT;
    *out = conn->fd;
    return 0;
}

unsigned long hvxSSL_GetSSLerr(const _hvxSSL *conn)
{
    return conn ? conn->ssl_err : 0;
}

void hvxSSL_SetPeerAddr(_hvxSSL *conn, void *addr)
{
    if (conn)
        conn->peer_addr = addr;
}

void *hvxSSL_GetPeerAddr(const _hvxSSL *conn)
{
    return conn ? conn->peer_addr : nullptr;
}

void hvxSSL_SetFlag(_hvxSSL *conn, int flag)
{
    if (conn)
        conn->flags |= flag;
}

void hvxSSL_UnsetFlag(_hvxSSL *conn, int flag)
{
    if (conn)
        conn->flags &= ~flag;
}

int hvxSSL_GetFlag(const _hvxSSL *conn, int flag)
{
    return conn ? conn->flags & flag : 0;
}

const char *hvxSSL_version(const _hvxSSL *conn)
{
    return conn && conn->ssl ? SSL_get_version(conn->ssl.get()) : nullptr;
}

int hvxSSL_session_hit(const _hvxSSL *conn)
{
    return conn && conn->ssl && SSL_session_reused(conn->ssl.get()) == 1 ? 1 : 0;
}

int hvxSSL_IsPeerAuthenticated(const _hvxSSL *conn)
{
    return conn && conn->ssl && SSL_get0_peer_certificate(conn->ssl.get()) ? 1 : 0;
}

int hvxSSL_GetPeerCertificate(const _hvxSSL *conn, unsigned char *out)
{
    if (!conn || !conn->ssl)
        return HVXSSL_NO_SSL;
    X509 *peer = SSL_get0_peer_certificate(conn->ssl.get());
    if (!peer)
        return 0;
    unsigned char *at = out;
    return i2d_X509(peer, out ? &at : nullptr);
}

int hvxSSL_GetMasterSecret(const _hvxSSL *conn, unsigned char *out)
{
    if (!conn || !conn->ssl)
        return HVXSSL_NO_SSL;
    SSL_SESSION *session = SSL_get_session(conn->ssl.get());
    if (!session)
        return HVXSSL_NO_SESSION;
    return static_cast<int>(SSL_SESSION_get_master_key(session, out, out ? HVXSSL_MASTER_SECRET_MAX : 0));
}

int hvxSSL_GetMasterSecretLen(const _hvxSSL *conn)
{
    return hvxSSL_GetMasterSecret(conn, nullptr);
}

// No connection compresses (the contexts refuse compression), so there is
// never a count to give.
int hvxSSL_GetCompRes(const _hvxSSL *, int *, int *, int *, int *)
{
    return -1;
}

char *hvxSSL_Get_Peer_cn(FwConn *fwconn)
{
    _hvxSSL *conn = hvxSSL_fwasyncGetSSL(fwconn);
    X509 *peer = conn && conn->ssl ? SSL_get0_peer_certificate(conn->ssl.get()) : nullptr;
    X509_NAME *subject = peer ? X509_get_subject_name(peer) : nullptr;
    if (!subject)
        return nullptr;
    char cn[256];
    if (X509_NAME_get_text_by_NID(subject, NID_commonName, cn, sizeof cn) < 0)
        return nullptr;
    char *copy = strdup(cn);
    if (!copy)
        SSL_DEBUG("hvxSSL_Get_Peer_cn: malloc failed");
    return copy;
}

int hvxSSL_GetDontWaitForPeer()
{
    return dont_wait_for_peer;
}

void hvxSSL_SetDontWaitForPeer(int value)
{
    dont_wait_for_peer = value;
}
